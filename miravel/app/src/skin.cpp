/*
 * Draws the player's skin from picture files onto an in-memory pixel surface, and turns mouse
 * positions into buttons and a volume. PaintSkin passes each picture by name to Draw, which loads
 * the file afresh, decodes it through a read routine that enforces a length limit, and copies the
 * pixels to the surface. A picture that fails leaves a gap in the painting and does not stop it.
 * The slider methods change the same ball position that PaintSkin later draws from, so a change
 * made without a target shows at the next painting.
 */
#include "miravel/app/skin.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "compat/base/hosttext.h"
#include "compat/kernel/resource.h"
#include "compat/mfc/file.h"
#include "compat/ui/gdi.h"
#include "miravel/app/device.h"

namespace {
// One flag for the pictures of all CDecodedImage objects: DrawImage sets it at every call, even
// when there is no bitmap to draw.
bool g_stretched = false;
}

void Surface::Fill(int x, int y, int w, int h, std::uint32_t c) {
  for (int yy = y; yy < y + h; ++yy)
    for (int xx = x; xx < x + w; ++xx) SetPixel(xx, yy, c);
}

// Scales by taking the nearest source pixel, without blending. Only -1 for both sizes means the
// picture's own size; a single -1 ends at the check below, so DrawImage replaces it before
// calling.
void Surface::Blit(const orv::imgdecmp::Image& image, int x, int y, int w, int h) {
  if (w == -1 && h == -1) {
    w = image.width;
    h = image.height;
  }
  if (w <= 0 || h <= 0 || image.width <= 0 || image.height <= 0) return;
  for (int yy = 0; yy < h; ++yy) {
    // The product is taken in 64 bits so that large sizes cannot overflow. Since yy stays below h,
    // the row stays inside the picture: 4 rows drawn 8 high take row 5 * 4 / 8 = 2 for yy = 5.
    int sy = static_cast<int>(static_cast<long long>(yy) * image.height / h);
    for (int xx = 0; xx < w; ++xx) {
      int sx = static_cast<int>(static_cast<long long>(xx) * image.width / w);
      SetPixel(x + xx, y + yy, image.pixels[static_cast<std::size_t>(sy) * image.width + sx]);
    }
  }
}

// Lets GDI write on a copy of the surface and copies the result back; if the context or the bitmap
// cannot be made, the surface stays as it was.
void Surface::DrawText(int x, int y, const CString& text, std::uint32_t colour, int width) {
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width_;
  info.bmiHeader.biHeight = -height_;  // top-down, as the surface
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap && bits) {
    auto* px = static_cast<std::uint32_t*>(bits);
    // The present pixels go in first, because the text is drawn with a transparent background.
    // Rows of 32-bit pixels have no padding, so one flat copy fits.
    std::copy(pixels_.begin(), pixels_.end(), px);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SetBkMode(dc, TRANSPARENT);
    // The surface keeps red in the high byte of the three, GDI in the low one: 0xFF8000 becomes
    // RGB(255, 128, 0), which is 0x0080FF.
    SetTextColor(dc, RGB((colour >> 16) & 0xff, (colour >> 8) & 0xff, colour & 0xff));
    RECT clip{x, y, x + width, y + 12};
    ExtTextOut(dc, x, y, ETO_CLIPPED, &clip, text, static_cast<UINT>(text.GetLength()), nullptr);
    std::copy(px, px + pixels_.size(), pixels_.begin());
    // A bitmap still selected into a context cannot be deleted, so the old one goes back before
    // DeleteObject.
    SelectObject(dc, old);
  }
  if (bitmap) DeleteObject(bitmap);
  DeleteDC(dc);
}

