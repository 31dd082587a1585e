#include "compat/base/devpath.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "compat/base/codepage.h"
#include "compat/base/hosttext.h"
#include "compat/base/wtext.h"

namespace orv::base {

namespace {

std::mutex g_rootLock;
std::string g_root;  // empty until chosen

void makeDirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
  }
}

std::string stripTrailingSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

std::string g_programName;  // names the default root; the name the program was started by when empty

std::string programName() {
  if (!g_programName.empty()) return g_programName;
  return program_invocation_short_name && *program_invocation_short_name ? program_invocation_short_name : "orvane";
}

// The home the default root lies in: HOME, else the one the password database gives; "" when neither does.
std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return found->pw_dir;
  return "";
}

int openFolderNoFollow(int folder, const std::string& name);

// Chooses and makes the default root: $XDG_DATA_HOME/NAME where XDG_DATA_HOME is an absolute path (a
// relative one is ignored: it would put a root under every working folder), else HOME/.local/share/NAME.
// The folder the environment names is taken as it is (made when missing); each folder below it is made
// in the one above it and must be a folder of this user, no symbolic link. "" with *why when it cannot be.
std::string makeDefaultRoot(std::string* why) {
  std::string base;
  std::vector<std::string> below;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    base = xdg;
    below = {programName()};
  } else {
    base = homeFolder();
    if (base.empty()) {
      *why = "there is no home folder: HOME is not set and the password database gives none for user ID " +
             std::to_string(::geteuid()) + "; name a device root in DEVICE_ROOT";
      return "";
    }
    below = {".local", "share", programName()};
  }
  base = stripTrailingSlashes(base);
  std::string path = base;
  for (const std::string& part : below) path += "/" + part;
  auto refuse = [&](const std::string& folder, const std::string& reason) {
    *why = "the device root \"" + path + "\" cannot be used: \"" + folder + "\" " + reason +
           "; name a device root in DEVICE_ROOT";
    return std::string();
  };
  makeDirs(base);
  FileDescriptor at(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!at) return refuse(base, std::string("cannot be opened: ") + std::strerror(errno));
  const uid_t me = ::geteuid();
  std::string folder = base;
  for (const std::string& part : below) {
    folder += "/" + part;
    if (::mkdirat(at.get(), part.c_str(), 0755) != 0 && errno != EEXIST)
      return refuse(folder, std::string("cannot be made: ") + std::strerror(errno));
    FileDescriptor next(openFolderNoFollow(at.get(), part));
    if (!next) {
      if (errno == ELOOP) return refuse(folder, "is a symbolic link, which is not followed");
      if (errno == ENOTDIR) return refuse(folder, "is no folder");
      return refuse(folder, std::string("cannot be opened: ") + std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(next.get(), &st) != 0) return refuse(folder, std::string("cannot be read: ") + std::strerror(errno));
    if (st.st_uid != me) return refuse(folder, "belongs to another user (user ID " + std::to_string(st.st_uid) + ")");
    at = std::move(next);
  }
  return path;
}

// Lock held. The root chosen (DEVICE_ROOT's, or the default made), or "" with *why.
std::string chooseRoot(std::string* why) {
  if (const char* env = std::getenv("DEVICE_ROOT"); env && *env) {
    std::string root = stripTrailingSlashes(env);
    makeDirs(root);
    return root;
  }
  return makeDefaultRoot(why);
}

int compareNames(const std::string& a, const std::string& b) {
  if (const int c = compareListedNames(utf8ToWide(a).c_str(), utf8ToWide(b).c_str())) return c;
  return a.compare(b);  // names that are no UTF-8 may read alike
}

std::string quoted(std::u16string_view devicePath) { return "\"" + wideToUtf8(devicePath) + "\""; }

