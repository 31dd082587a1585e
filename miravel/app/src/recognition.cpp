/*
 * Callbacks for a speech engine, which store what it reports in records the application reads
 * afterwards. Each gets its record through userData and does nothing when that pointer is null. A
 * recognition result leaves its phrase text and a command code in the current record, the code
 * being found by matching the phrase's annotations against the command search list. State changes
 * may set an event that a waiting thread sleeps on.
 */
#include "miravel/app/recognition.h"

#include <cstdlib>
#include <cstring>

#include "compat/kernel/sync.h"
#include "miravel/app/speech.h"
#include "miravel/app/voice_commands.h"

// The order of codes decides, not that of the annotations: with codes {A, B} and annotations {B,
// A} the result is A. Only annotations of type 0 count.
EsrCommandCode FindCommandAnnotation(const EsrAnnotation* annots, std::uint32_t count, const EsrCommandCode* codes,
                                     std::uint32_t codeCount) {
  for (std::uint32_t c = 0; c < codeCount; ++c)
    for (std::uint32_t a = 0; a < count; ++a)
      if (annots[a].type == 0 && annots[a].value == codes[c]) return codes[c];
  return kCodeNone;
}

// Where several commands share a code, the first one's word is given; null when none has it.
const char16_t* CommandWordForCode(EsrCommandCode code) {
  for (const VoiceCommand& command : VoiceCommands())
    if (command.code == code) return command.word;
  return nullptr;
}

int AppRecoResultMain(std::uint32_t, std::uint32_t rejected, EsrVocabSetHandle vocabSet, std::uint32_t vocabId,
                      EsrPhraseHandle phrase, void* userData) {
  auto* current = static_cast<CurrentResult*>(userData);
  if (!current || !current->record) return 0;  // a result nobody listens for
  RecoResult& record = *current->record;
  auto log = [&](const char* format, int rc) {
    if (current->log) current->log->AppLogPrintf(format, rc);
  };
  // The text buffer holds 132 bytes; 129 are asked for, the last one always ends the text.
  std::uint32_t length = 129;
  std::uint32_t stringType = 0;
  esrVmgrQueryPhraseText(vocabSet, vocabId, phrase, record.phraseText, &length, &stringType);
  record.phraseText[sizeof record.phraseText - 1] = 0;
  // A rejected phrase keeps its text, but its annotations are not looked at.
  if (rejected == 1) {
    record.code = kCodeRejected;
    return 0;
  }
  // Asked twice: first without a buffer for the count, then with one of that size. Where this ends
  // early, record.code keeps the value it had before the call.
  std::uint32_t count = 0;
  int rc = esrVmgrQueryPhraseAnnotations(vocabSet, phrase, nullptr, &count);
  if (rc != 0) {
    log("esrVmgrQueryPhraseAnnotations(NULL) = %d in AppRecoResultMain().\n", rc);
    return 0;
  }
  if (count == 0) return 0;
  auto* annots = static_cast<EsrAnnotation*>(std::calloc(count, sizeof(EsrAnnotation)));
  if (!annots) {
    log("malloc() failed in AppRecoResultMain().\n", 0);
    return 0;
  }
  // A separate variable, so that count still tells how many records were allocated and can bound
  // the search.
  std::uint32_t got = count;
  rc = esrVmgrQueryPhraseAnnotations(vocabSet, phrase, annots, &got);
  if (rc != 0) {
    log("esrVmgrQueryPhraseAnnotations(pAnnotInfo) = %d in AppRecoResultMain().\n", rc);
  } else {
    // Only the records the query wrote are read, even if it wrote fewer than it first counted.
    const std::span<const EsrCommandCode> codes = CommandSearchList();
    record.code = FindCommandAnnotation(annots, got < count ? got : count, codes.data(),
                                        static_cast<std::uint32_t>(codes.size()));
  }
  std::free(annots);
  return 0;
}

int AppEsrRecoErrorCB(std::uint32_t, std::uint32_t code, void* userData) {
  auto* current = static_cast<CurrentResult*>(userData);
  if (current && current->record) {
    current->record->code = kCodeRecoError;
    current->record->error = static_cast<std::int32_t>(code);
  }
  return 0;
}

namespace {

void stateChanged(std::uint32_t newState, InputEvent* input) {
  if (!input) return;
  // Stored before the event is set, so that a thread it wakes finds the new state.
  input->lastState = static_cast<int>(newState);
  if (input->event && input->lastState == input->awaitedState) ::SetEvent(input->event);
}

}  // namespace

void AppEsrRecoStateCB(std::uint32_t, std::uint32_t, std::uint32_t newState, void* userData) {
  stateChanged(newState, static_cast<InputEvent*>(userData));
}

void AppEsrAcbfStateChange(std::uint32_t, std::uint32_t, std::uint32_t newState, void* userData) {
  stateChanged(newState, static_cast<InputEvent*>(userData));
}

int AppEsrAcbfResult(std::uint32_t, const void* data, std::uint32_t size, void* userData) {
  auto* result = static_cast<BaseformResult*>(userData);
  if (!result) return 0;
  result->error = 0;
  std::free(result->data);  // a result not taken yet is replaced, not leaked
  // Cleared before the allocation, so that a failed malloc leaves no pointer to freed memory.
  result->data = nullptr;
  result->size = 0;
  void* copy = size > 0 && data ? std::malloc(size) : nullptr;
  if (size > 0 && data && !copy) {
    if (result->log) result->log->AppLogPrintf("malloc() failed in AppEsrAcbfResult().\n");
    return 0;
  }
  if (copy) std::memcpy(copy, data, size);
  result->data = copy;
  result->size = copy ? size : 0;
  return 0;
}

// An error also drops a result not yet taken, so error and data never stand together.
int AppEsrAcbfErrorCB(std::uint32_t, std::uint32_t code, void* userData) {
  auto* result = static_cast<BaseformResult*>(userData);
  if (!result) return 0;
  result->error = static_cast<std::int32_t>(code);
  std::free(result->data);
  result->data = nullptr;
  result->size = 0;
  return 0;
}
