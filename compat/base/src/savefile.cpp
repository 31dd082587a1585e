// Whole-file saving through a temporary file in the same folder and a rename.
#include "compat/base/savefile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "compat/base/codepage.h"
#include "compat/base/devpath.h"
#include "compat/base/winname.h"

namespace orv::base {
namespace {

// What a save replaces: whether a file stands at the name, and its permissions and group.
struct Replaced {
  bool exists = false;
  mode_t mode = 0;
  gid_t group = 0;
};

// The failure's cause stays in errno for the caller, which may tell a refusal from other faults.
bool fail(std::string* error, const std::string& what, int err) {
  if (error) *error = what + ": " + std::strerror(err);
  errno = err;
  return false;
}

// The temporary file beside the file `name` could not be made: the system's words, and where a file
// system of Windows names would refuse the name (FAT and exFAT through FUSE answer EPERM or ENOENT, the
// kernel's EINVAL, none of which says so), what it cannot hold.
bool failBeside(std::string* error, const std::string& name, int err) {
  fail(error, "cannot make a temporary file beside it", err);
  const std::string fault = err == EPERM || err == ENOENT || err == EINVAL ? windowsNameFault(utf8ToWide(name)) : "";
  if (error && !fault.empty()) *error += " (where files have Windows names, as on FAT and exFAT, a name " + fault + ")";
  return false;
}

// The most bytes of a file's name a part's name keeps: with its dot and its longest suffix (".", three
// numbers of at most 8 hexadecimal digits, ".part") it stays within the 255 bytes a name may have.
constexpr std::size_t kMostStemBytes = 255 - 1 - (1 + 3 * 8 + 5);

// The part of a file's name that names its save parts: the whole name, or the first kMostStemBytes of a
// longer one, never cutting a character of UTF-8 in two.
std::string_view partStem(std::string_view name) {
  return name.size() <= kMostStemBytes ? name : wholeCharacters(name.substr(0, kMostStemBytes));
}

// A name that no file has yet: ".<name>.<unique>.part".
std::string partName(const std::string& name) {
  static std::atomic<unsigned> counter{0};
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".%x%x%lx.part", static_cast<unsigned>(getpid()), counter.fetch_add(1),
                static_cast<unsigned long>(now.tv_nsec));
  return "." + std::string(partStem(name)) + suffix;
}

// Gives the new content the permissions of the file it replaces; true also where the file system keeps
// no permissions of its own files (FAT through the kernel: EPERM; through FUSE: ENOSYS or EOPNOTSUPP),
// as every file there has the ones it gives them all.
bool keepPermissions(int fd, mode_t mode) {
  return ::fchmod(fd, mode) == 0 || errno == EPERM || errno == ENOSYS || errno == EOPNOTSUPP;
}

// Gives the new content of a file that takes another's place that file's group, where the user may (a
// member of it): in a folder a family shares without the folder's own group passed on to what is made
// in it, the file stays theirs to change. Its permissions come after, as a change of group may clear
// the set-group-ID bit.
void keepGroup(int fd, const Replaced& old) {
  struct stat now {};
  if (old.exists && ::fstat(fd, &now) == 0 && now.st_gid != old.group &&
      ::fchown(fd, static_cast<uid_t>(-1), old.group) != 0) {
    // Not a member of it (or a file system without groups): the user's own group, as a new file has.
  }
}

// Writes the content, gives it the replaced file's group and permissions and brings it to the disk;
// false (errno set) with what failed in `what`.
bool fill(int fd, std::string_view bytes, const Replaced& old, const char*& what) {
  what = "cannot write the new content";
  if (!writeAll(fd, bytes)) return false;
  keepGroup(fd, old);
  what = "cannot give the new content the file's permissions";
  if (old.exists && !keepPermissions(fd, old.mode)) return false;
  what = "cannot bring the new content to the disk";
  return ::fsync(fd) == 0;
}

// Gives an unnamed file a name in the folder (in `part`).
bool linkPart(int fd, int folder, const std::string& name, std::string& part) {
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    part = partName(name);
    if (::linkat(AT_FDCWD, self.c_str(), folder, part.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool isWriteRefusal(int err) { return err == EACCES || err == EPERM || err == EROFS; }

bool isSavePartOf(std::string_view entry, std::string_view name) {
  constexpr std::string_view kEnd = ".part";
  name = partStem(name);
  if (entry.size() <= name.size() + 2 + kEnd.size() || entry[0] != '.') return false;
  if (entry.substr(1, name.size()) != name || entry[name.size() + 1] != '.' ||
      entry.substr(entry.size() - kEnd.size()) != kEnd)
    return false;
  // Between them only what partName writes: the process, the counter and the nanoseconds in lower-case
  // hexadecimal, at least a digit and at most eight each. A name of the user's such as ".x.wav.old.part"
  // is none.
  const std::string_view unique = entry.substr(name.size() + 2, entry.size() - name.size() - 2 - kEnd.size());
  return unique.size() >= 3 && unique.size() <= 24 &&
         unique.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

void clearSaveParts(int folder, const std::vector<std::string>& names) {
  std::vector<std::string> parts;
  forEachInFolder(folder, [&](const char* entry) {
    for (const std::string& name : names)
      if (isSavePartOf(entry, name)) {
        parts.emplace_back(entry);
        return;
      }
  });
  for (const std::string& part : parts) {
    // The part of a SaveStream that is writing is locked while it lives (another run writing the same
    // file): it stays. One this process cannot open is looked at by its name alone.
    const int fd = ::openat(folder, part.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0) {
      const bool free = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
      if (free) ::unlinkat(folder, part.c_str(), 0);
      ::close(fd);
    } else if (errno != ELOOP && ::fstatat(folder, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISREG(st.st_mode)) {
      ::unlinkat(folder, part.c_str(), 0);
    }
  }
}

int makeSavePart(int folder, const std::string& name, mode_t mode, std::string& part) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    part = partName(name);
    int fd = ::openat(folder, part.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

namespace {

// The open folder of a host path (-1 with `error` set when it cannot be opened) and the file's name in it.
int openFolderOf(const std::string& hostPath, std::string& folder, std::string& name, std::string* error) {
  std::size_t slash = hostPath.rfind('/');
  folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : hostPath.substr(0, slash));
  name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
  if (name.empty()) return fail(error, "no file name", EINVAL), -1;
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) fail(error, "cannot make a temporary file beside it", errno);
  return dir;
}

// Whether a save may put a new file at the name: what stands there now (in `replaced`).
bool mayReplace(int folder, const std::string& name, Replaced& replaced, std::string* error) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return fail(error, "no file name", EINVAL);
  struct stat old {};
  bool exists = ::fstatat(folder, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  // A link at the name is no file of ours: the new file takes its place as a new one would, and nothing
  // is written through it.
  if (exists && S_ISLNK(old.st_mode)) exists = false;
  if (exists && S_ISDIR(old.st_mode)) return fail(error, "it is a folder", EISDIR);
  if (exists && !S_ISREG(old.st_mode)) return fail(error, "it is no regular file", EINVAL);
  if (exists && ::faccessat(folder, name.c_str(), W_OK, 0) != 0)
    return fail(error, "the file cannot be written", errno);
  replaced = exists ? Replaced{true, static_cast<mode_t>(old.st_mode & 07777), old.st_gid} : Replaced{};
  return true;
}

// The complete part takes the file's name (the part goes when it cannot).
bool putInPlace(int folder, const std::string& part, const std::string& name, std::string* error) {
  // A rename takes the name itself: whatever the name has become meanwhile (a link too) is replaced,
  // never written through.
  if (::renameat(folder, part.c_str(), folder, name.c_str()) != 0) {
    int err = errno;
    ::unlinkat(folder, part.c_str(), 0);
    return fail(error, "cannot put the new content in the file's place", err);
  }
  // The rename reaches the disk with the folder.
  ::fsync(folder);
  return true;
}

}  // namespace

bool saveHostFile(const std::string& hostPath, std::string_view bytes, std::string* error) {
  std::string folder, name;
  const int dir = openFolderOf(hostPath, folder, name, error);
  if (dir < 0) return false;
  const bool saved = saveFileAt(dir, name, bytes, error);
  ::close(dir);
  return saved;
}

bool saveFileAt(int folder, const std::string& name, std::string_view bytes, std::string* error) {
  Replaced old;
  if (!mayReplace(folder, name, old, error)) return false;
  const mode_t mode = old.exists ? old.mode : kNewFileMode;

  // Unnamed at first where the file system allows it, so that a kill while writing leaves nothing
  // behind; it gets a name beside the file only once it is complete.
  const char* what = "";
  std::string part;
  int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd >= 0) {
    if (!fill(fd, bytes, old, what)) {
      int err = errno;
      ::close(fd);
      return fail(error, what, err);
    }
    if (!linkPart(fd, folder, name, part)) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) {  // no unnamed files here: a named one from the start
    fd = makeSavePart(folder, name, mode, part);
    if (fd < 0) return failBeside(error, name, errno);
    if (!fill(fd, bytes, old, what)) {
      int err = errno;
      ::close(fd);
      ::unlinkat(folder, part.c_str(), 0);
      return fail(error, what, err);
    }
  }
  if (::close(fd) != 0) {
    int err = errno;
    ::unlinkat(folder, part.c_str(), 0);
    return fail(error, "cannot close the new content", err);
  }
  return putInPlace(folder, part, name, error);
}

namespace {

// Whether the exclusive rename failed for want of it: a file system that lacks it (FUSE's without it
// answer EINVAL, some ENOSYS or EOPNOTSUPP).
bool noExclusiveRename(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP; }
// Whether a link failed for want of links (FAT and exFAT: EPERM).
bool noLinks(int err) { return err == EPERM || err == EOPNOTSUPP || err == ENOSYS; }

// Takes away the name in the folder when it still names the entry `made` (errno kept).
void removeIfStill(int folder, const std::string& name, const struct stat& made) {
  const int err = errno;
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == made.st_dev &&
      st.st_ino == made.st_ino)
    ::unlinkat(folder, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0);
  errno = err;
}

}  // namespace

bool keepsNoLocks(int err) { return err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS; }

bool renameNoReplace(int fromFolder, const std::string& from, int toFolder, const std::string& to) {
  if (::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (!noExclusiveRename(errno)) return false;
  struct stat entry {};
  if (::fstatat(fromFolder, from.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return false;
  // A link never replaces a name (EEXIST); the old name then goes.
  if (!S_ISDIR(entry.st_mode)) {
    if (::linkat(fromFolder, from.c_str(), toFolder, to.c_str(), 0) == 0) {
      if (::unlinkat(fromFolder, from.c_str(), 0) == 0) return true;
      removeIfStill(toFolder, to, entry);
      return false;
    }
    if (!noLinks(errno)) return false;
  }
  // No links either: the name is taken first, exclusively, by an entry of our own, which the rename then
  // replaces. A kill between the two leaves that empty entry at the name.
  struct stat placeholder {};
  if (S_ISDIR(entry.st_mode)) {
    if (::mkdirat(toFolder, to.c_str(), 0700) != 0 ||
        ::fstatat(toFolder, to.c_str(), &placeholder, AT_SYMLINK_NOFOLLOW) != 0)
      return false;
  } else {
    const FileDescriptor made(
        ::openat(toFolder, to.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!made || ::fstat(made.get(), &placeholder) != 0) return false;
  }
  if (::renameat(fromFolder, from.c_str(), toFolder, to.c_str()) == 0) return true;
  removeIfStill(toFolder, to, placeholder);
  return false;
}

SaveStream::~SaveStream() { discard(); }

void SaveStream::discard() {
  if (fd_ >= 0) ::close(fd_);
  if (!part_.empty()) ::unlinkat(folder_, part_.c_str(), 0);
  if (folder_ >= 0) ::close(folder_);
  fd_ = folder_ = -1;
  part_.clear();
}

bool SaveStream::open(const std::string& hostPath, std::string* error) {
  discard();
  failure_ = 0;
  folder_ = openFolderOf(hostPath, folderPath_, name_, error);
  if (folder_ < 0) return false;
  Replaced old;
  if (!mayReplace(folder_, name_, old, error)) return discard(), false;
  replaces_ = old.exists;
  mode_ = old.mode;
  group_ = old.group;
  clearSaveParts(folder_, {name_});
  fd_ = makeSavePart(folder_, name_, kNewFileMode, part_);
  if (fd_ < 0) {
    part_.clear();
    const int err = errno;
    discard();
    return failBeside(error, name_, err);
  }
  // Held while it lives: a start of another run that writes the same file leaves it be.
  ::flock(fd_, LOCK_EX | LOCK_NB);
  return true;
}

std::string SaveStream::partPath() const { return folderPath_ + "/" + part_; }

bool SaveStream::write(std::string_view bytes) {
  if (failure_ == 0 && !writeAll(fd_, bytes)) failure_ = errno;
  return failure_ == 0;
}

bool SaveStream::writeAt(std::uint64_t offset, std::string_view bytes) {
  for (auto at = static_cast<off_t>(offset); failure_ == 0 && !bytes.empty();) {
    const ssize_t n = ::pwrite(fd_, bytes.data(), bytes.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) failure_ = n == 0 ? EIO : errno;
    else {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      at += n;
    }
  }
  return failure_ == 0;
}

bool SaveStream::commit(std::string* error) {
  if (fd_ < 0) return fail(error, "no new content", EBADF);
  const char* what = "cannot write the new content";
  if (failure_ == 0) {
    keepGroup(fd_, Replaced{replaces_, mode_, group_});
    what = "cannot give the new content the file's permissions";
    if (replaces_ && !keepPermissions(fd_, mode_)) failure_ = errno;
  }
  if (failure_ == 0) {
    what = "cannot bring the new content to the disk";
    if (::fsync(fd_) != 0) failure_ = errno;
  }
  if (failure_ != 0) {
    discard();
    return fail(error, what, failure_);
  }
  // Renamed while it is still open, and so locked: no other run's start takes it away meanwhile.
  const bool placed = putInPlace(folder_, part_, name_, error);
  part_.clear();  // in the file's place, or gone
  discard();
  return placed;
}

}  // namespace orv::base
