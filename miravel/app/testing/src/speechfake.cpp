// Recording fakes of the recognizer's and the speech output's interfaces, for the player's unit tests: each
// call is recorded, answers can be scripted, and listening delivers a scripted utterance.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "miravel/app/speechfake.h"
#include "miravel/recognizer/acbf.h"
#include "miravel/recognizer/esr.h"
#include "miravel/recognizer/reco.h"
#include "miravel/recognizer/vmgr.h"
#include "miravel/tts/qvi/qvi.h"

namespace {

// The speech output instance the fake hands out as a handle.
struct FakeVoice {
  // Parameter ids 0 to 16, all zero in a new voice; qviSetParam answers -1 for an id outside them.
  int params[17] = {};
};

// The handle is simply the address of the object qviNew made, so it is valid only until qviDelete;
// a null handle gives a null pointer, which the callers test for.
FakeVoice* voiceOf(miravel::tts::qviHandle handle) { return reinterpret_cast<FakeVoice*>(handle); }

// A scripted utterance; the phrase handle the result callback gets points at one.
struct FakePhrase {
  std::string text;
  // nextResult puts the scripted codes first and then one entry for each list word;
  // esrVmgrQueryPhraseAnnotations copies them out in that order.
  std::vector<EsrAnnotation> annots;
};

const FakePhrase* phraseOf(EsrPhraseHandle handle) { return reinterpret_cast<const FakePhrase*>(handle); }

// The one state behind all the fakes. The lock covers the call record, the queued sound and the
// lists; the callback slots and the scripted utterance are read and written without it. The mutex
// is not recursive, so nothing may call answerCall while holding it.
struct State {
  std::mutex lock;
  std::vector<std::string> calls;
  std::vector<std::string> spoken;
  // Scripted answers by function name, each used up by the next call of that function.
  std::map<std::string, int> failNext;
  std::map<std::string, std::function<void()>> atNext;
  // Unlike failNext this is not used up: the word goes on failing until reset or another
  // failBaseformFor.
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
  std::size_t queueRoom = SIZE_MAX;  // what esrEnqueuePCM still takes
  bool listening = false;
  // A stop does not clear it, so each later stop delivers the same utterance until nextResult,
  // nextRecoError or reset changes it.
  bool haveResult = false;
  std::uint32_t rejected = 0;
  std::uint32_t recoError = 0;
  FakePhrase next;
  int annotationAnswer = 0;
  // One entry for each esrEnqueuePCM call, an empty one when the queue had no room left.
  std::vector<std::vector<unsigned char>> pcm;
  // What the vocabulary set's lists hold: for each list, the records added (and not taken out since the
  // set was registered) with the word each was added for.
  std::map<std::uint32_t, std::map<std::string, std::string>> lists;
};

// Built at the first call, so it is ready even for code that runs while other static objects are
// still being set up.
State& fakeState() {
  static State s;
  return s;
}

// The common path of most fakes: runs the action set for this function, picks the answer, records
// the call and returns the answer. The action runs first, so it can still script the answer of
// this very call with failNext, and calls it makes itself are recorded ahead of this one. After
// failNext("esrDestroy", 5), esrDestroy(0) records "esrDestroy(0) = 5" and the call after it
// answers 0 again.
int answerCall(const std::string& function, const std::string& args, int ok = 0) {
  State& s = fakeState();
  std::function<void()> action;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    if (auto it = s.atNext.find(function); it != s.atNext.end()) {
      action = std::move(it->second);
      // Taken out before it runs, so an action that calls the same function does not set itself
      // off again.
      s.atNext.erase(it);
    }
  }
  // Run with the lock released: an action may call other fakes, and those take the same lock.
  if (action) action();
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

std::string num(long long v) { return std::to_string(v); }

}  // namespace

