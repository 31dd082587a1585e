// Recording fakes of the recognizer's and the speech output's interfaces, for the player's unit tests: each
// call is recorded, answers can be scripted, and listening delivers a scripted utterance.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "miravel/app/speechfake.h"
#include "miravel/recognizer/acbf.h"
#include "miravel/recognizer/esr.h"
#include "miravel/recognizer/reco.h"
#include "miravel/recognizer/vmgr.h"
#include "miravel/tts/frontend/qvi.h"

namespace {

// The speech output instance the fake hands out as a handle.
struct FakeVoice {
  int params[17] = {};
};

FakeVoice* VoiceOf(miravel::tts::qviHandle handle) { return reinterpret_cast<FakeVoice*>(handle); }

// A scripted utterance; the phrase handle the result callback gets points at one.
struct FakePhrase {
  std::string text;
  std::vector<EsrAnnotation> annots;
};

const FakePhrase* PhraseOf(EsrPhraseHandle handle) { return reinterpret_cast<const FakePhrase*>(handle); }

struct State {
  std::mutex lock;
  std::vector<std::string> calls;
  std::vector<std::string> spoken;
  std::map<std::string, int> failNext;
  std::string failWord;
  // Registered callbacks and the utterance the next stop delivers.
  EsrAudioCB audioCB = nullptr;
  void* audioData = nullptr;
  EsrErrorCB recoErrorCB = nullptr;
  void* recoErrorData = nullptr;
  EsrRecoStateCB stateCB = nullptr;
  void* stateData = nullptr;
  EsrRecoResultCB resultCB = nullptr;
  void* resultData = nullptr;
  EsrErrorCB acbfErrorCB = nullptr;
  void* acbfErrorData = nullptr;
  EsrRecoStateCB acbfStateCB = nullptr;
  void* acbfStateData = nullptr;
  EsrAcbfResultCB acbfResultCB = nullptr;
  void* acbfResultData = nullptr;
  bool listening = false;
  bool haveResult = false;
  std::uint32_t rejected = 0;
  std::uint32_t recoError = 0;
  FakePhrase next;
  int annotationAnswer = 0;
  std::vector<std::vector<unsigned char>> pcm;
};

State& S() {
  static State s;
  return s;
}

int Answer(const std::string& function, const std::string& args, int ok = 0) {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  int rc = ok;
  auto it = s.failNext.find(function);
  if (it != s.failNext.end()) {
    rc = it->second;
    s.failNext.erase(it);
  }
  s.calls.push_back(function + "(" + args + ") = " + std::to_string(rc));
  return rc;
}

std::string N(long long v) { return std::to_string(v); }

}  // namespace

