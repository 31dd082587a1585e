// Threads, events, semaphores, mutexes and the waits on them. Each object keeps its state under a lock of
// its own; a waiting thread sleeps on one word of its own (a futex), which every object it waits on
// moves on and wakes when it may have become signalled.
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <mutex>
#include <new>
#include <typeinfo>
#include <utility>
#include <vector>

#include "compat/base/tool.h"
#include "compat/kernel/sync.h"
#include "internal.h"

namespace orv::kernel {

// ---- the sleeping thread ----

// The word a thread's waits sleep on. Bit 0 is set while the thread sleeps on it (or is about to); the
// bits above count the wake-ups. Only the thread itself sets and clears bit 0.
struct Waiter {
  std::atomic<std::uint32_t> word{0};
};

// A wait's entry in the list of one object it waits on.
struct WaitBlock {
  Waiter* waiter;
  WaitBlock* next;
  WaitBlock* previous;
};

namespace {

long futex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value, const timespec* timeout) {
  return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op | FUTEX_PRIVATE_FLAG, value, timeout, nullptr,
                 0);
}

// The thread-local state of the waits, with the initial-exec model: the library is loaded with the
// program, and a look-up through the dynamic linker for each would cost as much as the lock it is for.
#define ORV_KERNEL_TLS __attribute__((tls_model("initial-exec"))) thread_local

ORV_KERNEL_TLS Waiter t_waiter;

// The sleepers a thread woke while holding objects' locks, woken once it holds none (see Waitable::Hold).
// Only the word's address is used then: a sleeper that has gone meanwhile costs at most a spurious wake of
// whoever sleeps on that address now, which every user of a futex looks past.
struct DeferredWakes {
  int holds;
  int count;
  std::atomic<std::uint32_t>* words[8];
};
ORV_KERNEL_TLS DeferredWakes t_deferred;

using Clock = std::chrono::steady_clock;

// A futex wait's limit.
timespec timeoutOf(Clock::duration limit) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(limit).count();
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// ---- looking before sleeping ----

// A sleep costs the sleeper its futex wait and the switches, and the waker its futex wake: little while
// every processor is busy, much more while some are idle (an idle processor is slow to wake). A wait for
// an object that is usually signalled soon first looks at its word for as long as a sleep would cost,
// measured as the waits go, and sleeps only then: whichever way the wait turns out, it costs at most
// twice the better of the two. An object is looked at once its waits have been seen to end soon, and no
// longer once they end late: those of an idle thread, or of a thread just made, are slept through.
constexpr std::int64_t kMostLookingNs = 50000;
// The sleeper's and the waker's processor time for one sleep, each smoothed over the ones measured
// (one in eight: measuring costs a system call).
std::atomic<std::int64_t> g_sleeperNs{3000};
std::atomic<std::int64_t> g_wakerNs{2000};
ORV_KERNEL_TLS unsigned t_measureTurn;

std::int64_t threadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// Makes the futex call, measuring its processor time into `cost` one time in eight.
template <class Call>
void measured(std::atomic<std::int64_t>& cost, Call call) {
  if (++t_measureTurn % 8 != 0) {
    call();
    return;
  }
  const std::int64_t before = threadCpuNs();
  call();
  const std::int64_t took = threadCpuNs() - before;
  const std::int64_t old = cost.load(std::memory_order_relaxed);
  cost.store(old + (took - old) / 8, std::memory_order_relaxed);  // a lost update only smooths less
}

void futexWake(std::atomic<std::uint32_t>* word) {
  measured(g_wakerNs, [&] { futex(word, FUTEX_WAKE, 1, nullptr); });
}

// How long a wait looks before it sleeps: what a sleep costs now.
Clock::duration lookingTime() {
  const std::int64_t ns = g_sleeperNs.load(std::memory_order_relaxed) + g_wakerNs.load(std::memory_order_relaxed);
  return std::chrono::nanoseconds(std::clamp<std::int64_t>(ns, 0, kMostLookingNs));
}

// While one lives on a thread, the sleepers that thread wakes are woken when the outermost one goes:
// made before a lock is taken, it wakes them after the lock is let go.
void deferWakes() { ++t_deferred.holds; }
void wakeDeferred() {
  DeferredWakes& d = t_deferred;
  for (int i = 0; i < d.count; ++i) futexWake(d.words[i]);
  d.count = 0;
}
inline void stopDeferring() {
  DeferredWakes& d = t_deferred;
  if (--d.holds == 0 && d.count > 0) wakeDeferred();
}
class WakesAfter {
 public:
  WakesAfter() { deferWakes(); }
  ~WakesAfter() { stopDeferring(); }
  WakesAfter(const WakesAfter&) = delete;
  WakesAfter& operator=(const WakesAfter&) = delete;
};

