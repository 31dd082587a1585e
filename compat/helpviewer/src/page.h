// Reading a help page's file for the viewer: the page, or a page of the viewer's own that names the file
// and says why it cannot be shown.
#pragma once

#include <cstddef>
#include <string>

#include "document.h"

namespace orv::helpviewer {

// The most bytes of a page the viewer reads: a help page is a few kilobytes of text, and the viewer holds
// a page as blocks and lines that take up to a hundred times its bytes (a block or line for each few).
inline constexpr std::size_t kLargestPage = 1 << 20;

// Reads `file` (a page named without a folder is looked for in the device folder `folder`) into `doc`.
// False when it is missing, unreadable, too large, damaged (bytes that are no text) or without text:
// `doc` then says so, and a line on standard error names the file's device path.
bool readPage(const std::u16string& file, const std::u16string& folder, Document* doc);

}  // namespace orv::helpviewer
