#include "ranqor/board_game.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "compat/base/codepage.h"
#include "compat/base/hosttext.h"
#include "compat/base/ticks.h"

namespace ranqor {

FrameConfig boardGameConfig(HINSTANCE instance) {
  FrameConfig config;
  config.instance = instance;
  config.title = u"ranqor";
  config.framesPerSecond = 30;
  config.displayOpenFlags = GDOPENDISPLAY_FULLSCREEN;
  config.displayMode = GDDISPMODE_NORMAL;
  config.iconId = 151;
  return config;
}

std::uint32_t BoardGame::Host::tickMilliseconds() { return GetTickCount(); }

BoardGame::BoardGame(const FrameConfig& config, SoundService& sounds, SettingsStore* store)
    : FrameApplication(config), sounds_(sounds), store_(store), game_(sounds, host_, store) {
  host_.owner = this;
}

BoardGame::~BoardGame() = default;

HRESULT BoardGame::init() {
  game_.init();
  tickTimer_ = failTickTimer ? 0 : setTimer(100, [this] { game_.onTick(); });
  if (tickTimer_ == 0) return E_FAIL_RESULT;
  return 0;
}

HRESULT BoardGame::onShutdown() {
  if (tickTimer_ > 0) killTimer(tickTimer_);
  tickTimer_ = 0;
  // Settings that could not be kept end the program with an error, however it ends: a quit that could
  // not save them, or any end of a run whose stored settings could not be read (nothing of it is kept).
  if (!game_.saveFailed() && !toldUnreadable_) return 0;
  // A quit that lost the settings is said (in the error box the framework shows as the program ends,
  // once only when the start already told the same).
  std::string why;
  {
    std::lock_guard<std::recursive_mutex> lock(game_.lock());  // the quit may have run on a signal's thread
    if (store_) why = game_.saveFailed() ? store_->saveProblem() : store_->readProblem();
  }
  if (toldUnreadable_) {
    std::fprintf(stderr, "ranqor: the settings were not saved: %s\n", orv::base::shownText(why).c_str());
  } else {
    setError((u"The settings could not be saved: " + orv::base::utf8ToWide(why) + u".").c_str(), 0);
  }
  return E_FAIL_RESULT;
}

void BoardGame::tellSettingsUnreadable() {
  const std::string why = store_ ? store_->readProblem() : std::string();
  if (why.empty() || toldUnreadable_) return;
  toldUnreadable_ = true;
  const std::u16string text = u"ranqor cannot read its settings: " + orv::base::utf8ToWide(why) +
                              u". It plays with the default settings and cannot keep them until the file is "
                              u"mended or moved away.";
  showMessageBox(text.c_str(), u"ranqor", MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
}

HRESULT BoardGame::createSurfaces(CGapiDisplay& display, HINSTANCE instance) {
  RECT screen{0, 0, 240, 320};
  GDFILLRECTFX fx{255};
  display.FillRect(&screen, kBackgroundColour, GDFILLRECT_OPACITY, &fx);
  if (game_.soundOn) sounds_.playSound(kSoundTitleMusic, true);
  art_.load(display, instance);
  // The first time, on the user-interface thread with the loading screen shown, before any frame.
  if (!surfacesMade_) {
    surfacesMade_ = true;
    tellSettingsUnreadable();
  }
  return 0;
}

HRESULT BoardGame::drawFrame(CGapiSurface& backBuffer, DWORD) {
  std::lock_guard<std::recursive_mutex> lock(game_.lock());
  drawScreen(backBuffer, game_, art_, status());
  game_.frameStep();
  return 0;
}

HRESULT BoardGame::onStylusDown(LONG x, LONG y) {
  game_.onStylusDown(x, y);
  return 0;
}

}  // namespace ranqor