// Moves the waiter's word on and wakes it when it sleeps.
void wake(Waiter& w) {
  if ((w.word.fetch_add(2, std::memory_order_seq_cst) & 1) == 0) return;
  DeferredWakes& d = t_deferred;
  if (d.holds > 0 && d.count < static_cast<int>(std::size(d.words))) d.words[d.count++] = &w.word;
  else futexWake(&w.word);
}

// Looks at the word for at most `limit`; true when it moved on from `seen` meanwhile.
bool lookFor(const Waiter& w, std::uint32_t seen, Clock::duration limit) {
  const auto until = Clock::now() + limit;
  for (unsigned i = 1;; ++i) {
    if (w.word.load(std::memory_order_relaxed) != seen) return true;
    __builtin_ia32_pause();
    if (i % 16 == 0 && Clock::now() >= until) return false;
  }
}

// Sleeps until the word moves on from `seen` (a wake-up since it was read), or for at most `limit` when
// one is given. Time-outs, spurious wake-ups and signals end the sleep as well: the caller looks again.
void sleepOn(Waiter& w, std::uint32_t seen, const Clock::duration* limit) {
  std::uint32_t expected = seen;
  if (!w.word.compare_exchange_strong(expected, seen | 1, std::memory_order_seq_cst)) return;
  measured(g_sleeperNs, [&] {
    const timespec timeout = limit ? timeoutOf(*limit) : timespec{};
    futex(&w.word, FUTEX_WAIT, seen | 1, limit ? &timeout : nullptr);
  });
  w.word.fetch_and(~1u, std::memory_order_seq_cst);
}

}  // namespace

struct WaitAccess {
  static ObjectLock& lock(const Waitable& w) { return w.lock_; }
  // The object's lock held.
  static void add(Waitable& w, WaitBlock* b) {
    b->previous = nullptr;
    b->next = w.waiters_;
    if (b->next) b->next->previous = b;
    w.waiters_ = b;
  }
  static void remove(Waitable& w, WaitBlock* b) {
    if (b->previous) b->previous->next = b->next;
    else w.waiters_ = b->next;
    if (b->next) b->next->previous = b->previous;
  }
  // How sure it is that a wait for the object ends soon (0 to 3), and a wait's news of it.
  static int soon(const Waitable& w) { return w.soon_.load(std::memory_order_relaxed); }
  static void waitedFor(Waitable& w, bool soon) {
    const int was = w.soon_.load(std::memory_order_relaxed);
    const int now = soon ? std::min(was + 1, 3) : std::max(was - 1, 0);
    if (now != was) w.soon_.store(static_cast<std::uint8_t>(now), std::memory_order_relaxed);
  }
};

void ObjectLock::lockSlowly() {
  for (int i = 0; i < 64; ++i) {
    __builtin_ia32_pause();
    std::uint32_t free = 0;
    if (word_.load(std::memory_order_relaxed) == 0 &&
        word_.compare_exchange_weak(free, 1, std::memory_order_acquire, std::memory_order_relaxed))
      return;
  }
  // Marked as slept on, so that the unlock that frees it wakes a sleeper; taken in the same step once free.
  while (word_.exchange(kHeldWithSleepers, std::memory_order_acquire) != 0)
    futex(&word_, FUTEX_WAIT, kHeldWithSleepers, nullptr);
}

void ObjectLock::wakeOne() { futex(&word_, FUTEX_WAKE, 1, nullptr); }

Waitable::Hold::Hold(const Waitable& w) : lock_(WaitAccess::lock(w)) {
  deferWakes();
  lock_.lock();
}

Waitable::Hold::~Hold() {
  lock_.unlock();
  stopDeferring();
}

void Waitable::wakeWaiters() {
  for (WaitBlock* b = waiters_; b; b = b->next) wake(*b->waiter);
}

namespace {

HANDLE const kCurrentThread = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));

std::atomic<DWORD> g_nextThreadId{0x100};
ORV_KERNEL_TLS DWORD t_threadId = 0;

DWORD currentThreadId() {
  if (t_threadId == 0) t_threadId = g_nextThreadId.fetch_add(4);
  return t_threadId;
}

// ---- events, semaphores, mutexes ----

