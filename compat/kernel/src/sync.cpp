#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <unordered_set>
#include <vector>

#include "compat/kernel/sync.h"
#include "internal.h"

namespace orv::kernel {

struct Waiter {
  std::condition_variable wake;
};

struct WaitAccess {
  static void add(Waitable& w, const std::shared_ptr<Waiter>& waiter) { w.waiters_.push_back(waiter); }
  static void remove(Waitable& w, const std::shared_ptr<Waiter>& waiter) {
    auto& v = w.waiters_;
    v.erase(std::remove(v.begin(), v.end(), waiter), v.end());
  }
};

namespace {

// The waiters to wake once the wait lock is free. A waiter woken while the signalling thread still holds
// the lock would only wake to wait for the lock, and be woken a second time: the kernel's own signals
// (events, semaphores, mutexes, ended threads) wake their waiters after releasing it. Made before the
// lock is taken, so that it is destroyed, and wakes, after the lock is released.
class WakeAfterUnlock {
 public:
  WakeAfterUnlock() : outer_(current) { current = this; }
  ~WakeAfterUnlock() {
    current = outer_;
    for (const std::shared_ptr<Waiter>& w : waiters_) w->wake.notify_one();
  }
  WakeAfterUnlock(const WakeAfterUnlock&) = delete;
  WakeAfterUnlock& operator=(const WakeAfterUnlock&) = delete;

  static thread_local WakeAfterUnlock* current;
  std::vector<std::shared_ptr<Waiter>> waiters_;

 private:
  WakeAfterUnlock* outer_;
};
thread_local WakeAfterUnlock* WakeAfterUnlock::current = nullptr;

}  // namespace

void Waitable::wakeWaiters() {
  // The waiter stays alive through the shared pointer until it has been woken.
  if (WakeAfterUnlock* later = WakeAfterUnlock::current)
    later->waiters_.insert(later->waiters_.end(), waiters_.begin(), waiters_.end());
  else
    for (const std::shared_ptr<Waiter>& w : waiters_) w->wake.notify_one();
}

namespace {

HANDLE const kCurrentThread = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));

std::atomic<DWORD> g_nextThreadId{0x100};
thread_local DWORD t_threadId = 0;

DWORD currentThreadId() {
  if (t_threadId == 0) t_threadId = g_nextThreadId.fetch_add(4);
  return t_threadId;
}

// ---- events, semaphores, mutexes ----

class Event : public Waitable {
 public:
  Event(bool manual, bool signaled) : manual_(manual), signaled_(signaled) {}
  bool isSignaled(DWORD) const override { return signaled_; }
  bool acquire(DWORD) override {
    if (!manual_) signaled_ = false;
    return false;
  }
  void set(bool on) {
    signaled_ = on;
    if (on) wakeWaiters();
  }

 private:
  bool manual_;
  bool signaled_;
};

class Semaphore : public Waitable {
 public:
  Semaphore(LONG count, LONG maximum) : count_(count), max_(maximum) {}
  bool isSignaled(DWORD) const override { return count_ > 0; }
  bool acquire(DWORD) override {
    --count_;
    return false;
  }
  bool release(LONG n, LONG* previous) {
    if (n > max_ - count_) return false;
    if (previous) *previous = count_;
    count_ += n;
    wakeWaiters();
    return true;
  }

 private:
  LONG count_;
  LONG max_;
};

class Mutex;
std::unordered_set<Mutex*>& liveMutexes() {  // guarded by the wait lock
  static auto* s = new std::unordered_set<Mutex*>;
  return *s;
}

// Abandons what a thread we did not create still owns when it ends.
struct ForeignThreadExit {
  ~ForeignThreadExit() {
    std::lock_guard<std::mutex> lock(waitLock());
    abandonMutexesOf(t_threadId);
  }
};
// Called before a thread may come to own a mutex; for a thread we did not create, arranges that
// its mutexes are abandoned when it ends.
void noteMutexOwner();

