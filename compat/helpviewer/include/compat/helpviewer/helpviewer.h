// The platform's help viewer, started as its own process with a page and anchor as its command line
// ("Miravelhelp.htm#Main_Contents"); the program that starts it does not wait for it. A program that
// installs the viewer gets it as a window of the whole screen over its own: the page's text from the
// anchor on, scrolled with the stylus, the scroll bar or the keys, closed with its Close button or
// Escape, which gives the screen back. Without the viewer installed a start is only recorded.
#pragma once

#include <string>

#include "compat/base/types.h"

namespace orv::helpviewer {

inline constexpr const char16_t* kProgram = u"PegHelp.exe";

// From now on starts of the viewer (compat/ui's CreateProcess of kProgram, with or without a folder)
// open its window on the calling thread, or show the new page in the one open. A page named without a
// folder is read from the device folder `helpFolder`; a page that cannot be read is named in the window.
// Starts of other programs are only recorded.
void installViewer(const std::u16string& helpFolder);

}  // namespace orv::helpviewer
