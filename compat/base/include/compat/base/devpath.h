// Device paths: backslash paths from the device root with no drive letter ("\My Documents\Rock.asx").
// Everything the programs keep between runs lives under the device root, a host folder chosen by
// setDeviceRoot (a program's command-line option), else the environment variable DEVICE_ROOT, else
// $XDG_DATA_HOME/<program> (an absolute XDG_DATA_HOME only) or ~/.local/share/<program>, the home being
// HOME or, when HOME is unset, the one the password database gives.
//
// Reading follows the user's own symbolic links (a music folder kept on another disk, a `.local` of a
// dotfile manager); nothing is ever changed or made through a link. A link is followed only where no
// other user could have made it or changed where it leads: the link belongs to the user (or to root),
// and so does every folder on its way and the folder it reaches; no folder on its way, nor the folder it
// reaches, may be written by other users, unless its sticky bit keeps them from taking away or renaming
// what is not theirs and what is taken from it is the user's; at most kMostLinksFollowed links on the way
// to one file, so that a loop ends. Who may write a folder: its owner; the members of its group when the
// group may (the users its entry names and those whose primary group it is); everyone when others may;
// and each user and group its POSIX access list lets write. A group of nobody but the user and root
// counts as theirs; past a link a group the user is in counts too (a family's shared collection), while
// on the way to the default root, which is written, it does not.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "compat/base/types.h"

