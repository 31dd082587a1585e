/*
 * Loads BMP and JPEG pictures into bitmap sections that GDI draws from and the code edits
 * directly, and copies, scales, turns and tints them. A load reads the whole file through the
 * current reader, checks signature and size, creates the section and then writes the pixels. Any
 * failure goes through fail, which releases everything and keeps the reason in loadError_. The
 * flags at the top describe the last read: readImageFile resets them, the reader sets them, and
 * the loaders use them to set said_, which marks failures already explained or worded by the
 * caller's check.
 */
#include "velodrift/engine/image.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>

#include "compat/base/codepage.h"
#include "compat/base/wtext.h"
#include "compat/imgdecmp/imgdecmp.h"
#include "compat/ui/ui.h"
#include "velodrift/engine/resources.h"
#include "velodrift/engine/strings.h"

namespace velodrift::engine {

namespace {

// No image made in code is larger than this (the panorama is a picture scaled up a little; render
// targets keep within the scenes' own bound).
constexpr int kMaxImageSide = 8192;
// Counts the terminator, so the longest path has 259 characters.
constexpr std::size_t kMaxPath = 260;

// Whether the last file the resource files did not open was there all the same (a symbolic link, a
// folder, a damaged member): its box then says what it is rather than that it cannot be found.
bool g_openRefused = false;
// Whether the last file read was refused for its size, which refuseFile has said.
bool g_tooLarge = false;
// Why the last read of a picture's file failed (a bad block, a device gone), empty when none did.
std::u16string g_readFailure;

// Every data file comes through the resource files: the store first, then the registered archives.
bool readFromResources(LPCWSTR path, std::vector<BYTE>& bytes, bool& missing, std::string& error) {
  std::FILE* file = openResourceFile(path, u"rb");
  if (!file) {
    missing = true;
    // A file that exists but would not open is told apart from an absent one, so readImageFile can
    // word its box accordingly.
    g_openRefused = !resourceAbsent();
    error = orv::base::wideToUtf8(resourceErrorText());
    if (error.empty()) error = "cannot open " + orv::base::wideToUtf8(path);
    return false;
  }
  const long long size = resourceFileSize(file);
  if (size < 0) {
    closeResourceFile(file);
    error = "cannot read " + orv::base::wideToUtf8(path);
    return false;
  }
  if (size > kMaxPictureFileBytes) {
    closeResourceFile(file);
    // missing stays false here, so readImageFile does not add a box about a file that cannot be
    // found.
    g_tooLarge = true;
    refuseFile(path,
               orv::base::wstrPrintf(u"its %lld bytes are more than a picture file may have (%lld at most)", size,
                                     kMaxPictureFileBytes),
               true);
    error = "the file is larger than a picture file may be";
    return false;
  }
  // As far as the size found (a file that grew since is read no further).
  bytes.assign(static_cast<std::size_t>(size), 0);
  // Cuts the buffer to what was really read, so a short file meets the format tests at its true
  // length and not padded with zeros.
  bytes.resize(readResource(file, bytes.data(), bytes.size(), &g_readFailure));
  closeResourceFile(file);
  // Relies on g_readFailure having been cleared before the read, which readImageFile does.
  if (g_readFailure.empty()) return true;
  error = "cannot read " + orv::base::wideToUtf8(path) + ": " + orv::base::wideToUtf8(g_readFailure);
  return false;
}

// Used for each picture read; setImageFileReader can exchange it.
ImageFileReader g_reader = readFromResources;

// Reads the file; a file that cannot be opened gets the engine's message box.
bool readImageFile(LPCWSTR givenPath, std::vector<BYTE>& bytes, std::string& error) {
  WCHAR path[kMaxPath];
  // Tested before the copy, so a long path is refused rather than cut short to the name of another
  // file.
  if (orv::base::wstrLen(givenPath) >= kMaxPath) {
    error = "the path is longer than " + std::to_string(kMaxPath - 1) + " characters";
    return false;
  }
  orv::base::wstrCopy(path, kMaxPath, givenPath);
  normalizePath(path);
  bool missing = false;
  // These outlive the call, so an old failure would otherwise be blamed on this file.
  g_openRefused = false;
  g_tooLarge = false;
  g_readFailure.clear();
  if (g_reader(path, bytes, missing, error)) return true;
  // A read that failed is told as that, never as a picture that is damaged or not there.
  if (!g_readFailure.empty()) {
    MessageBox(nullptr,
               (u"Error: can not read the image '" + std::u16string(path) + u"': " + g_readFailure + u".").c_str(),
               u"Exception", MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  // The box appears only if sayStoreRefusal returns false.
  if (missing && !sayStoreRefusal()) {
    const std::u16string text = g_openRefused ? u"Error: can not open the image '" + std::u16string(path) + u"': " +
                                                    orv::base::utf8ToWide(error) + u"."
                                              : u"Error: can not find the image '" + std::u16string(path) + u"'";
    MessageBox(nullptr, text.c_str(), u"Exception", MB_OK | MB_ICONEXCLAMATION);
  }
  return false;
}

bool contains(LPCWSTR path, LPCWSTR needle) { return orv::base::wstrStr(path, needle) != nullptr; }

// Bytes are joined lowest first, whatever the machine's own order: 0x42, 0x4D gives 0x4D42.
std::uint32_t le16(const BYTE* p) { return p[0] | (p[1] << 8); }
std::uint32_t le32(const BYTE* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// libjpeg's error exit jumps back to the loader with the library's message; warnings (corrupt
// data, a file that ends early) fail the load as well, so a damaged picture is never half shown.
struct JpegErrorExit {
  // Must stay the first member: libjpeg only knows a pointer to the manager, and jpegErrorExit
  // casts that back to the whole struct.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that this never returns. The message is formatted before the jump, while the
// decoder's state still exists.
void jpegErrorExit(j_common_ptr info) {
  auto* e = reinterpret_cast<JpegErrorExit*>(info->err);
  (*info->err->format_message)(info, e->message);
  std::longjmp(e->jump, 1);
}

void jpegMessage(j_common_ptr info, int level) {
  // Negative levels are warnings; the others are trace messages and are dropped.
  if (level < 0) jpegErrorExit(info);
}

bool isSupportedDepth(int bits) { return bits == 16 || bits >= 24; }

}  // namespace

// Null brings back the built-in reader.
void setImageFileReader(ImageFileReader reader) { g_reader = reader ? reader : readFromResources; }

// Mixes two colours channel by channel, with w from 0 to 255 as the share of a. At w = 128,
// channels of 200 and 100 give 100 + (12800 >> 8) = 150.
std::uint32_t blendColor(std::uint32_t a, std::uint32_t b, int w) {
  // The shift divides by 256, so a full weight would stop short: 255 over 0 would give 254. Both
  // ends are therefore returned directly.
  if (w == 255) return a;
  if (w == 0) return b;
  std::uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    int ca = static_cast<int>((a >> shift) & 0xFF);
    int cb = static_cast<int>((b >> shift) & 0xFF);
    int c = cb + ((w * (ca - cb)) >> 8);
    out |= static_cast<std::uint32_t>(c & 0xFF) << shift;
  }
  return out;
}

int screenColorDepth() {
  HDC screen = GetDC(nullptr);
  // The depth is read from a real one-pixel bitmap compatible with the screen. If none can be
  // made, info stays zeroed and the depth counts as too low.
  HBITMAP probe = CreateCompatibleBitmap(screen, 1, 1);
  BITMAP info{};
  if (probe) GetObject(probe, sizeof info, &info);
  if (probe) DeleteObject(probe);
  ReleaseDC(nullptr, screen);
  int bits = info.bmBitsPixel;
  if (bits < 16) {
    MessageBox(nullptr, u"Error: Graphics Engine does not work under indexed color mode.", u"Error",
               MB_OK | MB_ICONEXCLAMATION);
    // createSection takes 0 as a failure.
    return 0;
  }
  // 24 bits are raised to 32 because the pixel code writes four bytes per pixel for everything
  // from 24 bits up.
  return bits >= 24 ? 32 : bits;
}

// A depth of 0 or less means that of the screen.
void Image::makeBitmapHeader(BitmapHeader& h, int width, int height, int depth) {
  std::memset(&h, 0, sizeof h);
  int bits = depth > 0 ? depth : screenColorDepth();
  h.header.biSize = 40;
  h.header.biWidth = width;
  // A negative height puts the top row first in memory, so row y starts at y * stride.
  h.header.biHeight = -height;
  h.header.biPlanes = 1;
  h.header.biBitCount = static_cast<WORD>(bits);
  h.header.biCompression = BI_BITFIELDS;
  // Rows round up to whole four-byte words: 5 pixels of 16 bits take 3 words, and 3 such rows take
  // 36 bytes. The row width is computed in 64 bits so that it cannot overflow.
  h.header.biSizeImage =
      static_cast<DWORD>(((static_cast<long long>(width) * bits + 31) / 32) * (height < 0 ? -height : height) * 4);
  if (bits == 16) {
    h.masks[0] = 0xF800;
    h.masks[1] = 0x07E0;
    h.masks[2] = 0x001F;
  } else if (bits >= 24) {
    h.masks[0] = 0xFF0000;
    h.masks[1] = 0x00FF00;
    h.masks[2] = 0x0000FF;
  }
}

Image::Image(int w, int h, bool screen) : useScreenDepth(screen ? 1 : 0) { createSection(w, h); }

// Chooses the loader by a substring of the path, not by the content, and tries JPEG first. The
// search is case-sensitive and covers the whole path, so a.Jpg is refused and a.jpg.bmp goes to
// the JPEG loader.
Image::Image(LPCWSTR path, bool screen, const PictureCheck& check) : useScreenDepth(screen ? 1 : 0) {
  if (!path) {
    loadError_ = "no path";
  } else if (contains(path, u".jpg") || contains(path, u".JPG") || contains(path, u".jpeg") ||
             contains(path, u".JPEG")) {
    loadJpeg(path, screen, check);
  } else if (contains(path, u".bmp") || contains(path, u".BMP")) {
    loadBmp(path, screen, check);
  } else {
    loadError_ = "not a BMP or JPEG file name";
  }
}

Image::~Image() { release(); }

// Takes the image apart in the order GDI needs: deselect the section, delete it, then delete the
// context. All handles and sizes are cleared, so a second call does nothing and the object can be
// loaded again. loadError_ is kept.
void Image::release() {
  if (dc && previous) SelectObject(dc, previous);
  if (section) DeleteObject(section);
  if (dc) DeleteDC(dc);
  dc = nullptr;
  section = nullptr;
  previous = nullptr;
  pixels = nullptr;
  description = BITMAP{};
  width = height = bytesPerPixel = stride = bitsPerPixel = byteSize = 0;
  said_ = false;
}

// Returns false so that a loader can report and leave in one statement. release also clears said_,
// so callers that want it set must do so afterwards.
bool Image::fail(const std::string& reason) {
  release();
  loadError_ = reason;
  return false;
}

// Decides on the size stated in the file before memory for the pixels is requested. The sides
// arrive in 64 bits, and the limit is tested first, so the later casts to int lose nothing.
bool Image::takes(LPCWSTR path, long long w, long long h, const PictureCheck& check) {
  WCHAR shown[kMaxPath];
  orv::base::wstrCopy(shown, kMaxPath, path);
  normalizePath(shown);
  if (w > kMaxPictureSide || h > kMaxPictureSide) {
    refuseFile(
        shown,
        orv::base::wstrPrintf(u"its picture of %lld x %lld pixels is larger than the game shows (%d x %d at most)", w,
                              h, kMaxPictureSide, kMaxPictureSide),
        true);
    fail("the picture is larger than the game shows");
    said_ = true;
    return false;
  }
  // Sides of zero or less skip the check and are left to the steps that follow. An empty answer
  // from check means accepted.
  if (check && w > 0 && h > 0) {
    const std::u16string why = check(static_cast<int>(w), static_cast<int>(h));
    if (!why.empty()) {
      fail(orv::base::wideToUtf8(why));
      said_ = true;
      return false;
    }
  }
  return true;
}

// On failure a context may already exist; it stays in dc until release, which fail or the
// destructor runs.
bool Image::createSection(int w, int h) {
  // No image is larger than the largest picture (render targets keep within the scenes' own bound).
  if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) return false;
  int bits = useScreenDepth ? screenColorDepth() : 32;
  if (bits == 0) return false;
  BitmapHeader info;
  makeBitmapHeader(info, w, h, bits);
  HDC screen = GetDC(nullptr);
  dc = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  if (!dc) return false;
  void* bitsPointer = nullptr;
  // Memory that cannot be had leaves the image without pixels, as a size the platform refuses does.
  try {
    section =
        CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &bitsPointer, nullptr, 0);
  } catch (const std::bad_alloc&) {
    section = nullptr;
  }
  if (!section) return false;
  // Fills description, from which updateMetrics derives the sizes.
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
  // Computed from the bitmap's actual depth; four-byte alignment means a row can be longer than
  // its pixels, so code moves between rows by stride.
  stride = ((width * bitsPerPixel + 31) / 32) * 4;
  byteSize = stride * height;
}

bool Image::loadBmp(LPCWSTR path, bool screen, const PictureCheck& check) {
  release();
  useScreenDepth = screen ? 1 : 0;
  std::vector<BYTE> bytes;
  std::string error;
  if (!readImageFile(path, bytes, error)) {
    fail(error);
    // Set after fail, which clears it. A file too large or a failed read has already been told to
    // the user.
    said_ = g_tooLarge || !g_readFailure.empty();
    return false;
  }
  // The engine's own tests before the decoder's: a complete file header of type "BM" with both
  // reserved words 0, and a 40-byte information header.
  if (bytes.size() < 14) return fail("BMP file header is truncated");
  // 0x4D42 is the text BM read lowest byte first.
  if (le16(&bytes[0]) != 0x4D42) return fail("not a BMP file (no \"BM\" signature)");
  if (le16(&bytes[6]) != 0 || le16(&bytes[8]) != 0) return fail("BMP file header has nonzero reserved words");
  if (bytes.size() < 14 + 40) return fail("BMP information header is truncated");
  if (le32(&bytes[14]) != 40) return fail("BMP information header is not 40 bytes long");
  const long long fileWidth = static_cast<std::int32_t>(le32(&bytes[18]));
  // The height is signed, and negative for files stored top row first. Widening it to 64 bits lets
  // even the lowest 32-bit value be negated.
  const long long fileHeight = static_cast<std::int32_t>(le32(&bytes[22]));
  if (!takes(path, fileWidth, fileHeight < 0 ? -fileHeight : fileHeight, check)) return false;
  orv::imgdecmp::DecodeLimits limits;
  limits.maxWidth = kMaxPictureSide;
  limits.maxHeight = kMaxPictureSide;
  orv::imgdecmp::Image decoded;
  if (!orv::imgdecmp::decodeImageBytes(bytes, limits, decoded, error)) return fail(error);
  if (!createSection(decoded.width, decoded.height)) return fail("cannot create the image's bitmap");
  // createSection has set width and height to the decoded size, so the index matches. setPixel
  // packs each colour to 16 bits where the section needs it.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) setPixel(x, y, decoded.pixels[static_cast<std::size_t>(y) * width + x]);
  loadError_.clear();
  return true;
}

bool Image::loadJpeg(LPCWSTR path, bool screen, const PictureCheck& check) {
  release();
  useScreenDepth = screen ? 1 : 0;
  std::vector<BYTE> bytes;
  std::string error;
  if (!readImageFile(path, bytes, error)) {
    fail(error);
    said_ = g_tooLarge || !g_readFailure.empty();
    return false;
  }
  if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xD8)
    return fail("not a JPEG file (no start-of-image marker)");