// Splits a device path into its components with "." and ".." resolved; false (with the status and
// message in `e`) for a path that is empty, holds a zero character or what no host name gives (see
// hostNameOf), or climbs above the root.
bool splitPath(std::u16string_view devicePath, std::vector<std::u16string>& parts, DeviceEntry& e) {
  if (devicePath.empty()) {
    e.status = DevicePathStatus::Invalid;
    e.error = "empty device path";
    return false;
  }
  size_t i = 0;
  while (i <= devicePath.size()) {
    size_t j = i;
    while (j < devicePath.size() && devicePath[j] != u'\\' && devicePath[j] != u'/') ++j;
    std::u16string part(devicePath.substr(i, j - i));
    if (part.empty() || part == u".") {
      // skip
    } else if (part == u"..") {
      if (parts.empty()) {
        e.status = DevicePathStatus::LeavesRoot;
        e.error = "device path " + quoted(devicePath) + " leaves the device root";
        return false;
      }
      parts.pop_back();
    } else {
      if (part.find(u'\0') != std::u16string::npos) {
        e.status = DevicePathStatus::Invalid;
        e.error = "device path contains a zero character";
        return false;
      }
      if (std::string host; !hostNameOf(part, host)) {
        e.status = DevicePathStatus::Invalid;
        e.error = "device path " + quoted(devicePath) + " holds a character no file name can hold";
        return false;
      }
      parts.push_back(part);
    }
    i = j + 1;
  }
  return true;
}

// The name in the open folder that equals `part` ignoring case (the first in sorted order when several
// do), or "" when none does.
std::string findIgnoringCase(int folder, const std::u16string& part) {
  std::string found;
  forEachInFolder(folder, [&](const char* candidate) {
    if (wstrCmpI(utf8ToWide(candidate).c_str(), part.c_str()) != 0) return;
    if (found.empty() || compareNames(candidate, found) < 0) found = candidate;
  });
  return found;
}

// Opens the name in the folder as a folder, never following a link: what is there is taken first as
// it is (O_PATH|O_NOFOLLOW, which opens a link itself, and a pipe without waiting) and told by fstat of
// that very object, so that the refusal names what was met, however the name changes meanwhile. -1 with
// errno ENOENT (nothing there), ELOOP (a link) or ENOTDIR (no folder), or the open's own.
int openFolderNoFollow(int folder, const std::string& name) {
  const int found = ::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (found < 0) return -1;
  struct stat st;
  int fd = -1, err = 0;
  if (::fstat(found, &st) != 0) err = errno;
  else if (S_ISLNK(st.st_mode)) err = ELOOP;
  else if (!S_ISDIR(st.st_mode)) err = ENOTDIR;
  else if ((fd = ::openat(found, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0) err = errno;
  ::close(found);
  errno = err;
  return fd;
}

std::string linkRefusal(std::u16string_view devicePath, const std::string& hostPath) {
  return "device path " + quoted(devicePath) + " goes through the symbolic link \"" + hostPath +
         "\", which is not followed";
}

// Copies what refused a path into a file's result.
void takeRefusal(DeviceFile& f, DeviceEntry& e) {
  f.status = e.status;
  f.path = std::move(e.path);
  f.error = std::move(e.error);
  f.err = e.err;
  f.lastNameIsLink = e.lastNameIsLink;
}

// Says what refused an open of the file at `hostPath`, in the words of a device path when there is one.
void sayRefusal(DeviceFile& f, std::u16string_view devicePath) {
  const std::string named = devicePath.empty() ? "\"" + f.path + "\"" : "device path " + quoted(devicePath);
  switch (f.status) {
    case DevicePathStatus::SymbolicLink:
      f.error =
          devicePath.empty() ? named + " is a symbolic link, which is not followed" : linkRefusal(devicePath, f.path);
      break;
    case DevicePathStatus::NotAFile: f.error = named + " names " + fileKindText(f.kind) + ", not a regular file"; break;
    case DevicePathStatus::NoFolder: f.error = named + " names no folder"; break;
    default:
      f.error =
          named + (devicePath.empty() ? "" : " (\"" + f.path + "\")") + " cannot be opened: " + std::strerror(f.err);
      break;
  }
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

int FileDescriptor::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

std::string fileKindText(mode_t kind) {
  switch (kind & S_IFMT) {
    case S_IFREG: return "a regular file";
    case S_IFDIR: return "a folder";
    case S_IFIFO: return "a named pipe";
    case S_IFCHR:
    case S_IFBLK: return "a device";
    case S_IFSOCK: return "a socket";
    case S_IFLNK: return "a symbolic link";
    default: return "something other than a file";
  }
}

std::string deviceRoot() {
  std::lock_guard<std::mutex> lock(g_rootLock);
  if (g_root.empty()) {
    std::string why;
    g_root = chooseRoot(&why);
    if (g_root.empty()) {
      std::fprintf(stderr, "%s: %s\n", programName().c_str(), why.c_str());
      std::exit(1);
    }
  }
  return g_root;
}

void setDeviceRoot(const std::string& hostPath) {
  std::lock_guard<std::mutex> lock(g_rootLock);
  g_root = stripTrailingSlashes(hostPath);
  makeDirs(g_root);
}

void setProgramName(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_rootLock);
  g_programName = name;
}

std::string deviceRootRefusal() {
  std::lock_guard<std::mutex> lock(g_rootLock);
  std::string why;
  if (g_root.empty()) g_root = chooseRoot(&why);
  return why;
}

int compareListedNames(const char16_t* a, const char16_t* b) {
  if (const int c = wstrCmpI(a, b)) return c;
  auto rank = [](char16_t u) {  // surrogates after the rest of the basic plane, as their code points are
    return u < 0xD800 ? static_cast<unsigned>(u) : u < 0xE000 ? u + 0x2000u : u - 0x800u;
  };
  for (; *a || *b; ++a, ++b)
    if (*a != *b) return rank(*a) < rank(*b) ? -1 : 1;
  return 0;
}

bool forEachInFolder(int folder, const std::function<void(const char* name)>& each) {
  // A description of its own, so that the listing starts at the folder's beginning and the caller's
  // descriptor is left as it was.
  const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = listed < 0 ? nullptr : fdopendir(listed);
  if (!d) {
    if (listed >= 0) ::close(listed);
    return false;
  }
  while (const dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) each(e->d_name);
  closedir(d);
  return true;
}

std::vector<std::string> listFolder(int folder) {
  std::vector<std::string> names;
  forEachInFolder(folder, [&](const char* name) { names.emplace_back(name); });
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return compareNames(a, b) < 0; });
  return names;
}

