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

// This process's start, as the system counts it (clock ticks since the system started): with its number,
// pid namespace and the system's start it names this process alone. 0 when the system does not say.
unsigned long long processStart();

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
  unsigned long long started = 0;  // its start, as processStart() says it in that process (0 not known)
  // None was found, but a process that may be the one looked for runs and may not be looked at (another
  // user's: its open files are its own to see): whether it holds what was looked for cannot be told.
  bool hidden = false;
  explicit operator bool() const { return static_cast<bool>(process); }
};

// The process that holds a flock on the file or folder open at `fd`, which the caller found held: one the
// system's list of locks (/proc/locks, at most 1 MiB of it read) names as a holder, tied by its own open
// file of it that holds the lock. The list gives the device of the file system the lock is on, which is not
// always the device stat gives (a btrfs subvolume, an overlay): a mount's own device (/proc/self/mountinfo)
// is taken as well. A holder whose open files may not be looked at (another user's) is tied by the list
// alone where it names the device stat gives (a file's number is one file's there); where it names the file
// system's own device, whose numbers may repeat across its subvolumes or layers, it is tied where `named`
// (the number in this process's pid namespace of the process the file itself names as its holder, 0 for
// none) is its number, or where it holds the one lock the list gives on a file of this number there and the
// list shows every process's locks. None when no process can be tied to the lock: no holder that this
// system shows (a holder in a pid namespace beside this one whose /proc shows it not, one on another
// computer), a listed one that may not be looked at and could not be tied (`hidden`), or no list to read.
FoundProcess flockHolder(int fd, pid_t named = 0);

// The process numbered `pid` in this process's pid namespace, when it holds the file `st` open; or, where
// its open files may not be looked at (another user's), when it is the process that started at `started`
// (0: not known): the file names it so, and the one that wrote that keeps it open for as long as it runs.
// None otherwise: `hidden` when it runs but neither could be told.
FoundProcess holderOfOpen(pid_t pid, const struct stat& st, unsigned long long started = 0);

// Sends `signal` (0: none, a test of whether it runs) to the process found and to no other: 0, or the
// errno value (ESRCH: it has ended; EPERM: another user's; EINVAL: it runs in a pid namespace that no
// signal of this process reaches).
int signalProcess(const FoundProcess& found, int signal);

}  // namespace orv::base
