#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "compat/kernel/kernel.h"
#include "miravel/platform/eal.h"
#include "miravel/platform/eal_backend.h"
#include "miravel/platform/ral.h"
#include "miravel/platform/trace.h"
#include "wave_backend.h"

#define EAL_TRACE(level, ...)                                               \
  do {                                                                      \
    if (ralTraceOn(kTraceAudio, level)) ralTrace(kTraceAudio, __VA_ARGS__); \
  } while (0)

namespace {

constexpr std::uint32_t kTornDown = 4;
constexpr int kMaxDevices = 255;
// Reset and close wait for the control task at most this long; a task that does not answer in that
// time gives 2018 instead of a hang.
constexpr std::uintptr_t kCommandWaitMs = 20000;

enum Command : std::uint32_t {
  kExit = 0,
  kFeed = 1,
  kNone = 2,
  kStart = 3,
  kStop = 4,
  kReset = 5,
  kOpen = 6,
  kClose = 7
};

bool streaming(std::uint32_t s) { return s == EAL_STATE_ACTIVE || s == EAL_STATE_ACTIVE_AND_EMPTY; }

// Keeps 2006, 2017 and 2030 and replaces every other failure by the operation's own code.
std::int32_t asOperation(std::int32_t rc, std::int32_t own) {
  if (rc == 0 || rc == kEalBadFormat || rc == kEalInUse || rc == kEalOutOfMemory) return rc;
  return own;
}

// ---- OS-layer helpers ----
std::uintptr_t newBinary() {
  RalParms p{};
  return ralBinarySemaphoreCreate(&p) == 0 ? p.binaryCreate.semaphoreId : 0;
}
std::uintptr_t newMutex() {
  RalParms p{};
  return ralMutexSemaphoreCreate(&p) == 0 ? p.mutex.mutexId : 0;
}
std::int32_t post(std::uintptr_t sem) {
  if (!sem) return kEalSystemFailure;
  RalParms p{};
  p.semaphore.semaphoreId = sem;
  std::int32_t rc = ralBinarySemaphoreSignal(&p);
  if (rc == 0 || rc == kRalBinarySemaphoreSignalRefused || p.systemError == 298) return 0;
  return rc == kRalOutOfMemory ? kEalOutOfMemory : kEalSystemFailure;
}
std::int32_t waitSem(std::uintptr_t sem, std::uintptr_t timeout) {
  RalParms p{};
  p.semaphore.semaphoreId = sem;
  p.semaphore.timeout = timeout;
  return ralBinarySemaphoreTest(&p);
}
void lock(std::uintptr_t m) {
  RalParms p{};
  p.mutex.mutexId = m;
  p.mutex.timeout = kRalNoTimeout;
  ralMutexSemaphoreTest(&p);
}
void unlock(std::uintptr_t m) {
  RalParms p{};
  p.mutex.mutexId = m;
  ralMutexSemaphoreSignal(&p);
}
bool deleteBinary(std::uintptr_t& s) {
  if (!s) return true;
  RalParms p{};
  p.semaphore.semaphoreId = s;
  bool ok = ralBinarySemaphoreDelete(&p) == 0;
  if (ok) s = 0;
  return ok;
}
bool deleteMutex(std::uintptr_t& m) {
  if (!m) return true;
  RalParms p{};
  p.mutex.mutexId = m;
  bool ok = ralMutexSemaphoreDelete(&p) == 0;
  if (ok) m = 0;
  return ok;
}

struct Guard {
  std::uintptr_t m;
  explicit Guard(std::uintptr_t mutex) : m(mutex) { lock(m); }
  ~Guard() {
    if (m) unlock(m);
  }
  void release() {
    unlock(m);
    m = 0;
  }
};

// ---- layer state ----

class EalDevice;

struct Layer {
  std::mutex lock;  // guards everything below
  bool opened = false;
  EalWaveBackEnd* backEnd = nullptr;  // chosen by ealSetWaveBackEnd
  EalWaveBackEnd* running = nullptr;  // in use between ealOpen and ealClose (default: the platform's)
  EalDevice* table[kMaxDevices] = {};
  int count = 0;
  EalDevice* openDevices[2][8] = {};  // [0] recorders, [1] players
};
Layer& layer() {
  static Layer* l = new Layer;
  return *l;
}

int tableKind(std::uint32_t kind) { return kind == EAL_DEVTYPE_AUDIO_RECORDER ? 0 : 1; }

class EalDevice : public EalCompletion {
 public:
  EalDevice(std::uint32_t index, std::uint32_t kind, EalWaveBackEnd* backEnd)
      : index_(index), kind_(kind), backEnd_(backEnd) {}

