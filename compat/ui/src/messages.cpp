// Per-thread message queues: sent and posted messages, the message loop calls, timers and key state.
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>

#include "compat/kernel/sync.h"
#include "window_state.h"

namespace orv::ui {

namespace {

void releaseQueue(Queue* q);

// The thread's queue, held from a record of the thread's own that needs no destructor of its own: a thread
// that never made a queue registers nothing as it ends its routine (which would take memory, and glibc
// aborts a process that has none for it). A thread that ends with its queue lets it go through the key.
thread_local std::shared_ptr<Queue>* t_queue = nullptr;

void releaseHeld(std::shared_ptr<Queue>* held) {
  if (*held) releaseQueue(held->get());
  delete held;
}

const pthread_key_t g_queueKey = [] {
  pthread_key_t key;
  pthread_key_create(&key, [](void* held) { releaseHeld(static_cast<std::shared_ptr<Queue>*>(held)); });
  return key;
}();

// A thread's queue goes with the thread: with its routine, on an OS thread that runs another next.
void releaseThisThreadsQueue() {
  if (!t_queue) return;
  std::shared_ptr<Queue>* held = t_queue;
  t_queue = nullptr;
  pthread_setspecific(g_queueKey, nullptr);
  releaseHeld(held);
}
const bool g_queueGoesWithRoutine = (orv::kernel::atRoutineEnd(&releaseThisThreadsQueue), true);

}  // namespace

DWORD currentThreadId() { return GetCurrentThreadId(); }

std::shared_ptr<Queue> myQueue() {
  if (t_queue) return *t_queue;
  auto q = std::make_shared<Queue>();
  q->tid = currentThreadId();
  auto held = std::make_unique<std::shared_ptr<Queue>>(q);
  {
    std::lock_guard<std::mutex> lock(st().m);
    st().queues[q->tid] = q;
  }
  t_queue = held.release();
  pthread_setspecific(g_queueKey, t_queue);
  return q;
}

std::shared_ptr<Queue> queueOfThread(DWORD tid) {
  std::lock_guard<std::mutex> lock(st().m);
  auto it = st().queues.find(tid);
  return it == st().queues.end() ? nullptr : it->second;
}

Queue::~Queue() {
  if (HANDLE event = arrived.load()) CloseHandle(event);
}

void wake(Queue* q) {
  {
    std::lock_guard<std::mutex> lock(q->m);
    ++q->wakeups;
  }
  q->cv.notify_all();
  if (HANDLE event = q->arrived.load()) SetEvent(event);
}

namespace {

void releaseQueue(Queue* q) {
  std::deque<SentMessage*> pending;
  {
    std::lock_guard<std::mutex> lock(q->m);
    q->dead = true;
    pending.swap(q->sent);
  }
  for (SentMessage* sm : pending) {
    std::lock_guard<std::mutex> lock(sm->sender->m);
    sm->done = true;
    sm->sender->cv.notify_all();
  }
  std::lock_guard<std::mutex> lock(st().m);
  auto it = st().queues.find(q->tid);
  if (it != st().queues.end() && it->second.get() == q) st().queues.erase(it);
}

}  // namespace

void wakeAllQueues() {
  std::vector<std::shared_ptr<Queue>> qs;
  {
    std::lock_guard<std::mutex> lock(st().m);
    for (auto& [tid, q] : st().queues) qs.push_back(q);
  }
  for (auto& q : qs) wake(q.get());
}

void setIdleHook(std::function<bool()> hook, std::function<DWORD()> dueIn) {
  std::lock_guard<std::mutex> lock(st().m);
  st().idleHook = std::move(hook);
  st().idleDueIn = st().idleHook ? std::move(dueIn) : nullptr;
  st().idleThread = st().idleHook ? currentThreadId() : 0;
}

bool idleHookOnThisThread() {
  std::lock_guard<std::mutex> lock(st().m);
  return st().idleHook && st().idleThread == currentThreadId();
}

bool runIdleHook() {
  std::function<bool()> hook;
  {
    std::lock_guard<std::mutex> lock(st().m);
    if (!st().idleHook || st().idleThread != currentThreadId()) return false;
    hook = st().idleHook;
  }
  return hook();
}

namespace {

// Milliseconds of the clock until the idle hook of this thread has input to give; INFINITE without one.
DWORD idleInputDueIn() {
  std::function<DWORD()> dueIn;
  {
    std::lock_guard<std::mutex> lock(st().m);
    if (!st().idleDueIn || st().idleThread != currentThreadId()) return INFINITE;
    dueIn = st().idleDueIn;
  }
  return dueIn();
}

}  // namespace

std::uint64_t timerTicksTaken() {
  auto q = myQueue();
  std::lock_guard<std::mutex> lock(q->m);
  return q->timerTicks;
}

bool lastLookLeftATimerDue() {
  auto q = myQueue();
  std::lock_guard<std::mutex> lock(q->m);
  return q->timerLeftDue;
}

// --- Timers ---
DWORD msUntilNextTimer() {
  auto q = myQueue();
  std::lock_guard<std::mutex> lock(q->m);
  DWORD now = clockNow();
  DWORD best = INFINITE;
  for (auto& t : q->timers) {
    LONG d = static_cast<LONG>(t.due - now);
    DWORD left = d < 0 ? 0 : static_cast<DWORD>(d);
    best = std::min(best, left);
  }
  return best;
}

LRESULT callProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc;
  {
    std::lock_guard<std::mutex> lock(st().m);
    WindowData* w = findWindowLocked(hwnd);
    if (!w) return 0;
    proc = w->proc;
  }
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

namespace {

// Runs every message other threads have sent to this thread.
bool processSent(Queue* q) {
  bool any = false;
  for (;;) {
    SentMessage* sm;
    {
      std::lock_guard<std::mutex> lock(q->m);
      if (q->sent.empty()) return any;
      sm = q->sent.front();
      q->sent.pop_front();
    }
    any = true;
    LRESULT r = callProc(sm->hwnd, sm->msg, sm->wParam, sm->lParam);
    std::lock_guard<std::mutex> lock(sm->sender->m);
    sm->result = r;
    sm->done = true;
    sm->sender->cv.notify_all();
  }
}

bool inFilter(const MSG& m, HWND hwnd, UINT first, UINT last) {
  if (hwnd && m.hwnd != hwnd) return false;
  if (first == 0 && last == 0) return true;
  return m.message >= first && m.message <= last;
}

// Looks for a message to deliver. Returns false when there is none.
bool findMessage(Queue* q, MSG* out, HWND hwnd, UINT first, UINT last, bool remove) {
  DWORD now = clockNow();
  std::unique_lock<std::mutex> lock(q->m);
  // Whether a message's window is `hwnd` or within it is asked of the windows without the queue's lock
  // (the windows' lock is never taken under it), and another thread may post meanwhile, which moves the
  // queue's messages: the search starts again from the first message once a window has been asked about.
  std::map<HWND, bool> within;
  for (bool again = true; again;) {
    again = false;
    for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
      if (!inFilter(*it, nullptr, first, last)) continue;
      if (hwnd) {
        const auto known = within.find(it->hwnd);
        if (known == within.end()) {
          const HWND asked = it->hwnd;
          lock.unlock();
          const bool match = isDescendantOrSelf(asked, hwnd);
          lock.lock();
          within[asked] = match;
          again = true;
          break;
        }
        if (!known->second) continue;
      }
      *out = *it;
      if (remove) q->posted.erase(it);
      q->last = *out;
      return true;
    }
  }
  if (q->quit) {
    *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, now, {0, 0}};
    if (remove) q->quit = false;
    return true;
  }
  lock.unlock();
  // Paint: the first window of this thread (parents before children) that needs painting.
  if (first == 0 && last == 0 ? true : (WM_PAINT >= first && WM_PAINT <= last)) {
    std::lock_guard<std::mutex> wl(st().m);
    std::vector<HWND> order;
    std::function<void(HWND)> walk = [&](HWND h) {
      WindowData* w = findWindowLocked(h);
      if (!w || !(w->style & WS_VISIBLE)) return;
      order.push_back(h);
      for (HWND c : w->children) walk(c);
    };
    for (HWND h : st().topLevel) walk(h);
    for (HWND h : order) {
      WindowData* w = findWindowLocked(h);
      if (w->thread != q->tid || !w->needsPaint) continue;
      if (hwnd) {
        bool match = false;
        for (WindowData* p = w; p; p = findWindowLocked(p->parent))
          if (p->handle == hwnd) match = true;
        if (!match) continue;
      }
      *out = MSG{h, WM_PAINT, 0, 0, now, st().cursor};
      return true;
    }
  }
  // Timers of the window and of every window below it, as for posted messages.
  std::vector<HWND> family;
  if (hwnd) {
    std::lock_guard<std::mutex> wl(st().m);
    std::function<void(HWND)> walk = [&](HWND h) {
      WindowData* w = findWindowLocked(h);
      if (!w) return;
      family.push_back(h);
      for (HWND c : w->children) walk(c);
    };
    walk(hwnd);
  }
  // Input that is due (a script's next step) comes before a timer that is due, as a person's key does.
  const bool inputDue = idleInputDueIn() == 0;
  lock.lock();
  q->timerLeftDue = false;
  if (!inputDue && (first == 0 && last == 0 ? true : (WM_TIMER >= first && WM_TIMER <= last))) {
    Timer* best = nullptr;
    for (auto& t : q->timers) {
      if (static_cast<LONG>(now - t.due) < 0) continue;
      if (hwnd && std::find(family.begin(), family.end(), t.hwnd) == family.end()) {
        q->timerLeftDue = true;
        continue;
      }
      if (!best || static_cast<LONG>(t.due - best->due) < 0 || (t.due == best->due && t.seq < best->seq)) best = &t;
    }
    if (best) {
      *out = MSG{best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc), now, {0, 0}};
      if (remove) {
        best->due += best->elapse;
        // A real clock that fell behind does not replay the missed ticks; the manual clock does, so that
        // advancing it by a long step shows every tick in order.
        if (!clockIsManual() && static_cast<LONG>(now - best->due) >= 0) best->due = now + best->elapse;
        ++q->timerTicks;
      }
      q->last = *out;
      return true;
    }
  } else if (!inputDue) {
    q->timerLeftDue = std::any_of(q->timers.begin(), q->timers.end(),
                                  [now](const Timer& t) { return static_cast<LONG>(now - t.due) >= 0; });
  }
  return false;
}