bool Surface::SavePng(const std::string& hostPath) const {
  std::FILE* f = std::fopen(hostPath.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, width_, height_, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_byte> row(static_cast<std::size_t>(width_) * 3);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      std::uint32_t p = Pixel(x, y);
      row[3 * x] = (p >> 16) & 0xff;
      row[3 * x + 1] = (p >> 8) & 0xff;
      row[3 * x + 2] = p & 0xff;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may reach the disk only at the close, so a failure there counts as a failed
  // save.
  return std::fclose(f) == 0;
}

namespace {
// An open picture file, read no further than a picture may be long (it may grow while it is read).
struct PictureFile {
  CFile file;
  std::size_t read = 0;
  bool tooLong = false;
  int error = 0;  // of the read that failed (an errno value), 0 while none has
};

// The decoder's read routines: up to `size` bytes of the open file, or of the bytes in memory; 0 at the end.
DWORD readImageBytes(void* buffer, DWORD size, void* source) {
  auto* f = static_cast<PictureFile*>(source);
  // After an error or an overlong read every further call reports the end, which stops the
  // decoder; LoadImageFile then learns the true reason from the flags.
  if (!f->file.IsOpen() || f->tooLong || f->error) return 0;
  const DWORD n = miravel::app::device::readFile(f->file, buffer, size, f->error);
  f->read += n;
  if (f->read > kLargestPictureFile) f->tooLong = true;
  return f->tooLong ? 0 : n;
}

// A view of bytes owned elsewhere. `at` never passes `size`, so the unsigned subtraction in
// readMemoryBytes cannot wrap.
struct MemoryImage {
  const BYTE* bytes;
  DWORD size;
  DWORD at;
};

DWORD readMemoryBytes(void* buffer, DWORD size, void* source) {
  auto* m = static_cast<MemoryImage*>(source);
  const DWORD n = std::min(size, m->size - m->at);
  std::memcpy(buffer, m->bytes + m->at, n);
  m->at += n;
  return n;
}
}  // namespace

// Replaces the bitmap only on success, so both loaders free the old one first. A failure always
// leaves a message, if need be the general one.
void CDecodedImage::Decode(orv::imgdecmp::ReadRoutine read, void* source) {
  auto image = std::make_unique<orv::imgdecmp::Image>();
  decodeError_.clear();
  if (orv::imgdecmp::decodeImage(read, source, {kLargestPictureSide, kLargestPictureSide, kLargestPictureFile}, *image,
                                 decodeError_)) {
    width_ = image->width;
    height_ = image->height;
    bitmap_ = std::move(image);
    decodeError_.clear();
  } else if (decodeError_.empty()) {
    decodeError_ = "not a picture that can be read";
  }
}

// True means only that the file was opened. Whether a picture came out of it is told by HasImage,
// ReadError and DecodeError.
bool CDecodedImage::LoadImageFile(Surface&, const CString& path) {
  FreeImage();
  decodeError_.clear();
  readError_ = 0;
  PictureFile picture;
  if (!picture.file.Open(path, CFile::modeRead | CFile::shareDenyNone)) return false;
  if (picture.file.GetLength() <= kLargestPictureFile) Decode(&readImageBytes, &picture);
  // Catches both a file too long from the start, which was never decoded, and one that grew past
  // the limit meanwhile, whose picture is dropped.
  if (picture.tooLong || picture.file.GetLength() > kLargestPictureFile) {
    FreeImage();
    decodeError_ = "the file is larger than " + std::to_string(kLargestPictureFile >> 20) +
                   " MB, more than a picture of " + std::to_string(kLargestPictureSide) + " x " +
                   std::to_string(kLargestPictureSide) + " pixels needs";
  }
  readError_ = picture.error;
  if (readError_) FreeImage();  // what came before the place that failed is no picture
  return true;
}

// False when the resource is not found; true even when its bytes do not decode. The type comes
// before the name here, the reverse of FindResource.
bool CDecodedImage::LoadImageResource(Surface&, HMODULE module, LPCWSTR type, LPCWSTR name) {
  FreeImage();
  decodeError_.clear();
  readError_ = 0;
  HRSRC found = FindResource(module, name, type);
  const void* bytes = found ? LockResource(LoadResource(module, found)) : nullptr;
  if (!bytes) return false;
  MemoryImage memory{static_cast<const BYTE*>(bytes), SizeofResource(module, found), 0};
  Decode(&readMemoryBytes, &memory);
  return true;
}

std::unique_ptr<orv::imgdecmp::Image> CDecodedImage::CopyBitmap() const {
  return bitmap_ ? std::make_unique<orv::imgdecmp::Image>(*bitmap_) : nullptr;
}

// A single -1 keeps the picture's own size in that direction only: a 100 x 50 picture with width
// 200 and height -1 is drawn 200 x 50.
int CDecodedImage::DrawImage(Surface& target, int x, int y, int width, int height) {
  g_stretched = !(width == -1 && height == -1);
  if (bitmap_) {
    if (!g_stretched) target.Blit(*bitmap_, x, y);
    else target.Blit(*bitmap_, x, y, width == -1 ? width_ : width, height == -1 ? height_ : height);
  }
  return 1;
}

bool CDecodedImage::LastDrawStretched() { return g_stretched; }

void CSkinWnd::Draw(Surface& target, LPCTSTR file, int x, int y) {
  CDecodedImage image;  // read from disk each time it is drawn
  // The two are joined as they stand, so skinDirectory must end with its separator.
  const CString path = skinDirectory + file;
  if (!image.LoadImageFile(target, path)) return;  // a missing picture is left out without a word
  image.DrawImage(target, x, y);
  // A damaged one is left out too, and so is one that cannot be read; whoever looks after the install
  // folder is told which file it is, and which of the two.
  if (!image.HasImage() && damaged_.insert(path.Str()).second) {
    // damaged_ keeps the paths already reported, so repainting does not repeat the message.
    std::string host;
    if (!miravel::app::device::toHostPath(path.Str(), host)) host = miravel::app::device::toUtf8(path.Str());
    if (image.ReadError())
      std::fprintf(stderr, "miravel: the skin picture %s cannot be read (%s); the player is drawn without it\n",
                   orv::base::shownText(host).c_str(), std::strerror(image.ReadError()));
    else
      std::fprintf(stderr, "miravel: the skin picture %s is damaged (%s); the player is drawn without it\n",
                   orv::base::shownText(host).c_str(), image.DecodeError().c_str());
  }
}

// Later pictures cover earlier ones, so the order matters: the ball has to follow the volume bar
// it lies on.
void CSkinWnd::PaintSkin(Surface& target) {
  Draw(target, ready ? u"voiceready.bmp" : u"listening.bmp", 0, 1);
  Draw(target, u"side1.bmp", 0, 36);
  Draw(target, u"side2.bmp", 229, 36);
  Draw(target, u"volume.bmp", 130, 160);
  Draw(target, u"volumeball.bmp", ballX, 167);
  if (!expanded) {
    Draw(target, u"hiddenmarker.bmp", 0, 209);
  } else {
    Draw(target, u"mid.bmp", 0, 209);
    Draw(target, u"bottomleft.bmp", 0, 230);
    Draw(target, u"marker.bmp", 193, 209);
  }
  Draw(target, previousPressed ? u"previousd.bmp" : u"previous.bmp", 0, 160);
  Draw(target, playPressed ? u"playd.bmp" : playIcon ? u"play.bmp" : u"pause.bmp", 47, 160);
  Draw(target, nextPressed ? u"nextd.bmp" : u"next.bmp", 85, 160);
}

// The bounds themselves belong to no zone: play takes x from 46 to 84, and x = 45 hits neither
// play nor previous.
int CSkinWnd::SkinHitTest(int x, int y) const {
  struct Zone {
    int zone, x0, x1, y0, y1;
  };
  static const Zone zones[] = {{kZonePrevious, 10, 45, 160, 200},
                               {kZonePlay, 45, 85, 160, 200},
                               {kZoneNext, 85, 125, 160, 200},
                               {kZoneMarker, 200, 240, 185, 275},
                               {kZoneVolume, 130, 240, 142, 182}};
  for (const Zone& z : zones)
    if (x > z.x0 && x < z.x1 && y > z.y0 && y < z.y1) return z.zone;
  return kZoneNone;
}

// Both ends take effect at any height, while between them a y outside 135 to 175 changes nothing.
// Without a target only the state changes.
void CSkinWnd::DrawVolumeSlider(int x, int y, Surface* target) {
  if (x < 140) {
    volume = 0;
    ballX = 130;
  } else if (x <= 225) {
    if (y >= 135 && y <= 175) {
      // The scale meets both ends: x = 140 gives ball 130 and volume 0, x = 180 gives 170 and 120,
      // x = 225 gives 215 and 255.
      ballX = x - 10;
      volume = (x - 140) * 3;
    }
  } else {
    volume = 255;
    ballX = 215;
  }
  if (target) {
    Draw(*target, u"volume.bmp", 130, 160);
    Draw(*target, u"volumeball.bmp", ballX, 167);
  }
}

void CSkinWnd::SetSkinVolume(int v, Surface* target) {
  volume = v;
  // The height 155 lies inside the slider's band, so the ball always moves. The slider works the
  // volume out again from the position, in steps of three: 100 becomes x = 173 and ends as 99.
  DrawVolumeSlider(140 + static_cast<int>(v * 0.3333), 155, target);
}