  // Set-up: semaphores, the control task and the locks. 0, 2030 or 2018 (then torn down).
  std::int32_t setUp() {
    auto fail = [&](std::int32_t rc) {
      tearDown();
      return rc;
    };
    // The semaphores first, so that the task never runs without the exit semaphore it signals.
    for (std::uintptr_t* sem : {&commandSem_, &exitSem_, &resetDoneSem_, &closeDoneSem_}) {
      if (!(*sem = newBinary())) return fail(kEalSystemFailure);
      ++osObjects_;
    }
    taskParms_ = RalParms{};
    taskParms_.taskCreate.entry = reinterpret_cast<std::uintptr_t>(&EalDevice::controlTask);
    taskParms_.taskCreate.argument = reinterpret_cast<std::uintptr_t>(this);
    taskParms_.taskCreate.priority = 3;
    taskParms_.taskCreate.stackSize = 0;
    std::strcpy(taskParms_.taskName, "EalCtrl");
    command_ = kNone;
    std::int32_t rc = ralTaskCreate(&taskParms_);
    if (rc != 0) return fail(rc == kRalOutOfMemory ? kEalOutOfMemory : kEalSystemFailure);
    taskExists_ = true;
    ++osObjects_;
    for (std::uintptr_t* m : {&queueLock_, &operationLock_, &callbackLock_}) {
      if (!(*m = newMutex())) return fail(kEalSystemFailure);
      ++osObjects_;
    }
    std::lock_guard<std::mutex> l(stateLock_);
    state_ = EAL_STATE_INIT;
    reason_ = 1;
    return 0;
  }

  // Ends the control task and deletes the OS objects. 2016 when some could not be deleted.
  std::int32_t tearDown() {
    if (taskExists_) {
      postCommand(kExit);
      if (waitSem(exitSem_, kRalNoTimeout) == kRalTaken) {
        taskExists_ = false;
        --osObjects_;
        taskParms_ = RalParms{};
      }
    }
    for (std::uintptr_t* s : {&commandSem_, &exitSem_, &resetDoneSem_, &closeDoneSem_})
      if (*s && deleteBinary(*s)) --osObjects_;
    for (std::uintptr_t* m : {&queueLock_, &operationLock_, &callbackLock_})
      if (*m && deleteMutex(*m)) --osObjects_;
    {
      std::lock_guard<std::mutex> l(stateLock_);
      state_ = kTornDown;
    }
    return osObjects_ == 0 ? 0 : kEalObjectsLeft;
  }

  std::uint32_t state() {
    std::lock_guard<std::mutex> l(stateLock_);
    return state_;
  }
  std::uint32_t taskId() const { return static_cast<std::uint32_t>(taskParms_.taskCreate.taskId); }
  std::uint32_t index() const { return index_; }
  std::uint32_t kind() const { return kind_; }
  void* platform() const { return platform_; }
  EalWaveBackEnd* backEnd() const { return backEnd_; }

  // ---- operations of the interface ----

  std::int32_t open(const EALAudioFormat& format) {
    if (state() != EAL_STATE_INIT) return kEalWrongState;
    Guard op(operationLock_);
    format_ = format;
    return postCommand(kOpen);
  }

  std::int32_t start() {
    if (state() == EAL_STATE_INIT) return kEalDeviceNotOpen;
    Guard op(operationLock_);
    return postCommand(kStart, [&] { stopRequested_ = false; });
  }

  std::int32_t stop() {
    if (!streaming(state())) return 0;
    Guard op(operationLock_);
    // The flag is set with the command, under the queue lock, so that a buffer queued meanwhile can
    // never post a start over the stop.
    return postCommand(kStop, [&] { stopRequested_ = true; });
  }

  std::int32_t reset() { return commandAndWait(kReset, resetDoneSem_); }

  std::int32_t close() {
    if (streaming(state())) return kEalCloseWhileActive;
    return commandAndWait(kClose, closeDoneSem_);
  }

