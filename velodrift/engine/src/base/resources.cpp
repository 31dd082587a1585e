#include "velodrift/engine/resources.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "compat/base/codepage.h"
#include "compat/base/devpath.h"
#include "compat/base/made_record.h"
#include "compat/base/savefile.h"
#include "compat/base/wtext.h"
#include "compat/kernel/kernel.h"
#include "compat/ui/ui.h"
#include "velodrift/engine/containers.h"
#include "velodrift/engine/strings.h"

namespace velodrift::engine {

namespace {

constexpr int kCopyBufferSize = 8192;

PtrVector& archives() {
  static PtrVector list(0);
  return list;
}

// Open file -> heap copy of the path of the copy extracted for it.
Hashtable& extractedFiles() {
  static Hashtable table(Hashtable::kPointerKeys);
  return table;
}

std::u16string& errorText() {
  static std::u16string text;
  return text;
}

void setError(const std::u16string& text) { errorText() = text; }

// Whether the last failed open found nothing at the path (resourceAbsent), and whether the archives asked
// by the last openFromArchives held the member, whole or not.
bool g_absent = false;
bool g_memberHeld = false;

// What the store said of a file it holds and did not open, as the rest of a sentence.
std::u16string storeRefusal(DWORD error) {
  WCHAR text[256] = {};
  if (FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, error, 0, text, 256, nullptr) == 0)
    return orv::base::wstrPrintf(u"the device refuses it (error %u)", static_cast<unsigned>(error));
  std::u16string said = text;
  while (!said.empty() && (said.back() == u'.' || said.back() == u'\n' || said.back() == u'\r')) said.pop_back();
  if (!said.empty() && said[0] >= u'A' && said[0] <= u'Z') said[0] = static_cast<char16_t>(said[0] + 32);
  return u"the device refuses it: " + said;
}

// Why the store refused a file the game unpacks (empty while it has not), and whether that was said.
std::u16string& refusalText() {
  static std::u16string text;
  return text;
}
bool g_refusalSaid = false;

// A path as a box shows it, with backslashes.
std::u16string shownPath(std::u16string path) {
  std::replace(path.begin(), path.end(), u'/', u'\\');
  return path;
}

// Why the store refused the copy of the member unpacked last, as the rest of a sentence ("it cannot be
// unpacked into "\...\GUI\": the folder may not be written"); empty when it took it.
std::u16string& unpackRefusal() {
  static std::u16string text;
  return text;
}

// Notes a refusal of the store to take an unpacked file (errno of the failed call) in the folder where
// the call was refused: for the member unpacked, and the first one of a kind the unpacking box tells;
// other failures (a damaged member) are the caller's to tell.
void noteRefusal(const std::u16string& folder, int err) {
  std::u16string cause, remedy;
  if (err == ENOSPC) {
    cause = u"the device is full";
    remedy = u"Make room on the device";
  } else if (err == EDQUOT) {
    cause = u"your quota on the device is used up";
    remedy = u"Make room within your quota";
  } else if (err == EROFS) {
    cause = u"the device is read-only";
    remedy = u"Let the device be written";
  } else if (err == EACCES || err == EPERM) {
    cause = u"the folder may not be written";
    remedy = u"Let the folder be written";
  } else if (err == EFBIG) {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    cause = limit.rlim_cur == RLIM_INFINITY
                ? u"a file there may not be as large as one the game unpacks"
                : orv::base::wstrPrintf(u"a file may be no larger than %llu bytes (the limit on the size of files)",
                                        static_cast<unsigned long long>(limit.rlim_cur));
    remedy = u"Raise the limit on the size of files";
  } else if (err == EMFILE || err == ENFILE) {
    cause = u"too many files are open";
    remedy = u"Let the game open more files";
  } else {
    cause = orv::base::utf8ToWide(std::strerror(err));
  }
  if (unpackRefusal().empty()) unpackRefusal() = u"it cannot be unpacked into \"" + shownPath(folder) + u"\": " + cause;
  if (!refusalText().empty() || remedy.empty()) return;
  refusalText() = u"Velodrift cannot unpack its resources into \"" + shownPath(folder) + u"\": " + cause + u".\n\n" +
                  remedy + u" and start Velodrift again.";
}

// What stood where the last member that could not be unpacked was to be written, as the rest of a
// sentence ("'\\...\\index.properties', where it is put, holds a file already, ...").
std::u16string& blockedText() {
  static std::u16string text;
  return text;
}

// What the system said of the last read of an archive that failed ("Input/output error"), empty while
// none has since it was cleared: minizip tells a read that failed as it tells an archive cut short, so
// its reads are watched here.
std::u16string& archiveReadFailure() {
  static std::u16string text;
  return text;
}

// A minizip result, as kArchiveUnreadable when a read of the archive failed on the way to it.
int readCode(int code) { return code != UNZ_OK && !archiveReadFailure().empty() ? kArchiveUnreadable : code; }

std::u16string codeText(int code) {
  switch (code) {
    case UNZ_END_OF_LIST_OF_FILE: return u"not in the archive";
    case UNZ_PARAMERROR: return u"the name is too long";
    case UNZ_BADZIPFILE: return u"the archive is damaged or the name leaves its folder";
    case UNZ_INTERNALERROR: return u"out of memory";
    case UNZ_CRCERROR: return u"the member is damaged (CRC mismatch)";
    case Z_DATA_ERROR: return u"the member is damaged (bad compressed data)";
    case -1: return u"the extracted copy could not be written";
    case kMemberTooLarge: return orv::base::wstrPrintf(u"the member unpacks to more than %lld bytes", kMaxMemberBytes);
    case kUnpackBlocked: return u"it cannot be unpacked: " + blockedText();
    case kArchiveUnreadable: return u"the archive cannot be read: " + archiveReadFailure();
    default: return u"error";
  }
}

void destroyArchive(ResourceArchive* archive) {
  if (archive->zip) {
    unzCloseCurrentFile(archive->zip);
    unzClose(archive->zip);
  }
  freeString(archive->fileName);
  freeString(archive->folder);
  delete archive;
}

// "a\b\..\c" -> "a/c".
std::u16string foldedSlashPath(LPCWSTR path) {
  LPWSTR copy = newString(path);
  normalizePath(copy);
  replaceChar(copy, u'\\', u'/');
  std::u16string out(copy);
  freeString(copy);
  return out;
}

bool isFolder(const std::u16string& path) {
  DWORD attributes = GetFileAttributes(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// What a file of this type is, in words, when it is no regular file ("" for a regular file).
std::u16string kindOf(mode_t mode) {
  if (S_ISREG(mode)) return u"";
  if (S_ISDIR(mode)) return u"it is a folder, not a regular file";
  if (S_ISFIFO(mode)) return u"it is a named pipe, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return u"it is a device, not a regular file";
  if (S_ISSOCK(mode)) return u"it is a socket, not a regular file";
  return u"it is not a regular file";
}

// What stands at a host path that is there and is no regular file, in words ("" for a regular file).
std::u16string kindOf(const std::string& hostPath) {
  struct stat st;
  if (::lstat(hostPath.c_str(), &st) != 0) return u"";
  return kindOf(st.st_mode);
}

std::u16string linkText(bool lastNameIsLink) {
  return lastNameIsLink ? u"it is a symbolic link, which the game does not follow"
                        : u"its folder is reached through a symbolic link, which the game does not follow";
}

// The note beside a copy unpacked from an archive, made before the copy takes its name and taken away
// with it: a record of what was made (compat/base/made_record.h) of the one copy, so that what a kill left
// of the unpacking is known as the game's by its bytes and nothing else is.
std::string unpackedNote(const std::string& name) { return "." + name + ".unpacked"; }

// Takes away, in the device folder, what unpackings that a kill cut short left there: each copy its note
// vouches for (one that holds the bytes the note records; a file changed or put there since is kept) and
// the note, and the parts of the members named (`members`) or noted and of their notes, as a save names
// its part. Nothing else is touched. The folder is reached as the unpacking makes it, following no link:
// nothing of the game's is past one, and what is there is not the game's to take away.
void clearLeftUnpacking(const std::u16string& folder, std::set<std::string> members) {
  const orv::base::DeviceEntry entry = orv::base::findDeviceEntry(folder);
  if (!entry || !entry.exists) return;
  const orv::base::DeviceFile at = orv::base::openFolderAt(entry.folder.get(), entry.name);
  if (!at) return;
  const int fd = at.fd.get();
  std::vector<std::string> names;
  orv::base::forEachInFolder(fd, [&](const char* name) { names.emplace_back(name); });
  constexpr std::string_view kNote = ".unpacked";
  for (const std::string& name : names) {
    if (name.size() <= kNote.size() + 1 || name[0] != '.' ||
        name.compare(name.size() - kNote.size(), kNote.size(), kNote) != 0)
      continue;
    const std::string copy = name.substr(1, name.size() - kNote.size() - 1);
    const orv::base::MadeFolder note(fd, name);
    if (!note.record().count(copy) || note.record().size() != 1) continue;  // no note of ours
    const orv::base::DeviceFile file = orv::base::openFileAt(fd, copy, O_RDONLY);
    if (note.holdsMade(copy, file ? file.fd.get() : -1)) ::unlinkat(fd, copy.c_str(), 0);
    ::unlinkat(fd, name.c_str(), 0);
    members.insert(copy);
  }
  std::vector<std::string> saved;
  for (const std::string& member : members) {
    saved.push_back(member);
    saved.push_back(unpackedNote(member));
  }
  orv::base::clearSaveParts(fd, saved);
}

// The zip archive at a device path, read through a descriptor opened as every read is (through the
// player's own links, never another user's) and only on a regular file (minizip is handed the open file,
// never the name); null when it cannot be opened.
unzFile openZip(const std::u16string& path) {
  orv::base::DeviceFile file = orv::base::openDeviceFile(path, O_RDONLY);
  if (!file) return nullptr;
  int fd = file.fd.release();
  zlib_filefunc64_def io;
  fill_fopen64_filefunc(&io);
  io.opaque = &fd;  // read at the open alone
  io.zopen64_file = [](voidpf opaque, const void*, int) -> voidpf {
    int* fd = static_cast<int*>(opaque);
    std::FILE* stream = fdopen(*fd, "rb");
    if (stream) *fd = -1;  // the stream's now
    return stream;
  };
  io.zread_file = [](voidpf, voidpf stream, void* into, uLong size) -> uLong {
    std::u16string failure;
    const std::size_t n = readResource(static_cast<std::FILE*>(stream), into, size, &failure);
    if (!failure.empty()) archiveReadFailure() = failure;
    return static_cast<uLong>(n);
  };
  unzFile zip = unzOpen2_64(file.path.c_str(), &io);
  if (fd >= 0) ::close(fd);
  return zip;
}

}  // namespace

std::u16string notAFile(LPCWSTR path) {
  const orv::base::HostPath host = orv::base::mapDevicePath(path);
  if (host.status != orv::base::DevicePathStatus::SymbolicLink) return host ? kindOf(host.path) : u"";
  // The link may be the file itself or a folder on the way to it.
  std::u16string folder(path);
  const std::size_t cut = folder.find_last_of(u"\\/");
  folder.resize(cut == std::u16string::npos ? 0 : cut);
  const bool folderReached =
      folder.empty() || orv::base::mapDevicePath(folder).status != orv::base::DevicePathStatus::SymbolicLink;
  return linkText(folderReached);
}

bool storeHolds(LPCWSTR path) {
  const orv::base::HostPath host = orv::base::mapDevicePath(path);
  struct stat st;
  return host.status == orv::base::DevicePathStatus::SymbolicLink || (host && ::lstat(host.path.c_str(), &st) == 0);
}

bool isContainedPath(LPCWSTR path) {
  if (!path || !*path) return false;
  if (path[0] == u'/' || path[0] == u'\\') return false;
  if (orv::base::wstrChr(path, u':')) return false;  // drive letters and device names
  LPCWSTR start = path;
  for (LPCWSTR p = path;; ++p) {
    if (*p == u'/' || *p == u'\\' || *p == 0) {
      size_t n = static_cast<size_t>(p - start);
      if ((n == 1 && start[0] == u'.') || (n == 2 && start[0] == u'.' && start[1] == u'.')) return false;
      if (*p == 0) return true;
      start = p + 1;
    }
  }
}

void registerArchive(LPCWSTR fileName, LPCWSTR folder) {
  auto* archive = new ResourceArchive;
  archive->fileName = newString(fileName ? fileName : u"");
  std::u16string prepared = foldedSlashPath(folder ? folder : u"");
  if (!prepared.empty() && prepared.back() != u'/') prepared += u'/';
  archive->folder = newString(prepared.c_str());
  archive->zip = openZip(prepared + archive->fileName);
  // Each member found is looked for along the archive's list: a list beyond the bound is not taken.
  unz_global_info64 global;
  if (archive->zip &&
      (unzGetGlobalInfo64(archive->zip, &global) != UNZ_OK || global.number_entry > kMaxArchiveMembers)) {
    unzClose(archive->zip);
    archive->zip = nullptr;
  }
  if (!archive->zip) {
    destroyArchive(archive);
    return;
  }
  // What a kill left of the game's own unpacking in the folders of the members goes before any is
  // unpacked again.
  std::map<std::u16string, std::set<std::string>> folders;
  char name[kMaxMemberName + 1];
  unz_file_info64 info;
  for (int code = unzGoToFirstFile(archive->zip); code == UNZ_OK; code = unzGoToNextFile(archive->zip)) {
    if (unzGetCurrentFileInfo64(archive->zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
        info.size_filename > kMaxMemberName)
      continue;
    const std::u16string stored = orv::base::codePageToWide(std::string(name, info.size_filename));
    if (!isContainedPath(stored.c_str()) || stored.back() == u'/') continue;
    const std::size_t slash = stored.rfind(u'/');
    const std::u16string below = slash == std::u16string::npos ? u"" : u"/" + stored.substr(0, slash);
    folders[prepared.substr(0, prepared.size() - 1) + below].insert(
        orv::base::wideToUtf8(slash == std::u16string::npos ? stored : stored.substr(slash + 1)));
  }
  unzGoToFirstFile(archive->zip);
  for (const auto& [folder, members] : folders) clearLeftUnpacking(folder, members);
  archives().add(archive);
}

void closeArchives() {
  PtrVector& list = archives();
  for (int i = list.count() - 1; i >= 0; --i) destroyArchive(static_cast<ResourceArchive*>(list.at(i)));
  list.clear();
  Hashtable& table = extractedFiles();
  for (int i = 0; i < table.keys().count(); ++i) freeString(static_cast<LPWSTR>(table.get(table.keys().at(i))));
  table.clear();
}

int registeredArchiveCount() { return archives().count(); }

int checkArchive(LPCWSTR fileName, LPCWSTR folder, std::u16string* why) {
  std::u16string path = foldedSlashPath(folder ? folder : u"");
  if (!path.empty() && path.back() != u'/') path += u'/';
  path += fileName ? fileName : u"";
  if (GetFileAttributes(path.c_str()) == INVALID_FILE_ATTRIBUTES) return -1;
  std::u16string reason = u"it is not a whole zip archive";
  archiveReadFailure().clear();
  auto damaged = [&](const std::u16string& what) {
    // Nothing is known of the bytes of an archive whose reading failed.
    if (!archiveReadFailure().empty()) {
      if (why) *why = u"it cannot be read: " + archiveReadFailure();
      return -2;
    }
    if (why) *why = what;
    return 0;
  };
  unzFile zip = openZip(path);
  if (!zip) return damaged(reason);
  auto* buffer = new (std::nothrow) char[kCopyBufferSize];
  bool whole = buffer != nullptr;
  unz_global_info64 global;
  if (whole && unzGetGlobalInfo64(zip, &global) == UNZ_OK && global.number_entry > kMaxArchiveMembers) {
    reason = orv::base::wstrPrintf(u"it lists %llu members, more than an archive may hold (%d at most)",
                                   static_cast<unsigned long long>(global.number_entry), kMaxArchiveMembers);
    whole = false;
  }
  long long total = 0;
  int members = 0;
  int code = unzGoToFirstFile(zip);
  for (; whole && code == UNZ_OK; code = unzGoToNextFile(zip)) {
    if (++members > kMaxArchiveMembers) {
      reason = orv::base::wstrPrintf(u"it holds more than %d members", kMaxArchiveMembers);
      whole = false;
      break;
    }
    unz_file_info64 info;
    char name[kMaxMemberName + 1];
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
      whole = false;
      break;
    }
    if (info.size_filename > kMaxMemberName) {
      reason = orv::base::wstrPrintf(u"a member's name is longer than %d characters", kMaxMemberName);
      whole = false;
      break;
    }
    const std::u16string member = orv::base::codePageToWide(std::string(name, info.size_filename));
    // Counted as it inflates: what the archive says of a member's size is not trusted.
    long long bytes = 0;
    whole = info.uncompressed_size <= static_cast<ZPOS64_T>(kMaxMemberBytes) && unzOpenCurrentFile(zip) == UNZ_OK;
    int n = 1;
    while (whole && (n = unzReadCurrentFile(zip, buffer, kCopyBufferSize)) > 0) {
      bytes += n;
      total += n;
      whole = bytes <= kMaxMemberBytes && total <= kMaxArchiveBytes;
    }
    if (bytes > kMaxMemberBytes || info.uncompressed_size > static_cast<ZPOS64_T>(kMaxMemberBytes))
      reason = orv::base::wstrPrintf(u"its member \"%s\" unpacks to more than %lld bytes (%lld MiB at most)",
                                     member.c_str(), kMaxMemberBytes, kMaxMemberBytes >> 20);
    else if (total > kMaxArchiveBytes)
      reason = orv::base::wstrPrintf(u"its members unpack to more than %lld bytes together (%lld MiB at most)",
                                     kMaxArchiveBytes, kMaxArchiveBytes >> 20);
    whole = whole && n == 0;
    // Closing a member read to its end compares its CRC.
    if (unzCloseCurrentFile(zip) != UNZ_OK) whole = false;
  }
  whole = whole && code == UNZ_END_OF_LIST_OF_FILE;
  delete[] buffer;
  unzClose(zip);
  return whole ? 1 : damaged(reason);
}

std::FILE* openResourceFile(LPCWSTR path, LPCWSTR mode) {
  g_absent = false;
  if (!path || !mode) return nullptr;
  if (!orv::base::wstrChr(mode, u'w') && !orv::base::wstrChr(mode, u'a')) {
    // Only a regular file is read, and the open itself tells what else is there: a pipe or a device in
    // a file's place would never end (or never begin), and the game would wait on it for ever; a folder
    // is no file either. The player's own symbolic links are read through (a resources folder kept on
    // another disk); one that another user could have made or changed is refused, and a file opened to
    // be changed is never reached through a link. None of them is looked for in the archives instead:
    // the box names what is there.
    const bool update = orv::base::wstrChr(mode, u'+') != nullptr;
    orv::base::DeviceFile file = orv::base::openDeviceFile(path, update ? O_RDWR : O_RDONLY);
    if (file) {
      if (std::FILE* f = fdopen(file.fd.get(), update ? "r+" : "r")) {
        file.fd.release();  // the stream's now
        setError(u"");
        return f;
      }
    } else if (file.status == orv::base::DevicePathStatus::SymbolicLink) {
      setError(linkText(file.lastNameIsLink));
      return nullptr;
    } else if (file.status == orv::base::DevicePathStatus::NotAFile) {
      setError(kindOf(file.kind));
      return nullptr;
    } else {
      orv::kernel::refuseOpen(file);  // what the store said, for the archives' turn below
    }
  } else if (std::FILE* f = _wfopen(path, mode)) {
    setError(u"");
    return f;
  }
  const DWORD storeError = GetLastError();
  const bool nothingStored = storeError == ERROR_FILE_NOT_FOUND || storeError == ERROR_PATH_NOT_FOUND;
  LPWSTR collapsed = newString(path);
  collapseDoubled(collapsed, u'\\');
  std::FILE* f = openFromArchives(collapsed, mode);
  // What the store refused stands where an archive's copy would go (a file closed to the player, in a
  // folder closed to them): what is said is what the store said, never what that did to the unpacking.
  if (!f && !nothingStored) setError(storeRefusal(storeError));
  g_absent = !f && nothingStored && !g_memberHeld;
  if (f && !orv::base::wstrChr(mode, u'w') && !orv::base::wstrChr(mode, u'W')) {
    std::u16string extracted = foldedSlashPath(collapsed);
    // A stale entry for the same handle (a file closed without closeResourceFile) is replaced.
    freeString(static_cast<LPWSTR>(extractedFiles().put(f, newString(extracted.c_str()))));
  }
  freeString(collapsed);
  return f;
}

int closeResourceFile(std::FILE* file) {
  if (!file) return EOF;
  auto* extracted = static_cast<LPWSTR>(extractedFiles().remove(file));
  struct stat opened {};
  const bool known = extracted && ::fstat(fileno(file), &opened) == 0;
  int result = std::fclose(file);
  if (extracted) {
    // The copy goes with its note; only the file that was opened: one put at its name meanwhile stays.
    const orv::base::DeviceEntry copy = orv::base::findDeviceEntry(std::u16string_view(extracted));
    struct stat st {};
    if (copy && known && ::fstatat(copy.folder.get(), copy.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        st.st_dev == opened.st_dev && st.st_ino == opened.st_ino)
      ::unlinkat(copy.folder.get(), copy.name.c_str(), 0);
    if (copy) ::unlinkat(copy.folder.get(), unpackedNote(copy.name).c_str(), 0);
    freeString(extracted);
  }
  return result;
}

std::size_t readResource(std::FILE* file, void* into, std::size_t size, std::u16string* failure) {
  if (!file || size == 0) return 0;
  errno = 0;
  const std::size_t n = std::fread(into, 1, size, file);
  if (std::ferror(file) && failure) *failure = orv::base::utf8ToWide(std::strerror(errno ? errno : EIO));
  return n;
}

long long resourceFileSize(std::FILE* file) {
  long long size = -1;
  if (file && std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) return -1;
  return size;
}

std::FILE* openFromArchives(LPCWSTR path, LPCWSTR mode) {
  g_memberHeld = false;
  std::u16string folded = foldedSlashPath(path);
  std::u16string reason = u"'" + std::u16string(path) + u"' is neither on the store nor in an archive";
  PtrVector& list = archives();
  for (int i = list.count() - 1; i >= 0; --i) {
    auto* archive = static_cast<ResourceArchive*>(list.at(i));
    size_t prefix = orv::base::wstrLen(archive->folder);
    if (folded.compare(0, prefix, archive->folder) != 0) continue;
    std::u16string member = folded.substr(prefix);
    if (!isContainedPath(member.c_str())) {
      reason = u"'" + member + u"' is not a member name inside '" + archive->folder + u"'";
      continue;
    }
    int code = extractArchiveMember(archive->zip, member.c_str(), archive->folder);
    if (code != UNZ_END_OF_LIST_OF_FILE) g_memberHeld = true;
    if (code != UNZ_OK) {
      const std::u16string what = code == -1 && !unpackRefusal().empty() ? unpackRefusal() : codeText(code);
      reason = orv::base::wstrPrintf(u"member '%s' of '%s%s': %s (%d)", member.c_str(), archive->folder,
                                     archive->fileName, what.c_str(), code);
      continue;
    }
    if (std::FILE* f = _wfopen((archive->folder + member).c_str(), mode)) {
      setError(u"");
      return f;
    }
    // Nothing was written: the store refused the copy.
    if (!unpackRefusal().empty())
      reason = orv::base::wstrPrintf(u"member '%s' of '%s%s': %s", member.c_str(), archive->folder, archive->fileName,
                                     unpackRefusal().c_str());
  }
  setError(reason);
  return nullptr;
}

int extractArchiveMember(void* zip, LPCWSTR memberName, LPCWSTR folder) {
  unpackRefusal().clear();
  archiveReadFailure().clear();
  std::string name = orv::base::wideToCodePage(memberName);
  if (name.size() > 255) return UNZ_PARAMERROR;
  int code = readCode(unzLocateFile(zip, name.c_str(), 2));  // letters a to z compared ignoring case
  if (code != UNZ_OK) return code;
  unz_file_info64 info;
  char storedName[kMaxMemberName + 1];
  code = readCode(unzGetCurrentFileInfo64(zip, &info, storedName, sizeof storedName, nullptr, 0, nullptr, 0));
  if (code != UNZ_OK) return code;
  // A stored name that does not fit is not taken whole (nor ended) by the library.
  if (info.size_filename > kMaxMemberName) return UNZ_PARAMERROR;
  if (info.uncompressed_size > static_cast<ZPOS64_T>(kMaxMemberBytes)) return kMemberTooLarge;
  std::u16string stored = orv::base::codePageToWide(std::string(storedName, info.size_filename));
  if (!isContainedPath(stored.c_str())) return UNZ_BADZIPFILE;
  if (stored.back() == u'/') return UNZ_OK;  // a folder entry: nothing to write
  auto* buffer = new (std::nothrow) char[kCopyBufferSize];
  if (!buffer) return UNZ_INTERNALERROR;

  std::u16string target = std::u16string(folder) + stored;
  size_t slash = target.rfind(u'/');
  // The member's own folder (the archive's or one below it), where its copy is written.
  const std::u16string into = slash == std::u16string::npos ? std::u16string(folder) : target.substr(0, slash + 1);
  code = readCode(unzOpenCurrentFile(zip));
  if (code != UNZ_OK) {
    delete[] buffer;
    return code;
  }
  // The copy's folder, reached without following a link (made below the archive's folder when missing).
  // It is written beside its place under a name of its own, made exclusively (as a save names its part),
  // and put in its place only when complete and sound, never over anything there: the store comes first,
  // so what is there is no copy of the game's.
  orv::base::DeviceEntry place = orv::base::findDeviceEntry(target);
  if (place.status == orv::base::DevicePathStatus::NoFolder && slash != std::u16string::npos) {
    errno = 0;
    if (!makeDirectories(target.substr(0, slash).c_str(), static_cast<int>(orv::base::wstrLen(folder)))) {
      // Refused in the deepest folder that is there, where the next one could not be made.
      const int err = errno;
      std::u16string made = target.substr(0, slash);
      while (!made.empty() && !isFolder(made)) {
        const size_t up = made.rfind(u'/');
        made.resize(up == std::u16string::npos ? 0 : up);
      }
      noteRefusal(made + u"/", err);
    }
    place = orv::base::findDeviceEntry(target);
  }
  auto blocked = [&](const std::u16string& what) {
    blockedText() = u"'" + shownPath(target) + u"', where it is put, " + what;
    unzCloseCurrentFile(zip);
    delete[] buffer;
    return kUnpackBlocked;
  };
  if (place.status == orv::base::DevicePathStatus::SymbolicLink)
    return blocked(place.lastNameIsLink ? u"is a symbolic link, which the game does not follow"
                                        : u"is reached through a symbolic link, which the game does not follow");
  if (place && place.exists) return blocked(u"holds a file already, which the game does not replace");
  std::string part;
  const int fd = place ? orv::base::makeSavePart(place.folder.get(), place.name, orv::base::kNewFileMode, part) : -1;
  std::FILE* out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!out) {  // nothing written; the caller's open then fails
    noteRefusal(into, place ? errno : place.err);
    if (fd >= 0) {
      ::close(fd);
      ::unlinkat(place.folder.get(), part.c_str(), 0);
    }
    unzCloseCurrentFile(zip);
    delete[] buffer;
    return UNZ_OK;
  }
  // Counted as it inflates, whatever the archive says of the member's size: nothing beyond the bound
  // reaches the store.
  long long written = 0;
  std::uint64_t hash = orv::base::kMadeHashStart;
  for (;;) {
    int n = unzReadCurrentFile(zip, buffer, kCopyBufferSize);
    if (n == 0) break;
    if (n < 0) {
      code = readCode(n);
      break;
    }
    written += n;
    if (written > kMaxMemberBytes) {
      code = kMemberTooLarge;
      break;
    }
    hash = orv::base::madeHash(std::string_view(buffer, static_cast<size_t>(n)), hash);
    if (std::fwrite(buffer, 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) {
      noteRefusal(into, errno);
      code = -1;
      break;
    }
  }
  // On the disk before it takes the member's name: a power cut never leaves that name on a short copy.
  errno = 0;
  if (code == UNZ_OK && (std::fflush(out) != 0 || fsync(fileno(out)) != 0)) {
    noteRefusal(into, errno);
    code = -1;
  }
  errno = 0;
  if (std::fclose(out) != 0 && code == UNZ_OK) {
    noteRefusal(into, errno);
    code = -1;
  }
  int closed = unzCloseCurrentFile(zip);
  if (code == UNZ_OK) code = closed;
  // Noted before it takes the name, so that a copy a kill leaves is known as the game's.
  const std::string note = unpackedNote(place.name);
  bool noted = false;
  if (code == UNZ_OK) {
    const orv::base::MadeRecord record = {{place.name, {hash, static_cast<std::uint64_t>(written)}}};
    noted = orv::base::saveFileAt(place.folder.get(), note, orv::base::madeRecordText(record), nullptr);
    if (!noted) {
      noteRefusal(into, errno);
      code = -1;
    }
  }
  if (code == UNZ_OK && !orv::base::renameNoReplace(place.folder.get(), part, place.folder.get(), place.name)) {
    code = errno == EEXIST ? kUnpackBlocked : -1;
    if (code == kUnpackBlocked)
      blockedText() = u"'" + shownPath(target) +
                      u"', where it is put, holds a file already, which the game does not "
                      u"replace";
  }
  if (code != UNZ_OK) {
    ::unlinkat(place.folder.get(), part.c_str(), 0);
    if (noted) ::unlinkat(place.folder.get(), note.c_str(), 0);
  }
  delete[] buffer;
  return code;
}

bool ensureFolder(LPCWSTR path) {
  DWORD attributes = GetFileAttributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return CreateDirectory(path, nullptr) != FALSE;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool makeDirectories(LPCWSTR path, int start) {
  std::u16string p(path ? path : u"");
  if (!p.empty() && p.back() == u'/') p.pop_back();
  if (p.empty() || isFolder(p)) return true;
  for (size_t i = static_cast<size_t>(start > 0 ? start : 0); i < p.size(); ++i)
    if (p[i] == u'/' && i > 0 && !ensureFolder(p.substr(0, i).c_str())) return false;
  return ensureFolder(p.c_str());
}

namespace {

void engineRefusalBox(LPCWSTR path, const std::u16string& why, bool damaged) {
  MessageBox(
      nullptr,
      orv::base::wstrPrintf(damaged ? u"The file \"%s\" is damaged: %s." : u"The file \"%s\" cannot be used: %s.", path,
                            why.c_str())
          .c_str(),
      u"Error", MB_OK | MB_ICONSTOP);
}

FileRefusalHandler g_refusalHandler = engineRefusalBox;
bool g_fileRefusalSaid = false;

}  // namespace

void setFileRefusalHandler(FileRefusalHandler handler) { g_refusalHandler = handler ? handler : engineRefusalBox; }

void refuseFile(LPCWSTR path, const std::u16string& why, bool damaged) {
  if (g_fileRefusalSaid) return;
  g_fileRefusalSaid = true;
  g_refusalHandler(path ? path : u"", why, damaged);
}

void resetFileRefusals() { g_fileRefusalSaid = false; }

LPCWSTR resourceErrorText() { return errorText().c_str(); }

bool resourceAbsent() { return g_absent; }

bool sayStoreRefusal() {
  if (refusalText().empty()) return false;
  if (!g_refusalSaid) {
    g_refusalSaid = true;
    MessageBox(nullptr, refusalText().c_str(), u"Velodrift", MB_OK | MB_ICONSTOP);
  }
  return true;
}

}  // namespace velodrift::engine
