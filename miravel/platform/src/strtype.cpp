/*
 * Handles strings whose character width is chosen at run time by a StrType: 16-bit units for the
 * wide type, single bytes otherwise. Most of the typed functions reach characters through one
 * small reader and writer pair, so each algorithm is written once for both widths. Strings end at
 * a zero character, and callers supply buffers that are large enough, as only the formatter takes
 * a capacity. The duplicating and converting functions return malloc memory that the caller must
 * free, or null when allocation fails. Plain byte-string and file-size helpers follow at the end.
 */
#include "miravel/platform/strtype.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "compat/base/codepage.h"
#include "compat/base/wtext.h"
#include "compat/kernel/kernel.h"

namespace {

bool wide(StrType t) { return t == kStrTypeWide; }

// Reads and writes character i of a typed string.
std::uint32_t at(StrType t, const void* s, std::size_t i) {
  // Bytes are read as unsigned, so 0xE9 gives 233 and not a negative number. The comparisons and
  // range checks below depend on that.
  return wide(t) ? static_cast<const char16_t*>(s)[i] : static_cast<const unsigned char*>(s)[i];
}
void put(StrType t, void* s, std::size_t i, std::uint32_t c) {
  if (wide(t)) static_cast<char16_t*>(s)[i] = static_cast<char16_t>(c);
  else static_cast<unsigned char*>(s)[i] = static_cast<unsigned char>(c);
}

}  // namespace

// Counts characters, not bytes: a wide "abc" has length 3 and byte length 6, both without the
// terminator.
std::size_t strTypeLength(StrType type, const void* s) {
  std::size_t n = 0;
  while (at(type, s, n)) ++n;
  return n;
}

std::size_t strTypeCharSize(StrType type) { return wide(type) ? 2 : 1; }

std::size_t strTypeByteLength(StrType type, const void* s) { return strTypeLength(type, s) * strTypeCharSize(type); }

void* strTypeCopy(StrType type, void* dst, const void* src) {
  // The extra one carries the terminator along. memmove allows the two strings to overlap.
  std::memmove(dst, src, (strTypeLength(type, src) + 1) * strTypeCharSize(type));
  return dst;
}

// Writes exactly n characters. "ab" with n = 4 is padded with two zeros, but with n = 2 it gets no
// terminator.
void* strTypeCopyN(StrType type, void* dst, const void* src, std::size_t n) {
  std::size_t i = 0;
  for (; i < n && at(type, src, i); ++i) put(type, dst, i, at(type, src, i));
  for (; i < n; ++i) put(type, dst, i, 0);
  return dst;
}

void* strTypeCat(StrType type, void* dst, const void* src) {
  std::size_t len = strTypeLength(type, dst);
  strTypeCopy(type, static_cast<char*>(dst) + len * strTypeCharSize(type), src);
  return dst;
}

int strTypeCompareN(StrType type, const void* a, const void* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t ca = at(type, a, i), cb = at(type, b, i);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (!ca) return 0;
  }
  return 0;
}

const void* strTypeFindLast(StrType type, const void* s, std::uint32_t c) {
  // Cut to the character width first, otherwise a value with higher bits set could never match.
  c = wide(type) ? (c & 0xFFFF) : (c & 0xFF);
  const void* found = nullptr;
  for (std::size_t i = 0;; ++i) {
    std::uint32_t x = at(type, s, i);
    // Tested before the end check, so searching for 0 finds the terminator.
    if (x == c) found = static_cast<const char*>(s) + i * strTypeCharSize(type);
    if (!x) return found;
  }
}

// Looks at the first character only; an empty string gives 1.
int strTypeIsAscii(StrType type, const void* s) { return at(type, s, 0) < 128 ? 1 : 0; }

std::uint32_t strTypeCharAt(StrType type, const void* s) { return at(type, s, 0); }

// Skips leading blanks, takes one optional sign and stops at the first non-digit. Text without
// digits gives 0, and values out of range are held at the nearest 32-bit limit.
std::int32_t strTypeToInt(StrType type, const void* s) {
  std::size_t i = 0;
  while (at(type, s, i) == ' ' || (at(type, s, i) >= 9 && at(type, s, i) <= 13)) ++i;
  bool negative = false;
  if (at(type, s, i) == '-' || at(type, s, i) == '+') negative = at(type, s, i++) == '-';
  std::int64_t v = 0;
  for (std::uint32_t c; (c = at(type, s, i)) >= '0' && c <= '9'; ++i) {
    v = v * 10 + (c - '0');
    // The cap is one above INT32_MAX so that "-2147483648" survives the negation; a positive value
    // is lowered to 2147483647 afterwards.
    if (v > 2147483648LL) v = 2147483648LL;  // held at the limit
  }
  if (negative) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  return static_cast<std::int32_t>(v);
}

