// The device root and device paths for the player (backslash paths, case-insensitive, never above
// the root), folders, and text conversions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compat/base/types.h"

namespace miravel::device {

// The host folder that holds the device's files; tests use a fresh temporary folder.
void SetRoot(const std::string& hostRoot);
std::string Root();

// Maps a device path ("\Music\a.mp3", '/' also accepted) to a host path. Existing components are
// found ignoring case; ".." never goes above the root. False for a path that would leave the root.
bool ToHostPath(const std::u16string& devicePath, std::string& hostPath);

bool MakeDirectory(const std::u16string& devicePath);

// Windows-1252 <-> 16-bit text; characters the code page cannot hold become '?'.
std::string ToCodePage(const std::u16string& text);
std::u16string FromCodePage(const std::string& bytes);
std::string ToUtf8(const std::u16string& text);
std::u16string FromUtf8(const std::string& text);

}  // namespace miravel::device
