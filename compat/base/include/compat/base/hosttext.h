// Host text that is no UTF-8 (names on disk copied from older disks), as utf8ToWide keeps it: each byte
// that is no UTF-8 is the lone low surrogate 0xDC00 + byte (codepage.h).
#pragma once

#include <string>
#include <string_view>

namespace orv::base {

// Whether `text` is UTF-8 throughout (no byte utf8ToWide would have to stand in for).
bool isUtf8(std::string_view text);
// A unit utf8ToWide made for a byte that was no UTF-8; the byte it stands for.
inline bool isEscapedByte(char16_t c) { return c >= 0xDC80 && c <= 0xDCFF; }
inline unsigned char escapedByte(char16_t c) { return static_cast<unsigned char>(c - 0xDC00); }
// The host name (UTF-8, or the bytes it was read from) of a name in wide text; false when the text names
// no host file, because it holds what no host name gives (a lone surrogate of its own, or escaped bytes
// that would read back as another character), so that no two texts name one file.
bool hostNameOf(std::u16string_view name, std::string& host);
// Wide text for the device's code page (speech, the recognizer's words): a byte that was no UTF-8 is
// taken as the code page's character of that byte (an older disk's Latin-1 "\xE9" reads as "é").
std::u16string readableText(std::u16string_view text);

// Text from outside (a file, a tag, a name on disk, a peer, the user) as one row or field of a line-per-row
// output shows it, so that it never breaks the row: a control character (C0, DEL, C1) escaped as \t, \n,
// \r or \xHH (C0 and DEL) or \u00HH (C1), a byte that is no UTF-8 (an escaped byte of wide text) as \xHH,
// and a unit of a broken surrogate pair as \uHHHH; every other character as it is, in UTF-8.
std::string shownText(std::u16string_view text);
std::string shownText(std::string_view utf8);

}  // namespace orv::base
