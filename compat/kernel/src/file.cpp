#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "compat/base/codepage.h"
#include "compat/base/hosttext.h"
#include "compat/base/savefile.h"
#include "compat/base/wtext.h"
#include "compat/kernel/file.h"
#include "compat/kernel/listing.h"
#include "internal.h"

namespace orv::kernel {

DWORD errorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ELOOP: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC: return ERROR_DISK_FULL;
    case EDQUOT: return ERROR_DISK_QUOTA_EXCEEDED;
    case EFBIG:
    case EOVERFLOW: return ERROR_FILE_TOO_LARGE;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENOTSUP:
    case ENOSYS: return ERROR_NOT_SUPPORTED;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    default: return ERROR_GEN_FAILURE;  // an I/O error, a device that is gone
  }
}

namespace {

// Says on stderr why a path or an open was refused (as a debugger would show it).
void sayRefused(const std::string& error) { fprintf(stderr, "kernel: %s\n", orv::base::shownText(error).c_str()); }

// The last error for a refused or failed open.
DWORD errorOfOpen(const orv::base::DeviceFile& f) {
  switch (f.status) {
    case orv::base::DevicePathStatus::Ok: return ERROR_SUCCESS;
    case orv::base::DevicePathStatus::Invalid:
    case orv::base::DevicePathStatus::NoFolder: return ERROR_PATH_NOT_FOUND;
    case orv::base::DevicePathStatus::LeavesRoot:
    case orv::base::DevicePathStatus::SymbolicLink:
    case orv::base::DevicePathStatus::NotAFile: return ERROR_ACCESS_DENIED;
    case orv::base::DevicePathStatus::Failed: return errorFromErrno(f.err);
  }
  return ERROR_GEN_FAILURE;
}

}  // namespace

void refuseOpen(const orv::base::DeviceFile& f) {
  const bool refused = f.status == orv::base::DevicePathStatus::LeavesRoot ||
                       f.status == orv::base::DevicePathStatus::SymbolicLink ||
                       (f.status == orv::base::DevicePathStatus::NotAFile && !S_ISDIR(f.kind));
  if (refused) sayRefused(f.error);
  SetLastError(errorOfOpen(f));
}

bool entryForCall(LPCWSTR devicePath, orv::base::DeviceEntry* entry) {
  *entry = orv::base::findDeviceEntry(devicePath ? devicePath : u"");
  switch (entry->status) {
    case orv::base::DevicePathStatus::Ok: return true;
    case orv::base::DevicePathStatus::LeavesRoot:
    case orv::base::DevicePathStatus::SymbolicLink:
      sayRefused(entry->error);
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    case orv::base::DevicePathStatus::Failed: SetLastError(errorFromErrno(entry->err)); return false;
    default: SetLastError(ERROR_PATH_NOT_FOUND); return false;
  }
}