// The state is a word of its own, so that what changes nothing (setting a set event, resetting a reset
// one, a wait for a set manual-reset event) needs no look under the lock. It changes only under the lock:
// a wait for several objects finds them all signalled at once under their locks.
class Event : public Waitable {
 public:
  Event(bool manual, bool signaled) : manual_(manual), signaled_(signaled) {}
  bool isSignaled(DWORD) const override { return signaled_.load(std::memory_order_seq_cst); }
  bool acquire(DWORD) override {
    if (!manual_) signaled_.store(false, std::memory_order_seq_cst);
    return false;
  }
  bool takeQuickly(DWORD) override { return manual_ && signaled_.load(std::memory_order_seq_cst); }
  void set() {
    // Already set: whoever waited for it was woken when it was set.
    if (signaled_.load(std::memory_order_seq_cst)) return;
    Hold hold(*this);
    if (signaled_.exchange(true, std::memory_order_seq_cst)) return;
    wakeWaiters();
  }
  void reset() {
    if (!signaled_.load(std::memory_order_seq_cst)) return;
    Hold hold(*this);
    signaled_.store(false, std::memory_order_seq_cst);
  }

 private:
  const bool manual_;
  std::atomic<bool> signaled_;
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
    Hold hold(*this);
    if (n > max_ - count_) return false;
    if (previous) *previous = count_;
    count_ += n;
    wakeWaiters();
    return true;
  }

 private:
  LONG count_;
  const LONG max_;
};

class Mutex;

// The mutexes a thread owns, so that they are abandoned when it ends: when its routine returns for a
// thread we made, when its thread-local records go for another (the main thread, a library's thread).
// Only the thread itself links and unlinks them; a listed mutex keeps itself alive, so that one whose
// handles are all closed meanwhile is still there to abandon. The list is reached through a plain
// pointer: a mutex taken after the thread's records have gone (by a destructor that runs after this
// one, at the end of the process) is not listed rather than listed in a list that has gone.
struct OwnedList {
  Mutex* first = nullptr;
};
ORV_KERNEL_TLS OwnedList* t_owned = nullptr;
ORV_KERNEL_TLS bool t_recordsGone = false;

void abandonOwned(DWORD threadId);

// A thread's list goes as the thread ends through a key, whose end glibc runs without asking for memory
// (a thread_local's destructor must be registered as the thread first meets it, which aborts a process
// that has no memory left for it); the thread that ends the process lets its own go as the process ends.
void letGoOfOwned(void*) {
  abandonOwned(t_threadId);
  delete t_owned;
  t_owned = nullptr;
  t_recordsGone = true;
}

const pthread_key_t g_ownedKey = [] {
  pthread_key_t key;
  pthread_key_create(&key, letGoOfOwned);
  std::atexit([] {
    if (t_owned) letGoOfOwned(nullptr);
  });
  return key;
}();

// The calling thread's list; null once its records have gone.
OwnedList* ownedList() {
  if (!t_owned && !t_recordsGone) {
    auto* list = new OwnedList;
    if (pthread_setspecific(g_ownedKey, list) != 0) {
      delete list;
      throw std::bad_alloc();
    }
    t_owned = list;
  }
  return t_owned;
}

// The owner is a word of its own, read without the lock only by the owner itself, so that the owner's
// takes and releases past the first need no lock; the count and the list links are the owner's alone.
class Mutex : public Waitable, public std::enable_shared_from_this<Mutex> {
 public:
  bool isSignaled(DWORD tid) const override {
    const DWORD owner = owner_.load(std::memory_order_relaxed);
    return owner == 0 || owner == tid;
  }
  bool takeQuickly(DWORD tid) override {
    if (owner_.load(std::memory_order_relaxed) != tid) return false;
    ++count_;
    return true;
  }
  // Called on the thread that takes it.
  bool acquire(DWORD tid) override {
    if (owner_.load(std::memory_order_relaxed) == tid) {
      ++count_;
      return false;
    }
    owner_.store(tid, std::memory_order_relaxed);
    count_ = 1;
    if (OwnedList* list = ownedList()) {
      kept_ = shared_from_this();
      next_ = list->first;
      previous_ = nullptr;
      if (next_) next_->previous_ = this;
      list->first = this;
    }
    bool wasAbandoned = abandoned_;
    abandoned_ = false;
    return wasAbandoned;
  }
  bool release(DWORD tid) {
    if (owner_.load(std::memory_order_relaxed) != tid) return false;
    if (count_ > 1) {
      --count_;
      return true;
    }
    std::shared_ptr<Mutex> kept;  // let go once the lock is
    Hold hold(*this);
    count_ = 0;
    owner_.store(0, std::memory_order_relaxed);
    kept = unlist();
    wakeWaiters();
    return true;
  }
  void abandonIfOwnedBy(DWORD tid) {
    std::shared_ptr<Mutex> kept;
    Hold hold(*this);
    kept = unlist();
    if (owner_.load(std::memory_order_relaxed) == tid && tid != 0) {
      owner_.store(0, std::memory_order_relaxed);
      count_ = 0;
      abandoned_ = true;
      wakeWaiters();
    }
  }

