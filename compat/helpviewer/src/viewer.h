// The viewer's window: one a process, over the whole screen, with a title bar, a Close button, the
// page's lines and a scroll bar.
#pragma once

#include <string>
#include <vector>

#include "compat/ui/ui.h"

namespace orv::helpviewer {

// Opens the window on a page ("file.htm#anchor"; a file named without a folder is read from the device
// folder `folder`) scrolled to the anchor, or shows the page so in the window already open, which comes
// to the front. Returns the window.
HWND openViewer(const std::u16string& commandLine, const std::u16string& folder);

// The open window, null when none.
HWND viewerWindow();

// What the open window shows: its title, the page's lines in view and where they lie in the page.
struct Shown {
  std::u16string title;
  std::vector<std::u16string> lines;
  int top = 0;    // the first line in view
  int total = 0;  // the page's lines
};
bool shownByViewer(Shown* shown);

}  // namespace orv::helpviewer
