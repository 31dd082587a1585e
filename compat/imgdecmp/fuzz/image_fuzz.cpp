// libFuzzer target for the image decoder: the input is taken as a BMP (IMGDECMP_FUZZ_BMP) or a JPEG
// (IMGDECMP_FUZZ_JPEG) by giving it that format's first bytes, so every run reaches the format's
// reader. Run by tools/image-fuzz.sh.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compat/imgdecmp/imgdecmp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
#if defined(IMGDECMP_FUZZ_BMP)
  const std::vector<BYTE> magic = {'B', 'M'};
#else
  const std::vector<BYTE> magic = {0xFF, 0xD8, 0xFF};
#endif
  std::vector<BYTE> bytes(data, data + size);
  for (std::size_t i = 0; i < magic.size(); ++i) {
    if (i < bytes.size()) bytes[i] = magic[i];
    else bytes.push_back(magic[i]);
  }
  // The limits velodrift reads its pictures with (2048 on a side), so that what a small file can make
  // the decoder do within them shows.
  orv::imgdecmp::DecodeLimits limits{2048, 2048};
  orv::imgdecmp::Image image;
  std::string error;
  if (orv::imgdecmp::decodeImageBytes(bytes, limits, image, error)) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
      __builtin_trap();
  } else if (error.empty() || !image.pixels.empty()) {
    __builtin_trap();
  }
  return 0;
}
