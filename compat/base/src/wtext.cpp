/*
 * Helpers for zero-terminated wide strings that accept null pointers: lengths, copies and
 * comparisons take a null text as empty, and searches in one find nothing. The unbounded copy and
 * comparisons call the bounded ones with the largest size_t as count. Case is folded one unit at a
 * time by fixed ranges, independent of the locale.
 */
#include "compat/base/wtext.h"

namespace orv::base {

namespace {
const WCHAR kEmpty[1] = {0};
inline LPCWSTR safe(LPCWSTR s) { return s ? s : kEmpty; }
}  // namespace

size_t wstrLen(LPCWSTR s) {
  if (!s) return 0;
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// Cuts what does not fit and always terminates when cap is not 0: cap 4 with "abcdef" stores "abc"
// and returns 3. The result counts units written, not the source's length.
size_t wstrCopyN(LPWSTR dst, size_t cap, LPCWSTR src, size_t n) {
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

size_t wstrCopy(LPWSTR dst, size_t cap, LPCWSTR src) { return wstrCopyN(dst, cap, src, static_cast<size_t>(-1)); }

size_t wstrCat(LPWSTR dst, size_t cap, LPCWSTR src) {
  if (!dst || cap == 0) return 0;
  size_t len = 0;
  while (len < cap && dst[len]) ++len;
  if (len >= cap) {  // not terminated within the buffer: terminate at the end
    dst[cap - 1] = 0;
    return cap - 1;
  }
  // The room passed on includes the terminator: with cap 8 and "abc" held, 5 are left, so at most
  // four units are added.
  return len + wstrCopy(dst + len, cap - len, src);
}

int wstrNCmp(LPCWSTR a, LPCWSTR b, size_t n) {
  a = safe(a);
  b = safe(b);
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    // Both texts end here; going on would read past their terminators.
    if (!a[i]) return 0;
  }
  return 0;
}

int wstrCmp(LPCWSTR a, LPCWSTR b) { return wstrNCmp(a, b, static_cast<size_t>(-1)); }

int wstrNCmpI(LPCWSTR a, LPCWSTR b, size_t n) {
  a = safe(a);
  b = safe(b);
  for (size_t i = 0; i < n; ++i) {
    WCHAR ca = wcharLower(a[i]), cb = wcharLower(b[i]);
    // The order is that of the lower-case units, so "_" (0x5F) sorts before "Z", which compares as
    // 0x7A.
    if (ca != cb) return ca < cb ? -1 : 1;
    if (!ca) return 0;
  }
  return 0;
}

int wstrCmpI(LPCWSTR a, LPCWSTR b) { return wstrNCmpI(a, b, static_cast<size_t>(-1)); }

WCHAR wcharLower(WCHAR c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c + 32) : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<WCHAR>(c + 32);
  if (c == 0x178) return 0xFF;
  // Capitals are even here, so setting the low bit gives the small letter (0x100 to 0x101); from
  // 0x139 to 0x148 they are odd and one is added instead.
  if (c >= 0x100 && c <= 0x137 && c != 0x130) return static_cast<WCHAR>(c | 1);
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? static_cast<WCHAR>(c + 1) : c;
  if (c >= 0x14A && c <= 0x177) return static_cast<WCHAR>(c | 1);
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? static_cast<WCHAR>(c + 1) : c;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return static_cast<WCHAR>(c + 32);
  if (c >= 0x410 && c <= 0x42F) return static_cast<WCHAR>(c + 32);
  if (c >= 0x400 && c <= 0x40F) return static_cast<WCHAR>(c + 80);
  return c;
}

WCHAR wcharUpper(WCHAR c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<WCHAR>(c - 32) : c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<WCHAR>(c - 32);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x137 && c != 0x131) return static_cast<WCHAR>(c & ~1);
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? c : static_cast<WCHAR>(c - 1);
  if (c >= 0x14A && c <= 0x177) return static_cast<WCHAR>(c & ~1);
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c : static_cast<WCHAR>(c - 1);
  // 0x3C2 is left as it is, since subtracting 32 would give 0x3A2, which is no letter.
  if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return static_cast<WCHAR>(c - 32);
  if (c >= 0x430 && c <= 0x44F) return static_cast<WCHAR>(c - 32);
  if (c >= 0x450 && c <= 0x45F) return static_cast<WCHAR>(c - 80);
  return c;
}

LPWSTR wstrLower(LPWSTR s) {
  if (s)
    for (LPWSTR p = s; *p; ++p) *p = wcharLower(*p);
  return s;
}

LPWSTR wstrUpper(LPWSTR s) {
  if (s)
    for (LPWSTR p = s; *p; ++p) *p = wcharUpper(*p);
  return s;
}

bool wcharIsSpace(WCHAR c) { return c == u' ' || (c >= 0x09 && c <= 0x0D) || c == 0xA0; }

LPWSTR wstrTrim(LPWSTR s) {
  if (!s) return s;
  size_t len = wstrLen(s);
  size_t start = 0;
  while (start < len && wcharIsSpace(s[start])) ++start;
  while (len > start && wcharIsSpace(s[len - 1])) --len;
  // The ranges may overlap, so the copy must run forwards. Here len is the end index, not a
  // length; an all-blank text has start equal to len and becomes empty.
  for (size_t i = start; i < len; ++i) s[i - start] = s[i];
  s[len - start] = 0;
  return s;
}

LPCWSTR wstrChr(LPCWSTR s, WCHAR c) {
  if (!s) return nullptr;
  for (;; ++s) {
    // Tested before the terminator, so searching for 0 finds the end of the text.
    if (*s == c) return s;
    if (!*s) return nullptr;
  }
}

LPCWSTR wstrRChr(LPCWSTR s, WCHAR c) {
  if (!s) return nullptr;
  LPCWSTR found = nullptr;
  for (;; ++s) {
    if (*s == c) found = s;
    if (!*s) return found;
  }
}

LPCWSTR wstrStr(LPCWSTR hay, LPCWSTR needle) {
  if (!hay) return nullptr;
  needle = safe(needle);
  size_t n = wstrLen(needle);
  for (LPCWSTR p = hay;; ++p) {
    // An empty needle matches at once, even at the end of hay.
    if (wstrNCmp(p, needle, n) == 0) return p;
    if (!*p) return nullptr;
  }
}

}  // namespace orv::base
