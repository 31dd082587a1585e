// Images: a device-independent bitmap section with its own memory device context, whose pixels the
// engine writes directly, and the off-screen bitmap that serves as a window's back buffer.
// Rows are top-down; 16-bit images are RGB 565, 32-bit images 0x00RRGGBB.
#pragma once

#include "compat/base/types.h"
#include "compat/ui/gdi.h"

class Image {
 public:
  // An empty image (pixels as the platform gives them) at the screen's depth or at 32 bits.
  Image(int width, int height, bool useScreenDepth);
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // The depth of the screen in bits per pixel.
  static int screenDepth();
  // Creates the section at 32 bits or at the screen's depth, selects it into a new memory context
  // and derives the sizes. False when the platform refuses (the image then has no pixels).
  bool createSection(int width, int height);
  void updateMetrics();

  BITMAP description{};      // the platform's description of the section
  HDC dc = nullptr;          // memory device context (owned)
  HBITMAP section = nullptr;  // owned
  HGDIOBJ previous = nullptr;  // selected into dc before the section
  BYTE* pixels = nullptr;
  int width = 0;
  int height = 0;
  int bytesPerPixel = 0;
  int stride = 0;  // bytes per row: ((width * bitsPerPixel + 31) / 32) * 4
  int bitsPerPixel = 0;
  int byteSize = 0;  // stride * height
  BYTE useScreenDepth = 0;
};

// A window's back buffer: an image of the client size at the screen's depth, presented to the
// window's device context.
class OffscreenBitmap {
 public:
  OffscreenBitmap(HDC windowDC, int width, int height);
  ~OffscreenBitmap();
  OffscreenBitmap(const OffscreenBitmap&) = delete;
  OffscreenBitmap& operator=(const OffscreenBitmap&) = delete;

  HDC dc() const { return image_->dc; }
  Image* image() const { return image_; }
  // Copies the whole image to the window context at 0, 0.
  void present();

 private:
  Image* image_;
  HDC windowDC_;
};
