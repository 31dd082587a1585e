// The speech output's command interface: a client creates an instance, sets its parameters and voice,
// adds plain or annotated text (held back in manual mode), starts synthesis, waits, stops, or asks for
// phoneme strings instead of sound. Every function runs on the client's thread; callbacks run inside
// qviSynchronize, qviSpeaking and qviGeneratePhonemes.
#pragma once

#include <cstdint>

namespace miravel::tts {

struct QviInstance;
using qviHandle = QviInstance*;

// Client messages: 0 the sample buffer is full (samples), 1 the phoneme buffer is full (characters),
// 2 an index marker was reached (its value), 3 a mouth-shape event (the instance's 22-byte mouth
// record), 4 an extra event (its value). Answer 0: not processed, call again later; 2: stop speaking;
// anything else: processed.
using QviCallback = std::int32_t (*)(qviHandle handle, std::int32_t message, std::uintptr_t parameter,
                                     std::uintptr_t data);

constexpr std::int32_t kQviSampleBufferFull = 0;
constexpr std::int32_t kQviPhonemeBufferFull = 1;
constexpr std::int32_t kQviIndex = 2;
constexpr std::int32_t kQviMouth = 3;
constexpr std::int32_t kQviExtraEvent = 4;

// Error bits an instance records (their OR since it was made, and the last one recorded).
enum QviError : std::uint32_t {
  kQviErrorFailure = 1,
  kQviErrorNoMemory = 2,
  kQviErrorEngine = 16,  // an engine operation failed, or the engine could not say a part of the text
  kQviErrorDevice = 32,
  kQviErrorArgument = 128,
  kQviErrorBusy = 256,
  kQviErrorNotReady = 512,
  kQviErrorSuspended = 1024,
  kQviErrorReentered = 2048,
  kQviErrorTextFront = 4096,
  kQviErrorLanguage = 16384,
};

// Public parameters.
enum QviParam : int {
  kQviManualMode = 0,
  kQviAnnotatedInput = 1,
  kQviTsLevel = 2,
  kQviDaOff = 3,
  kQviSampleRate = 5,  // 0 8000 Hz, 1 11025 Hz
  kQviMouthEvents = 7,
  kQviConvertedUnits = 8,
  kQviLanguageWord = 9,
  kQviTyMode = 10,
  kQviPpMode = 11,
  kQviExtraEvents = 12,
  kQviOutputBufferCount = 13,
  kQviOutputBufferSize = 14,
  kQviPrerollCount = 15,
  kQviPrerollSize = 16,
};

// Null when the instance cannot be made or bound to the language (0: the lowest configured one).
qviHandle qviNewEx(std::uint32_t languageWord);
qviHandle qviNew();
// Always null; a busy instance is left alone.
qviHandle qviDelete(qviHandle handle);
// The value, or -1 (null handle, id 11, ids outside 0..16).
std::int32_t qviGetParam(qviHandle handle, int id);
// The previous value (0 for ids 13 to 16), or -1.
std::int32_t qviSetParam(qviHandle handle, int id, std::int32_t value);
// The rest answer 1 or 0.
int qviAddText(qviHandle handle, const char* text);
int qviSynthesize(qviHandle handle);
int qviGeneratePhonemes(qviHandle handle, std::uint32_t size, char* buffer);
int qviStop(qviHandle handle);
int qviSpeaking(qviHandle handle);
int qviSynchronize(qviHandle handle);
int qviSetOutputDevice(qviHandle handle, int deviceNum);
void qviRegisterCallback(qviHandle handle, QviCallback callback, std::uintptr_t data);
// The error bits recorded so far (0 for a null handle), the last one in *last when it is not null. The
// failures of the synthesis thread are recorded as its notifications arrive, inside qviSynchronize,
// qviSpeaking and qviGeneratePhonemes. No busy check, like qviGetParam.
std::uint32_t qviGetErrors(qviHandle handle, std::uint32_t* last = nullptr);

}  // namespace miravel::tts
