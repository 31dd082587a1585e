// Files, directories and find-first/next over device paths (see compat/base/devpath.h): backslash
// paths from the device root, names found ignoring case. A path that would leave the device root
// or pass through a symbolic link is refused with ERROR_ACCESS_DENIED (and a message on stderr), and
// so is a named pipe, a device or a socket where a file is opened: each in the open call itself
// (never by a look at the name first), never waited on. A file an open makes is made exclusively.
// A name such as "WAV1:" opens a device driver registered in-process (compat/kernel/device.h).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "compat/base/devpath.h"
#include "compat/base/types.h"
#include "compat/kernel/errors.h"
#include "compat/kernel/sync.h"

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u

// Sharing flags are accepted and not enforced.
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100u
#define FILE_ATTRIBUTE_COMPRESSED 0x00000800u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

// Flags are accepted and ignored.
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

struct OVERLAPPED;  // overlapped operations are not supported: pass null
using LPOVERLAPPED = OVERLAPPED*;

// Dispositions: CREATE_NEW fails with ERROR_FILE_EXISTS on an existing file; CREATE_ALWAYS and
// OPEN_ALWAYS succeed on one and set ERROR_ALREADY_EXISTS; OPEN_EXISTING and TRUNCATE_EXISTING fail
// with ERROR_FILE_NOT_FOUND (ERROR_PATH_NOT_FOUND when the folder is missing).
// Returns INVALID_HANDLE_VALUE on failure. Closed with CloseHandle.
HANDLE CreateFile(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES attributes, DWORD disposition,
                  DWORD flags, HANDLE templateFile);
// The same with a path in the device code page.
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES attributes, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
// At the end of the file ReadFile succeeds with 0 bytes read.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped);
// Returns the new position's low 32 bits (high bits into *distanceHigh when given), or
// INVALID_SET_FILE_POINTER with the last error set (ERROR_NEGATIVE_SEEK before the start).
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);

BOOL DeleteFile(LPCWSTR path);
// Renames or moves a file or folder; fails with ERROR_ALREADY_EXISTS when the target exists.
BOOL MoveFile(LPCWSTR from, LPCWSTR to);
BOOL CopyFile(LPCWSTR from, LPCWSTR to, BOOL failIfExists);
BOOL CreateDirectory(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes);
BOOL RemoveDirectory(LPCWSTR path);
DWORD GetFileAttributes(LPCWSTR path);

struct WIN32_FIND_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwOID;
  WCHAR cFileName[MAX_PATH];
};
using WIN32_FIND_DATAW = WIN32_FIND_DATA;
using LPWIN32_FIND_DATA = WIN32_FIND_DATA*;

namespace orv::kernel {

// The most entries one listing holds: a folder of a storage card holds at most 65,534, and the player
// searches at most 100,000 songs in all.
inline constexpr std::size_t kMostFolderEntries = 200000;

}  // namespace orv::kernel

// Entries of the folder named by the pattern's directory part whose names match its last part
// ('*' and '?', ignoring case), in sorted order, never "." or ".."; symbolic links are not listed.
// No match: INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND (ERROR_PATH_NOT_FOUND for a missing
// folder). FindNextFile fails with ERROR_NO_MORE_FILES after the last entry. The listing is made at
// FindFirstFile, each entry as its name and what FindNextFile returns of it (some 40 bytes and two a
// character); of a folder with more than kMostFolderEntries matching entries, the first
// kMostFolderEntries by name are listed, which standard error says once for the pattern.
HANDLE FindFirstFile(LPCWSTR pattern, LPWIN32_FIND_DATA data);
BOOL FindNextFile(HANDLE find, LPWIN32_FIND_DATA data);
BOOL FindClose(HANDLE find);
inline HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATA data) { return FindFirstFile(pattern, data); }
inline BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATA data) { return FindNextFile(find, data); }

// The C runtime's stream open over a device path ("rb", "wb", "a+" ...). Null (last error set) when
// the path cannot be mapped or the file cannot be opened. Closed with fclose.
std::FILE* _wfopen(LPCWSTR path, LPCWSTR mode);

namespace orv::kernel {

// Saves a whole file at a device path so that afterwards it holds either its old content or `bytes`,
// whatever happens meanwhile (see orv::base::saveHostFile). False with the reason in `error` (when
// given) for a path that cannot be mapped or a save that failed; the file is then as it was.
bool saveFile(LPCWSTR devicePath, std::string_view bytes, std::string* error);

// Sets the last error as CreateFile does for an open through orv::base::openDeviceFile that failed, and
// says on stderr what was refused (a path leaving the root, a link, a pipe or a device).
void refuseOpen(const orv::base::DeviceFile& f);

}  // namespace orv::kernel