 private:
  // Takes it out of its owner's list (the owner's thread); answers the reference the list held.
  std::shared_ptr<Mutex> unlist() {
    if (!kept_) return nullptr;
    if (previous_) previous_->next_ = next_;
    else if (t_owned && t_owned->first == this) t_owned->first = next_;
    if (next_) next_->previous_ = previous_;
    next_ = previous_ = nullptr;
    return std::move(kept_);
  }

  std::atomic<DWORD> owner_{0};
  DWORD count_ = 0;
  bool abandoned_ = false;
  Mutex* next_ = nullptr;  // in the owner's list
  Mutex* previous_ = nullptr;
  std::shared_ptr<Mutex> kept_;  // while listed
};

void abandonOwned(DWORD threadId) {
  if (!t_owned) return;
  // Each one leaves the list as it is abandoned.
  while (Mutex* m = t_owned->first) m->abandonIfOwnedBy(threadId);
}

// ---- threads ----

// What the libraries keep for a thread is let go as its routine ends (see atRoutineEnd).
void letGoOfRoutine();

class Thread : public Waitable {
 public:
  Thread(LPTHREAD_START_ROUTINE start, LPVOID param, int suspendCount)
      : start_(start), param_(param), id_(g_nextThreadId.fetch_add(4)), suspendCount_(suspendCount) {}
  bool isSignaled(DWORD) const override { return ended_; }
  bool acquire(DWORD) override { return false; }

  // Runs the thread's routine on the calling OS thread, to its end.
  static void run(std::shared_ptr<Thread> self) {
    t_threadId = self->id_;
    t_self = self.get();
    {
      std::unique_lock<std::mutex> lock(self->startLock_);
      self->resumed_.wait(lock, [&] { return self->suspendCount_ == 0; });
    }
    DWORD code = self->start_(self->param_);
    abandonOwned(self->id_);
    letGoOfRoutine();
    {
      Hold hold(*self);
      self->exitCode_ = code;
      self->ended_ = true;
      self->wakeWaiters();
    }
    t_self = nullptr;
  }

  // Lowers the suspend count; the previous count.
  int resume() {
    std::lock_guard<std::mutex> lock(startLock_);
    int previous = suspendCount_;
    if (previous > 0 && --suspendCount_ == 0) resumed_.notify_all();
    return previous;
  }
  DWORD exitCode() const {
    Hold hold(*this);
    return exitCode_;
  }

  const LPTHREAD_START_ROUTINE start_;
  const LPVOID param_;
  const DWORD id_;
  std::atomic<int> priority_{THREAD_PRIORITY_NORMAL};
  static ORV_KERNEL_TLS Thread* t_self;

 private:
  std::mutex startLock_;
  std::condition_variable resumed_;
  int suspendCount_;               // start lock
  bool ended_ = false;             // the object's lock
  DWORD exitCode_ = STILL_ACTIVE;  // the object's lock
};
ORV_KERNEL_TLS Thread* Thread::t_self = nullptr;

// Priority of a thread we did not create (the main thread, library threads).
ORV_KERNEL_TLS int t_foreignPriority = THREAD_PRIORITY_NORMAL;

// ---- the clock follower ----

// The thread whose waits move a clock, and how (see setClockFollower).
struct ClockFollower {
  std::mutex lock;
  std::atomic<DWORD> thread{0};  // changed under the lock; read without it to pass by quickly
  std::shared_ptr<const std::function<DWORD(DWORD)>> follow;
  std::uint64_t rouses = 0;
  Waiter* sleeping = nullptr;  // the thread's waiter while its wait sleeps
};

ClockFollower& clockFollower() {
  static auto* f = new ClockFollower;
  return *f;
}

ORV_KERNEL_TLS bool t_following = false;

// ---- the OS threads behind them ----