namespace {

FILETIME toFileTime(const timespec& ts) {
  // 100-nanosecond steps since 1601-01-01.
  std::uint64_t v = (static_cast<std::uint64_t>(ts.tv_sec) + 11644473600ull) * 10000000ull +
                    static_cast<std::uint64_t>(ts.tv_nsec) / 100u;
  return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

DWORD attributesOf(const struct stat& st) {
  DWORD a = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
  return a;
}

class File : public Object {
 public:
  File(int fd, bool canRead, bool canWrite) : fd_(fd), read_(canRead), write_(canWrite) {}
  ~File() override { close(fd_); }
  int fd_;
  bool read_;
  bool write_;
};

std::shared_ptr<File> fileOf(HANDLE h) {
  auto f = fromHandleAs<File>(h);
  if (!f) SetLastError(ERROR_INVALID_HANDLE);
  return f;
}

// What FindNextFile returns of an entry besides its name, as a listing keeps it (copied in and out of
// the listing's block, which keeps no alignment of its own but that of its characters).
struct FoundRecord {
  std::uint64_t size;
  std::uint64_t written;   // FILETIME, also the creation time
  std::uint64_t accessed;  // FILETIME
  DWORD attributes;        // never 0 in a listing: 0 marks an entry put out of it
  DWORD oid;
};
constexpr std::size_t kRecordUnits = sizeof(FoundRecord) / sizeof(char16_t);
static_assert(sizeof(FoundRecord) % sizeof(char16_t) == 0);

// A folder's listing: each entry a FoundRecord followed by its name with its zero, one after another in
// one block, so that an entry costs what it holds; `order` says where each starts (in units of the
// block), sorted by name once the folder is read. Past kMostFolderEntries, `order` is a heap whose top is
// the last name kept, which a name before it puts out; the block is closed up when what was put out
// grows to a third of it, so that it never holds much more than what is kept.
class Find : public Object {
 public:
  std::vector<char16_t> block;
  std::vector<std::uint32_t> order;
  std::size_t next = 0;
  bool cut = false;  // more entries matched than the listing holds

  const char16_t* nameAt(std::uint32_t at) const { return block.data() + at + kRecordUnits; }
  FoundRecord recordAt(std::uint32_t at) const {
    FoundRecord r;
    std::memcpy(&r, block.data() + at, sizeof r);
    return r;
  }
  // As folders list names, then by file number, so that the same folder is always listed the same.
  bool before(std::uint32_t a, std::uint32_t b) const {
    if (const int c = orv::base::compareListedNames(nameAt(a), nameAt(b))) return c < 0;
    return recordAt(a).oid < recordAt(b).oid;
  }
  // Takes a name and its record; false when the listing was full, so that one name (this or another) is
  // left out.
  bool add(const std::u16string& name, const FoundRecord& record) {
    const std::size_t at = block.size();
    block.resize(at + kRecordUnits);
    std::memcpy(block.data() + at, &record, sizeof record);
    block.insert(block.end(), name.c_str(), name.c_str() + name.size() + 1);
    const auto less = [this](std::uint32_t a, std::uint32_t b) { return before(a, b); };
    if (order.size() < kMostFolderEntries) {
      order.push_back(static_cast<std::uint32_t>(at));
      if (order.size() == kMostFolderEntries) std::make_heap(order.begin(), order.end(), less);
      return true;
    }
    if (!before(static_cast<std::uint32_t>(at), order.front())) {
      block.resize(at);
      return false;
    }
    std::pop_heap(order.begin(), order.end(), less);
    putOut(order.back());
    order.back() = static_cast<std::uint32_t>(at);
    std::push_heap(order.begin(), order.end(), less);
    if (putOut_ * 3 > block.size()) closeUp();
    return false;
  }
  // Sorted by name, with nothing put out left in the block.
  void finish() {
    if (putOut_ > 0) closeUp();
    std::sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) { return before(a, b); });
  }
  void entry(std::size_t index, WIN32_FIND_DATA* data) const {
    const FoundRecord r = recordAt(order[index]);
    *data = WIN32_FIND_DATA{};
    data->dwFileAttributes = r.attributes;
    data->ftCreationTime = data->ftLastWriteTime =
        FILETIME{static_cast<DWORD>(r.written), static_cast<DWORD>(r.written >> 32)};
    data->ftLastAccessTime = FILETIME{static_cast<DWORD>(r.accessed), static_cast<DWORD>(r.accessed >> 32)};
    data->nFileSizeHigh = static_cast<DWORD>(r.size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(r.size);
    data->dwOID = r.oid;
    orv::base::wstrCopy(data->cFileName, MAX_PATH, nameAt(order[index]));
  }

 private:
  std::size_t length(std::size_t at) const {
    return kRecordUnits + std::char_traits<char16_t>::length(block.data() + at + kRecordUnits) + 1;
  }
  void putOut(std::uint32_t at) {
    const DWORD none = 0;
    std::memcpy(block.data() + at + offsetof(FoundRecord, attributes) / sizeof(char16_t), &none, sizeof none);
    putOut_ += length(at);
  }
  // Moves what is kept to the front of the block, in place, and lists it again (a heap when full).
  void closeUp() {
    order.clear();
    std::size_t to = 0;
    for (std::size_t at = 0; at < block.size();) {
      const std::size_t n = length(at);
      if (recordAt(static_cast<std::uint32_t>(at)).attributes != 0) {
        std::memmove(block.data() + to, block.data() + at, n * sizeof(char16_t));
        order.push_back(static_cast<std::uint32_t>(to));
        to += n;
      }
      at += n;
    }
    block.resize(to);
    putOut_ = 0;
    if (order.size() == kMostFolderEntries)
      std::make_heap(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) { return before(a, b); });
  }
  std::size_t putOut_ = 0;  // units of the block whose entries were put out
};

