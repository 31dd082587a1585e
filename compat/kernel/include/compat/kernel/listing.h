// What a folder listing says of itself beyond what FindNextFile returns.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "compat/kernel/file.h"

namespace orv::kernel {

// Whether the listing of a FindFirstFile handle left entries out: more than kMostFolderEntries matched,
// and it holds the first of them by name. False for a handle that is no listing.
bool listingCut(HANDLE find);

// What the calling thread's last FindFirstFile left out, whatever it returned: why its folder could not be
// listed (a folder that is there: closed to the user, reached through a link that is not followed, or past
// one into a folder other users may write), and each entry matching its pattern that was passed over (a
// symbolic link that is not followed or leads nowhere, a name that cannot be looked at, past a link a
// folder of another user); what a read past a link would refuse is never listed. Named pipes, devices and
// sockets are no files and are not in it.
struct ListingLeftOut {
  struct Entry {
    std::u16string name;
    mode_t kind = 0;  // 0: not known
    std::string why;  // a sentence naming the entry and the cause
  };
  std::string folderRefusal;  // "" when the folder was listed, or is not there
  // Why the entries of other users were left out of a folder past a link that others may write, whose
  // sticky bit keeps only each one's own (one sentence naming the folder), or "" when none were.
  std::string heldRefusal;
  std::vector<Entry> entries;
};
const ListingLeftOut& lastListingLeftOut();

}  // namespace orv::kernel
