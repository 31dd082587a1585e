// Shared libraries loaded at run time.
//
// A name is looked for as given and, for a name ending in ".dll", also as "lib<name in lower
// case>.so" and "<name>.so" (so "USBPort.dll" finds "libusbport.so"). Where:
//  - a host path starting with '/' is used as it is (backslashes count as '/');
//  - a path with backslashes is a device path (a drive letter is dropped) under the device root;
//  - a plain name is looked for beside the running program, then where the system looks.
#pragma once

#include <string>

#include "compat/base/types.h"
#include "compat/kernel/errors.h"

using FARPROC = void (*)();

// Null with ERROR_MOD_NOT_FOUND when nothing loads.
HMODULE LoadLibrary(LPCWSTR name);
HMODULE LoadLibraryA(LPCSTR name);
// Null with ERROR_PROC_NOT_FOUND for a missing symbol.
FARPROC GetProcAddress(HMODULE module, LPCSTR symbol);
BOOL FreeLibrary(HMODULE module);
// GetModuleHandle(nullptr) is the running program.
HMODULE GetModuleHandle(LPCWSTR name);

// The running program's own path as the device sees it (module null or the program's handle): by default
// "\Program Files\<name>\<name>.exe" with <name> the host program's file name, unless the program chose
// another with setProgramDevicePath. Returns the length copied; a path that does not fit is cut to
// size - 1 characters, and the result is size with ERROR_INSUFFICIENT_BUFFER. Other modules: 0 with
// ERROR_INVALID_HANDLE.
DWORD GetModuleFileName(HMODULE module, LPWSTR buffer, DWORD size);

namespace orv::kernel {
// Chooses the device path GetModuleFileName reports for the program (empty: back to the default).
void setProgramDevicePath(const std::u16string& devicePath);
}  // namespace orv::kernel
