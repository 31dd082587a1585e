// The game as a framework application: the game state, its artwork, the 100 ms tick timer, and the
// frame and tap hooks.
#pragma once

#include <functional>

#include "ranqor/frame_app.h"
#include "ranqor/game.h"
#include "ranqor/screens.h"

namespace ranqor {

// The entry routine's configuration: "ranqor", 30 frames per second, display flags 2, mode 1, icon 151.
FrameConfig boardGameConfig(HINSTANCE instance);

class BoardGame : public FrameApplication {
 public:
  BoardGame(const FrameConfig& config, SoundService& sounds, SettingsStore* store);
  ~BoardGame() override;

  HRESULT init() override;
  HRESULT onShutdown() override;
  HRESULT createSurfaces(CGapiDisplay& display, HINSTANCE instance) override;
  HRESULT drawFrame(CGapiSurface& backBuffer, DWORD frameFlags) override;
  HRESULT onStylusDown(LONG x, LONG y) override;

  Game& game() { return game_; }
  // Where the status line's date, time and battery come from.
  std::function<StatusInfo()> status = currentStatus;
  // Lets tests refuse the tick timer.
  bool failTickTimer = false;

 private:
  struct Host : GameHost {
    BoardGame* owner = nullptr;
    void requestQuit() override { owner->requestQuit(); }
    void requestSuspend() override { owner->requestSuspend(); }
    std::uint32_t tickMilliseconds() override;
  };

  // Says once, in a box, that the stored settings cannot be read and will not be kept.
  void tellSettingsUnreadable();

  SoundService& sounds_;
  SettingsStore* store_;
  Host host_;
  Game game_;
  Artwork art_;
  UINT_PTR tickTimer_ = 0;
  bool surfacesMade_ = false;
  bool toldUnreadable_ = false;
};

}  // namespace ranqor