  // Queues the buffer. On a streaming device the control task is asked to hand it to the platform (and
  // to report the device ACTIVE again when it had run dry); no callback of the device runs inside this
  // call. A start the task has not taken yet feeds this buffer too: the task is not woken again for it.
  std::int32_t registerBuffer(EALBufInfo* b) {
    if (b->status != EAL_BUF_IDLE) return kEalWrongState;
    bool wake = false;
    {
      Guard q(queueLock_);
      b->bytesDone = 0;
      b->next = nullptr;
      b->previous = tail_;
      b->completionStatus = 0;
      b->listenerWord = 0;
      b->flags &= ~0x80000000u;
      if (tail_) tail_->next = b;
      else head_ = b;
      tail_ = b;
      b->status = EAL_BUF_QUEUED;
      if (mayStartAgain()) {
        wake = !commandWaiting_;
        setCommand(kStart);
      }
    }
    return wake ? wakeTask() : 0;
  }

  template <class CB>
  std::int32_t registerCallback(std::uint32_t bit, CB cb, std::uintptr_t user, CB* slot, std::uintptr_t* userSlot) {
    Guard c(callbackLock_);
    if (callbackBits_ & bit) return kEalCallbackRegistered;
    *slot = cb;
    *userSlot = user;
    callbackBits_ |= bit;
    return 0;
  }
  template <class CB>
  std::int32_t unregisterCallback(std::uint32_t bit, CB* slot, std::uintptr_t* userSlot, std::uintptr_t* userOut) {
    Guard c(callbackLock_);
    if (callbackBits_ & bit) {
      if (userOut) *userOut = *userSlot;
      callbackBits_ &= ~bit;
      *slot = nullptr;
      *userSlot = 0;
    }
    return 0;
  }

  EalBufDoneCB bufDone_ = nullptr;
  EalStateCB stateCb_ = nullptr;
  EalErrorCB errorCb_ = nullptr;
  std::uintptr_t bufDoneUser_ = 0, stateUser_ = 0, errorUser_ = 0;

  // ---- completion entry (the back end's thread) ----

  void Complete(int event, EALBufInfo* b, std::int32_t code) override {
    if (event == 4) {
      reportError(asOperation(code, kEalBufferFailed));
      return;
    }
    if (event != 3) return;
    if (b->completionStatus != EAL_BUF_DONE && b->completionStatus != EAL_BUF_DONE_FLAGGED) return;
    // The callback lock is held from the unlinking to the report of the change of state, so that a
    // start carried out meanwhile on the control task never finds the queue emptied by this return
    // while the device still stands active, and reports after this one. A device that runs dry is
    // marked so under the queue lock, where a buffer queued meanwhile finds it and asks for a start.
    Guard c(callbackLock_);
    Change dry;
    {
      Guard q(queueLock_);
      unlink(b);
      if (head_ == nullptr) {
        if (stopRequested_) dry = change(EAL_STATE_OPEN, 1, bit(EAL_STATE_ACTIVE));
        else dry = change(EAL_STATE_ACTIVE_AND_EMPTY, 0, bit(EAL_STATE_ACTIVE));
      }
    }
    b->status = b->completionStatus;
    reportBufferDoneHeld(b);
    reportHeld(dry);
  }

 private:
  // Posting a command: the word is set under the queue lock (with whatever `also` changes beside it),
  // and the task is woken once the lock is free, so that it does not wake only to wait for the lock.
  template <class Also>
  std::int32_t postCommand(std::uint32_t cmd, Also also) {
    {
      Guard q(queueLock_);
      also();
      setCommand(cmd);
    }
    return wakeTask();
  }
  std::int32_t postCommand(std::uint32_t cmd) {
    return postCommand(cmd, [] {});
  }
  void setCommand(std::uint32_t cmd) {  // queue lock held
    command_ = cmd;
    commandWaiting_ = true;
  }
  std::int32_t wakeTask() { return post(commandSem_); }
  // The task takes the word it was woken for.
  std::uint32_t takeCommand() {
    Guard q(queueLock_);
    commandWaiting_ = false;
    return command_;
  }
  // Queue lock held. Whether a buffer queued now asks for a start: the device streams, and no stop,
  // reset or close the task has yet to take would be replaced by it (the buffer then waits in the
  // queue, or comes back with the others).
  bool mayStartAgain() { return !stopRequested_ && streaming(state()) && (!commandWaiting_ || command_ == kStart); }
  // Queue lock held. The next buffer to hand to the platform, now noted as handed over: the queue
  // head when none is noted, else the first queued one from the last handed over on; null when none.
  EALBufInfo* pickNext() {
    EALBufInfo* b = lastHanded_ ? lastHanded_ : head_;
    while (b && b->status != EAL_BUF_QUEUED) b = b->next;
    if (!b) return nullptr;
    b->status = EAL_BUF_AT_PLATFORM;
    lastHanded_ = b;
    return b;
  }