// A thread's routine runs on an OS thread that may have run others before it and may run others after:
// starting and ending an OS thread costs many times what handing a routine to an idle one does, and
// programs start threads for short jobs (a speech instance per song name starts three). Between two
// routines the OS thread leaves nothing of the first behind (its records here and those of the
// libraries that keep records per thread; see atRoutineEnd); an OS thread idle for a moment ends.
constexpr auto kIdleFor = std::chrono::milliseconds(100);
constexpr int kMostIdle = 16;

struct Worker {
  std::shared_ptr<Thread> job;         // the routine to run next; given under the pool's lock
  std::atomic<std::uint32_t> word{0};  // moved on when a job is given
  SIZE_T stack = 0;
  Worker* next = nullptr;  // in the idle list
};

struct Pool {
  std::mutex lock;
  Worker* idle = nullptr;
  int idleCount = 0;

  // The lock held. Takes the first idle worker that `fits` out of the idle list; null when none does.
  template <class Fits>
  Worker* takeIdle(Fits fits) {
    for (Worker** at = &idle; *at; at = &(*at)->next) {
      if (!fits(**at)) continue;
      Worker* w = *at;
      *at = w->next;
      --idleCount;
      return w;
    }
    return nullptr;
  }
};

// What the libraries let go of when a routine ends (see atRoutineEnd): entered once each, as they load.
constexpr int kMostAtEnd = 8;
void (*g_atEnd[kMostAtEnd])();
std::atomic<int> g_atEndCount{0};

Pool& pool() {
  static auto* p = new Pool;
  return *p;
}

void letGoOfRoutine() {
  const int n = g_atEndCount.load(std::memory_order_acquire);
  for (int i = 0; i < n; ++i) g_atEnd[i]();
}

// Nothing of a routine's own records here carries over to the next on the same OS thread.
void endRoutine() {
  t_threadId = 0;
  t_following = false;
  SetLastError(0);
}

void* workerMain(void* arg) {
  auto* w = static_cast<Worker*>(arg);
  Pool& p = pool();
  std::shared_ptr<Thread> job;
  {
    std::lock_guard<std::mutex> lock(p.lock);
    job = std::move(w->job);
  }
  for (;;) {
    Thread::run(std::move(job));
    endRoutine();
    std::uint32_t seen;
    {
      std::lock_guard<std::mutex> lock(p.lock);
      if (p.idleCount >= kMostIdle) break;
      w->next = p.idle;
      p.idle = w;
      ++p.idleCount;
      seen = w->word.load(std::memory_order_relaxed);
    }
    const auto until = Clock::now() + kIdleFor;
    for (;;) {
      const auto left = until - Clock::now();
      if (w->word.load(std::memory_order_acquire) != seen || left <= Clock::duration::zero()) break;
      const timespec timeout = timeoutOf(left);
      futex(&w->word, FUTEX_WAIT, seen, &timeout);
    }
    std::lock_guard<std::mutex> lock(p.lock);
    if (w->job) {  // given one: the giver took it out of the idle list
      job = std::move(w->job);
      continue;
    }
    p.takeIdle([w](const Worker& other) { return &other == w; });
    break;
  }
  delete w;
  return nullptr;
}

// The system's reason for the latest thread it refused (an errno value, 0 before any).
std::atomic<int> g_threadRefused{0};

void noteThreadRefusal(int cause) { g_threadRefused.store(cause ? cause : EAGAIN, std::memory_order_relaxed); }

// Hands the routine to an idle OS thread with a stack of at least `stack` bytes, or starts one; false when
// none could be started.
bool runOnWorker(const std::shared_ptr<Thread>& t, SIZE_T stack) {
  Pool& p = pool();
  Worker* idle = nullptr;
  {
    std::lock_guard<std::mutex> lock(p.lock);
    idle = p.takeIdle([stack](const Worker& other) { return other.stack >= stack; });
    if (idle) {
      idle->job = t;
      idle->word.fetch_add(1, std::memory_order_release);
    }
  }
  if (idle) {
    // Woken after the lock is let go, which it takes as it wakes. Had it woken by itself meanwhile, run the
    // job and ended, the wake would reach at most whoever sleeps on that address now, as a spurious wake
    // every user of a futex looks past.
    futex(&idle->word, FUTEX_WAKE, 1, nullptr);
    return true;
  }
  auto* w = new Worker;
  w->job = t;
  w->stack = stack;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t pt;
  const int rc = pthread_create(&pt, &attr, &workerMain, w);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete w;
    errno = orv::base::threadRefusalCause(rc, stack);  // the cause, for the caller to tell
    return false;
  }
  return true;
}

// ---- waits ----

