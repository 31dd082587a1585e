#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "compat/base/codepage.h"
#include "compat/base/savefile.h"
#include "compat/base/wtext.h"
#include "compat/kernel/file.h"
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
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG: return ERROR_INVALID_NAME;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    default: return ERROR_GEN_FAILURE;
  }
}

bool mapForCall(LPCWSTR devicePath, std::string* host) {
  orv::base::HostPath p = orv::base::mapDevicePath(devicePath);
  if (!p) {
    if (p.status == orv::base::DevicePathStatus::Invalid) {
      SetLastError(ERROR_PATH_NOT_FOUND);
    } else {
      fprintf(stderr, "kernel: %s\n", p.error.c_str());
      SetLastError(ERROR_ACCESS_DENIED);
    }
    return false;
  }
  *host = p.path;
  return true;
}

namespace {

// ENOENT means "file not found" when the folder exists and "path not found" when it does not.
DWORD notFoundError(const std::string& host) {
  std::string parent = host.substr(0, host.rfind('/'));
  struct stat st;
  if (parent.empty() || (stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) return ERROR_FILE_NOT_FOUND;
  return ERROR_PATH_NOT_FOUND;
}

DWORD errorForPath(int err, const std::string& host) {
  return err == ENOENT ? notFoundError(host) : errorFromErrno(err);
}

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

class Find : public Object {
 public:
  std::vector<WIN32_FIND_DATA> entries;
  size_t next = 0;
};

}  // namespace
}  // namespace orv::kernel

using namespace orv::kernel;

HANDLE CreateFile(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD, HANDLE) {
  bool isDevice = false;
  HANDLE device = openDevice(path, access, share, &isDevice);
  if (isDevice) return device ? device : INVALID_HANDLE_VALUE;

  std::string host;
  if (!mapForCall(path, &host)) return INVALID_HANDLE_VALUE;
  bool canRead = (access & (GENERIC_READ | GENERIC_ALL | 0x0001u)) != 0;
  bool canWrite = (access & (GENERIC_WRITE | GENERIC_ALL | 0x0002u | 0x0004u)) != 0;
  int flags = O_CLOEXEC | O_NOFOLLOW;
  flags |= canWrite ? (canRead ? O_RDWR : O_WRONLY) : O_RDONLY;
  struct stat st;
  bool existed = stat(host.c_str(), &st) == 0;
  if (existed && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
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
  int fd = open(host.c_str(), flags, 0644);
  if (fd < 0) {
    int err = errno;
    SetLastError(err == EEXIST ? ERROR_FILE_EXISTS : errorForPath(err, host));
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = newHandle(std::make_shared<File>(fd, canRead, canWrite));
  if (!h) return INVALID_HANDLE_VALUE;  // the file is closed with its object
  bool reportsExisting = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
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
  std::string host;
  if (!mapForCall(path, &host)) return FALSE;
  struct stat st;
  if (lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (unlink(host.c_str()) != 0) {
    SetLastError(errorForPath(errno, host));
    return FALSE;
  }
  return TRUE;
}

BOOL MoveFile(LPCWSTR from, LPCWSTR to) {
  std::string src, dst;
  if (!mapForCall(from, &src) || !mapForCall(to, &dst)) return FALSE;
  struct stat st;
  if (lstat(src.c_str(), &st) != 0) {
    SetLastError(errorForPath(errno, src));
    return FALSE;
  }
  // A target that differs only in case from the source is the same entry: a rename of its case.
  if (lstat(dst.c_str(), &st) == 0 && dst != src) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  if (dst == src) {
    // The mapper found the existing entry for the new name; rename to the spelling asked for.
    std::u16string wanted(to);
    size_t cut = wanted.find_last_of(u"\\/");
    std::string leaf = orv::base::wideToUtf8(cut == std::u16string::npos ? wanted : wanted.substr(cut + 1));
    dst = src.substr(0, src.rfind('/') + 1) + leaf;
  }
  if (rename(src.c_str(), dst.c_str()) != 0) {
    SetLastError(errorForPath(errno, dst));
    return FALSE;
  }
  return TRUE;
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
  std::string host;
  if (!mapForCall(path, &host)) return FALSE;
  if (mkdir(host.c_str(), 0755) != 0) {
    SetLastError(errorForPath(errno, host) == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : errorForPath(errno, host));
    return FALSE;
  }
  return TRUE;
}

BOOL RemoveDirectory(LPCWSTR path) {
  std::string host;
  if (!mapForCall(path, &host)) return FALSE;
  if (host == orv::base::deviceRoot()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (rmdir(host.c_str()) != 0) {
    SetLastError(errno == ENOTDIR ? ERROR_DIRECTORY : errorForPath(errno, host));
    return FALSE;
  }
  return TRUE;
}

DWORD GetFileAttributes(LPCWSTR path) {
  std::string host;
  if (!mapForCall(path, &host)) return INVALID_FILE_ATTRIBUTES;
  struct stat st;
  if (stat(host.c_str(), &st) != 0) {
    SetLastError(errorForPath(errno, host));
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
  std::string host;
  if (!mapForCall(folder.c_str(), &host)) return INVALID_HANDLE_VALUE;
  struct stat st;
  if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto find = std::make_shared<Find>();
  const bool atRoot = host == orv::base::deviceRoot();
  if (!leaf.empty()) {
    for (const std::string& name : orv::base::listHostDirectory(host)) {
      if (atRoot && name.compare(0, 9, ".registry") == 0) continue;  // the registry is no device file
      std::u16string wide = orv::base::utf8ToWide(name);
      if (wide.size() >= MAX_PATH || !orv::base::wildcardMatch(leaf.c_str(), wide.c_str())) continue;
      if (lstat((host + "/" + name).c_str(), &st) != 0) continue;
      if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;  // links are not followed
      WIN32_FIND_DATA e{};
      e.dwFileAttributes = attributesOf(st);
      e.ftCreationTime = toFileTime(st.st_mtim);
      e.ftLastAccessTime = toFileTime(st.st_atim);
      e.ftLastWriteTime = toFileTime(st.st_mtim);
      if (!S_ISDIR(st.st_mode)) {
        e.nFileSizeHigh = static_cast<DWORD>(static_cast<std::uint64_t>(st.st_size) >> 32);
        e.nFileSizeLow = static_cast<DWORD>(st.st_size);
      }
      e.dwOID = static_cast<DWORD>(st.st_ino);
      orv::base::wstrCopy(e.cFileName, MAX_PATH, wide.c_str());
      find->entries.push_back(e);
    }
  }
  if (find->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *data = find->entries[0];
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
  if (find->next >= find->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *data = find->entries[find->next++];
  return TRUE;
}

BOOL FindClose(HANDLE handle) {
  if (!fromHandleAs<Find>(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return CloseHandle(handle);
}

std::FILE* _wfopen(LPCWSTR path, LPCWSTR mode) {
  std::string host;
  if (!mode || !*mode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!orv::kernel::mapForCall(path, &host)) return nullptr;
  struct stat st;
  if (stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  std::FILE* f = std::fopen(host.c_str(), orv::base::wideToUtf8(mode).c_str());
  if (!f) SetLastError(errorForPath(errno, host));
  return f;
}

bool orv::kernel::saveFile(LPCWSTR devicePath, std::string_view bytes, std::string* error) {
  orv::base::HostPath host = orv::base::mapDevicePath(devicePath);
  if (!host) {
    if (error) *error = host.error.empty() ? "not a valid path" : host.error;
    return false;
  }
  return orv::base::saveHostFile(host.path, bytes, error);
}
