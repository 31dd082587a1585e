// The program's own process: a relaunch that replaces the process once the message loop has ended,
// and the lock that keeps one instance per device root.
#include <dirent.h>
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "compat/base/codepage.h"
#include "compat/base/devpath.h"
#include "compat/base/savefile.h"
#include "compat/base/tool.h"
#include "compat/base/wtext.h"
#include "compat/ui/host.h"
#include "compat/ui/script.h"
#include "compat/ui/ui.h"
#include "internal.h"

// Present in sanitizer builds only.
extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

namespace orv::ui {

namespace {

struct Relaunches {
  std::mutex m;
  bool pending = false;
  RelaunchRequest request;
};

Relaunches& relaunches() {
  static Relaunches* r = new Relaunches;
  return *r;
}

std::mutex g_frontMutex;
std::function<void()> g_front;
// Counts the requests that came: a semaphore, which takes no descriptor (a pipe could not be had with the
// descriptors used up, and the signal would keep its default action, which ends the program).
sem_t g_frontRequests;
bool g_frontWatched = false;

void onFrontSignal(int) { sem_post(&g_frontRequests); }

void startFrontWatcher() {
  if (g_frontWatched) return;
  g_frontWatched = true;
  sem_init(&g_frontRequests, 0, 0);
  auto watch = [] {
    // The signal is served by another thread: one blocked in this wait might not serve it at once (a
    // sanitizer's runtime holds it until the wait returns, which only the signal would make it do).
    sigset_t front;
    sigemptyset(&front);
    sigaddset(&front, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &front, nullptr);
    for (;;) {
      if (sem_wait(&g_frontRequests) != 0) {
        if (errno == EINTR) continue;
        return;
      }
      std::function<void()> listener;
      {
        std::lock_guard<std::mutex> lock(g_frontMutex);
        listener = g_front;
      }
      if (listener) listener();
    }
  };
  std::string refused;
  std::thread watcher = orv::base::startThread(watch, &refused);
  if (!watcher.joinable()) {
    // Another start then ends without bringing this one to the front; its signal is let go by.
    signal(SIGUSR1, SIG_IGN);
    std::fprintf(stderr, "%s: cannot start a thread to hear other starts (%s): they cannot bring it to the front\n",
                 program_invocation_short_name, refused.c_str());
    return;
  }
  watcher.detach();
  struct sigaction action {};
  action.sa_handler = onFrontSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &action, nullptr);
}

}  // namespace

void keepRelaunchOf(const std::u16string& self) {
  setProcessLauncher([self](const std::u16string& program, const std::u16string& commandLine) {
    if (orv::base::wstrCmpI(program.c_str(), self.c_str()) != 0) return true;  // recorded only
    const int line = scriptRunning() ? scriptLine() : 0;
    stopScript();
    std::lock_guard<std::mutex> lock(relaunches().m);
    relaunches().pending = true;
    relaunches().request = RelaunchRequest{commandLine, line};
    return true;
  });
}

bool takeRelaunch(RelaunchRequest* request) {
  std::lock_guard<std::mutex> lock(relaunches().m);
  if (!relaunches().pending) return false;
  relaunches().pending = false;
  if (request) *request = relaunches().request;
  return true;
}

std::string execSelf(const std::vector<std::string>& argv) {
  if (argv.empty()) return "no program name";
  if (__lsan_do_recoverable_leak_check && __lsan_do_recoverable_leak_check() != 0)
    return "memory leaks were found before the relaunch";
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::fflush(nullptr);
  execv("/proc/self/exe", args.data());
  return std::string("cannot start the program again: ") + std::strerror(errno);
}

