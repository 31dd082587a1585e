// For tests and benchmarks (the library compat_wave_testing; no program links it): what the memory output
// keeps for them to read with orv::wave::memoryOutput.
#pragma once

#include <cstddef>

namespace orv::wave {

// Of what each output device plays from now on (and after each clear), the first `bytes` bytes are kept;
// what comes after them is played and dropped. A program never calls this, so that one that plays for
// hours headless holds no more than one that played a minute.
inline constexpr std::size_t kMostKeptForTests = std::size_t{256} << 20;
void keepMemoryOutput(std::size_t bytes = kMostKeptForTests);

}  // namespace orv::wave
