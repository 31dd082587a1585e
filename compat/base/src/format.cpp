/*
 * Formats printf-style wide text into a caller's buffer or a new string. wstrFormatV walks the
 * format, gathers each conversion's flags, width, precision and size, then fetches the matching
 * argument and passes the text or digits to the padding helpers. Output goes through one bounded
 * writer that keeps counting after the buffer is full, so the result is the full length even when
 * the text is cut. wstrPrintf relies on this: it runs once without a buffer to measure, then again
 * to write.
 */
#include <cstdint>

#include "compat/base/wtext.h"

namespace orv::base {

namespace {

// Writes into a bounded buffer, counting everything that would have been written.
struct Out {
  LPWSTR buf;
  size_t cap;
  size_t len = 0;
  void put(WCHAR c) {
    // The last unit is kept back for the terminator, so cap 4 stores at most three characters
    // while len goes on counting.
    if (buf && len + 1 < cap) buf[len] = c;
    ++len;
  }
  void repeat(WCHAR c, int n) {
    for (int i = 0; i < n; ++i) put(c);
  }
};

struct Conversion {
  bool left = false, zero = false, plus = false, space = false;
  int width = 0;
  // -1 means no precision was given, which differs from an explicit 0.
  int precision = -1;
};

// Zeros go between the prefix and the body so that a sign stays in front of them: -5 under "%6.3d"
// has two zeros and a total of 4, giving two spaces and then "-005".
void emitPadded(Out& out, const Conversion& sp, const WCHAR* prefix, size_t prefixLen, const WCHAR* body,
                size_t bodyLen, int zeros) {
  int total = static_cast<int>(prefixLen + bodyLen) + zeros;
  int pad = sp.width > total ? sp.width - total : 0;
  if (!sp.left) out.repeat(u' ', pad);
  for (size_t i = 0; i < prefixLen; ++i) out.put(prefix[i]);
  out.repeat(u'0', zeros);
  for (size_t i = 0; i < bodyLen; ++i) out.put(body[i]);
  if (sp.left) out.repeat(u' ', pad);
}

void emitInteger(Out& out, const Conversion& sp, bool negative, std::uint64_t magnitude, unsigned base, bool upper) {
  WCHAR digits[24];
  size_t n = 0;
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // Digits come out lowest first and are reversed below; a 64-bit value needs at most 20 in base
  // 10, so 24 slots suffice.
  while (magnitude) {
    digits[n++] = static_cast<WCHAR>(set[magnitude % base]);
    magnitude /= base;
  }
  // A precision of 0 with the value 0 prints no digits, as printf does.
  if (n == 0 && sp.precision != 0) digits[n++] = u'0';
  WCHAR body[24];
  for (size_t i = 0; i < n; ++i) body[i] = digits[n - 1 - i];
  WCHAR sign[1];
  size_t signLen = 0;
  if (negative) sign[signLen++] = u'-';
  else if (sp.plus) sign[signLen++] = u'+';
  else if (sp.space) sign[signLen++] = u' ';
  int zeros = 0;
  // An explicit precision sets the minimum digit count and turns the zero flag off; otherwise that
  // flag fills the width left after sign and digits, so -42 under "%06d" gets three zeros.
  if (sp.precision >= 0) {
    if (sp.precision > static_cast<int>(n)) zeros = sp.precision - static_cast<int>(n);
  } else if (sp.zero && !sp.left && sp.width > static_cast<int>(n + signLen)) {
    zeros = sp.width - static_cast<int>(n + signLen);
  }
  emitPadded(out, sp, sign, signLen, body, n, zeros);
}

}  // namespace

int wstrFormatV(LPWSTR buf, size_t cap, LPCWSTR fmt, va_list args) {
  Out out{buf, cap};
  if (!fmt) fmt = u"";
  bool ok = true;
  for (LPCWSTR p = fmt; *p && ok; ++p) {
    if (*p != u'%') {
      out.put(*p);
      continue;
    }
    ++p;
    Conversion sp;
    for (;; ++p) {
      if (*p == u'-') sp.left = true;
      else if (*p == u'0') sp.zero = true;
      else if (*p == u'+') sp.plus = true;
      else if (*p == u' ') sp.space = true;
      else break;
    }
    if (*p == u'*') {
      sp.width = va_arg(args, int);
      if (sp.width < 0) {
        sp.left = true;
        sp.width = -sp.width;
      }
      ++p;
    } else {
      while (*p >= u'0' && *p <= u'9') sp.width = sp.width * 10 + (*p++ - u'0');
    }
    if (*p == u'.') {
      ++p;
      sp.precision = 0;
      if (*p == u'*') {
        sp.precision = va_arg(args, int);
        if (sp.precision < 0) sp.precision = -1;
        ++p;
      } else {
        while (*p >= u'0' && *p <= u'9') sp.precision = sp.precision * 10 + (*p++ - u'0');
      }
    }
    int longs = 0;
    bool isShort = false;
    while (*p == u'l' || *p == u'h') {
      if (*p == u'l') ++longs;
      else isShort = true;
      ++p;
    }
    switch (*p) {
      case u'%': out.put(u'%'); break;
      case u'c': {
        WCHAR c = static_cast<WCHAR>(va_arg(args, int));
        emitPadded(out, sp, nullptr, 0, &c, 1, 0);
        break;
      }
      case u's': {
        LPCWSTR s = va_arg(args, LPCWSTR);
        if (!s) s = u"(null)";
        size_t n = 0;
        while (s[n] && (sp.precision < 0 || n < static_cast<size_t>(sp.precision))) ++n;
        emitPadded(out, sp, nullptr, 0, s, n, 0);
        break;
      }
      case u'd':
      case u'i': {
        std::int64_t v;
        // Only "ll" reads 64 bits; a single "l" reads an int, just as no prefix does.
        if (longs >= 2) v = va_arg(args, long long);
        else v = static_cast<std::int32_t>(va_arg(args, int));
        if (isShort && longs == 0) v = static_cast<std::int16_t>(v);
        // Adding 1 before negating keeps the lowest 64-bit value from overflowing: -5 becomes -4,
        // then 4, then 5.
        std::uint64_t mag = v < 0 ? static_cast<std::uint64_t>(-(v + 1)) + 1 : static_cast<std::uint64_t>(v);
        emitInteger(out, sp, v < 0, mag, 10, false);
        break;
      }
      case u'u':
      case u'x':
      case u'X': {
        std::uint64_t v;
        if (longs >= 2) v = va_arg(args, unsigned long long);
        else v = static_cast<std::uint32_t>(va_arg(args, unsigned int));
        if (isShort && longs == 0) v = static_cast<std::uint16_t>(v);
        Conversion usp = sp;
        usp.plus = usp.space = false;
        emitInteger(out, usp, false, v, *p == u'u' ? 10 : 16, *p == u'X');
        break;
      }
      default:
        ok = false;  // unknown conversion or format ending inside a conversion
        break;
    }
    // Stops on the terminator here, since the loop's own increment would step past it.
    if (!*p) break;
  }
  // Terminates even after a failed conversion, leaving the text produced before it; "hello" with
  // cap 4 stores "hel" and returns 5.
  if (buf && cap > 0) buf[out.len < cap ? out.len : cap - 1] = 0;
  return ok ? static_cast<int>(out.len) : -1;
}

int wstrFormat(LPWSTR buf, size_t cap, LPCWSTR fmt, ...) {
  va_list args;
  va_start(args, fmt);
  int r = wstrFormatV(buf, cap, fmt, args);
  va_end(args);
  return r;
}

std::u16string wstrPrintf(LPCWSTR fmt, ...) {
  va_list args, again;
  va_start(args, fmt);
  // The measuring pass uses up args, so the writing pass needs its own copy.
  va_copy(again, args);
  int n = wstrFormatV(nullptr, 0, fmt, args);
  va_end(args);
  std::u16string s;
  if (n > 0) {
    // One extra unit makes room for the terminator and is dropped afterwards; a failed format (-1)
    // skips this and yields an empty string.
    s.resize(static_cast<size_t>(n) + 1);
    wstrFormatV(s.data(), s.size(), fmt, again);
    s.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return s;
}

}  // namespace orv::base
