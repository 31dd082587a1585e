// The command interface's thirteen functions, its error bits, output switching and the dispatcher
// that turns the server's notifications into client messages.
#include "miravel/tts/qvi/qvi.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "miravel/tts/config/mouth.h"
#include "miravel/tts/qvi/trace_hook.h"
#include "qvi_instance.h"

namespace miravel::tts {

namespace {

// The defaults of P; 4 and 6 start at 0 and 9 is read back from the server. 3 holds its stored
// (inverted) word.
constexpr std::int32_t kDefaults[kPublicParamCount] = {0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 1, 0, 10, 2200, 0, 2200};

constexpr std::int32_t kSampleRates[2] = {8000, 11025};

// Code 0 gives 8000 and code 1 gives 11025; any other code gives 0 instead of reading past the
// table.
std::uint32_t rateOf(std::int32_t code) {
  return code == 0 || code == 1 ? static_cast<std::uint32_t>(kSampleRates[code]) : 0;
}

// Refuses a reentered call: the bit, and the caller answers its failure value.
bool reentered(QviInstance* h, const char* function) {
  // A null handle counts as not reentered, so callers test for null themselves.
  if (!h || !h->busy) return false;
  recordError(*h, kQviErrorReentered);
  traceHook("RETURN ERROR %s: Reentered from the same thread.", function);
  return true;
}

// Sets the busy flag for the call and clears it on every return.
class HoldBusy {
 public:
  // While a holder lives, a client callback that calls back into a function guarded by reentered()
  // is refused. Holders must not nest: the inner one's destructor would clear the flag while the
  // outer call still runs.
  explicit HoldBusy(QviInstance& h) : h_(h) { h_.busy = true; }
  ~HoldBusy() { h_.busy = false; }
  HoldBusy(const HoldBusy&) = delete;
  HoldBusy& operator=(const HoldBusy&) = delete;