  std::int32_t commandAndWait(std::uint32_t cmd, std::uintptr_t doneSem) {
    Guard op(operationLock_);
    while (waitSem(doneSem, 0) == kRalTaken) {
    }  // a late answer to an earlier wait that gave up
    std::int32_t rc = postCommand(cmd);
    if (rc != 0) return rc;
    std::int32_t w = waitSem(doneSem, kCommandWaitMs);
    if (w == kRalTaken) return 0;
    return w == kRalOutOfMemory ? kEalOutOfMemory : kEalSystemFailure;
  }

  void unlink(EALBufInfo* b) {  // queue lock held
    if (b->previous) b->previous->next = b->next;
    else if (head_ == b) head_ = b->next;
    if (b->next) b->next->previous = b->previous;
    else if (tail_ == b) tail_ = b->previous;
    if (lastHanded_ == b) lastHanded_ = nullptr;
    b->next = b->previous = nullptr;
  }

  void reportBufferDone(EALBufInfo* b) {
    Guard c(callbackLock_);
    reportBufferDoneHeld(b);
  }
  // The callback lock held (taken again it would only cost a second OS call).
  void reportBufferDoneHeld(EALBufInfo* b) {
    if ((callbackBits_ & 1) && bufDone_) bufDone_(self(), b, bufDoneUser_);
  }
  void reportError(std::int32_t code) {
    Guard c(callbackLock_);
    if ((callbackBits_ & 4) && errorCb_) errorCb_(self(), code, errorUser_);
  }
  static constexpr std::uint32_t bit(std::uint32_t state) { return 1u << state; }
  static constexpr std::uint32_t kAnyState = 0xFFu;

  // Changes the state when it is one of the states in `from`, and reports a change. The callback
  // lock is taken first, so that changes made on the control task and on the back end's thread are
  // made and reported one at a time, each once and in order.
  void transition(std::uint32_t to, std::uint32_t why, std::uint32_t from = kAnyState) {
    Guard c(callbackLock_);
    transitionHeld(to, why, from);
  }
  void transitionHeld(std::uint32_t to, std::uint32_t why, std::uint32_t from = kAnyState) {
    reportHeld(change(to, why, from));
  }
  // A change of state made, to be reported (with the callback lock held) by the thread that made it.
  struct Change {
    bool made = false;
    std::uint32_t to = 0, old = 0, why = 0;
  };
  Change change(std::uint32_t to, std::uint32_t why, std::uint32_t from) {
    std::lock_guard<std::mutex> l(stateLock_);
    const std::uint32_t old = state_;
    if (!(from & bit(old)) || old == to) return {};
    state_ = to;
    reason_ = why;
    return {true, to, old, why};
  }
  void reportHeld(const Change& c) {
    if (c.made && (callbackBits_ & 2) && stateCb_) stateCb_(self(), c.to, c.old, c.why, stateUser_);
  }
  EalDevHandle self() { return this; }

  void returnAll() {
    for (;;) {
      EALBufInfo* b;
      {
        Guard q(queueLock_);
        b = head_;
        if (!b) return;
        unlink(b);
        b->status = EAL_BUF_DONE;
      }
      reportBufferDone(b);
    }
  }