namespace miravel::app::speechfake {

bool acbfRegistered() { return S().acbfErrorCB || S().acbfStateCB || S().acbfResultCB; }
int acbfDeliver(const void* record, std::uint32_t size) {
  return S().acbfResultCB ? S().acbfResultCB(0, record, size, S().acbfResultData) : -1;
}
int acbfError(int code) { return S().acbfErrorCB ? S().acbfErrorCB(0, code, S().acbfErrorData) : -1; }
void acbfState(int oldState, int newState) {
  if (S().acbfStateCB) S().acbfStateCB(0, oldState, newState, S().acbfStateData);
}

void reset() {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  s.calls.clear();
  s.spoken.clear();
  s.failNext.clear();
  s.failWord.clear();
  s.listening = false;
  s.haveResult = false;
  s.recoError = 0;
  s.annotationAnswer = 0;
  s.pcm.clear();
  s.acbfErrorCB = nullptr, s.acbfErrorData = nullptr;
  s.acbfStateCB = nullptr, s.acbfStateData = nullptr;
  s.acbfResultCB = nullptr, s.acbfResultData = nullptr;
}
void nextResult(const std::string& text, const std::vector<std::int32_t>& codes, bool rejected,
                const std::vector<std::string>& listWords) {
  State& s = S();
  s.haveResult = true;
  s.recoError = 0;
  s.rejected = rejected ? 1 : 0;
  s.next.text = text;
  s.next.annots.clear();
  for (std::int32_t code : codes) s.next.annots.push_back(EsrAnnotation{0, code, 0});
  for (std::size_t i = 0; i < listWords.size(); ++i)
    s.next.annots.push_back(EsrAnnotation{2, 0, static_cast<std::int32_t>(i)});
}
void nextRecoError(int code) {
  State& s = S();
  s.haveResult = false;
  s.recoError = code;
}
void failAnnotationQuery(int code) { S().annotationAnswer = code; }
std::vector<unsigned char> enqueuedPCM() {
  std::lock_guard<std::mutex> hold(S().lock);
  std::vector<unsigned char> all;
  for (const auto& block : S().pcm) all.insert(all.end(), block.begin(), block.end());
  return all;
}
std::size_t enqueuedBlocks() {
  std::lock_guard<std::mutex> hold(S().lock);
  return S().pcm.size();
}
const std::vector<std::string>& calls() { return S().calls; }
void failNext(const std::string& function, int code) { S().failNext[function] = code; }
void failBaseformFor(const std::string& word) { S().failWord = word; }
int answerBaseform(const std::string& word) {
  const int rc = Answer("createBaseform", word);
  return rc == 0 && word == S().failWord ? 1 : rc;
}
const std::vector<std::string>& spoken() { return S().spoken; }

}  // namespace miravel::app::speechfake

