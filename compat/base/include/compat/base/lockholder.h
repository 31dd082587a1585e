// The processes that hold a lock or a file open, found where the system lists them (/proc) and tied to
// what they hold before any of them is named or signalled.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "compat/base/devpath.h"

namespace orv::base {

// The pid namespace this process runs in, on this start of this system, as one word: two processes that
// give the same word number processes alike. "" when the system does not say (no /proc).
std::string pidSpace();

// A process of this system, found where the system lists it and tied to what it was found holding.
struct FoundProcess {
  // Its folder in /proc, open: what is read of it and the signal sent to it reach that process, never
  // another that took its number since. Not open: none was found.
  FileDescriptor process;
  pid_t here = 0;     // its number in this process's pid namespace; 0 when it has none there (it runs beside it)
  pid_t own = 0;      // its number in its own pid namespace, the one it names itself by
  std::string space;  // its pid namespace, as pidSpace() says it in that process ("" not known)
  std::string name;   // its program's name ("" not known)
  uid_t user = 0;
  explicit operator bool() const { return static_cast<bool>(process); }
};

// The process that holds a flock on the file or folder `st`: one the system's list of locks (/proc/locks,
// at most 1 MiB of it read) names as a holder, tied by its own open file of `st` that holds the lock. The
// list gives the device of the file system the lock is on, which is not always the device stat gives (a
// btrfs subvolume, an overlay, NFS): its device is relied on only where the holder's files may not be
// looked at (another user's). None when no process can be tied to the lock: no holder that this system
// shows (a holder in a pid namespace beside this one whose /proc shows it not, one on another computer),
// or no list to read.
FoundProcess flockHolder(const struct stat& st);

// The process numbered `pid` in this process's pid namespace, when it holds the file `st` open (none
// otherwise, or when its files may not be looked at).
FoundProcess holderOfOpen(pid_t pid, const struct stat& st);

// Sends `signal` (0: none, a test of whether it runs) to the process found and to no other: 0, or the
// errno value (ESRCH: it has ended; EPERM: another user's; EINVAL: it runs in a pid namespace that no
// signal of this process reaches).
int signalProcess(const FoundProcess& found, int signal);

}  // namespace orv::base
