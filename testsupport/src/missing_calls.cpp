// The calls of testsupport/missing_calls.h in front of the C library's: each chosen one fails, under
// the armed folder, as a file system that lacks it fails it.
#undef _FORTIFY_SOURCE
#include "testsupport/missing_calls.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "call_paths.h"
#include "kept.h"

// Puts wrappers in front of the C library's file calls, each of which fails with a chosen error or
// hands its arguments on to the real function. A wrapper passes a call name and a path or
// descriptor to missing(), which looks the name up in the armed state and then asks whether the
// path is under its root. That state comes from the live ArmedMissingCalls if there is one, else
// from the environment, and parse() builds both. Calls that make a name are also tested for
// characters FAT refuses, under the entry "fatnames".
struct orv::testsupport::ArmedMissingCalls::State {
  // Ends without a slash, except for "/" itself; empty when the text has no bar.
  std::string root;
  std::map<std::string, int> missing;  // call -> its error
};

namespace {

using State = orv::testsupport::ArmedMissingCalls::State;
using namespace orv::testsupport::calls;

// The error each call gets by default, as the file systems that lack it give it.
const std::map<std::string, int>& defaultErrors() {
  // Never freed, so that calls made while static objects are destroyed at exit still find the
  // table.
  static const auto* errors = new std::map<std::string, int>{
      {"rename2", EINVAL}, {"link", EPERM},      {"tmpfile", EOPNOTSUPP},   {"flock", ENOLCK},
      {"chmod", ENOSYS},   {"chown", ENOSYS},    {"fallocate", EOPNOTSUPP}, {"dirsync", EINVAL},
      {"symlink", ENOSYS}, {"fatnames", ENOENT},
  };
  return *errors;
}

// "CALL[=ERRNO],...|ROOT"; an unknown call name is fatal, so that a test never passes for a call it did
// not take away.
State* parse(const std::string& text) {
  // "link=1,flock|/tmp/a/" gives the root "/tmp/a", error 1 for link and ENOLCK for flock. The
  // first bar divides the text, so a root may hold a bar but the list of calls may not.
  const std::size_t bar = text.find('|');
  auto* s = new State;
  s->root = bar == std::string::npos ? std::string() : text.substr(bar + 1);
  while (s->root.size() > 1 && s->root.back() == '/') s->root.pop_back();
  const std::string calls = text.substr(0, bar);
  // The last call has no comma after it: its end becomes the size, and at then passes the size and
  // ends the loop. Empty pieces, as in "link,,flock", are skipped.
  for (std::size_t at = 0; at < calls.size();) {
    std::size_t comma = calls.find(',', at);
    if (comma == std::string::npos) comma = calls.size();
    std::string call = calls.substr(at, comma - at);
    at = comma + 1;
    if (call.empty()) continue;
    const std::size_t eq = call.find('=');
    const std::string name = call.substr(0, eq);
    const auto known = defaultErrors().find(name);
    if (known == defaultErrors().end()) {
      std::fprintf(stderr, "missing calls: no call named \"%s\"\n", name.c_str());
      std::abort();
    }
    // A call named twice keeps its last error. Zero after the "=", or text that is no number,
    // gives 0, which the wrappers take as "goes on".
    s->missing[name] = eq == std::string::npos ? known->second : std::atoi(call.c_str() + eq + 1);
  }
  return s;
}

// Stored with release and loaded with acquire, so that a thread that sees the pointer also sees
// the filled root and map behind it.
std::atomic<State*> g_armed{nullptr};

State* fromEnvironment() {
  // Parsed once, on the first call that finds nothing armed; a later change to the variable has no
  // effect. Unset or empty gives null, and the calls then go through.
  static State* state = []() -> State* {
    const char* text = std::getenv(orv::testsupport::kMissingCallsVariable);
    return text && *text ? parse(text) : nullptr;
  }();
  return state;
}

// An armed object replaces the environment's list as a whole: the two are not merged.
State* armed() {
  State* s = g_armed.load(std::memory_order_acquire);
  return s ? s : fromEnvironment();
}

// The error `call` gets on the path `where` gives (0: the call goes on). The path is only looked for
// while the call is taken away.
template <typename Where>
int missing(const char* call, Where where) {
  // Loaded once for the whole test, so a disarm on another thread cannot change the state between
  // the lookup and the root check.
  const State* s = armed();
  if (!s) return 0;
  const auto it = s->missing.find(call);
  return it != s->missing.end() && isUnder(s->root, where()) ? it->second : 0;
}
int missingAt(const char* call, int folder, const char* path) {
  return missing(call, [&] { return pathAt(folder, path); });
}
int missingOn(const char* call, int fd) {
  return missing(call, [&] { return fdPath(fd); });
}

// Whether FAT refuses the last name of `path`.
bool fatRefuses(const char* path) {
  if (!path) return false;
  const char* slash = std::strrchr(path, '/');
  // The cast keeps UTF-8 bytes from 0x80 up from being negative, and so below 0x20, where char is
  // signed. Folders earlier in the path are not tested: "/a:b/c" passes and "/a/b:c" is refused.
  for (const char* c = slash ? slash + 1 : path; *c; ++c)
    if (static_cast<unsigned char>(*c) < 0x20 || std::strchr("\\:*?\"<>|", *c)) return true;
  return false;
}

// A name made at `path` in `folder`: the error FAT's refusal of its name gets (0: none).
int madeName(int folder, const char* path) {
  // The characters are tested first, so an ordinary name costs no lookup of its path.
  if (!fatRefuses(path)) return 0;
  return missingAt("fatnames", folder, path);
}

int failWith(int err) {
  errno = err;
  return -1;
}

template <typename Real>
int opening(const char*, int folder, const char* path, int flags, Real real) {
  // O_TMPFILE includes the bit of O_DIRECTORY, so all its bits are compared; a plain "&" would
  // take the opening of a folder for a temporary file. Its path is the folder that will hold the
  // unnamed file, so there is no new name to test.
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    if (const int err = missingAt("tmpfile", folder, path)) return failWith(err);
  } else if (flags & O_CREAT) {
    // Tested whenever O_CREAT is given, whether or not the file is there already.
    if (const int err = madeName(folder, path)) return failWith(err);
  }
  return real();
}