  // One feeding step: hands the next queued buffer to the platform. 0, 2013, 2007 or a failure.
  std::int32_t feedOne() {
    std::uint32_t s = state();
    if (s != EAL_STATE_OPEN && !streaming(s)) return kEalSystemFailure;
    EALBufInfo* b = nullptr;
    {
      Guard q(queueLock_);
      if (!head_) return kEalQueueEmpty;
      b = pickNext();
      if (!b) return kEalAllAtPlatform;
    }
    // A buffer queued while the device ran dry (registered during the start, say) makes it active
    // again before the platform can return it, so that running dry is reported after it.
    transition(EAL_STATE_ACTIVE, 1, bit(EAL_STATE_ACTIVE_AND_EMPTY));
    // The queue lock is not held across the hand-over: the platform may return the buffer at once
    // on its own thread.
    std::int32_t rc = backEnd_->Submit(platform_, b);
    if (rc != 0) {
      {
        Guard q(queueLock_);
        unlink(b);
      }
      b->status = EAL_BUF_DONE;
      b->bytesDone = 0;
      reportBufferDone(b);
      return asOperation(rc, kEalBufferFailed);
    }
    return 0;
  }

  // Hands the queued buffers to the platform in queue order while the command word is still start or
  // feed and the step before handed one over. `wasActive`: the device was ACTIVE when the feeding
  // began, so an empty queue means it ran dry by itself.
  std::int32_t feedQueued(bool wasActive) {
    bool handed = false;
    for (;;) {
      const std::uint32_t c = command_;
      if (c != kStart && c != kFeed) return 0;
      std::int32_t rc = feedOne();
      if (rc == 0) {
        handed = true;
        continue;
      }
      if (rc == kEalQueueEmpty) {
        // Once a buffer went over, an empty queue means the platform has handed it back: the
        // device ran dry by itself (reason 0), whichever thread gets to report it first.
        transition(EAL_STATE_ACTIVE_AND_EMPTY, handed || wasActive ? 0 : 1,
                   bit(EAL_STATE_ACTIVE) | bit(EAL_STATE_ACTIVE_AND_EMPTY));
        return 0;
      }
      return rc == kEalAllAtPlatform ? 0 : rc;
    }
  }

  std::int32_t carryOut(std::uint32_t cmd) {
    switch (cmd) {
      case kStart:
      case kFeed: {
        if (cmd == kStart) {
          std::int32_t rc = asOperation(backEnd_->Restart(platform_), kEalStartFailed);
          if (rc) return rc;
        }
        std::uint32_t atFeedStart;
        {
          // The queue is looked at and the state set under the callback lock, which a buffer's
          // return holds from its unlinking to the device running dry (see Complete).
          Guard c(callbackLock_);
          bool queued;
          {
            Guard q(queueLock_);
            queued = head_ != nullptr;
          }
          transition(queued ? EAL_STATE_ACTIVE : EAL_STATE_ACTIVE_AND_EMPTY, 1);
          atFeedStart = state();
        }
        return feedQueued(atFeedStart == EAL_STATE_ACTIVE);
      }
      case kStop: {
        if (!streaming(state())) return 0;
        std::int32_t rc = asOperation(backEnd_->Pause(platform_), kEalStopFailed);
        if (rc == 0) transition(EAL_STATE_OPEN, 1);
        return rc;
      }
      case kReset: {
        std::int32_t rc = state() == EAL_STATE_INIT ? 0 : asOperation(backEnd_->Reset(platform_), kEalResetFailed);
        if (rc == 0) returnAll();
        post(resetDoneSem_);
        if (rc == 0) transition(EAL_STATE_OPEN, 1, kAnyState & ~bit(EAL_STATE_INIT));
        return rc;
      }
      case kOpen: {
        if (state() != EAL_STATE_INIT) return 0;
        std::int32_t rc = asOperation(backEnd_->Open(index_, kind_, format_, this, &platform_), kEalOpenFailed);
        if (rc == 0) {
          {
            Layer& l = layer();
            std::lock_guard<std::mutex> g(l.lock);
            if (index_ < 8) l.openDevices[tableKind(kind_)][index_] = this;
          }
          transition(EAL_STATE_OPEN, 1);
        }
        return rc;
      }
      case kClose: {
        std::int32_t rc = state() == EAL_STATE_INIT ? 0 : asOperation(backEnd_->Reset(platform_), kEalResetFailed);
        if (rc == 0) returnAll();
        post(closeDoneSem_);
        if (rc == 0 && state() == EAL_STATE_OPEN) {
          std::int32_t c = asOperation(backEnd_->Close(platform_), kEalCloseFailed);
          if (c == 0) {
            platform_ = nullptr;
            {
              Layer& l = layer();
              std::lock_guard<std::mutex> g(l.lock);
              if (index_ < 8 && l.openDevices[tableKind(kind_)][index_] == this)
                l.openDevices[tableKind(kind_)][index_] = nullptr;
            }
            transition(EAL_STATE_INIT, 1);
          } else {
            rc = c;
          }
        }
        return rc;
      }
      default: return 0;
    }
  }