// Looks once at the objects of a wait for any of them; takes the first signalled one.
DWORD takeAny(Waitable* const* objects, DWORD count, DWORD tid) {
  for (DWORD i = 0; i < count; ++i) {
    Waitable& o = *objects[i];
    Waitable::Hold hold(o);
    if (o.isSignaled(tid)) return (o.acquire(tid) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
  }
  return WAIT_TIMEOUT;
}

// Looks once at the objects of a wait for all of them; takes them all when every one is signalled. Their
// locks are taken in the order of their addresses, as every wait for all does.
DWORD takeAll(Waitable* const* objects, DWORD count, DWORD tid) {
  Waitable* sorted[MAXIMUM_WAIT_OBJECTS];
  std::copy(objects, objects + count, sorted);
  std::sort(sorted, sorted + count);
  std::unique_lock<ObjectLock> locks[MAXIMUM_WAIT_OBJECTS];
  for (DWORD i = 0; i < count; ++i) locks[i] = std::unique_lock<ObjectLock>(WaitAccess::lock(*sorted[i]));
  for (DWORD i = 0; i < count; ++i)
    if (!objects[i]->isSignaled(tid)) return WAIT_TIMEOUT;
  DWORD result = WAIT_OBJECT_0;
  for (DWORD i = 0; i < count; ++i)
    if (objects[i]->acquire(tid) && result == WAIT_OBJECT_0) result = WAIT_ABANDONED_0 + i;
  return result;
}

// The object as one of this file's kinds, or null. Each kind is the one class of its name, so the type
// is compared rather than searched for.
template <class T>
T* as(Object* o) {
  return o && typeid(*o) == typeid(T) ? static_cast<T*>(o) : nullptr;
}

// Runs op on the object of kind T a handle names, while the handle is held; the waiters op wakes are
// woken once the handle is let go. Without such an object: ERROR_INVALID_HANDLE and `failed`.
template <class T, class R, class Op>
R onObject(HANDLE h, R failed, Op op) {
  WakesAfter later;
  HandleHold held(h);
  T* o = as<T>(held.get());
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return failed;
  }
  return op(*o);
}

// A handle for a new object, or for the object of that name and kind that exists.
template <class T>
HANDLE create(std::shared_ptr<T> fresh, LPCWSTR name, bool* existed) {
  std::shared_ptr<T> o = findOrAddNamed(name, std::move(fresh), existed);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);  // the name belongs to an object of another kind
    return nullptr;
  }
  HANDLE h = newHandle(o);
  if (!h) return nullptr;
  SetLastError(*existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

}  // namespace

}  // namespace orv::kernel

using namespace orv::kernel;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD flags, LPDWORD threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto t = std::make_shared<Thread>(start, parameter, (flags & CREATE_SUSPENDED) ? 1 : 0);
  HANDLE h = newHandle(t);
  if (!h) return nullptr;
  const SIZE_T minimum = 256 * 1024;
  static const long page = sysconf(_SC_PAGESIZE);
  const SIZE_T size = (std::max(stackSize, minimum) + page - 1) / page * page;
  if (!runOnWorker(t, size)) {
    const int cause = errno;
    noteThreadRefusal(cause);
    removeHandle(h);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    errno = cause;  // what the system said (EAGAIN: no more threads allowed; ENOMEM: no memory for a stack)
    return nullptr;
  }
  if (threadId) *threadId = t->id_;
  return h;
}

DWORD ResumeThread(HANDLE thread) {
  return onObject<Thread>(thread, 0xFFFFFFFFu, [](Thread& t) { return static_cast<DWORD>(t.resume()); });
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  return onObject<Thread>(thread, FALSE, [&](Thread& t) -> BOOL {
    if (!exitCode) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    *exitCode = t.exitCode();
    return TRUE;
  });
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
  return onObject<Thread>(thread, FALSE, [&](Thread& t) -> BOOL {
    t.priority_ = priority;
    return TRUE;
  });
}

int GetThreadPriority(HANDLE thread) {
  if (thread == kCurrentThread) return Thread::t_self ? Thread::t_self->priority_.load() : t_foreignPriority;
  return onObject<Thread>(thread, THREAD_PRIORITY_ERROR_RETURN, [](Thread& t) { return t.priority_.load(); });
}

DWORD GetThreadId(HANDLE thread) {
  if (thread == kCurrentThread) return currentThreadId();
  return onObject<Thread>(thread, DWORD{0}, [](Thread& t) { return t.id_; });
}

