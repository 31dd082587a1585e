#include "sys.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "compat/base/ticks.h"
#include "compat/kernel/sync.h"

namespace dockwyn::sys {

DWORD Now() { return GetTickCount(); }

void DebugOutput(const char* text) {
  if (std::getenv("ORV_DEBUG_OUTPUT")) std::fputs(text, stderr);
}

Event::Event() : handle_(CreateEvent(nullptr, TRUE, FALSE, nullptr)) {}
Event::~Event() {
  if (handle_) CloseHandle(handle_);
}
void Event::Set() {
  if (handle_) SetEvent(handle_);
}
bool Event::Wait(DWORD milliseconds) { return handle_ && WaitForSingleObject(handle_, milliseconds) == WAIT_OBJECT_0; }

Lock::Lock() : mutex_(CreateMutex(nullptr, FALSE, nullptr)) {}
Lock::~Lock() {
  if (mutex_) CloseHandle(mutex_);
}
void Lock::Take() { WaitForSingleObject(mutex_, INFINITE); }
void Lock::Let() { ReleaseMutex(mutex_); }

bool MessageThread::OnThread() const { return thread_ && GetCurrentThreadId() == threadId_; }

bool MessageThread::Start(std::function<void()> onStart, Handler onMessage,
                          std::function<void(std::deque<Message>&)> onStop, DWORD readyTimeout) {
  if (thread_) return false;
  {
    std::lock_guard lock(mutex_);
    stop_ = false;
    accepting_ = true;
    queue_.clear();
    delayed_.clear();
  }
  onStart_ = std::move(onStart);
  onMessage_ = std::move(onMessage);
  onStop_ = std::move(onStop);
  Event ready;
  ready_ = &ready;
  thread_ = CreateThread(nullptr, 0, &MessageThread::Main, this, 0, &threadId_);
  if (!thread_) {
    std::lock_guard lock(mutex_);
    accepting_ = false;
    ready_ = nullptr;
    return false;
  }
  bool inTime = ready.Wait(readyTimeout);
  {
    std::lock_guard lock(mutex_);
    ready_ = nullptr;  // a late thread no longer signals this event
  }
  return inTime;
}

DWORD MessageThread::Main(LPVOID self) {
  static_cast<MessageThread*>(self)->Run();
  return 0;
}

void MessageThread::Run() {
  onStart_();
  std::unique_lock lock(mutex_);
  if (ready_) ready_->Set();
  for (;;) {
    if (stop_) break;
    auto now = Clock::now();
    for (auto it = delayed_.begin(); it != delayed_.end();) {
      if (it->due <= now) {
        queue_.push_back(it->message);
        it = delayed_.erase(it);
      } else {
        ++it;
      }
    }
    if (!queue_.empty()) {
      Message m = queue_.front();
      queue_.pop_front();
      lock.unlock();
      onMessage_(m);
      lock.lock();
      continue;
    }
    if (delayed_.empty()) {
      cv_.wait(lock);
    } else {
      auto due = delayed_.front().due;
      for (const Timed& t : delayed_) due = std::min(due, t.due);
      cv_.wait_until(lock, due);
    }
  }
  accepting_ = false;
  std::deque<Message> left;
  left.swap(queue_);
  for (const Timed& t : delayed_) left.push_back(t.message);
  delayed_.clear();
  lock.unlock();
  onStop_(left);
}

bool MessageThread::Post(UINT message, WPARAM wParam, LPARAM lParam, DWORD delay) {
  std::lock_guard lock(mutex_);
  if (!accepting_) return false;
  if (delay == 0)
    queue_.push_back({message, wParam, lParam});
  else
    delayed_.push_back({{message, wParam, lParam}, Clock::now() + std::chrono::milliseconds(delay)});
  cv_.notify_all();
  return true;
}

void MessageThread::Stop() {
  if (!thread_) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    cv_.notify_all();
  }
  // The thread ends by its stop flag; it is waited for, never killed.
  if (!OnThread()) WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
  threadId_ = 0;
}

void* LoadModule(const char* name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); }
void* ModuleSymbol(void* module, const char* name) { return module ? dlsym(module, name) : nullptr; }
void FreeModule(void* module) {
  if (module) dlclose(module);
}

std::string DesktopPath() {
  const char* env = std::getenv("ORV_PILOT_DESKTOP_PATH");
  return env ? env : "";
}

bool SourceFile::Open(const char* path) {
  Close();
  fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  struct stat st;
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    Close();
    return false;
  }
  return true;
}

bool SourceFile::Size(std::uint32_t* size) const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || st.st_size > 0xFFFFFFFFll) return false;
  *size = static_cast<std::uint32_t>(st.st_size);
  return true;
}

long SourceFile::Read(std::uint8_t* buffer, std::size_t maximum) {
  for (;;) {
    ssize_t n = ::read(fd_, buffer, maximum);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

void SourceFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace dockwyn::sys
