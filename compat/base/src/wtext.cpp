#include "compat/base/wtext.h"

namespace {
const WCHAR kEmpty[1] = {0};
inline LPCWSTR safe(LPCWSTR s) { return s ? s : kEmpty; }
}  // namespace

size_t WStrLen(LPCWSTR s) {
  if (!s) return 0;
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

size_t WStrCopyN(LPWSTR dst, size_t cap, LPCWSTR src, size_t n) {
  if (!dst || cap == 0) return 0;
  src = safe(src);
  size_t i = 0;
  while (i + 1 < cap && i < n && src[i]) {
    dst[i] = src[i];
    ++i;
  }
  dst[i] = 0;
  return i;
}

size_t WStrCopy(LPWSTR dst, size_t cap, LPCWSTR src) { return WStrCopyN(dst, cap, src, static_cast<size_t>(-1)); }

size_t WStrCat(LPWSTR dst, size_t cap, LPCWSTR src) {
  if (!dst || cap == 0) return 0;
  size_t len = 0;
  while (len < cap && dst[len]) ++len;
  if (len >= cap) {  // not terminated within the buffer: terminate at the end
    dst[cap - 1] = 0;
    return cap - 1;
  }
  return len + WStrCopy(dst + len, cap - len, src);
}

int WStrNCmp(LPCWSTR a, LPCWSTR b, size_t n) {
  a = safe(a);
  b = safe(b);
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (!a[i]) return 0;
  }
  return 0;
}

int WStrCmp(LPCWSTR a, LPCWSTR b) { return WStrNCmp(a, b, static_cast<size_t>(-1)); }

int WStrNCmpI(LPCWSTR a, LPCWSTR b, size_t n) {
  a = safe(a);
  b = safe(b);
  for (size_t i = 0; i < n; ++i) {
    WCHAR ca = WCharLower(a[i]), cb = WCharLower(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (!ca) return 0;
  }
  return 0;
}

int WStrCmpI(LPCWSTR a, LPCWSTR b) { return WStrNCmpI(a, b, static_cast<size_t>(-1)); }

WCHAR WCharLower(WCHAR c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c + 32) : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<WCHAR>(c + 32);
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x137 && c != 0x130) return static_cast<WCHAR>(c | 1);
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? static_cast<WCHAR>(c + 1) : c;
  if (c >= 0x14A && c <= 0x177) return static_cast<WCHAR>(c | 1);
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? static_cast<WCHAR>(c + 1) : c;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return static_cast<WCHAR>(c + 32);
  if (c >= 0x410 && c <= 0x42F) return static_cast<WCHAR>(c + 32);
  if (c >= 0x400 && c <= 0x40F) return static_cast<WCHAR>(c + 80);
  return c;
}

WCHAR WCharUpper(WCHAR c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<WCHAR>(c - 32) : c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<WCHAR>(c - 32);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x137 && c != 0x131) return static_cast<WCHAR>(c & ~1);
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? c : static_cast<WCHAR>(c - 1);
  if (c >= 0x14A && c <= 0x177) return static_cast<WCHAR>(c & ~1);
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c : static_cast<WCHAR>(c - 1);
  if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return static_cast<WCHAR>(c - 32);
  if (c >= 0x430 && c <= 0x44F) return static_cast<WCHAR>(c - 32);
  if (c >= 0x450 && c <= 0x45F) return static_cast<WCHAR>(c - 80);
  return c;
}

LPWSTR WStrLower(LPWSTR s) {
  if (s)
    for (LPWSTR p = s; *p; ++p) *p = WCharLower(*p);
  return s;
}

LPWSTR WStrUpper(LPWSTR s) {
  if (s)
    for (LPWSTR p = s; *p; ++p) *p = WCharUpper(*p);
  return s;
}

bool WCharIsSpace(WCHAR c) { return c == u' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0; }

LPWSTR WStrTrim(LPWSTR s) {
  if (!s) return s;
  size_t len = WStrLen(s);
  size_t start = 0;
  while (start < len && WCharIsSpace(s[start])) ++start;
  while (len > start && WCharIsSpace(s[len - 1])) --len;
  for (size_t i = start; i < len; ++i) s[i - start] = s[i];
  s[len - start] = 0;
  return s;
}

LPCWSTR WStrChr(LPCWSTR s, WCHAR c) {
  if (!s) return nullptr;
  for (;; ++s) {
    if (*s == c) return s;
    if (!*s) return nullptr;
  }
}

LPCWSTR WStrRChr(LPCWSTR s, WCHAR c) {
  if (!s) return nullptr;
  LPCWSTR found = nullptr;
  for (;; ++s) {
    if (*s == c) found = s;
    if (!*s) return found;
  }
}

LPCWSTR WStrStr(LPCWSTR hay, LPCWSTR needle) {
  if (!hay) return nullptr;
  needle = safe(needle);
  size_t n = WStrLen(needle);
  for (LPCWSTR p = hay;; ++p) {
    if (WStrNCmp(p, needle, n) == 0) return p;
    if (!*p) return nullptr;
  }
}
