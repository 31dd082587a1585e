// The engine instance record and the helpers that the recognition, vocabulary and
// acoustic-baseform interfaces share with the engine interface.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "miravel/recognizer/esr.h"
#include "os_seam.h"

// A listening context (recognition or acoustic baseforms) as the engine task sees it.
struct EsrContext {
  virtual ~EsrContext() = default;
  // Work queued for the engine task, done in its busy and idle callbacks without the engine lock.
  virtual void pendingWork(std::uint32_t hEngine) { (void)hEngine; }
  virtual void idleWork(std::uint32_t hEngine) { (void)hEngine; }
  // Applies the stored attributes (engine lock held); 0 or an interface code.
  virtual std::uint32_t applyAttrs(const std::uint32_t* stored) {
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
  EsrContext* reco = nullptr;
  EsrContext* acbf = nullptr;
  EsrCbNode<EsrErrorCB>* errorCbs = nullptr;
  EsrCbNode<EsrAudioCB>* audioCbs = nullptr;
  recog_os::Semaphore* startSem = nullptr;
  recog_os::Semaphore* stopSem = nullptr;
  recog_os::Semaphore* wakeSem = nullptr;
  recog_os::Semaphore* errorLock = nullptr;
  recog_os::Semaphore* audioLock = nullptr;
  recog_os::Semaphore* engineLock = nullptr;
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

// Audio state counting: state 0 asks for audio (counted, every audio callback called), state 1
// stops it when the last user stops. With callCallbacks false only the count changes.
std::uint32_t esrAudioState(std::uint32_t hEngine, std::uint32_t state, bool callCallbacks = true);
// Engine code to interface code for error callbacks.
std::uint32_t esrMapEngineCode(std::int32_t code);
// Milliseconds to frames at sample rate R and frame shift F (samples); at least 1.
std::int32_t esrMsToFrames(std::int32_t ms, std::int32_t rate, std::int32_t shift);
// Wakes the engine task.
void esrWake(EsrEngineInstance* e);
