// The few platform services the plug-in uses, behind one small seam: completion events, the device
// lock, the USB library loader and the registry value that names its folder, reading the source file
// and the debugger output.
#pragma once

#include <cstdint>
#include <string>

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

// The USB port library, loaded at run time.
void* LoadModule(const char* name);
void* ModuleSymbol(void* module, const char* name);
void FreeModule(void* module);
// The folder named by the handheld maker's desktop software: the text value "DesktopPath" under
// HKEY_CURRENT_USER\SOFTWARE\U.S. Robotics\Pilot Desktop\Core (at most 260 bytes); empty when none.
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