  static void controlTask(void* arg) {
    auto* d = static_cast<EalDevice*>(arg);
    while (d->command_ != kExit) {
      d->taskState_ = 1;
      if (waitSem(d->commandSem_, kRalNoTimeout) != kRalTaken) continue;
      d->taskState_ = 2;
      std::uint32_t cmd = d->takeCommand();
      if (cmd == kExit) break;
      std::int32_t rc = d->carryOut(cmd);
      if (rc != 0) d->reportError(rc);
    }
    d->taskState_ = 0;
    d->exited_ = true;
    post(d->exitSem_);
    RalParms p{};
    ralTaskExit(&p);
  }

  const std::uint32_t index_, kind_;
  EalWaveBackEnd* const backEnd_;
  void* platform_ = nullptr;
  std::uint32_t callbackBits_ = 0;  // callback lock
  std::uintptr_t callbackLock_ = 0, queueLock_ = 0, operationLock_ = 0;
  EALBufInfo *head_ = nullptr, *tail_ = nullptr, *lastHanded_ = nullptr;  // queue lock
  RalParms taskParms_{};
  bool taskExists_ = false;
  std::uintptr_t commandSem_ = 0, exitSem_ = 0, resetDoneSem_ = 0, closeDoneSem_ = 0;
  std::atomic<bool> exited_{false};
  std::atomic<int> taskState_{0};
  std::atomic<std::uint32_t> command_{kNone};
  int osObjects_ = 0;
  EALAudioFormat format_{1, 11025, 16, 1};
  std::mutex stateLock_;  // guards state_ and reason_, changed on the control task and the back end's thread
  std::uint32_t state_ = kTornDown;
  std::uint32_t reason_ = 1;
  bool stopRequested_ = false;   // queue lock
  bool commandWaiting_ = false;  // queue lock: the word holds a command the task has not taken yet
};

// Looks a handle up in the table: 0, 2012 or 2019.
std::int32_t find(EalDevHandle h, EalDevice** out) {
  Layer& l = layer();
  std::lock_guard<std::mutex> g(l.lock);
  if (!l.opened) return kEalNotOpen;
  if (!h) return kEalBadHandle;
  for (EalDevice* d : l.table)
    if (d == h) {
      *out = d;
      return 0;
    }
  return kEalBadHandle;
}

std::int32_t leave(const char* name, std::int32_t rc) {
  if (rc != 0) EAL_TRACE(2, "%s: rc = %d\n", name, rc);
  EAL_TRACE(3, "Leave %s\n", name);
  return rc;
}
void enter(const char* name) { EAL_TRACE(3, "Enter %s\n", name); }

// Counts the devices of a kind and checks the index: 0, 2004 or 2002 (layer lock held).
std::int32_t checkIndex(Layer& l, std::uint32_t index, std::uint32_t kind) {
  if (kind != EAL_DEVTYPE_AUDIO_PLAYER && kind != EAL_DEVTYPE_AUDIO_RECORDER) return kEalBadKind;
  if (index >= l.running->DeviceCount(kind)) return kEalBadIndex;
  return 0;
}

template <class F>
std::int32_t onDevice(const char* name, EalDevHandle h, F f) {
  enter(name);
  EalDevice* d = nullptr;
  std::int32_t rc = find(h, &d);
  if (rc == 0) rc = f(d);
  return leave(name, rc);
}

}  // namespace

void ealSetWaveBackEnd(EalWaveBackEnd* backEnd) {
  Layer& l = layer();
  std::lock_guard<std::mutex> g(l.lock);
  l.backEnd = backEnd;
}

