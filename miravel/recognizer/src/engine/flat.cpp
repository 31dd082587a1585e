// Engine flat functions: handle lookup and kind/type checks in front of every engine operation.
#include "engine/engine_api.h"

namespace {

// Turns a caller's handle into a typed engine object and forwards the call to it. The small
// helpers below yield null on a mismatch, which their callers turn into the error code for the
// object they expected. Listener calls go on to the object's listener set, vocabulary and n-best
// calls to the recognition service's decoder, and uninstall and release to the owning task. Until
// eseOpen has succeeded the engine has no registry, so these lookups fail.
EseEngine& engine() { return EseEngine::get(); }

// The downcast relies on the type check in find: a handle of another type gives null. The -1
// leaves the kind unchecked, since the type already decides the class.
EseEngineTask* task(std::int32_t h) { return static_cast<EseEngineTask*>(engine().find(h, -1, ESE_TYPE_TASK)); }
// Matches on the kind, with 0 for any type, so calls common to all services need no separate
// version per type.
EseService* service(std::int32_t h) { return static_cast<EseService*>(engine().find(h, ESE_KIND_SERVICE, 0)); }
// Callers must pass a service type, because the result is cast to EseService whatever type was
// asked for.
EseService* typed(std::int32_t h, std::int32_t type) { return static_cast<EseService*>(engine().find(h, -1, type)); }
// Asks for the exact type instead of the audio kind, because the callers use EseAudioInput
// methods.
EseAudioInput* input(std::int32_t h) { return static_cast<EseAudioInput*>(engine().find(h, -1, ESE_TYPE_AUDIO_INPUT)); }

}  // namespace

std::int32_t eseOpen(const void*) { return engine().eseOpen(); }
// No lookup here: EseEngine::eseClose finds the task itself and returns ESE_NOT_TASK for a bad
// handle.
std::int32_t eseClose(std::int32_t t) { return engine().eseClose(t); }

std::int32_t eseStart(std::int32_t t) {
  EseEngineTask* o = task(t);
  return o ? o->eseStart(t) : ESE_NOT_TASK;
}
std::int32_t eseStop(std::int32_t t) {
  EseEngineTask* o = task(t);
  return o ? o->eseStop(t) : ESE_NOT_TASK;
}
std::int32_t eseSetAttr(std::int32_t t, std::int32_t id, const std::int32_t* value) {
  EseEngineTask* o = task(t);
  return o ? o->eseSetAttr(id, value) : ESE_NOT_TASK;
}
std::int32_t eseRegisterErrorListener(std::int32_t t, EseErrorFn f) {
  EseEngineTask* o = task(t);
  // The listener set needs no null check: a task gets into the registry only after initialise has
  // allocated it.
  return o ? o->listeners()->registerError(f) : ESE_NOT_TASK;
}
std::int32_t eseRegisterIdleListener(std::int32_t t, EseTaskFn f) {
  EseEngineTask* o = task(t);
  return o ? o->listeners()->registerIdle(f) : ESE_NOT_TASK;
}
std::int32_t eseRegisterBusyListener(std::int32_t t, EseTaskFn f) {
  EseEngineTask* o = task(t);
  return o ? o->listeners()->registerBusy(f) : ESE_NOT_TASK;
}
std::int32_t eseInstallRecognitionService(std::int32_t t, const void* table) {
  EseEngineTask* o = task(t);
  return o ? o->eseInstallService(ESE_TYPE_RECO, table) : ESE_NOT_TASK;
}
std::int32_t eseInstallacousticBaseformService(std::int32_t t, const void* table) {
  EseEngineTask* o = task(t);
  return o ? o->eseInstallService(ESE_TYPE_ACBF, table) : ESE_NOT_TASK;
}
std::int32_t eseRequestInputAudio(std::int32_t t, const void* table) {
  EseEngineTask* o = task(t);
  return o ? o->eseRequestInputAudio(table) : ESE_NOT_TASK;
}
std::int32_t eseUninstallService(std::int32_t s) {
  EseService* o = service(s);
  if (!o) return ESE_NOT_SERVICE;
  // The owning task removes the service from the registry once the service's own uninstall has
  // succeeded, so the handle is dead after a 0 result. A service with no owner gives ESE_MISSING
  // and stays registered.
  return o->owner() ? o->owner()->eseUninstallService(o) : ESE_MISSING;
}
std::int32_t eseReleaseAudio(std::int32_t a) {
  auto* o = static_cast<EseAudioObject*>(engine().find(a, ESE_KIND_AUDIO, 0));
  if (!o) return ESE_NOT_AUDIO;
  return o->owner() ? o->owner()->eseReleaseAudio(o) : ESE_MISSING;
}