  jpeg_decompress_struct info;
  JpegErrorExit err;
  // Zeroed so that jpeg_destroy_decompress finds nothing to free if the error comes before the
  // decoder is set up.
  std::memset(&info, 0, sizeof info);
  info.err = jpeg_std_error(&err.manager);
  err.manager.error_exit = jpegErrorExit;
  err.manager.emit_message = jpegMessage;
  err.message[0] = 0;
  // Must precede the first decoder call that can fail, since jpegErrorExit jumps here. The second
  // return frees the decoder and reports the stored message.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    return fail(std::string("JPEG cannot be decoded: ") + err.message);
  }
  jpeg_create_decompress(&info);
  // The decoder reads straight from bytes, which must stay alive and unchanged until decoding
  // ends.
  jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  // The header already gives the size, so an unwanted picture is refused before any decoding.
  if (!takes(path, info.image_width, info.image_height, check)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Greyscale and other colour spaces are converted to three bytes per pixel by the library.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  // One row of three bytes per pixel, taken from the decoder's own pool and freed with it.
  JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                             info.output_width * info.output_components, 1);
  if (!createSection(static_cast<int>(info.output_width), static_cast<int>(info.output_height))) {
    jpeg_destroy_decompress(&info);
    return fail("cannot create the image's bitmap");
  }
  BYTE* destination = pixels;
  while (info.output_scanline < info.output_height) {
    jpeg_read_scanlines(&info, row, 1);
    const BYTE* s = row[0];
    if (bitsPerPixel >= 24) {
      // Each pixel becomes 0x00RRGGBB, matching the section's masks.
      auto* d = reinterpret_cast<std::uint32_t*>(destination);
      for (int x = 0; x < width; ++x, s += 3)
        d[x] = (static_cast<std::uint32_t>(s[0]) << 16) | (static_cast<std::uint32_t>(s[1]) << 8) | s[2];
    } else if (bitsPerPixel == 16) {
      // Red and blue keep their top 5 bits and green its top 6: 255, 128, 0 becomes 31, 32, 0, or
      // 0xFC00.
      auto* d = reinterpret_cast<std::uint16_t*>(destination);
      for (int x = 0; x < width; ++x, s += 3)
        d[x] = static_cast<std::uint16_t>(((s[0] >> 3) << 11) | ((s[1] >> 2) << 5) | (s[2] >> 3));
    }
    // Advances by stride, not by the pixels written, to step over row padding.
    destination += stride;
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  loadError_.clear();
  return true;
}

void Image::drawTo(HDC target, int x, int y, DWORD rasterOp) const {
  if (!dc) return;
  BitBlt(target, x, y, width, height, dc, 0, 0, rasterOp);
}

void Image::blitRect(HDC target, int x, int y, int w, int h, DWORD rasterOp, int sx, int sy, int sw, int sh) const {
  if (!dc) return;
  // One negative value replaces the whole source rectangle by the full image.
  if (sx < 0 || sy < 0 || sw < 0 || sh < 0) {
    sx = 0;
    sy = 0;
    sw = width;
    sh = height;
  }
  StretchBlt(target, x, y, w, h, dc, sx, sy, sw, sh, rasterOp);
}

// Writes one pixel and copies the filled start onto the rest. For 20 bytes at 4 per pixel the
// filled part grows 4, 8, 16, 20. Source and destination never overlap, and row padding is filled
// as well.
void Image::fill(std::uint32_t colour) {
  if (!pixels || byteSize <= 0) return;
  int unit;
  if (bitsPerPixel == 16) {
    std::uint16_t p = packRGB565(colour);
    std::memcpy(pixels, &p, 2);
    unit = 2;
  } else if (bitsPerPixel >= 24) {
    std::memcpy(pixels, &colour, 4);
    unit = 4;
  } else {
    return;
  }
  // Double the filled run with block copies until the last copy fills the remainder.
  std::size_t total = static_cast<std::size_t>(byteSize);
  std::size_t filled = static_cast<std::size_t>(unit);
  while (filled < total) {
    std::size_t n = std::min(filled, total - filled);
    std::memcpy(pixels + filled, pixels, n);
    filled += n;
  }
}

void Image::copyFrom(const Image& source, bool unscaled) {
  if (!pixels || !source.pixels) return;
  if (source.width == width && source.height == height) {
    // Equal width and depth mean equal stride, so the whole block can be copied at once.
    if (source.bitsPerPixel == bitsPerPixel) std::memcpy(pixels, source.pixels, static_cast<std::size_t>(byteSize));
    else BitBlt(dc, 0, 0, width, height, source.dc, 0, 0, SRCCOPY);  // GDI converts the format
  } else if (unscaled) {
    BitBlt(dc, 0, 0, source.width, source.height, source.dc, 0, 0, SRCCOPY);
  } else {
    scaleFrom(source);
  }
}

void Image::copyAt(const Image& source, int x, int y, int w, int h) {
  if (!pixels || !source.pixels) return;
  if (w != source.width || h != source.height) {
    scaleFrom(source);
  } else if (x != 0 || y != 0 || source.width != width || source.height != height ||
             source.bitsPerPixel != bitsPerPixel) {
    BitBlt(dc, x, y, source.width, source.height, source.dc, 0, 0, SRCCOPY);
  } else {
    // Reached only when size, depth and position all agree, so both blocks have the same layout.
    std::memcpy(pixels, source.pixels, static_cast<std::size_t>(byteSize));
  }
}

// Stretches the source over the whole image by picking the nearest earlier pixel, without
// blending.
void Image::scaleFrom(const Image& source) {
  if (!pixels || !source.pixels || width <= 0 || height <= 0) return;
  if (source.bitsPerPixel != bitsPerPixel) {
    // Pixel copies need one layout; between depths GDI does the scaling and the conversion.
    StretchBlt(dc, 0, 0, width, height, source.dc, 0, 0, source.width, source.height, SRCCOPY);
    return;
  }
  int bpp;
  if (bitsPerPixel == 16) bpp = 2;
  else if (bitsPerPixel >= 24) bpp = 4;
  else return;
  // Exact doubling avoids a division per pixel: each pixel is written twice, and the finished row
  // is copied to the one below.
  if (width == 2 * source.width && height == 2 * source.height) {
    for (int sy = 0; sy < source.height; ++sy) {
      const BYTE* s = source.pixels + static_cast<std::size_t>(sy) * source.stride;
      BYTE* d = pixels + static_cast<std::size_t>(2 * sy) * stride;
      for (int sx = 0; sx < source.width; ++sx) {
        std::memcpy(d + 2 * sx * bpp, s + sx * bpp, bpp);
        std::memcpy(d + (2 * sx + 1) * bpp, s + sx * bpp, bpp);
      }
      std::memcpy(d + stride, d, static_cast<std::size_t>(width) * bpp);
    }
    return;
  }
  for (int y = 0; y < height; ++y) {
    // Rounds down, so the row stays inside the source: three rows made from two take rows 0, 0 and
    // 1.
    int sy = static_cast<int>((static_cast<long long>(y) * source.height) / height);
    const BYTE* s = source.pixels + static_cast<std::size_t>(sy) * source.stride;
    BYTE* d = pixels + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      int sx = static_cast<int>((static_cast<long long>(x) * source.width) / width);
      std::memcpy(d + x * bpp, s + sx * bpp, bpp);
    }
  }
}

