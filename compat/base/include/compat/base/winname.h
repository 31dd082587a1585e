// The file names the handheld's file systems hold: Windows names, as on its FAT memory cards.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orv::base {

// The most characters (UTF-16 units) a Windows file name holds.
inline constexpr std::size_t kMostWindowsNameUnits = 255;

// Why a file of this name cannot be made on a Windows file system, in words that follow "the name"
// ("cannot hold : or ?", "cannot hold a control character", "cannot end in a dot", "cannot end in a
// blank", "cannot be CON, which the system keeps for a device", "cannot be longer than 255
// characters"); "" when it can. A name the handheld's cards cannot hold is refused by FAT and exFAT on
// every system (through FUSE too, as EPERM, ENOENT or EINVAL, which never says why).
std::string windowsNameFault(std::u16string_view name);
// The same but for the name's length: why no name of these characters, however few of them, can be made.
std::string windowsNameFormFault(std::u16string_view name);

}  // namespace orv::base
