// The results of the speech output's server layer and synthesis thread: 0 success, negative failure.
#pragma once

#include <cstdint>

namespace miravel::tts {

enum ServerCode : std::int32_t {
  kServerOk = 0,
  kServerNoMemory = -2,     // also a command that cannot be posted, or an output gate that cannot be made
  kServerBadArgument = -3,  // null handle or result; a sample buffer of odd or no size; a phoneme buffer below 2
  kServerBadFormat = -5,    // a sample format other than 16 bits at 8000 or 11025 Hz
  kServerBadParameter = -6,
  kServerBadPhonemeCodeSet = -7,
  kServerBadTextCodeSet = -8,
  kServerBusy = -9,             // work handed over since the last completed synchronisation
  kServerDeviceOutput = -10,    // a sample or phoneme buffer while audio device output is held
  kServerSampleBuffer = -11,    // device output or a phoneme buffer while a sample buffer is registered
  kServerPhonemeBuffer = -12,   // device output or a sample buffer while a phoneme buffer is registered
  kServerDeviceNotReady = -13,  // the output device is in a state in which it cannot take text
  kServerNoLanguage = -14,
  kServerEngineFailed = -15,
  kServerDeviceFailed = -16,
  kServerAborted = -18,
  kServerLanguageSwitch = -21,  // the text front cannot switch to the bound language
};

}  // namespace miravel::tts