// Without transpose, mirrorRows swaps left and right, and otherwise the picture is turned upside
// down. With transpose, mirrorRows gives a quarter turn clockwise, and otherwise one
// anticlockwise. The source must be another image, because pixels are read after others have been
// written.
void Image::copyTransformed(const Image& source, bool mirrorRows, bool transpose) {
  if (!pixels || !source.pixels || source.bitsPerPixel != bitsPerPixel) return;
  int bpp;
  if (bitsPerPixel == 16) bpp = 2;
  else if (bitsPerPixel >= 24) bpp = 4;
  else return;
  int W = width, H = height;
  // A quarter turn needs the sides swapped. This test keeps src within the source, as src itself
  // checks nothing.
  if (transpose ? (source.width != H || source.height != W) : (source.width != W || source.height != H)) return;
  auto src = [&](int r, int c) { return source.pixels + static_cast<std::size_t>(r) * source.stride + c * bpp; };
  for (int r = 0; r < H; ++r) {
    BYTE* row = pixels + static_cast<std::size_t>(r) * stride;
    for (int c = 0; c < W; ++c) {
      const BYTE* s;
      if (!transpose) s = mirrorRows ? src(r, W - 1 - c) : src(H - 1 - r, c);
      else s = mirrorRows ? src(source.height - 1 - c, r) : src(c, source.width - 1 - r);
      std::memcpy(row + c * bpp, s, bpp);
    }
  }
}

