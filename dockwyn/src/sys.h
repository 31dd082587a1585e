// The few platform services the plug-in uses, behind one small seam: completion events, the device
// lock, the connection thread with its queue of posted messages, the USB library loader, reading the
// source file and the debugger output.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "compat/base/types.h"

namespace dockwyn::sys {

inline constexpr DWORD kInfinite = 0xFFFFFFFFu;

DWORD Now();  // milliseconds of the system tick, wrapping
void DebugOutput(const char* text);

// Manual-reset event, created unsignalled.
class Event {
 public:
  Event();
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  bool Valid() const { return handle_ != nullptr; }
  void Set();
  bool Wait(DWORD milliseconds);  // true when signalled within the time

 private:
  HANDLE handle_;
};

// Lock (a mutex) that the thread holding it may take again.
class Lock {
 public:
  Lock();
  ~Lock();
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  void Take();
  void Let();

 private:
  HANDLE mutex_;
};

class Held {
 public:
  explicit Held(Lock& lock) : lock_(lock) { lock_.Take(); }
  ~Held() { lock_.Let(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  Lock& lock_;
};

// A thread that owns a queue of posted messages and hands them, one at a time, to its handler.
// Messages may be posted with a delay. The thread ends when Stop() sets its stop flag.
class MessageThread {
 public:
  struct Message {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
  };
  using Handler = std::function<void(const Message&)>;

  ~MessageThread() { Stop(); }
  // Runs onStart on the new thread, then dispatches messages until stopped, then runs onStop with the
  // messages still queued. Answers whether the thread signalled readiness within readyTimeout.
  bool Start(std::function<void()> onStart, Handler onMessage, std::function<void(std::deque<Message>&)> onStop,
             DWORD readyTimeout);
  bool Post(UINT message, WPARAM wParam, LPARAM lParam, DWORD delay = 0);
  void Stop();
  bool Running() const { return thread_ != nullptr; }
  bool OnThread() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Timed {
    Message message;
    Clock::time_point due;
  };
  static DWORD Main(LPVOID self);
  void Run();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Message> queue_;
  std::deque<Timed> delayed_;
  bool accepting_ = false;
  bool stop_ = false;
  HANDLE thread_ = nullptr;
  DWORD threadId_ = 0;
  std::function<void()> onStart_;
  Handler onMessage_;
  std::function<void(std::deque<Message>&)> onStop_;
  Event* ready_ = nullptr;
};

// The USB port library, loaded at run time.
void* LoadModule(const char* name);
void* ModuleSymbol(void* module, const char* name);
void FreeModule(void* module);
// The folder named by the handheld maker's desktop software ("DesktopPath"), empty when none.
std::string DesktopPath();

// A source file opened for sequential reading.
class SourceFile {
 public:
  ~SourceFile() { Close(); }
  bool Open(const char* path);
  bool IsOpen() const { return fd_ >= 0; }
  bool Size(std::uint32_t* size) const;
  long Read(std::uint8_t* buffer, std::size_t maximum);  // bytes read, -1 on error
  void Close();

 private:
  int fd_ = -1;
};

}  // namespace dockwyn::sys
