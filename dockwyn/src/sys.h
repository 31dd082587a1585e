// The few platform services the plug-in uses, behind one small seam: completion events, the device
// lock, the USB library loader and the registry value that names its folder, reading the source file
// and the debugger output.
#pragma once

#include <cstdint>
#include <string>

#include "compat/base/types.h"

namespace dockwyn::sys {

inline constexpr DWORD kInfinite = 0xFFFFFFFFu;

DWORD now();  // milliseconds of the system tick, wrapping
void debugOutput(const char* text);

// Manual-reset event, created unsignalled.
class Event {
 public:
  Event();
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  bool valid() const { return handle_ != nullptr; }
  void set();
  bool wait(DWORD milliseconds);  // true when signalled within the time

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
  void take();
  void let();

 private:
  HANDLE mutex_;
};

class Held {
 public:
  explicit Held(Lock& lock) : lock_(lock) { lock_.take(); }
  ~Held() { lock_.let(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

 private:
  Lock& lock_;
};

// The USB port library, loaded at run time: by a plain name, or by a host path (a folder of the host's
// own, whatever characters its name holds), never through the code page.
void* loadModule(const std::u16string& name);
void* moduleSymbol(void* module, const char* name);
void freeModule(void* module);
// The folder named by the handheld maker's desktop software: the text value "DesktopPath" under
// HKEY_CURRENT_USER\SOFTWARE\U.S. Robotics\Pilot Desktop\Core (at most 260 characters), read as the
// 16-bit text it is kept in, so that a host folder's name keeps every character; empty when none.
std::u16string desktopPath();

// A source file opened for sequential reading. A call that fails says why in *why: the system's cause, or
// what the file is where it is no regular file or too large to send.
class SourceFile {
 public:
  ~SourceFile() { close(); }
  bool open(const char* path, std::string* why);
  bool isOpen() const { return fd_ >= 0; }
  bool size(std::uint32_t* size, std::string* why) const;
  // Reads `count` bytes, or fewer where the file ends first: the bytes read, -1 (and why) when a read fails.
  long read(std::uint8_t* buffer, std::size_t count, std::string* why);
  void close();

 private:
  int fd_ = -1;
};

}  // namespace dockwyn::sys