std::uint32_t esrCreate(std::uint32_t* phEngine, EsrInitData* pInitData, const EsrPcmAttrs* pcm, EsrAttrs* attrs) {
  if (phEngine) *phEngine = 0;
  char valid[16];
  std::snprintf(valid, sizeof valid, "0x%X", attrs ? attrs->Valid : 0u);
  int sized = 0;  // images handed with their size
  for (int i = 0; pInitData && i < 11; ++i) sized += pInitData->pImages[i] && pInitData->ulSizes[i] > 0;
  return Answer("esrCreate", N(pcm ? pcm->ulSampleRate : 0) + ", " + N(pcm ? pcm->ulBitsPerSample : 0) + ", " +
                                 N(pcm ? pcm->ulChannels : 0) + ", mask=" + N(pInitData ? pInitData->ulMask : 0) +
                                 ", sized=" + N(sized) + ", Valid=" + valid);
}
std::uint32_t esrDestroy(std::uint32_t h, EsrInitData**) { return Answer("esrDestroy", N(h)); }
std::uint32_t esrStartEngineTask(std::uint32_t h, EsrTaskInfo* info, std::uint32_t stack) {
  if (info) *info = EsrTaskInfo{1, 1};
  return Answer("esrStartEngineTask", N(h) + ", " + N(stack));
}
std::uint32_t esrStopEngineTask(std::uint32_t h) { return Answer("esrStopEngineTask", N(h)); }
std::uint32_t esrRegisterErrorCB(std::uint32_t h, EsrErrorCB, void*) { return Answer("esrRegisterErrorCB", N(h)); }
std::uint32_t esrUnregisterErrorCB(std::uint32_t h, EsrErrorCB, void**) { return Answer("esrUnregisterErrorCB", N(h)); }
std::uint32_t esrRegisterAudioCB(std::uint32_t h, EsrAudioCB cb, void* data) {
  int rc = Answer("esrRegisterAudioCB", N(h));
  if (rc == 0) S().audioCB = cb, S().audioData = data;
  return rc;
}
std::uint32_t esrUnregisterAudioCB(std::uint32_t h, EsrAudioCB, void**) {
  S().audioCB = nullptr;
  return Answer("esrUnregisterAudioCB", N(h));
}
std::uint32_t esrRecoInitialize(std::uint32_t h) { return Answer("esrRecoInitialize", N(h)); }
std::uint32_t esrRecoUninitialize(std::uint32_t h) { return Answer("esrRecoUninitialize", N(h)); }
std::uint32_t esrRecoRegisterErrorCB(std::uint32_t h, EsrErrorCB cb, void* data) {
  int rc = Answer("esrRecoRegisterErrorCB", N(h));
  if (rc == 0) S().recoErrorCB = cb, S().recoErrorData = data;
  return rc;
}
std::uint32_t esrRecoUnregisterErrorCB(std::uint32_t h, EsrErrorCB, void**) {
  S().recoErrorCB = nullptr;
  return Answer("esrRecoUnregisterErrorCB", N(h));
}
std::uint32_t esrRecoRegisterStateChangeCB(std::uint32_t h, EsrRecoStateCB cb, void* data) {
  int rc = Answer("esrRecoRegisterStateChangeCB", N(h));
  if (rc == 0) S().stateCB = cb, S().stateData = data;
  return rc;
}
std::uint32_t esrRecoUnregisterStateChangeCB(std::uint32_t h, EsrRecoStateCB, void**) {
  S().stateCB = nullptr;
  return Answer("esrRecoUnregisterStateChangeCB", N(h));
}
std::uint32_t esrRecoRegisterVocab(std::uint32_t h, EsrVocabSetHandle set, std::uint32_t id, EsrRecoResultCB cb,
                                   void* data) {
  int rc = Answer("esrRecoRegisterVocab", N(h) + ", " + N(set) + ", " + N(id));
  if (rc == 0 || rc == 21) S().resultCB = cb, S().resultData = data;
  return rc;
}
std::uint32_t esrRecoUnregisterVocab(std::uint32_t h, EsrVocabSetHandle set, std::uint32_t id, void**) {
  return Answer("esrRecoUnregisterVocab", N(h) + ", " + N(set) + ", " + N(id));
}
std::uint32_t esrRecoEnableVocab(std::uint32_t h, EsrVocabSetHandle set, std::uint32_t id) {
  return Answer("esrRecoEnableVocab", N(h) + ", " + N(set) + ", " + N(id));
}
std::uint32_t esrRecoDisableVocab(std::uint32_t h, EsrVocabSetHandle set, std::uint32_t id) {
  return Answer("esrRecoDisableVocab", N(h) + ", " + N(set) + ", " + N(id));
}
// Listening runs the audio callback (state 0 at the start, 1 at the stop) on the calling thread, as
// the engine does in listening mode 0; the stop then delivers the scripted utterance: its result
// (or a recognition error) and the state change to ready.
std::uint32_t esrRecoStartListening(std::uint32_t h, std::uint32_t mode) {
  int rc = Answer("esrRecoStartListening", N(h) + ", " + N(mode));
  if (rc != 0) return rc;
  S().listening = true;
  if (S().audioCB) S().audioCB(h, 0, S().audioData);
  return 0;
}
std::uint32_t esrRecoStopListening(std::uint32_t h) {
  int rc = Answer("esrRecoStopListening", N(h));
  if (rc != 0) return rc;
  State& s = S();
  if (s.listening && s.audioCB) s.audioCB(h, 1, s.audioData);  // audio goes off only if it went on
  s.listening = false;
  if (s.recoError != 0) {
    if (s.recoErrorCB) s.recoErrorCB(h, s.recoError, s.recoErrorData);
  } else if (s.haveResult && s.resultCB) {
    s.resultCB(h, s.rejected, 7, 1, reinterpret_cast<EsrPhraseHandle>(&s.next), s.resultData);
  }
  if (s.stateCB) s.stateCB(h, 2, 1, s.stateData);
  return 0;
}
// The set and vocabulary a result is delivered for are 7 and 1; the text answers as the recognizer does: the size
// needed in *length, 3 when the buffer is smaller.
int esrVmgrQueryPhraseText(EsrVocabSetHandle set, std::uint32_t vocabId, EsrPhraseHandle handle, void* text,
                           std::uint32_t* length, std::uint32_t* stringType) {
  const FakePhrase* phrase = PhraseOf(handle);
  if (!phrase) return ESR_BAD_PHRASE;
  if (set != 7) return ESR_NO_VOCAB_SET;
  if (vocabId != 1) return 20;
  if (!length) return ESR_BAD_VALUE;
  if (stringType) *stringType = 0;
  const std::uint32_t need = static_cast<std::uint32_t>(phrase->text.size() + 1);
  const std::uint32_t room = *length;
  *length = need;
  if (!text) return 0;
  if (room < need) return ESR_ARRAY_SMALL;
  std::memcpy(text, phrase->text.c_str(), need);
  return 0;
}
int esrVmgrQueryPhraseAnnotations(EsrVocabSetHandle set, EsrPhraseHandle handle, EsrAnnotation* annots,
                                  std::uint32_t* count) {
  const FakePhrase* phrase = PhraseOf(handle);
  if (!phrase) return ESR_BAD_PHRASE;
  if (set != 7) return ESR_NO_VOCAB_SET;
  if (!count) return ESR_BAD_VALUE;
  int& answer = S().annotationAnswer;
  if (answer != 0) {
    int rc = answer;
    answer = 0;
    return rc;
  }
  std::uint32_t n = static_cast<std::uint32_t>(phrase->annots.size());
  if (annots) {
    if (*count < n) return ESR_ARRAY_SMALL;
    std::copy(phrase->annots.begin(), phrase->annots.begin() + n, annots);
  }
  *count = n;
  return 0;
}
std::uint32_t esrEnqueuePCM(std::uint32_t h, const void* pcm, std::uint32_t bytes, std::uint32_t* used) {
  (void)h;
  const auto* p = static_cast<const unsigned char*>(pcm);
  std::lock_guard<std::mutex> hold(S().lock);
  S().pcm.emplace_back(p, p + bytes);
  if (used) *used = bytes;
  return 0;
}
std::uint32_t esrAcbfInitialize(std::uint32_t h) { return Answer("esrAcbfInitialize", N(h)); }
std::uint32_t esrAcbfUninitialize(std::uint32_t h) { return Answer("esrAcbfUninitialize", N(h)); }

