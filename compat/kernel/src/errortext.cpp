// The system's texts for its error codes.
#include <cstring>
#include <string>

#include "compat/kernel/errors.h"
#include "compat/kernel/memory.h"

namespace {

// Turns a system error code into a short English text, either in the caller's buffer or in a block
// allocated for the caller. FormatMessage searches a constant table row by row and copies the
// match with its closing zero. Nothing is kept between calls; a failure returns 0.
struct ErrorText {
  DWORD code;
  const char16_t* text;
};

// Each code that errorFromErrno can return has a row here, so a code added there needs one too.
// Rows may stand in any order, since the search runs through the whole table.
const ErrorText kTexts[] = {
    {ERROR_SUCCESS, u"No error."},
    {ERROR_INVALID_FUNCTION, u"The function is not valid here."},
    {ERROR_FILE_NOT_FOUND, u"The file was not found."},
    {ERROR_PATH_NOT_FOUND, u"The folder of the path was not found."},
    {ERROR_TOO_MANY_OPEN_FILES, u"Too many files are open."},
    {ERROR_ACCESS_DENIED, u"Access denied."},
    {ERROR_INVALID_HANDLE, u"The handle is not valid."},
    {ERROR_NOT_ENOUGH_MEMORY, u"There is not enough memory."},
    {ERROR_OUTOFMEMORY, u"Out of memory."},
    {ERROR_NOT_SAME_DEVICE, u"The file cannot be moved to another device."},
    {ERROR_NO_MORE_FILES, u"No more files."},
    {ERROR_WRITE_FAULT, u"The device could not be written."},
    {ERROR_READ_FAULT, u"The device could not be read."},
    {ERROR_GEN_FAILURE, u"The device does not work."},
    {ERROR_SHARING_VIOLATION, u"The file is in use."},
    {ERROR_HANDLE_EOF, u"The end of the file was reached."},
    {ERROR_NOT_SUPPORTED, u"Not supported."},
    {ERROR_FILE_EXISTS, u"The file already exists."},
    {ERROR_INVALID_PARAMETER, u"A parameter is not valid."},
    {ERROR_DISK_FULL, u"The store is full."},
    {ERROR_DISK_QUOTA_EXCEEDED, u"The user's quota on the store is used up."},
    {ERROR_FILE_TOO_LARGE, u"The file would be larger than a file may be."},
    {ERROR_INSUFFICIENT_BUFFER, u"The buffer is too small."},
    {ERROR_INVALID_NAME, u"The name is not valid."},
    {ERROR_MOD_NOT_FOUND, u"The library was not found."},
    {ERROR_PROC_NOT_FOUND, u"The library has no such function."},
    {ERROR_DIR_NOT_EMPTY, u"The folder is not empty."},
    {ERROR_ALREADY_EXISTS, u"It already exists."},
    {ERROR_INVALID_WINDOW_HANDLE, u"The window handle is not valid."},
    {ERROR_CANNOT_FIND_WND_CLASS, u"The window class was not found."},
    {ERROR_CLASS_ALREADY_EXISTS, u"The window class already exists."},
};

}  // namespace

// The unnamed parameters (source, language, arguments) are ignored: texts are copied as they
// stand, with no inserts filled in.
DWORD FormatMessage(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPWSTR buffer, DWORD size, va_list*) {
  const char16_t* text = nullptr;
  if (flags & FORMAT_MESSAGE_FROM_SYSTEM)
    for (const ErrorText& e : kTexts)
      if (e.code == messageId) text = e.text;
  // Also reached when FORMAT_MESSAGE_FROM_SYSTEM is not given, as the table is then not searched.
  if (!text) {
    SetLastError(ERROR_MR_MID_NOT_FOUND);
    return 0;
  }
  size_t length = std::char_traits<char16_t>::length(text);
  // In this mode `buffer` is really the address of a pointer, which receives the new block; `size`
  // is not looked at, and the caller owns the block.
  if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    auto* block = reinterpret_cast<LPWSTR>(LocalAlloc(LMEM_FIXED, (length + 1) * sizeof(WCHAR)));
    if (!block) return 0;
    std::memcpy(block, text, (length + 1) * sizeof(WCHAR));
    *reinterpret_cast<LPWSTR*>(buffer) = block;
    return static_cast<DWORD>(length);
  }
  // `size` counts characters and must leave room for the zero: "Access denied." has 14, so 14
  // fails, while 15 succeeds and returns 14.
  if (!buffer || size <= length) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, text, (length + 1) * sizeof(WCHAR));
  return static_cast<DWORD>(length);
}
