// The speech output's server layer: the engine instance that owns one synthesis thread with its
// client notifier and parameter set, and the inner "…2" functions the command interface calls on the
// client's thread. Each answers a server code (server_codes.h).
#pragma once

#include <cstdint>

#include "miravel/tts/config/config.h"
#include "miravel/tts/engine/language_engine.h"
#include "miravel/tts/output/audio_registry.h"
#include "miravel/tts/output/command.h"
#include "miravel/tts/qvi/parameter_set.h"
#include "miravel/tts/qvi/synth_thread.h"
#include "miravel/tts/qvi/text_front.h"

namespace miravel::tts {

// One speech output instance on the server's side. Members are made in the order notifier, parameter
// set, thread and destroyed the other way round: the thread goes first, while what it reports into
// still exists.
class EngineInstance {
 public:
  // Makes and starts the synthesis thread and binds the initial language (chooseInitialLanguage).
  EngineInstance(std::uint32_t languageWord, IniReader reader, const BuiltinEngineBinding* binding);
  ~EngineInstance();
  EngineInstance(const EngineInstance&) = delete;
  EngineInstance& operator=(const EngineInstance&) = delete;

  // 0, or the negative code with which construction failed.
  int status() const { return status_; }
  SynthThread& thread() { return *thread_; }
  ClientNotifier& notifier() { return notifier_; }
  ParameterSet& parameters() { return parameters_; }

 private:
  ClientNotifier notifier_;
  ParameterSet parameters_;
  std::unique_ptr<SynthThread> thread_;
  int status_ = 0;
};

// Binds the instance's first language on THREAD from the configuration READER holds. For a word other
// than 0 that language, or the binding's code; for 0 the lowest configured section, then the others
// from "[0.0]" up to "[9.0]" until one binds. -14 when nothing is configured.
int chooseInitialLanguage(SynthThread& thread, IniReader reader, std::uint32_t languageWord);

// Sets a client parameter by posting what changes it to the thread, in order with the texts around
// it: the annotations ts, ty, da, pp, vg, vh, vb, vf, vr, vy, vs, vv, the language, phoneme events,
// the settings 0, 3, 14 and 15. -6 for a type, id or value outside the table (nothing posted).
int setClientParameter(SynthThread& thread, int type, int id, std::int32_t value);

// Hands TEXT (at most SIZE characters, up to a NUL) to the thread. With ANNOTATIONS, a language
// annotation (a grave accent not after a backslash, "l", major[.minor[.third]]) ends the text before
// it, switches the language and is blanked in TEXT. The last language switch's result; a failed
// hand-over's code wins, and nothing after it is handed over.
int splitText(SynthThread& thread, char* text, std::uint32_t size, std::uint32_t annotations);

// The inner functions. Each answers -3 for a null instance.
int qviNew2(EngineInstance** instance, std::uint32_t languageWord, IniReader reader = IniReader(),
            const BuiltinEngineBinding* binding = builtinEngineBinding());
int qviDelete2(EngineInstance* instance);
int qviGetParam2(EngineInstance* instance, int parameterType, int parameter, std::int32_t* value);
int qviSetParam2(EngineInstance* instance, int parameterType, int parameter, std::int32_t value);
int qviStop2(EngineInstance* instance);
int qviAddText2(EngineInstance* instance, char* strTextPhrase, std::uint32_t iTextSize, std::uint32_t codeSet,
                std::uint32_t fAnnotationsInText, std::uint32_t synthMode);
int qviInsertIndex2(EngineInstance* instance, std::uint32_t iIndexValue);
int qviSynthesize2(EngineInstance* instance);
int qviSynchronize2(EngineInstance* instance);
int qviPoll2(EngineInstance* instance);
int qviRegisterSampleBuffer2(EngineInstance* instance, std::int16_t* pBuffer, std::uint32_t iBufferSize,
                             const SampleFormat* sampleFormat);
int qviRegisterPhonemeBuffer2(EngineInstance* instance, char* pBuffer, std::uint32_t iBufferSize,
                              std::uint32_t codeSet);
int qviRegisterCallback2(EngineInstance* instance, ServerCallback hCallback, std::uintptr_t pInstanceData,
                         UINT iMessage, HWND hWindow);
int qviDeleteAudioFormat2(EngineInstance* instance);
int qviNewAudioFormat2(EngineInstance* instance, AudioFormat* pAudioFormat);
int qviBlock2(EngineInstance* instance);
int qviUnBlock2(EngineInstance* instance);

// The instance's text front and text filter (null for a null instance).
TextFront* qviTextFront(EngineInstance* instance);
const TextFilter* qviTextFilter(EngineInstance* instance);

}  // namespace miravel::tts