namespace {
// Registers or unregisters one of the baseform context's callbacks in the stand-in's slot.
template <class F>
int AcbfRegister(const char* name, std::uint32_t h, F& slot, void*& slotData, F cb, void* data) {
  const int rc = Answer(name, N(h));
  if (rc == 0) slot = cb, slotData = data;
  return rc;
}
template <class F>
int AcbfUnregister(const char* name, std::uint32_t h, F& slot, void*& slotData, F cb, void** data) {
  (void)cb;  // like the other stand-ins, an unregistration answers 0 unless told to fail
  const int rc = Answer(name, N(h));
  if (rc == 0) {
    if (data) *data = slotData;
    slot = nullptr, slotData = nullptr;
  }
  return rc;
}
}  // namespace

std::uint32_t esrAcbfRegisterErrorCB(std::uint32_t h, EsrErrorCB cb, void* data) {
  return AcbfRegister("esrAcbfRegisterErrorCB", h, S().acbfErrorCB, S().acbfErrorData, cb, data);
}
std::uint32_t esrAcbfUnregisterErrorCB(std::uint32_t h, EsrErrorCB cb, void** data) {
  return AcbfUnregister("esrAcbfUnregisterErrorCB", h, S().acbfErrorCB, S().acbfErrorData, cb, data);
}
std::uint32_t esrAcbfRegisterStateChangeCB(std::uint32_t h, EsrRecoStateCB cb, void* data) {
  return AcbfRegister("esrAcbfRegisterStateChangeCB", h, S().acbfStateCB, S().acbfStateData, cb, data);
}
std::uint32_t esrAcbfUnregisterStateChangeCB(std::uint32_t h, EsrRecoStateCB cb, void** data) {
  return AcbfUnregister("esrAcbfUnregisterStateChangeCB", h, S().acbfStateCB, S().acbfStateData, cb, data);
}
std::uint32_t esrAcbfRegisterResultCB(std::uint32_t h, EsrAcbfResultCB cb, void* data) {
  return AcbfRegister("esrAcbfRegisterResultCB", h, S().acbfResultCB, S().acbfResultData, cb, data);
}
std::uint32_t esrAcbfUnregisterResultCB(std::uint32_t h, EsrAcbfResultCB cb, void** data) {
  return AcbfUnregister("esrAcbfUnregisterResultCB", h, S().acbfResultCB, S().acbfResultData, cb, data);
}
int esrVmgrRegisterVocabSet(const void*, std::uint32_t, EsrVocabSetHandle* ph) {
  if (ph) *ph = 7;
  return Answer("esrVmgrRegisterVocabSet", "");
}
int esrVmgrUnregisterVocabSet(EsrVocabSetHandle set, const void**) {
  return Answer("esrVmgrUnregisterVocabSet", N(set));
}
int esrVmgrAddBaseformToList(EsrVocabSetHandle set, std::uint32_t list, const EsrBaseformInfo* info, const void*,
                             std::uint32_t len) {
  return Answer("esrVmgrAddBaseformToList",
                N(set) + ", " + N(list) + ", " + (info && info->text ? info->text : "") + ", " + N(len));
}
int esrVmgrRemoveBaseformFromList(EsrVocabSetHandle set, std::uint32_t list, const void* baseform, std::uint32_t len) {
  return Answer("esrVmgrRemoveBaseformFromList",
                N(set) + ", " + N(list) + ", " + std::string(static_cast<const char*>(baseform), len));
}
int esrVmgrCommitBaseformChanges() { return Answer("esrVmgrCommitBaseformChanges", ""); }

