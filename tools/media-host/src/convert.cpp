// Reading a source track's format and bit rate, and converting it to MP3 with lame.
#include "convert.h"

#include <fcntl.h>
#include <mpg123.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "compat/base/devpath.h"
#include "compat/base/tool.h"
#include "output.h"

namespace orv::mediahost::cli {

namespace {

std::string extension(const std::string& path) {
  std::size_t slash = path.rfind('/');
  std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

std::uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24); }
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// The track's file open for reading, and the first read of it that failed: the format is read through it,
// so that a file that cannot be read is told as such, never taken for one of another format.
struct TrackReader {
  int fd = -1;
  int error = 0;  // errno of the first read or seek that failed

  ssize_t read(void* into, std::size_t count) {
    for (;;) {
      const ssize_t n = ::read(fd, into, count);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && error == 0) error = errno;
      return n;
    }
  }
  // Fills `count` bytes; false at the end of the file or when a read fails.
  bool readAll(void* into, std::size_t count) {
    auto* at = static_cast<unsigned char*>(into);
    while (count > 0) {
      const ssize_t n = read(at, count);
      if (n <= 0) return false;
      at += n;
      count -= static_cast<std::size_t>(n);
    }
    return true;
  }
  off_t seek(off_t offset, int whence) {
    const off_t at = ::lseek(fd, offset, whence);
    if (at < 0 && error == 0) error = errno;
    return at;
  }
};