HANDLE GetCurrentThread() { return kCurrentThread; }
DWORD GetCurrentThreadId() { return currentThreadId(); }
DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

HANDLE CreateEvent(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  bool existed = false;
  return create(std::make_shared<Event>(manualReset != 0, initialState != 0), name, &existed);
}

BOOL SetEvent(HANDLE event) {
  return onObject<Event>(event, FALSE, [](Event& e) -> BOOL {
    e.set();
    return TRUE;
  });
}

BOOL ResetEvent(HANDLE event) {
  return onObject<Event>(event, FALSE, [](Event& e) -> BOOL {
    e.reset();
    return TRUE;
  });
}

HANDLE CreateMutex(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
  auto fresh = std::make_shared<Mutex>();
  const DWORD tid = currentThreadId();
  // Owned before anyone can find it by its name.
  if (initialOwner) {
    Waitable::Hold hold(*fresh);
    fresh->acquire(tid);
  }
  bool existed = false;
  HANDLE h = create(fresh, name, &existed);
  if (initialOwner && (!h || existed)) fresh->release(tid);  // not the mutex the caller gets
  return h;
}

BOOL ReleaseMutex(HANDLE mutex) {
  return onObject<Mutex>(mutex, FALSE, [](Mutex& m) -> BOOL {
    if (m.release(currentThreadId())) return TRUE;
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  });
}

HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool existed = false;
  return create(std::make_shared<Semaphore>(initialCount, maximumCount), name, &existed);
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount) {
  return onObject<Semaphore>(semaphore, FALSE, [&](Semaphore& s) -> BOOL {
    if (releaseCount <= 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (s.release(releaseCount, previousCount)) return TRUE;
    SetLastError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  });
}

namespace {

// The sleeping part of a wait that found nothing to take: registered on every object, it sleeps until
// one of them may have become signalled, looks again, and so on until it takes what it waits for or
// its time is up. The clock follower's waits move the clock before they sleep (see setClockFollower).
DWORD waitAsleep(Waitable* const* objects, DWORD count, bool waitAll, DWORD milliseconds, DWORD tid) {
  auto take = [&] { return waitAll ? takeAll(objects, count, tid) : takeAny(objects, count, tid); };
  const bool limited = milliseconds != INFINITE;
  Clock::duration left = std::chrono::milliseconds(limited ? milliseconds : 0);
  Waiter& me = t_waiter;
  WaitBlock blocks[MAXIMUM_WAIT_OBJECTS];
  for (DWORD i = 0; i < count; ++i) {
    blocks[i].waiter = &me;
    Waitable::Hold hold(*objects[i]);
    WaitAccess::add(*objects[i], &blocks[i]);
  }
  // A wait for one object looks before it sleeps while that object's waits keep ending soon.
  Waitable* const only = count == 1 ? objects[0] : nullptr;
  ClockFollower& f = clockFollower();
  bool followed = false;         // asked to follow since the last sleep, and found nothing
  std::uint64_t rousesSeen = 0;  // the follower's rouses when it last followed
  DWORD result;
  for (;;) {
    // Read before the objects are looked at: whatever signals them later moves the word on.
    const std::uint32_t seen = me.word.load(std::memory_order_seq_cst);
    result = take();
    if (result != WAIT_TIMEOUT) break;
    if (limited && left <= Clock::duration::zero()) break;
    bool follows = false;
    if (!t_following && f.thread.load(std::memory_order_acquire) == tid) {
      std::unique_lock<std::mutex> lock(f.lock);
      follows = f.thread == tid && f.follow;
      if (follows) {
        DWORD most = INFINITE;
        if (limited) most = static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(left).count());
        if (most > 0 && !followed) {
          auto follow = f.follow;
          const std::uint64_t rouses = f.rouses;
          lock.unlock();
          t_following = true;
          DWORD moved = (*follow)(most);
          t_following = false;
          lock.lock();
          rousesSeen = f.rouses;
          const bool roused = rousesSeen != rouses;
          lock.unlock();
          if (moved > 0 && limited) left -= std::chrono::milliseconds(std::min(moved, most));
          // The objects may have been signalled meanwhile: look again before sleeping.
          followed = moved == 0 && !roused;
          continue;
        }
        if (followed && f.rouses != rousesSeen) {  // something may need the clock to move since it followed
          followed = false;
          continue;
        }
        f.sleeping = &me;
      }
    }
    // Time a limited wait sleeps is real time: what wakes it is another thread's work.
    const auto start = Clock::now();
    const Clock::duration looking = limited ? std::min(lookingTime(), left) : lookingTime();
    const bool caught = only && !follows && WaitAccess::soon(*only) > 0 && lookFor(me, seen, looking);
    if (!caught) {
      const Clock::duration rest = left - (Clock::now() - start);
      if (!limited) sleepOn(me, seen, nullptr);
      else if (rest > Clock::duration::zero()) sleepOn(me, seen, &rest);
    }
    const Clock::duration waited = Clock::now() - start;
    if (limited) left -= waited;
    // A look would have paid off when the wake-up came within a few times the look's length.
    if (only) WaitAccess::waitedFor(*only, caught || waited <= 4 * looking);
    if (follows) {
      std::lock_guard<std::mutex> lock(f.lock);
      if (f.sleeping == &me) f.sleeping = nullptr;
    }
    followed = false;
  }
  for (DWORD i = 0; i < count; ++i) {
    Waitable::Hold hold(*objects[i]);
    WaitAccess::remove(*objects[i], &blocks[i]);
  }
  return result;
}

}  // namespace

