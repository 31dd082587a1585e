// The render target of a scene: an off-screen image of the scene's size times the canvas's zoom
// (or the window's back buffer itself when the scene covers it at zoom 1), with the scene's
// background painted at the start of each frame and the result presented into the back buffer.
#pragma once

#include <cstdint>

#include "compat/base/types.h"
#include "velodrift/engine/image.h"

namespace velodrift::engine {

// Lets the game draw into the target before and after the background is painted.
class RenderListener {
 public:
  virtual ~RenderListener() = default;
  virtual void beforeBackground(Image* target) = 0;
  virtual void afterBackground(Image* target) = 0;
};

class RenderTarget {
 public:
  // backgroundColour is 0xRRGGBB or -1 for none; backgroundImage is not owned (null for none).
  RenderTarget(Image* backBuffer, int width, int height, std::int32_t backgroundColour, Image* backgroundImage,
               bool shareBackBuffer);
  ~RenderTarget();
  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;

  // The back buffer when sharing is asked for and it has exactly the target's size, else a new
  // image of that size at the screen's depth.
  Image* makeImage();
  void resize(int newWidth, int newHeight);
  void setRenderListener(RenderListener* listener) { renderListener = listener; }
  // Listener, then the background image stretched over the target (or the colour), then listener.
  void drawBackground();
  // Copies the target into the back buffer at x, y (scaled over it when w, h differ from the
  // target's size); nothing when the target is the back buffer.
  void present(int x, int y, int w, int h);

  BYTE orientation = 0;  // 0: x right, y up; 1 and 2: the two quarter-turned projections
  BYTE shareBackBuffer = 0;
  BYTE shared = 0;  // the target image is the back buffer
  std::int32_t width = 0;
  std::int32_t height = 0;
  Image* image = nullptr;       // owned unless shared
  Image* backBuffer = nullptr;  // not owned
  std::int32_t backgroundColour = -1;
  Image* backgroundImage = nullptr;  // not owned
  int viewportX = 0;
  int viewportY = 0;
  int viewportWidth = 0;
  int viewportHeight = 0;
  RenderListener* renderListener = nullptr;  // not owned

 private:
  void releaseImage();
};

}  // namespace velodrift::engine
