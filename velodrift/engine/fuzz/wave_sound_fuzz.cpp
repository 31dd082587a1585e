// libFuzzer target for wave sounds: the input is a sound file of the demo tree's folder, read as a page's
// sound is and played on the headless wave output, its end told to the frame. Run by tools/reader-fuzz.sh.
#include <cstddef>
#include <cstdint>

#include "compat/ui/host.h"
#include "compat/wave/wave.h"
#include "page_harness.h"
#include "velodrift/engine/sound.h"
#include "velodrift/engine/window.h"

using namespace velodrift::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The output as the game finds it once the wave platform is up.
  static const bool ready = (orv::wave::setPace(orv::wave::Pace::Fast), refreshWaveDeviceInfo(), true);
  (void)ready;
  velodrift::pagefuzz::writeDemoFile("fuzz.wav", data, size);
  {
    WaveSound sound((velodrift::pagefuzz::demoFolder() + u"\\fuzz.wav").c_str());
    sound.play(&velodrift::pagefuzz::frame());
    velodrift::engine::drainMessages();
    sound.playLooped(&velodrift::pagefuzz::frame(), 3);
    sound.pause();
    sound.resume();
    sound.stop();
  }
  orv::wave::clearMemoryOutput();
  orv::ui::clearMessageBoxLog();
  return 0;
}