// A PCM WAV's bit rate from its format chunk; false when the file is no WAV.
bool readWav(TrackReader& in, LONG* bitrate) {
  unsigned char riff[12];
  if (in.seek(0, SEEK_SET) != 0 || !in.readAll(riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0)
    return false;
  for (int chunks = 0; chunks < 64; ++chunks) {
    unsigned char head[8];
    if (!in.readAll(head, 8)) return false;
    std::uint32_t size = le32(head + 4);
    if (std::memcmp(head, "fmt ", 4) == 0 && size >= 16) {
      unsigned char fmt[16];
      if (!in.readAll(fmt, 16)) return false;
      std::uint64_t rate = std::uint64_t{le32(fmt + 4)} * le16(fmt + 2) * le16(fmt + 14);
      *bitrate = static_cast<LONG>(std::min<std::uint64_t>(rate, 0x7FFFFFFF));
      return true;
    }
    if (in.seek(static_cast<off_t>(size + (size & 1)), SEEK_CUR) < 0) return false;
  }
  return false;
}

// An MP3's bit rate from its first frame; false when it does not start with one (no resync).
bool readMp3(TrackReader& in, LONG* bitrate, bool* vbr) {
  int error = MPG123_OK;
  mpg123_handle* mh = mpg123_new(nullptr, &error);
  if (!mh) return false;
  mpg123_param(mh, MPG123_FLAGS, MPG123_NO_RESYNC | MPG123_QUIET, 0);
  mpg123_replace_reader_handle(
      mh,
      [](void* reader, void* into, std::size_t count) -> mpg123_ssize_t {
        return static_cast<TrackReader*>(reader)->read(into, count);
      },
      [](void* reader, off_t offset, int whence) { return static_cast<TrackReader*>(reader)->seek(offset, whence); },
      nullptr);
  bool ok = false;
  long rate = 0;
  int channels = 0, encoding = 0;
  mpg123_frameinfo info{};
  if (in.seek(0, SEEK_SET) == 0 && mpg123_open_handle(mh, &in) == MPG123_OK &&
      mpg123_getformat(mh, &rate, &channels, &encoding) == MPG123_OK && mpg123_info(mh, &info) == MPG123_OK &&
      info.layer == 3) {
    *bitrate = static_cast<LONG>(info.bitrate) * 1000;
    *vbr = info.vbr != MPG123_CBR;
    ok = true;
  }
  mpg123_close(mh);
  mpg123_delete(mh);
  return ok;
}

// What a signal that ends the run must clean up: the program it runs (the encoder) and the run's folder
// with its files. The thread that takes the signal holds the lock from there on, so that nothing new is
// started or made while the run ends.
std::mutex g_runMutex;
pid_t g_child = 0;
std::string g_folder;              // "" until made
std::vector<std::string> g_files;  // made in it

void removeScratchLocked() {
  for (const std::string& file : g_files) ::unlink(file.c_str());
  g_files.clear();
  if (!g_folder.empty()) ::rmdir(g_folder.c_str());
  g_folder.clear();
}

// How long a conversion runs before it is told that it still runs.
constexpr int kTellRunningAfterMs = 1000;

// Runs a program found on PATH with the given arguments; its exit code, -1 when it could not start.
// It starts with the signals that end a run as they are by default. One that runs longer than
// kTellRunningAfterMs is told once on standard error (`what` it does, its process, how to end it).
int run(const std::vector<std::string>& args, const std::string& what) {
  pid_t pid = -1;
  {
    std::lock_guard lock(g_runMutex);
    int error = 0;
    pid = orv::base::startProgram(args, orv::base::endingSignals(), false, -1, &error);
    if (pid > 0) g_child = pid;
  }
  if (pid < 0) return -1;
#ifdef SYS_pidfd_open
  // Looked at through a descriptor of the process, which becomes readable when it ends (a system without
  // such descriptors tells nothing).
  const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (ended >= 0) {
    pollfd p{ended, POLLIN, 0};
    int r;
    while ((r = ::poll(&p, 1, kTellRunningAfterMs)) < 0 && errno == EINTR) {
    }
    if (r == 0) say(what + " (process " + std::to_string(pid) + "); SIGTERM or Ctrl-C ends the run and it");
    ::close(ended);
  }
#endif
  orv::base::waitUnreaped(pid);  // a signal's thread may still end it
  int status = 0;
  {
    std::lock_guard lock(g_runMutex);
    g_child = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= dirs.size();) {
    std::size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(at, end - at) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

TrackFormat readTrackFormat(const std::string& path, std::string* why) {
  TrackFormat t;
  t.format = extension(path);
  const orv::base::DeviceFile file = orv::base::openGivenFile(path);
  if (!file) {
    *why = file.err != 0 ? std::strerror(file.err) : file.error;
    return t;
  }
  TrackReader in{file.fd.get()};
  if (readWav(in, &t.bitrate)) {
    t.format = "WAV";
  } else if (t.format == "MP3") {
    readMp3(in, &t.bitrate, &t.vbr);
  }
  if (in.error != 0) *why = std::strerror(in.error);
  return t;
}

bool readTrackFile(const std::string& path, std::string* bytes, std::string* why) {
  const orv::base::DeviceFile file = orv::base::openGivenFile(path);
  if (!file) {
    *why = file.err != 0 ? std::strerror(file.err) : file.error;
    return false;
  }
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(file.fd.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *why = std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
    if (bytes) bytes->append(chunk, static_cast<std::size_t>(n));
  }
}

void endRunOnSignals() {
  auto take = [](int number) {
    g_runMutex.lock();  // held to the end: nothing more is started or made
    if (g_child > 0) {
      ::kill(g_child, SIGKILL);
      ::waitpid(g_child, nullptr, 0);
    }
    removeScratchLocked();
    // The run ends by the signal's own action, at once; its exit status names the signal.
    orv::base::endBySignal(number);
  };
  std::string refused;
  if (!orv::base::takeSignals(orv::base::endingSignals(), take, &refused)) {
    // No thread to take them: they keep their default action, which ends the run at once.
    say("cannot start a thread to take signals (" + refused +
        "): a signal ends the run at once, and the files of a track it was converting stay in TMPDIR");
  }
}

namespace {

// The run's folder, made on first use; false with a message when it cannot be made.
bool scratchFolderLocked(std::string* error) {
  if (!g_folder.empty()) return true;
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/media-host-XXXXXX";
  if (!::mkdtemp(folder.data())) {
    *error =
        "cannot make a folder for the track in " + folder.substr(0, folder.rfind('/')) + ": " + std::strerror(errno);
    return false;
  }
  g_folder = folder;
  return true;
}

}  // namespace

bool scratchLink(const std::string& name, const std::string& target, std::string* path, std::string* error) {
  std::string absolute = target;
  if (absolute.empty() || absolute[0] != '/') {
    char here[4096];
    if (!::getcwd(here, sizeof here)) {
      *error = "cannot tell the folder it runs in: " + std::string(std::strerror(errno));
      return false;
    }
    absolute = std::string(here) + "/" + target;
  }
  std::lock_guard lock(g_runMutex);
  if (!scratchFolderLocked(error)) return false;
  const std::string link = g_folder + "/" + name;
  if (::symlink(absolute.c_str(), link.c_str()) != 0) {
    *error = "cannot make " + link + ": " + std::strerror(errno);
    return false;
  }
  g_files.push_back(link);
  *path = link;
  return true;
}

int scratchFile(const char* name, std::string* path, std::string* error) {
  std::lock_guard lock(g_runMutex);
  if (!scratchFolderLocked(error)) return -1;
  const std::string file = g_folder + "/" + name;
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = "cannot make " + file + ": " + std::strerror(errno);
    return -1;
  }
  g_files.push_back(file);
  *path = file;
  return fd;
}

void removeScratch() {
  std::lock_guard lock(g_runMutex);
  removeScratchLocked();
}

bool encodeMp3(const std::string& source, const TrackFormat& from, LONG bitrate, std::string* output,
               std::string* error) {
  static const int kRates[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  const int kbps = static_cast<int>(bitrate / 1000);
  if (bitrate % 1000 != 0 || std::find(std::begin(kRates), std::end(kRates), kbps) == std::end(kRates)) {
    *error = "lame cannot encode MP3 at " + std::to_string(bitrate) + " bits per second";
    return false;
  }
  if (from.format != "MP3" && from.format != "WAV") {
    *error = "cannot convert a " +
             (from.format.empty() ? std::string("track of unknown format") : from.format + " track") +
             " (only MP3 and WAV sources are converted)";
    return false;
  }
  if (!onPath("lame")) {
    *error = "no MP3 encoder: lame is not installed (scripts/setup installs it)";
    return false;
  }
  std::string pattern;
  const int fd = scratchFile("converted.mp3", &pattern, error);
  if (fd < 0) return false;
  ::close(fd);  // lame writes it by its name, in the run's own folder
  std::vector<std::string> args = {"lame", "--quiet", "--cbr", "-b", std::to_string(kbps)};
  if (from.format == "MP3") args.push_back("--mp3input");
  args.insert(args.end(), {source, pattern});
  int code = run(args, "lame is converting " + source + " to MP3");
  // lame takes a read of its source that fails for the source's end, and converts what came before it: a
  // source that cannot be read whole is its own cause, whatever lame made of it.
  std::string why;
  const bool readable = readTrackFile(source, nullptr, &why);
  struct stat made {};
  if (!readable || code != 0 || ::stat(pattern.c_str(), &made) != 0 || made.st_size <= 0) {
    ::unlink(pattern.c_str());
    *error = !readable ? source + " could not be read: " + why
                       : "lame could not convert " + source + (code < 0 ? "" : " (exit " + std::to_string(code) + ")");
    return false;
  }
  *output = pattern;
  return true;
}

}  // namespace orv::mediahost::cli
