// CFile: the class library's file over the platform's files (device paths). Failures are
// returned, never thrown.
#pragma once

#include <string>

#include "compat/base/types.h"

class CFile {
 public:
  enum OpenFlags : UINT {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareDenyNone = 0x0040,
    modeCreate = 0x1000,
  };

  CFile() = default;
  ~CFile() { Close(); }
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  // modeCreate creates or truncates; without it the file must exist.
  bool Open(LPCTSTR path, UINT flags);
  bool IsOpen() const { return handle_ != nullptr; }
  // Reads up to `count` bytes; returns how many were read (0 at the end or on failure).
  UINT Read(void* buffer, UINT count);
  bool Write(const void* buffer, UINT count);
  ULONGLONG GetLength() const;
  void Close();

  static bool Remove(LPCTSTR path);
  // The whole file, or false when it cannot be opened or read.
  static bool ReadAll(LPCTSTR path, std::string& bytes);

 private:
  void* handle_ = nullptr;
};