// Only radix 10 shows a sign. In other bases the 32-bit pattern is written, so -1 in radix 16 is
// "ffffffff". An invalid radix leaves an empty string.
void* strTypeFromInt(StrType type, std::int32_t value, void* buf, int radix) {
  if (radix < 2 || radix > 36) {
    put(type, buf, 0, 0);
    return buf;
  }
  bool negative = radix == 10 && value < 0;
  // Subtracting as unsigned gives 2147483648 for the lowest int, where a signed negation would
  // overflow.
  std::uint32_t mag = negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  char digits[34];
  int n = 0;
  // Digits come out lowest first and are written back in reverse. The body runs at least once, so
  // 0 yields "0".
  do {
    digits[n++] = "0123456789abcdefghijklmnopqrstuvwxyz"[mag % static_cast<std::uint32_t>(radix)];
    mag /= static_cast<std::uint32_t>(radix);
  } while (mag);
  std::size_t i = 0;
  if (negative) put(type, buf, i++, '-');
  while (n) put(type, buf, i++, static_cast<unsigned char>(digits[--n]));
  put(type, buf, i, 0);
  return buf;
}

void strTypeSetChar(StrType type, void* addr, std::uint32_t c) { put(type, addr, 0, c); }

void* strTypeDupNarrow(StrType type, const char* src) {
  std::size_t n = std::strlen(src);
  void* out = std::malloc((n + 1) * strTypeCharSize(type));
  if (!out) return nullptr;
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char b = static_cast<unsigned char>(src[i]);
    put(type, out, i, wide(type) ? orv::base::codePageCharToWide(b) : b);
  }
  put(type, out, n, 0);
  return out;
}

// Each source character becomes exactly one byte, so n + 1 bytes are enough.
char* strTypeToNarrow(StrType type, const void* src) {
  std::size_t n = strTypeLength(type, src);
  char* out = static_cast<char*>(std::malloc(n + 1));
  if (!out) return nullptr;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t c = at(type, src, i);
    out[i] = wide(type) ? orv::base::wideCharToCodePage(static_cast<WCHAR>(c)) : static_cast<char>(c);
  }
  out[n] = 0;
  return out;
}

int strTypePrintf(StrType type, void* buf, std::size_t capacity, const void* format, ...) {
  if (!buf || capacity == 0 || !format) return -1;
  va_list args;
  va_start(args, format);
  int n;
  if (wide(type)) n = orv::base::wstrFormatV(static_cast<LPWSTR>(buf), capacity, static_cast<LPCWSTR>(format), args);
  else n = std::vsnprintf(static_cast<char*>(buf), capacity, static_cast<const char*>(format), args);
  va_end(args);
  if (n < 0) {
    put(type, buf, 0, 0);
    return -1;
  }
  // A result that did not fit also counts as failure, though unlike the error above it leaves the
  // buffer as the formatter wrote it.
  return static_cast<std::size_t>(n) >= capacity ? -1 : n;
}

char* dupString(const char* s) {
  if (!s) return nullptr;
  std::size_t n = std::strlen(s) + 1;
  char* out = static_cast<char*>(std::malloc(n));
  if (out) std::memcpy(out, s, n);
  return out;
}

int compareNoCase(const char* a, const char* b) {
  // A null string sorts before any other, and two nulls are equal.
  if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
  // Lowering goes through the wide form and back, so letters outside ASCII follow the code page
  // too.
  auto lower = [](char c) {
    return static_cast<unsigned char>(orv::base::wideCharToCodePage(
        orv::base::wcharLower(orv::base::codePageCharToWide(static_cast<unsigned char>(c)))));
  };
  for (std::size_t i = 0;; ++i) {
    unsigned char ca = lower(a[i]), cb = lower(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (!ca) return 0;
  }
}

const char* getEnvVariable(const char*) { return nullptr; }

// Returns 0 on success and -1 on failure. If the file cannot be opened, size is left untouched.
int getFileSizeByPath(const char* path, std::uint32_t* size) {
  std::string narrow(path ? path : "");
  if (narrow.size() > 259) narrow.resize(259);
  HANDLE f = CreateFileA(narrow.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return -1;
  DWORD s = GetFileSize(f, nullptr);
  CloseHandle(f);
  if (size) *size = s;
  return s == INVALID_FILE_SIZE ? -1 : 0;
}
