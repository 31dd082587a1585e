// libFuzzer target for page files: the input is a page file of the demo tree's folder, loaded into a
// canvas and played (frames, taps, keys); its objects may name the tree's pictures, models, sounds and
// pages. Run by tools/reader-fuzz.sh.
#include <cstddef>
#include <cstdint>

#include "page_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  velodrift::pagefuzz::writeDemoFile("fuzz.properties", data, size);
  velodrift::pagefuzz::playPage(u"fuzz.properties");
  return 0;
}
