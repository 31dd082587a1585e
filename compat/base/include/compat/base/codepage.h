// Text conversions between the device's single-byte code page (Windows-1252), 16-bit wide text
// (UTF-16) and host text (UTF-8). Characters the code page cannot hold become '?'; host text leads back
// to the same bytes whatever it holds (see utf8ToWide).
#pragma once

#include <string>
#include <string_view>

#include "compat/base/types.h"

namespace orv::base {

// Windows-1252 <-> UTF-16. Every byte maps to one wide character and back (the five bytes the code
// page leaves undefined map to the control characters of the same value).
std::u16string codePageToWide(std::string_view bytes);
std::string wideToCodePage(std::u16string_view text);
WCHAR codePageCharToWide(unsigned char byte);
// Returns '?' for a character the code page cannot hold.
char wideCharToCodePage(WCHAR c);
// Whether the code page holds `c` (a byte of it reads back as `c`); a unit of a surrogate pair is none.
bool codePageHolds(WCHAR c);
// The first character of `text` that the code page cannot hold (both units of a surrogate pair), or ""
// when it holds them all.
std::u16string codePageMissing(std::u16string_view text);

// UTF-8 <-> UTF-16. Host text (a file name above all) may hold bytes that are no UTF-8 (names copied
// from an older disk in Latin-1): each such byte b (0x80..0xFF) becomes the lone low surrogate
// 0xDC00 + b, which no valid text holds and which the window's font shows as a box, and wideToUtf8
// turns that unit back into the byte. So every host text comes back byte for byte, and two names never
// read alike. Other lone surrogates, which no host text gives, become '?' in host text (hosttext.h has
// the rest of what names on disk need).
std::u16string utf8ToWide(std::string_view utf8);
std::string wideToUtf8(std::u16string_view text);
// UTF-8 cut at its end (a buffer it filled, a bound of bytes), without the bytes of a last character the cut
// left incomplete; text whose end is whole, or that is no UTF-8 near its end, as it is.
std::string_view wholeCharacters(std::string_view cut);

// Conveniences for zero-terminated wide text (nullptr is "").
inline std::string wideToUtf8(LPCWSTR text) { return wideToUtf8(std::u16string_view(text ? text : u"")); }
inline std::string wideToCodePage(LPCWSTR text) { return wideToCodePage(std::u16string_view(text ? text : u"")); }

}  // namespace orv::base
