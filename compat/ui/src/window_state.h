// The window manager's shared state: the windows, the window classes and every thread's message queue.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <unordered_map>

#include "window_internal.h"

namespace orv::ui {

struct SentMessage {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool done = false;
  std::shared_ptr<struct Queue> sender;
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT elapse;
  TIMERPROC proc;
  DWORD due;
  std::uint64_t seq;
};

struct Queue {
  Queue() = default;
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;
  ~Queue();
  DWORD tid = 0;
  std::mutex m;
  std::condition_variable cv;
  // An automatic-reset event set by every arrival, made when the thread first waits on kernel objects
  // and its queue together (MsgWaitForMultipleObjects), so that such a wait sleeps until either comes.
  std::atomic<HANDLE> arrived{nullptr};
  std::deque<MSG> posted;
  std::deque<SentMessage*> sent;
  std::vector<Timer> timers;
  bool quit = false;
  int quitCode = 0;
  bool dead = false;
  std::uint64_t wakeups = 0;
  std::uint64_t timerTicks = 0;  // taken from the queue
  bool timerLeftDue = false;     // the last look's filter left a due timer where it was
  MSG last{};
};

struct WindowClassEntry {
  WNDCLASS wc;
  std::u16string name;
};

struct State {
  std::mutex m;  // windows, classes and the queue map; never held while a window procedure runs
  std::unordered_map<std::uintptr_t, std::unique_ptr<WindowData>> windows;
  std::deque<std::uintptr_t> destroyedKept;            // the records of destroyed windows still held, oldest first
  std::vector<HWND> topLevel;                          // z-order, last is topmost
  std::map<std::u16string, WindowClassEntry> classes;  // key: lower-case name
  std::unordered_map<DWORD, std::shared_ptr<Queue>> queues;
  std::uintptr_t nextHandle = 0x10000;
  std::uint64_t timerSeq = 0;
  UINT_PTR nextThreadTimerId = 0x7F00;
  HWND focus = nullptr, active = nullptr, capture = nullptr;
  // What the desktop shows of the window face's window, as the face saw it last (the face's own start: shown,
  // with the focus), and what the program's windows were told of it: a deactivation while the window is away
  // from the desktop's focus, a minimise while it is minimised (tellDesktop).
  bool desktopFocused = true, desktopMinimised = false;
  bool toldInactive = false, toldMinimised = false;
  std::function<bool()> idleHook;
  std::function<DWORD()> idleDueIn;
  DWORD idleThread = 0;
  POINT cursor{0, 0};
  std::unordered_map<int, bool> keyDown;
};

// One state for the process (never destroyed, so threads that end late still find it).
State& st();

// The calling thread's queue, made on its first use.
std::shared_ptr<Queue> myQueue();
std::shared_ptr<Queue> queueOfThread(DWORD tid);
void wake(Queue* q);
// Calls the window's procedure on this thread; 0 for a window that is gone.
LRESULT callProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
bool isDescendantOrSelf(HWND w, HWND ancestor);

}  // namespace orv::ui