namespace orv::base {

// Why the default device root cannot be used, told to whoever asked deviceRoot for it (what() holds the
// words of deviceRootRefusal).
class DeviceRootRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The device root as an absolute host path without a trailing slash; created when missing. A default
// root that cannot be used (see deviceRootRefusal) throws DeviceRootRefused: a program's main asks
// deviceRootRefusal first and ends in its own words, so that the rest of the program always has a root.
std::string deviceRoot();
// Chooses the device root for the rest of the process (tests use a fresh temporary folder).
void setDeviceRoot(const std::string& hostPath);
// The program's own name, which names its default root: set by its main before the root is first asked
// for, so that a program started through a link or a copy of another name finds the same root
// (the name it was started by when unset).
void setProgramName(const std::string& name);
// Why the default device root cannot be used ("" when it can, or when a root was chosen): there is no
// home, or the home (or XDG_DATA_HOME), the root or a folder between them belongs to another user, may be
// written by other users, or is a symbolic link that is not followed (see above). The folders it holds
// good are made (each in the one above it) and the root is kept for deviceRoot.
std::string deviceRootRefusal();
// Why the device root takes no new file, found without writing one: an errno value, 0 when it takes one.
// EROFS for a disk that may only be read (a card with its lock switch on, a live image), EACCES or EPERM
// for a folder this user may not write, ENOSPC for a disk without room or files to give. A quota that is
// used up shows only at a write.
int rootWriteRefusal();
// The program's start found the device root taking no file and said so (in its own words, once): from
// then on a save that fails is shown in a message box the first time alone (each is still said on
// standard error), where a box at every save would only say the same again.
void noteRootTakesNoFile();
// Whether a save that failed is to be shown in its message box: always, but on a root that takes no file
// (noteRootTakesNoFile) the first alone.
bool boxForFailedSave();

// The most symbolic links followed on the way to one file (the system's own bound).
inline constexpr int kMostLinksFollowed = 40;

// The modes every file and folder a program makes is asked with: the user's umask decides the rest, so
// that a family that shares a root (a folder of their group, a umask of 002) can each change what the
// other made. Only what is private by design (a scratch folder of the user's audio) asks for less.
inline constexpr mode_t kNewFileMode = 0666;
inline constexpr mode_t kNewFolderMode = 0777;

enum class DevicePathStatus {
  Ok,
  Invalid,       // empty path or a component that is not allowed
  LeavesRoot,    // ".." would go above the device root
  SymbolicLink,  // a component is a symbolic link that is not followed (a read follows the user's own alone)
  NoFolder,      // a folder on the way is missing or is no folder
  NotAFile,      // the name holds no regular file (a folder, a named pipe, a device, a socket)
  Failed,        // the system refused the call (`err` says why)
};

struct HostPath {
  DevicePathStatus status = DevicePathStatus::Invalid;
  std::string path;   // host path (UTF-8) when status is Ok
  std::string error;  // a clear message otherwise
  explicit operator bool() const { return status == DevicePathStatus::Ok; }
};

// Maps a device path to a host path under the device root, for naming it (messages, a folder shown to
// the user); a file is opened with openDeviceFile, never by this name. Separators are '\' (or '/');
// '.' and '..' are resolved and never above the root; each existing component is found ignoring case
// (an exact match wins); components that do not exist yet keep the case given, so the result also names
// files about to be created. "\" is the root itself.
HostPath mapDevicePath(LPCWSTR devicePath);
HostPath mapDevicePath(const std::u16string& devicePath);

// An open file descriptor, closed when it goes.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();
  int get() const { return fd_; }
  int release();  // the caller closes it from now on
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The place a device path names, reached from a descriptor of the device root one component at a
// time: each folder on the way is opened without following a link (refused in the open call itself),
// and each name is found ignoring case inside the folder already open. Whatever a caller does with
// the last name it does inside `folder` (openFileAt, unlinkat, renameat, mkdirat ...), so that a name
// changed into a link meanwhile is never followed. The cost grows with the path's length (and the
// size of a folder whose name is given in another case).
struct DeviceEntry {
  DevicePathStatus status = DevicePathStatus::Invalid;
  FileDescriptor folder;        // the folder holding the last name (the root for "\"), when status is Ok
  std::string name;             // the last name as the folder holds it, or as given when it holds none; "." for "\"
  bool exists = false;          // the folder held the name when it was looked for
  std::string path;             // the host path (UTF-8), for messages
  std::string folderReached;    // the host path of `folder` where links on the way lead (a read's walk)
  std::string error;            // a clear message when status is not Ok
  int err = 0;                  // the errno behind a status that is not Ok
  bool lastNameIsLink = false;  // SymbolicLink: the link is the last name itself, not a folder on the way
  explicit operator bool() const { return status == DevicePathStatus::Ok; }
};
// Status SymbolicLink also for a last name that is a link (nothing is done to it). No link is followed:
// the place is found to be changed.
DeviceEntry findDeviceEntry(std::u16string_view devicePath);

// A file opened without following a link and without waiting on what is no regular file.
struct DeviceFile {
  DevicePathStatus status = DevicePathStatus::Invalid;
  FileDescriptor fd;            // open on a regular file when status is Ok (blocking, close-on-exec)
  bool created = false;         // the open made the file
  std::string path;             // the host path (UTF-8), for messages
  std::string error;            // a clear message when status is not Ok
  int err = 0;                  // errno behind a failure (ENOENT: no such file; EEXIST: a new one was asked for)
  mode_t kind = 0;              // NotAFile: the file type found there (S_IFDIR, S_IFIFO ...)
  bool lastNameIsLink = false;  // SymbolicLink: the link is the file's own name, not a folder on the way
  // An open for reading: a symbolic link was followed on the way (what the folder opened holds is read
  // only as refusedPastLink lets it), and the host path where the links led, for messages.
  bool pastLink = false;
  std::string reached;
  explicit operator bool() const { return status == DevicePathStatus::Ok; }
};

// Opens the name in an open folder (or a path from the working folder with AT_FDCWD, whose last name
// alone is held to this): the link is refused in the open itself (O_NOFOLLOW), the file is opened
// without blocking and kept only when fstat shows a regular file (a named pipe or a device would hold
// the open or the reads up for ever), and a file that is made is made exclusively (O_CREAT|O_EXCL; an
// existing one is then opened without O_CREAT). `flags`: O_RDONLY, O_WRONLY or O_RDWR with any of
// O_CREAT (made when missing), O_EXCL (only a new file), O_TRUNC (emptied once it is known to be a
// regular file) and O_APPEND.
DeviceFile openFileAt(int folder, const std::string& name, int flags, mode_t mode = kNewFileMode);
// A file a user named on a command line, in the environment or in a script, to be read: the path is
// taken as given (links followed, as the user chose them), the file opened without blocking and kept
// only when it is a regular file (a named pipe nobody writes to would hold the open up for ever).
DeviceFile openGivenFile(const std::string& hostPath);
// Reads such a file whole into *text; false with the reason in *error (naming the file) when it cannot
// be opened or read, or holds more than `most` bytes.
bool readGivenFile(const std::string& hostPath, std::size_t most, std::string* text, std::string* error);
// The same for a device path (see findDeviceEntry). An open that only reads (O_RDONLY without O_CREAT or
// O_TRUNC) follows the user's own links, at the file's name and on its way (see above); status
// SymbolicLink for one that is not followed, with the cause in `error`.
DeviceFile openDeviceFile(std::u16string_view devicePath, int flags, mode_t mode = kNewFileMode);
// A folder at a device path, opened for listing, following the user's own links as a read does
// (openFolderAt is the same for a name in an open folder, following none).
DeviceFile openDeviceFolder(std::u16string_view devicePath);
DeviceFile openFolderAt(int folder, const std::string& name);
// The folder at a device path, made when missing with every missing folder on the way (each in the
// folder above it, already open; never through a link), and opened.
DeviceFile makeDeviceFolder(std::u16string_view devicePath);

// What the symbolic link `name` in an open folder (whose host path is `folderPath`) leads to when a read
// follows it (see above): what it reaches (never a link), or why it is not followed.
struct LinkTarget {
  bool followed = false;
  struct stat st {};  // what it reaches, when followed
  int err = 0;        // why not: ENOENT or ENOTDIR (it leads nowhere), EACCES (another user's), ELOOP ...
  std::string why;    // a sentence naming the link and the cause, when not followed
};
LinkTarget followLinkAt(int folder, const std::string& folderPath, const std::string& name);
// Why a read past a symbolic link does not take what the open folder `folder` (at host path `folderPath`,
// where the links lead) holds and lstat shows as `st` (at host path `path`): "" when it takes it, else the
// cause with the place ("\"/srv/drop\" may be written by other users"). *byFolder says whether the cause is
// the folder's, the same for whatever else of other users it holds.
std::string refusedPastLink(int folder, const std::string& folderPath, const struct stat& st, const std::string& path,
                            bool* byFolder = nullptr);

// What a file type is, in words ("a folder", "a named pipe", "a device", "a socket", "a symbolic link").
std::string fileKindText(mode_t kind);

// The order in which folders list names: ignoring case, then by code point (the order of their UTF-8
// bytes). Negative, 0 or positive.
int compareListedNames(const char16_t* a, const char16_t* b);

// Names in a host folder (UTF-8), sorted ignoring case (ties by byte order), never "." or "..".
// Returns an empty list when the folder cannot be read.
std::vector<std::string> listHostDirectory(const std::string& hostDir);
// The same for an open folder (read from its start; the descriptor stays open and the caller's).
std::vector<std::string> listFolder(int folder);
// Calls `each` with every name in an open folder (UTF-8, never "." or ".."), in the order the folder gives
// them; read from its start, the descriptor staying as it was and the caller's. False when the folder
// cannot be read.
bool forEachInFolder(int folder, const std::function<void(const char* name)>& each);

// Case-insensitive wildcard match: '*' any run, '?' one character; "*.*" matches every name.
bool wildcardMatch(LPCWSTR pattern, LPCWSTR name);

}  // namespace orv::base