// A point outside gives 0, the same as black, so callers that must tell them apart check the
// bounds themselves.
std::uint32_t Image::pixelAt(int x, int y) const {
  if (!pixels || x < 0 || y < 0 || x >= width || y >= height) return 0;
  const BYTE* p = pixels + static_cast<std::size_t>(y) * stride;
  if (bitsPerPixel == 16) {
    std::uint16_t v;
    std::memcpy(&v, p + 2 * x, 2);
    return expandRGB565(v);
  }
  if (bitsPerPixel >= 24) {
    std::uint32_t v;
    std::memcpy(&v, p + 4 * x, 4);
    // Drops the unused top byte, which fill and setPixel store as they were given it.
    return v & 0xFFFFFF;
  }
  return 0;
}

// Points outside are ignored.
void Image::setPixel(int x, int y, std::uint32_t colour) {
  if (!pixels || x < 0 || y < 0 || x >= width || y >= height) return;
  BYTE* p = pixels + static_cast<std::size_t>(y) * stride;
  if (bitsPerPixel == 16) {
    std::uint16_t v = packRGB565(colour);
    std::memcpy(p + 2 * x, &v, 2);
  } else if (bitsPerPixel >= 24) {
    std::memcpy(p + 4 * x, &colour, 4);
  }
}

