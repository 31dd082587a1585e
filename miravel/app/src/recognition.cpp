#include "miravel/app/recognition.h"

#include <cstdlib>
#include <cstring>

#include "compat/kernel/sync.h"
#include "miravel/app/speech.h"

const EsrCommandCode kCommandSearchList[24] = {50004, 70000, 1000, 1001, 1002, 1003, 1004, 1005,
                                               1008,  1009,  1010, 1011, 1012, 1013, 1014, 1015,
                                               1016,  1017,  1018, 1019, 2000, 1020, 1021, 1022};

namespace {

struct CodeWord {
  EsrCommandCode code;
  const char16_t* word;
};

const CodeWord kCodeWords[] = {
    {1000, u"showplaylist"},   {1001, u"play"},
    {1002, u"stop"},           {1003, u"next"},
    {1004, u"back"},           {1005, u"shuffle"},
    {1008, u"turnoffscreen"},  {1009, u"turnonscreen"},
    {1010, u"repeat"},         {1011, u"volumemax"},
    {1012, u"volumemin"},      {1013, u"volumeup"},
    {1014, u"volumedown"},     {1015, u"filename"},
    {1016, u"nextfile"},       {1017, u"previousfile"},
    {1018, u"cancel"},         {1019, u"markername"},
    {1020, u"browseplaylist"}, {1021, u"browsesongs"},
    {1022, u"playlistname"},   {2000, u"loadspecificsong"},
    {50004, u"goodbye"},
};

}  // namespace

EsrCommandCode FindCommandAnnotation(const EsrAnnotation* annots, std::uint32_t count, const EsrCommandCode* codes,
                                     std::uint32_t codeCount) {
  for (std::uint32_t c = 0; c < codeCount; ++c)
    for (std::uint32_t a = 0; a < count; ++a)
      if (annots[a].type == 0 && annots[a].value == codes[c]) return codes[c];
  return kCodeNone;
}

const char16_t* CommandWordForCode(EsrCommandCode code) {
  for (const CodeWord& cw : kCodeWords)
    if (cw.code == code) return cw.word;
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
  if (rejected == 1) {
    record.code = kCodeRejected;
    return 0;
  }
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
  std::uint32_t got = count;
  rc = esrVmgrQueryPhraseAnnotations(vocabSet, phrase, annots, &got);
  if (rc != 0) {
    log("esrVmgrQueryPhraseAnnotations(pAnnotInfo) = %d in AppRecoResultMain().\n", rc);
  } else {
    // Only the records the query wrote are read, even if it wrote fewer than it first counted.
    record.code = FindCommandAnnotation(annots, got < count ? got : count, kCommandSearchList, 24);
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

int AppEsrAcbfErrorCB(std::uint32_t, std::uint32_t code, void* userData) {
  auto* result = static_cast<BaseformResult*>(userData);
  if (!result) return 0;
  result->error = static_cast<std::int32_t>(code);
  std::free(result->data);
  result->data = nullptr;
  result->size = 0;
  return 0;
}
