// libFuzzer target for 3DS models: the input is a model that a page of the demo tree's folder shows
// twice in a lit 3-D scene, once in front of the camera and once large enough to cross its near plane;
// the page is played (frames, taps, keys). Its maps may name the tree's pictures. Run by
// tools/reader-fuzz.sh.
#include <cstddef>
#include <cstdint>
#include <string>

#include "page_harness.h"

namespace {

const std::string kPage =
    "world = type:Scene3D, x:0, y:0, width:240, height:320, bkgColor:(40;60;90), ambient:(70;70;70), "
    "frontClip:1, backClip:400\n"
    "sun = type:Light, container:world, dir:(-0.4;-1;0.6), color:(255;240;220)\n"
    "view = type:Camera, container:world, pos:(0;2.5;-12), lookAt:(0;0;0), upAxis:(0;1;0), fov:50\n"
    "model = type:Group3D, container:world, model:fuzz.3ds, radius:3, detailLevel:3\n"
    "near = type:Group3D, container:world, model:fuzz.3ds, radius:30, pos:(0;2;-9)\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool pageWritten =
      (velodrift::pagefuzz::writeDemoFile("fuzzmodel.properties", reinterpret_cast<const std::uint8_t*>(kPage.data()),
                                          kPage.size()),
       true);
  (void)pageWritten;
  velodrift::pagefuzz::writeDemoFile("fuzz.3ds", data, size);
  velodrift::pagefuzz::playPage(u"fuzzmodel.properties");
  return 0;
}
