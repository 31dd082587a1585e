/*
 * Carries calls to the system: ticks, debugger text, events, the lock, modules and the registry go
 * through the compat kernel layer, while source files are read with plain POSIX calls. Event and
 * Lock each own one kernel handle from constructor to destructor. SourceFile keeps one descriptor,
 * with -1 for closed; open must succeed before size or read is of use, and a failed open leaves it
 * closed again.
 */
#include "sys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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
// An event whose handle could not be created answers false at once, just like one that was not
// signalled in time; valid() tells the two apart.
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
  // One element less than the array holds, so that the terminator set below has room even after a
  // value of full length.
  DWORD size = MAX_PATH * sizeof(WCHAR);
  DWORD type = 0;
  LONG rc = RegQueryValueEx(key, u"DesktopPath", nullptr, &type, reinterpret_cast<BYTE*>(path), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  // A registry text may be stored without its terminator, so one is set from the size in bytes: 20
  // bytes read put it at index 10.
  path[std::min<DWORD>(size / sizeof(WCHAR), MAX_PATH)] = u'\0';
  return path;
}

bool SourceFile::open(const char* path, std::string* why) {
  close();
  // Opened without waiting (a named pipe at the name would hold the transfer up for ever) and kept only
  // as a regular file, read as usual from then on.
  fd_ = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    *why = std::strerror(errno);
    return false;
  }
  struct stat st;
  const int flags = ::fcntl(fd_, F_GETFL);
  // Only the O_NONBLOCK bit is taken away; the other flags are written back as F_GETFL gave them.
  if (::fstat(fd_, &st) != 0 || flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    *why = std::strerror(errno);
    close();
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *why = "it is no regular file";
    close();
    return false;
  }
  return true;
}

bool SourceFile::size(std::uint32_t* size, std::string* why) const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    *why = std::strerror(fd_ < 0 ? EBADF : errno);
    return false;
  }
  if (st.st_size > 0xFFFFFFFFll) {
    *why = "it holds more than the 4294967295 bytes a write carries";
    return false;
  }
  *size = static_cast<std::uint32_t>(st.st_size);
  return true;
}

long SourceFile::read(std::uint8_t* buffer, std::size_t count, std::string* why) {
  std::size_t got = 0;
  // One read may give fewer bytes than asked for, so the loop goes on until the count is full or
  // the file ends.
  while (got < count) {
    const ssize_t n = ::read(fd_, buffer + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = std::strerror(errno);
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long>(got);
}

void SourceFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace dockwyn::sys
