// Shared between the sources of the wave library.
#pragma once

#include <cstddef>
#include <vector>

#include "compat/wave/wave.h"

namespace orv::wave {

constexpr std::size_t kWavHeaderBytes = 44;

// The header of a PCM WAV file with the given data size.
std::vector<BYTE> wavHeader(WORD channels, DWORD rate, WORD bits, DWORD dataBytes);
// Sets the two sizes in a header laid out as wavHeader lays it out, for dataBytes of data.
void setWavHeaderSizes(BYTE* header, DWORD dataBytes);

}  // namespace orv::wave
