/*
 * Wraps a kernel file handle so that a null handle_ means no open file. Open replaces whatever was
 * open, Read, Write and GetLength work on that handle, and Close leaves it null again. ReadAll
 * runs the whole cycle on a local object and gathers the bytes in a string.
 */
#include "compat/mfc/file.h"

#include "compat/kernel/file.h"
#include "compat/kernel/kernel.h"

bool CFile::Open(LPCTSTR path, UINT flags) {
  Close();
  // The read-write flag is tested first, so it wins over modeWrite; with neither, access is read
  // only.
  DWORD access = (flags & modeReadWrite) ? (GENERIC_READ | GENERIC_WRITE)
                 : (flags & modeWrite)   ? GENERIC_WRITE
                                         : GENERIC_READ;
  DWORD disposition = (flags & modeCreate) ? CREATE_ALWAYS : OPEN_EXISTING;
  HANDLE h = CreateFile(path, access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Close has already made handle_ null, so a failed open leaves the object closed.
  if (h == INVALID_HANDLE_VALUE) return false;
  handle_ = h;
  return true;
}

UINT CFile::Read(void* buffer, UINT count) {
  DWORD done = 0;
  if (!handle_ || !ReadFile(handle_, buffer, count, &done, nullptr)) return 0;
  return done;
}

bool CFile::Write(const void* buffer, UINT count) {
  DWORD done = 0;
  return handle_ && WriteFile(handle_, buffer, count, &done, nullptr) && done == count;
}

ULONGLONG CFile::GetLength() const {
  if (!handle_) return 0;
  DWORD high = 0;
  DWORD low = GetFileSize(handle_, &high);
  // A high half of 1 and a low half of 5 give 4294967301.
  return (static_cast<ULONGLONG>(high) << 32) | low;
}

void CFile::Close() {
  if (handle_) CloseHandle(handle_);
  handle_ = nullptr;
}

bool CFile::Remove(LPCTSTR path) { return DeleteFile(path) != 0; }

bool CFile::ReadAll(LPCTSTR path, std::string& bytes) {
  CFile f;
  if (!f.Open(path, modeRead | shareDenyNone)) return false;
  bytes.clear();
  // Room for the whole file at once: a text grown piece by piece is copied each time it outgrows its room.
  bytes.reserve(static_cast<std::size_t>(f.GetLength()));
  char buffer[4096];
  for (;;) {
    UINT n = f.Read(buffer, sizeof buffer);
    if (n == 0) break;
    bytes.append(buffer, n);
  }
  return true;
}
