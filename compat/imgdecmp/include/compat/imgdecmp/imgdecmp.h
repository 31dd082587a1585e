// Image decompression: BMP (our own reader) and JPEG (libjpeg) into 32-bit pixels, fed through a
// read routine as the player's image loader feeds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compat/base/types.h"

namespace orv::imgdecmp {

// Pixels are 0x00RRGGBB, rows top to bottom.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

// Reads up to `size` bytes into `buffer`; returns how many were read (0 at the end).
using ReadRoutine = DWORD (*)(void* buffer, DWORD size, void* context);

// The most bytes an image file of at most these sides has: a bitmap of 32 bits a pixel at the largest
// size and 64 KiB of headers and palette (a 2048 x 2048 picture: 16 MiB and 64 KiB).
constexpr std::size_t largestFile(int maxWidth, int maxHeight) {
  return static_cast<std::size_t>(maxWidth > 0 ? maxWidth : 0) *
             static_cast<std::size_t>(maxHeight > 0 ? maxHeight : 0) * 4 +
         65536;
}

struct DecodeLimits {
  int maxWidth = 10000;
  int maxHeight = 10000;
  // The most bytes the file may have: 0 for largestFile of the sides, else the caller's own bound.
  std::size_t maxFileBytes = 0;
};

// Decodes a BMP or JPEG image (recognised by its first bytes). On failure returns false and sets
// `error` to a one-line reason; `out` is left empty. decodeImage reads no more than fileBound(limits)
// bytes: a larger file is refused ("image file is too large", or what its header asks for when that
// passes the limits: "BMP is larger than allowed").
bool decodeImage(ReadRoutine read, void* context, const DecodeLimits& limits, Image& out, std::string& error);
// largestFile of the limits' sides.
constexpr std::size_t largestFile(const DecodeLimits& limits) { return largestFile(limits.maxWidth, limits.maxHeight); }
// The most bytes decodeImage reads under the limits: their maxFileBytes, else largestFile.
constexpr std::size_t fileBound(const DecodeLimits& limits) {
  return limits.maxFileBytes ? limits.maxFileBytes : largestFile(limits);
}
bool decodeImageBytes(const std::vector<BYTE>& bytes, const DecodeLimits& limits, Image& out, std::string& error);

// Writes an uncompressed 24-bit bottom-up BMP of the image (for generated skins and fixtures).
std::vector<BYTE> encodeBmp24(const Image& image);

}  // namespace orv::imgdecmp