namespace miravel::app::speechfake {

// Several records added for one word give that word once. Asking for a list nothing was added to
// gives an empty set.
std::set<std::string> listWords(std::uint32_t list) {
  State& s = fakeState();
  std::lock_guard<std::mutex> hold(s.lock);
  std::set<std::string> words;
  for (const auto& [record, word] : s.lists[list]) words.insert(word);
  return words;
}

bool acbfRegistered() { return fakeState().acbfErrorCB || fakeState().acbfStateCB || fakeState().acbfResultCB; }
// Plays the engine's part: calls the registered result callback on the test's own thread, with
// engine handle 0 and no lock held, and returns the callback's answer, or -1 when none is
// registered.
int acbfDeliver(const void* record, std::uint32_t size) {
  return fakeState().acbfResultCB ? fakeState().acbfResultCB(0, record, size, fakeState().acbfResultData) : -1;
}
int acbfError(int code) {
  return fakeState().acbfErrorCB ? fakeState().acbfErrorCB(0, code, fakeState().acbfErrorData) : -1;
}
void acbfState(int oldState, int newState) {
  if (fakeState().acbfStateCB) fakeState().acbfStateCB(0, oldState, newState, fakeState().acbfStateData);
}

// Drops the record and the scripted answers and actions. The recognizer's own callback slots and
// the vocabulary lists stay; the lists are emptied when a set is registered or unregistered.
void reset() {
  State& s = fakeState();
  std::lock_guard<std::mutex> hold(s.lock);
  s.calls.clear();
  s.spoken.clear();
  s.failNext.clear();
  s.atNext.clear();
  s.failWord.clear();
  s.queueRoom = SIZE_MAX;
  s.listening = false;
  s.haveResult = false;
  s.recoError = 0;
  s.annotationAnswer = 0;
  s.pcm.clear();
  s.acbfErrorCB = nullptr, s.acbfErrorData = nullptr;
  s.acbfStateCB = nullptr, s.acbfStateData = nullptr;
  s.acbfResultCB = nullptr, s.acbfResultData = nullptr;
}
// Scripts what each following stop delivers. Of the list words only the number counts: each
// becomes an annotation holding its index, and the strings are not kept. Codes {5} with two list
// words give {0, 5, 0}, {2, 0, 0} and {2, 0, 1}.
void nextResult(const std::string& text, const std::vector<std::int32_t>& codes, bool rejected,
                const std::vector<std::string>& listWords) {
  State& s = fakeState();
  s.haveResult = true;
  // A stop looks at the error first, so one left from before would hide this result.
  s.recoError = 0;
  s.rejected = rejected ? 1 : 0;
  s.next.text = text;
  s.next.annots.clear();
  for (std::int32_t code : codes) s.next.annots.push_back(EsrAnnotation{0, code, 0});
  for (std::size_t i = 0; i < listWords.size(); ++i)
    s.next.annots.push_back(EsrAnnotation{2, 0, static_cast<std::int32_t>(i)});
}
// The next stops report this error in place of a result. With code 0 a stop delivers neither, only
// the state change.
void nextRecoError(int code) {
  State& s = fakeState();
  s.haveResult = false;
  s.recoError = code;
}
// Affects a single annotation query; the one after it answers from the utterance again.
void failAnnotationQuery(int code) { fakeState().annotationAnswer = code; }
std::vector<unsigned char> enqueuedPCM() {
  std::lock_guard<std::mutex> hold(fakeState().lock);
  std::vector<unsigned char> all;
  for (const auto& block : fakeState().pcm) all.insert(all.end(), block.begin(), block.end());
  return all;
}
// Sets the bytes still to be taken, replacing what was left. Each esrEnqueuePCM lowers it and
// nothing in the fake drains the queue, so it only grows by another call here or by reset.
void queueRoom(std::size_t bytes) {
  std::lock_guard<std::mutex> hold(fakeState().lock);
  fakeState().queueRoom = bytes;
}

// Counts the calls that offered sound, not the full blocks taken: with room for a block and a
// half, six offers still count as 6.
std::size_t enqueuedBlocks() {
  std::lock_guard<std::mutex> hold(fakeState().lock);
  return fakeState().pcm.size();
}
// A reference to the live record: it grows with later calls and is emptied by reset, so copy it to
// compare before and after.
const std::vector<std::string>& calls() { return fakeState().calls; }
// The name must be the one the fake passes to answerCall. For functions that answer 1 on success,
// such as qviAddText, the failing code is 0. Functions that do not go through answerCall, such as
// esrEnqueuePCM, take no notice of it, and qviNew, qviNewEx and qviSetParam change only the
// recorded answer.
void failNext(const std::string& function, int code) { fakeState().failNext[function] = code; }
void failBaseformFor(const std::string& word) { fakeState().failWord = word; }
// A code scripted for "createBaseform" comes before the failing word. When the word makes it fail,
// 1 is returned, but the call was already recorded with 0.
int answerBaseform(const std::string& word) {
  const int rc = answerCall("createBaseform", word);
  return rc == 0 && word == fakeState().failWord ? 1 : rc;
}
// Holds one action for each function: a second one set before the call replaces the first. It runs
// on the thread that makes the call.
void atNextCall(const std::string& function, std::function<void()> action) {
  State& s = fakeState();
  std::lock_guard<std::mutex> hold(s.lock);
  s.atNext[function] = std::move(action);
}
const std::vector<std::string>& spoken() { return fakeState().spoken; }

}  // namespace miravel::app::speechfake