// The queue's arrival event, made at its first use.
HANDLE arrivalEvent(Queue* q) {
  if (HANDLE event = q->arrived.load()) return event;
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HANDLE none = nullptr;
  if (event && !q->arrived.compare_exchange_strong(none, event)) CloseHandle(event);
  return q->arrived.load();
}

// Waits until something may have arrived for the queue or until ms passed (INFINITE: no limit).
void waitQueue(Queue* q, std::uint64_t seen, DWORD ms) {
  DWORD timerMs = std::min(msUntilNextTimer(), idleInputDueIn());
  if (clockIsManual()) timerMs = INFINITE;  // the manual clock wakes queues when it moves
  DWORD limit = std::min(ms, timerMs);
  std::unique_lock<std::mutex> lock(q->m);
  auto ready = [&] { return q->wakeups != seen || !q->sent.empty(); };
  if (limit == INFINITE) q->cv.wait(lock, ready);
  else q->cv.wait_for(lock, std::chrono::milliseconds(limit), ready);
}

std::uint64_t wakeCount(Queue* q) {
  std::lock_guard<std::mutex> lock(q->m);
  return q->wakeups;
}

}  // namespace

}  // namespace orv::ui

using namespace orv::ui;

// --- Messages ---
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  DWORD target;
  {
    std::lock_guard<std::mutex> lock(st().m);
    WindowData* w = findWindowLocked(hwnd);
    if (!w) return 0;
    target = w->thread;
  }
  auto me = myQueue();
  if (target == me->tid) return callProc(hwnd, msg, wParam, lParam);
  auto q = queueOfThread(target);
  if (!q) return 0;
  SentMessage sm{hwnd, msg, wParam, lParam, 0, false, me};
  {
    std::lock_guard<std::mutex> lock(q->m);
    if (q->dead) return 0;
    q->sent.push_back(&sm);
  }
  wake(q.get());
  for (;;) {
    processSent(me.get());  // a thread waiting for a reply still answers what is sent to it
    std::unique_lock<std::mutex> lock(me->m);
    if (sm.done) return sm.result;
    me->cv.wait(lock, [&] { return sm.done || !me->sent.empty(); });
    if (sm.done) return sm.result;
  }
}

