// Recording stand-ins for the recognizer and speech output functions, so that the player runs and
// is tested before those libraries are linked.
#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "miravel/app/speechapi/esr.h"
#include "miravel/app/speechapi/qvi.h"
#include "miravel/app/speechfake.h"

// Implements the esr and qvi functions with no engine behind them: they note calls as text lines,
// answer a scripted or default code and keep the registered callbacks. One process-wide State,
// reached through S(), joins them to the speechfake functions that a test uses to script answers
// and read back what was recorded. A test first scripts an utterance or an error, the code under
// test registers its callbacks, and starting and then stopping listening runs those callbacks on
// the calling thread. The phrase handle that the result callback receives points at the EsrResult
// kept in that State, and the two phrase queries read from it.
struct EsrResult {
  std::string text;
  std::vector<EsrAnnotation> annots;
};

// Starts with zeros, so the first set of a parameter reports 0 as the previous value. Valid ids
// are 0 to 16.
struct QviInstance {
  int params[17] = {};
};

namespace {

struct State {
  std::mutex lock;
  std::vector<std::string> calls;
  std::vector<std::string> spoken;
  // Keyed by function name; Answer erases an entry when it uses it, so each scripted code serves
  // one call.
  std::map<std::string, int> failNext;
  std::string failWord;
  // Registered callbacks and the utterance the next stop delivers.
  EsrAudioCallback audioCB = nullptr;
  void* audioData = nullptr;
  EsrErrorCallback recoErrorCB = nullptr;
  void* recoErrorData = nullptr;
  EsrStateCallback stateCB = nullptr;
  void* stateData = nullptr;
  EsrResultCallback resultCB = nullptr;
  void* resultData = nullptr;
  EsrErrorCallback acbfErrorCB = nullptr;
  void* acbfErrorData = nullptr;
  EsrStateCallback acbfStateCB = nullptr;
  void* acbfStateData = nullptr;
  EsrBaseformResultCallback acbfResultCB = nullptr;
  void* acbfResultData = nullptr;
  // True between a successful start and the next successful stop; it keeps a stop without a start
  // from running the audio callback.
  bool listening = false;
  bool haveResult = false;
  int rejected = 0;
  int recoError = 0;
  // Handed to the result callback by address and not used up by a stop, so later stops deliver the
  // same utterance until another is scripted.
  EsrResult next;
  int annotationAnswer = 0;
  std::vector<std::vector<unsigned char>> pcm;
};

State& S() {
  static State s;
  return s;
}

// Takes the lock itself, and std::mutex is not recursive, so a caller must not hold it. `ok` is
// the code given when nothing is scripted: 0 for the esr functions, 1 for a qvi call that
// succeeds. After FailNext("esrRecoInitialize", 5), the next call with handle 0 logs
// "esrRecoInitialize(0) = 5" and returns 5; the one after it returns 0 again.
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

namespace speechfake {

bool AcbfRegistered() { return S().acbfErrorCB || S().acbfStateCB || S().acbfResultCB; }
// Calls the callback directly with engine handle 0 and returns its answer, or -1 if none is
// registered. Nothing is added to the call list.
int AcbfDeliver(const void* record, std::uint32_t size) {
  return S().acbfResultCB ? S().acbfResultCB(0, record, size, S().acbfResultData) : -1;
}
int AcbfError(int code) { return S().acbfErrorCB ? S().acbfErrorCB(0, code, S().acbfErrorData) : -1; }
void AcbfState(int oldState, int newState) {
  if (S().acbfStateCB) S().acbfStateCB(0, oldState, newState, S().acbfStateData);
}

void Reset() {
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
void NextResult(const std::string& text, const std::vector<std::int32_t>& codes, bool rejected,
                const std::vector<std::string>& listWords) {
  State& s = S();
  // A result and a recognition error exclude each other: scripting one clears the other, so a stop
  // delivers at most one of them.
  s.haveResult = true;
  s.recoError = 0;
  s.rejected = rejected ? 1 : 0;
  s.next.text = text;
  s.next.annots.clear();
  // Codes come first, then one annotation for each list word, holding its index and not its text.
  // Codes {2000} with one list word give {0, 2000, 0} and {2, 0, 0}.
  for (std::int32_t code : codes) s.next.annots.push_back(EsrAnnotation{0, code, 0});
  for (std::size_t i = 0; i < listWords.size(); ++i)
    s.next.annots.push_back(EsrAnnotation{2, 0, static_cast<std::int32_t>(i)});
}
// Code 0 leaves neither a result nor an error, so the next stop reports only the audio and state
// changes.
void NextRecoError(int code) {
  State& s = S();
  s.haveResult = false;
  s.recoError = code;
}
void FailAnnotationQuery(int code) { S().annotationAnswer = code; }
// Joins the blocks in the order they were enqueued; the borders between them show only in the
// EnqueuedBlocks count.
std::vector<unsigned char> EnqueuedPCM() {
  std::lock_guard<std::mutex> hold(S().lock);
  std::vector<unsigned char> all;
  for (const auto& block : S().pcm) all.insert(all.end(), block.begin(), block.end());
  return all;
}
std::size_t EnqueuedBlocks() {
  std::lock_guard<std::mutex> hold(S().lock);
  return S().pcm.size();
}
const std::vector<std::string>& Calls() { return S().calls; }
void FailNext(const std::string& function, int code) { S().failNext[function] = code; }
void FailBaseformFor(const std::string& word) { S().failWord = word; }
int AnswerBaseform(const std::string& word) {
  const int rc = Answer("createBaseform", word);
  // The failing word is checked after the call was recorded, so its line still reads "= 0" while
  // the caller gets 1. Unlike a FailNext code, the word keeps failing until it is replaced or
  // Reset runs. A code scripted through FailNext takes precedence.
  return rc == 0 && word == S().failWord ? 1 : rc;
}
const std::vector<std::string>& Spoken() { return S().spoken; }

}  // namespace speechfake

// Null structures are logged as zeros. With 11025 Hz, 16 bits, one channel, mask 0 and Valid 0x20
// the line is "esrCreate(11025, 16, 1, mask=0, Valid=0x20) = 0".
int esrCreate(EsrEngineHandle* phEngine, EsrInitData* pInitData, const EsrPcmAttrs* pcm, EsrAttrs* attrs) {
  if (phEngine) *phEngine = 0;
  char valid[16];
  std::snprintf(valid, sizeof valid, "0x%X", attrs ? attrs->Valid : 0u);
  return Answer("esrCreate", N(pcm ? pcm->sampleRate : 0) + ", " + N(pcm ? pcm->bitsPerSample : 0) + ", " +
                                 N(pcm ? pcm->channels : 0) + ", mask=" + N(pInitData ? pInitData->mask : 0) +
                                 ", Valid=" + valid);
}
int esrDestroy(EsrEngineHandle h, EsrInitData**) { return Answer("esrDestroy", N(h)); }
int esrStartEngineTask(EsrEngineHandle h, EsrTaskInfo* info, std::uint32_t stack) {
  if (info) *info = EsrTaskInfo{1, 1};
  return Answer("esrStartEngineTask", N(h) + ", " + N(stack));
}
int esrStopEngineTask(EsrEngineHandle h) { return Answer("esrStopEngineTask", N(h)); }
int esrRegisterErrorCB(EsrEngineHandle h, EsrErrorCallback, void*) { return Answer("esrRegisterErrorCB", N(h)); }
int esrUnregisterErrorCB(EsrEngineHandle h, EsrErrorCallback, void**) { return Answer("esrUnregisterErrorCB", N(h)); }
int esrRegisterAudioCB(EsrEngineHandle h, EsrAudioCallback cb, void* data) {
  int rc = Answer("esrRegisterAudioCB", N(h));
  // The callback is stored only when the registration succeeds, so a scripted failure leaves the
  // earlier slot as it was.
  if (rc == 0) S().audioCB = cb, S().audioData = data;
  return rc;
}
int esrUnregisterAudioCB(EsrEngineHandle h, EsrAudioCallback, void**) {
  S().audioCB = nullptr;
  return Answer("esrUnregisterAudioCB", N(h));
}
int esrRecoInitialize(EsrEngineHandle h) { return Answer("esrRecoInitialize", N(h)); }
int esrRecoUninitialize(EsrEngineHandle h) { return Answer("esrRecoUninitialize", N(h)); }
int esrRecoRegisterErrorCB(EsrEngineHandle h, EsrErrorCallback cb, void* data) {
  int rc = Answer("esrRecoRegisterErrorCB", N(h));
  if (rc == 0) S().recoErrorCB = cb, S().recoErrorData = data;
  return rc;
}
int esrRecoUnregisterErrorCB(EsrEngineHandle h, EsrErrorCallback, void**) {
  S().recoErrorCB = nullptr;
  return Answer("esrRecoUnregisterErrorCB", N(h));
}
int esrRecoRegisterStateChangeCB(EsrEngineHandle h, EsrStateCallback cb, void* data) {
  int rc = Answer("esrRecoRegisterStateChangeCB", N(h));
  if (rc == 0) S().stateCB = cb, S().stateData = data;
  return rc;
}
int esrRecoUnregisterStateChangeCB(EsrEngineHandle h, EsrStateCallback, void**) {
  S().stateCB = nullptr;
  return Answer("esrRecoUnregisterStateChangeCB", N(h));
}
int esrRecoRegisterVocab(EsrEngineHandle h, EsrVocabSetHandle set, std::uint32_t id, EsrResultCallback cb, void* data) {
  int rc = Answer("esrRecoRegisterVocab", N(h) + ", " + N(set) + ", " + N(id));
  // Answer 21 also keeps the callback, so a test can script that code and still have results
  // delivered.
  if (rc == 0 || rc == 21) S().resultCB = cb, S().resultData = data;
  return rc;
}
int esrRecoUnregisterVocab(EsrEngineHandle h, EsrVocabSetHandle set, std::uint32_t id, void**) {
  return Answer("esrRecoUnregisterVocab", N(h) + ", " + N(set) + ", " + N(id));
}
int esrRecoEnableVocab(EsrEngineHandle h, EsrVocabSetHandle set, std::uint32_t id) {
  return Answer("esrRecoEnableVocab", N(h) + ", " + N(set) + ", " + N(id));
}
int esrRecoDisableVocab(EsrEngineHandle h, EsrVocabSetHandle set, std::uint32_t id) {
  return Answer("esrRecoDisableVocab", N(h) + ", " + N(set) + ", " + N(id));
}
// Listening runs the audio callback (state 0 at the start, 1 at the stop) on the calling thread, as
// the engine does in listening mode 0; the stop then delivers the scripted utterance: its result
// (or a recognition error) and the state change to ready.
int esrRecoStartListening(EsrEngineHandle h, std::uint32_t mode) {
  int rc = Answer("esrRecoStartListening", N(h) + ", " + N(mode));
  if (rc != 0) return rc;
  // Set before the callback runs. Answer has released the lock by now, so the callback may itself
  // call functions that take it, such as esrEnqueuePCM.
  S().listening = true;
  if (S().audioCB) S().audioCB(h, 0, S().audioData);
  return 0;
}
// The order is fixed: audio off, then the error or the result, then the state change from 2 to 1.
// A scripted failure returns before any of this, leaving the listening flag set.
int esrRecoStopListening(EsrEngineHandle h) {
  int rc = Answer("esrRecoStopListening", N(h));
  if (rc != 0) return rc;
  State& s = S();
  if (s.listening && s.audioCB) s.audioCB(h, 1, s.audioData);  // audio goes off only if it went on
  s.listening = false;
  if (s.recoError != 0) {
    if (s.recoErrorCB) s.recoErrorCB(h, s.recoError, s.recoErrorData);
  } else if (s.haveResult && s.resultCB) {
    s.resultCB(h, s.rejected, 7, 1, &s.next, s.resultData);
  }
  if (s.stateCB) s.stateCB(h, 2, 1, s.stateData);
  return 0;
}
int esrVmgrQueryPhraseText(EsrPhraseHandle phrase, char* text, std::uint32_t size) {
  if (!phrase || !text || size == 0) return 3;
  // One byte is kept for the terminator, which std::string::copy does not write. "next song" with
  // size 5 gives "next", and the answer is still 0.
  std::size_t n = std::min<std::size_t>(phrase->text.size(), size - 1);
  phrase->text.copy(text, n);
  text[n] = 0;
  return 0;
}
int esrVmgrQueryPhraseAnnotations(EsrPhraseHandle phrase, EsrAnnotation* annots, std::uint32_t* count) {
  if (!phrase || !count) return 3;
  // Used up by one query, including one that only asks for the count; a query refused for a null
  // argument leaves it in place.
  int& answer = S().annotationAnswer;
  if (answer != 0) {
    int rc = answer;
    answer = 0;
    return rc;
  }
  std::uint32_t n = static_cast<std::uint32_t>(phrase->annots.size());
  // Without an array only the count is reported, so a caller can size its buffer first. With one,
  // `count` is the capacity on entry and the number copied on return: three annotations and a
  // capacity of 2 copy two and set it to 2.
  if (annots) {
    if (*count < n) n = *count;
    std::copy(phrase->annots.begin(), phrase->annots.begin() + n, annots);
  }
  *count = n;
  return 0;
}
int esrEnqueuePCM(EsrEngineHandle h, const void* pcm, std::uint32_t bytes, std::uint32_t* used) {
  (void)h;
  const auto* p = static_cast<const unsigned char*>(pcm);
  std::lock_guard<std::mutex> hold(S().lock);
  // Copies the bytes, so the caller may reuse its buffer at once. Each call makes one block, and
  // the call list gets no line for it.
  S().pcm.emplace_back(p, p + bytes);
  if (used) *used = bytes;
  return 0;
}
int esrAcbfInitialize(EsrEngineHandle h) { return Answer("esrAcbfInitialize", N(h)); }
int esrAcbfUninitialize(EsrEngineHandle h) { return Answer("esrAcbfUninitialize", N(h)); }

namespace {
// Registers or unregisters one of the baseform context's callbacks in the stand-in's slot.
template <class F>
int AcbfRegister(const char* name, EsrEngineHandle h, F& slot, void*& slotData, F cb, void* data) {
  const int rc = Answer(name, N(h));
  // `slot` and `slotData` refer to fields of the shared State and change together, only on answer
  // 0.
  if (rc == 0) slot = cb, slotData = data;
  return rc;
}
template <class F>
int AcbfUnregister(const char* name, EsrEngineHandle h, F& slot, void*& slotData, F cb, void** data) {
  (void)cb;  // like the other stand-ins, an unregistration answers 0 unless told to fail
  const int rc = Answer(name, N(h));
  // On success the user data given at registration goes back through `data`, so the owner can
  // release it. After a scripted failure the callback stays registered and can still be called.
  if (rc == 0) {
    if (data) *data = slotData;
    slot = nullptr, slotData = nullptr;
  }
  return rc;
}
}  // namespace

int esrAcbfRegisterErrorCB(EsrEngineHandle h, EsrErrorCallback cb, void* data) {
  return AcbfRegister("esrAcbfRegisterErrorCB", h, S().acbfErrorCB, S().acbfErrorData, cb, data);
}
int esrAcbfUnregisterErrorCB(EsrEngineHandle h, EsrErrorCallback cb, void** data) {
  return AcbfUnregister("esrAcbfUnregisterErrorCB", h, S().acbfErrorCB, S().acbfErrorData, cb, data);
}
int esrAcbfRegisterStateChangeCB(EsrEngineHandle h, EsrStateCallback cb, void* data) {
  return AcbfRegister("esrAcbfRegisterStateChangeCB", h, S().acbfStateCB, S().acbfStateData, cb, data);
}
int esrAcbfUnregisterStateChangeCB(EsrEngineHandle h, EsrStateCallback cb, void** data) {
  return AcbfUnregister("esrAcbfUnregisterStateChangeCB", h, S().acbfStateCB, S().acbfStateData, cb, data);
}
int esrAcbfRegisterResultCB(EsrEngineHandle h, EsrBaseformResultCallback cb, void* data) {
  return AcbfRegister("esrAcbfRegisterResultCB", h, S().acbfResultCB, S().acbfResultData, cb, data);
}
int esrAcbfUnregisterResultCB(EsrEngineHandle h, EsrBaseformResultCallback cb, void** data) {
  return AcbfUnregister("esrAcbfUnregisterResultCB", h, S().acbfResultCB, S().acbfResultData, cb, data);
}
int esrVmgrRegisterVocabSet(const void*, EsrVocabSetHandle* ph) {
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

// The answer is only recorded: a scripted code changes the logged line, and the caller still gets
// an instance, which it must give to qviDelete.
qviHandle qviNew() {
  Answer("qviNew", "", 1);
  return new QviInstance;
}
qviHandle qviDelete(qviHandle h) {
  Answer("qviDelete", h ? "instance" : "null");
  delete h;
  return nullptr;
}
// Returns the value that was set before, or -1 for a null handle or an id outside 0 to 16. Setting
// a parameter of a new instance to 50 and then to 80 returns 0 and then 50. A scripted code alters
// only the log.
int qviSetParam(qviHandle h, int id, int value) {
  int previous = h && id >= 0 && id < 17 ? h->params[id] : -1;
  if (h && id >= 0 && id < 17) h->params[id] = value;
  Answer("qviSetParam", N(id) + ", " + N(value), previous);
  return previous;
}
int qviAddText(qviHandle h, const char* text) {
  int rc = Answer("qviAddText", text ? text : "", h ? 1 : 0);
  // Only text that was accepted counts as spoken; a null handle or a scripted code other than 1
  // leaves the list unchanged. Answer has to return before the lock is taken here.
  if (rc == 1) {
    std::lock_guard<std::mutex> hold(S().lock);
    S().spoken.push_back(text ? text : "");
  }
  return rc;
}
int qviSynthesize(qviHandle h) { return Answer("qviSynthesize", "", h ? 1 : 0); }
int qviSynchronize(qviHandle h) { return Answer("qviSynchronize", "", h ? 1 : 0); }