std::vector<std::string> listHostDirectory(const std::string& hostDir) {
  FileDescriptor folder(::open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return {};
  return listFolder(folder.get());
}

namespace {

// The walk of findDeviceEntry; with `make`, a folder missing on the way is made (in the folder above
// it, already open) and then opened as any other.
DeviceEntry walk(std::u16string_view devicePath, bool make) {
  DeviceEntry e;
  std::vector<std::u16string> parts;
  if (!splitPath(devicePath, parts, e)) return e;
  e.path = deviceRoot();
  // The root itself is the user's choice of folder: it is reached as the system finds it.
  FileDescriptor at(::open(e.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!at) {
    e.err = errno;
    e.status = DevicePathStatus::Failed;
    e.error = "the device root \"" + e.path + "\" cannot be opened: " + std::strerror(e.err);
    return e;
  }
  if (parts.empty()) {
    e.status = DevicePathStatus::Ok;
    e.folder = std::move(at);
    e.name = ".";
    e.exists = true;
    return e;
  }
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string name = wideToUtf8(parts[i]);
    int fd = openFolderNoFollow(at.get(), name);
    if (fd < 0 && errno == ENOENT) {
      const std::string other = findIgnoringCase(at.get(), parts[i]);
      if (!other.empty()) name = other;
      const bool made = other.empty() && make && (::mkdirat(at.get(), name.c_str(), 0755) == 0 || errno == EEXIST);
      if (!other.empty() || made) fd = openFolderNoFollow(at.get(), name);
      else if (!make) errno = ENOENT;
    }
    e.path += "/" + name;
    if (fd >= 0) {
      at = FileDescriptor(fd);
      continue;
    }
    e.err = errno;
    if (e.err == ELOOP) {
      e.status = DevicePathStatus::SymbolicLink;
      e.error = linkRefusal(devicePath, e.path);
      e.path.clear();
      return e;
    }
    const std::string reached = e.path;
    for (size_t j = i + 1; j < parts.size(); ++j) e.path += "/" + wideToUtf8(parts[j]);
    if (e.err == ENOENT || e.err == ENOTDIR) {
      e.status = DevicePathStatus::NoFolder;
      e.error = "device path " + quoted(devicePath) + " goes through \"" + reached + "\", which " +
                (e.err == ENOENT ? "is missing" : "is no folder");
    } else {
      e.status = DevicePathStatus::Failed;
      e.error = "the folder \"" + reached + "\" cannot be opened: " + std::strerror(e.err);
    }
    return e;
  }
  std::string name = wideToUtf8(parts.back());
  struct stat st;
  bool there = ::fstatat(at.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!there && errno == ENOENT) {
    const std::string other = findIgnoringCase(at.get(), parts.back());
    if (!other.empty()) {
      name = other;
      there = ::fstatat(at.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    }
  }
  e.path += "/" + name;
  if (there && S_ISLNK(st.st_mode)) {
    e.status = DevicePathStatus::SymbolicLink;
    e.lastNameIsLink = true;
    e.err = ELOOP;
    e.error = linkRefusal(devicePath, e.path);
    e.path.clear();
    return e;
  }
  e.status = DevicePathStatus::Ok;
  e.folder = std::move(at);
  e.name = name;
  e.exists = there;
  return e;
}

}  // namespace

DeviceEntry findDeviceEntry(std::u16string_view devicePath) { return walk(devicePath, false); }

DeviceFile makeDeviceFolder(std::u16string_view devicePath) {
  DeviceEntry e = walk(devicePath, true);
  DeviceFile f;
  if (!e) {
    takeRefusal(f, e);
    return f;
  }
  if (!e.exists && ::mkdirat(e.folder.get(), e.name.c_str(), 0755) != 0 && errno != EEXIST) {
    f.status = DevicePathStatus::Failed;
    f.err = errno;
    f.path = e.path;
    f.error = "the folder \"" + e.path + "\" cannot be made: " + std::strerror(f.err);
    return f;
  }
  f = openFolderAt(e.folder.get(), e.name);
  f.path = e.path;
  if (!f) sayRefusal(f, devicePath);
  return f;
}

HostPath mapDevicePath(const std::u16string& devicePath) {
  DeviceEntry e = findDeviceEntry(devicePath);
  HostPath r;
  // Only what refuses the path itself makes the mapping fail: a folder that is missing yet (or that
  // cannot be opened) leaves a name for a file about to be made, and its open then says what is wrong.
  if (e.status == DevicePathStatus::Invalid || e.status == DevicePathStatus::LeavesRoot ||
      e.status == DevicePathStatus::SymbolicLink) {
    r.status = e.status;
    r.error = e.error;
    return r;
  }
  r.status = DevicePathStatus::Ok;
  r.path = e.path;
  return r;
}

HostPath mapDevicePath(LPCWSTR devicePath) { return mapDevicePath(std::u16string(devicePath ? devicePath : u"")); }

namespace {

// Whether the file open in `f` is a regular file; when it is not (or cannot be looked at), `f` is refused as
// what it is and its descriptor closed.
bool keepRegularFile(DeviceFile& f) {
  struct stat st {};
  if (::fstat(f.fd.get(), &st) == 0 && S_ISREG(st.st_mode)) return true;
  f.err = errno;
  f.status = S_ISREG(st.st_mode) ? DevicePathStatus::Failed : DevicePathStatus::NotAFile;
  f.kind = st.st_mode & S_IFMT;
  f.fd = FileDescriptor();
  sayRefusal(f, u"");
  return false;
}

}  // namespace

DeviceFile openFileAt(int folder, const std::string& name, int flags, mode_t mode) {
  DeviceFile f;
  f.path = name;
  const int open = (flags & (O_ACCMODE | O_APPEND)) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = -1;
  // A name taken away between the making that found it there and the open is made again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (flags & O_CREAT) {
      fd = ::openat(folder, name.c_str(), open | O_CREAT | O_EXCL, mode);
      if (fd >= 0) {
        f.created = true;
        break;
      }
      if (errno != EEXIST || (flags & O_EXCL)) break;
    }
    fd = ::openat(folder, name.c_str(), open);
    if (fd >= 0 || errno != ENOENT || !(flags & O_CREAT)) break;
  }
  struct stat st {};
  if (fd < 0) {
    f.err = errno;
    if (f.err == ELOOP) {
      f.status = DevicePathStatus::SymbolicLink;
      f.lastNameIsLink = true;
    } else if (f.err == EISDIR) {
      f.status = DevicePathStatus::NotAFile;
      f.kind = S_IFDIR;
    } else if (f.err == ENXIO) {  // a pipe without a reader, a socket
      f.status = DevicePathStatus::NotAFile;
      const bool seen = ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
      f.kind = seen && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) ? (st.st_mode & S_IFMT) : S_IFIFO;
    } else {
      f.status = DevicePathStatus::Failed;
    }
    sayRefusal(f, u"");
    return f;
  }
  f.fd = FileDescriptor(fd);
  if (!keepRegularFile(f)) return f;
  const int now = ::fcntl(fd, F_GETFL);
  const bool emptied = !(flags & O_TRUNC) || f.created || (flags & O_ACCMODE) == O_RDONLY || ::ftruncate(fd, 0) == 0;
  if (now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0 || !emptied) {
    f.err = errno;
    f.status = DevicePathStatus::Failed;
    f.fd = FileDescriptor();
    sayRefusal(f, u"");
    return f;
  }
  f.status = DevicePathStatus::Ok;
  return f;
}

