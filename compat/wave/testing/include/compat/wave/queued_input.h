// For tests (the library compat_wave_testing; no program links it): the buffers the open inputs hold, so
// that a test on the manual clock moves it only once the buffers a recording needs are there, and knows
// what the moved time records.
#pragma once

#include <cstddef>

namespace orv::wave {

// The buffers queued on the open input devices, waiting to be recorded into.
std::size_t queuedInputBuffers();

}  // namespace orv::wave
