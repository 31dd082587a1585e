// Resources of a module: images and strings the build embeds into a program or plug-in, found by
// type and id with the usual find, load and lock calls. A module registers its generated table once
// (at load, from a static initialiser) under its own instance handle.
#pragma once

#include <cstddef>

#include "compat/base/types.h"

#ifndef MAKEINTRESOURCE
#define MAKEINTRESOURCE(i) (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#endif
#define RT_BITMAP MAKEINTRESOURCE(2)
#define RT_STRING MAKEINTRESOURCE(6)

namespace orv::kernel {
// Bitmaps are device-independent bitmaps (the header, the palette, the rows) without the file header;
// strings are 16-bit text without a terminator.
struct ResourceEntry {
  WORD type;
  WORD id;
  const void* data;
  DWORD size;
};

// The instance handle of the module (program or shared library) that holds the code or data at an
// address: what the platform hands a library at its entry.
HMODULE moduleOfAddress(const void* address);
// Adds a module's table; a later table for the same module and type and id wins.
void registerResources(HMODULE module, const ResourceEntry* entries, std::size_t count);
}  // namespace orv::kernel

// Names and types are numbers (MAKEINTRESOURCE); a module of null is the running program. Null with
// ERROR_RESOURCE_NAME_NOT_FOUND when there is none.
HRSRC FindResource(HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL loaded);
DWORD SizeofResource(HMODULE module, HRSRC resource);
