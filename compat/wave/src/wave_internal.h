// Shared between the sources of the wave library.
#pragma once

#include <cstddef>
#include <vector>

#include "compat/wave/wave.h"

namespace orv::wave {

constexpr std::size_t kWavHeaderBytes = 44;

// The header of a PCM WAV file with the given data size.
std::vector<BYTE> wavHeader(WORD channels, DWORD rate, WORD bits, DWORD dataBytes);

}  // namespace orv::wave
