// Image decompression: BMP (our own reader) and JPEG (libjpeg) into 32-bit pixels, fed through a
// read routine as the player's image loader feeds it.
#pragma once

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

struct DecodeLimits {
  int maxWidth = 10000;
  int maxHeight = 10000;
};

// Decodes a BMP or JPEG image (recognised by its first bytes). On failure returns false and sets
// `error` to a one-line reason; `out` is left empty. decodeImage reads no more than largestFile(limits)
// bytes: a larger file is refused ("image file is too large", or what its header asks for when that
// passes the limits: "BMP is larger than allowed").
bool decodeImage(ReadRoutine read, void* context, const DecodeLimits& limits, Image& out, std::string& error);
// The most bytes an image file within the limits has: a true-colour bitmap of the largest size and 64 KiB
// of headers and palette.
std::size_t largestFile(const DecodeLimits& limits);
bool decodeImageBytes(const std::vector<BYTE>& bytes, const DecodeLimits& limits, Image& out, std::string& error);

// Writes an uncompressed 24-bit bottom-up BMP of the image (for generated skins and fixtures).
std::vector<BYTE> encodeBmp24(const Image& image);

}  // namespace orv::imgdecmp
