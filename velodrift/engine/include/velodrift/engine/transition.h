// Page transitions: animations drawn on a canvas around a page change. The colour fade blends the
// page out into a colour (forward) or in from it (backward) through a paint filter, step by step.
#pragma once

#include <cstdint>

#include "compat/base/types.h"

namespace velodrift::engine {

class Canvas;

// A page change dressed as an animation drawn on the canvas: run plays it forward or backward,
// blocking the window thread for about `duration` seconds at `stepsPerSecond` drawn steps.
class Transition {
 public:
  Transition(float seconds, int steps) : duration(seconds), stepsPerSecond(steps) {}
  virtual ~Transition() = default;
  virtual void run(Canvas* canvas, bool backward) = 0;

  float duration;
  int stepsPerSecond;
};

class ColorFadeTransition : public Transition {
 public:
  ColorFadeTransition(float seconds, int steps, std::uint32_t colour) : Transition(seconds, steps), color(colour) {}
  // Adds a colour-blend filter to the canvas and draws the scenes once per step with its weight
  // going 0 .. 255 (forward) or 255 .. 0 (backward), each step taking 1000 / stepsPerSecond ms of the
  // clock; then takes the filter off again. Fewer than one step draws nothing.
  void run(Canvas* canvas, bool backward) override;

  std::uint32_t color;  // 0xRRGGBB
};

// The name under which the fade's filter sits in the canvas's paint filters while it runs.
inline constexpr LPCWSTR kColorFadeFilterName = u"_FILTER_FOR_COLORFADETRANSITION_";

}  // namespace velodrift::engine