std::int32_t serviceOn(std::int32_t s) {
  EseService* o = service(s);
  return o ? o->on() : ESE_NOT_SERVICE;
}
std::int32_t serviceOff(std::int32_t s) {
  EseService* o = service(s);
  return o ? o->off() : ESE_NOT_SERVICE;
}
std::int32_t serviceCancel(std::int32_t s) {
  EseService* o = service(s);
  return o ? o->cancel() : ESE_NOT_SERVICE;
}
std::int32_t servicePause(std::int32_t s) {
  EseService* o = service(s);
  return o ? o->pause() : ESE_NOT_SERVICE;
}
std::int32_t serviceSet(std::int32_t s, std::int32_t id, const std::int32_t* value) {
  EseService* o = service(s);
  return o ? o->setAttr(id, value) : ESE_NOT_SERVICE;
}
std::int32_t serviceQuery(std::int32_t s, std::int32_t id, std::int32_t* result) {
  EseService* o = service(s);
  return o ? o->queryAttr(id, result) : ESE_NOT_SERVICE;
}
std::int32_t serviceConnectAudio(std::int32_t a, std::int32_t s) {
  auto* audio = static_cast<EseAudioObject*>(engine().find(a, ESE_KIND_AUDIO, 0));
  // The audio handle is checked before the service handle, so when both are bad the caller sees
  // ESE_NOT_AUDIO.
  if (!audio) return ESE_NOT_AUDIO;
  EseService* o = service(s);
  return o ? o->connectAudio(audio) : ESE_NOT_SERVICE;
}
std::int32_t serviceDisconnectAudio(std::int32_t a, std::int32_t s) {
  auto* audio = static_cast<EseAudioObject*>(engine().find(a, ESE_KIND_AUDIO, 0));
  if (!audio) return ESE_NOT_AUDIO;
  EseService* o = service(s);
  return o ? o->disconnectAudio(audio) : ESE_NOT_SERVICE;
}

// Forms the whole body of a listener function: it declares o, returns on both paths and passes on
// a parameter that must be named f. A service without a listener set gives the same code as a bad
// handle.
#define ESE_LISTENER_CALL(check, code, op) \
  EseService* o = check;                   \
  if (!o || !o->listeners()) return code;  \
  return o->listeners()->op(f)

std::int32_t serviceRegisterErrorListener(std::int32_t s, EseErrorFn f) {
  ESE_LISTENER_CALL(service(s), ESE_NOT_SERVICE, registerError);
}
std::int32_t serviceUnregisterErrorListener(std::int32_t s, EseErrorFn f) {
  ESE_LISTENER_CALL(service(s), ESE_NOT_SERVICE, unregisterError);
}
std::int32_t serviceRegisterEndListener(std::int32_t s, EseEndFn f) {
  ESE_LISTENER_CALL(service(s), ESE_NOT_SERVICE, registerEnd);
}
std::int32_t serviceUnregisterEndListener(std::int32_t s, EseEndFn f) {
  ESE_LISTENER_CALL(service(s), ESE_NOT_SERVICE, unregisterEnd);
}
std::int32_t serviceRegisterStateListener(std::int32_t s, EseStateFn f) {
  ESE_LISTENER_CALL(service(s), ESE_NOT_SERVICE, registerState);
}
std::int32_t serviceUnregisterStateListener(std::int32_t s, EseStateFn f) {
  ESE_LISTENER_CALL(service(s), ESE_NOT_SERVICE, unregisterState);
}
std::int32_t acbfRegisterResultListener(std::int32_t s, EseBaseformFn f) {
  ESE_LISTENER_CALL(typed(s, ESE_TYPE_ACBF), ESE_NOT_ACBF, registerBaseformResult);
}
std::int32_t acbfUnregisterResultListener(std::int32_t s, EseBaseformFn f) {
  ESE_LISTENER_CALL(typed(s, ESE_TYPE_ACBF), ESE_NOT_ACBF, unregisterBaseformResult);
}