namespace miravel::tts {

qviHandle qviNew() {
  Answer("qviNew", "", 1);
  return reinterpret_cast<qviHandle>(new FakeVoice);
}
qviHandle qviDelete(qviHandle h) {
  Answer("qviDelete", h ? "instance" : "null");
  delete VoiceOf(h);
  return nullptr;
}
std::int32_t qviSetParam(qviHandle h, int id, std::int32_t value) {
  FakeVoice* voice = VoiceOf(h);
  int previous = voice && id >= 0 && id < 17 ? voice->params[id] : -1;
  if (voice && id >= 0 && id < 17) voice->params[id] = value;
  Answer("qviSetParam", N(id) + ", " + N(value), previous);
  return previous;
}
int qviAddText(qviHandle h, const char* text) {
  int rc = Answer("qviAddText", text ? text : "", h ? 1 : 0);
  if (rc == 1) {
    std::lock_guard<std::mutex> hold(S().lock);
    S().spoken.push_back(text ? text : "");
  }
  return rc;
}
int qviSynthesize(qviHandle h) { return Answer("qviSynthesize", "", h ? 1 : 0); }
int qviSynchronize(qviHandle h) { return Answer("qviSynchronize", "", h ? 1 : 0); }
// The fake gives no pronunciations: baseform generation through it finds no language engine, and the player
// skips the title as it does any title that cannot be converted.
qviHandle qviNewEx(std::uint32_t languageWord) {
  Answer("qviNewEx", N(static_cast<int>(languageWord)));
  return nullptr;
}
int qviGeneratePhonemes(qviHandle h, std::uint32_t, char*) { return Answer("qviGeneratePhonemes", "", h ? 0 : -1); }
void qviRegisterCallback(qviHandle h, QviCallback, std::uintptr_t) {
  Answer("qviRegisterCallback", h ? "instance" : "null");
}

}  // namespace miravel::tts
