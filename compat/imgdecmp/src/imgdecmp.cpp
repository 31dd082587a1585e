/*
 * Turns BMP or JPEG bytes into pixels, and pixels back into a 24-bit BMP. decodeImage gathers a
 * read routine's chunks up to a bound and passes them to decodeImageBytes, which picks the reader
 * by the first bytes. Both readers compare the picture's sides with the limits before they
 * allocate pixels. They fill a local image that is moved to the caller only on success, so a
 * failure leaves the caller's image empty and a reason in the error string.
 */
#include "compat/imgdecmp/imgdecmp.h"

#include <jpeglib.h>

#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace orv::imgdecmp {
namespace {

// le16 and le32 check no bounds: the caller makes sure that 2 or 4 bytes follow p. Working byte by
// byte, they need no alignment and do not depend on the host's byte order.
std::uint32_t le16(const BYTE* p) { return p[0] | (p[1] << 8); }
std::uint32_t le32(const BYTE* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void put16(std::vector<BYTE>& v, std::uint32_t x) {
  v.push_back(x & 0xff);
  v.push_back((x >> 8) & 0xff);
}
void put32(std::vector<BYTE>& v, std::uint32_t x) {
  put16(v, x & 0xffff);
  put16(v, x >> 16);
}

// A bit-field mask: one run of set bits, `width` wide from bit `shift`.
struct Mask {
  std::uint32_t bits = 0;
  int shift = 0;
  int width = 0;
};

// False for a mask that is not one run of 1 to 32 set bits (32 bits make a valid mask, though never
// beside two others).
bool makeMask(std::uint32_t bits, Mask& mask) {
  // A zero mask would have width 0, and the loop in channel would then never end.
  if (bits == 0) return false;
  int shift = std::countr_zero(bits);
  int width = std::popcount(bits);
  // The span from the lowest to the highest set bit must equal the number of set bits. 0x7C00 has
  // shift 10 and 17 leading zeros, so its span is 5, as is its bit count. 0x5 spans 3 bits but has
  // only 2 set, and is refused.
  if (width != 32 - shift - std::countl_zero(bits)) return false;  // a gap between the set bits
  mask = Mask{bits, shift, width};
  return true;
}

// Expands a masked channel value to 8 bits.
std::uint32_t channel(std::uint32_t value, const Mask& mask) {
  std::uint32_t v = (value & mask.bits) >> mask.shift;
  // A wide channel keeps its top 8 bits.
  if (mask.width >= 8) return v >> (mask.width - 8);
  // Replicate the high bits into the low ones so that full scale stays full scale.
  std::uint32_t out = 0;
  int filled = 0;
  // For a 5-bit 10000 two rounds give 1000010000, 10 bits, and dropping the lowest 2 leaves
  // 10000100, or 0x84. A full 11111 becomes 0xFF.
  while (filled < 8) {
    out = (out << mask.width) | v;
    filled += mask.width;
  }
  return out >> (filled - 8);
}

// What a picture larger than the limits is told as, whatever its file holds after the header.
constexpr char kBmpTooLarge[] = "BMP is larger than allowed";
// decodeImage compares the error with these two texts, so the readers must return them unchanged.
constexpr char kJpegTooLarge[] = "JPEG is larger than allowed";

bool decodeBmp(const std::vector<BYTE>& b, const DecodeLimits& limits, Image& out, std::string& error) {
  // 14 bytes of file header and 12 of the smallest info header. This keeps the two reads below
  // inside the buffer.
  if (b.size() < 14 + 12) return (error = "BMP file is truncated (header)", false);
  std::uint32_t dataOffset = le32(&b[10]);
  std::uint32_t headerSize = le32(&b[14]);
  if (headerSize < 12 || 14 + static_cast<std::size_t>(headerSize) > b.size())
    return (error = "BMP info header is truncated or invalid", false);
  const BYTE* h = &b[14];
  std::int64_t width, height;
  int bpp;
  std::uint32_t compression = 0, colorsUsed = 0;
  std::uint32_t masks[3] = {0, 0, 0};
  std::size_t paletteEntrySize = 4;
  // The 12-byte header has 16-bit sides and 3-byte palette entries. It has no compression or
  // colour count field, so both stay 0.
  if (headerSize == 12) {
    width = static_cast<std::int16_t>(le16(h + 4));
    height = static_cast<std::int16_t>(le16(h + 6));
    bpp = static_cast<int>(le16(h + 10));
    paletteEntrySize = 3;
  } else {
    // The fields read below reach up to byte 36 of the header.
    if (headerSize < 40) return (error = "BMP info header has an unknown size", false);
    width = static_cast<std::int32_t>(le32(h + 4));
    height = static_cast<std::int32_t>(le32(h + 8));
    bpp = static_cast<int>(le16(h + 14));
    compression = le32(h + 16);
    colorsUsed = le32(h + 32);
    if (compression == 3) {
      // Masks follow a 40-byte header, or are part of a larger one.
      std::size_t at = 14 + 40;
      if (at + 12 > b.size()) return (error = "BMP bit-field masks are truncated", false);
      for (int i = 0; i < 3; ++i) masks[i] = le32(&b[at + 4 * i]);
    }
  }
  // A negative height means that the rows are stored from the top down. It is held in 64 bits, so
  // even -2147483648 can be negated.
  bool topDown = height < 0;
  if (topDown) height = -height;
  if (width <= 0 || height <= 0) return (error = "BMP has no pixels", false);
  // Checked ahead of the palette and pixel data, so that decodeImage gets this answer even from a
  // file it stopped reading partway.
  if (width > limits.maxWidth || height > limits.maxHeight) return (error = kBmpTooLarge, false);
  if (compression != 0 && compression != 3) return (error = "BMP compression is not supported", false);
  if (compression == 3 && bpp != 16 && bpp != 32) return (error = "BMP bit fields need 16 or 32 bits", false);
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    return (error = "BMP bit depth is not supported", false);
  // Without masks of its own a 16-bit pixel holds 5 bits a channel, red highest, and its top bit
  // is unused.
  if (compression == 0 && bpp == 16) {
    masks[0] = 0x7c00;
    masks[1] = 0x03e0;
    masks[2] = 0x001f;
  }
  // Each channel is one run of bits inside the pixel, apart from the others.
  Mask channels[3];
  if (compression == 3 || bpp == 16) {
    static const char* const kNames[3] = {"red", "green", "blue"};
    char text[112];
    for (int i = 0; i < 3; ++i) {
      if (!makeMask(masks[i], channels[i]) || (bpp == 16 && masks[i] > 0xFFFF)) {
        std::snprintf(text, sizeof text, "BMP %s bit-field mask 0x%08X is not one run of bits within a %d-bit pixel",
                      kNames[i], static_cast<unsigned>(masks[i]), bpp);
        return (error = text, false);
      }
    }
    if ((masks[0] & masks[1]) || (masks[0] & masks[2]) || (masks[1] & masks[2])) {
      std::snprintf(text, sizeof text, "BMP bit-field masks overlap (red 0x%08X, green 0x%08X, blue 0x%08X)",
                    static_cast<unsigned>(masks[0]), static_cast<unsigned>(masks[1]), static_cast<unsigned>(masks[2]));
      return (error = text, false);
    }
  }
  std::vector<std::uint32_t> palette;
  if (bpp <= 8) {
    // A count of 0 stands for the full palette of the depth, such as 16 colours at 4 bits. The cap
    // of 256 comes before any entry is read.
    std::size_t count = colorsUsed ? colorsUsed : (1u << bpp);
    if (count > 256) return (error = "BMP palette is too large", false);
    std::size_t at = 14 + headerSize;
    if (at + count * paletteEntrySize > b.size()) return (error = "BMP palette is truncated", false);
    for (std::size_t i = 0; i < count; ++i) {
      const BYTE* e = &b[at + i * paletteEntrySize];
      // Entries are stored blue, green, red; a fourth byte, where there is one, is skipped.
      palette.push_back((static_cast<std::uint32_t>(e[2]) << 16) | (e[1] << 8) | e[0]);
    }
  }
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, which round up to
  // 128, or 16 bytes.
  std::size_t stride = ((static_cast<std::size_t>(width) * bpp + 31) / 32) * 4;
  // The first test keeps the subtraction from wrapping below zero. The pixel loop checks no bounds
  // of its own and relies on this line.
  if (dataOffset > b.size() || stride * static_cast<std::size_t>(height) > b.size() - dataOffset)
    return (error = "BMP pixel data is truncated", false);
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.pixels.assign(static_cast<std::size_t>(width) * height, 0);
  for (std::int64_t y = 0; y < height; ++y) {
    // Output rows run from the top down. In a bottom-up file of 3 rows, output row 0 comes from
    // stored row 2.
    const BYTE* row = &b[dataOffset + stride * static_cast<std::size_t>(topDown ? y : height - 1 - y)];
    std::uint32_t* dst = &out.pixels[static_cast<std::size_t>(y) * width];
    for (std::int64_t x = 0; x < width; ++x) {
      std::uint32_t px = 0;
      switch (bpp) {
        case 1:
        case 4:
        case 8: {
          std::size_t bit = static_cast<std::size_t>(x) * bpp;
          // The leftmost pixel sits in the highest bits of its byte. At 4 bits, pixel 0 is shifted
          // down by 4 and pixel 1 by 0.
          unsigned index = (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
          // A palette may be shorter than the depth allows; an index past its end gives black.
          px = index < palette.size() ? palette[index] : 0;
          break;
        }
        case 16: {
          std::uint32_t v = le16(row + 2 * x);
          px = (channel(v, channels[0]) << 16) | (channel(v, channels[1]) << 8) | channel(v, channels[2]);
          break;
        }
        case 24: px = (static_cast<std::uint32_t>(row[3 * x + 2]) << 16) | (row[3 * x + 1] << 8) | row[3 * x]; break;
        case 32: {
          std::uint32_t v = le32(row + 4 * x);
          // Without bit fields the colours are already in place, and only the top byte is cleared.
          if (compression == 3)
            px = (channel(v, channels[0]) << 16) | (channel(v, channels[1]) << 8) | channel(v, channels[2]);
          else px = v & 0xffffff;
          break;
        }
      }
      dst[x] = px;
    }
  }
  return true;
}

// What jpegFail and readJpeg share. mgr must stay the first member, because jpegFail casts
// libjpeg's pointer to it back to the whole struct.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg expects its error exit not to return. The message is formatted before the jump, into a
// struct that lives in readJpeg's frame and so is still there afterwards.
void jpegFail(j_common_ptr info) {
  auto* e = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, e->message);
  std::longjmp(e->jump, 1);
}
// Drops warnings and trace messages, which libjpeg would otherwise print. It goes on decoding
// after a warning, so such a file can still give a picture.
void jpegQuiet(j_common_ptr, int) {}

// libjpeg leaves this function through its error exit (a long jump back to the setjmp below), which
// runs no destructor: so nothing here owns one. The row buffer comes from libjpeg's own pool, freed
// with the decompressor; the pixels belong to the caller.
bool readJpeg(const std::vector<BYTE>& b, const DecodeLimits& limits, Image& image, std::string& error) {
  jpeg_decompress_struct info;
  JpegError err;
  std::memset(&info, 0, sizeof info);
  // Fills in the default handlers, so our own two have to be set after it.
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpegFail;
  err.mgr.emit_message = jpegQuiet;
  err.message[0] = 0;
  // Returns 0 when first called and 1 when jpegFail jumps back. It must be set before the first
  // libjpeg call that can fail, and info is zeroed above so that destroying it is valid even if
  // creating it failed.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    error = "JPEG cannot be decoded: ";
    error += err.message;
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, b.data(), static_cast<unsigned long>(b.size()));
  jpeg_read_header(&info, TRUE);
  if (static_cast<int>(info.image_width) > limits.maxWidth || static_cast<int>(info.image_height) > limits.maxHeight) {
    jpeg_destroy_decompress(&info);
    error = kJpegTooLarge;
    return false;
  }
  // jpeg_read_header sets a default here and jpeg_start_decompress acts on the value, so it has to
  // be set between the two. It makes each row 3 bytes a pixel, as the row buffer and the loop
  // expect.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  image.width = static_cast<int>(info.output_width);
  image.height = static_cast<int>(info.output_height);
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
  JSAMPARRAY row =
      (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, info.output_width * 3, 1);
  while (info.output_scanline < info.output_height) {
    // Taken before the read, which moves output_scanline on.
    std::size_t y = info.output_scanline;
    jpeg_read_scanlines(&info, row, 1);
    const JSAMPLE* s = row[0];
    for (int x = 0; x < image.width; ++x)
      image.pixels[y * image.width + x] =
          (static_cast<std::uint32_t>(s[3 * x]) << 16) | (s[3 * x + 1] << 8) | s[3 * x + 2];
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// Owns the image outside the function that the long jump returns to, so that pixels of a failed
// decode are freed in the normal way.
bool decodeJpeg(const std::vector<BYTE>& b, const DecodeLimits& limits, Image& out, std::string& error) {
  Image image;
  if (!readJpeg(b, limits, image, error)) return false;
  out = std::move(image);
  return true;
}

}  // namespace

bool decodeImageBytes(const std::vector<BYTE>& bytes, const DecodeLimits& limits, Image& out, std::string& error) {
  // Emptied first, so that every failure below leaves it so.
  out = Image{};
  Image image;
  bool ok;
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') ok = decodeBmp(bytes, limits, image, error);
  else if (bytes.size() >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff)
    ok = decodeJpeg(bytes, limits, image, error);
  else return (error = "not a BMP or JPEG image", false);
  if (ok) out = std::move(image);
  return ok;
}

bool decodeImage(ReadRoutine read, void* context, const DecodeLimits& limits, Image& out, std::string& error) {
  std::vector<BYTE> bytes;
  BYTE buffer[1024];
  // Anything bigger than the file bound (by default a 32-bit bitmap of the largest size the limits take,
  // and its headers) is not an image we accept: it is not read further.
  const std::size_t cap = fileBound(limits);
  for (;;) {
    // A null routine counts as an empty file, which is then refused as neither BMP nor JPEG.
    DWORD n = read ? read(buffer, sizeof buffer, context) : 0;
    if (n == 0) break;
    // A count above the buffer's size is cut down, so that the insert never reads past the buffer.
    if (n > sizeof buffer) n = sizeof buffer;
    bytes.insert(bytes.end(), buffer, buffer + n);
    if (bytes.size() > cap) {
      out = Image{};
      // A picture whose header already asks for more than the limits is said as such.
      Image header;
      // Decodes what has been read so far only to find the better reason. Any other result, even a
      // picture that decodes, is reported as a file that is too large. The scratch image keeps out
      // empty.
      if (!decodeImageBytes(bytes, limits, header, error) && (error == kBmpTooLarge || error == kJpegTooLarge))
        return false;
      return (error = "image file is too large", false);
    }
  }
  return decodeImageBytes(bytes, limits, out, error);
}

// Needs width * height pixels in the image. The pixel data starts at byte 54, after headers of 14
// and 40 bytes.
std::vector<BYTE> encodeBmp24(const Image& image) {
  std::size_t stride = ((static_cast<std::size_t>(image.width) * 24 + 31) / 32) * 4;
  std::size_t dataSize = stride * image.height;
  std::vector<BYTE> v;
  v.reserve(54 + dataSize);
  v.push_back('B');
  v.push_back('M');
  put32(v, static_cast<std::uint32_t>(54 + dataSize));
  put32(v, 0);
  put32(v, 54);
  put32(v, 40);
  put32(v, static_cast<std::uint32_t>(image.width));
  // A positive height marks the rows as bottom-up, which the loop below must match.
  put32(v, static_cast<std::uint32_t>(image.height));
  put16(v, 1);
  put16(v, 24);
  put32(v, 0);
  put32(v, static_cast<std::uint32_t>(dataSize));
  put32(v, 2835);
  put32(v, 2835);
  put32(v, 0);
  put32(v, 0);
  for (int y = image.height - 1; y >= 0; --y) {
    // Marks where the row begins, so that zeros can fill it up to the stride: 5 pixels take 15
    // bytes and one zero.
    std::size_t start = v.size();
    for (int x = 0; x < image.width; ++x) {
      std::uint32_t p = image.pixels[static_cast<std::size_t>(y) * image.width + x];
      v.push_back(p & 0xff);
      v.push_back((p >> 8) & 0xff);
      v.push_back((p >> 16) & 0xff);
    }
    while (v.size() - start < stride) v.push_back(0);
  }
  return v;
}

}  // namespace orv::imgdecmp
