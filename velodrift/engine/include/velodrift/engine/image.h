// Images: a device-independent bitmap section with its own memory device context, whose pixels the
// engine writes directly and which GDI can copy to the screen; the colour packing and pixel
// operations used throughout the engine; the colour-blend paint filter of page fades; and the
// off-screen bitmap that serves as a window's back buffer.
//
// Rows are top-down. 16-bit images are RGB 565, 32-bit images 0x00RRGGBB (the top byte carries no
// meaning). Depths of 24 bits or more are handled as 32; other depths are left alone by the pixel
// operations.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "compat/base/types.h"
#include "compat/imgdecmp/imgdecmp.h"
#include "compat/ui/gdi.h"
#include "velodrift/engine/window.h"

namespace velodrift::engine {

// --- Colours ------------------------------------------------------------------------------------
inline std::uint32_t packRGB(int r, int g, int b) {
  return (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) | static_cast<std::uint32_t>(b);
}
// 0x00RRGGBB to RGB 565 by truncation of each channel to its top bits.
inline std::uint16_t packRGB565(std::uint32_t c) {
  return static_cast<std::uint16_t>(((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F));
}
// RGB 565 to 0x00RRGGBB without replicating the high bits into the low ones.
inline std::uint32_t expandRGB565(std::uint16_t p) {
  return (static_cast<std::uint32_t>(p >> 11) << 19) | (static_cast<std::uint32_t>((p >> 5) & 0x3F) << 10) |
         (static_cast<std::uint32_t>(p & 0x1F) << 3);
}
// w = 255 gives a, w = 0 gives b, otherwise each channel is b + ((w * (a - b)) >> 8).
std::uint32_t blendColor(std::uint32_t a, std::uint32_t b, int w);

// The screen's depth: 0 (after an error box) for indexed colour, 16 to 23 as they are, 32 for 24 or more.
int screenColorDepth();

// A bitmap information header followed by the three colour masks of a BI_BITFIELDS section.
struct BitmapHeader {
  BITMAPINFOHEADER header;
  DWORD masks[3];
};

// The most a picture read from a file may be: 2048 pixels on either side (the screen is 240 x 320 and
// the game's pictures are at most 256 on a side), its file as large as a picture of that size at 32 bits
// a pixel with its headers (16 MiB and 64 KiB). A larger one is refused unread (refuseFile) and its image
// has no pixels.
inline constexpr int kMaxPictureSide = 2048;
inline constexpr long long kMaxPictureFileBytes =
    static_cast<long long>(orv::imgdecmp::largestFile(kMaxPictureSide, kMaxPictureSide));

// Asked with a picture's width and height as its file gives them, before any of its pixels is decoded:
// empty to take it, else why it is refused, which the check has said itself (refuseFile).
using PictureCheck = std::function<std::u16string(int width, int height)>;

// Where image files come from. The reader returns the file's bytes, or false with a reason in
// `error` (and `missing` set when the file could not be opened at all). The default reads them
// through the resource files (store, then archives); setImageFileReader replaces it (null restores
// the default).
using ImageFileReader = bool (*)(LPCWSTR path, std::vector<BYTE>& bytes, bool& missing, std::string& error);
void setImageFileReader(ImageFileReader reader);

class Image {
 public:
  // An empty image at the screen's depth or at 32 bits; the pixels are not cleared.
  Image(int width, int height, bool useScreenDepth);
  // Loads a JPEG (the path contains ".jpg", ".JPG", ".jpeg" or ".JPEG") or else a BMP (".bmp" or
  // ".BMP"); any other path gives an image without pixels. A failed load leaves an image without
  // pixels and says why in loadError(); so does a picture beyond kMaxPictureSide or kMaxPictureFileBytes,
  // or one the check refuses, which is also said (refuseFile).
  Image(LPCWSTR path, bool useScreenDepth, const PictureCheck& check = {});
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  static int screenDepth() { return screenColorDepth(); }
  // Fills a top-down BI_BITFIELDS header: bit count = depth when > 0, else the screen's depth.
  static void makeBitmapHeader(BitmapHeader& header, int width, int height, int depth);
  // Creates the section at 32 bits or at the screen's depth, selects it into a new memory context
  // and derives the sizes. False when the platform refuses (the image then has no pixels).
  bool createSection(int width, int height);
  void updateMetrics();

  bool loadJpeg(LPCWSTR path, bool useScreenDepth, const PictureCheck& check = {});
  bool loadBmp(LPCWSTR path, bool useScreenDepth, const PictureCheck& check = {});
  bool hasPixels() const { return pixels != nullptr; }
  const std::string& loadError() const { return loadError_; }
  // Whether the picture was left out with a box of its own that says why: refused for a bound (its sides,
  // its file's size, the check's word), which refuseFile has said, or a read of its file that failed. Its
  // image has no pixels.
  bool said() const { return said_; }

  // Copies the whole image to a device context.
  void drawTo(HDC target, int x, int y, DWORD rasterOp) const;
  // Stretches (sx, sy, sw, sh) of this image onto (x, y, w, h) of a device context; any negative
  // source value means the whole image.
  void blitRect(HDC target, int x, int y, int w, int h, DWORD rasterOp, int sx, int sy, int sw, int sh) const;

  // Every pixel, row padding included, becomes the colour (packed for 16 bits).
  void fill(std::uint32_t colour);
  // Equal sizes copy whole; otherwise 1:1 into the top-left corner when unscaled, else scaled.
  void copyFrom(const Image& source, bool unscaled);
  // Presents a render target: scaled over this whole image when w, h differ from the source's
  // size, 1:1 at x, y when placed or sized differently, else copied whole.
  void copyAt(const Image& source, int x, int y, int w, int h);
  // Nearest-neighbour scaling of the source over this whole image.
  void scaleFrom(const Image& source);
  // Mirrored (mirrorRows), flipped (neither) or turned a quarter (transpose) copy of the source.
  // This image must have the source's depth and its sides (swapped when transposing).
  void copyTransformed(const Image& source, bool mirrorRows, bool transpose);
  void copyQuarterTurn(const Image& source, bool clockwise) { copyTransformed(source, clockwise, true); }

  // One pixel as 0x00RRGGBB (16-bit pixels expanded); 0 outside the image or without pixels.
  std::uint32_t pixelAt(int x, int y) const;
  void setPixel(int x, int y, std::uint32_t colour);

  BITMAP description{};        // the platform's description of the section
  HDC dc = nullptr;            // memory device context (owned)
  HBITMAP section = nullptr;   // owned
  HGDIOBJ previous = nullptr;  // selected into dc before the section
  BYTE* pixels = nullptr;
  int width = 0;
  int height = 0;
  int bytesPerPixel = 0;
  int stride = 0;  // bytes per row: ((width * bitsPerPixel + 31) / 32) * 4
  int bitsPerPixel = 0;
  int byteSize = 0;  // stride * height
  BYTE useScreenDepth = 0;

 private:
  bool fail(const std::string& reason);
  // Whether a picture of that size from that file is taken (its side within kMaxPictureSide, and the
  // check's word); when not, it is said and the load fails.
  bool takes(LPCWSTR path, long long width, long long height, const PictureCheck& check);
  void release();
  std::string loadError_;
  bool said_ = false;
};

// A paint filter that blends every pixel of its image towards one colour (page fades).
class ColorBlendFilter : public PaintFilter {
 public:
  ColorBlendFilter(std::uint32_t colour, int weight) : colour(colour), weight(weight) {}
  // Each channel p becomes p + floor((k - p) * weight / 256); nothing without an image or at weight 0.
  void apply() override;

  std::uint32_t colour;
  int weight;  // in 256ths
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

}  // namespace velodrift::engine