// Hands out engine handle 0 and records the sound format and the init data in one line, such as
// "esrCreate(11025, 16, 1, mask=0, sized=2, Valid=0x1) = 0". Null arguments are recorded as zeros.
std::uint32_t esrCreate(std::uint32_t* phEngine, EsrInitData* pInitData, const EsrPcmAttrs* pcm, EsrAttrs* attrs) {
  if (phEngine) *phEngine = 0;
  char valid[16];
  std::snprintf(valid, sizeof valid, "0x%X", attrs ? attrs->Valid : 0u);
  int sized = 0;  // images handed with their size
  // Adds one for each of the 11 slots that has both an image and a size; without init data the
  // loop does not start.
  for (int i = 0; pInitData && i < 11; ++i) sized += pInitData->pImages[i] && pInitData->ulSizes[i] > 0;
  return answerCall("esrCreate", num(pcm ? pcm->ulSampleRate : 0) + ", " + num(pcm ? pcm->ulBitsPerSample : 0) + ", " +
                                     num(pcm ? pcm->ulChannels : 0) +
                                     ", mask=" + num(pInitData ? pInitData->ulMask : 0) + ", sized=" + num(sized) +
                                     ", Valid=" + valid);
}
std::uint32_t esrDestroy(std::uint32_t h, EsrInitData**) { return answerCall("esrDestroy", num(h)); }
std::uint32_t esrStartEngineTask(std::uint32_t h, EsrTaskInfo* info, std::uint32_t stack) {
  if (info) *info = EsrTaskInfo{1, 1};
  return answerCall("esrStartEngineTask", num(h) + ", " + num(stack));
}
std::uint32_t esrStopEngineTask(std::uint32_t h) { return answerCall("esrStopEngineTask", num(h)); }
// Only recorded: the fake does not keep this callback and has no way to call it.
std::uint32_t esrRegisterErrorCB(std::uint32_t h, EsrErrorCB, void*) {
  return answerCall("esrRegisterErrorCB", num(h));
}
std::uint32_t esrUnregisterErrorCB(std::uint32_t h, EsrErrorCB, void**) {
  return answerCall("esrUnregisterErrorCB", num(h));
}
std::uint32_t esrRegisterAudioCB(std::uint32_t h, EsrAudioCB cb, void* data) {
  int rc = answerCall("esrRegisterAudioCB", num(h));
  // Kept only on success, so a registration scripted to fail leaves the slot as it was.
  if (rc == 0) fakeState().audioCB = cb, fakeState().audioData = data;
  return rc;
}
std::uint32_t esrUnregisterAudioCB(std::uint32_t h, EsrAudioCB, void**) {
  // Cleared before the answer is chosen, so the callback is gone even when the call is scripted to
  // fail; acbfUnregister below keeps its slot in that case.
  fakeState().audioCB = nullptr;
  return answerCall("esrUnregisterAudioCB", num(h));
}
std::uint32_t esrRecoInitialize(std::uint32_t h) { return answerCall("esrRecoInitialize", num(h)); }
std::uint32_t esrRecoUninitialize(std::uint32_t h) { return answerCall("esrRecoUninitialize", num(h)); }
std::uint32_t esrRecoRegisterErrorCB(std::uint32_t h, EsrErrorCB cb, void* data) {
  int rc = answerCall("esrRecoRegisterErrorCB", num(h));
  if (rc == 0) fakeState().recoErrorCB = cb, fakeState().recoErrorData = data;
  return rc;
}
std::uint32_t esrRecoUnregisterErrorCB(std::uint32_t h, EsrErrorCB, void**) {
  fakeState().recoErrorCB = nullptr;
  return answerCall("esrRecoUnregisterErrorCB", num(h));
}
std::uint32_t esrRecoRegisterStateChangeCB(std::uint32_t h, EsrRecoStateCB cb, void* data) {
  int rc = answerCall("esrRecoRegisterStateChangeCB", num(h));
  if (rc == 0) fakeState().stateCB = cb, fakeState().stateData = data;
  return rc;
}
std::uint32_t esrRecoUnregisterStateChangeCB(std::uint32_t h, EsrRecoStateCB, void**) {
  fakeState().stateCB = nullptr;
  return answerCall("esrRecoUnregisterStateChangeCB", num(h));
}
std::uint32_t esrRecoRegisterVocab(std::uint32_t h, EsrVocabSetHandle set, std::uint32_t id, EsrRecoResultCB cb,
                                   void* data) {
  int rc = answerCall("esrRecoRegisterVocab", num(h) + ", " + num(set) + ", " + num(id));
  // Answer 21 still counts as registered here, so a test can script it and go on getting results.
  // There is one slot for all vocabularies: the last registration receives the results.
  if (rc == 0 || rc == 21) fakeState().resultCB = cb, fakeState().resultData = data;
  return rc;
}
std::uint32_t esrRecoUnregisterVocab(std::uint32_t h, EsrVocabSetHandle set, std::uint32_t id, void**) {
  return answerCall("esrRecoUnregisterVocab", num(h) + ", " + num(set) + ", " + num(id));
}
std::uint32_t esrRecoEnableVocab(std::uint32_t h, EsrVocabSetHandle set, std::uint32_t id) {
  return answerCall("esrRecoEnableVocab", num(h) + ", " + num(set) + ", " + num(id));
}
std::uint32_t esrRecoDisableVocab(std::uint32_t h, EsrVocabSetHandle set, std::uint32_t id) {
  return answerCall("esrRecoDisableVocab", num(h) + ", " + num(set) + ", " + num(id));
}
// Listening runs the audio callback (state 0 at the start, 1 at the stop) on the calling thread, as
// the engine does in listening mode 0; the stop then delivers the scripted utterance: its result
// (or a recognition error) and the state change to ready.
std::uint32_t esrRecoStartListening(std::uint32_t h, std::uint32_t mode) {
  int rc = answerCall("esrRecoStartListening", num(h) + ", " + num(mode));
  // A refused start leaves the listening flag alone and does not run the audio callback.
  if (rc != 0) return rc;
  // Set before the callback runs, so a stop made from inside it still turns the audio off.
  fakeState().listening = true;
  if (fakeState().audioCB) fakeState().audioCB(h, 0, fakeState().audioData);
  return 0;
}
std::uint32_t esrRecoStopListening(std::uint32_t h) {
  int rc = answerCall("esrRecoStopListening", num(h));
  if (rc != 0) return rc;
  State& s = fakeState();
  if (s.listening && s.audioCB) s.audioCB(h, 1, s.audioData);  // audio goes off only if it went on
  s.listening = false;
  // The error comes before a result. This part does not depend on listening: a stop without a
  // start also delivers.
  if (s.recoError != 0) {
    if (s.recoErrorCB) s.recoErrorCB(h, s.recoError, s.recoErrorData);
  } else if (s.haveResult && s.resultCB) {
    // The handle points into the shared state, so the text and annotations it gives change with
    // the next nextResult. 7 and 1 are the values the query functions below insist on.
    s.resultCB(h, s.rejected, 7, 1, reinterpret_cast<EsrPhraseHandle>(&s.next), s.resultData);
  }
  // Last in every case, so whoever waits for the ready state has already had the result or the
  // error.
  if (s.stateCB) s.stateCB(h, 2, 1, s.stateData);
  return 0;
}
// The set and vocabulary a result is delivered for are 7 and 1; the text answers as the recognizer does: the size
// needed in *length, 3 when the buffer is smaller.
int esrVmgrQueryPhraseText(EsrVocabSetHandle set, std::uint32_t vocabId, EsrPhraseHandle handle, void* text,
                           std::uint32_t* length, std::uint32_t* stringType) {
  const FakePhrase* phrase = phraseOf(handle);
  if (!phrase) return ESR_BAD_PHRASE;
  if (set != 7) return ESR_NO_VOCAB_SET;
  if (vocabId != 1) return 20;
  if (!length) return ESR_BAD_VALUE;
  if (stringType) *stringType = 0;
  // Counts the closing zero: "load c" needs 7 bytes.
  const std::uint32_t need = static_cast<std::uint32_t>(phrase->text.size() + 1);
  // Read before *length is overwritten with the size needed, which the caller gets even when its
  // buffer is too small.
  const std::uint32_t room = *length;
  *length = need;
  // Without a buffer this is a question for the size only, and succeeds.
  if (!text) return 0;
  if (room < need) return ESR_ARRAY_SMALL;
  std::memcpy(text, phrase->text.c_str(), need);
  return 0;
}
int esrVmgrQueryPhraseAnnotations(EsrVocabSetHandle set, EsrPhraseHandle handle, EsrAnnotation* annots,
                                  std::uint32_t* count) {
  const FakePhrase* phrase = phraseOf(handle);
  if (!phrase) return ESR_BAD_PHRASE;
  if (set != 7) return ESR_NO_VOCAB_SET;
  if (!count) return ESR_BAD_VALUE;
  // A reference, so that setting it to 0 below uses up the scripted answer. A call turned away by
  // the checks above leaves it for the next.
  int& answer = fakeState().annotationAnswer;
  if (answer != 0) {
    int rc = answer;
    answer = 0;
    return rc;
  }
  std::uint32_t n = static_cast<std::uint32_t>(phrase->annots.size());
  if (annots) {
    // Returns before *count is written; to learn the number needed, the caller asks with no array.
    if (*count < n) return ESR_ARRAY_SMALL;
    std::copy(phrase->annots.begin(), phrase->annots.begin() + n, annots);
  }
  *count = n;
  return 0;
}
// Stands for the recognizer's queue: keeps as much of the block as there is room for and reports
// the rest as not taken. It is not entered in the call record; enqueuedPCM and enqueuedBlocks show
// what arrived.
std::uint32_t esrEnqueuePCM(std::uint32_t h, const void* pcm, std::uint32_t bytes, std::uint32_t* used) {
  (void)h;
  const auto* p = static_cast<const unsigned char*>(pcm);
  std::lock_guard<std::mutex> hold(fakeState().lock);
  // With room for 3306 bytes and blocks of 2204, the first is taken whole, the second gives 1102
  // and ESR_QUEUE_FULL, and later ones give 0.
  const std::uint32_t taken = static_cast<std::uint32_t>(std::min<std::size_t>(bytes, fakeState().queueRoom));
  fakeState().queueRoom -= taken;
  fakeState().pcm.emplace_back(p, p + taken);
  if (used) *used = taken;
  return taken < bytes ? static_cast<std::uint32_t>(ESR_QUEUE_FULL) : 0u;
}

