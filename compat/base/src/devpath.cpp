// Device paths under the device root, the default root, and who could have put or changed what a read reaches.
#include "compat/base/devpath.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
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
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), kNewFolderMode);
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

// Whether the user may take what `owner` made as if it were the user's own: it is the user's, or the
// system administrator's (root), who could put anything anywhere.
bool trustedOwner(uid_t owner) { return owner == ::geteuid() || owner == 0; }

// How far a folder's writers are judged. Own: a folder the program writes in (the default root's way) is
// the user's when nobody but the user and root may write it. Reading: past a link of the user's own (a
// music folder kept elsewhere, which nothing is ever written through), a group the user is in may write
// it too, as a family's shared collection is written.
enum class Trust { Own, Reading };

// The most entries of the password database looked through for the users whose primary group a group is
// (a group past them is taken to have other members); the database of a large site may be enumerable.
constexpr std::size_t kMostUsersLookedAt = 100000;

// The users besides root in the group `gid`: each its entry names and each user whose primary group it is
// (the password database looked through once a group for the process). At most two are kept, which is
// enough to tell whether one is not the user; `unknown` when a named member is no known user or the
// database is larger than kMostUsersLookedAt entries.
struct GroupMembers {
  std::vector<uid_t> users;
  bool unknown = false;
};