 private:
  QviInstance& h_;
};

// The server goes before the block because it was given the block's address as callback data. A
// null server is allowed, which the early failure in qviNewEx() relies on.
void destroy(QviInstance* h) {
  if (h->server) qviDelete2(h->server);
  freeManualQueue(*h);
  delete h;
}

int reopenDevice(QviInstance& h) {
  return setOutputToDevice(h, h.params[kQviSampleRate], h.params[13], h.params[14], h.params[15], h.params[16]);
}

// Drops the manual queue even when the server then refuses to stop. After a successful stop the
// record of sent values is no longer relied on: forceResend makes the next send pass every value
// again. Takes its own HoldBusy, so callers must have released theirs.
int stopInstance(QviInstance& h) {
  HoldBusy hold(h);
  freeManualQueue(h);
  if (recordServerAnswer(h, qviStop2(h.server)) != 0) {
    traceHook("RETURN ERROR qviStop: qviStop2 failed");
    return 0;
  }
  h.forceResend = true;
  return 1;
}

}  // namespace

// Bits pile up in errors, while lastError keeps just the newest one.
void recordError(QviInstance& h, std::uint32_t bit) {
  h.errors |= bit;
  h.lastError = bit;
}

// Hands the code back unchanged, so a caller can record and test in one expression. Zero, positive
// answers and unlisted codes leave the error state alone; -4, -5 and -16, for example, all become
// the device bit.
int recordServerAnswer(QviInstance& h, int code) {
  std::uint32_t bit = 0;
  switch (code) {
    case -1: bit = kQviErrorFailure; break;
    case -2: bit = kQviErrorNoMemory; break;
    case -15: bit = kQviErrorEngine; break;
    case -4:
    case -5:
    case -16: bit = kQviErrorDevice; break;
    case -3:
    case -6:
    case -7:
    case -8: bit = kQviErrorArgument; break;
    case -9: bit = kQviErrorBusy; break;
    case -13: bit = kQviErrorNotReady; break;
    case -14:
    case -21: bit = kQviErrorLanguage; break;
    default: break;
  }
  if (bit) recordError(h, bit);
  return code;
}

// The old sample or phoneme output is released before the device format is set, and a refusal
// there is recorded without ending the switch. The sample buffer fields are already cleared by the
// time the format can fail, which is why qviSetOutputDevice() saves them beforehand.
int setOutputToDevice(QviInstance& h, std::int32_t rateCode, std::int32_t count, std::int32_t size,
                      std::int32_t prerollCount, std::int32_t prerollSize) {
  if (h.outputMode == kQviToSamples) {
    recordServerAnswer(h, qviRegisterSampleBuffer2(h.server, nullptr, 0, nullptr));
    h.sampleBuffer = nullptr;
    h.sampleLength = 0;
  } else if (h.outputMode == kQviToPhonemes) {
    recordServerAnswer(h, qviRegisterPhonemeBuffer2(h.server, nullptr, 0, 7));
  }
  AudioFormat format = {0,
                        rateOf(rateCode),
                        0,
                        h.deviceName,
                        static_cast<std::uint32_t>(count),
                        static_cast<std::uint32_t>(size),
                        static_cast<std::uint32_t>(prerollCount),
                        static_cast<std::uint32_t>(prerollSize)};
  if (recordServerAnswer(h, qviNewAudioFormat2(h.server, &format)) != 0) return 0;
  h.outputMode = kQviToDevice;
  return 1;
}

// Leaves the earlier output first, as the other two switches do, and changes outputMode once the
// server has accepted the buffer. A caller that wants to return to the earlier output must note
// the mode before calling.
int setOutputToPhonemeCallback(QviInstance& h, std::uint32_t size, char* buffer) {
  if (h.outputMode == kQviToDevice) recordServerAnswer(h, qviDeleteAudioFormat2(h.server));
  if (h.outputMode == kQviToSamples) recordServerAnswer(h, qviRegisterSampleBuffer2(h.server, nullptr, 0, nullptr));
  if (recordServerAnswer(h, qviRegisterPhonemeBuffer2(h.server, buffer, size, 7)) != 0) return 0;
  h.outputMode = kQviToPhonemes;
  return 1;
}

int setOutputToSampleCallback(QviInstance& h, std::int32_t rateCode) {
  if (h.outputMode == kQviToDevice) recordServerAnswer(h, qviDeleteAudioFormat2(h.server));
  if (h.outputMode == kQviToPhonemes) recordServerAnswer(h, qviRegisterPhonemeBuffer2(h.server, nullptr, 0, 7));
  const SampleFormat format = {0, rateOf(rateCode), 0};
  // sampleLength counts 16-bit samples but the server takes bytes: 1000 samples are registered as
  // 2000. qviDispatch() halves the size again on the way back.
  if (recordServerAnswer(h, qviRegisterSampleBuffer2(h.server, h.sampleBuffer, h.sampleLength * 2, &format)) != 0)
    return 0;
  h.outputMode = kQviToSamples;
  return 1;
}

// DATA is the instance block that qviNewEx() registered. The answer steers the notifier: 0 means
// done, -1 asks for the same notification again and kServerAborted ends the speech, which
// qviSpeaking() and qviSynchronize() answer with a stop. Failure notifications become error bits
// and don't reach the client's callback.
std::int32_t qviDispatch(void*, std::int32_t code, std::uintptr_t parameter, std::uintptr_t data) {
  QviInstance& h = *reinterpret_cast<QviInstance*>(data);
  std::int32_t message = -1;
  std::uintptr_t given = parameter;
  switch (code) {
    case kNotifyIndex:
      // Stored before the callback is looked at, so the last index is kept even when no client
      // callback is registered.
      h.lastIndex = static_cast<std::uint32_t>(parameter);
      message = kQviIndex;
      break;
    case kNotifyExtraEvent:
      h.lastIndex = static_cast<std::uint32_t>(parameter);
      message = kQviExtraEvent;
      break;
    case kNotifySampleBuffer:
      message = kQviSampleBufferFull;
      // From bytes to samples: 2000 bytes reach the client as 1000.
      given = parameter / 2;
      break;
    case kNotifyPhonemeBuffer: message = kQviPhonemeBufferFull; break;
    case kNotifyMouth: {
      const auto* row = reinterpret_cast<const MouthRow*>(parameter);
      if (!row) {
        recordError(h, kQviErrorEngine);
        return 0;
      }
      if (!h.callback) return 0;
      // Bit 2048 of the language word selects two-byte characters for the name: each byte is
      // followed by a zero byte, so four characters fill bytes 0 to 7 instead of 0 to 3.
      const bool wide = (h.params[kQviLanguageWord] & 2048) != 0;
      unsigned char name[4];
      std::memcpy(name, &row->code, 4);
      if (wide) {
        for (int k = 0; k < 4; ++k) {
          h.mouth[2 * k] = name[k];
          h.mouth[2 * k + 1] = 0;
        }
      } else {
        std::memcpy(h.mouth, name, 4);
      }
      const std::uint32_t language = row->language | (wide ? 2048u : 0u);
      // The language goes out low byte first, whatever the machine's byte order. Language 65536
      // with the wide bit is 67584, written as 0, 8, 1, 0 in bytes 10 to 13; the eight shape
      // values follow in bytes 14 to 21.
      for (int k = 0; k < 4; ++k) h.mouth[10 + k] = static_cast<unsigned char>(language >> (8 * k));
      for (int k = 0; k < 8; ++k) h.mouth[14 + k] = static_cast<unsigned char>(row->shape[k] & 0xFF);
      message = kQviMouth;
      // The client gets a pointer into the instance, and the next mouth event overwrites the same
      // 22 bytes, so it must copy what it wants to keep.
      given = reinterpret_cast<std::uintptr_t>(h.mouth);
      break;
    }
    case kNotifyEngineFailed: recordError(h, kQviErrorEngine); return 0;
    case kNotifyDeviceFailed: recordError(h, kQviErrorDevice); return 0;
    case kNotifyNoMemory: recordError(h, kQviErrorNoMemory); return 0;
    case kNotifyTextFrontFailed: recordError(h, kQviErrorTextFront); return 0;
    case kNotifyLanguageFailed: recordError(h, kQviErrorLanguage); return 0;
    default: return 0;
  }
  if (!h.callback) return 0;
  const std::int32_t answer = h.callback(&h, message, given, h.clientData);
  if (answer == 0) return -1;  // not processed: the notifier calls again
  if (answer == 2) return kServerAborted;
  return 0;
}

// Builds the block in a fixed order: server, defaults, values read back from the server, callback,
// output device. A failure at any of these steps frees everything and answers null, so the error
// bits go with the block and the trace alone tells the cause.
qviHandle qviNewEx(std::uint32_t languageWord) {
  traceHook("qviNewEx");
  auto* h = new (std::nothrow) QviInstance();
  if (!h) {
    traceHook("RETURN ERROR qviNewEx: malloc pInstData failed");
    return nullptr;
  }
  h->params[kQviSampleRate] = kDefaults[kQviSampleRate];
  h->params[kQviLanguageWord] = static_cast<std::int32_t>(languageWord);
  if (qviNew2(&h->server, languageWord) != 0 || !h->server) {
    // qviNew2() deletes its own instance when it fails, so destroy() must find no server here.
    h->server = nullptr;
    destroy(h);
    traceHook("RETURN ERROR qviNewEx: Initialize environment failed");
    return nullptr;
  }
  for (int id = 0; id < kPublicParamCount; ++id)
    if (id != 4 && id != 6 && id != kQviLanguageWord) h->params[id] = kDefaults[id];
  bool readBack = qviGetParam2(h->server, 0, ParameterSet::kLanguageWord, &h->params[kQviLanguageWord]) == 0;
  // The server numbers the voice words from 5, so voice parameter k is word 5 + k. The first
  // failed read ends the loop and fails the creation.
  for (int k = 0; readBack && k < kVoiceParamCount; ++k)
    readBack = qviGetParam2(h->server, 1, 5 + k, &h->voice.params[k]) == 0;
  if (!readBack) {
    recordError(*h, kQviErrorArgument);
    destroy(h);
    traceHook("RETURN ERROR qviNewEx: Initialize environment failed");
    return nullptr;
  }
  // The sent record starts equal to the client's values, so a plain comparison finds nothing to
  // send. firstSend makes the first parameter send pass the basic words all the same.
  std::memcpy(h->sent, h->params, sizeof h->sent);
  deriveConvertedValues(h->voice);
  std::snprintf(h->voice.name, sizeof h->voice.name, "%s", "Adult Male 1");
  h->sentVoice = h->voice;
  h->forceResend = false;
  h->firstSend = true;
  const auto word = static_cast<std::uint32_t>(h->params[kQviLanguageWord]);
  // The language word holds the major number in bits 16 to 23 and the minor in bits 0 to 7: 65537
  // is major 1, minor 1. Without a slot for the language the user voices stay as constructed.
  if (const VoiceSlot* slot = voiceTable().slot((word >> 16) & 0xFF, word & 0xFF)) {
    for (int k = 0; k < 8; ++k) {
      h->userVoices[k] = slot->presets[k];
      std::snprintf(h->userVoices[k].name, sizeof h->userVoices[k].name, "%s", "User-Defined");
    }
  }
  // From here on the server holds the address of the block, so the block must stay where it is
  // until the server is deleted.
  qviRegisterCallback2(h->server, qviDispatch, reinterpret_cast<std::uintptr_t>(h), 0, nullptr);
  // The default rate, then 11025 Hz, then 8000 Hz.
  if (!qviSetOutputDevice(h, 0)) {
    // The device is opened with the rate found in params, so the rate must change there before
    // each new try. The rate that worked stays as the instance's setting.
    h->params[kQviSampleRate] = 1;
    if (!qviSetOutputDevice(h, 0)) {
      h->params[kQviSampleRate] = 0;
      if (!qviSetOutputDevice(h, 0)) {
        destroy(h);
        traceHook("RETURN ERROR qviNewEx: qviSetOutputDevice failed");
        return nullptr;
      }
    }
  }
  h->textFront = qviTextFront(h->server);
  h->textFilter = qviTextFilter(h->server);
  traceHook("RETURN qviNewEx: retval=%p", static_cast<void*>(h));
  return h;
}

qviHandle qviNew() {
  traceHook("qviNew");
  return qviNewEx(0);
}

// Answers null in every case, so the result doesn't show whether the block was freed. A reentered
// call leaves it alive and records the reentered bit.
qviHandle qviDelete(qviHandle h) {
  traceHook("qviDelete: hQVI=%p", static_cast<void*>(h));
  if (!h || reentered(h, "qviDelete")) return nullptr;
  h->busy = true;  // for good: the block goes
  destroy(h);
  return nullptr;
}

// Has no reentry check, so a client callback may read parameters. kQviPpMode is closed to both
// reading and setting here; annotations in a text can still change it.
std::int32_t qviGetParam(qviHandle h, int id) {
  traceHook("qviGetParam: hQVI=%p, param=%d", static_cast<void*>(h), id);
  if (!h || id == kQviPpMode || id < 0 || id >= kPublicParamCount) return -1;
  if (id == kQviDaOff) return h->params[id] == 0 ? 1 : 0;
  return h->params[id];
}

// Reading clears nothing: the bits stay set for the life of the instance.
std::uint32_t qviGetErrors(qviHandle h, std::uint32_t* last) {
  traceHook("qviGetErrors: hQVI=%p", static_cast<void*>(h));
  if (!h) return 0;
  if (last) *last = h->lastError;
  return h->errors;
}

// Answers the previous value, or -1 for a refusal. Most values are just stored here and reach the
// server with the next parameter send; the sample rate and parameters 13 to 16 reopen the device
// at once.
std::int32_t qviSetParam(qviHandle h, int id, std::int32_t value) {
  traceHook("qviSetParam: hQVI=%p, param=%d, value=%d", static_cast<void*>(h), id, value);
  if (!h || reentered(h, "qviSetParam")) return -1;
  if (id == kQviPpMode || id < 0 || id >= kPublicParamCount) return -1;
  if (value < kPublicParamRanges[id].min || value > kPublicParamRanges[id].max) return -1;
  const std::int32_t previous = h->params[id];
  switch (id) {
    case kQviLanguageWord:
      if (value != static_cast<std::int32_t>(kBuiltinLanguageWord)) return -1;
      h->params[id] = value;
      return previous;
    // Stored inverted: setting 1 stores 0, and a stored 0 is answered as 1, so the client sees its
    // own sense both ways.
    case kQviDaOff: h->params[id] = value == 1 ? 0 : 1; return previous == 0 ? 1 : 0;
    case kQviSampleRate: {
      // Output moves to the device even if it went to samples or phonemes before. On failure the
      // answer is -1 although the new rate is stored.
      const int reopened = setOutputToDevice(*h, value, h->params[13], h->params[14], h->params[15], h->params[16]);
      h->params[id] = value;  // kept even when the device could not be reopened
      return reopened ? previous : -1;
    }
    case 13:
    case 14:
    case 15:
    case 16: {
      // The new value is tried in a copy, so a format the device refuses leaves params untouched.
      // Success answers 0 here, not the previous value.
      std::int32_t p[kPublicParamCount];
      std::memcpy(p, h->params, sizeof p);
      p[id] = value;
      if (!setOutputToDevice(*h, p[kQviSampleRate], p[13], p[14], p[15], p[16])) return -1;
      h->params[id] = value;
      return 0;
    }
    default: h->params[id] = value; return previous;
  }
}

// In manual mode the text is queued with a snapshot of the current values; otherwise the queue is
// emptied, changed parameters are sent and the text follows. Null or empty text, also when the
// filter leaves nothing, counts as success and sends nothing.
int qviAddText(qviHandle h, const char* text) {
  traceHook("qviAddText: hQVI=%p, text=%p", static_cast<void*>(h), static_cast<const void*>(text));
  if (!h || reentered(h, "qviAddText")) return 0;
  const auto word = static_cast<std::uint32_t>(h->params[kQviLanguageWord]);
  // The third number of the language word sits in bits 8 to 15. For 8 to 10 a converter is looked
  // up, and a missing one is recorded without refusing the text.
  const std::uint32_t third = (word >> 8) & 0xFF;
  if (text && third >= 8 && third <= 10) {
    void* converter = nullptr;
    if (h->textFront) h->textFront->findEngine((word >> 16) & 0xFF, word & 0xFF, &converter);
    if (!converter) recordError(*h, kQviErrorTextFront);  // the text goes on unchanged
  }
  if (text && h->textFilter) text = h->textFilter->filter(text);
  if (!text || !*text) {
    traceHook("RETURN qviAddText: Text is NULL string");
    return 1;
  }
  const auto length = static_cast<std::uint32_t>(std::strlen(text));
  if (h->params[kQviManualMode] == 1) {
    ManualQueueElement* e = createTextElement(*h, text, length, h->params[kQviAnnotatedInput]);
    if (!e) {
      recordError(*h, kQviErrorNoMemory);
      traceHook("RETURN ERROR qviAddText: createTextElement failed");
      return 0;
    }
    return 1;
  }
  // Texts queued earlier must reach the server before this one, and each brings its own
  // parameters, so the current ones are sent after the queue.
  if (!processManualQueue(*h)) {
    traceHook("RETURN ERROR qviAddText: processManualQueue failed");
    return 0;
  }
  if (!sendParameters(*h)) {
    traceHook("RETURN ERROR qviAddText: sendParameters");
    return 0;
  }
  int answer;
  if (h->params[kQviAnnotatedInput] == 1) {
    // The scan rewrites numbers in place, so it works on a copy and the client's text stays as it
    // was.
    char* copy = new (std::nothrow) char[length + 1];
    if (!copy) {
      recordError(*h, kQviErrorNoMemory);
      traceHook("RETURN ERROR qviAddText: calloc failed");
      return 0;
    }
    std::memcpy(copy, text, length + 1);
    // The sent records are updated along with the client's values, because the server meets the
    // same annotations in the text. Otherwise the next send would pass these values again.
    scanAnnotations(h->voice, h->params, &h->sentVoice, h->sent, h->params[kQviConvertedUnits], copy);
    answer =
        recordServerAnswer(*h, qviAddText2(h->server, copy, static_cast<std::uint32_t>(std::strlen(copy)), 0, 1, 0));
    delete[] copy;
  } else {
    // The server blanks language annotations only when asked to look for them: plain text is not written.
    answer = recordServerAnswer(*h, qviAddText2(h->server, const_cast<char*>(text), length, 0, 0, 0));
  }
  // kServerNoLanguage can come from a language annotation that could not be followed while the
  // text itself went through, so it is no failure of the call.
  if (answer != 0 && answer != kServerNoLanguage) {
    traceHook("RETURN ERROR qviAddText: qviAddText2 failed");
    return 0;
  }
  return 1;
}

int qviSynthesize(qviHandle h) {
  traceHook("qviSynthesize: hQVI=%p", static_cast<void*>(h));
  if (!h || reentered(h, "qviSynthesize")) return 0;
  if (!processManualQueue(*h)) return 0;
  return recordServerAnswer(*h, qviSynthesize2(h->server)) == 0 ? 1 : 0;
}

// Sends the manual queue into a phoneme buffer and then restores the former output. Needs a
// registered callback and manual mode.
int qviGeneratePhonemes(qviHandle h, std::uint32_t size, char* buffer) {
  traceHook("qviGeneratePhonemes: hQVI=%p, size=%d, buffer=%p", static_cast<void*>(h), size,
            static_cast<void*>(buffer));
  if (h && reentered(h, "qviGeneratePhonemes")) return 0;
  if (!h || !h->callback || h->params[kQviManualMode] != 1) {
    traceHook("RETURN ERROR qviGeneratePhonemes: NULL qviHandle or no callback registered or not in manual mode");
    return 0;
  }
  HoldBusy hold(*h);
  // Must be read before the switch, which overwrites outputMode.
  const std::uint32_t mode = h->outputMode;
  if (!setOutputToPhonemeCallback(*h, size, buffer) || !processManualQueue(*h)) {
    traceHook("RETURN ERROR qviGeneratePhonemes: setOutputToPhonemeCallback or processManualQueue failed");
    return 0;
  }
  // Refusals of these two calls are recorded but don't end the function, so the former output is
  // restored either way. If the former mode was phonemes, nothing is switched back.
  recordServerAnswer(*h, qviSynthesize2(h->server));
  recordServerAnswer(*h, qviSynchronize2(h->server));
  if (mode == kQviToDevice && !reopenDevice(*h)) return 0;
  if (mode == kQviToSamples && !setOutputToSampleCallback(*h, h->params[kQviSampleRate])) return 0;
  h->sent[kQviSampleRate] = h->params[kQviSampleRate];
  return 1;
}

int qviStop(qviHandle h) {
  traceHook("qviStop: hQVI=%p", static_cast<void*>(h));
  if (!h || reentered(h, "qviStop")) return 0;
  return stopInstance(*h);
}

int qviSpeaking(qviHandle h) {
  traceHook("qviSpeaking: hQVI=%p", static_cast<void*>(h));
  if (!h || reentered(h, "qviSpeaking")) return 0;
  int answer;
  {
    // The inner scope ends the hold before stopInstance() takes its own.
    HoldBusy hold(*h);
    answer = recordServerAnswer(*h, qviPoll2(h->server));
  }
  if (answer == kServerAborted) {
    stopInstance(*h);
    return 0;
  }
  // Poll answers 1 and 3 both count as speaking; everything else, errors included, reads as
  // silent.
  const int speaking = answer == 1 || answer == 3 ? 1 : 0;
  traceHook("RETURN qviSpeaking: retval=%d", speaking);
  return speaking;
}

int qviSynchronize(qviHandle h) {
  traceHook("qviSynchronize: hQVI=%p", static_cast<void*>(h));
  if (!h || reentered(h, "qviSynchronize")) return 0;
  int answer;
  {
    HoldBusy hold(*h);
    answer = recordServerAnswer(*h, qviSynchronize2(h->server));
  }
  if (answer == 1) recordError(*h, kQviErrorSuspended);
  if (answer == kServerAborted) stopInstance(*h);
  // Out of memory and the suspended answer 1 give 0. An abort stops the instance yet gives 1, and
  // other server failures give 1 as well, showing in the error bits at most.
  const int result = answer == kServerNoMemory || answer == 1 ? 0 : 1;
  traceHook("RETURN qviSynchronize: retval=%d", result);
  return result;
}

int qviSetOutputDevice(qviHandle h, int deviceNum) {
  traceHook("qviSetOutputDevice: hQVI=%p, deviceNum=%d", static_cast<void*>(h), deviceNum);
  if (!h || reentered(h, "qviSetOutputDevice")) return 0;
  // Numbers below 1 all select device 0: -1 gives the name "0", 2 gives "2".
  if (deviceNum < 1) deviceNum = 0;
  // Name and sample buffer are saved before the attempt, since the name is overwritten and the
  // switch clears the buffer fields. A failure puts all three back.
  std::memcpy(h->savedDeviceName, h->deviceName, sizeof h->deviceName);
  h->savedSampleBuffer = h->sampleBuffer;
  h->savedSampleLength = h->sampleLength;
  std::snprintf(h->deviceName, sizeof h->deviceName, "%d", deviceNum);
  if (!reopenDevice(*h)) {
    std::memcpy(h->deviceName, h->savedDeviceName, sizeof h->deviceName);
    h->sampleBuffer = h->savedSampleBuffer;
    h->sampleLength = h->savedSampleLength;
    traceHook("RETURN ERROR qviSetOutputDevice: setoutputToDevice failed, hQVI=%p", static_cast<void*>(h));
    return 0;
  }
  // The device now has these values, so recording them as sent spares the next parameter send from
  // setting the format again.
  h->sent[kQviSampleRate] = h->params[kQviSampleRate];
  for (int id = 13; id <= 16; ++id) h->sent[id] = h->params[id];
  return 1;
}

void qviRegisterCallback(qviHandle h, QviCallback callback, std::uintptr_t data) {
  traceHook("qviRegisterCallback: hQVI=%p, callback=%p, data=%p", static_cast<void*>(h),
            reinterpret_cast<void*>(callback), reinterpret_cast<void*>(data));
  if (!h || reentered(h, "qviRegisterCallback")) return;
  h->callback = callback;
  h->clientData = data;
}

}  // namespace miravel::tts
