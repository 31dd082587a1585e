// The device root and device paths for the player (backslash paths, case-insensitive, never above
// the root), folders, and text conversions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compat/base/types.h"
#include "compat/mfc/file.h"

namespace miravel::app::device {

// The host folder that holds the device's files; tests use a fresh temporary folder.
void setRoot(const std::string& hostRoot);
std::string root();

// Maps a device path ("\Music\a.mp3", '/' also accepted) to a host path. Existing components are
// found ignoring case; ".." never goes above the root. False for a path that would leave the root.
bool toHostPath(const std::u16string& devicePath, std::string& hostPath);

// A device path as the device names it, for telling which file is meant: each part that is there as
// the folder holding it writes it (a symbolic link by its own name, never followed), the parts after one
// that is missing or no folder as given. A path with "." or ".." parts is given back as it is.
std::u16string namedOnDevice(const std::u16string& devicePath);

// Makes the folder and the folders above it; false, with the reason in `error` (when given), when it is
// not there afterwards.
bool makeDirectory(const std::u16string& devicePath, std::string* error = nullptr);

// Windows-1252 <-> 16-bit text; characters the code page cannot hold become '?'.
std::string toCodePage(const std::u16string& text);
std::u16string fromCodePage(const std::string& bytes);
std::string toUtf8(const std::u16string& text);
std::u16string fromUtf8(const std::string& text);
// A count as people read it, its thousands apart: "100,000".
std::string countText(long long count);

// Reads up to `size` bytes of the open file, as CFile::Read does; `error` becomes the cause (an errno value)
// of a read that failed (a bad block, a disk that went away), so that it is never taken for the file's end.
UINT readFile(CFile& file, void* buffer, UINT size, int& error);

}  // namespace miravel::app::device
