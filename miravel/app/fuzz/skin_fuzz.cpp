// libFuzzer target for skins: the demo's skin bitmaps with one of them (chosen by the first byte) the
// rest of the input, painted in every state of the main dialog and with the volume slider dragged. Run
// by tools/reader-fuzz.sh.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "compat/base/codepage.h"
#include "miravel/app/demo.h"
#include "miravel/app/skin.h"
#include "testsupport/fuzz_root.h"

namespace {

const char* const kFiles[] = {"voiceready.bmp", "listening.bmp",    "side1.bmp", "side2.bmp",      "volume.bmp",
                              "volumeball.bmp", "hiddenmarker.bmp", "mid.bmp",   "bottomleft.bmp", "marker.bmp",
                              "previous.bmp",   "previousd.bmp",    "play.bmp",  "pause.bmp",      "playd.bmp",
                              "next.bmp",       "nextd.bmp"};
constexpr std::size_t kFileCount = sizeof kFiles / sizeof kFiles[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  orv::testsupport::fuzzDeviceRoot();
  if (!miravel::app::demo::writeSkin(u"\\Skin\\")) std::abort();
  orv::testsupport::writeFuzzFile(std::string("Skin/") + kFiles[data[0] % kFileCount], data + 1, size - 1);
  CSkinWnd skin;
  skin.SetSkinDirectory(u"\\Skin\\");
  Surface surface(240, 320);
  for (int state = 0; state < 4; ++state) {
    skin.ready = state & 1;
    skin.expanded = (state >> 1) & 1;
    skin.playIcon = skin.previousPressed = skin.nextPressed = state == 3;
    skin.playPressed = state == 2;
    skin.PaintSkin(surface);
  }
  skin.DrawVolumeSlider(180, 160, &surface);
  skin.SetSkinVolume(255, &surface);
  return 0;
}