std::int32_t ealOpen() {
  enter("ealOpen");
  Layer& l = layer();
  std::lock_guard<std::mutex> g(l.lock);
  if (l.opened) return leave("ealOpen", 0);
  std::fill(std::begin(l.table), std::end(l.table), nullptr);
  l.count = 0;
  EalWaveBackEnd* backEnd = l.backEnd ? l.backEnd : ealPlatformWaveBackEnd();
  std::int32_t rc = backEnd->Start();
  if (rc == 0) {
    l.running = backEnd;
    l.opened = true;
  }
  return leave("ealOpen", rc);
}

std::int32_t ealClose() {
  enter("ealClose");
  Layer& l = layer();
  std::lock_guard<std::mutex> g(l.lock);
  if (!l.opened) return leave("ealClose", 0);
  if (l.count > 0) return leave("ealClose", kEalDevicesExist);
  if (l.running->Stop() != 0) return leave("ealClose", kEalSystemFailure);
  l.opened = false;
  l.running = nullptr;
  return leave("ealClose", 0);
}

std::int32_t ealQueryDevCount(std::uint32_t kind, std::uint32_t* count) {
  enter("ealQueryDevCount");
  Layer& l = layer();
  std::lock_guard<std::mutex> g(l.lock);
  if (!l.opened) return leave("ealQueryDevCount", kEalNotOpen);
  if (!count) return leave("ealQueryDevCount", 0);
  if (kind != EAL_DEVTYPE_AUDIO_PLAYER && kind != EAL_DEVTYPE_AUDIO_RECORDER)
    return leave("ealQueryDevCount", kEalBadKind);
  *count = l.running->DeviceCount(kind);
  return leave("ealQueryDevCount", 0);
}

std::int32_t ealQueryDevCaps(std::uint32_t index, std::uint32_t kind, std::uint32_t* mask, EalDevCaps* caps) {
  enter("ealQueryDevCaps");
  Layer& l = layer();
  std::lock_guard<std::mutex> g(l.lock);
  if (!l.opened) return leave("ealQueryDevCaps", kEalNotOpen);
  std::int32_t rc = checkIndex(l, index, kind);
  if (rc) return leave("ealQueryDevCaps", rc);
  std::uint32_t m = mask ? *mask : 0;
  if (caps) rc = l.running->Capabilities(index, kind, m, caps);
  if (mask) *mask &= ~6u;
  return leave("ealQueryDevCaps", rc);
}

std::int32_t ealDevCreate(std::uint32_t index, std::uint32_t kind, EalDevHandle* handle, void*, EalDevInfo* info) {
  enter("ealDevCreate");
  if (handle) *handle = nullptr;
  if (info) *info = EalDevInfo{0, 0};
  Layer& l = layer();
  EalWaveBackEnd* backEnd;
  {
    std::lock_guard<std::mutex> g(l.lock);
    if (!l.opened) return leave("ealDevCreate", kEalNotOpen);
    if (l.count >= kMaxDevices) return leave("ealDevCreate", kEalTooManyDevices);
    std::int32_t rc = checkIndex(l, index, kind);
    if (rc) return leave("ealDevCreate", rc);
    backEnd = l.running;
  }
  auto* d = new (std::nothrow) EalDevice(index, kind, backEnd);
  if (!d) return leave("ealDevCreate", kEalOutOfMemory);
  std::int32_t rc = d->setUp();
  if (rc) {
    delete d;
    return leave("ealDevCreate", rc);
  }
  {
    std::lock_guard<std::mutex> g(l.lock);
    int slot = -1;
    for (int i = 0; i < kMaxDevices && slot < 0; ++i)
      if (!l.table[i]) slot = i;
    if (slot < 0) rc = kEalTooManyDevices;
    else {
      l.table[slot] = d;
      ++l.count;
    }
  }
  if (rc) {
    d->tearDown();
    delete d;
    return leave("ealDevCreate", rc);
  }
  if (handle) *handle = d;
  if (info) *info = EalDevInfo{1, d->taskId()};
  return leave("ealDevCreate", 0);
}

std::int32_t ealDevDestroy(EalDevHandle* handle) {
  enter("ealDevDestroy");
  EalDevice* d = nullptr;
  std::int32_t rc = find(handle ? *handle : nullptr, &d);
  if (rc) return leave("ealDevDestroy", rc);
  if (d->state() != EAL_STATE_INIT) return leave("ealDevDestroy", kEalWrongState);
  rc = d->tearDown();
  if (rc) return leave("ealDevDestroy", rc);
  Layer& l = layer();
  {
    std::lock_guard<std::mutex> g(l.lock);
    for (EalDevice*& slot : l.table)
      if (slot == d) slot = nullptr;
    --l.count;
  }
  delete d;
  *handle = nullptr;
  return leave("ealDevDestroy", 0);
}

