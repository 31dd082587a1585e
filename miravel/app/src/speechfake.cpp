// Recording stand-ins for the recognizer, speech output and baseform generation functions, so that the player runs and is tested before those libraries are linked.
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "miravel/app/speechapi/baseform.h"
#include "miravel/app/speechapi/esr.h"
#include "miravel/app/speechapi/qvi.h"
#include "miravel/app/speechfake.h"

struct QviInstance {
  int params[17] = {};
};

namespace {

struct State {
  std::mutex lock;
  std::vector<std::string> calls;
  std::vector<std::string> spoken;
  std::map<std::string, int> failNext;
  std::string failWord;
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

namespace speechfake {

void Reset() {
  State& s = S();
  std::lock_guard<std::mutex> hold(s.lock);
  s.calls.clear();
  s.spoken.clear();
  s.failNext.clear();
  s.failWord.clear();
}
const std::vector<std::string>& Calls() { return S().calls; }
void FailNext(const std::string& function, int code) { S().failNext[function] = code; }
void FailBaseformFor(const std::string& word) { S().failWord = word; }
const std::vector<std::string>& Spoken() { return S().spoken; }

}  // namespace speechfake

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
int esrRegisterAudioCB(EsrEngineHandle h, EsrAudioCallback, void*) { return Answer("esrRegisterAudioCB", N(h)); }
int esrUnregisterAudioCB(EsrEngineHandle h, EsrAudioCallback, void**) { return Answer("esrUnregisterAudioCB", N(h)); }
int esrRecoInitialize(EsrEngineHandle h) { return Answer("esrRecoInitialize", N(h)); }
int esrRecoUninitialize(EsrEngineHandle h) { return Answer("esrRecoUninitialize", N(h)); }
int esrRecoRegisterErrorCB(EsrEngineHandle h, EsrErrorCallback, void*) { return Answer("esrRecoRegisterErrorCB", N(h)); }
int esrRecoUnregisterErrorCB(EsrEngineHandle h, EsrErrorCallback, void**) {
  return Answer("esrRecoUnregisterErrorCB", N(h));
}
int esrRecoRegisterStateChangeCB(EsrEngineHandle h, EsrStateCallback, void*) {
  return Answer("esrRecoRegisterStateChangeCB", N(h));
}
int esrRecoUnregisterStateChangeCB(EsrEngineHandle h, EsrStateCallback, void**) {
  return Answer("esrRecoUnregisterStateChangeCB", N(h));
}
int esrRecoRegisterVocab(EsrEngineHandle h, EsrVocabSetHandle set, std::uint32_t id, EsrResultCallback, void*) {
  return Answer("esrRecoRegisterVocab", N(h) + ", " + N(set) + ", " + N(id));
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
int esrRecoStartListening(EsrEngineHandle h, std::uint32_t mode) { return Answer("esrRecoStartListening", N(h) + ", " + N(mode)); }
int esrRecoStopListening(EsrEngineHandle h) { return Answer("esrRecoStopListening", N(h)); }
int esrAcbfInitialize(EsrEngineHandle h) { return Answer("esrAcbfInitialize", N(h)); }
int esrAcbfUninitialize(EsrEngineHandle h) { return Answer("esrAcbfUninitialize", N(h)); }
int esrVmgrRegisterVocabSet(const void*, EsrVocabSetHandle* ph) {
  if (ph) *ph = 7;
  return Answer("esrVmgrRegisterVocabSet", "");
}
int esrVmgrUnregisterVocabSet(EsrVocabSetHandle set, const void**) { return Answer("esrVmgrUnregisterVocabSet", N(set)); }
int esrVmgrAddBaseformToList(EsrVocabSetHandle set, std::uint32_t list, const EsrBaseformInfo* info, const void*,
                             std::uint32_t len) {
  return Answer("esrVmgrAddBaseformToList", N(set) + ", " + N(list) + ", " + (info && info->text ? info->text : "") +
                                                ", " + N(len));
}
int esrVmgrRemoveBaseformFromList(EsrVocabSetHandle set, std::uint32_t list, const void* baseform, std::uint32_t len) {
  return Answer("esrVmgrRemoveBaseformFromList",
                N(set) + ", " + N(list) + ", " + std::string(static_cast<const char*>(baseform), len));
}
int esrVmgrCommitBaseformChanges() { return Answer("esrVmgrCommitBaseformChanges", ""); }

int createBaseform(const BaseformRequest* request, BaseformRecord* record) {
  std::string word = request && request->text ? request->text : "";
  int rc = Answer("createBaseform", word);
  if (rc == 0 && word == S().failWord) rc = 1;
  if (rc != 0) return rc;
  char* copy = new char[word.size() + 1];  // the record carries the word; releaseBaseform frees it
  word.copy(copy, word.size());
  copy[word.size()] = 0;
  record->data = copy;
  record->length = static_cast<std::uint32_t>(word.size());
  return 0;
}
void releaseBaseform(BaseformRecord* record) {
  if (!record || !record->data) return;
  delete[] static_cast<const char*>(record->data);
  record->data = nullptr;
  record->length = 0;
}

qviHandle qviNew() {
  Answer("qviNew", "", 1);
  return new QviInstance;
}
qviHandle qviDelete(qviHandle h) {
  Answer("qviDelete", h ? "instance" : "null");
  delete h;
  return nullptr;
}
int qviSetParam(qviHandle h, int id, int value) {
  int previous = h && id >= 0 && id < 17 ? h->params[id] : -1;
  if (h && id >= 0 && id < 17) h->params[id] = value;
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