namespace {

// Posts to the window's thread (the calling thread's for no window): after what is there, or `first`,
// before it.
BOOL post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool first) {
  DWORD target;
  POINT cursor;
  {
    std::lock_guard<std::mutex> lock(st().m);
    if (!hwnd) {
      target = currentThreadId();
    } else {
      WindowData* w = findWindowLocked(hwnd);
      if (!w) return FALSE;
      target = w->thread;
    }
    cursor = st().cursor;
  }
  auto q = hwnd ? queueOfThread(target) : myQueue();
  if (!q) return FALSE;
  {
    std::lock_guard<std::mutex> lock(q->m);
    if (q->dead) return FALSE;
    const MSG posted{hwnd, msg, wParam, lParam, clockNow(), cursor};
    if (first) q->posted.push_front(posted);
    else q->posted.push_back(posted);
  }
  wake(q.get());
  return TRUE;
}

}  // namespace

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { return post(hwnd, msg, wParam, lParam, false); }

BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto q = queueOfThread(threadId);
  if (!q) return FALSE;
  {
    std::lock_guard<std::mutex> lock(q->m);
    if (q->dead) return FALSE;
    if (msg == WM_QUIT) {
      q->posted.push_back(MSG{nullptr, WM_QUIT, wParam, lParam, clockNow(), {0, 0}});
    } else {
      q->posted.push_back(MSG{nullptr, msg, wParam, lParam, clockNow(), {0, 0}});
    }
  }
  wake(q.get());
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  auto q = myQueue();
  {
    std::lock_guard<std::mutex> lock(q->m);
    q->quit = true;
    q->quitCode = exitCode;
  }
  wake(q.get());
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT first, UINT last, UINT remove) {
  auto q = myQueue();
  processSent(q.get());
  MSG m;
  if (!findMessage(q.get(), &m, hwnd, first, last, (remove & PM_REMOVE) != 0)) return FALSE;
  if (msg) *msg = m;
  return TRUE;
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT first, UINT last) {
  auto q = myQueue();
  for (;;) {
    std::uint64_t seen = wakeCount(q.get());
    processSent(q.get());
    MSG m;
    if (findMessage(q.get(), &m, hwnd, first, last, true)) {
      if (msg) *msg = m;
      return m.message == WM_QUIT ? FALSE : TRUE;
    }
    if (runIdleHook()) continue;
    waitQueue(q.get(), seen, INFINITE);
  }
}