class Mutex : public Waitable {
 public:
  Mutex() {
    std::lock_guard<std::mutex> lock(waitLock());
    liveMutexes().insert(this);
  }
  ~Mutex() override {
    std::lock_guard<std::mutex> lock(waitLock());
    liveMutexes().erase(this);
  }
  bool isSignaled(DWORD tid) const override { return owner_ == 0 || owner_ == tid; }
  bool acquire(DWORD tid) override {
    if (owner_ == tid) {
      ++count_;
      return false;
    }
    owner_ = tid;
    count_ = 1;
    bool wasAbandoned = abandoned_;
    abandoned_ = false;
    return wasAbandoned;
  }
  bool release(DWORD tid) {
    if (owner_ != tid || count_ == 0) return false;
    if (--count_ == 0) {
      owner_ = 0;
      wakeWaiters();
    }
    return true;
  }
  void abandonIfOwnedBy(DWORD tid) {
    if (owner_ == tid && tid != 0) {
      owner_ = 0;
      count_ = 0;
      abandoned_ = true;
      wakeWaiters();
    }
  }

 private:
  DWORD owner_ = 0;
  DWORD count_ = 0;
  bool abandoned_ = false;
};

// ---- threads ----

class Thread : public Waitable {
 public:
  Thread(LPTHREAD_START_ROUTINE start, LPVOID param, int suspendCount)
      : start_(start), param_(param), suspendCount_(suspendCount), id_(g_nextThreadId.fetch_add(4)) {}
  bool isSignaled(DWORD) const override { return ended_; }
  bool acquire(DWORD) override { return false; }

  static void* run(void* arg) {
    std::shared_ptr<Thread>* holder = static_cast<std::shared_ptr<Thread>*>(arg);
    std::shared_ptr<Thread> self = std::move(*holder);
    delete holder;
    t_threadId = self->id_;
    t_self = self.get();
    {
      std::unique_lock<std::mutex> lock(waitLock());
      self->resumed_.wait(lock, [&] { return self->suspendCount_ == 0; });
    }
    DWORD code = self->start_(self->param_);
    {
      WakeAfterUnlock wakes;
      std::lock_guard<std::mutex> lock(waitLock());
      abandonMutexesOf(self->id_);
      self->exitCode_ = code;
      self->ended_ = true;
      self->wakeWaiters();
    }
    t_self = nullptr;
    return nullptr;
  }

  LPTHREAD_START_ROUTINE start_;
  LPVOID param_;
  int suspendCount_;  // wait lock
  const DWORD id_;
  std::condition_variable resumed_;
  bool ended_ = false;             // wait lock
  DWORD exitCode_ = STILL_ACTIVE;  // wait lock
  std::atomic<int> priority_{THREAD_PRIORITY_NORMAL};
  static thread_local Thread* t_self;
};
thread_local Thread* Thread::t_self = nullptr;

void noteMutexOwner() {
  if (Thread::t_self) return;
  thread_local ForeignThreadExit atExit;
  (void)atExit;
}

// Priority of a thread we did not create (the main thread, library threads).
thread_local int t_foreignPriority = THREAD_PRIORITY_NORMAL;

// The thread whose waits move a clock, and how (see setClockFollower). Guarded by the wait lock.
struct ClockFollower {
  DWORD thread = 0;
  std::shared_ptr<const std::function<DWORD(DWORD)>> follow;
  std::uint64_t rouses = 0;
  Waiter* sleeping = nullptr;  // the thread's wait while it sleeps
};

ClockFollower& clockFollower() {
  static auto* f = new ClockFollower;
  return *f;
}

thread_local bool t_following = false;

// Wait lock held on entry and on return (released in between). Asks the follower to move the clock
// by at most `most` ms; returns how far it moved it. *roused tells whether a rouse came meanwhile.
DWORD followClock(std::unique_lock<std::mutex>& lock, DWORD most, bool* roused) {
  ClockFollower& f = clockFollower();
  auto follow = f.follow;
  std::uint64_t rouses = f.rouses;
  lock.unlock();
  t_following = true;
  DWORD moved = (*follow)(most);
  t_following = false;
  lock.lock();
  *roused = f.rouses != rouses;
  return moved;
}

template <class T>
std::shared_ptr<T> lookup(HANDLE h) {
  std::shared_ptr<T> o = fromHandleAs<T>(h);
  if (!o) SetLastError(ERROR_INVALID_HANDLE);
  return o;
}

template <class T>
HANDLE create(std::shared_ptr<T> fresh, LPCWSTR name) {
  bool existed = false;
  std::shared_ptr<T> o = findOrAddNamed(name, std::move(fresh), &existed);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);  // the name belongs to an object of another kind
    return nullptr;
  }
  HANDLE h = newHandle(o);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

}  // namespace

