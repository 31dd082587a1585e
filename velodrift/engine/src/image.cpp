/*
 * Wraps a GDI bitmap section whose pixels can be written directly through a pointer and copied to
 * a window through a device context. createSection makes the context, the section and the size
 * fields, and the destructor undoes it. OffscreenBitmap owns such an image at screen depth and
 * copies it to its window in present.
 */
#include "velodrift/engine/image.h"

#include "compat/ui/ui.h"

namespace {

// A bitmap header with room for the three colour masks of a BI_BITFIELDS section.
struct BitfieldsInfo {
  BITMAPINFOHEADER header;
  DWORD masks[3];
};

BitfieldsInfo makeBitmapHeader(int width, int height, int bits) {
  BitfieldsInfo info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = width;
  info.header.biHeight = -height;  // top-down rows
  info.header.biPlanes = 1;
  info.header.biBitCount = static_cast<WORD>(bits);
  info.header.biCompression = BI_BITFIELDS;
  if (bits == 16) {
    info.masks[0] = 0xF800;
    info.masks[1] = 0x07E0;
    info.masks[2] = 0x001F;
  } else {
    info.masks[0] = 0xFF0000;
    info.masks[1] = 0x00FF00;
    info.masks[2] = 0x0000FF;
  }
  return info;
}

}  // namespace

int Image::screenDepth() {
  HDC screen = GetDC(nullptr);
  int bits = GetDeviceCaps(screen, BITSPIXEL);
  ReleaseDC(nullptr, screen);
  return bits;
}

Image::Image(int w, int h, bool screen) : useScreenDepth(screen ? 1 : 0) { createSection(w, h); }

Image::~Image() {
  // The old bitmap goes back first, because GDI does not delete a bitmap that is still selected
  // into a context.
  if (dc && previous) SelectObject(dc, previous);
  if (section) DeleteObject(section);
  if (dc) DeleteDC(dc);
}

bool Image::createSection(int w, int h) {
  if (w <= 0 || h <= 0) return false;
  int bits = useScreenDepth ? screenDepth() : 32;
  BitfieldsInfo info = makeBitmapHeader(w, h, bits);
  dc = CreateCompatibleDC(nullptr);
  if (!dc) return false;
  void* bitsPointer = nullptr;
  // The cast works because the masks follow the header directly, where BITMAPINFO has its colour
  // table.
  section = CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &bitsPointer, nullptr, 0);
  if (!section) return false;
  GetObject(section, sizeof description, &description);
  previous = SelectObject(dc, section);
  pixels = static_cast<BYTE*>(bitsPointer);
  updateMetrics();
  return true;
}

void Image::updateMetrics() {
  width = description.bmWidth;
  height = description.bmHeight < 0 ? -description.bmHeight : description.bmHeight;
  bitsPerPixel = description.bmBitsPixel;
  bytesPerPixel = bitsPerPixel / 8;
  // Rows are padded to four bytes: 5 pixels of 16 bits are 80 bits, which round up to 3 words or
  // 12 bytes.
  stride = ((width * bitsPerPixel + 31) / 32) * 4;
  byteSize = stride * height;
}

OffscreenBitmap::OffscreenBitmap(HDC windowDC, int width, int height)
    : image_(new Image(width, height, true)), windowDC_(windowDC) {}

OffscreenBitmap::~OffscreenBitmap() { delete image_; }

void OffscreenBitmap::present() {
  if (!image_->dc) return;
  BitBlt(windowDC_, 0, 0, image_->width, image_->height, image_->dc, 0, 0, SRCCOPY);
}
