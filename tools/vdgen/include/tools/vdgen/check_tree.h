// Checking a tree of pages: every page file under a folder is loaded into a canvas on the headless
// screen, with the zip archives beside it registered for its folder; each message box a page shows
// is reported, and a contact sheet of the pages as drawn can be written.
#pragma once

#include <ostream>
#include <string>

namespace vdgen {

struct CheckResult {
  int pages = 0;
  int boxes = 0;   // message boxes shown while the pages loaded and drew
  bool ok = true;  // false when the tree or the sheet could not be read or written
};

// Loads every "*.properties" below dir (sorted by path); one line per page and per box goes to out,
// problems to err. sheetPath, when not empty, receives a PNG of every page (240 x 320 each, with its
// name below it). The process's device root becomes dir.
CheckResult checkTree(const std::string& dir, const std::string& sheetPath, std::ostream& out, std::ostream& err);

}  // namespace vdgen
