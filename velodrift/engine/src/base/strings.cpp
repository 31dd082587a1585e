/*
 * Works on zero-terminated UTF-16 strings in plain heap arrays. What newString and splitString
 * hand out comes from new[] and belongs to the caller, who returns it through freeString or
 * freeStrings. The trimming, path and replacement helpers edit the caller's buffer in place and
 * never lengthen it, so they need no capacity. parseColor shows how the pieces combine: it trims
 * and splits a copy of its input, then reads the parts with parseInt.
 */
#include "velodrift/engine/strings.h"

#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "compat/base/wtext.h"

namespace velodrift::engine {

LPWSTR newString(LPCWSTR s) { return s ? newString(s, orv::base::wstrLen(s)) : nullptr; }

// The length is not checked against s, so s must hold that many characters; it may hold more, and
// splitKeyValue copies just the key that way.
LPWSTR newString(LPCWSTR s, size_t length) {
  auto* copy = new WCHAR[length + 1];
  if (length) std::memcpy(copy, s, length * sizeof(WCHAR));
  copy[length] = 0;
  return copy;
}

void freeString(LPWSTR s) { delete[] s; }

void freeStrings(LPWSTR* strings, int count) {
  if (!strings) return;
  for (int i = 0; i < count; ++i) delete[] strings[i];
  delete[] strings;
}

bool isOneOf(WCHAR c, LPCWSTR set) {
  if (!set) return false;
  for (; *set; ++set)
    if (*set == c) return true;
  return false;
}

void trimRight(LPWSTR s, LPCWSTR set) {
  if (!s) return;
  size_t n = orv::base::wstrLen(s);
  while (n > 0 && isOneOf(s[n - 1], set)) --n;
  s[n] = 0;
}

void trimLeft(LPWSTR s, LPCWSTR set) {
  if (!s) return;
  size_t skip = 0;
  while (s[skip] && isOneOf(s[skip], set)) ++skip;
  // The ranges overlap, hence memmove, and the extra 1 moves the terminator along.
  if (skip) std::memmove(s, s + skip, (orv::base::wstrLen(s + skip) + 1) * sizeof(WCHAR));
}

void trimChars(LPWSTR s, LPCWSTR set) {
  trimRight(s, set);
  trimLeft(s, set);
}

void normalizePath(LPWSTR path) {
  if (!path) return;
  // The search restarts after each removal because one can bring the next step together:
  // a\b\..\..\c becomes a\..\c and then \c. Each pass drops at least three characters, so the loop
  // ends.
  for (;;) {
    LPCWSTR up = orv::base::wstrStr(path, u"\\..\\");
    if (!up) return;
    size_t at = static_cast<size_t>(up - path);
    // The folder before the step starts after the previous backslash (or at the very start).
    size_t folder = at;
    while (folder > 0 && path[folder - 1] != u'\\') --folder;
    // "a\b\..\c": keep "a\" and continue with "c"; "ab\..\c": nothing before it survives but "\".
    size_t keep = folder;
    size_t rest = at + 4;
    if (keep == 0) {
      path[0] = u'\\';
      keep = 1;
    }
    std::memmove(path + keep, path + rest, (orv::base::wstrLen(path + rest) + 1) * sizeof(WCHAR));
  }
}

// Reads pairs from left to right in a single pass, so a run is halved rather than reduced to one:
// four in a row leave two, and three also leave two.
void collapseDoubled(LPWSTR s, WCHAR c) {
  if (!s) return;
  WCHAR* out = s;
  for (WCHAR* in = s; *in;) {
    *out++ = *in;
    in += (in[0] == c && in[1] == c) ? 2 : 1;
  }
  *out = 0;
}

void replaceChar(LPWSTR s, WCHAR from, WCHAR to) {
  if (!s) return;
  for (; *s; ++s)
    if (*s == from) *s = to;
}

void replaceString(LPWSTR s, LPCWSTR from, LPCWSTR to) {
  if (!s || !from || !to) return;
  size_t n = orv::base::wstrLen(from);
  // Only texts of equal length are exchanged, since the buffer can neither grow nor close a gap;
  // otherwise s stays unchanged.
  if (n == 0 || n != orv::base::wstrLen(to)) return;
  for (LPWSTR p = s; *p;) {
    if (orv::base::wstrNCmp(p, from, n) == 0) {
      std::memcpy(p, to, n * sizeof(WCHAR));
      p += n;
    } else {
      ++p;
    }
  }
}

LPCWSTR findCharWithin(LPCWSTR s, int n, WCHAR c) {
  if (!s || n < 1) return nullptr;
  size_t length = orv::base::wstrLen(s);
  size_t limit = static_cast<size_t>(n) >= length ? length : static_cast<size_t>(n - 1);
  for (size_t i = 0; i < limit; ++i)
    if (s[i] == c) return s + i;
  return nullptr;
}

// With separator ; and required character : the text x:1;2;y:3 gives two items, x:1;2 and y:3.
// With required 0 each segment stands alone, and a;;b gives three items, the middle one empty.
int splitString(LPCWSTR s, LPCWSTR separators, WCHAR required, LPWSTR** out) {
  std::vector<std::u16string> items;
  if (s) {
    size_t length = orv::base::wstrLen(s);
    size_t start = 0;
    for (size_t i = 0; i <= length; ++i) {
      bool end = i == length;
      if (!end && !isOneOf(s[i], separators)) continue;
      if (end && start == length && (start > 0 || length == 0)) break;  // a separator at the very end adds nothing
      std::u16string segment(s + start, i - start);
      // A segment without the required character belongs to the item before it (the whole
      // segment is searched, so "name:" with an empty value still stands on its own).
      if (required && segment.find(required) == std::u16string::npos) {
        // A leading segment without the required character has no item to join and is dropped.
        // Once an item exists, start is above 0, so s[start - 1] is the separator that was cut
        // away.
        if (!items.empty()) {
          items.back() += s[start - 1];
          items.back() += segment;
        }
      } else {
        items.push_back(std::move(segment));
      }
      start = i + 1;
    }
  }
  // At least one slot is allocated, so freeStrings also fits an empty result.
  auto* array = new LPWSTR[items.size() ? items.size() : 1];
  for (size_t i = 0; i < items.size(); ++i) array[i] = newString(items[i].c_str(), items[i].size());
  *out = array;
  return static_cast<int>(items.size());
}

void splitKeyValue(LPWSTR s, WCHAR separator, LPWSTR* key, LPWSTR* value) {
  *key = nullptr;
  *value = nullptr;
  if (!s) return;
  trimChars(s, u" \t");
  LPCWSTR sep = orv::base::wstrChr(s, separator);
  // Without a separator both results stay null, though s has been trimmed by then. The first
  // separator decides: a = b = c gives a and b = c.
  if (!sep) return;
  size_t keyLength = static_cast<size_t>(sep - s);
  while (keyLength > 0 && (s[keyLength - 1] == u' ' || s[keyLength - 1] == u'\t')) --keyLength;
  LPCWSTR v = sep + 1;
  while (*v == u' ' || *v == u'\t') ++v;
  *key = newString(s, keyLength);
  *value = newString(v);
}

int parseInt(LPCWSTR s) {
  if (!s) return 0;
  while (orv::base::wcharIsSpace(*s)) ++s;
  bool negative = false;
  if (*s == u'-' || *s == u'+') negative = *s++ == u'-';
  long long v = 0;
  for (; *s >= u'0' && *s <= u'9'; ++s) {
    v = v * 10 + (*s - u'0');
    // Holding at 2^31 lets -2147483648 through, while the positive side is cut to 2147483647
    // below.
    if (v > 0x80000000LL) v = 0x80000000LL;  // held, not wrapped
  }
  if (negative) v = -v;
  if (v > 0x7FFFFFFFLL) v = 0x7FFFFFFFLL;
  return static_cast<int>(v);
}

DWORD parseColor(LPCWSTR s) {
  if (!s) return 0;
  LPWSTR text = newString(s);
  trimChars(text, u" \t()");
  LPWSTR* parts = nullptr;
  int n = splitString(text, u";", 0, &parts);
  int channel[3] = {0, 0, 0};
  // Missing channels stay 0 and the others are held to 0..255: (300;-5) gives 0xFF0000.
  for (int i = 0; i < 3 && i < n; ++i) {
    int v = parseInt(parts[i]);
    channel[i] = v < 0 ? 0 : (v > 255 ? 255 : v);
  }
  freeStrings(parts, n);
  freeString(text);
  return (static_cast<DWORD>(channel[0]) << 16) | (static_cast<DWORD>(channel[1]) << 8) |
         static_cast<DWORD>(channel[2]);
}

float parseFloat(LPCWSTR s) {
  if (!s) return 0.0f;
  while (orv::base::wcharIsSpace(*s)) ++s;
  // std::from_chars accepts neither leading spaces nor a plus sign, so both are skipped by hand.
  // It stops at the first character that does not fit, so 1.5x reads as 1.5.
  if (*s == u'+') ++s;
  std::string ascii;
  for (; *s && *s < 0x80 && ascii.size() < 64; ++s) ascii += static_cast<char>(*s);
  float v = 0.0f;
  auto result = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
  return result.ec == std::errc() ? v : 0.0f;
}

}  // namespace velodrift::engine