std::int32_t recognitionRegisterResultListener(std::int32_t s, EseResultFn f) {
  EseService* o = typed(s, ESE_TYPE_RECO);
  if (!o || !o->listeners()) return ESE_NOT_RECO;
  EseChainManager* cm = engine().chainManager();
  // Stricter than the other listener calls: the service must also have a decoder module in its
  // chain, otherwise the listener is not stored.
  if (!cm || !cm->findModule(o, ESE_RECO_DECODER)) return ESE_MISSING;
  return o->listeners()->registerResult(f);
}
std::int32_t recognitionUnregisterResultListener(std::int32_t s, EseResultFn f) {
  EseService* o = typed(s, ESE_TYPE_RECO);
  if (!o || !o->listeners()) return ESE_NOT_RECO;
  EseChainManager* cm = engine().chainManager();
  // Removal has the same condition, so a result listener has to be unregistered while the decoder
  // is still in the chain.
  if (!cm || !cm->findModule(o, ESE_RECO_DECODER)) return ESE_MISSING;
  return o->listeners()->unregisterResult(f);
}

std::int32_t audioInMicOn(std::int32_t a) {
  EseAudioInput* o = input(a);
  return o ? o->micOn() : ESE_NOT_AUDIO_INPUT;
}
std::int32_t audioInMicOff(std::int32_t a) {
  EseAudioInput* o = input(a);
  return o ? o->micOff() : ESE_NOT_AUDIO_INPUT;
}
std::int32_t audioInPcmReady(std::int32_t a) {
  EseAudioInput* o = input(a);
  return o ? o->pcmReady() : ESE_NOT_AUDIO_INPUT;
}
std::int32_t audioInPcmPutDi(std::int32_t a, const std::int16_t* samples, std::int32_t count) {
  EseAudioInput* o = input(a);
  return o ? o->pcmPutDi(samples, count) : ESE_NOT_AUDIO_INPUT;
}

// Needs a parameter named s in the enclosing function, and expr refers to the decoder as d. expr
// runs only when a decoder exists, which keeps two failures apart: ESE_NOT_RECO for a wrong
// handle, ESE_MISSING for a recognition service without a decoder.
#define ESE_DECODER_CALL(expr)                                     \
  auto* o = static_cast<EseRecoService*>(typed(s, ESE_TYPE_RECO)); \
  if (!o) return ESE_NOT_RECO;                                     \
  EseRecoDecoderBase* d = o->decoder();                            \
  return d ? (expr) : ESE_MISSING

std::int32_t recognitionInstallVocab(std::int32_t s, std::int32_t set, std::int32_t vocab) {
  ESE_DECODER_CALL(d->installVocab(set, vocab));
}
std::int32_t recognitionUninstallVocab(std::int32_t s, std::int32_t set, std::int32_t vocab) {
  ESE_DECODER_CALL(d->uninstallVocab(set, vocab));
}
std::int32_t recognitionEnableVocab(std::int32_t s, std::int32_t set, std::int32_t vocab) {
  ESE_DECODER_CALL(d->enableVocab(set, vocab));
}
std::int32_t recognitionDisableVocab(std::int32_t s, std::int32_t set, std::int32_t vocab) {
  ESE_DECODER_CALL(d->disableVocab(set, vocab));
}
std::int32_t recognitionGetNBest(std::int32_t s, std::int32_t size, void* buffer, std::int32_t* count) {
  ESE_DECODER_CALL(d->getNBest(size, buffer, count));
}