std::uint32_t esrAcbfInitialize(std::uint32_t h) { return answerCall("esrAcbfInitialize", num(h)); }
std::uint32_t esrAcbfUninitialize(std::uint32_t h) { return answerCall("esrAcbfUninitialize", num(h)); }

namespace {
// Registers or unregisters one of the baseform context's callbacks in the stand-in's slot.
template <class F>
int acbfRegister(const char* name, std::uint32_t h, F& slot, void*& slotData, F cb, void* data) {
  const int rc = answerCall(name, num(h));
  // The slot is a reference into the shared state; a scripted failure leaves an earlier callback
  // in place.
  if (rc == 0) slot = cb, slotData = data;
  return rc;
}
template <class F>
int acbfUnregister(const char* name, std::uint32_t h, F& slot, void*& slotData, F cb, void** data) {
  (void)cb;  // like the other stand-ins, an unregistration answers 0 unless told to fail
  const int rc = answerCall(name, num(h));
  if (rc == 0) {
    // The data registered with the callback goes back to the caller before the slot is emptied.
    // After a scripted failure both stay, and acbfRegistered still answers true.
    if (data) *data = slotData;
    slot = nullptr, slotData = nullptr;
  }
  return rc;
}
}  // namespace

std::uint32_t esrAcbfRegisterErrorCB(std::uint32_t h, EsrErrorCB cb, void* data) {
  return acbfRegister("esrAcbfRegisterErrorCB", h, fakeState().acbfErrorCB, fakeState().acbfErrorData, cb, data);
}
std::uint32_t esrAcbfUnregisterErrorCB(std::uint32_t h, EsrErrorCB cb, void** data) {
  return acbfUnregister("esrAcbfUnregisterErrorCB", h, fakeState().acbfErrorCB, fakeState().acbfErrorData, cb, data);
}
std::uint32_t esrAcbfRegisterStateChangeCB(std::uint32_t h, EsrRecoStateCB cb, void* data) {
  return acbfRegister("esrAcbfRegisterStateChangeCB", h, fakeState().acbfStateCB, fakeState().acbfStateData, cb, data);
}
std::uint32_t esrAcbfUnregisterStateChangeCB(std::uint32_t h, EsrRecoStateCB cb, void** data) {
  return acbfUnregister("esrAcbfUnregisterStateChangeCB", h, fakeState().acbfStateCB, fakeState().acbfStateData, cb,
                        data);
}
std::uint32_t esrAcbfRegisterResultCB(std::uint32_t h, EsrAcbfResultCB cb, void* data) {
  return acbfRegister("esrAcbfRegisterResultCB", h, fakeState().acbfResultCB, fakeState().acbfResultData, cb, data);
}
std::uint32_t esrAcbfUnregisterResultCB(std::uint32_t h, EsrAcbfResultCB cb, void** data) {
  return acbfUnregister("esrAcbfUnregisterResultCB", h, fakeState().acbfResultCB, fakeState().acbfResultData, cb, data);
}
int esrVmgrRegisterVocabSet(const void*, std::uint32_t, EsrVocabSetHandle* ph) {
  // The handle that results are delivered with and the queries accept; it is written even when the
  // call is scripted to fail.
  if (ph) *ph = 7;
  const int rc = answerCall("esrVmgrRegisterVocabSet", "");
  // Taken only after answerCall has returned, as that takes the same lock; the other list
  // functions follow the same order.
  std::lock_guard<std::mutex> hold(fakeState().lock);
  if (rc == 0) fakeState().lists.clear();
  return rc;
}
int esrVmgrUnregisterVocabSet(EsrVocabSetHandle set, const void**) {
  const int rc = answerCall("esrVmgrUnregisterVocabSet", num(set));
  std::lock_guard<std::mutex> hold(fakeState().lock);
  if (rc == 0) fakeState().lists.clear();  // the lists go with the set
  return rc;
}
int esrVmgrAddBaseformToList(EsrVocabSetHandle set, std::uint32_t list, const EsrBaseformInfo* info,
                             const void* baseform, std::uint32_t len) {
  const std::string word = info && info->text ? info->text : "";
  const int rc = answerCall("esrVmgrAddBaseformToList", num(set) + ", " + num(list) + ", " + word + ", " + num(len));
  std::lock_guard<std::mutex> hold(fakeState().lock);
  // The record's bytes are the key, with their length, so zero bytes inside are kept. Adding the
  // same bytes to a list again replaces the word.
  if (rc == 0 && baseform) fakeState().lists[list][std::string(static_cast<const char*>(baseform), len)] = word;
  return rc;
}
int esrVmgrRemoveBaseformFromList(EsrVocabSetHandle set, std::uint32_t list, const void* baseform, std::uint32_t len) {
  // The baseform must point at len readable bytes, as they are copied before anything else.
  const std::string record(static_cast<const char*>(baseform), len);
  const int rc = answerCall("esrVmgrRemoveBaseformFromList", num(set) + ", " + num(list) + ", " + record);
  std::lock_guard<std::mutex> hold(fakeState().lock);
  // Taking out a record the list does not hold changes nothing and still answers 0.
  if (rc == 0) fakeState().lists[list].erase(record);
  return rc;
}
int esrVmgrCommitBaseformChanges() { return answerCall("esrVmgrCommitBaseformChanges", ""); }

