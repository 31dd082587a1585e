// The listening context that the recognition and acoustic-baseform interfaces share: state and
// callback lists, the service's listeners, the work at the engine task's pauses, and the
// interface steps both kinds make alike.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "engine/engine.h"
#include "esr_internal.h"
#include "iftrace.h"
#include "miravel/recognizer/acbf.h"
#include "miravel/recognizer/reco.h"

// The state-change callback of either kind of context.
using EsrStateCB = EsrRecoStateCB;
static_assert(std::is_same_v<EsrStateCB, EsrAcbfStateCB>);

class EsrListeningContext;

// What sets one kind of listening context apart where the two share their steps.
struct EsrListeningKind {
  // The instance's pointer to its context of this kind.
  std::shared_ptr<EsrContext> EsrEngineInstance::*slot;
  // The resource images the service needs.
  std::uint32_t resources;
  // Allocates a context (throws std::bad_alloc without memory).
  std::shared_ptr<EsrListeningContext> (*make)(EsrEngineInstance* e, std::uint32_t hEngine);
  // Installs the service (engine lock held); its trace line on an unlisted failure.
  std::int32_t (*install)(std::int32_t task, const void* table);
  const char* installFailed;
  // Checks the installed service before its listeners are registered (engine lock held): 0 or an
  // interface code. Null when nothing is checked.
  std::uint32_t (*checkService)(EsrEngineInstance* e, std::int32_t service);
  // The service's listeners; the result listener goes through the calls of its service type.
  EseErrorFn errorListener;
  EseEndFn endListener;
  EseStateFn stateListener;
  std::int32_t (*registerResult)(std::int32_t service);
  std::int32_t (*unregisterResult)(std::int32_t service);
  // The error listener's trace lines: the code, and an internal code with the engine's.
  const char* errorTrace;
  const char* internalErrorTrace;
  // Trace lines of failed listener registrations and removals.
  const char* installListenersFailed;
  const char* removeListenersFailed;
  // Whether starting to listen shows state 2 before the audio is asked for, or after.
  bool listeningBeforeAudio;
};

class EsrListeningContext : public EsrContext {
 public:
  EsrListeningContext(const EsrListeningKind& kind, EsrEngineInstance* e, std::uint32_t h)
      : kind_(kind), e_(e), h_(h) {}
  ~EsrListeningContext() override;

  // The error, state-change, listening and result locks: 0 or 4.
  std::uint32_t makeLocks();
  void pendingWork(std::uint32_t) override { pause(); }
  void idleWork(std::uint32_t) override { pause(); }

  // Changes the state and tells the state-change callbacks when it changed.
  void setState(std::uint32_t s);
  // After a result or an error: listening while it is asked for, else set-up.
  void resumeState() { setState(listenRequested ? ESR_RECO_LISTENING : ESR_RECO_SETUP); }
  // Engine lock released: error 109 shows state 3 first; the error callbacks are called until one
  // returns 0; then the kind ends the notification.
  void notifyError(std::uint32_t code);

  // The interface steps on a reached context: 0 or an interface code.
  std::uint32_t startListening(std::uint32_t audioMode);
  virtual std::uint32_t stopListening();
  // The code that refuses an uninitialization while the kind's own lists hold anything, else 0.
  virtual std::uint32_t ownListsInUse() const = 0;

  const EsrListeningKind& kind_;
  EsrEngineInstance* const e_;
  const std::uint32_t h_;
  std::int32_t service = 0;
  std::atomic<std::uint32_t> state{ESR_RECO_SETUP};
  std::atomic<int> listening{0};  // written by the service's state listener
  EsrCbNode<EsrErrorCB>* errorCbs = nullptr;
  EsrCbNode<EsrStateCB>* stateCbs = nullptr;
  EsrCbNode<EsrErrorCB>* listenCbs = nullptr;  // no function fills this list
  miravel::recognizer::os::Semaphore* errorLock = nullptr;
  miravel::recognizer::os::Semaphore* stateLock = nullptr;
  miravel::recognizer::os::Semaphore* listenLock = nullptr;
  // The lock of the list that results go through (vocabularies or result callbacks).
  miravel::recognizer::os::Semaphore* resultLock = nullptr;
  std::atomic<bool> listenRequested{false};
  std::atomic<bool> utteranceEnd{false};
  // Engine errors of the service, mapped, waiting for the next pause (engine lock held).
  std::vector<std::uint32_t> pendingErrors;
  // Held while the engine task works for this context; an uninitialization waits for it.
  std::recursive_mutex work;
  bool alive = true;

