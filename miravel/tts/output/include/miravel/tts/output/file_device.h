// The output device type "pcm": the speech output's samples as a raw file of 16-bit samples, least
// significant byte first, with no header. An existing file is appended to.
#pragma once

#include "miravel/tts/output/audio_output.h"

namespace miravel::tts {

// The "pcm" operation table: file flag 1, 11025 Hz and 16 bits by default. Its sample count (slot 10)
// is the highest sample position written; index marks (slot 15) are reported at once.
extern const AudioDeviceDesc kFileDeviceType;

}  // namespace miravel::tts