DeviceFile openFolderAt(int folder, const std::string& name) {
  DeviceFile f;
  f.path = name;
  const int fd = openFolderNoFollow(folder, name);
  if (fd >= 0) {
    f.fd = FileDescriptor(fd);
    f.status = DevicePathStatus::Ok;
    return f;
  }
  f.err = errno;
  if (f.err == ELOOP) {
    f.status = DevicePathStatus::SymbolicLink;
    f.lastNameIsLink = true;
  } else {
    f.status = f.err == ENOENT || f.err == ENOTDIR ? DevicePathStatus::NoFolder : DevicePathStatus::Failed;
  }
  sayRefusal(f, u"");
  return f;
}

DeviceFile openGivenFile(const std::string& hostPath) {
  DeviceFile f;
  f.path = hostPath;
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0) {
    f.err = errno;
    f.status = DevicePathStatus::Failed;
    if (f.err == ENXIO && ::stat(hostPath.c_str(), &st) == 0) {  // a socket
      f.status = DevicePathStatus::NotAFile;
      f.kind = st.st_mode & S_IFMT;
    }
    sayRefusal(f, u"");
    return f;
  }
  f.fd = FileDescriptor(fd);
  if (!keepRegularFile(f)) return f;
  const int now = ::fcntl(fd, F_GETFL);
  if (now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) {
    f.err = errno;
    f.status = DevicePathStatus::Failed;
    f.fd = FileDescriptor();
    sayRefusal(f, u"");
    return f;
  }
  f.status = DevicePathStatus::Ok;
  return f;
}

