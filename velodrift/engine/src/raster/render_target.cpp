/*
 * Holds the image a scene is drawn into, which is either the back buffer itself or a separate
 * image copied there by present. A resize chooses between the two again.
 */
#include "velodrift/engine/render_target.h"

namespace velodrift::engine {

RenderTarget::RenderTarget(Image* back, int w, int h, std::int32_t colour, Image* picture, bool share)
    : shareBackBuffer(share ? 1 : 0),
      width(w),
      height(h),
      backBuffer(back),
      backgroundColour(colour),
      backgroundImage(picture),
      viewportWidth(w),
      viewportHeight(h) {
  image = makeImage();
}

RenderTarget::~RenderTarget() { releaseImage(); }

void RenderTarget::releaseImage() {
  // The back buffer is only borrowed, so it must not be deleted here.
  if (image && image != backBuffer) delete image;
  image = nullptr;
}

Image* RenderTarget::makeImage() {
  // Sharing needs equal sizes; otherwise a separate image is made.
  if (shareBackBuffer && backBuffer && backBuffer->width == width && backBuffer->height == height) {
    shared = 1;
    return backBuffer;
  }
  shared = 0;
  return new Image(width, height, true);
}

void RenderTarget::resize(int newWidth, int newHeight) {
  width = newWidth;
  height = newHeight;
  viewportX = 0;
  viewportY = 0;
  viewportWidth = newWidth;
  viewportHeight = newHeight;
  releaseImage();
  image = makeImage();
}

void RenderTarget::drawBackground() {
  if (renderListener) renderListener->beforeBackground(image);
  if (image) {
    // The picture wins over the colour, and colour -1 leaves the old contents standing.
    if (backgroundImage) backgroundImage->blitRect(image->dc, 0, 0, width, height, SRCCOPY, -1, -1, -1, -1);
    else if (backgroundColour != -1) image->fill(static_cast<std::uint32_t>(backgroundColour));
  }
  if (renderListener) renderListener->afterBackground(image);
}

void RenderTarget::present(int x, int y, int w, int h) {
  // A shared image is already in the back buffer, so nothing is copied.
  if (!image || !backBuffer || image == backBuffer) return;
  backBuffer->copyAt(*image, x, y, w, h);
}

}  // namespace velodrift::engine
