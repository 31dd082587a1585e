// The server layer: the engine instance, the choice of its first language, client parameters, the
// text splitter and the inner "…2" functions.
#include "miravel/tts/qvi/server.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "miravel/tts/config/version.h"
#include "miravel/tts/qvi/trace_hook.h"

namespace miravel::tts {

// Runs the layer between the command interface and the synthesis thread. Creating an instance
// starts with its SynthThread and then binds a first language; a constructor can't answer a code,
// so the result is kept as a status that qviNew2() checks. The functions ending in 2 trace the
// call, test their arguments and pass the work to the thread. Parameters become annotations,
// thread settings or a language change, and text is cut at its language annotations so that each
// piece is handed over under its own language.
EngineInstance::EngineInstance(std::uint32_t languageWord, IniReader reader, const BuiltinEngineBinding* binding) {
  thread_.reset(new (std::nothrow) SynthThread(notifier_, parameters_, languageWord, reader, binding));
  if (!thread_ || thread_->constructionStatus() != 0) {
    status_ = kServerNoMemory;
    return;
  }
  status_ = chooseInitialLanguage(*thread_, reader, languageWord);
}

EngineInstance::~EngineInstance() = default;

namespace {

// The bracketed section names of the configuration, as they stand.
std::vector<std::string> sectionNames(IniReader& reader) {
  std::vector<std::string> names;
  // firstSection() and nextSection() share the reader's position, so the walk must finish before
  // the reader is used for another.
  for (const char* line = reader.firstSection(); line; line = reader.nextSection())
    names.push_back("[" + std::string(reader.sectionName(line)) + "]");
  return names;
}

LanguageRecord recordOfSection(const std::string& bracketed) {
  // Takes the brackets off again: "[1.0]" gives "1.0".
  return languageRecordFromSection(std::string_view(bracketed).substr(1, bracketed.size() - 2));
}

}  // namespace

// A language word of 0 means any configured language will do: the lowest section is tried first,
// then the others in order. Names compare as strings with their brackets, so "[1.0]" comes before
// "[10.0]", and that before "[2.0]". Without sections the answer is kServerNoLanguage.
int chooseInitialLanguage(SynthThread& thread, IniReader reader, std::uint32_t languageWord) {
  const std::vector<std::string> names = sectionNames(reader);
  if (names.empty()) return kServerNoLanguage;
  std::string lowest = names.front();
  for (const std::string& n : names)
    if (n < lowest) lowest = n;
  const LanguageRecord first = languageWord == 0 ? recordOfSection(lowest) : makeLanguageRecord(languageWord);
  int code = thread.bindLanguage(first);
  // A language asked for by number is tried once, and its failure is the answer; the walk below
  // serves just the word 0.
  if (code == 0 || languageWord != 0) return code;

  // Any configured language will do: walk the sections upwards from "[0.0]" to "[9.0]".
  static const std::string kFloor = "[0.0]", kCeiling = "[9.0]";
  std::string previous = kFloor;
  bool first_round = true;
  for (;;) {
    std::string candidate = kCeiling;
    for (const std::string& n : names)
      if (n > previous && n < candidate) candidate = n;
    // The ceiling stands in when no higher name is left, and meeting it twice ends the walk with
    // the last failure. With "[1.0]" and "[2.0]" the tries are "[1.0]", "[2.0]" and "[9.0]".
    if (!first_round && candidate == previous) return code;
    first_round = false;
    code = thread.bindLanguage(recordOfSection(candidate));
    if (code == 0) return 0;
    previous = candidate;
  }
}

// TYPE 0 holds the engine words and TYPE 1 the voice words 5 to 12; other pairs are refused with
// kServerBadParameter. Some words travel as an annotation, some as a thread setting, and words 0
// and 3 as both.
int setClientParameter(SynthThread& thread, int type, int id, std::int32_t value) {
  auto inRange = [&](std::int32_t highest) { return value >= 0 && value <= highest; };
  // WORD must have a code in the annotation table, since a string is built from it. Word 5 with
  // value 1 is posted as a grave accent and vg1.
  auto annotate = [&](int word) {
    const std::string text = parameterAnnotation(parameterAnnotationCode(word), static_cast<std::uint32_t>(value));
    return thread.postAnnotation(text.c_str(), static_cast<std::uint32_t>(text.size()));
  };
  if (type == 0) {
    switch (id) {
      case 0: {
        if (!inRange(3)) return kServerBadParameter;
        const int code = annotate(0);
        // The setting follows once the annotation was accepted. Word 3 goes the other way round,
        // setting first, so there a refused setting posts no annotation.
        return code != 0 ? code : thread.setSetting(0, value);
      }
      case 1: return inRange(1) ? annotate(1) : kServerBadParameter;
      case ParameterSet::kLanguageWord:
        return thread.setLanguage(makeLanguageRecord(static_cast<std::uint32_t>(value)));
      case 3: {
        if (!inRange(1)) return kServerBadParameter;
        const int code = thread.setSetting(3, value);
        return code != 0 ? code : annotate(3);
      }
      case ParameterSet::kPhonemeEvents:
        return inRange(1) ? thread.setParameter(static_cast<std::uint32_t>(value)) : kServerBadParameter;
      case 13: return inRange(1) ? annotate(13) : kServerBadParameter;
      case 14:
      case 15: return thread.setSetting(id, value);
      default: return kServerBadParameter;
    }
  }
  if (type == 1 && id == 5) return inRange(1) ? annotate(5) : kServerBadParameter;
  if (type == 1 && id >= 6 && id <= 12) return annotate(id);
  return kServerBadParameter;
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number at TEXT[at] (at least one digit there), kept modulo 256.
std::uint32_t readNumber(const char* text, std::uint32_t end, std::uint32_t& at) {
  // Cutting to eight bits at each digit keeps long numbers from overflowing: 300 goes 3, 30, 44.
  std::uint32_t n = 0;
  while (at < end && isDigit(text[at])) n = (n * 10 + static_cast<std::uint32_t>(text[at++] - '0')) & 0xFF;
  return n;
}

// The length of a language annotation starting at the grave accent TEXT[at], or 0 for none; WORD gets
// its language.
std::uint32_t languageAnnotation(const char* text, std::uint32_t end, std::uint32_t at, std::uint32_t& word) {
  std::uint32_t p = at + 1;
  // The l must be followed directly by a digit, so an accent before an ordinary word starting with
  // l isn't taken for a language.
  if (p + 1 >= end || text[p] != 'l' || !isDigit(text[p + 1])) return 0;
  ++p;
  const std::uint32_t major = readNumber(text, end, p);
  std::uint32_t minor = 0, third = 0;
  // A dot belongs to the annotation when a digit follows it, so the full stop after l1 stays in
  // the text. A major number of 0 takes no further parts.
  if (major != 0 && p + 1 < end && text[p] == '.' && isDigit(text[p + 1])) {
    ++p;
    minor = readNumber(text, end, p);
    if (p + 1 < end && text[p] == '.' && isDigit(text[p + 1])) {
      ++p;
      third = readNumber(text, end, p);
    }
  }
  // l1.0.8 after the accent gives 65536 + 8 * 256 + 0 = 67584, with a length of 7 counting the
  // accent.
  word = major * 65536 + third * 256 + minor;
  return p - at;
}

}  // namespace

// Hands the text over in pieces cut at the language annotations and sets the language between
// them. In "Hi", a blank, an accent with l1.1 and " you", the thread first gets "Hi ", then
// language 65537, then five blanks and " you". The text must be writable, and it ends at SIZE or
// at the first zero byte. With ANNOTATIONS 0 it goes over whole.
int splitText(SynthThread& thread, char* text, std::uint32_t size, std::uint32_t annotations) {
  std::uint32_t end = 0;
  while (end < size && text[end] != '\0') ++end;
  int answer = 0;
  std::uint32_t cut = 0;
  for (std::uint32_t at = 0; annotations && at < end; ++at) {
    // A backslash before the accent makes it ordinary text.
    if (text[at] != '`' || (at > 0 && text[at - 1] == '\\')) continue;
    std::uint32_t word = 0;
    const std::uint32_t length = languageAnnotation(text, end, at, word);
    if (length == 0) continue;
    int handedOver = 0;
    if (at > cut) {
      // The text before the annotation still belongs to the old language, so it goes over before
      // the language changes.
      handedOver = thread.addText(text + cut, at - cut, annotations);
      cut = at;
    }
    answer = setClientParameter(thread, 0, ParameterSet::kLanguageWord, static_cast<std::int32_t>(word));
    // A text the thread refused is lost: that is what the client must hear, not the language's result.
    if (handedOver != 0) return handedOver;
    // Blanks keep the length, so the positions still hold. If the language was refused, the
    // annotation stays in the next piece as written. CUT still points at it either way.
    if (answer == 0) std::memset(text + at, ' ', length);
    // The loop adds the last step.
    at += length - 1;
  }
  if (end > cut) {
    const int code = thread.addText(text + cut, end - cut, annotations);
    // A refused text outweighs the language result; otherwise the result of the last language
    // annotation is the answer, even though the text went through.
    if (code != 0) answer = code;
  }
  return answer;
}

// The entry and error traces of the inner functions.
#define SERVER_RESULT(name, code)                                            \
  do {                                                                       \
    const int result_ = (code);                                              \
    if (result_ < 0) traceHook("RETURN ERROR " name ": retval=%d", result_); \
    return result_;                                                          \
  } while (0)

int qviNew2(EngineInstance** instance, std::uint32_t languageWord, IniReader reader,
            const BuiltinEngineBinding* binding) {
  traceHook("qviNew2: phQVI=%p, language=%u", static_cast<void*>(instance), languageWord);
  // SERVER_RESULT returns from the function, so the following lines run when the test did not
  // hold. It evaluates its code once and traces just negative results; positive answers pass
  // through without an error trace.
  if (!instance) SERVER_RESULT("qviNew2", kServerBadArgument);
  *instance = nullptr;
  EngineInstance* made = new (std::nothrow) EngineInstance(languageWord, reader, binding);
  if (!made) SERVER_RESULT("qviNew2", kServerNoMemory);
  if (made->status() != 0) {
    // Read before the delete, as the status lives in the instance. The caller's pointer stays null
    // after any failure.
    const int status = made->status();
    delete made;
    SERVER_RESULT("qviNew2", status);
  }
  *instance = made;
  return 0;
}

int qviDelete2(EngineInstance* instance) {
  traceHook("qviDelete2: hQVI=%p", static_cast<void*>(instance));
  if (!instance) SERVER_RESULT("qviDelete2", kServerBadArgument);
  delete instance;
  return 0;
}

int qviGetParam2(EngineInstance* instance, int parameterType, int parameter, std::int32_t* value) {
  traceHook("qviGetParam2: hQVI=%p, parameterType=%d, parameter=%d", static_cast<void*>(instance), parameterType,
            parameter);
  if (!instance || !value) SERVER_RESULT("qviGetParam2", kServerBadArgument);
  // Engine words are 0 to 4 and 13 to 15, voice words 5 to 12. A number under the wrong type is
  // refused and sets the value to -1, so word 5 needs type 1.
  const bool engineWord =
      parameterType == 0 && ((parameter >= 0 && parameter <= 4) || (parameter >= 13 && parameter <= 15));
  const bool voiceWord = parameterType == 1 && parameter >= 5 && parameter <= 12;
  if (!engineWord && !voiceWord) {
    *value = -1;
    SERVER_RESULT("qviGetParam2", kServerBadParameter);
  }
  *value = instance->parameters().word(parameter);
  return 0;
}

int qviSetParam2(EngineInstance* instance, int parameterType, int parameter, std::int32_t value) {
  traceHook("qviSetParam2: hQVI=%p, parameterType=%d, parameter=%d, value=%d", static_cast<void*>(instance),
            parameterType, parameter, value);
  if (!instance) SERVER_RESULT("qviSetParam2", kServerBadArgument);
  SERVER_RESULT("qviSetParam2", setClientParameter(instance->thread(), parameterType, parameter, value));
}

int qviStop2(EngineInstance* instance) {
  traceHook("qviStop2: hQVI=%p", static_cast<void*>(instance));
  if (!instance) SERVER_RESULT("qviStop2", kServerBadArgument);
  SERVER_RESULT("qviStop2", instance->thread().stop());
}

int qviAddText2(EngineInstance* instance, char* strTextPhrase, std::uint32_t iTextSize, std::uint32_t codeSet,
                std::uint32_t fAnnotationsInText, std::uint32_t synthMode) {
  traceHook("qviAddText2: hQVI=%p, strTextPhrase=%p, iTextSize=%d, codeSet=%d, fAnnotationsInText=%d,  synthMode=%d",
            static_cast<void*>(instance), static_cast<void*>(strTextPhrase), iTextSize, codeSet, fAnnotationsInText,
            synthMode);
  if (!instance || !strTextPhrase) SERVER_RESULT("qviAddText2", kServerBadArgument);
  // Text is accepted in code set 0, while phoneme buffers below require code set 7.
  if (codeSet != 0) SERVER_RESULT("qviAddText2", kServerBadTextCodeSet);
  SERVER_RESULT("qviAddText2", splitText(instance->thread(), strTextPhrase, iTextSize, fAnnotationsInText));
}

int qviInsertIndex2(EngineInstance* instance, std::uint32_t iIndexValue) {
  traceHook("qviInsertIndex2: hQVI=%p, iIndexValue=%u", static_cast<void*>(instance), iIndexValue);
  if (!instance) SERVER_RESULT("qviInsertIndex2", kServerBadArgument);
  SERVER_RESULT("qviInsertIndex2", instance->thread().insertIndexCommand(iIndexValue));
}

int qviSynthesize2(EngineInstance* instance) {
  traceHook("qviSynthesize2: hQVI=%p", static_cast<void*>(instance));
  if (!instance) SERVER_RESULT("qviSynthesize2", kServerBadArgument);
  SERVER_RESULT("qviSynthesize2", instance->thread().synthesize());
}

int qviSynchronize2(EngineInstance* instance) {
  traceHook("qviSynchronize2: hQVI=%p", static_cast<void*>(instance));
  if (!instance) SERVER_RESULT("qviSynchronize2", kServerBadArgument);
  SERVER_RESULT("qviSynchronize2", instance->thread().synchronize());
}

int qviPoll2(EngineInstance* instance) {
  traceHook("qviPoll2: hQVI=%p", static_cast<void*>(instance));
  if (!instance) SERVER_RESULT("qviPoll2", kServerBadArgument);
  // Positive answers matter here: qviSpeaking() reads 1 and 3 as still speaking.
  SERVER_RESULT("qviPoll2", instance->thread().poll());
}

int qviRegisterSampleBuffer2(EngineInstance* instance, std::int16_t* pBuffer, std::uint32_t iBufferSize,
                             const SampleFormat* sampleFormat) {
  traceHook("qviRegisterSampleBuffer2: hQVI=%p, pBuffer=%p, iBufferSize=%u", static_cast<void*>(instance),
            static_cast<void*>(pBuffer), iBufferSize);
  if (!instance) SERVER_RESULT("qviRegisterSampleBuffer2", kServerBadArgument);
  // The command interface calls this with a null buffer, size 0 and no format to take its buffer
  // back before it switches to another output.
  SERVER_RESULT("qviRegisterSampleBuffer2",
                instance->thread().registerSampleBuffer(pBuffer, iBufferSize, sampleFormat));
}

int qviRegisterPhonemeBuffer2(EngineInstance* instance, char* pBuffer, std::uint32_t iBufferSize,
                              std::uint32_t codeSet) {
  traceHook("qviRegisterPhonemeBuffer2: hQVI=%p, pBuffer=%p, iBufferSize=%u, codeSet=%u", static_cast<void*>(instance),
            static_cast<void*>(pBuffer), iBufferSize, codeSet);
  if (!instance) SERVER_RESULT("qviRegisterPhonemeBuffer2", kServerBadArgument);
  if (codeSet != 7) SERVER_RESULT("qviRegisterPhonemeBuffer2", kServerBadPhonemeCodeSet);
  SERVER_RESULT("qviRegisterPhonemeBuffer2", instance->thread().registerPhonemeBuffer(pBuffer, iBufferSize));
}

int qviRegisterCallback2(EngineInstance* instance, ServerCallback hCallback, std::uintptr_t pInstanceData,
                         UINT iMessage, HWND hWindow) {
  traceHook("qviRegisterCallback2: hQVI=%p, iMessage=%u", static_cast<void*>(instance), iMessage);
  if (!instance) SERVER_RESULT("qviRegisterCallback2", kServerBadArgument);
  // For qviDispatch() the instance data is the address of the client's block, which it casts back
  // and writes to, so that block must outlive the registration.
  SERVER_RESULT("qviRegisterCallback2",
                instance->thread().registerCallback(instance, hCallback, pInstanceData, iMessage, hWindow));
}

int qviDeleteAudioFormat2(EngineInstance* instance) {
  traceHook("qviDeleteAudioFormat2: hQVI=%p", static_cast<void*>(instance));
  if (!instance) SERVER_RESULT("qviDeleteAudioFormat2", kServerBadArgument);
  SERVER_RESULT("qviDeleteAudioFormat2", instance->thread().deleteAudioFormat());
}

int qviNewAudioFormat2(EngineInstance* instance, AudioFormat* pAudioFormat) {
  traceHook("qviNewAudioFormat2: hQVI=%p, pAudioFormat=%p", static_cast<void*>(instance),
            static_cast<void*>(pAudioFormat));
  if (!instance) SERVER_RESULT("qviNewAudioFormat2", kServerBadArgument);
  SERVER_RESULT("qviNewAudioFormat2", instance->thread().newAudioFormat(pAudioFormat));
}

int qviBlock2(EngineInstance* instance) {
  traceHook("qviBlock2: hQVI=%p", static_cast<void*>(instance));
  if (!instance) SERVER_RESULT("qviBlock2", kServerBadArgument);
  // processManualQueue() pairs a successful block with an unblock, also when an element in between
  // fails.
  SERVER_RESULT("qviBlock2", instance->thread().block());
}

int qviUnBlock2(EngineInstance* instance) {
  traceHook("qviUnblock2: hQVI=%p", static_cast<void*>(instance));
  if (!instance) SERVER_RESULT("qviUnblock2", kServerBadArgument);
  SERVER_RESULT("qviUnblock2", instance->thread().unblock());
}

// The pointer leads into the thread and passes no ownership: it ends with the instance, so the
// copy kept in the client's block must not be used after qviDelete2().
TextFront* qviTextFront(EngineInstance* instance) { return instance ? &instance->thread().textFront() : nullptr; }

const TextFilter* qviTextFilter(EngineInstance* instance) {
  return instance ? &instance->thread().textFilter() : nullptr;
}

}  // namespace miravel::tts
