// Who may write a folder, as a test sets it up: an access list that lets another user write, a group ID
// nobody is in, a group whose entry names a user.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>

#include <cstdint>
#include <string>

namespace orv::testsupport {

// Gives the folder a POSIX access list that lets the user `uid` write it beside its owner (the mode's group
// bits become the list's mask, rwx; its group and others keep what they had). False when the file system
// keeps no access lists.
inline bool LetUserWrite(const std::string& folder, uid_t uid) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return false;
  std::string list;
  auto put = [&list](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) list.push_back(static_cast<char>(value >> 8 * i));
  };
  auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
    put(tag, 2);
    put(perm, 2);
    put(id, 4);
  };
  constexpr std::uint32_t kNoId = 0xffffffff;
  put(2, 4);  // the format's version
  entry(0x01, (st.st_mode >> 6) & 7, kNoId);
  entry(0x02, 7, uid);
  entry(0x04, (st.st_mode >> 3) & 7, kNoId);
  entry(0x10, 7, kNoId);
  entry(0x20, st.st_mode & 7, kNoId);
  return ::setxattr(folder.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) == 0;
}

// Whether nobody is in the group: the group database has no entry of it and no user has it as primary
// group, so that a test's user of that ID is alone in its own group.
inline bool GroupOfNobody(gid_t gid) {
  if (::getgrgid(gid)) return false;
  ::setpwent();
  bool taken = false;
  while (const passwd* user = ::getpwent()) taken = taken || user->pw_gid == gid;
  ::endpwent();
  return !taken;
}

// A group whose entry names a user other than root (its ID), or -1 when the database holds none.
inline long GroupNamingAnotherUser() {
  long found = -1;
  ::setgrent();
  while (const group* g = ::getgrent()) {
    for (char** name = g->gr_mem; found < 0 && name && *name; ++name) {
      const passwd* user = ::getpwnam(*name);
      if (user && user->pw_uid != 0) found = static_cast<long>(g->gr_gid);
    }
    if (found >= 0) break;
  }
  ::endgrent();
  return found;
}

}  // namespace orv::testsupport