bool readGivenFile(const std::string& hostPath, std::size_t most, std::string* text, std::string* error) {
  DeviceFile f = openGivenFile(hostPath);
  if (!f) {
    if (error) *error = f.error;
    return false;
  }
  std::string read;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(f.fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (error) *error = "\"" + hostPath + "\" cannot be read: " + std::strerror(errno);
      return false;
    }
    if (n == 0) break;
    if (read.size() + static_cast<std::size_t>(n) > most) {
      if (error) *error = "\"" + hostPath + "\" holds more than " + std::to_string(most) + " bytes";
      return false;
    }
    read.append(buffer, static_cast<std::size_t>(n));
  }
  *text = std::move(read);
  return true;
}

DeviceFile openDeviceFile(std::u16string_view devicePath, int flags, mode_t mode) {
  DeviceEntry e = findDeviceEntry(devicePath);
  DeviceFile f;
  if (!e) {
    takeRefusal(f, e);
    return f;
  }
  f = openFileAt(e.folder.get(), e.name, flags, mode);
  f.path = e.path;
  if (!f) sayRefusal(f, devicePath);
  return f;
}

DeviceFile openDeviceFolder(std::u16string_view devicePath) {
  DeviceEntry e = findDeviceEntry(devicePath);
  DeviceFile f;
  if (!e) {
    takeRefusal(f, e);
    return f;
  }
  f = openFolderAt(e.folder.get(), e.name);
  f.path = e.path;
  if (!f) sayRefusal(f, devicePath);
  return f;
}

namespace {
bool matchFrom(LPCWSTR p, LPCWSTR n) {
  while (*p) {
    if (*p == u'*') {
      while (*p == u'*') ++p;
      if (!*p) return true;
      for (LPCWSTR s = n; *s; ++s)
        if (matchFrom(p, s)) return true;
      return false;
    }
    if (!*n) return false;
    if (*p != u'?' && wcharLower(*p) != wcharLower(*n)) return false;
    ++p;
    ++n;
  }
  return *n == 0;
}
}  // namespace

bool wildcardMatch(LPCWSTR pattern, LPCWSTR name) {
  if (!pattern || !name) return false;
  if (wstrCmp(pattern, u"*.*") == 0) return true;
  return matchFrom(pattern, name);
}

}  // namespace orv::base