BOOL WaitMessage() {
  auto q = myQueue();
  for (;;) {
    std::uint64_t seen = wakeCount(q.get());
    if (processSent(q.get())) return TRUE;
    MSG m;
    if (findMessage(q.get(), &m, nullptr, 0, 0, false)) return TRUE;
    if (runIdleHook()) return TRUE;
    waitQueue(q.get(), seen, INFINITE);
  }
}

DWORD GetQueueStatus(UINT flags) {
  auto q = myQueue();
  MSG m;
  bool any = findMessage(q.get(), &m, nullptr, 0, 0, false);
  DWORD status = 0;
  if (any) {
    if (m.message == WM_TIMER) status |= QS_TIMER;
    else if (m.message == WM_PAINT) status |= QS_PAINT;
    else if (m.message >= WM_KEYDOWN && m.message <= WM_SYSKEYUP) status |= QS_KEY;
    else if (m.message >= WM_MOUSEMOVE && m.message <= WM_MBUTTONDBLCLK) status |= QS_MOUSEBUTTON;
    else status |= QS_POSTMESSAGE;
  }
  {
    std::lock_guard<std::mutex> lock(q->m);
    if (!q->sent.empty()) status |= QS_SENDMESSAGE;
  }
  return status & flags;
}

DWORD GetMessagePos() {
  auto q = myQueue();
  std::lock_guard<std::mutex> lock(q->m);
  return static_cast<DWORD>(MAKELONG(q->last.pt.x, q->last.pt.y));
}
LONG GetMessageTime() {
  auto q = myQueue();
  std::lock_guard<std::mutex> lock(q->m);
  return static_cast<LONG>(q->last.time);
}

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD ms, DWORD wakeMask, DWORD) {
  return MsgWaitForMultipleObjects(count, handles, FALSE, ms, wakeMask);
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms, DWORD wakeMask) {
  auto q = myQueue();
  auto waiter = [](DWORD n, const HANDLE* h, BOOL all, DWORD ms) { return WaitForMultipleObjects(n, h, all, ms); };
  // The time limit is real time, except that the moves of the manual clock the kernel waits below make
  // while they follow it count instead of the real time those moves take.
  auto start = std::chrono::steady_clock::now();
  const FollowedTime before = followedByThisThread();
  const HANDLE arrival = count > 0 && count < MAXIMUM_WAIT_OBJECTS && !waitAll ? arrivalEvent(q.get()) : nullptr;
  for (;;) {
    std::uint64_t seen = wakeCount(q.get());
    if (processSent(q.get()) && (wakeMask & QS_SENDMESSAGE)) return WAIT_OBJECT_0 + count;
    if (GetQueueStatus(wakeMask & ~QS_SENDMESSAGE)) return WAIT_OBJECT_0 + count;
    if (runIdleHook()) continue;
    DWORD left = INFINITE;
    if (ms != INFINITE) {
      const FollowedTime after = followedByThisThread();
      auto usedMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start -
                                                                          (after.spent - before.spent))
                        .count();
      DWORD used = static_cast<DWORD>(std::max<long long>(usedMs, 0)) + (after.clockMs - before.clockMs);
      if (used >= ms) {
        if (count > 0) {
          DWORD r = waiter(count, handles, waitAll, 0);
          if (r < count) return WAIT_OBJECT_0 + r;
        }
        return WAIT_TIMEOUT;
      }
      left = ms - used;
    }
    if (arrival && !clockIsManual() && !idleHookOnThisThread()) {
      // On the real clock the objects and the queue's arrivals together, until the next timer is due:
      // an idle thread sleeps until something comes. The manual clock keeps the short slices below
      // (the thread that moves it moves it while it waits, step by step), and so does a thread with an
      // idle hook, which looks at what other threads do (nothing that wakes its queue).
      HANDLE both[MAXIMUM_WAIT_OBJECTS];
      std::copy(handles, handles + count, both);
      both[count] = arrival;
      const DWORD r = waiter(count + 1, both, FALSE, std::min<DWORD>(left, msUntilNextTimer()));
      if (r != WAIT_TIMEOUT && r != WAIT_OBJECT_0 + count) return r;
    } else if (count > 0) {
      // The kernel waits in short slices so that input arriving meanwhile is seen within ~10 ms.
      DWORD slice = std::min<DWORD>(left, std::min<DWORD>(msUntilNextTimer(), 10));
      DWORD r = waiter(count, handles, waitAll, slice);
      if (r != WAIT_TIMEOUT) return r;
    } else {
      waitQueue(q.get(), seen, left);
    }
  }
}