 protected:
  // Audio state off, then the service off: it finishes the utterance it has.
  std::uint32_t switchOff();
  // Sets service attribute `id` to `value` when the stored mask has `bit` (engine lock held). A
  // refused bit leaves the mask and makes *result 48 when the engine answered `busyCode`, else
  // 67. True when the service took the value.
  bool applyAttr(std::uint32_t* stored, int bit, std::int32_t id, std::int32_t value, std::int32_t busyCode,
                 std::uint32_t* result);
  // The service's sample rate and frame shift, for the attributes given in milliseconds.
  void frameGeometry(std::int32_t* rate, std::int32_t* shift);

 private:
  // Work at the engine task's pauses (engine lock released).
  void pause();
  // At a pause, engine lock held, while the errors are taken: what the kind reads with them.
  virtual void atPause() {}
  // After errors 100 to 102, before their callbacks.
  virtual void recover() = 0;
  // What follows the error callbacks.
  virtual void afterError(std::uint32_t code) {
    (void)code;
    resumeState();
  }
  // Pause work between the errors and the utterance end.
  virtual void finishStop() {}
};

// The instance of a handle and its context of the kind: 0, 55 or 2.
std::uint32_t esrReachContext(const EsrListeningKind& k, std::uint32_t hEngine, EsrEngineInstance** e,
                              std::shared_ptr<EsrListeningContext>* c);
template <class Ctx>
std::uint32_t esrReach(const EsrListeningKind& k, std::uint32_t hEngine, EsrEngineInstance** e,
                       std::shared_ptr<Ctx>* c) {
  std::shared_ptr<EsrListeningContext> found;
  const std::uint32_t rc = esrReachContext(k, hEngine, e, &found);
  *c = std::static_pointer_cast<Ctx>(found);
  return rc;
}
// The context of the kind on the instance (null when none).
template <class Ctx>
std::shared_ptr<Ctx> esrContextOf(const EsrListeningKind& k, EsrEngineInstance* e) {
  return std::static_pointer_cast<Ctx>(e->*k.slot);
}
// The context of the kind whose service has the handle (engine lock held; null when none).
std::shared_ptr<EsrListeningContext> esrContextOfService(const EsrListeningKind& k, std::int32_t service);

// The listeners' work (engine task, engine lock held).
std::int32_t esrListeningError(const EsrListeningKind& k, std::int32_t service, std::int32_t code);
void esrListeningEnd(const EsrListeningKind& k, std::int32_t service);
void esrListeningState(const EsrListeningKind& k, std::int32_t service, std::int32_t s);

// The interface functions both kinds have, each with its trace lines under `name`.
std::uint32_t esrListeningInitialize(const EsrListeningKind& k, const char* name, std::uint32_t hEngine);
std::uint32_t esrListeningUninitialize(const EsrListeningKind& k, const char* name, std::uint32_t hEngine);
std::uint32_t esrListeningStart(const EsrListeningKind& k, const char* name, std::uint32_t hEngine,
                                std::uint32_t audioMode);
std::uint32_t esrListeningStop(const EsrListeningKind& k, const char* name, std::uint32_t hEngine);
std::uint32_t esrListeningAddErrorCB(const EsrListeningKind& k, const char* name, std::uint32_t hEngine,
                                     EsrErrorCB pfnCB, void* pUserData);
std::uint32_t esrListeningRemoveErrorCB(const EsrListeningKind& k, const char* name, std::uint32_t hEngine,
                                        EsrErrorCB pFpfnCB, void** ppUserData);
std::uint32_t esrListeningAddStateCB(const EsrListeningKind& k, const char* name, std::uint32_t hEngine,
                                     EsrStateCB pfnCB, void* pUserData);
std::uint32_t esrListeningRemoveStateCB(const EsrListeningKind& k, const char* name, std::uint32_t hEngine,
                                        EsrStateCB pfnCB, void** pData);

// A function on one of a context's callback lists: the instance's door (esr_internal.h), then the
// context of the kind on the instance, then `body` on it.
template <class Ctx, class Body>
std::uint32_t esrOnList(const EsrListeningKind& k, const char* name, const char* input, std::uint32_t hEngine,
                        const void* fn, const void* data, Body body) {
  return esrOnList(name, input, hEngine, fn, data, [&](EsrEngineInstance& e) -> std::uint32_t {
    std::shared_ptr<Ctx> c = esrContextOf<Ctx>(k, &e);
    return c ? body(*c) : static_cast<std::uint32_t>(ESR_NOT_INITIALIZED);
  });
}