namespace {

// What refused a lock's open, in words ("" when nothing stands in its way there: no file can be kept).
std::string notALockFile(const orv::base::DeviceFile& lock) {
  if (lock.status == orv::base::DevicePathStatus::SymbolicLink) return "it is a symbolic link, which is not followed";
  if (lock.status != orv::base::DevicePathStatus::NotAFile) return "";
  if (S_ISDIR(lock.kind) || S_ISFIFO(lock.kind) || S_ISCHR(lock.kind) || S_ISBLK(lock.kind))
    return "it is " + orv::base::fileKindText(lock.kind) + ", not a regular file";
  return "it is not a regular file";
}

// Whether a lock file could not be opened because the device root takes no file at all (it is not there,
// is no folder, is read-only or full): no other instance can keep anything there either, and the program
// finds that out at its first save. Any other failure (an I/O error, no access, no descriptor left) leaves
// the lock unchecked.
bool rootTakesNoFile(int err) {
  return err == ENOENT || err == ENOTDIR || err == EROFS || err == ENOSPC || err == EDQUOT;
}

// Whether the process `pid` holds the file `file` open: on a file system that keeps no locks, the process
// an instance's lock file names holds it open for as long as it runs.
bool holdsOpen(long pid, const struct stat& file) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* fds = opendir(folder.c_str());
  if (!fds) return false;
  bool holds = false;
  while (const dirent* entry = readdir(fds)) {
    struct stat st {};
    if (entry->d_name[0] != '.' && stat((folder + "/" + entry->d_name).c_str(), &st) == 0 && st.st_dev == file.st_dev &&
        st.st_ino == file.st_ino)
      holds = true;
  }
  closedir(fds);
  return holds;
}

// The process a lock file names ("" or anything else: 0).
long namedHolder(int fd) {
  char text[32] = {};
  const ssize_t n = pread(fd, text, sizeof text - 1, 0);
  return n > 0 ? std::strtol(text, nullptr, 10) : 0;
}

// The process that holds the lock on the open file, as the system lists its locks (0 when none is found):
// one that holds a lock it could only open read-only cannot name itself in the file.
pid_t lockHolder(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return 0;
  std::FILE* locks = std::fopen("/proc/locks", "re");
  if (!locks) return 0;
  pid_t found = 0;
  char line[256];
  while (found == 0 && std::fgets(line, sizeof line, locks)) {
    char kind[16] = {};
    long pid = 0;
    unsigned high = 0, low = 0;
    unsigned long long inode = 0;
    // "1: FLOCK  ADVISORY  WRITE 1234 00:2a:5678 0 EOF"; a waiter's line has "->" before its kind.
    if (std::sscanf(line, "%*d: %15s %*s %*s %ld %x:%x:%llu", kind, &pid, &high, &low, &inode) == 5 &&
        std::strcmp(kind, "FLOCK") == 0 && inode == st.st_ino && makedev(high, low) == st.st_dev)
      found = static_cast<pid_t>(pid);
  }
  std::fclose(locks);
  return found;
}

}  // namespace

std::string instanceLockPath(const std::string& name) { return orv::base::deviceRoot() + "/." + name + ".lock"; }