std::int32_t ealDevOpen(EalDevHandle handle, const EALAudioFormat* format, void*) {
  return onDevice("ealDevOpen", handle, [&](EalDevice* d) {
    if (!format) return kEalBadFormat;
    return d->open(*format);
  });
}

std::int32_t ealDevClose(EalDevHandle handle) {
  return onDevice("ealDevClose", handle, [](EalDevice* d) { return d->close(); });
}
std::int32_t ealDevRegisterBuffer(EalDevHandle handle, EALBufInfo* buffer) {
  return onDevice("ealDevRegisterBuffer", handle,
                  [&](EalDevice* d) { return buffer ? d->registerBuffer(buffer) : kEalWrongState; });
}
std::int32_t ealDevStart(EalDevHandle handle) {
  return onDevice("ealDevStart", handle, [](EalDevice* d) { return d->start(); });
}
std::int32_t ealDevStop(EalDevHandle handle) {
  return onDevice("ealDevStop", handle, [](EalDevice* d) { return d->stop(); });
}
std::int32_t ealDevReset(EalDevHandle handle) {
  return onDevice("ealDevReset", handle, [](EalDevice* d) { return d->reset(); });
}

std::int32_t ealDevRegisterBufDoneCB(EalDevHandle handle, EalBufDoneCB cb, std::uintptr_t user) {
  return onDevice("ealDevRegisterBufDoneCB", handle,
                  [&](EalDevice* d) { return d->registerCallback(1, cb, user, &d->bufDone_, &d->bufDoneUser_); });
}
std::int32_t ealDevRegisterStateCB(EalDevHandle handle, EalStateCB cb, std::uintptr_t user) {
  return onDevice("ealDevRegisterStateCB", handle,
                  [&](EalDevice* d) { return d->registerCallback(2, cb, user, &d->stateCb_, &d->stateUser_); });
}
std::int32_t ealDevRegisterErrorCB(EalDevHandle handle, EalErrorCB cb, std::uintptr_t user) {
  return onDevice("ealDevRegisterErrorCB", handle,
                  [&](EalDevice* d) { return d->registerCallback(4, cb, user, &d->errorCb_, &d->errorUser_); });
}
std::int32_t ealDevUnregisterBufDoneCB(EalDevHandle handle, std::uintptr_t* user) {
  return onDevice("ealDevUnregisterBufDoneCB", handle,
                  [&](EalDevice* d) { return d->unregisterCallback(1, &d->bufDone_, &d->bufDoneUser_, user); });
}
std::int32_t ealDevUnregisterStateCB(EalDevHandle handle, std::uintptr_t* user) {
  return onDevice("ealDevUnregisterStateCB", handle,
                  [&](EalDevice* d) { return d->unregisterCallback(2, &d->stateCb_, &d->stateUser_, user); });
}
std::int32_t ealDevUnregisterErrorCB(EalDevHandle handle, std::uintptr_t* user) {
  return onDevice("ealDevUnregisterErrorCB", handle,
                  [&](EalDevice* d) { return d->unregisterCallback(4, &d->errorCb_, &d->errorUser_, user); });
}

std::int32_t ealMixSetVolume(std::uint32_t index, std::uint32_t kind, std::uint32_t* volume) {
  enter("ealMixSetVolume");
  Layer& l = layer();
  EalDevice* d = nullptr;
  {
    std::lock_guard<std::mutex> g(l.lock);
    if (!l.opened) return leave("ealMixSetVolume", kEalNotOpen);
    std::int32_t rc = checkIndex(l, index, kind);
    if (rc) return leave("ealMixSetVolume", rc);
    if (index < 8) d = l.openDevices[tableKind(kind)][index];
  }
  if (!d) return leave("ealMixSetVolume", kEalDeviceNotOpen);
  if (!volume) return leave("ealMixSetVolume", 0);
  if (*volume > 100) return leave("ealMixSetVolume", kEalWrongState);
  return leave("ealMixSetVolume", d->backEnd()->SetVolume(d->platform(), *volume));
}
