// The program's own process: a relaunch that replaces the process once the message loop has ended,
// and the lock that keeps one instance per device root.
#include <fcntl.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "compat/base/codepage.h"
#include "compat/base/devpath.h"
#include "compat/base/hosttext.h"
#include "compat/base/lockholder.h"
#include "compat/base/savefile.h"
#include "compat/base/tool.h"
#include "compat/base/wtext.h"
#include "compat/ui/host.h"
#include "compat/ui/script.h"
#include "compat/ui/ui.h"
#include "internal.h"
#include "window_internal.h"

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
std::function<FrontAnswer()> g_front;
bool g_unheard = false;  // a request came before there was a listener (under g_frontMutex)
// Counts the requests that came: a semaphore, which takes no descriptor (a pipe could not be had with the
// descriptors used up, and the signal would keep its default action, which ends the program).
sem_t g_frontRequests;
bool g_frontCounted = false;
bool g_frontTaken = false;
// The requests are taken by the thread that takes the closing signals, their handler in place
// (closeOnSignals).
bool g_frontHandled = false;
bool g_frontWatched = false;
// The lock file this process holds (-1 before it holds one), where the watcher gives its answers.
std::atomic<int> g_heldLock{-1};
// This process's pid namespace and its start, which the lock file names beside its number: set before the
// watcher starts, and never destroyed (the watcher may write its answer while the process ends).
const std::string* g_pidSpace = nullptr;
unsigned long long g_started = 0;

void onFrontSignal(int) { frontRequestCame(); }

// An answer to a request to come to the front, as the lock file holds it (one word), and what a start then
// says of the running instance. A word not in the table (none but "closing") is told as "starting".
struct FrontWord {
  const char* word;
  const char* said;
};
constexpr FrontWord kFrontWords[] = {
    {"came", "it came to the front"},
    {"minimised", "it was asked to come to the front, but the window manager keeps its window minimised"},
    {"covered", "it was asked to come to the front, but the window manager keeps its window under another window"},
    {"unfocused", "it came to the front, but the window manager keeps the focus on another window"},
    {"unanswered", "it was asked to come to the front, but its display did not answer"},
    {"starting", "it is starting, and comes to the front as its window opens"},
};

// The word of the answer. What came to the program's front comes to the desktop's, and what the desktop then
// shows of the window is the answer (headless, the program's front is all there is).
const char* frontAnswerWord(FrontAnswer answer) {
  switch (answer) {
    case FrontAnswer::Closing: return "closing";
    case FrontAnswer::Starting: return "starting";
    case FrontAnswer::Came: break;
  }
  switch (bringFaceToFront()) {
    case DesktopShows::NoWindow:
    case DesktopShows::Front: return "came";
    case DesktopShows::Minimised: return "minimised";
    case DesktopShows::Covered: return "covered";
    case DesktopShows::Unfocused: return "unfocused";
    case DesktopShows::NoAnswer: break;
  }
  return "unanswered";
}

const char* frontAnswerSaid(const std::string& word) {
  for (const FrontWord& w : kFrontWords)
    if (word == w.word) return w.said;
  return kFrontWords[std::size(kFrontWords) - 1].said;
}

// What the held lock file says: this process's id, then, once it has answered requests to come to the
// front, how many it answered and the last answer, then the pid namespace the id is a number of and the
// process's start ("1234\n3 came\nnamespace 4026531836@...\nstarted 5678\n"): a start in another
// namespace, or on another computer that shares the folder, knows the number for none of its own, and a
// start that may not look at this process's open files (another user's, where the file system keeps no
// locks) tells it by its start from any process that takes its number later. A new holder empties the file
// first, so that no start reads its id beside the count of the holder before it; an answer replaces the
// text in one write and cuts off what was left past it, which a reader, whose lines end at their line
// feeds, leaves out meanwhile.
void writeLockText(int fd, bool newHolder, unsigned long answered = 0, const char* answer = nullptr) {
  std::string text = std::to_string(getpid()) + "\n";
  if (answer) text += std::to_string(answered) + " " + answer + "\n";
  if (g_pidSpace && !g_pidSpace->empty()) text += "namespace " + *g_pidSpace + "\n";
  if (g_started != 0) text += "started " + std::to_string(g_started) + "\n";
  if (newHolder && ftruncate(fd, 0) != 0) return;
  if (pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) return;
  if (!newHolder && ftruncate(fd, static_cast<off_t>(text.size())) != 0) return;
}