InstanceClaim claimInstance(const std::string& name, std::string* refusal) {
  const std::string path = instanceLockPath(name);
  // Never through a symbolic link, whose target would get the pid written over it; and only a regular
  // file: a pipe or a device at the name is no lock (and does not hold the open up). Made exclusively
  // when missing, in the root's own folder. Closed on exec: a relaunched instance takes the lock again
  // as a new start does.
  const orv::base::FileDescriptor root(open(orv::base::deviceRoot().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const int at = root ? root.get() : AT_FDCWD;
  const std::string lockName = root ? "." + name + ".lock" : path;
  orv::base::DeviceFile lock = orv::base::openFileAt(at, lockName, O_RDWR | O_CREAT);
  // In a root the user may only read (a disk that may only be read, a folder or a lock the user may not
  // write) the lock that is there is taken as it is, read-only: it holds the lock as well, and only the
  // holder's number is not written. Where none is, no instance can keep one there.
  bool readOnly = false;
  if (!lock && lock.status == orv::base::DevicePathStatus::Failed && orv::base::isWriteRefusal(lock.err)) {
    orv::base::DeviceFile reading = orv::base::openFileAt(at, lockName, O_RDONLY);
    readOnly = static_cast<bool>(reading);
    if (reading) lock = std::move(reading);
    else if (reading.status == orv::base::DevicePathStatus::Failed && reading.err == ENOENT) return InstanceClaim::Ours;
  }
  const int fd = lock.fd.release();
  if (fd < 0) {
    const std::string what = notALockFile(lock);
    if (what.empty() && rootTakesNoFile(lock.err)) return InstanceClaim::Ours;  // nothing to share it with either
    if (refusal) *refusal = what.empty() ? "it cannot be opened: " + std::string(std::strerror(lock.err)) : what;
    return what.empty() ? InstanceClaim::Unchecked : InstanceClaim::Refused;
  }
  int taken;
  while ((taken = flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (taken != 0 && orv::base::keepsNoLocks(errno)) {
    // A root on a file system that keeps no locks (NFS without its lock manager, some FUSE file systems):
    // the instance is the process the file names while it holds the file open; else this one takes it.
    const int err = errno;
    struct stat file {};
    const long holder = namedHolder(fd);
    if (holder > 0 && holder != getpid() && fstat(fd, &file) == 0 && holdsOpen(holder, file)) {
      close(fd);
      kill(static_cast<pid_t>(holder), SIGUSR1);
      return InstanceClaim::Another;
    }
    std::fprintf(stderr,
                 "%s: %s cannot be locked: %s (its file system keeps no locks); a start on this device root finds "
                 "this one by the process the file names\n",
                 program_invocation_short_name, path.c_str(), std::strerror(err));
    taken = 0;
  }
  if (taken != 0 && errno != EWOULDBLOCK) {
    if (refusal) *refusal = "it cannot be locked: " + std::string(std::strerror(errno));
    close(fd);
    return InstanceClaim::Unchecked;
  }
  if (taken == 0) {
    // Held for the rest of the process; the file says who holds it. The signal that asks for the front
    // is listened for before the file names this process: a start that reads the name at once must not
    // end this one with a signal it does not yet take.
    startFrontWatcher();
    std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) == 0) {
      ssize_t written = pwrite(fd, pid.data(), pid.size(), 0);
      (void)written;
    }
    return InstanceClaim::Ours;
  }
  const long holder = readOnly ? lockHolder(fd) : namedHolder(fd);
  close(fd);
  if (holder > 0 && holder != getpid()) kill(static_cast<pid_t>(holder), SIGUSR1);
  return InstanceClaim::Another;
}

namespace {

// Address space kept aside from the start, for the box of memory refused: what the program let go of on the
// way back to main may not be enough to make it. Mapped without access, it costs no memory until it is let go.
constexpr std::size_t kBoxRoom = 2 << 20;
void* g_boxRoom = nullptr;

}  // namespace

void keepRoomForMemoryBox() {
  if (g_boxRoom) return;
  void* room = mmap(nullptr, kBoxRoom, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room != MAP_FAILED) g_boxRoom = room;
}

void endForMemory(const char16_t* caption) {
  if (g_boxRoom) munmap(g_boxRoom, kBoxRoom);
  g_boxRoom = nullptr;
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, orv::base::memoryRefusal());
  try {
    std::u16string text = orv::base::utf8ToWide(orv::base::memoryRefusal());
    text[0] = orv::base::wcharUpper(text[0]);
    text += u'.';
    MessageBox(nullptr, text.c_str(), caption, MB_OK | MB_ICONERROR);
    stopScript();
    stopFace();
  } catch (const std::bad_alloc&) {
  }
  std::fflush(nullptr);
  _exit(1);
}

void onFrontRequest(std::function<void()> listener) {
  std::lock_guard<std::mutex> lock(g_frontMutex);
  g_front = std::move(listener);
}

}  // namespace orv::ui
