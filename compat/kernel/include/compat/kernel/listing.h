// What a folder listing says of itself beyond what FindNextFile returns.
#pragma once

#include "compat/kernel/file.h"

namespace orv::kernel {

// Whether the listing of a FindFirstFile handle left entries out: more than kMostFolderEntries matched,
// and it holds the first of them by name. False for a handle that is no listing.
bool listingCut(HANDLE find);

}  // namespace orv::kernel