namespace {

// Most waits are on one object (a mutex taken, an event waited for), most of them taken at once: the object
// is looked at while its handle is held, and needs a reference of the wait's own only to sleep (its handle
// may be closed meanwhile).
DWORD waitForOne(HANDLE handle, DWORD milliseconds) {
  const DWORD tid = currentThreadId();
  Waitable* object;
  std::shared_ptr<Object> kept;
  {
    HandleHold held(handle);
    object = held.get() ? held.get()->waitable() : nullptr;
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    if (object->takeQuickly(tid)) return WAIT_OBJECT_0;
    const DWORD result = takeAny(&object, 1, tid);
    if (result != WAIT_TIMEOUT || milliseconds == 0) return result;
    kept = held.share();
  }
  return waitAsleep(&object, 1, false, milliseconds, tid);
}

}  // namespace

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  if (count == 1) return waitForOne(handles[0], milliseconds);
  const DWORD tid = currentThreadId();
  Waitable* objects[MAXIMUM_WAIT_OBJECTS];
  std::shared_ptr<Object> kept[MAXIMUM_WAIT_OBJECTS];
  for (DWORD i = 0; i < count; ++i) {
    kept[i] = fromHandle(handles[i]);
    objects[i] = kept[i] ? kept[i]->waitable() : nullptr;
    if (!objects[i]) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    if (waitAll && std::find(objects, objects + i, objects[i]) != objects + i) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
  }
  const DWORD result = waitAll ? takeAll(objects, count, tid) : takeAny(objects, count, tid);
  if (result != WAIT_TIMEOUT || milliseconds == 0) return result;
  return waitAsleep(objects, count, waitAll != 0, milliseconds, tid);
}

namespace orv::kernel {

void setClockFollower(DWORD threadId, std::function<DWORD(DWORD)> follow) {
  auto shared = follow ? std::make_shared<const std::function<DWORD(DWORD)>>(std::move(follow)) : nullptr;
  Waiter* sleeping;
  {
    std::lock_guard<std::mutex> lock(clockFollower().lock);
    ClockFollower& f = clockFollower();
    sleeping = f.sleeping;  // it looks again at whom the clock follows
    f.thread = shared ? threadId : 0;
    f.follow = std::move(shared);
    f.sleeping = nullptr;
  }
  if (sleeping) wake(*sleeping);
}

int idleThreads() {
  std::lock_guard<std::mutex> lock(pool().lock);
  return pool().idleCount;
}

std::string threadRefusal() {
  const int cause = g_threadRefused.load(std::memory_order_relaxed);
  return cause ? std::strerror(cause) : std::string();
}

void atRoutineEnd(void (*fn)()) {
  std::lock_guard<std::mutex> lock(pool().lock);
  const int n = g_atEndCount.load(std::memory_order_relaxed);
  if (n == kMostAtEnd) std::abort();  // a library more than this file knows of
  g_atEnd[n] = fn;
  g_atEndCount.store(n + 1, std::memory_order_release);
}

void rouseClockFollower() {
  ClockFollower& f = clockFollower();
  if (f.thread.load(std::memory_order_acquire) == 0) return;  // none: nothing to rouse
  Waiter* sleeping;
  {
    std::lock_guard<std::mutex> lock(f.lock);
    ++f.rouses;
    sleeping = f.sleeping;
  }
  if (sleeping) wake(*sleeping);
}

}  // namespace orv::kernel

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) { return waitForOne(handle, milliseconds); }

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