// A call on a descriptor that a missing call fails.
template <typename Real>
int onDescriptor(const char* call, int fd, Real real) {
  if (const int err = missingOn(call, fd)) return failWith(err);
  return real();
}

template <typename Real>
int onPath(const char* call, int folder, const char* path, Real real) {
  if (const int err = missingAt(call, folder, path)) return failWith(err);
  return real();
}

// A link or a rename to `to`: refused as a call the file system lacks, or for the new name.
template <typename Real>
int naming(const char* call, int toFolder, const char* to, Real real) {
  // A null call stands for one that has no entry of its own, such as mkdir or a plain rename, or
  // whose entry was tested before; the new name is still tested. Only the destination decides, not
  // the source.
  if (call)
    if (const int err = missingAt(call, toFolder, to)) return failWith(err);
  if (const int err = madeName(toFolder, to)) return failWith(err);
  return real();
}

// A descriptor that fstat fails on counts as no folder, so its sync goes on to the real call.
bool isFolder(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

extern "C" {

ORV_DEFINE_OPENS(opening)

int creat(const char* path, mode_t mode) {
  static const auto real = next<int (*)(const char*, mode_t)>("creat");
  // creat has no flags argument; O_CREAT is given here so that opening() tests the new name. The
  // real call does not see it.
  return opening("open", AT_FDCWD, path, O_CREAT, [&] { return real(path, mode); });
}

int creat64(const char* path, mode_t mode) {
  static const auto real = next<int (*)(const char*, mode_t)>("creat64");
  return opening("open", AT_FDCWD, path, O_CREAT, [&] { return real(path, mode); });
}

FILE* fopen(const char* path, const char* mode) {
  static const auto real = next<FILE* (*)(const char*, const char*)>("fopen");
  // Only "w" and "a" can make a file; "r" and "r+" need one that is there.
  if (mode && std::strpbrk(mode, "wa"))
    if (const int err = madeName(AT_FDCWD, path)) {
      errno = err;
      return nullptr;
    }
  return real(path, mode);
}

int mkdir(const char* path, mode_t mode) {
  static const auto real = next<int (*)(const char*, mode_t)>("mkdir");
  return naming(nullptr, AT_FDCWD, path, [&] { return real(path, mode); });
}

int mkdirat(int folder, const char* path, mode_t mode) {
  static const auto real = next<int (*)(int, const char*, mode_t)>("mkdirat");
  return naming(nullptr, folder, path, [&] { return real(folder, path, mode); });
}

int link(const char* from, const char* to) {
  static const auto real = next<int (*)(const char*, const char*)>("link");
  return naming("link", AT_FDCWD, to, [&] { return real(from, to); });
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  static const auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
  return naming("link", toFolder, to, [&] { return real(fromFolder, from, toFolder, to, flags); });
}

// The target is only text stored in the link, so the link's own path decides.
int symlink(const char* target, const char* path) {
  static const auto real = next<int (*)(const char*, const char*)>("symlink");
  return naming("symlink", AT_FDCWD, path, [&] { return real(target, path); });
}

int symlinkat(const char* target, int folder, const char* path) {
  static const auto real = next<int (*)(const char*, int, const char*)>("symlinkat");
  return naming("symlink", folder, path, [&] { return real(target, folder, path); });
}

// Not touched by "rename2", so a program refused a rename with flags can still fall back to this
// one.
int rename(const char* from, const char* to) {
  static const auto real = next<int (*)(const char*, const char*)>("rename");
  return naming(nullptr, AT_FDCWD, to, [&] { return real(from, to); });
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
  return naming(nullptr, toFolder, to, [&] { return real(fromFolder, from, toFolder, to); });
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  static const auto real = next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  // Without flags this is a plain rename, which "rename2" leaves alone.
  if (flags != 0)
    if (const int err = missingAt("rename2", toFolder, to)) {
      // The kernel finds a name that is there before it asks the file system.
      struct stat st {};
      // The link itself is looked at, so a dangling link counts as a name that is there. With
      // RENAME_NOREPLACE an existing name gets EEXIST and a free one the armed error, EINVAL by
      // default.
      const bool there = ::fstatat(toFolder, to, &st, AT_SYMLINK_NOFOLLOW) == 0;
      return failWith((flags & RENAME_NOREPLACE) && there ? EEXIST : err);
    }
  return naming(nullptr, toFolder, to, [&] { return real(fromFolder, from, toFolder, to, flags); });
}

int flock(int fd, int operation) {
  static const auto real = next<int (*)(int, int)>("flock");
  return onDescriptor("flock", fd, [&] { return real(fd, operation); });
}

int chmod(const char* path, mode_t mode) {
  static const auto real = next<int (*)(const char*, mode_t)>("chmod");
  return onPath("chmod", AT_FDCWD, path, [&] { return real(path, mode); });
}

// Shares the entry "chmod" with the path forms, so that a program cannot get round the missing
// call through a descriptor.
int fchmod(int fd, mode_t mode) {
  static const auto real = next<int (*)(int, mode_t)>("fchmod");
  return onDescriptor("chmod", fd, [&] { return real(fd, mode); });
}

int fchmodat(int folder, const char* path, mode_t mode, int flags) {
  static const auto real = next<int (*)(int, const char*, mode_t, int)>("fchmodat");
  return onPath("chmod", folder, path, [&] { return real(folder, path, mode, flags); });
}

int chown(const char* path, uid_t user, gid_t group) {
  static const auto real = next<int (*)(const char*, uid_t, gid_t)>("chown");
  return onPath("chown", AT_FDCWD, path, [&] { return real(path, user, group); });
}

int lchown(const char* path, uid_t user, gid_t group) {
  static const auto real = next<int (*)(const char*, uid_t, gid_t)>("lchown");
  return onPath("chown", AT_FDCWD, path, [&] { return real(path, user, group); });
}

int fchown(int fd, uid_t user, gid_t group) {
  static const auto real = next<int (*)(int, uid_t, gid_t)>("fchown");
  return onDescriptor("chown", fd, [&] { return real(fd, user, group); });
}

int fchownat(int folder, const char* path, uid_t user, gid_t group, int flags) {
  static const auto real = next<int (*)(int, const char*, uid_t, gid_t, int)>("fchownat");
  return onPath("chown", folder, path, [&] { return real(folder, path, user, group, flags); });
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
  static const auto real = next<int (*)(int, int, off_t, off_t)>("fallocate");
  return onDescriptor("fallocate", fd, [&] { return real(fd, mode, offset, length); });
}

int fallocate64(int fd, int mode, off64_t offset, off64_t length) {
  static const auto real = next<int (*)(int, int, off64_t, off64_t)>("fallocate64");
  return onDescriptor("fallocate", fd, [&] { return real(fd, mode, offset, length); });
}

// posix_fallocate answers the error rather than setting errno.
int posix_fallocate(int fd, off_t offset, off_t length) {
  static const auto real = next<int (*)(int, off_t, off_t)>("posix_fallocate");
  if (const int err = missingOn("fallocate", fd)) return err;
  return real(fd, offset, length);
}

// Tests the entry itself, since onDescriptor would answer -1 and set errno: by default the result
// here is EOPNOTSUPP.
int posix_fallocate64(int fd, off64_t offset, off64_t length) {
  static const auto real = next<int (*)(int, off64_t, off64_t)>("posix_fallocate64");
  if (const int err = missingOn("fallocate", fd)) return err;
  return real(fd, offset, length);
}

int fsync(int fd) {
  static const auto real = next<int (*)(int)>("fsync");
  // Only the sync of a folder fails; that of a file under the same root goes on. The descriptor's
  // kind is asked only once an error is due.
  if (const int err = missingOn("dirsync", fd); err != 0 && isFolder(fd)) return failWith(err);
  return real(fd);
}

int fdatasync(int fd) {
  static const auto real = next<int (*)(int)>("fdatasync");
  if (const int err = missingOn("dirsync", fd); err != 0 && isFolder(fd)) return failWith(err);
  return real(fd);
}

}  // extern "C"

namespace orv::testsupport {

// Joins the fields into the environment variable's format, so both ways share one parser and an
// unknown call aborts here too.
ArmedMissingCalls::ArmedMissingCalls(const MissingCalls& missing) {
  std::unique_ptr<State> state(parse(missing.calls + "|" + missing.root));
  g_armed.store(keptToTheEnd(std::move(state)), std::memory_order_release);
}

// Clears the pointer whichever object set it last, so of two that overlap, the first to end
// disarms both. Calls then fall back to the environment's state.
ArmedMissingCalls::~ArmedMissingCalls() { g_armed.store(nullptr, std::memory_order_release); }

}  // namespace orv::testsupport
