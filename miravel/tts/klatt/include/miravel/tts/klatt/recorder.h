// A recording stand-in for the synthesizer's instance functions (klatt.h), for tests of code that drives a
// synthesizer: it keeps a log of the calls and the frames, and delivers for each frame as many samples as
// the real one would (ui x rate / 1000, in blocks of at most 200), numbered from 0 since the last open.
// Link miravel_tts_klatt_recorder before miravel_tts_klatt; the track store and drivers stay the real ones.
#pragma once

#include <string>
#include <vector>

#include "miravel/tts/klatt/klatt.h"

namespace miravel::tts::klatt::recorder {

// One line per call: "create", "destroy", "constants RATE FORMANTS VOICING ASPIRATION FRICATION OVERALL",
// "open", "open refused", "close", "volume PERCENT", "frame UI".
const std::vector<std::string>& calls();
// The frames synthesized, in order.
const std::vector<KlattFrame>& frames();
// Forgets the log and the frames (not the instances).
void clear();

}  // namespace miravel::tts::klatt::recorder
