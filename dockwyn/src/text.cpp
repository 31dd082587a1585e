// Conversions between host text (UTF-8) and the handheld's text (Windows-1252), and device file names.
#include "text.h"

#include <algorithm>
#include <cstring>

#include "compat/base/codepage.h"
#include "compat/base/hosttext.h"
#include "compat/base/wtext.h"

namespace dockwyn {

namespace {

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// ASCII characters a device file name keeps besides letters and digits.
bool keptAscii(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) return true;
  static const char kKept[] = "$%'-_@~!()^#&+,;=[] ";
  return c < 0x80 && c != 0 && std::memchr(kKept, static_cast<int>(c), sizeof kKept - 1) != nullptr;
}

}  // namespace

std::string hostText(std::string_view wire, std::size_t limit) {
  std::string out;
  for (unsigned char byte : wire) {
    std::string one = orv::base::wideToUtf8(std::u16string(1, orv::base::codePageCharToWide(byte)));
    if (out.size() + one.size() > limit) break;
    out += one;
  }
  return out;
}

std::string wireText(std::string_view host) { return orv::base::wideToCodePage(orv::base::utf8ToWide(host)); }

bool wireHolds(std::string_view host) { return orv::base::codePageMissing(orv::base::utf8ToWide(host)).empty(); }

void copyHostText(char* to, std::size_t size, std::string_view wire) {
  if (size == 0) return;
  std::string text = hostText(wire, size - 1);
  std::memcpy(to, text.data(), text.size());
  to[text.size()] = '\0';
}

bool sameWireName(std::string_view a, std::string_view b) { return wireNameKey(a) == wireNameKey(b); }

std::u16string wireNameKey(std::string_view name) {
  std::u16string key = orv::base::codePageToWide(name);
  for (char16_t& c : key) c = orv::base::wcharLower(c);
  return key;
}

std::string deviceFileText(std::string_view host) {
  std::u16string wide = orv::base::utf8ToWide(host);
  std::string out;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char16_t c = wide[i];
    if (c < 0x80) {
      if (keptAscii(c)) out.push_back(static_cast<char>(c));
      continue;
    }
    if (c < 0xA0) continue;                                                             // control characters
    if (isHighSurrogate(c) && i + 1 < wide.size() && isLowSurrogate(wide[i + 1])) ++i;  // one character
    char byte = orv::base::wideCharToCodePage(c);
    out.push_back(byte == '?' ? '_' : byte);
  }
  return out;
}

namespace {

// Text the host gave that can be read: not empty and UTF-8 throughout (bytes that are not, the host's
// text read wrongly, are no title at all).
bool readable(std::string_view host) { return !host.empty() && orv::base::isUtf8(host); }

// What of a title (artist) the name holds: the characters a name can hold. A text that leaves nothing
// that says anything (nothing, dots, blanks, control characters) is no title at all, like one that is
// not UTF-8.
std::string namePart(std::string_view host, const char* none) {
  const std::string kept = readable(host) ? deviceFileText(host) : std::string();
  return kept.find_first_not_of(' ') == std::string::npos ? std::string(none) : kept;
}

}  // namespace

std::string deviceFileStem(std::string_view title, std::string_view artist) {
  return namePart(title, "Unknown Title") + "-" + namePart(artist, "Unknown Artist");
}

}  // namespace dockwyn
