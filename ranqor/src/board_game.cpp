#include "ranqor/board_game.h"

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
    : FrameApplication(config), sounds_(sounds), game_(sounds, host_, store) {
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
  return 0;
}

HRESULT BoardGame::createSurfaces(CGapiDisplay& display, HINSTANCE instance) {
  RECT screen{0, 0, 240, 320};
  GDFILLRECTFX fx{255};
  display.FillRect(&screen, kBackgroundColour, GDFILLRECT_OPACITY, &fx);
  if (game_.soundOn) sounds_.playSound(kSoundTitleMusic, true);
  art_.load(display, instance);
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
