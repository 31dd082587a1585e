#include "sys.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace dockwyn::sys {

DWORD Now() {
  using namespace std::chrono;
  return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void DebugOutput(const char* text) {
  if (std::getenv("ORV_DEBUG_OUTPUT")) std::fputs(text, stderr);
}

void Event::Set() {
  std::lock_guard lock(mutex_);
  set_ = true;
  cv_.notify_all();
}

bool Event::Wait(DWORD milliseconds) {
  std::unique_lock lock(mutex_);
  if (milliseconds == kInfinite) {
    cv_.wait(lock, [&] { return set_; });
    return true;
  }
  return cv_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return set_; });
}

bool MessageThread::Start(std::function<void()> onStart, Handler onMessage,
                          std::function<void(std::deque<Message>&)> onStop, DWORD readyTimeout) {
  if (thread_.joinable()) return false;
  {
    std::lock_guard lock(mutex_);
    stop_ = false;
    accepting_ = true;
    queue_.clear();
    delayed_.clear();
  }
  auto ready = std::make_shared<Event>();
  thread_ = std::thread([this, ready, onStart, onMessage, onStop] {
    onStart();
    ready->Set();
    std::unique_lock lock(mutex_);
    for (;;) {
      if (stop_) break;
      DWORD now = Now();
      for (auto it = delayed_.begin(); it != delayed_.end();) {
        if (static_cast<std::int32_t>(now - it->due) >= 0) {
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
        onMessage(m);
        lock.lock();
        continue;
      }
      if (delayed_.empty()) {
        cv_.wait(lock);
      } else {
        DWORD wait = kInfinite;
        for (const Timed& t : delayed_) wait = std::min<DWORD>(wait, static_cast<DWORD>(t.due - now));
        cv_.wait_for(lock, std::chrono::milliseconds(std::min<DWORD>(wait, 1000)));
      }
    }
    accepting_ = false;
    std::deque<Message> left;
    left.swap(queue_);
    for (const Timed& t : delayed_) left.push_back(t.message);
    delayed_.clear();
    lock.unlock();
    onStop(left);
  });
  return ready->Wait(readyTimeout);
}

bool MessageThread::Post(UINT message, WPARAM wParam, LPARAM lParam, DWORD delay) {
  std::lock_guard lock(mutex_);
  if (!accepting_) return false;
  if (delay == 0)
    queue_.push_back({message, wParam, lParam});
  else
    delayed_.push_back({{message, wParam, lParam}, Now() + delay});
  cv_.notify_all();
  return true;
}

void MessageThread::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    cv_.notify_all();
  }
  if (OnThread()) {
    thread_.detach();
    return;
  }
  thread_.join();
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
