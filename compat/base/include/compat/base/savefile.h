// Saving a whole file so that a crash, a kill or a full disk at any moment leaves either the old file
// or the new one, whole: the bytes go to a temporary file in the same folder, reach the disk, and only
// then take the old file's name.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orv::base {

// Puts `bytes` in place of the host file `hostPath` (made when missing, asked kNewFileMode as any new
// file is; a replaced file keeps its permissions, and its group where the user is a member of it; see
// saveFileAt for what else may stand at the name). Every write, the flush to the disk, the close and
// the rename are checked; on failure the file is as it was, `error` (when given) says why and errno
// holds the cause. A read-only file or a folder is not replaced.
bool saveHostFile(const std::string& hostPath, std::string_view bytes, std::string* error);
// The same for the name in an open folder: every step (the temporary file, its name, the rename) is
// taken inside that folder, so that nothing is written through a folder or a name changed meanwhile.
// A symbolic link at the name is replaced as a whole (never written through); a named pipe or anything
// else but a regular file there is refused. The temporary file is made exclusively.
bool saveFileAt(int folder, const std::string& name, std::string_view bytes, std::string* error);

// Whether a folder entry is the temporary file a save of the file `name` writes before it takes the file's
// place (".<name>.<unique>.part", of a name longer than 224 bytes its first 224, so that the part's name
// is one a folder holds too; the unique part the hexadecimal digits a save writes there and nothing
// else): one that is there while no save of the file is under way was left by a save that was killed.
bool isSavePartOf(std::string_view entry, std::string_view name);
// Takes away, in the open folder, the parts that saves of the named files left when they were killed:
// the regular files named as isSavePartOf says (a link or anything else of such a name stays, and so
// does the part of a SaveStream still writing). Called only while no save of those files but a
// SaveStream's can be under way (the caller's lock, or one start at a time).
void clearSaveParts(int folder, const std::vector<std::string>& names);
// A new file in the open folder under such a name (put in `part`), made exclusively and never through a
// link, for a file written beside `name` a piece at a time before it takes the name; -1 (errno set) when
// none can be made.
int makeSavePart(int folder, const std::string& name, mode_t mode, std::string& part);

// A whole-file save written a piece at a time, for a file made as it goes (a recording, a long output)
// rather than held whole: the pieces go to a part beside the file (named as isSavePartOf says, made
// exclusively, never through a link), and commit brings them to the disk, gives them the permissions (and
// the group, as saveHostFile does) of the file they replace (a new file gets those an open that makes it
// would give) and renames them over the file. Until then the file is as it was; a failed write or
// commit, or an end without a commit, takes the part away, and the part a kill left goes at the next
// open for the same file.
class SaveStream {
 public:
  SaveStream() = default;
  SaveStream(const SaveStream&) = delete;
  SaveStream& operator=(const SaveStream&) = delete;
  ~SaveStream();

  // Takes away the parts that killed saves of the host file left (clearSaveParts), then makes a new one.
  // False, with why in `error`, for what saveFileAt refuses to replace and when no part can be made.
  bool open(const std::string& hostPath, std::string* error);
  // The part's host path, for a writer that opens it by its name (to write it, never to make it anew).
  std::string partPath() const;
  // Writes after what was written / at `offset`. The first failure (an errno value) is kept, and every
  // write after it does nothing; false once one failed.
  bool write(std::string_view bytes);
  bool writeAt(std::uint64_t offset, std::string_view bytes);
  int failure() const { return failure_; }
  // Puts the part in the file's place, whole and on the disk; false, with why in `error` (a write's
  // failure too), and the file as it was, when any step fails.
  bool commit(std::string* error);

 private:
  void discard();

  int folder_ = -1;
  int fd_ = -1;
  std::string folderPath_, name_, part_;
  bool replaces_ = false;  // a file stands at the name: its permissions and group are kept
  mode_t mode_ = 0;
  gid_t group_ = 0;
  int failure_ = 0;
};

// Gives the entry `from` of the folder `fromFolder` the name `to` in `toFolder`, never replacing what
// is there, whatever comes to that name meanwhile (EEXIST then). Every file system a user's files may
// sit on takes it: where the exclusive rename is missing (a FUSE file system: EINVAL, ENOSYS or
// EOPNOTSUPP), the new name is made a link of the entry and the old name then taken away; where links
// are missing too (FAT and exFAT: EPERM, EOPNOTSUPP or ENOSYS), the new name is first taken by an
// entry of our own made exclusively (an empty file, or a folder for a folder) and the rename then
// replaces that one (which goes again when the rename fails). False, with errno set (the rename's own
// error where no way was left), when it fails.
bool renameNoReplace(int fromFolder, const std::string& from, int toFolder, const std::string& to);

// Whether a lock (flock) failed because the file system keeps no locks (NFS without its lock manager:
// ENOLCK; some FUSE file systems: EOPNOTSUPP or ENOSYS), rather than because another holds it.
bool keepsNoLocks(int err);

// Whether a save's failure (its errno value) is the refusal of the file, its folder or its disk to be
// written (EACCES, EPERM, EROFS): the user's choice, or a disk that may only be read, not a fault.
bool isWriteRefusal(int err);

// Writes all of `bytes` to the open file `fd`, again after an interrupted or partial write; false with
// errno set when a write fails (EIO for one that took nothing).
bool writeAll(int fd, std::string_view bytes);

}  // namespace orv::base