GroupMembers membersOf(gid_t gid) {
  static std::mutex lock;
  static std::map<gid_t, GroupMembers> known;
  std::lock_guard<std::mutex> hold(lock);
  if (const auto it = known.find(gid); it != known.end()) return it->second;
  GroupMembers m;
  auto add = [&m](uid_t uid) {
    if (uid != 0 && m.users.size() < 2 && std::find(m.users.begin(), m.users.end(), uid) == m.users.end())
      m.users.push_back(uid);
  };
  std::vector<char> buffer(65536);
  struct group entry {};
  struct group* found = nullptr;
  int rc;
  while ((rc = ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE && buffer.size() < (1u << 24))
    buffer.resize(buffer.size() * 2);
  if (rc == 0 && found) {
    for (char** name = found->gr_mem; name && *name && m.users.size() < 2; ++name) {
      std::vector<char> userBuffer(16384);
      struct passwd user {};
      struct passwd* named = nullptr;
      if (::getpwnam_r(*name, &user, userBuffer.data(), userBuffer.size(), &named) == 0 && named) add(named->pw_uid);
      else m.unknown = true;
    }
  } else if (rc != 0) {
    m.unknown = true;
  }
  // The members by their primary group: the database's own walk, which nothing else in the process uses.
  ::setpwent();
  std::vector<char> userBuffer(65536);
  for (std::size_t looked = 0; m.users.size() < 2;) {
    struct passwd user {};
    struct passwd* next = nullptr;
    rc = ::getpwent_r(&user, userBuffer.data(), userBuffer.size(), &next);
    if (rc == ERANGE && userBuffer.size() < (1u << 24)) {
      userBuffer.resize(userBuffer.size() * 2);
      continue;
    }
    if (rc != 0 || !next) break;
    if (++looked > kMostUsersLookedAt) {
      m.unknown = true;
      break;
    }
    if (next->pw_gid == gid) add(next->pw_uid);
  }
  ::endpwent();
  known.emplace(gid, m);
  return m;
}

// Whether nobody but the user and root is in the group.
bool groupOfTrusted(gid_t gid) {
  const GroupMembers m = membersOf(gid);
  if (m.unknown) return false;
  for (uid_t uid : m.users)
    if (!trustedOwner(uid)) return false;
  return true;
}

// Whether the user is in the group (the process's own group or one of its supplementary groups).
bool userIsIn(gid_t gid) {
  if (::getegid() == gid) return true;
  const int n = ::getgroups(0, nullptr);
  if (n <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(n));
  const int got = ::getgroups(n, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// Who besides its owner may add, take away or rename names in a folder: everyone, or the users and groups
// named; a POSIX access list on the folder is read where its group class may write (the mode's group bits
// are then the list's mask, beyond which no entry of the list writes).
struct Writers {
  bool everyone = false;
  std::vector<uid_t> users;
  std::vector<gid_t> groups;
  std::string unknown;  // why they cannot be told ("" when they can)
};

Writers writersOf(int folder, const struct stat& st) {
  Writers w;
  if (st.st_mode & S_IWOTH) {
    w.everyone = true;
    return w;
  }
  if (!(st.st_mode & S_IWGRP)) return w;
  constexpr const char* kAccessList = "system.posix_acl_access";
  // A list of a few entries fits the first buffer; a longer one is read at its size, at most the 64 KiB
  // of the largest attribute the system keeps.
  std::vector<char> list(512);
  const std::string byPath = "/proc/self/fd/" + std::to_string(folder);  // for a descriptor opened O_PATH
  auto read = [&] {
    const ssize_t got = ::fgetxattr(folder, kAccessList, list.data(), list.size());
    return got < 0 && errno == EBADF ? ::getxattr(byPath.c_str(), kAccessList, list.data(), list.size()) : got;
  };
  ssize_t n = read();
  if (n < 0 && errno == ERANGE) {
    list.resize(65536);
    n = read();
  }
  if (n < 0) {
    if (errno == ENODATA || errno == EOPNOTSUPP) w.groups.push_back(st.st_gid);
    else w.unknown = std::string("has an access list that cannot be read: ") + std::strerror(errno);
    return w;
  }
  // A version word, then entries of a tag, a permission (16 bits each) and an ID (32 bits), little-endian.
  auto word = [&](size_t at, size_t bytes) {
    std::uint32_t v = 0;
    for (size_t i = 0; i < bytes; ++i)
      v |= static_cast<std::uint32_t>(static_cast<unsigned char>(list[at + i])) << 8 * i;
    return v;
  };
  const size_t size = static_cast<size_t>(n);
  if (size < 4 || (size - 4) % 8 != 0 || word(0, 4) != 2) {
    w.unknown = "has an access list that cannot be read: it is of a form not known";
    return w;
  }
  enum : std::uint32_t { kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10, kOther = 0x20, kWrite = 2 };
  std::uint32_t mask = kWrite;
  for (size_t at = 4; at < size; at += 8)
    if (word(at, 2) == kMask) mask = word(at + 2, 2);
  for (size_t at = 4; at < size; at += 8) {
    const std::uint32_t tag = word(at, 2), perm = word(at + 2, 2), id = word(at + 4, 4);
    if (tag == kOther) w.everyone = w.everyone || (perm & kWrite);
    if (!(perm & mask & kWrite)) continue;
    if (tag == kUser) w.users.push_back(static_cast<uid_t>(id));
    else if (tag == kGroupObj) w.groups.push_back(st.st_gid);
    else if (tag == kGroup) w.groups.push_back(static_cast<gid_t>(id));
  }
  return w;
}

constexpr const char* kOthersWrite = "may be written by other users";

// Why users besides its owner, the user and root may add, take away or rename names in the folder open at
// `folder`, judged as `trust` asks, or "" when none may.
std::string othersMayWrite(int folder, const struct stat& st, Trust trust) {
  const Writers w = writersOf(folder, st);
  if (!w.unknown.empty()) return w.unknown;
  if (w.everyone) return kOthersWrite;
  for (uid_t uid : w.users)
    if (!trustedOwner(uid)) return kOthersWrite;
  for (gid_t gid : w.groups)
    if (!(trust == Trust::Reading && userIsIn(gid)) && !groupOfTrusted(gid)) return kOthersWrite;
  return "";
}

// Why another user could change the names in the folder open at `folder` (it is theirs, or they may write
// it and no sticky bit keeps them from what is not theirs), or "" when none could.
std::string folderOpenToOthers(int folder, const struct stat& st, Trust trust) {
  if (!trustedOwner(st.st_uid)) return "belongs to another user (user ID " + std::to_string(st.st_uid) + ")";
  if (st.st_mode & S_ISVTX) return "";
  return othersMayWrite(folder, st, trust);
}

std::string shownPath(const std::string& path) { return path.empty() ? "/" : path; }

// The host path of `name` in the folder at `folder` ("" is the system's root folder), for messages.
std::string joinedPath(const std::string& folder, const std::string& name) {
  if (name == "..") {
    const size_t slash = folder.rfind('/');
    return slash == std::string::npos ? folder : folder.substr(0, slash);
  }
  return name == "." ? folder : folder + "/" + name;
}

// What a read reached by its name, found one step at a time (see reachForReading).
struct Reached {
  FileDescriptor object;  // what was reached, opened O_PATH (never a link)
  FileDescriptor holder;  // the folder that holds it, opened O_PATH
  std::string name;       // its name in `holder`
  std::string path;       // its host path, for messages
  struct stat st {};
  // Why it was not reached: the host path where the walk stopped, and what is wrong there ("belongs to
  // another user (user ID 1001)", "is missing" ...), with the errno behind it.
  std::string stoppedAt;
  std::string cause;
  int err = 0;
  bool fail(const std::string& at, const std::string& why, int e) {
    stoppedAt = at;
    cause = why;
    err = e;
    return false;
  }
};

// Why what was reached by one name from the folder open at `folder` cannot be taken as the user's, or ""
// when it can: only what no other user could have put there or changed is taken. The folder belongs to the
// user (or root) and no other user may write in it (as `trust` judges), unless its sticky bit keeps them
// from taking away or renaming what is not theirs and what was reached is the user's; a symbolic link or a
// folder reached belongs to the user (or root). A file's own owner changes nothing of where a name leads,
// and is not asked.
std::string strangerCause(int folderFd, const struct stat& folder, const struct stat& reached, Trust trust,
                          bool* atFolder) {
  *atFolder = false;
  if ((S_ISLNK(reached.st_mode) || S_ISDIR(reached.st_mode)) && !trustedOwner(reached.st_uid))
    return "belongs to another user (user ID " + std::to_string(reached.st_uid) + ")";
  *atFolder = true;
  if (!trustedOwner(folder.st_uid)) return "belongs to another user (user ID " + std::to_string(folder.st_uid) + ")";
  if (!((folder.st_mode & S_ISVTX) && trustedOwner(reached.st_uid)))
    if (std::string cause = othersMayWrite(folderFd, folder, trust); !cause.empty()) return cause;
  *atFolder = false;
  return "";
}

// Reaches `name` in the open folder `at` (host path `atPath`) for reading: what is there is opened O_PATH
// without following it and told by fstat of that very object. A symbolic link is followed, through the
// same steps, when no other user could have made it or changed where it leads (see strangerCause, asked
// of every step from the link on, and of every step when `checked`, as `trust` judges); a folder a link
// leads to is one whose names no other user may change (else nothing read in it would be taken); at most
// `linksLeft` links on the way (each followed takes one). False with the place and the cause in `r` when
// it cannot be reached.
bool reachForReading(int at, const std::string& atPath, const std::string& name, int& linksLeft, bool checked,
                     Trust trust, Reached& r) {
  r = Reached();
  r.path = joinedPath(atPath, name);
  struct stat folder {};
  if (::fstat(at, &folder) != 0)
    return r.fail(shownPath(atPath), std::string("cannot be looked at: ") + std::strerror(errno), errno);
  // A folder whose names another user may change says nothing of what it holds, not even that a name is
  // missing: refused before the name is looked at.
  if (checked)
    if (const std::string cause = folderOpenToOthers(at, folder, trust); !cause.empty())
      return r.fail(shownPath(atPath), cause, EACCES);
  FileDescriptor entry(::openat(at, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!entry) {
    const int e = errno;
    return r.fail(r.path, e == ENOENT ? "is missing" : std::string("cannot be opened: ") + std::strerror(e), e);
  }
  if (::fstat(entry.get(), &r.st) != 0)
    return r.fail(r.path, std::string("cannot be looked at: ") + std::strerror(errno), errno);
  const bool link = S_ISLNK(r.st.st_mode);
  if (link || checked) {
    bool atFolder = false;
    if (const std::string cause = strangerCause(at, folder, r.st, trust, &atFolder); !cause.empty())
      return r.fail(atFolder ? shownPath(atPath) : r.path, cause, EACCES);
  }
  if (!link) {
    r.object = std::move(entry);
    r.holder = FileDescriptor(::fcntl(at, F_DUPFD_CLOEXEC, 0));
    r.name = name;
    if (!r.holder) return r.fail(r.path, std::string("cannot be opened: ") + std::strerror(errno), errno);
    return true;
  }
  if (linksLeft == 0)
    return r.fail(r.path, "leads through more than " + std::to_string(kMostLinksFollowed) + " symbolic links", ELOOP);
  --linksLeft;
  std::string target(static_cast<size_t>(r.st.st_size > 0 ? r.st.st_size : 0) + 1, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(entry.get(), "", target.data(), target.size());
    if (n < 0) return r.fail(r.path, std::string("cannot be read: ") + std::strerror(errno), errno);
    if (static_cast<size_t>(n) < target.size()) {
      target.resize(static_cast<size_t>(n));
      break;
    }
    target.resize(target.size() * 2);
  }
  const std::string linkPath = r.path;
  const bool absolute = !target.empty() && target[0] == '/';
  FileDescriptor folderAt(absolute ? ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC) : ::fcntl(at, F_DUPFD_CLOEXEC, 0));
  std::string folderPath = absolute ? "" : atPath;
  if (!folderAt) return r.fail(linkPath, std::string("cannot be followed: ") + std::strerror(errno), errno);
  std::vector<std::string> steps;
  for (size_t i = 0; i <= target.size();) {
    const size_t slash = std::min(target.find('/', i), target.size());
    std::string part = target.substr(i, slash - i);
    if (!part.empty() && part != ".") steps.push_back(std::move(part));
    i = slash + 1;
  }
  if (steps.empty()) steps.push_back(".");  // the link names the folder it is in, or the system's root
  for (size_t i = 0; i < steps.size(); ++i) {
    Reached next;
    if (!reachForReading(folderAt.get(), folderPath, steps[i], linksLeft, true, trust, next)) {
      r = std::move(next);
      return false;
    }
    if (i + 1 == steps.size()) {
      r = std::move(next);
      if (S_ISDIR(r.st.st_mode))
        if (const std::string cause = folderOpenToOthers(r.object.get(), r.st, trust); !cause.empty())
          return r.fail(r.path, cause, EACCES);
      return true;
    }
    if (!S_ISDIR(next.st.st_mode)) return r.fail(next.path, "is no folder", ENOTDIR);
    folderAt = std::move(next.object);
    folderPath = next.path;
  }
  return false;
}

// Says why a symbolic link (at `linkPath`) was not followed, from what stopped the read, as the end of a
// sentence that names the link: "which is not followed: it belongs to another user (user ID 1001)",
// "which leads nowhere: \"/media/disk/music\" is missing".
std::string notFollowed(const std::string& linkPath, const Reached& r) {
  const std::string where = r.stoppedAt == linkPath ? "it" : "\"" + r.stoppedAt + "\"";
  const bool nowhere = r.err == ENOENT || r.err == ENOTDIR;
  return std::string(nowhere ? "which leads nowhere: " : "which is not followed: ") + where + " " + r.cause;
}

// Chooses and makes the default root: $XDG_DATA_HOME/NAME where XDG_DATA_HOME is an absolute path (a
// relative one is ignored: it would put a root under every working folder), else HOME/.local/share/NAME.
// The folder the environment names (made when missing) is checked as the folder that holds the next; each
// folder below it is made in the one above it, once that one is held good, and must be this user's. A
// symbolic link on the way (a `.local` kept on another disk) is followed where no other user could have made
// it or changed where it leads; nothing on the way may be another user's, nor reached through a folder other
// users may write, a group of the user's beside others among them, as the root is written (see
// reachForReading).
// "" with *why when it cannot be.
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
  auto refuse = [&](const std::string& said) {
    *why = "the device root \"" + path + "\" cannot be used: " + said + "; name a device root in DEVICE_ROOT";
    return std::string();
  };
  makeDirs(base);
  FileDescriptor at(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!at) return refuse("\"" + base + "\" cannot be opened: " + std::strerror(errno));
  const uid_t me = ::geteuid();
  std::string folder = base;
  int linksLeft = kMostLinksFollowed;
  for (const std::string& part : below) {
    const std::string named = folder + "/" + part;
    // Made only in a folder held good, which the first reach tells before it finds the name missing.
    Reached r;
    bool reached = reachForReading(at.get(), folder, part, linksLeft, true, Trust::Own, r);
    if (!reached && r.err == ENOENT && r.stoppedAt == named) {
      if (::mkdirat(at.get(), part.c_str(), kNewFolderMode) != 0 && errno != EEXIST)
        return refuse("\"" + named + "\" cannot be made: " + std::strerror(errno));
      reached = reachForReading(at.get(), folder, part, linksLeft, true, Trust::Own, r);
    }
    if (!reached) {
      struct stat st {};
      if (::fstatat(at.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return refuse("\"" + named + "\" is a symbolic link, " + notFollowed(named, r));
      return refuse("\"" + r.stoppedAt + "\" " + r.cause);
    }
    if (!S_ISDIR(r.st.st_mode)) return refuse("\"" + r.path + "\" is no folder");
    if (r.st.st_uid != me)
      return refuse("\"" + r.path + "\" belongs to another user (user ID " + std::to_string(r.st.st_uid) + ")");
    FileDescriptor next(::openat(r.object.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!next) return refuse("\"" + r.path + "\" cannot be opened: " + std::strerror(errno));
    at = std::move(next);
    folder = r.path;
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

int rootWriteRefusal() {
  const std::string root = deviceRoot();
  // The user's own permissions and the mount's, as a write would meet them (AT_EACCESS: the effective
  // user, who writes).
  if (::faccessat(AT_FDCWD, root.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return errno == ENOENT ? 0 : errno;
  struct statvfs disk {};
  if (::statvfs(root.c_str(), &disk) != 0) return 0;
  if (disk.f_flag & ST_RDONLY) return EROFS;
  const auto room = ::geteuid() == 0 ? disk.f_bfree : disk.f_bavail;
  if (room == 0 || (disk.f_files != 0 && disk.f_favail == 0)) return ENOSPC;
  return 0;
}

namespace {
std::atomic<bool> g_rootTakesNoFile{false};
std::atomic<bool> g_failedSaveBoxShown{false};
}  // namespace

void noteRootTakesNoFile() { g_rootTakesNoFile = true; }

bool boxForFailedSave() { return !g_rootTakesNoFile || !g_failedSaveBoxShown.exchange(true); }

std::string deviceRoot() {
  std::lock_guard<std::mutex> lock(g_rootLock);
  if (g_root.empty()) {
    std::string why;
    g_root = chooseRoot(&why);
    if (g_root.empty()) throw DeviceRootRefused(why);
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

// How a walk treats the folders on its way: never through a link (a change to the file system is to
// be made there), the same making those missing, or through the user's own links (for reading).
enum class Walk { Change, Make, Read };

// refusedPastLink of what is open at `opened` (at host path `openedPath`, where the links lead).
std::string refusedOpened(int folder, const std::string& folderPath, int opened, const std::string& openedPath) {
  struct stat st {};
  if (::fstat(opened, &st) != 0) return "\"" + openedPath + "\" cannot be looked at: " + std::strerror(errno);
  return refusedPastLink(folder, folderPath, st, openedPath);
}

// The walk of findDeviceEntry; with Walk::Make, a folder missing on the way is made (in the folder above
// it, already open) and then opened as any other; with Walk::Read, a folder on the way that is a symbolic
// link is followed as reachForReading follows it, every folder past it is asked of refusedPastLink, and a
// last name that is a link is left to the open (`*pastLink` says whether a link was followed on the way).
// Past a link, what is refused is named where the link leads (`folderReached`).
DeviceEntry walk(std::u16string_view devicePath, Walk how, bool* pastLink = nullptr) {
  const bool make = how == Walk::Make;
  int linksLeft = kMostLinksFollowed;
  bool followed = false;
  if (pastLink) *pastLink = false;
  DeviceEntry e;
  std::vector<std::u16string> parts;
  if (!splitPath(devicePath, parts, e)) return e;
  e.path = deviceRoot();
  e.folderReached = e.path;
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
      const bool made =
          other.empty() && make && (::mkdirat(at.get(), name.c_str(), kNewFolderMode) == 0 || errno == EEXIST);
      if (!other.empty() || made) fd = openFolderNoFollow(at.get(), name);
      else if (!make) errno = ENOENT;
    }
    const std::string above = e.folderReached;
    e.path += "/" + name;
    e.folderReached += "/" + name;
    if (fd >= 0 && followed) {
      if (const std::string refused = refusedOpened(at.get(), above, fd, e.folderReached); !refused.empty()) {
        ::close(fd);
        e.err = EACCES;
        e.status = DevicePathStatus::SymbolicLink;
        e.error =
            "device path " + quoted(devicePath) + " goes through \"" + e.path + "\", which is not read: " + refused;
        e.path.clear();
        return e;
      }
    }
    if (fd < 0 && errno == ELOOP && how == Walk::Read) {
      followed = true;
      Reached r;
      if (reachForReading(at.get(), above, name, linksLeft, false, Trust::Reading, r)) {
        e.folderReached = r.path;
        if (S_ISDIR(r.st.st_mode)) fd = ::openat(r.object.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        else errno = ENOTDIR;
        if (fd < 0)
          r.fail(r.path,
                 S_ISDIR(r.st.st_mode) ? std::string("cannot be opened: ") + std::strerror(errno) : "is no folder",
                 errno);
      }
      if (fd < 0) {
        e.err = r.err;
        e.status = r.err == ENOENT || r.err == ENOTDIR ? DevicePathStatus::NoFolder : DevicePathStatus::SymbolicLink;
        e.error = "device path " + quoted(devicePath) + " goes through the symbolic link \"" + e.path + "\", " +
                  notFollowed(joinedPath(above, name), r);
        if (e.status == DevicePathStatus::SymbolicLink) e.path.clear();
        return e;
      }
    }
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
  if (there && S_ISLNK(st.st_mode) && how != Walk::Read) {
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
  if (pastLink) *pastLink = followed;
  return e;
}

}  // namespace

DeviceEntry findDeviceEntry(std::u16string_view devicePath) { return walk(devicePath, Walk::Change); }

DeviceFile makeDeviceFolder(std::u16string_view devicePath) {
  DeviceEntry e = walk(devicePath, Walk::Make);
  DeviceFile f;
  if (!e) {
    takeRefusal(f, e);
    return f;
  }
  if (!e.exists && ::mkdirat(e.folder.get(), e.name.c_str(), kNewFolderMode) != 0 && errno != EEXIST) {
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

// Keeps the file just opened without blocking in `f` (a pipe with no writer must not hold up the open)
// as a regular file that blocks from now on as any other, emptied first when `empty`; a file of another
// kind is refused as what it is (keepRegularFile), and a refusal of the system closes it.
bool keepOpenedFile(DeviceFile& f, bool empty) {
  if (!keepRegularFile(f)) return false;
  const int fd = f.fd.get();
  const int now = ::fcntl(fd, F_GETFL);
  if (now < 0 || (empty && ::ftruncate(fd, 0) != 0) || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) {
    f.err = errno;
    f.status = DevicePathStatus::Failed;
    f.fd = FileDescriptor();
    sayRefusal(f, u"");
    return false;
  }
  f.status = DevicePathStatus::Ok;
  return true;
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
  keepOpenedFile(f, (flags & O_TRUNC) && !f.created && (flags & O_ACCMODE) != O_RDONLY);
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
  keepOpenedFile(f, false);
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

namespace {

// Opens for reading (a folder when `wantFolder`, else a regular file) what the symbolic link `name` in the
// open folder leads to, when reachForReading follows it. The folder is named `folderPath` in messages and
// reached at `folderReached` (where links before it lead); `devicePath` names the link ("" for none).
DeviceFile openLinkedForReading(int folder, const std::string& folderPath, const std::string& folderReached,
                                const std::string& name, bool wantFolder, std::u16string_view devicePath) {
  DeviceFile f;
  f.path = joinedPath(folderPath, name);
  const std::string linkReached = joinedPath(folderReached, name);
  int linksLeft = kMostLinksFollowed;
  Reached r;
  if (!reachForReading(folder, folderReached, name, linksLeft, false, Trust::Reading, r)) {
    f.err = r.err;
    f.lastNameIsLink = true;
    const bool nowhere = r.err == ENOENT || r.err == ENOTDIR;
    f.status =
        nowhere ? (wantFolder ? DevicePathStatus::NoFolder : DevicePathStatus::Failed) : DevicePathStatus::SymbolicLink;
    f.error = (devicePath.empty()
                   ? "\"" + f.path + "\" is a symbolic link, "
                   : "device path " + quoted(devicePath) + " goes through the symbolic link \"" + f.path + "\", ") +
              notFollowed(linkReached, r);
    return f;
  }
  // The name was a link at the open that sent here; what is there now is no link it followed (the name
  // changed meanwhile, as only a race of someone else's changes makes it): refused as a link.
  auto changed = [&] {
    f.fd = FileDescriptor();
    f.err = ELOOP;
    f.lastNameIsLink = true;
    f.status = DevicePathStatus::SymbolicLink;
    f.error = (devicePath.empty()
                   ? "\"" + f.path + "\" is a symbolic link"
                   : "device path " + quoted(devicePath) + " goes through the symbolic link \"" + f.path + "\"") +
              " that changed while it was opened, which is not followed";
    return std::move(f);
  };
  if (r.path == linkReached) return changed();
  int fd = -1;
  if (wantFolder ? S_ISDIR(r.st.st_mode) : S_ISREG(r.st.st_mode)) {
    fd = wantFolder
             ? ::openat(r.object.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
             : ::openat(r.holder.get(), r.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st {};
    // The file opened by its name is the one that was looked at (else it changed meanwhile).
    if (fd < 0 && errno == ELOOP) return changed();
    if (fd >= 0 && (::fstat(fd, &st) != 0 || st.st_dev != r.st.st_dev || st.st_ino != r.st.st_ino)) {
      ::close(fd);
      return changed();
    }
    const int now = fd < 0 || wantFolder ? 0 : ::fcntl(fd, F_GETFL);
    if (fd >= 0 && (now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0)) {
      ::close(fd);
      fd = -1;
    }
    if (fd < 0) {
      f.err = errno;
      f.status = DevicePathStatus::Failed;
      f.error = "\"" + r.path + "\" (where \"" + f.path + "\" leads) cannot be opened: " + std::strerror(f.err);
      return f;
    }
    f.fd = FileDescriptor(fd);
    f.status = DevicePathStatus::Ok;
    f.pastLink = true;
    f.reached = r.path;
    return f;
  }
  f.kind = r.st.st_mode & S_IFMT;
  f.lastNameIsLink = true;
  f.status = wantFolder ? DevicePathStatus::NoFolder : DevicePathStatus::NotAFile;
  f.err = wantFolder ? ENOTDIR : EINVAL;
  f.error = (devicePath.empty() ? "\"" + f.path + "\"" : "device path " + quoted(devicePath)) + " leads to \"" +
            r.path + "\", " + fileKindText(f.kind) + (wantFolder ? ", not a folder" : ", not a regular file");
  return f;
}

// Whether an open with these flags only reads (and so follows the user's own links).
bool onlyReads(int flags) { return (flags & O_ACCMODE) == O_RDONLY && !(flags & (O_CREAT | O_TRUNC)); }

}  // namespace

LinkTarget followLinkAt(int folder, const std::string& folderPath, const std::string& name) {
  LinkTarget t;
  int linksLeft = kMostLinksFollowed;
  Reached r;
  if (!reachForReading(folder, folderPath, name, linksLeft, false, Trust::Reading, r)) {
    t.err = r.err;
    const std::string linkPath = joinedPath(folderPath, name);
    t.why = "\"" + linkPath + "\" is a symbolic link, " + notFollowed(linkPath, r);
    return t;
  }
  t.followed = true;
  t.st = r.st;
  return t;
}

std::string refusedPastLink(int folder, const std::string& folderPath, const struct stat& st, const std::string& path,
                            bool* byFolder) {
  if (byFolder) *byFolder = false;
  struct stat above {};
  if (::fstat(folder, &above) != 0)
    return "\"" + shownPath(folderPath) + "\" cannot be looked at: " + std::strerror(errno);
  bool atFolder = false;
  const std::string cause = strangerCause(folder, above, st, Trust::Reading, &atFolder);
  if (cause.empty()) return "";
  if (byFolder) *byFolder = atFolder;
  return "\"" + (atFolder ? shownPath(folderPath) : path) + "\" " + cause;
}

namespace {

// The open for reading of openDeviceFile and openDeviceFolder: `open` opens the last name in its folder
// without following a link; a link there is followed when the user's own (openLinkedForReading), and
// what was opened past a link followed on the way is read only when refusedPastLink lets it: a folder
// past one, to be listed, only when no other user may change its names either (as a folder a link leads
// to), so that what its listing holds is what a read takes.
DeviceFile openForReading(std::u16string_view devicePath, bool wantFolder) {
  bool pastLink = false;
  DeviceEntry e = walk(devicePath, Walk::Read, &pastLink);
  DeviceFile f;
  if (!e) {
    takeRefusal(f, e);
    return f;
  }
  const std::string folderPath = e.name == "." ? e.path : e.path.substr(0, e.path.size() - e.name.size() - 1);
  f = wantFolder ? openFolderAt(e.folder.get(), e.name) : openFileAt(e.folder.get(), e.name, O_RDONLY);
  if (!f && f.status == DevicePathStatus::SymbolicLink)
    return openLinkedForReading(e.folder.get(), folderPath, e.folderReached, e.name, wantFolder, devicePath);
  f.path = e.path;
  if (!f) {
    sayRefusal(f, devicePath);
    return f;
  }
  f.reached = e.name == "." ? e.folderReached : joinedPath(e.folderReached, e.name);
  if (pastLink && e.name != ".") {
    f.pastLink = true;
    struct stat st {};
    std::string refused = ::fstat(f.fd.get(), &st) != 0
                              ? "\"" + f.reached + "\" cannot be looked at: " + std::strerror(errno)
                              : refusedPastLink(e.folder.get(), e.folderReached, st, f.reached);
    if (refused.empty() && wantFolder)
      if (const std::string cause = folderOpenToOthers(f.fd.get(), st, Trust::Reading); !cause.empty())
        refused = "\"" + f.reached + "\" " + cause;
    if (!refused.empty()) {
      f.fd = FileDescriptor();
      f.status = DevicePathStatus::SymbolicLink;
      f.err = EACCES;
      f.error = "device path " + quoted(devicePath) + " (\"" + e.path + "\") is not read: " + refused;
    }
  }
  return f;
}

}  // namespace

DeviceFile openDeviceFile(std::u16string_view devicePath, int flags, mode_t mode) {
  if (onlyReads(flags)) return openForReading(devicePath, false);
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

DeviceFile openDeviceFolder(std::u16string_view devicePath) { return openForReading(devicePath, true); }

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
