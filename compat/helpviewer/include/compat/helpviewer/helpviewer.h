// The platform's help viewer, started as its own process with a page and anchor as its command line
// ("Miravelhelp.htm#Main_Contents"). Here a start is recorded (through compat/ui's process starts) and
// nothing is shown.
#pragma once

#include <string>
#include <vector>

#include "compat/base/types.h"

namespace orv::helpviewer {

inline constexpr const char16_t* kProgram = u"PegHelp.exe";

// Starts the viewer on a page, as the program's own CreateProcess call would; true when started.
bool show(const std::u16string& page);
// The pages the viewer was started with, in order.
std::vector<std::u16string> pagesShown();

}  // namespace orv::helpviewer
