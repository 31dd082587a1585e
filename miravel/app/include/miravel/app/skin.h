// Decoded images and the skin: BMP files of the install directory drawn at fixed places of the
// main dialog, with pressed buttons, the voice indicator, the lower panel and the volume slider.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "compat/imgdecmp/imgdecmp.h"
#include "compat/mfc/cstring.h"

// A drawing target of 32-bit pixels (0x00RRGGBB), top row first: the dialog's client area.
class Surface {
 public:
  Surface(int width, int height, std::uint32_t fill = 0)
      : width_(width), height_(height), pixels_(width * height, fill) {}
  int Width() const { return width_; }
  int Height() const { return height_; }
  std::uint32_t Pixel(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }
  void SetPixel(int x, int y, std::uint32_t c) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_) pixels_[static_cast<std::size_t>(y) * width_ + x] = c;
  }
  void Fill(int x, int y, int w, int h, std::uint32_t c);
  // Copies `image` with its top left corner at (x, y), at its own size or stretched to w by h.
  void Blit(const orv::imgdecmp::Image& image, int x, int y, int w = -1, int h = -1);
  const std::vector<std::uint32_t>& Pixels() const { return pixels_; }
  // Draws text in the built-in font (6x10 cells) with its top left corner at (x, y), clipped to
  // `width` pixels, transparent background.
  void DrawText(int x, int y, const CString& text, std::uint32_t colour, int width);
  // Writes the surface as a PNG file; false when it cannot be written.
  bool SavePng(const std::string& hostPath) const;

 private:
  int width_;
  int height_;
  std::vector<std::uint32_t> pixels_;
};

// The pictures the player draws (the skin's, the About picture) are at most 1024 pixels a side, in files
// of at most 8 MiB: the screen is 240 x 320, so no larger picture can be shown whole, and each is read
// and decoded again at every paint. A larger one is not decoded (as a damaged one is not).
inline constexpr int kLargestPictureSide = 1024;
inline constexpr std::size_t kLargestPictureFile = 8u << 20;

class CDecodedImage {
 public:
  virtual ~CDecodedImage() { FreeImage(); }
  // Decodes a BMP or JPEG device file; false when it cannot be opened. A file that cannot be
  // decoded leaves no bitmap (and later draws nothing) but still gives true.
  bool LoadImageFile(Surface& target, const CString& path);
  // The same from an image file held as a resource of a module (a type and a name, as MAKEINTRESOURCE
  // makes them), read from memory; false when the module has no such resource.
  bool LoadImageResource(Surface& target, HMODULE module, LPCWSTR type, LPCWSTR name);
  // Copies the bitmap to (x, y): at its own size when width and height are both -1, else
  // stretched to width by height. Returns 1.
  int DrawImage(Surface& target, int x, int y, int width = -1, int height = -1);
  void FreeImage() {
    bitmap_.reset();
    height_ = width_ = 0;
  }
  bool HasImage() const { return bitmap_ != nullptr; }
  // A copy of the bitmap as a new bitmap that the caller owns; null when none is held.
  std::unique_ptr<orv::imgdecmp::Image> CopyBitmap() const;
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Why the last file or resource loaded could not be decoded; empty when it was.
  const std::string& DecodeError() const { return decodeError_; }
  // The error (an errno value) of the read that failed the last file loaded, which then leaves no bitmap;
  // 0 when its reads went well.
  int ReadError() const { return readError_; }
  static bool LastDrawStretched();

 private:
  // Decodes what the read routine gives into the new bitmap (none when it cannot be decoded).
  void Decode(orv::imgdecmp::ReadRoutine read, void* source);
  int height_ = 0;
  int width_ = 0;
  int readError_ = 0;
  std::unique_ptr<orv::imgdecmp::Image> bitmap_;
  std::string decodeError_;
};

// Skin zones of SkinHitTest.
enum SkinZone {
  kZoneNone = 0,
  kZoneVolume = 100,
  kZonePrevious = 101,
  kZonePlay = 102,
  kZoneNext = 103,
  kZoneMarker = 104
};

class CSkinWnd {
 public:
  virtual ~CSkinWnd() = default;

  void SetSkinDirectory(const CString& directory) { skinDirectory = directory; }
  void PaintSkin(Surface& target);
  int SkinHitTest(int x, int y) const;
  // Sets the volume from a pen position and redraws the slider.
  void DrawVolumeSlider(int x, int y, Surface* target);
  void SetSkinVolume(int volume, Surface* target);
  int GetSkinVolume() const { return volume; }

  BYTE playIcon = 0;
  BYTE previousPressed = 0;
  BYTE playPressed = 0;
  BYTE nextPressed = 0;
  BYTE ready = 1;
  BYTE expanded = 0;
  BYTE volumeDrag = 0;
  BYTE markerPressed = 0;
  int zonePressed = 0;
  int volume = 0;
  int ballX = 140;
  CString skinDirectory;

 private:
  void Draw(Surface& target, LPCTSTR file, int x, int y);
  std::set<std::u16string> damaged_;  // named on standard error once each
};
