#include "encoding_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "compat/base/devpath.h"
#include "compat/base/savefile.h"
#include "miravel/app/demo.h"

namespace miravel::app::demo {
namespace {

constexpr char kPrefix[] = "miravel-demo-";
constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;
constexpr std::size_t kRandomLength = 6;  // mkdtemp's "XXXXXX": letters and digits

// Whether the name is one this program gives its encoding folders (an older build's files,
// "miravel-demo-PID.mp3", are not).
bool encodingFolderName(const std::string& name) {
  if (name.size() != kPrefixLength + kRandomLength || name.compare(0, kPrefixLength, kPrefix) != 0) return false;
  for (std::size_t i = kPrefixLength; i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

// Removes the files and links in the open folder by their names (a link itself, never what it points
// at); a folder in it stays, and so does the folder itself then.
void removeEntries(int folder) {
  for (const std::string& name : orv::base::listFolder(folder)) unlinkat(folder, name.c_str(), 0);
}

}  // namespace

std::string temporaryFolder() {
  const char* named = std::getenv("TMPDIR");
  std::error_code ignored;
  if (named && *named && std::filesystem::is_directory(named, ignored)) return named;
  return P_tmpdir;
}

EncodingFolder::~EncodingFolder() {
  if (fd_ < 0) return;
  removeEntries(fd_);
  rmdir(path_.c_str());
  close(fd_);
}

bool EncodingFolder::make(std::string* error) {
  if (fd_ >= 0) return true;
  const std::string pattern = temporaryFolder() + "/" + kPrefix + std::string(kRandomLength, 'X');
  // A start that clears left folders may take a new one for left in the moment between its making and
  // its hold: one it cleared (no longer linked) is made again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string made = pattern;
    if (!mkdtemp(made.data())) {
      if (error) *error = pattern + ": " + std::strerror(errno);
      return false;
    }
    const int fd = open(made.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    // Where the file system keeps no locks the folder is unlocked: a start then clears none (its lock
    // cannot be taken either), and the folder goes with this run.
    const bool held = fd >= 0 && (flock(fd, LOCK_EX | LOCK_NB) == 0 || orv::base::keepsNoLocks(errno));
    if (held && fstat(fd, &st) == 0 && st.st_nlink > 0) {
      fd_ = fd;
      path_ = made;
      return true;
    }
    if (fd >= 0) close(fd);
  }
  if (error) *error = pattern + ": a folder made there was taken away at once, three times";
  return false;
}

void EncodingFolder::remove(const std::string& name) const {
  if (fd_ >= 0) unlinkat(fd_, name.c_str(), 0);
}

void clearLeftEncodingFolders() {
  const int parent = open(temporaryFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return;
  for (const std::string& name : orv::base::listFolder(parent)) {
    if (!encodingFolderName(name)) continue;
    // A link or a file of that name is not opened; a folder of another user is not touched, nor one that
    // a running player holds (its lock goes with the run, however the run ended).
    const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      removeEntries(fd);
      unlinkat(parent, name.c_str(), AT_REMOVEDIR);
    }
    close(fd);
  }
  close(parent);
}

}  // namespace miravel::app::demo