// --- Timers ---
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  DWORD thread;
  if (hwnd) {
    std::lock_guard<std::mutex> lock(st().m);
    WindowData* w = findWindowLocked(hwnd);
    if (!w) return 0;
    thread = w->thread;
  } else {
    thread = currentThreadId();
  }
  auto q = hwnd ? queueOfThread(thread) : myQueue();
  if (!q) return 0;
  if (elapse < 10) elapse = 10;  // the shortest period the system gives
  DWORD now = clockNow();
  UINT_PTR result;
  {
    std::lock_guard<std::mutex> lock(st().m);
    if (!hwnd) {
      // Thread timers get a fresh identifier unless an existing one is named.
      bool exists = false;
      {
        std::lock_guard<std::mutex> ql(q->m);
        for (auto& t : q->timers)
          if (!t.hwnd && t.id == id) exists = true;
      }
      if (!exists) id = ++st().nextThreadTimerId;
    }
    std::lock_guard<std::mutex> ql(q->m);
    bool replaced = false;
    for (auto& t : q->timers)
      if (t.hwnd == hwnd && t.id == id) {
        t.elapse = elapse;
        t.proc = proc;
        t.due = now + elapse;
        replaced = true;
      }
    if (!replaced) q->timers.push_back(Timer{hwnd, id, elapse, proc, now + elapse, ++st().timerSeq});
    result = hwnd ? (id ? id : 1) : id;
  }
  wake(q.get());
  return result;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  std::vector<std::shared_ptr<Queue>> qs;
  {
    std::lock_guard<std::mutex> lock(st().m);
    for (auto& [tid, q] : st().queues) qs.push_back(q);
  }
  bool found = false;
  for (auto& q : qs) {
    std::lock_guard<std::mutex> lock(q->m);
    auto& t = q->timers;
    auto it = std::remove_if(t.begin(), t.end(), [&](const Timer& x) { return x.hwnd == hwnd && x.id == id; });
    if (it != t.end()) found = true;
    t.erase(it, t.end());
    // A tick already taken from the queue is not recalled; one still posted is.
  }
  return found ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || msg->message != WM_KEYDOWN || (msg->lParam & kCharacterTypedApart)) return FALSE;
  UINT vk = static_cast<UINT>(msg->wParam);
  char16_t ch = 0;
  bool shift = GetKeyState(VK_SHIFT) < 0;
  if (vk >= 'A' && vk <= 'Z') ch = static_cast<char16_t>(shift ? vk : vk - 'A' + 'a');
  else if (vk >= '0' && vk <= '9') ch = static_cast<char16_t>(vk);
  else if (vk == VK_SPACE) ch = u' ';
  else if (vk == VK_RETURN) ch = u'\r';
  else if (vk == VK_BACK) ch = u'\b';
  if (!ch) return FALSE;
  // The character comes next, before any key or character that came after its key (the desktop's input
  // method posts its characters as they are typed).
  post(msg->hwnd, WM_CHAR, ch, msg->lParam, true);
  return TRUE;
}

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, clockNow());
    return 0;
  }
  if (!msg->hwnd || tellsDesktop(*msg)) return 0;
  if (msg->message == WM_PAINT) {
    LRESULT r = callProc(msg->hwnd, WM_PAINT, msg->wParam, msg->lParam);
    // A window procedure that paints nothing still leaves the window valid (no endless WM_PAINT).
    ValidateRect(msg->hwnd, nullptr);
    return r;
  }
  if (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) {
    std::lock_guard<std::mutex> lock(st().m);
    st().keyDown[static_cast<int>(msg->wParam & 0xFF)] = msg->message == WM_KEYDOWN;
  }
  return callProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