namespace miravel::tts {

qviHandle qviNew() {
  // The 1 only goes into the record: an instance is made whatever failNext says, and the caller
  // must give it back to qviDelete.
  answerCall("qviNew", "", 1);
  return reinterpret_cast<qviHandle>(new FakeVoice);
}
// Accepts null, and returns null so that the caller can clear its handle with the result.
qviHandle qviDelete(qviHandle h) {
  answerCall("qviDelete", h ? "instance" : "null");
  delete voiceOf(h);
  return nullptr;
}
// Returns the value held before: setting id 3 to 50 on a new voice gives 0, setting it to 60 then
// gives 50. A null handle or an id out of range gives -1 and stores nothing.
std::int32_t qviSetParam(qviHandle h, int id, std::int32_t value) {
  FakeVoice* voice = voiceOf(h);
  int previous = voice && id >= 0 && id < 17 ? voice->params[id] : -1;
  if (voice && id >= 0 && id < 17) voice->params[id] = value;
  answerCall("qviSetParam", num(id) + ", " + num(value), previous);
  return previous;
}
// Text counts as spoken only when the call answers 1, so a null handle or a scripted failure
// leaves it out of spoken() though the call is recorded.
int qviAddText(qviHandle h, const char* text) {
  int rc = answerCall("qviAddText", text ? text : "", h ? 1 : 0);
  if (rc == 1) {
    std::lock_guard<std::mutex> hold(fakeState().lock);
    fakeState().spoken.push_back(text ? text : "");
  }
  return rc;
}
int qviSynthesize(qviHandle h) { return answerCall("qviSynthesize", "", h ? 1 : 0); }
int qviSynchronize(qviHandle h) { return answerCall("qviSynchronize", "", h ? 1 : 0); }
// The fake gives no pronunciations: baseform generation through it finds no language engine, and the player
// skips the title as it does any title that cannot be converted.
qviHandle qviNewEx(std::uint32_t languageWord) {
  // Recorded as a signed number: a language word with the top bit set shows as negative,
  // 0x80000000 as -2147483648.
  answerCall("qviNewEx", num(static_cast<int>(languageWord)));
  return nullptr;
}
// Here 0 is success and -1 the answer for a null handle, unlike the 1 and 0 of the speaking calls.
// The phoneme buffer is not written.
int qviGeneratePhonemes(qviHandle h, std::uint32_t, char*) { return answerCall("qviGeneratePhonemes", "", h ? 0 : -1); }
// The callback is not kept, so the fake reports no speech events through it.
void qviRegisterCallback(qviHandle h, QviCallback, std::uintptr_t) {
  answerCall("qviRegisterCallback", h ? "instance" : "null");
}

}  // namespace miravel::tts
