#include "sys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "compat/base/ticks.h"
#include "compat/kernel/debug.h"
#include "compat/kernel/module.h"
#include "compat/kernel/registry.h"
#include "compat/kernel/sync.h"

namespace dockwyn::sys {

DWORD now() { return GetTickCount(); }

void debugOutput(const char* text) { OutputDebugStringA(text); }

Event::Event() : handle_(CreateEvent(nullptr, TRUE, FALSE, nullptr)) {}
Event::~Event() {
  if (handle_) CloseHandle(handle_);
}
void Event::set() {
  if (handle_) SetEvent(handle_);
}
bool Event::wait(DWORD milliseconds) { return handle_ && WaitForSingleObject(handle_, milliseconds) == WAIT_OBJECT_0; }

Lock::Lock() : mutex_(CreateMutex(nullptr, FALSE, nullptr)) {}
Lock::~Lock() {
  if (mutex_) CloseHandle(mutex_);
}
void Lock::take() { WaitForSingleObject(mutex_, INFINITE); }
void Lock::let() { ReleaseMutex(mutex_); }

void* loadModule(const std::u16string& name) { return LoadLibrary(name.c_str()); }
void* moduleSymbol(void* module, const char* name) {
  return module ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name)) : nullptr;
}
void freeModule(void* module) {
  if (module) FreeLibrary(static_cast<HMODULE>(module));
}

std::u16string desktopPath() {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, u"SOFTWARE\\U.S. Robotics\\Pilot Desktop\\Core", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return {};
  WCHAR path[MAX_PATH + 1] = {};
  DWORD size = MAX_PATH * sizeof(WCHAR);
  DWORD type = 0;
  LONG rc = RegQueryValueEx(key, u"DesktopPath", nullptr, &type, reinterpret_cast<BYTE*>(path), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  path[std::min<DWORD>(size / sizeof(WCHAR), MAX_PATH)] = u'\0';
  return path;
}

bool SourceFile::open(const char* path) {
  close();
  // Opened without waiting (a named pipe at the name would hold the transfer up for ever) and kept only
  // as a regular file, read as usual from then on.
  fd_ = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return false;
  struct stat st;
  const int flags = ::fcntl(fd_, F_GETFL);
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close();
    return false;
  }
  return true;
}

bool SourceFile::size(std::uint32_t* size) const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || st.st_size > 0xFFFFFFFFll) return false;
  *size = static_cast<std::uint32_t>(st.st_size);
  return true;
}

long SourceFile::read(std::uint8_t* buffer, std::size_t maximum) {
  for (;;) {
    ssize_t n = ::read(fd_, buffer, maximum);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

void SourceFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace dockwyn::sys
