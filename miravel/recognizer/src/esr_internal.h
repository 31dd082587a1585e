// The engine instance record and the helpers that the recognition, vocabulary and
// acoustic-baseform interfaces share with the engine interface.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "engine/engine.h"
#include "iftrace.h"
#include "miravel/recognizer/esr.h"
#include "os_seam.h"

// A listening context (recognition or acoustic baseforms) as the engine task sees it.
struct EsrContext {
  virtual ~EsrContext() = default;
  // Work queued for the engine task, done in its busy and idle callbacks without the engine lock.
  virtual void pendingWork(std::uint32_t hEngine) { (void)hEngine; }
  virtual void idleWork(std::uint32_t hEngine) { (void)hEngine; }
  // Applies the stored attributes (engine lock held); a refused bit leaves the stored mask. 0 or
  // an interface code.
  virtual std::uint32_t applyAttrs(std::uint32_t* stored) {
    (void)stored;
    return 0;
  }
};

enum : int { ESR_IDLE = 1, ESR_STARTING = 2, ESR_RUNNING = 3, ESR_STOPPING = 4 };

template <class F>
struct EsrCbNode {
  F fn;
  void* user;
  EsrCbNode* next;
};

struct EsrEngineInstance {
  std::atomic<int> state{ESR_IDLE};
  std::uint32_t taskId = 0;
  std::int32_t taskHandle = 0;
  std::int32_t audioHandle = 0;
  std::int32_t audioUsers = 0;
  std::atomic<int> audioOn{0};
  std::uint32_t stored[12] = {};  // mask in word 0, value of bit b in word b
  EsrPcmAttrs pcm{};
  EsrInitData* initData = nullptr;
  EseResourceTable table;
  // Changed under the engine lock. The engine task holds a copy through each pause, so a context
  // uninitialized meanwhile is freed when that pause ends.
  std::shared_ptr<EsrContext> reco, acbf;
  EsrCbNode<EsrErrorCB>* errorCbs = nullptr;
  EsrCbNode<EsrAudioCB>* audioCbs = nullptr;
  miravel::recognizer::os::Semaphore* startSem = nullptr;
  miravel::recognizer::os::Semaphore* stopSem = nullptr;
  miravel::recognizer::os::Semaphore* wakeSem = nullptr;
  miravel::recognizer::os::Semaphore* errorLock = nullptr;
  miravel::recognizer::os::Semaphore* audioLock = nullptr;
  miravel::recognizer::os::Semaphore* engineLock = nullptr;
  // Interface codes of engine errors raised during a module step, delivered to the error
  // callbacks after the step (engine lock held while it changes).
  std::vector<std::uint32_t> pendingErrors;
};

// The instance of a handle (null when the handle is bad).
EsrEngineInstance* esrInstance(std::uint32_t hEngine);
// The resource table of the current engine (null when none) and the last engine made.
const EseResourceTable* esrCurrentResourceTable();
EsrEngineInstance* esrLastEngine();
// The acoustic-model name kept from the resource images (null when none).
const char* esrKeptModelName();

// Engine lock.
void esrLock(EsrEngineInstance* e);
void esrUnlock(EsrEngineInstance* e);

// Two-state semaphores of the interface: 0 or interface code 4 (with its trace line). A wait
// without a limit also succeeds on a time-out.
std::uint32_t esrSemCreate(miravel::recognizer::os::Semaphore** s, int initial);
std::uint32_t esrSemDelete(miravel::recognizer::os::Semaphore*& s);
std::uint32_t esrSemTest(miravel::recognizer::os::Semaphore* s, std::uint32_t ms);
std::uint32_t esrSemSig(miravel::recognizer::os::Semaphore* s);

// How long the callback-list locks are waited for.
constexpr std::uint32_t kEsrListLockMs = 100;

