// Finding the process that holds a lock or a file open through /proc, and signalling it alone.
#include "compat/base/lockholder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace orv::base {
namespace {

// How much of the system's list of locks is read: a bound, however many locks the system holds.
constexpr std::size_t kMostLockList = 1u << 20;
// How much of the list of this process's mounts is read, to find the one a file is on.
constexpr std::size_t kMostMountList = 4u << 20;
// The pid namespace the system starts in, by the number its /proc gives it (fixed for every system).
constexpr unsigned long long kFirstPidSpace = 0xEFFFFFFCull;

// A small file of /proc (a name in `folder`), whole up to `most` bytes; "" when it cannot be read.
std::string readAll(int folder, const char* name, std::size_t most = 1u << 16) {
  const FileDescriptor file(::openat(folder, name, O_RDONLY | O_CLOEXEC));
  std::string text;
  char chunk[4096];
  for (ssize_t got; file && text.size() < most && (got = ::read(file.get(), chunk, sizeof chunk)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return text;
}

// Calls `take` with each line of `text` (without its line feed) until it answers true; whether one did.
template <class Take>
bool anyLine(const std::string& text, Take take) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (take(text.substr(at, end - at))) return true;
    at = end + 1;
  }
  return false;
}

std::string firstLine(std::string text) {
  const std::size_t end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  return text;
}

// The value of a line "Name:\t..." of a status or fdinfo text ("" when it has none).
std::string field(const std::string& text, const char* name) {
  const std::string key = std::string("\n") + name + ":", lines = "\n" + text;
  const std::size_t at = lines.find(key);
  return at == std::string::npos ? "" : firstLine(lines.substr(at + key.size()));
}

// The numbers a process has in each pid namespace from the one of /proc down to its own (the status's
// "NSpid:"); empty when the system does not say.
std::vector<long> nsPids(int process) {
  std::vector<long> pids;
  const std::string line = field(readAll(process, "status"), "NSpid");
  const char* p = line.c_str();
  for (;;) {
    char* end = nullptr;
    const long pid = std::strtol(p, &end, 10);
    if (end == p || pid <= 0) break;
    pids.push_back(pid);
    p = end;
  }
  return pids;
}

std::vector<long> ownPids() {
  const FileDescriptor self(::open("/proc/self", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return self ? nsPids(self.get()) : std::vector<long>();
}

// Whether /proc numbers processes as this process's pid namespace does, where the system does not list a
// process's numbers by namespace: it then names this process by the number it has here.
bool procNumbersAsHere() {
  char link[32] = {};
  const ssize_t n = ::readlink("/proc/self", link, sizeof link - 1);
  return n > 0 && std::strtol(link, nullptr, 10) == ::getpid();
}

// The number /proc gives the process numbered `pid` here: found through a descriptor of that process
// where /proc is of a pid namespace above this one; 0 when it cannot be told.
pid_t listedNumber(pid_t pid) {
  const std::vector<long> mine = ownPids();
  if (mine.empty() ? procNumbersAsHere() : mine.size() == 1 && mine[0] == ::getpid()) return pid;
#ifdef SYS_pidfd_open
  const FileDescriptor handle(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!handle) return 0;
  const std::string info = readAll(AT_FDCWD, ("/proc/self/fdinfo/" + std::to_string(handle.get())).c_str());
  const long listed = std::strtol(field(info, "Pid").c_str(), nullptr, 10);
  return listed > 0 ? static_cast<pid_t>(listed) : 0;
#else
  return 0;
#endif
}

// The number in this process's pid namespace of the process /proc numbers `listed`, whose numbers by
// namespace are `theirs`; 0 when it has none here.
pid_t numberHere(pid_t listed, const std::vector<long>& theirs) {
  const std::vector<long> mine = ownPids();
  if (mine.empty() || theirs.empty()) return procNumbersAsHere() ? listed : 0;
  // Below this namespace's depth, or numbered in a namespace beside it at that depth: none here.
  if (mine.back() != ::getpid() || theirs.size() < mine.size()) return 0;
  const auto candidate = static_cast<pid_t>(theirs[mine.size() - 1]);
  if (mine.size() == 1) return candidate;
  return listedNumber(candidate) == listed ? candidate : 0;
}

std::string bootId() { return firstLine(readAll(AT_FDCWD, "/proc/sys/kernel/random/boot_id")); }

std::string spaceWord(const struct stat& ns) {
  const std::string boot = bootId();
  return boot.empty() ? "" : std::to_string(ns.st_ino) + "@" + boot;
}

// The start of the process whose /proc folder is `process`: the 22nd field of its stat, which any user may
// read (0 when it cannot be read).
unsigned long long startOf(int process) {
  const std::string stat = readAll(process, "stat", 4096);
  const std::size_t name = stat.rfind(')');
  if (name == std::string::npos) return 0;
  const char* p = stat.c_str() + name + 1;
  for (int field = 3; field < 22 && *p; ++field) {  // past the state and the fields up to the start
    while (*p == ' ') ++p;
    while (*p && *p != ' ') ++p;
  }
  return std::strtoull(p, nullptr, 10);
}

FoundProcess describe(FileDescriptor process, pid_t listed) {
  FoundProcess found;
  found.started = startOf(process.get());
  const std::vector<long> theirs = nsPids(process.get());
  found.here = numberHere(listed, theirs);
  found.own = theirs.empty() ? found.here : static_cast<pid_t>(theirs.back());
  struct stat ns {};
  if (::fstatat(process.get(), "ns/pid", &ns, 0) == 0) found.space = spaceWord(ns);
  found.name = firstLine(readAll(process.get(), "comm", 256));
  struct stat folder {};
  if (::fstat(process.get(), &folder) == 0) found.user = folder.st_uid;
  found.process = std::move(process);
  return found;
}

// Whether the text of an open file's fdinfo shows a flock that file holds (a waiter's line has "->").
bool holdsFlock(const std::string& info) {
  return anyLine(info, [](const std::string& line) {
    return line.rfind("lock:", 0) == 0 && line.find(" FLOCK ") != std::string::npos &&
           line.find("->") == std::string::npos;
  });
}

enum class Seen { Holds, Not, Unseen };

// Whether the process whose /proc folder is `process` holds the file `st` open (with a flock on it, when
// `locked`); Unseen when its files may not be looked at.
Seen holdsFile(int process, const struct stat& st, bool locked) {
  const int listing = ::openat(process, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return errno == EACCES || errno == EPERM ? Seen::Unseen : Seen::Not;
  DIR* fds = ::fdopendir(listing);
  if (!fds) {
    ::close(listing);
    return Seen::Not;
  }
  Seen seen = Seen::Not;
  for (const dirent* entry; seen != Seen::Holds && (entry = ::readdir(fds)) != nullptr;) {
    if (entry->d_name[0] == '.') continue;
    struct stat target {};
    if (::fstatat(::dirfd(fds), entry->d_name, &target, 0) != 0) {
      if (errno == EACCES || errno == EPERM) seen = Seen::Unseen;
      continue;
    }
    if (target.st_dev != st.st_dev || target.st_ino != st.st_ino) continue;
    if (!locked || holdsFlock(readAll(process, ("fdinfo/" + std::string(entry->d_name)).c_str()))) seen = Seen::Holds;
  }
  ::closedir(fds);
  return seen;
}

struct ListedLock {
  long pid = 0;  // 0 for a holder the list does not number
  dev_t device = 0;
  unsigned long long inode = 0;
};

// The flocks the system's list holds (not its waiters), for a file whose inode number is `inode`.
std::vector<ListedLock> listedFlocks(unsigned long long inode) {
  const std::string text = readAll(AT_FDCWD, "/proc/locks", kMostLockList);
  std::vector<ListedLock> found;
  anyLine(text, [&](const std::string& line) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's line has "->" before its kind.
    char kind[16] = {};
    ListedLock lock;
    unsigned high = 0, low = 0;
    if (line.find("->") == std::string::npos &&
        std::sscanf(line.c_str(), "%*[^:]: %15s %*s %*s %ld %x:%x:%llu", kind, &lock.pid, &high, &low, &lock.inode) ==
            5 &&
        std::strcmp(kind, "FLOCK") == 0 && lock.pid >= 0 && lock.inode == inode) {
      lock.device = makedev(high, low);
      found.push_back(lock);
    }
    return false;
  });
  return found;
}

// The device of the file system that the file open at `fd` is on, as its mount gives it (which the list of
// locks gives too, where stat gives a btrfs subvolume's or an overlay layer's own): the mount that the file's
// fdinfo names, in the list of this process's mounts. False when the system does not say.
bool mountDevice(int fd, dev_t* device) {
  const std::string info = readAll(AT_FDCWD, ("/proc/self/fdinfo/" + std::to_string(fd)).c_str());
  const std::string id = field(info, "mnt_id");
  char* end = nullptr;
  const unsigned long mount = std::strtoul(id.c_str(), &end, 10);
  if (end == id.c_str()) return false;
  return anyLine(readAll(AT_FDCWD, "/proc/self/mountinfo", kMostMountList), [&](const std::string& line) {
    // "32 2 254:0 / / rw,relatime - ext4 /dev/vda rw": its id, its parent's, the device.
    unsigned long listed = 0, parent = 0;
    unsigned high = 0, low = 0;
    if (std::sscanf(line.c_str(), "%lu %lu %u:%u", &listed, &parent, &high, &low) != 4 || listed != mount) return false;
    *device = makedev(high, low);
    return true;
  });
}

// Whether the system's list of locks shows the locks of every process: this process and /proc are of the
// pid namespace the system starts in, so that no holder is left out as one of a namespace beside it.
bool listsEveryProcess() {
  struct stat ns {};
  return ::stat("/proc/self/ns/pid", &ns) == 0 && ns.st_ino == kFirstPidSpace && procNumbersAsHere();
}

// Whether a process runs with the number `pid` (which /proc numbers as this process's pid namespace does),
// though its /proc folder cannot be opened (a /proc that shows each user only their own processes): it may not be
// signalled.
bool runsUnshown(pid_t pid) { return procNumbersAsHere() && ::kill(pid, 0) != 0 && errno == EPERM; }

}  // namespace

std::string pidSpace() {
  struct stat ns {};
  return ::stat("/proc/self/ns/pid", &ns) == 0 ? spaceWord(ns) : "";
}

unsigned long long processStart() {
  const FileDescriptor self(::open("/proc/self", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return self ? startOf(self.get()) : 0;
}

FoundProcess flockHolder(int fd, pid_t named) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  dev_t mounted = st.st_dev;
  mountDevice(fd, &mounted);
  // The locks the list gives on a file of this number on the file system the file is on.
  std::vector<ListedLock> onFile;
  for (const ListedLock& lock : listedFlocks(st.st_ino))
    if (lock.device == st.st_dev || lock.device == mounted) onFile.push_back(lock);
  FoundProcess none;
  for (const ListedLock& lock : onFile) {
    if (lock.pid <= 0) continue;
    FileDescriptor process(::open(("/proc/" + std::to_string(lock.pid)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!process) {
      none.hidden = none.hidden || runsUnshown(static_cast<pid_t>(lock.pid));
      continue;
    }
    const Seen seen = holdsFile(process.get(), st, true);
    if (seen == Seen::Holds) return describe(std::move(process), static_cast<pid_t>(lock.pid));
    if (seen != Seen::Unseen) continue;
    // One whose files may not be looked at is tied by the list, and still is once its folder is open (so
    // that the folder is of that holder, not of a process that took its number after it ended).
    FoundProcess found = describe(std::move(process), static_cast<pid_t>(lock.pid));
    bool tied =
        lock.device == st.st_dev || (named > 0 && found.here == named) || (onFile.size() == 1 && listsEveryProcess());
    if (tied) {
      tied = false;
      for (const ListedLock& again : listedFlocks(st.st_ino))
        tied = tied || (again.pid == lock.pid && again.device == lock.device);
    }
    if (tied) return found;
    none.hidden = true;
  }
  return none;
}

FoundProcess holderOfOpen(pid_t pid, const struct stat& st, unsigned long long started) {
  if (pid <= 0) return {};
  const pid_t listed = listedNumber(pid);
  FoundProcess none;
  if (listed <= 0) return none;
  FileDescriptor process(::open(("/proc/" + std::to_string(listed)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!process) {
    none.hidden = runsUnshown(pid);
    return none;
  }
  FoundProcess found = describe(std::move(process), listed);
  // The folder opened is of the process numbered so here (not of one that took the number since).
  if (found.here != pid) return none;
  switch (holdsFile(found.process.get(), st, false)) {
    case Seen::Holds: return found;
    case Seen::Not: return none;
    case Seen::Unseen: break;
  }
  // Another user's, whose open files are its own to see: the process that wrote its start in the file, or
  // one that took its number since (a start that differs), or, with no start said, one that cannot be told.
  if (started != 0 && found.started == started) return found;
  none.hidden = started == 0 || found.started == 0;
  return none;
}

int signalProcess(const FoundProcess& found, int signal) {
  if (!found) return ESRCH;
#ifdef SYS_pidfd_send_signal
  if (::syscall(SYS_pidfd_send_signal, found.process.get(), signal, nullptr, 0) == 0) return 0;
  const int err = errno;
  // A system without the call, or a sandbox that refuses it as if it were another user's process: by its
  // number here.
  if (err != ENOSYS && !(err == EPERM && (found.user == ::geteuid() || ::geteuid() == 0))) return err;
#endif
  if (found.here <= 0) return EINVAL;
  return ::kill(found.here, signal) == 0 ? 0 : errno;
}

}  // namespace orv::base
