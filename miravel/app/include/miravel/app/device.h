// The player's access to the device: files and folders under the device root (backslash device
// paths, case-insensitive, never above the root) and the registry's string values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compat/base/types.h"

namespace miravel::device {

// The host folder that holds the device's files; tests use a fresh temporary folder.
void SetRoot(const std::string& hostRoot);
const std::string& Root();

// Maps a device path ("\Music\a.mp3", '/' also accepted) to a host path. Existing components are
// found ignoring case; ".." never goes above the root. False for a path that would leave the root.
bool ToHostPath(const std::u16string& devicePath, std::string& hostPath);

constexpr DWORD kAttrReadOnly = 0x1;
constexpr DWORD kAttrHidden = 0x2;
constexpr DWORD kAttrDirectory = 0x10;
constexpr DWORD kAttrArchive = 0x20;

struct Entry {
  std::u16string name;
  DWORD attributes = 0;
  std::uint64_t size = 0;
  FILETIME lastWrite{};
};

// The entries of the folder named by `pattern`'s directory part whose names match its last
// component ('*' and '?', ignoring case), sorted by name ignoring case; never "." or "..".
std::vector<Entry> List(const std::u16string& pattern);

bool ReadFile(const std::u16string& devicePath, std::string& bytes);
bool WriteFile(const std::u16string& devicePath, const std::string& bytes);  // creates or truncates
bool DeleteFile(const std::u16string& devicePath);
bool MakeDirectory(const std::u16string& devicePath);

bool WildcardMatch(const std::u16string& pattern, const std::u16string& name);

// Windows-1252 <-> 16-bit text; characters the code page cannot hold become '?'.
std::string ToCodePage(const std::u16string& text);
std::u16string FromCodePage(const std::string& bytes);
std::string ToUtf8(const std::u16string& text);
std::u16string FromUtf8(const std::string& text);

}  // namespace miravel::device

namespace miravel::registry {

constexpr DWORD kRegSz = 1;
constexpr DWORD kRegDword = 4;

struct Value {
  DWORD type = 0;
  std::vector<BYTE> data;
};

// Keys are paths under HKEY_LOCAL_MACHINE ("SOFTWARE\Apps\..."), compared ignoring case. The store
// lives in the file "registry.dat" of the device root and is read again whenever the root changes.
bool KeyExists(const std::u16string& key);
bool CreateKey(const std::u16string& key);
bool Query(const std::u16string& key, const std::u16string& name, Value& value);
bool Set(const std::u16string& key, const std::u16string& name, const Value& value);  // fails without the key
Value StringValue(const std::u16string& text);  // REG_SZ with its terminating zero

}  // namespace miravel::registry
