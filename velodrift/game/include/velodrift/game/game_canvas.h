// The race canvas: the screen of one race, made by the frame in an instance started for a race. It
// holds what the frame reads back at the race's end (track, painting and player, the track's length
// and the laps, the frame-rate readings). The race itself (race page, track, riders and the race
// loop) is not built yet: the canvas says so, and a tap leaves the race as its exit button would.
#pragma once

#include <string>
#include <vector>

#include "compat/base/types.h"
#include "velodrift/engine/canvas.h"
#include "velodrift/engine/window.h"

class GameFrame;

class GameCanvas : public Canvas, public MouseListener {
 public:
  explicit GameCanvas(GameFrame* frame);
  ~GameCanvas() override;

  // Takes the race's names from the page's lists and the argument.
  void setupRace(const std::vector<std::u16string>& paintings, const std::vector<std::u16string>& tracks,
                 int vehicleIndex, int paintingCount, int trackIndex, LPCWSTR player);
  void afterRender(float dt) override;
  void onMouse(Window* window, UINT message, WPARAM keys, int x, int y) override;

  GameFrame* frame;
  BYTE ready = 0;
  BYTE raceRunning = 0;
  BYTE fpsDisplayOn = 0;
  float fpsSum = 0.0f;
  int fpsCount = 0;
  int laps = 2;
  float trackLength = 0.0f;
  std::u16string trackName;
  std::u16string paintingName;
  std::u16string playerName;
};