void abandonMutexesOf(DWORD threadId) {
  for (Mutex* m : liveMutexes()) m->abandonIfOwnedBy(threadId);
}

}  // namespace orv::kernel

using namespace orv::kernel;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD flags, LPDWORD threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto t = std::make_shared<Thread>(start, parameter, (flags & CREATE_SUSPENDED) ? 1 : 0);
  const SIZE_T minimum = 256 * 1024;
  SIZE_T size = std::max(stackSize, minimum);
  long page = sysconf(_SC_PAGESIZE);
  size = (size + page - 1) / page * page;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  HANDLE h = newHandle(t);
  auto* holder = new std::shared_ptr<Thread>(t);
  pthread_t pt;
  int rc = pthread_create(&pt, &attr, &Thread::run, holder);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete holder;
    removeHandle(h);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (threadId) *threadId = t->id_;
  return h;
}

DWORD ResumeThread(HANDLE thread) {
  auto t = lookup<Thread>(thread);
  if (!t) return 0xFFFFFFFFu;
  std::lock_guard<std::mutex> lock(waitLock());
  int previous = t->suspendCount_;
  if (previous > 0 && --t->suspendCount_ == 0) t->resumed_.notify_all();
  return static_cast<DWORD>(previous);
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  auto t = lookup<Thread>(thread);
  if (!t || !exitCode) {
    if (t) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(waitLock());
  *exitCode = t->exitCode_;
  return TRUE;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
  if (priority < THREAD_PRIORITY_TIME_CRITICAL || priority > THREAD_PRIORITY_IDLE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (thread == kCurrentThread) {
    if (Thread::t_self) Thread::t_self->priority_ = priority;
    else t_foreignPriority = priority;
    return TRUE;
  }
  auto t = lookup<Thread>(thread);
  if (!t) return FALSE;
  t->priority_ = priority;
  return TRUE;
}

int GetThreadPriority(HANDLE thread) {
  if (thread == kCurrentThread) return Thread::t_self ? Thread::t_self->priority_.load() : t_foreignPriority;
  auto t = lookup<Thread>(thread);
  return t ? t->priority_.load() : THREAD_PRIORITY_ERROR_RETURN;
}

DWORD GetThreadId(HANDLE thread) {
  if (thread == kCurrentThread) return currentThreadId();
  auto t = lookup<Thread>(thread);
  return t ? t->id_ : 0;
}

HANDLE GetCurrentThread() { return kCurrentThread; }
DWORD GetCurrentThreadId() { return currentThreadId(); }
DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

HANDLE CreateEvent(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  return create(std::make_shared<Event>(manualReset != 0, initialState != 0), name);
}

static BOOL setEventState(HANDLE event, bool on) {
  auto e = lookup<Event>(event);
  if (!e) return FALSE;
  WakeAfterUnlock wakes;
  std::lock_guard<std::mutex> lock(waitLock());
  e->set(on);
  return TRUE;
}

BOOL SetEvent(HANDLE event) { return setEventState(event, true); }
BOOL ResetEvent(HANDLE event) { return setEventState(event, false); }

HANDLE CreateMutex(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
  auto fresh = std::make_shared<Mutex>();
  bool existed = false;
  std::shared_ptr<Mutex> m = findOrAddNamed(name, fresh, &existed);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (initialOwner && !existed) {
    DWORD tid = currentThreadId();
    noteMutexOwner();
    std::lock_guard<std::mutex> lock(waitLock());
    m->acquire(tid);
  }
  HANDLE h = newHandle(m);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

BOOL ReleaseMutex(HANDLE mutex) {
  auto m = lookup<Mutex>(mutex);
  if (!m) return FALSE;
  WakeAfterUnlock wakes;
  std::lock_guard<std::mutex> lock(waitLock());
  if (!m->release(currentThreadId())) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
}

HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return create(std::make_shared<Semaphore>(initialCount, maximumCount), name);
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount) {
  auto s = lookup<Semaphore>(semaphore);
  if (!s) return FALSE;
  if (releaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  WakeAfterUnlock wakes;
  std::lock_guard<std::mutex> lock(waitLock());
  if (!s->release(releaseCount, previousCount)) {
    SetLastError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  return TRUE;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // Declared before the lock: released after it. A wait on a few objects (most often one: a mutex
  // taken, an event waited for) keeps them without a trip to the heap.
  std::shared_ptr<Waitable> few[4];
  std::vector<std::shared_ptr<Waitable>> many(count > std::size(few) ? count : 0);
  std::shared_ptr<Waitable>* objects = count > std::size(few) ? many.data() : few;
  for (DWORD i = 0; i < count; ++i) {
    std::shared_ptr<Waitable> w = handles[i] == kCurrentThread ? nullptr : fromHandleAs<Waitable>(handles[i]);
    if (!w) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    if (waitAll && std::find(objects, objects + i, w) != objects + i) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
    objects[i] = std::move(w);
  }
  const DWORD tid = currentThreadId();
  noteMutexOwner();
  using Clock = std::chrono::steady_clock;
  const bool limited = milliseconds != INFINITE;
  Clock::duration left = std::chrono::milliseconds(limited ? milliseconds : 0);

  std::shared_ptr<Waiter> waiter;  // made when the wait has to sleep
  std::unique_lock<std::mutex> lock(waitLock());
  bool registered = false;
  bool followed = false;  // asked to follow since the last sleep, and found nothing
  DWORD result = WAIT_TIMEOUT;
  for (;;) {
    bool done = false;
    if (!waitAll) {
      for (DWORD i = 0; i < count && !done; ++i) {
        if (objects[i]->isSignaled(tid)) {
          result = (objects[i]->acquire(tid) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
          done = true;
        }
      }
    } else {
      bool all = true;
      for (DWORD i = 0; i < count && all; ++i) all = objects[i]->isSignaled(tid);
      if (all) {
        result = WAIT_OBJECT_0;
        for (DWORD i = 0; i < count; ++i)
          if (objects[i]->acquire(tid) && result == WAIT_OBJECT_0) result = WAIT_ABANDONED_0 + i;
        done = true;
      }
    }
    if (done) break;
    if (limited && left <= Clock::duration::zero()) break;
    if (!registered) {
      waiter = std::make_shared<Waiter>();
      for (DWORD i = 0; i < count; ++i) WaitAccess::add(*objects[i], waiter);
      registered = true;
    }
    ClockFollower& f = clockFollower();
    const bool follows = f.thread == tid && f.follow && !t_following;
    if (follows) {
      DWORD most = INFINITE;
      if (limited) most = static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count());
      if (most > 0 && !followed) {
        bool roused = false;
        DWORD moved = followClock(lock, most, &roused);
        if (moved > 0 && limited) left -= std::chrono::milliseconds(std::min(moved, most));
        // The objects may have been signalled while the lock was free: look again before sleeping.
        followed = moved == 0 && !roused;
        continue;
      }
      f.sleeping = waiter.get();
    }
    // Time a limited wait sleeps is real time: what wakes it is another thread's work.
    const auto asleep = Clock::now();
    if (!limited) waiter->wake.wait(lock);
    else waiter->wake.wait_for(lock, left);
    if (limited) left -= Clock::now() - asleep;
    if (follows && f.sleeping == waiter.get()) f.sleeping = nullptr;
    followed = false;
  }
  if (registered)
    for (DWORD i = 0; i < count; ++i) WaitAccess::remove(*objects[i], waiter);
  return result;
}

namespace orv::kernel {

void setClockFollower(DWORD threadId, std::function<DWORD(DWORD)> follow) {
  auto shared = follow ? std::make_shared<const std::function<DWORD(DWORD)>>(std::move(follow)) : nullptr;
  std::lock_guard<std::mutex> lock(waitLock());
  ClockFollower& f = clockFollower();
  if (f.sleeping) f.sleeping->wake.notify_one();  // it looks again at whom the clock follows
  f.thread = shared ? threadId : 0;
  f.follow = std::move(shared);
  f.sleeping = nullptr;
}

void rouseClockFollower() {
  std::lock_guard<std::mutex> lock(waitLock());
  ClockFollower& f = clockFollower();
  ++f.rouses;
  if (f.sleeping) f.sleeping->wake.notify_one();
}

}  // namespace orv::kernel

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

LONG InterlockedIncrement(LONG volatile* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(LONG volatile* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(LONG volatile* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
LONG InterlockedExchangeAdd(LONG volatile* target, LONG value) {
  return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}
LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