// A listing past its bound is told once for each pattern, whichever program lists it how often.
void tellCut(const std::u16string& pattern) {
  static std::mutex lock;
  static std::set<std::u16string> told;
  std::lock_guard<std::mutex> hold(lock);
  if (!told.insert(pattern).second) return;
  fprintf(stderr, "kernel: \"%s\" matches more than %zu entries of its folder; the first %zu by name are listed\n",
          orv::base::shownText(pattern).c_str(), kMostFolderEntries, kMostFolderEntries);
}

thread_local ListingLeftOut* t_leftOut = nullptr;

// Held through a key, whose end glibc runs as a thread ends without asking for memory (a thread_local's
// destructor is registered as the thread first meets it, which aborts a process that has none left).
const pthread_key_t g_leftOutKey = [] {
  pthread_key_t key;
  pthread_key_create(&key, [](void* left) {
    delete static_cast<ListingLeftOut*>(left);
    t_leftOut = nullptr;
  });
  return key;
}();

}  // namespace

ListingLeftOut& leftOutOfListing() {
  if (!t_leftOut) {
    auto* left = new ListingLeftOut;
    if (pthread_setspecific(g_leftOutKey, left) != 0) {
      delete left;
      throw std::bad_alloc();
    }
    t_leftOut = left;
  }
  return *t_leftOut;
}

const ListingLeftOut& lastListingLeftOut() { return leftOutOfListing(); }

}  // namespace orv::kernel

using namespace orv::kernel;