// Takes the requests to come to the front from now on, counting each: taken before the lock is, since a
// start that finds the lock held signals its holder at once, and the signal's default action would end a
// process that has just taken the lock. The watcher hears them once this process holds it. Where the thread
// that takes the closing signals takes them (closeOnSignals held the signal in every thread it started
// before, and gave it its handler), nothing more is needed; else a handler counts them on whichever thread
// the system gives them to.
void takeFrontRequests() {
  if (g_frontTaken) return;
  g_frontTaken = true;
  countFrontRequests();
  if (g_frontHandled) return;
  struct sigaction action {};
  action.sa_handler = onFrontSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(kFrontSignal, &action, nullptr);
}

void startFrontWatcher() {
  if (g_frontWatched) return;
  g_frontWatched = true;
  auto watch = [] {
    // The signal is served by another thread: one blocked in this wait might not serve it at once (a
    // sanitizer's runtime holds it until the wait returns, which only the signal would make it do).
    sigset_t front;
    sigemptyset(&front);
    sigaddset(&front, kFrontSignal);
    pthread_sigmask(SIG_BLOCK, &front, nullptr);
    unsigned long answered = 0;
    for (;;) {
      if (sem_wait(&g_frontRequests) != 0) {
        if (errno == EINTR) continue;
        return;
      }
      std::function<FrontAnswer()> listener;
      {
        std::lock_guard<std::mutex> lock(g_frontMutex);
        listener = g_front;
        if (!listener) g_unheard = true;
      }
      // The start that asked reads the answer in the lock file (a start may be another user's, whom no
      // signal of this process reaches).
      const FrontAnswer answer = listener ? listener() : FrontAnswer::Starting;
      if (const int held = g_heldLock.load(); held >= 0)
        writeLockText(held, false, ++answered, frontAnswerWord(answer));
    }
  };
  std::string refused;
  std::thread watcher = orv::base::startThread(watch, &refused);
  if (!watcher.joinable()) {
    // Another start then ends without bringing this one to the front; its signal is let go by.
    signal(kFrontSignal, SIG_IGN);
    std::fprintf(stderr, "%s: cannot start a thread to hear other starts (%s): they cannot bring it to the front\n",
                 program_invocation_short_name, refused.c_str());
    return;
  }
  watcher.detach();
}

}  // namespace

void countFrontRequests() {
  if (g_frontCounted) return;
  g_frontCounted = true;
  sem_init(&g_frontRequests, 0, 0);
}

void frontRequestCame() { sem_post(&g_frontRequests); }

void frontRequestsHandled() { g_frontHandled = true; }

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

}  // namespace

std::string instanceLockPath(const std::string& name) { return orv::base::deviceRoot() + "/." + name + ".lock"; }

bool holdsInstanceLock() { return g_heldLock.load() >= 0; }