// Moves each pixel of the image towards one colour, in place, so applying it twice tints twice.
void ColorBlendFilter::apply() {
  if (!image || !image->pixels || weight == 0) return;
  // Lets through 16 bits or at least 24, so the other branch of the loop can count on four-byte
  // pixels.
  if (!isSupportedDepth(image->bitsPerPixel)) return;
  const int k[3] = {static_cast<int>((colour >> 16) & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                    static_cast<int>(colour & 0xFF)};
  auto blend = [&](std::uint32_t c) {
    std::uint32_t out = 0;
    for (int i = 0; i < 3; ++i) {
      int shift = 16 - 8 * i;
      int p = static_cast<int>((c >> shift) & 0xFF);
      // With a weight of 128, a channel of 200 moves towards 100 by -12800 >> 8 = -50, to 150.
      // Flooring rounds downward steps away from zero, so even a weight of 1 takes 1 towards 0 in
      // one go.
      int v = p + (((k[i] - p) * weight) >> 8);  // arithmetic shift floors
      out |= static_cast<std::uint32_t>(v & 0xFF) << shift;
    }
    return out;
  };
  for (int y = 0; y < image->height; ++y) {
    BYTE* row = image->pixels + static_cast<std::size_t>(y) * image->stride;
    for (int x = 0; x < image->width; ++x) {
      if (image->bitsPerPixel == 16) {
        std::uint16_t v;
        std::memcpy(&v, row + 2 * x, 2);
        v = packRGB565(blend(expandRGB565(v)));
        std::memcpy(row + 2 * x, &v, 2);
      } else {
        std::uint32_t v;
        std::memcpy(&v, row + 4 * x, 4);
        v = blend(v);
        std::memcpy(row + 4 * x, &v, 4);
      }
    }
  }
}

OffscreenBitmap::OffscreenBitmap(HDC windowDC, int width, int height)
    : image_(new Image(width, height, true)), windowDC_(windowDC) {}

// The image belongs to this object; the window's context is only borrowed and is not released
// here.
OffscreenBitmap::~OffscreenBitmap() { delete image_; }

void OffscreenBitmap::present() {
  // Without a context there is nothing to copy, as when createSection failed early.
  if (!image_->dc) return;
  BitBlt(windowDC_, 0, 0, image_->width, image_->height, image_->dc, 0, 0, SRCCOPY);
}

}  // namespace velodrift::engine
