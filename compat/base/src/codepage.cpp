/*
 * Converts text between Windows-1252 bytes, UTF-8 and 16-bit units, and makes a printable form of
 * it for messages. Host text comes in through utf8ToWide, where a byte that is no valid UTF-8
 * becomes a lone trail surrogate, and wideToUtf8 turns such a unit back into its byte, so that odd
 * host names survive the trip. The code page functions work one unit at a time through one table,
 * with '?' for what it lacks. The only data shared between calls is that constant table.
 */
#include "compat/base/codepage.h"

#include <cstdio>

#include "compat/base/hosttext.h"

namespace orv::base {

namespace {
// Windows-1252 bytes 0x80..0x9F; undefined bytes map to the C1 control of the same value.
const WCHAR kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                         0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                         0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
}  // namespace

WCHAR codePageCharToWide(unsigned char byte) {
  if (byte >= 0x80 && byte < 0xA0) return kHigh[byte - 0x80];
  return byte;
}

// The reverse of codePageCharToWide: U+20AC is found at index 0 and gives 0x80. The undefined
// bytes are in the table as well, so U+0081 goes back to 0x81, but U+0080 is not and gives '?'.
char wideCharToCodePage(WCHAR c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == c) return static_cast<char>(0x80 + i);
  return '?';
}

// '?' is also the mark of a failed conversion, so a real question mark is accepted before the
// conversion is asked.
bool codePageHolds(WCHAR c) { return c == u'?' || wideCharToCodePage(c) != '?'; }

std::u16string codePageMissing(std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (codePageHolds(text[i])) continue;
    // A surrogate pair is returned whole, so that the caller can show the character rather than
    // half of it.
    const bool pair =
        text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    return std::u16string(text.substr(i, pair ? 2 : 1));
  }
  return {};
}

std::u16string codePageToWide(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (char b : bytes) out.push_back(codePageCharToWide(static_cast<unsigned char>(b)));
  return out;
}

std::string wideToCodePage(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (WCHAR c : text) out.push_back(wideCharToCodePage(c));
  return out;
}

namespace {

// The length of the UTF-8 sequence at s[i] and the character it holds (in `cp`), or 0 when
// the byte there starts none (overlong forms, encoded surrogates and values beyond Unicode are none).
size_t decodeOne(std::string_view s, size_t i, char32_t& cp) {
  const unsigned char b = static_cast<unsigned char>(s[i]);
  size_t extra;
  if (b < 0x80) {
    cp = b;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII; likewise a
    // lead above 0xF4 would pass U+10FFFF.
    return 1;
  } else if (b >= 0xC2 && b <= 0xDF) {
    cp = b & 0x1F;
    extra = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    cp = b & 0x0F;
    extra = 2;
  } else if (b >= 0xF0 && b <= 0xF4) {
    cp = b & 0x07;
    extra = 3;
  } else {
    return 0;
  }
  // The count includes the lead byte, so it must exceed `extra`: E2 82 at the end has 2 bytes left
  // where 3 are needed, and is refused.
  if (s.size() - i <= extra) return 0;
  for (size_t j = 1; j <= extra; ++j) {
    const unsigned char c = static_cast<unsigned char>(s[i + j]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  if (extra == 1 && cp < 0x80) return 0;
  // Refuses E0 80 80, an overlong zero, and ED A0 80, which would give the surrogate 0xD800.
  if (extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
  if (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
  return extra + 1;
}

}  // namespace

std::u16string utf8ToWide(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    const size_t n = decodeOne(s, i, cp);
    if (n == 0) {  // a byte that is no UTF-8 stands for itself
      // Only bytes from 0x80 up fail to decode, so the unit lies in 0xDC80 to 0xDCFF: 0xFF becomes
      // 0xDCFF. Just this byte is consumed, and decoding resumes at the next one.
      out.push_back(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(s[i])));
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // For U+1F600 the rest is 0xF600, which gives the pair D83D DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
  return out;
}

bool isUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    char32_t cp = 0;
    const size_t n = decodeOne(s, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Tested by a round trip. It fails for a lone surrogate written as '?', and for escaped bytes that
// together spell valid UTF-8, as they read back as one character. `host` is filled in either case.
bool hostNameOf(std::u16string_view name, std::string& host) {
  host = wideToUtf8(name);
  return utf8ToWide(host) == name;
}

std::u16string readableText(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out)
    if (isEscapedByte(c)) c = codePageCharToWide(escapedByte(c));
  return out;
}

// Characters shown as they are gather in a run that is converted in one piece when an escape
// interrupts it or the text ends. A backslash in the text is not escaped, so the result is for
// reading, not for converting back.
std::string shownText(std::u16string_view text) {
  std::string shown;
  shown.reserve(text.size());
  std::size_t run = 0;  // where the characters shown as they are begin
  auto escape = [&](std::size_t at, const char* form, unsigned value) {
    shown += wideToUtf8(text.substr(run, at - run));
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, form, value);
    shown += escaped;
    run = at + 1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const bool lead = c >= 0xD800 && c <= 0xDBFF, trail = c >= 0xDC00 && c <= 0xDFFF;
    if (lead && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;  // a pair: one character past 16-bit text, shown as it is
    } else if (c == '\t' || c == '\n' || c == '\r') {
      escape(i, c == '\t' ? "\\t" : c == '\n' ? "\\n" : "\\r", 0);
    } else if (c < 0x20 || c == 0x7F) {
      escape(i, "\\x%02X", c);
    } else if (c >= 0x80 && c <= 0x9F) {
      escape(i, "\\u%04X", c);
    } else if (isEscapedByte(c)) {
      escape(i, "\\x%02X", escapedByte(c));
    } else if (lead || trail) {
      escape(i, "\\u%04X", c);
    }
  }
  return shown + wideToUtf8(text.substr(run));
}

std::string shownText(std::string_view utf8) { return shownText(utf8ToWide(utf8)); }

std::string wideToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    // Pairs are tested first, because a pair's trail may look like an escaped byte: U+1F480 is
    // D83D DC80.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (isEscapedByte(text[i])) {
      out.push_back(static_cast<char>(escapedByte(text[i])));
      continue;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      out.push_back('?');
      continue;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// Drops a last character whose bytes were cut short: a text ending in E2 82 loses both bytes, as
// E2 announces three. A complete last character stays, and so does an ending of four or more
// continuation bytes.
std::string_view wholeCharacters(std::string_view cut) {
  // The lead byte of the last character, at most three bytes before the end, and the bytes it announces.
  for (std::size_t back = 1; back <= 4 && back <= cut.size(); ++back) {
    const unsigned char byte = static_cast<unsigned char>(cut[cut.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? cut.substr(0, cut.size() - back) : cut;
  }
  return cut;
}

}  // namespace orv::base