SHORT GetKeyState(int vk) {
  std::lock_guard<std::mutex> lock(st().m);
  auto it = st().keyDown.find(vk & 0xFF);
  return (it != st().keyDown.end() && it->second) ? static_cast<SHORT>(0x8000) : 0;
}
SHORT GetAsyncKeyState(int vk) { return GetKeyState(vk); }

BOOL RegisterHotKey(HWND hwnd, int id, UINT, UINT vk) {
  std::lock_guard<std::mutex> lock(st().m);
  WindowData* w = findWindowLocked(hwnd);
  if (!w) return FALSE;
  w->hotKeys[id] = vk;
  return TRUE;
}
BOOL UnregisterHotKey(HWND hwnd, int id) {
  std::lock_guard<std::mutex> lock(st().m);
  WindowData* w = findWindowLocked(hwnd);
  return (w && w->hotKeys.erase(id)) ? TRUE : FALSE;
}

// Routes a key to a registered hot key when there is one. True when routed.
bool orv::ui::routeHotKey(UINT vk, bool down) {
  HWND target = nullptr;
  int id = 0;
  {
    std::lock_guard<std::mutex> lock(st().m);
    for (auto& [h, w] : st().windows)
      for (auto& [hid, hvk] : w->hotKeys)
        if (hvk == vk && !w->destroyed) {
          target = w->handle;
          id = hid;
        }
  }
  if (!target) return false;
  if (down) PostMessage(target, WM_HOTKEY, static_cast<WPARAM>(id), MAKELPARAM(0, vk));
  return true;
}