namespace {

// Takes the lock without waiting: 0, or why not (EWOULDBLOCK: another process holds it).
int takeLock(int fd) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// The lock, taken by this process: held for the rest of the process, its file naming this process. The
// requests to come to the front are taken already (takeFrontRequests); the watcher that answers them starts
// once the file names this process, so that no answer is written before the new holder's text empties it.
InstanceClaim holdLock(int fd) {
  if (!g_pidSpace) g_pidSpace = new std::string(orv::base::pidSpace());
  if (g_started == 0) g_started = orv::base::processStart();
  writeLockText(fd, true);
  g_heldLock = fd;
  startFrontWatcher();
  return InstanceClaim::Ours;
}

// What a lock file says of its holder (see writeLockText); a text cut short or not ours gives what it
// holds whole (no process: 0).
struct LockText {
  long pid = 0;
  unsigned long answered = 0;
  std::string answer;
  std::string space;               // the pid namespace the number is of ("" not said)
  unsigned long long started = 0;  // the holder's start (0 not said: the file of an earlier version)
};

LockText readLockText(int fd) {
  char text[256] = {};
  LockText read;
  if (pread(fd, text, sizeof text - 1, 0) <= 0) return read;
  char* end = nullptr;
  const long pid = std::strtol(text, &end, 10);
  if (end == text || *end != '\n' || pid <= 0) return read;
  read.pid = pid;
  const char* line = end + 1;
  if (*line >= '0' && *line <= '9') {
    const unsigned long answered = std::strtoul(line, &end, 10);
    const char* lineEnd = std::strchr(end, '\n');
    if (*end != ' ' || !lineEnd) return read;
    read.answered = answered;
    read.answer.assign(static_cast<const char*>(end + 1), lineEnd);
    line = lineEnd + 1;
  }
  constexpr char kSpace[] = "namespace ", kStarted[] = "started ";
  if (std::strncmp(line, kSpace, sizeof kSpace - 1) == 0) {
    const char* word = line + sizeof kSpace - 1;
    const char* lineEnd = std::strchr(word, '\n');
    if (!lineEnd) return read;
    read.space.assign(word, lineEnd);
    line = lineEnd + 1;
  }
  if (std::strncmp(line, kStarted, sizeof kStarted - 1) == 0) {
    const char* word = line + sizeof kStarted - 1;
    const unsigned long long started = std::strtoull(word, &end, 10);
    if (end != word && *end == '\n') read.started = started;
  }
  return read;
}

// Whether the lock file's text is the one `holder` wrote: it names the number the holder has in its own
// pid namespace (a holder in a namespace below this one names itself by a number that is not its number
// here), and that namespace where both are known.
bool writtenBy(const LockText& text, const orv::base::FoundProcess& holder) {
  return text.pid > 0 && text.pid == holder.own &&
         (text.space.empty() || holder.space.empty() || text.space == holder.space);
}

// A process found, as the user may name it: by its number here where it has one.
std::string named(const orv::base::FoundProcess& process) {
  return process.here > 0 ? "process " + std::to_string(process.here) : "the process that holds it";
}

// Why another user's process cannot be asked: its user named where the system tells it.
std::string anotherUsers(const orv::base::FoundProcess& holder) {
  return "it cannot be asked to come to the front: " + named(holder) + " is another user's (user ID " +
         std::to_string(holder.user) + ")";
}

// Why the running instance cannot be reached from here: no process this system shows holds the lock (one
// in a pid namespace beside this one, one on another computer that shares the folder), or the one that
// holds it runs in a pid namespace that no signal of this process reaches. What the lock file says of the
// holder is named where it is said in its own words, never as a number of this namespace.
std::string unreachable(const LockText& text, const orv::base::FoundProcess& holder) {
  std::string why = "it cannot be reached from here: the process that holds its lock ";
  if (holder) {
    if (!holder.name.empty()) why += "(" + holder.name + ") ";
    return why + "runs in another pid namespace (a sandbox or a container), which no signal of this start reaches";
  }
  why += "is not one this system shows";
  const std::string here = orv::base::pidSpace();
  if (text.pid <= 0 || text.space.empty() || here.empty() || text.space == here)
    return why +
           " (it runs in another pid namespace, a sandbox or a container, or on another computer that "
           "shares the folder)";
  const auto system = [](const std::string& space) { return space.substr(space.find('@') + 1); };
  return why + "; its lock file names process " + std::to_string(text.pid) +
         (system(text.space) == system(here)
              ? " of another pid namespace (a sandbox or a container)"
              : " of another computer that shares the folder (or of this one before it was started again)");
}

// The number the lock file names its holder by, where it is one of this pid namespace on this system and
// not this process's (written in another, it names an unrelated process here, or this one); 0 otherwise.
pid_t numberHere(const LockText& text) {
  const std::string here = orv::base::pidSpace();
  if (text.pid <= 0 || text.pid == getpid() || here.empty() || text.space != here) return 0;
  return static_cast<pid_t>(text.pid);
}

// Where the file system keeps no locks: the process the lock file names, while it holds the file open (or,
// another user's, while it is the process that wrote its start there); `hidden` when such a process runs
// but this start may not tell whether it holds the file (an earlier version's file names no start).
orv::base::FoundProcess namedHolder(const LockText& text, const struct stat& file) {
  const pid_t pid = numberHere(text);
  return pid > 0 ? orv::base::holderOfOpen(pid, file, text.started) : orv::base::FoundProcess();
}

// Why a holder that may run cannot be asked: the process that may be it is one this start may not look at.
std::string hiddenHolder(bool locks) {
  return locks ? "it cannot be asked to come to the front: the process that holds its lock is not one this start "
                 "may look at (another user's, or one in another pid namespace)"
               : "it cannot be asked to come to the front: its lock file names a process that runs and that this "
                 "start may not look at (another user's), and its file system keeps no locks that would tell "
                 "whether that process holds it";
}

// Asks the holder of the lock at `fd` to come to the front and waits for its answer in the lock file, at
// most kFrontAnswerSeconds and until a closing signal; what came of it, for "already running on this device
// root; ...". "" when the holder let the lock go meanwhile (it ended) and this process took it. Only a
// process shown to hold the lock is signalled: the holder the system's list of locks names, tied to it by
// its open file; where the file system keeps no locks (`locks` false), the process the file names while it
// holds the file open, or, another user's, while it is the process that wrote the file ("" when there is
// none: this process is the instance then, and the file is its own to write). A holder found nowhere, or
// beyond this process's signals, is said to be out of reach, and nothing is signalled; one that may run but
// may not be looked at is said so, and the file is left as it is.
std::string askHolder(int fd, const std::string& name, bool locks) {
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::seconds(kFrontAnswerSeconds);
  struct stat file {};
  fstat(fd, &file);
  if (const int held = g_heldLock.load(); held >= 0) {
    struct stat own {};
    if (fstat(held, &own) == 0 && own.st_dev == file.st_dev && own.st_ino == file.st_ino)
      return "this process holds it";
  }
  orv::base::FoundProcess asked;  // the holder asked (none yet)
  unsigned long before = 0;       // the answers the file gave for it before it was asked
  bool closing = false;
  Clock::time_point askedAt{};
  for (;;) {
    if (closeAsked())
      return asked ? "it was asked to come to the front (closing on a signal, this start did not wait for its answer)"
                   : "closing on a signal, this start did not ask it to come to the front";
    const LockText text = readLockText(fd);
    // One asked that has ended let the lock go (or another start took it since, which is asked in turn).
    if (asked && orv::base::signalProcess(asked, 0) == ESRCH) asked = {};
    if (!asked) {
      if (locks && takeLock(fd) == 0) return "";
      orv::base::FoundProcess holder = locks ? orv::base::flockHolder(fd, numberHere(text)) : namedHolder(text, file);
      if (!holder) {
        if (locks && takeLock(fd) == 0) return "";
        if (holder.hidden) return hiddenHolder(locks);
        if (!locks) return "";
        return unreachable(text, holder);
      }
      const int sent = orv::base::signalProcess(holder, kFrontSignal);
      if (sent == EPERM) return anotherUsers(holder);
      if (sent != 0 && sent != ESRCH) return unreachable(text, holder);
      if (sent == 0) {
        asked = std::move(holder);
        before = writtenBy(text, asked) ? text.answered : 0;
        askedAt = Clock::now();
        closing = false;
      }
    } else if (writtenBy(text, asked)) {
      if (text.answered > before) {
        if (text.answer != "closing") return frontAnswerSaid(text.answer);
        closing = true;  // it may end within the wait, and this start then runs
      }
    } else if (Clock::now() - askedAt >= std::chrono::seconds(1)) {
      // A holder that has not named itself in the file a second on took a lock it could only open for
      // reading: it cannot write its answer there either.
      return "it was asked to come to the front (" + named(asked) +
             "; its answer cannot be read: it may not write the lock file)";
    }
    if (locks && takeLock(fd) == 0) return "";
    if (Clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (closing) return "it is closing: start " + name + " again once it has ended";
  if (asked)
    return "it was asked to come to the front, but " + named(asked) +
           " does not answer (stopped, or too busy to answer within " + std::to_string(kFrontAnswerSeconds) +
           " s; it comes to the front when it goes on)";
  return unreachable(readLockText(fd), {});
}

}  // namespace

InstanceClaim claimInstance(const std::string& name, std::string* refusal, std::string* answer) {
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
  // holder's number and answers are not written. Where none is, no instance can keep one there.
  if (!lock && lock.status == orv::base::DevicePathStatus::Failed && orv::base::isWriteRefusal(lock.err)) {
    orv::base::DeviceFile reading = orv::base::openFileAt(at, lockName, O_RDONLY);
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
  takeFrontRequests();
  const int taken = takeLock(fd);
  if (taken == 0) return holdLock(fd);
  const bool locks = !orv::base::keepsNoLocks(taken);
  if (locks && taken != EWOULDBLOCK) {
    if (refusal) *refusal = "it cannot be locked: " + std::string(std::strerror(taken));
    close(fd);
    return InstanceClaim::Unchecked;
  }
  const std::string said = askHolder(fd, name, locks);
  if (said.empty()) {
    // A root on a file system that keeps no locks (NFS without its lock manager, some FUSE file systems):
    // the instance is the process the file names while it holds the file open, which is now this one.
    if (!locks)
      std::fprintf(stderr,
                   "%s: %s cannot be locked: %s (its file system keeps no locks); a start on this device root finds "
                   "this one by the process the file names\n",
                   program_invocation_short_name, orv::base::shownText(path).c_str(), std::strerror(taken));
    return holdLock(fd);
  }
  close(fd);
  if (answer) *answer = said;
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

void onFrontRequest(std::function<FrontAnswer()> listener) {
  std::lock_guard<std::mutex> lock(g_frontMutex);
  g_front = std::move(listener);
  // A request that came while the program was too early in its start to hear it is heard now.
  if (g_front && std::exchange(g_unheard, false)) sem_post(&g_frontRequests);
}

}  // namespace orv::ui
