// Test access to the registry: seed values the programs must cope with (a string without its
// terminator, a value of the wrong type), look at values as stored, and re-read the file as a
// fresh process would. Key paths start with the root's name, e.g.
// u"HKEY_CURRENT_USER\\Software\\Ranqor\\Settings" (HKLM and HKCU are accepted as short forms).
#pragma once

#include <string>
#include <vector>

#include "compat/kernel/registry.h"

namespace orv::kernel {

// Stores the bytes as given under the type given, creating the key path. Returns ERROR_SUCCESS or
// an error code.
LONG registrySeedValue(const std::u16string& keyPath, const std::u16string& valueName, DWORD type,
                       const std::vector<BYTE>& data);
LONG registrySeedString(const std::u16string& keyPath, const std::u16string& valueName, const std::u16string& text,
                        bool withTerminator = true);
LONG registrySeedDword(const std::u16string& keyPath, const std::u16string& valueName, DWORD value);
// The stored type and bytes of a value; false when the key or value is missing.
bool registryPeekValue(const std::u16string& keyPath, const std::u16string& valueName, DWORD* type,
                       std::vector<BYTE>* data);
bool registryKeyExists(const std::u16string& keyPath);
// Forgets what this process holds and reads the registry file again at the next call.
void registryReload();

}  // namespace orv::kernel
