// Text conversions between the device's single-byte code page (Windows-1252), 16-bit wide text
// (UTF-16) and host text (UTF-8). Characters the target cannot hold become '?'.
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

// UTF-8 <-> UTF-16. Malformed input (bad UTF-8, lone surrogates) becomes '?'.
std::u16string utf8ToWide(std::string_view utf8);
std::string wideToUtf8(std::u16string_view text);

// Conveniences for zero-terminated wide text (nullptr is "").
inline std::string wideToUtf8(LPCWSTR text) { return wideToUtf8(std::u16string_view(text ? text : u"")); }
inline std::string wideToCodePage(LPCWSTR text) { return wideToCodePage(std::u16string_view(text ? text : u"")); }

}  // namespace orv::base