HANDLE CreateFile(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD, HANDLE) {
  bool isDevice = false;
  HANDLE device = openDevice(path, access, share, &isDevice);
  if (isDevice) return device ? device : INVALID_HANDLE_VALUE;

  bool canRead = (access & (GENERIC_READ | GENERIC_ALL | 0x0001u)) != 0;
  bool canWrite = (access & (GENERIC_WRITE | GENERIC_ALL | 0x0002u | 0x0004u)) != 0;
  int flags = canWrite ? (canRead ? O_RDWR : O_WRONLY) : O_RDONLY;
  switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING:
      if (!canWrite) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
      }
      flags |= O_TRUNC;
      break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
  }
  if ((flags & O_CREAT) && !canWrite) flags = (flags & ~O_ACCMODE) | O_RDWR;  // creating needs a writable open
  orv::base::DeviceFile opened = orv::base::openDeviceFile(path ? path : u"", flags);
  if (!opened) {
    if (opened.status == orv::base::DevicePathStatus::Failed && opened.err == EEXIST) {
      SetLastError(ERROR_FILE_EXISTS);
      return INVALID_HANDLE_VALUE;
    }
    refuseOpen(opened);
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = newHandle(std::make_shared<File>(opened.fd.release(), canRead, canWrite));
  if (!h) return INVALID_HANDLE_VALUE;  // the file is closed with its object
  bool reportsExisting = !opened.created && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
  SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES attributes, DWORD disposition,
                   DWORD flags, HANDLE templateFile) {
  std::u16string wide = orv::base::codePageToWide(path ? path : "");
  return CreateFile(wide.c_str(), access, share, attributes, disposition, flags, templateFile);
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped) {
  if (read) *read = 0;
  auto f = fileOf(file);
  if (!f) return FALSE;
  if (overlapped || (!buffer && toRead)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!f->read_) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  size_t done = 0;
  while (done < toRead) {
    ssize_t n = ::read(f->fd_, static_cast<char*>(buffer) + done, toRead - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetLastError(errorFromErrno(errno));
      return FALSE;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  if (read) *read = static_cast<DWORD>(done);
  return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped) {
  if (written) *written = 0;
  auto f = fileOf(file);
  if (!f) return FALSE;
  if (overlapped || (!buffer && toWrite)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!f->write_) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  size_t done = 0;
  while (done < toWrite) {
    ssize_t n = ::write(f->fd_, static_cast<const char*>(buffer) + done, toWrite - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (written) *written = static_cast<DWORD>(done);
      SetLastError(n < 0 ? errorFromErrno(errno) : ERROR_WRITE_FAULT);
      return FALSE;
    }
    done += static_cast<size_t>(n);
  }
  if (written) *written = static_cast<DWORD>(done);
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
  auto f = fileOf(file);
  if (!f) return INVALID_SET_FILE_POINTER;
  std::int64_t offset =
      distanceHigh ? (static_cast<std::int64_t>(*distanceHigh) << 32) | static_cast<std::uint32_t>(distance) : distance;
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
  if (whence < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  off_t base = whence == SEEK_SET ? 0 : lseek(f->fd_, 0, whence);
  if (base + offset < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  off_t pos = lseek(f->fd_, static_cast<off_t>(offset), whence);
  if (pos < 0) {
    SetLastError(errorFromErrno(errno));
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<std::uint64_t>(pos) >> 32);
  SetLastError(ERROR_SUCCESS);  // callers tell a position of 0xFFFFFFFF from a failure this way
  return static_cast<DWORD>(pos);
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  auto f = fileOf(file);
  if (!f) return INVALID_FILE_SIZE;
  struct stat st;
  if (fstat(f->fd_, &st) != 0) {
    SetLastError(errorFromErrno(errno));
    return INVALID_FILE_SIZE;
  }
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(static_cast<std::uint64_t>(st.st_size) >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(st.st_size);
}

BOOL SetEndOfFile(HANDLE file) {
  auto f = fileOf(file);
  if (!f) return FALSE;
  off_t pos = lseek(f->fd_, 0, SEEK_CUR);
  if (!f->write_ || pos < 0 || ftruncate(f->fd_, pos) != 0) {
    SetLastError(f->write_ ? errorFromErrno(errno) : ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
  auto f = fileOf(file);
  if (!f) return FALSE;
  fsync(f->fd_);
  return TRUE;
}

BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) {
  auto f = fileOf(file);
  if (!f) return FALSE;
  struct stat st;
  if (fstat(f->fd_, &st) != 0) {
    SetLastError(errorFromErrno(errno));
    return FALSE;
  }
  if (creation) *creation = toFileTime(st.st_mtim);
  if (lastAccess) *lastAccess = toFileTime(st.st_atim);
  if (lastWrite) *lastWrite = toFileTime(st.st_mtim);
  return TRUE;
}

BOOL DeleteFile(LPCWSTR path) {
  orv::base::DeviceEntry entry;
  if (!entryForCall(path, &entry)) return FALSE;
  // unlinkat takes the name itself and refuses a folder.
  if (::unlinkat(entry.folder.get(), entry.name.c_str(), 0) != 0) {
    SetLastError(errorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

namespace {

// Whether two open folders are the same folder.
bool sameFolder(int a, int b) {
  struct stat sa, sb;
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

BOOL MoveFile(LPCWSTR from, LPCWSTR to) {
  orv::base::DeviceEntry src, dst;
  if (!entryForCall(from, &src) || !entryForCall(to, &dst)) return FALSE;
  if (!src.exists) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  const int srcFolder = src.folder.get(), dstFolder = dst.folder.get();
  // A target that differs only in case from the source is the same entry: a rename of its case, to the
  // spelling asked for.
  if (dst.name == src.name && sameFolder(srcFolder, dstFolder)) {
    std::u16string wanted(to);
    size_t cut = wanted.find_last_of(u"\\/");
    const std::string leaf = orv::base::wideToUtf8(cut == std::u16string::npos ? wanted : wanted.substr(cut + 1));
    if (::renameat(srcFolder, src.name.c_str(), dstFolder, leaf.c_str()) != 0) {
      SetLastError(errorFromErrno(errno));
      return FALSE;
    }
    return TRUE;
  }
  // The target is never replaced, whatever comes to its name meanwhile, on every file system.
  if (orv::base::renameNoReplace(srcFolder, src.name, dstFolder, dst.name)) return TRUE;
  SetLastError(errorFromErrno(errno));
  return FALSE;
}

BOOL CopyFile(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
  HANDLE in = CreateFile(from, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) return FALSE;
  HANDLE out = CreateFile(to, GENERIC_WRITE, 0, nullptr, failIfExists ? CREATE_NEW : CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    CloseHandle(in);
    SetLastError(err == ERROR_FILE_EXISTS ? ERROR_FILE_EXISTS : err);
    return FALSE;
  }
  char buf[65536];
  DWORD n = 0;
  BOOL ok = TRUE;
  while ((ok = ReadFile(in, buf, sizeof buf, &n, nullptr)) && n > 0) {
    DWORD w = 0;
    if (!(ok = WriteFile(out, buf, n, &w, nullptr))) break;
  }
  DWORD err = GetLastError();
  CloseHandle(in);
  CloseHandle(out);
  if (!ok) SetLastError(err);
  return ok;
}

BOOL CreateDirectory(LPCWSTR path, LPSECURITY_ATTRIBUTES) {
  orv::base::DeviceEntry entry;
  if (!entryForCall(path, &entry)) return FALSE;
  if (::mkdirat(entry.folder.get(), entry.name.c_str(), orv::base::kNewFolderMode) != 0) {
    SetLastError(errorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

BOOL RemoveDirectory(LPCWSTR path) {
  orv::base::DeviceEntry entry;
  if (!entryForCall(path, &entry)) return FALSE;
  if (entry.name == ".") {  // the device root itself
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (::unlinkat(entry.folder.get(), entry.name.c_str(), AT_REMOVEDIR) != 0) {
    SetLastError(errno == ENOTDIR ? ERROR_DIRECTORY : errorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

DWORD GetFileAttributes(LPCWSTR path) {
  orv::base::DeviceEntry entry;
  if (!entryForCall(path, &entry)) return INVALID_FILE_ATTRIBUTES;
  struct stat st;
  if (::fstatat(entry.folder.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    SetLastError(errorFromErrno(errno));
    return INVALID_FILE_ATTRIBUTES;
  }
  return attributesOf(st);
}

HANDLE FindFirstFile(LPCWSTR pattern, LPWIN32_FIND_DATA data) {
  if (!pattern || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string p(pattern);
  size_t cut = p.find_last_of(u"\\/");
  std::u16string folder = cut == std::u16string::npos ? u"\\" : p.substr(0, cut + 1);
  std::u16string leaf = cut == std::u16string::npos ? p : p.substr(cut + 1);
  ListingLeftOut& left = leftOutOfListing();
  left = ListingLeftOut();
  const orv::base::DeviceFile listed = orv::base::openDeviceFolder(folder);
  if (!listed) {
    // A folder that is not there (or no folder) has nothing to list; one that is there and cannot be
    // listed is refused, and why is kept for the caller.
    const bool missing = listed.status == orv::base::DevicePathStatus::NoFolder ||
                         listed.status == orv::base::DevicePathStatus::Invalid ||
                         (listed.status == orv::base::DevicePathStatus::Failed && listed.err == ENOENT);
    if (!missing) left.folderRefusal = listed.error;
    if (listed.status == orv::base::DevicePathStatus::SymbolicLink ||
        listed.status == orv::base::DevicePathStatus::LeavesRoot) {
      sayRefused(listed.error);
      SetLastError(ERROR_ACCESS_DENIED);
    } else {
      SetLastError(missing ? ERROR_PATH_NOT_FOUND : errorFromErrno(listed.err));
    }
    return INVALID_HANDLE_VALUE;
  }
  auto find = std::make_shared<Find>();
  const bool atRoot = listed.path == orv::base::deviceRoot();
  bool leftOut = false;
  if (!leaf.empty())
    orv::base::forEachInFolder(listed.fd.get(), [&](const char* name) {
      if (atRoot && std::strncmp(name, ".registry", 9) == 0) return;  // the registry is no device file
      const std::u16string wide = orv::base::utf8ToWide(name);
      if (wide.size() >= MAX_PATH || !orv::base::wildcardMatch(leaf.c_str(), wide.c_str())) return;
      struct stat st;
      if (::fstatat(listed.fd.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        left.entries.push_back(
            {wide, 0, "\"" + listed.path + "/" + name + "\" cannot be looked at: " + std::strerror(errno)});
        return;
      }
      if (S_ISLNK(st.st_mode)) {  // the user's own links are followed (see orv::base::followLinkAt)
        const orv::base::LinkTarget target = orv::base::followLinkAt(listed.fd.get(), listed.reached, name);
        if (!target.followed) {
          // What it leads to is looked at (never opened) to tell a folder passed over from a file.
          struct stat reached {};
          const bool seen = ::fstatat(listed.fd.get(), name, &reached, 0) == 0;
          left.entries.push_back({wide, seen ? reached.st_mode & S_IFMT : 0, target.why});
          return;
        }
        st = target.st;
      } else if (listed.pastLink && (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) {
        // Past a link, what a read would refuse is not listed: a folder of another user, or what is not
        // the user's in a folder others may write (said once for the folder).
        bool byFolder = false;
        const std::string refused =
            orv::base::refusedPastLink(listed.fd.get(), listed.reached, st, listed.reached + "/" + name, &byFolder);
        if (!refused.empty() && byFolder) {
          left.heldRefusal = refused;
          return;
        }
        if (!refused.empty()) {
          left.entries.push_back(
              {wide, st.st_mode & S_IFMT, "\"" + listed.path + "/" + name + "\" is not read: " + refused});
          return;
        }
      }
      if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) return;  // a pipe, a device, a socket: no file
      auto time = [](const timespec& ts) {
        const FILETIME t = toFileTime(ts);
        return static_cast<std::uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
      };
      const FoundRecord record{S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size), time(st.st_mtim),
                               time(st.st_atim), attributesOf(st), static_cast<DWORD>(st.st_ino)};
      if (!find->add(wide, record)) leftOut = true;
    });
  if (leftOut) tellCut(p);
  find->cut = leftOut;
  find->finish();
  if (find->order.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  find->entry(0, data);
  find->next = 1;
  HANDLE h = newHandle(find);
  return h ? h : INVALID_HANDLE_VALUE;
}

BOOL FindNextFile(HANDLE handle, LPWIN32_FIND_DATA data) {
  auto find = fromHandleAs<Find>(handle);
  if (!find || !data) {
    SetLastError(find ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (find->next >= find->order.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  find->entry(find->next++, data);
  return TRUE;
}

bool orv::kernel::listingCut(HANDLE handle) {
  auto find = fromHandleAs<Find>(handle);
  return find && find->cut;
}

BOOL FindClose(HANDLE handle) {
  if (!fromHandleAs<Find>(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(handle);
}

std::FILE* _wfopen(LPCWSTR path, LPCWSTR mode) {
  if (!mode || !*mode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The stream's mode, and the open that gives it: "r" reads, "w" empties or makes, "a" appends, "+"
  // reads and writes; "x" makes only a new file; "b" and "t" change nothing here.
  const std::string given = orv::base::wideToUtf8(mode);
  const char kind = given[0];
  const bool plus = given.find('+') != std::string::npos;
  int flags = 0;
  if (kind == 'r') flags = plus ? O_RDWR : O_RDONLY;
  else if (kind == 'w') flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
  else if (kind == 'a') flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
  if (!flags && kind != 'r') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (kind != 'r' && given.find('x') != std::string::npos) flags |= O_EXCL;
  orv::base::DeviceFile opened = orv::base::openDeviceFile(path ? path : u"", flags);
  if (!opened) {
    refuseOpen(opened);
    return nullptr;
  }
  const std::string streamMode = std::string(1, kind) + (plus ? "+" : "");
  std::FILE* f = fdopen(opened.fd.get(), streamMode.c_str());
  if (!f) {
    SetLastError(errorFromErrno(errno));
    return nullptr;
  }
  opened.fd.release();  // the stream's now
  return f;
}

bool orv::kernel::saveFile(LPCWSTR devicePath, std::string_view bytes, std::string* error) {
  orv::base::DeviceEntry entry = orv::base::findDeviceEntry(devicePath ? devicePath : u"");
  if (!entry) {
    if (error) *error = entry.error.empty() ? "not a valid path" : entry.error;
    return false;
  }
  return orv::base::saveFileAt(entry.folder.get(), entry.name, bytes, error);
}
