// The block behind a command-interface handle, its error bits, and the parameter send and manual
// queue that keep the server layer's values in step with the client's (tests read it too).
#pragma once

#include <cstdint>

#include "miravel/tts/config/config.h"
#include "miravel/tts/config/param_ranges.h"
#include "miravel/tts/qvi/qvi.h"
#include "miravel/tts/qvi/server.h"

namespace miravel::tts {

enum QviOutputMode : std::uint32_t { kQviToDevice = 0, kQviToSamples = 1, kQviToPhonemes = 2 };

struct ManualQueueElement {
  std::uint32_t kind = 0;  // 0 text, 1 index marker
  char* text = nullptr;
  std::uint32_t indexValue = 0;
  std::int32_t params[kPublicParamCount] = {};
  VoicePreset voice;
  ManualQueueElement* next = nullptr;
};

struct QviInstance {
  EngineInstance* server = nullptr;
  QviCallback callback = nullptr;
  std::uintptr_t clientData = 0;
  std::int32_t params[kPublicParamCount] = {};  // P
  std::int32_t sent[kPublicParamCount] = {};    // S
  VoicePreset voice;
  VoicePreset sentVoice;
  VoicePreset userVoices[8];
  std::int16_t* sampleBuffer = nullptr;
  std::uint32_t sampleLength = 0;  // samples
  std::int16_t* savedSampleBuffer = nullptr;
  std::uint32_t savedSampleLength = 0;
  std::uint32_t lastIndex = 0;
  std::uint32_t outputMode = kQviToDevice;
  char deviceName[256] = {};
  char savedDeviceName[256] = {};
  unsigned char mouth[22] = {};
  ManualQueueElement* head = nullptr;
  ManualQueueElement* tail = nullptr;
  bool forceResend = false;
  bool firstSend = true;
  std::uint32_t errors = 0;
  std::uint32_t lastError = 0;
  bool busy = false;
  TextFront* textFront = nullptr;
  const TextFilter* textFilter = nullptr;
};

// Records the error bit a server answer stands for (none for the others). Answers CODE.
int recordServerAnswer(QviInstance& h, int code);
void recordError(QviInstance& h, std::uint32_t bit);

// Output switching: 1 or 0 (a failed switch keeps the mode).
int setOutputToDevice(QviInstance& h, std::int32_t rateCode, std::int32_t count, std::int32_t size,
                      std::int32_t prerollCount, std::int32_t prerollSize);
int setOutputToPhonemeCallback(QviInstance& h, std::uint32_t size, char* buffer);
int setOutputToSampleCallback(QviInstance& h, std::int32_t rateCode);

// Parameter send, before a text is handed over: 1 or 0.
int sendParameters(QviInstance& h);
int sendChangedParameters(QviInstance& h, const std::int32_t* q, bool forced);
int activeVoice(QviInstance& h, const VoicePreset& w, bool forced);

// Manual queue.
ManualQueueElement* createTextElement(QviInstance& h, const char* text, std::uint32_t length, std::int32_t annotated);
int processManualQueue(QviInstance& h);
void freeManualQueue(QviInstance& h);

// Follows the annotations of TEXT (rewritten in place: a vb, vs or vv number may be replaced) into V
// and Q, and into U and R when given.
void scanAnnotations(VoicePreset& v, std::int32_t* q, VoicePreset* u, std::int32_t* r, std::int32_t units, char* text);

// The interface's server callback.
std::int32_t qviDispatch(void* server, std::int32_t code, std::uintptr_t parameter, std::uintptr_t data);

}  // namespace miravel::tts