// Callback lists (newest first, a function at most once) under their list lock: 0, 22 without
// a function, 38 when the lock is busy, 21 for a function already listed, 1 without memory.
template <class F>
std::uint32_t esrAddCallback(miravel::recognizer::os::Semaphore* lock, EsrCbNode<F>*& head, F fn, void* user) {
  if (!fn) return ESR_NO_CALLBACK;
  if (esrSemTest(lock, kEsrListLockMs) != 0) return ESR_LOCK_BUSY;
  std::uint32_t rc = 0;
  for (auto* n = head; n; n = n->next)
    if (n->fn == fn) rc = ESR_ALREADY_REGISTERED;
  if (rc == 0) {
    auto* node = new (std::nothrow) EsrCbNode<F>{fn, user, head};
    if (node) head = node;
    else rc = ESR_NO_MEMORY;
  }
  esrSemSig(lock);
  return rc;
}
// Removes a function's node and hands its user data back: 0, 38, or 23 when it is not listed.
template <class F>
std::uint32_t esrRemoveCallback(miravel::recognizer::os::Semaphore* lock, EsrCbNode<F>*& head, F fn, void** user) {
  if (esrSemTest(lock, kEsrListLockMs) != 0) return ESR_LOCK_BUSY;
  std::uint32_t rc = ESR_NOT_REGISTERED;
  for (EsrCbNode<F>** p = &head; *p; p = &(*p)->next) {
    if ((*p)->fn == fn) {
      EsrCbNode<F>* n = *p;
      *p = n->next;
      if (user) *user = n->user;
      delete n;
      rc = 0;
      break;
    }
  }
  esrSemSig(lock);
  return rc;
}
template <class F>
void esrFreeCallbacks(EsrCbNode<F>*& head) {
  while (head) {
    EsrCbNode<F>* n = head;
    head = n->next;
    delete n;
  }
}

// An interface function on one of the instance's callback lists: its trace lines (the input line
// `input` with the engine handle, the function and the data), the instance reached, then `body`
// on it. The lists of a recognition or baseform context go through the same door (listening.h).
template <class Body>
std::uint32_t esrOnList(const char* name, const char* input, std::uint32_t hEngine, const void* fn, const void* data,
                        Body body) {
  miravel::recognizer::os::InterfaceTrace t(name);
  if (miravel::recognizer::os::interfaceTraceAt(5))
    miravel::recognizer::os::trace(miravel::recognizer::os::kTraceInterface, input, "      ", static_cast<int>(hEngine),
                                   fn, data);
  EsrEngineInstance* e = esrInstance(hEngine);
  if (!e) return t.rc(ESR_BAD_HANDLE);
  return t.rc(body(*e));
}
// A callback's address for a trace line.
template <class F>
const void* esrFnAddress(F f) {
  return reinterpret_cast<const void*>(f);
}

// Audio state counting: state 0 asks for audio (counted, every audio callback called), state 1
// stops it when the last user stops. With callCallbacks false only the count changes.
std::uint32_t esrAudioState(std::uint32_t hEngine, std::uint32_t state, bool callCallbacks = true);
// Engine code to interface code for error callbacks.
std::uint32_t esrMapEngineCode(std::int32_t code);
// Milliseconds to frames at sample rate R and frame shift F (samples); at least 1.
std::int32_t esrMsToFrames(std::int32_t ms, std::int32_t rate, std::int32_t shift);
// A listening context's service on the instance's audio input (engine lock held). Joining
// requests the audio input for its first user (sharing it after) and connects the service:
// 0, 55 or 1 (audio input) or 4 (with its trace line); *counted and *connected tell what was done.
// Leaving lowers the user count (the last switches the microphone off and wakes the engine task),
// disconnects the service and releases the input when nobody uses it: 0, 48 or 4. A failed leave
// leaves the count lowered: a caller that keeps its context counts itself again.
std::uint32_t esrJoinAudio(EsrEngineInstance* e, std::int32_t service, bool* counted, bool* connected);
std::uint32_t esrLeaveAudio(EsrEngineInstance* e, std::int32_t service);
// Undoes a failed join (engine lock held).
void esrUndoJoin(EsrEngineInstance* e, std::int32_t service, bool counted, bool connected);
// Wakes the engine task.
void esrWake(EsrEngineInstance* e);
// The engine task's work after a module step (engine lock held, released meanwhile): the errors
// the step raised reach the error callbacks, then the contexts do their pending work.
void esrPauseWork(EsrEngineInstance* e);

// One entry of a result record: a single result, or one phrase of an N-best list.
struct EsrResultEntry {
  std::uint32_t status;  // 1 accepted, 0 rejected
  std::int32_t set;
  std::uint32_t vocabId;
  const std::uint32_t* words;  // phrase words: i16 node number, i16 vocabulary or list id
  std::uint32_t count;
  std::int32_t score;  // 0 for a single result; the path's cost in an N-best list
};

// The record behind a phrase handle ("PH00"), built on the engine task for one delivery.
struct EsrResult {
  char tag[4];
  std::uint32_t engine;
  const EsrResultEntry* entries;
  std::uint32_t count;
};

// The result being delivered when `phrase` is it (compared before it is read), else null.
const EsrResult* esrRecoDeliveredResult(const EsrResult* phrase);

// The acoustic-baseform service of an engine (0 when it has no acoustic-baseform context), and
// the result listener given to that service (engine task, engine lock held).
std::int32_t esrAcbfServiceOf(EsrEngineInstance* e);
void esrAcbfResultListener(std::int32_t service, const void* result);
