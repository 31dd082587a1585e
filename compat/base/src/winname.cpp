// What makes a name one that Windows file systems (the handheld's cards) cannot hold.
#include "compat/base/winname.h"

#include "compat/base/codepage.h"

namespace orv::base {

namespace {

constexpr std::u16string_view kRefused = u"\\/:*?\"<>|";

// The names the system keeps for its devices, with or without an extension.
bool isDeviceName(std::u16string_view name) {
  // The stem ends at the first dot, so "con.tar.gz" is tested as "con"; without a dot, find gives
  // npos and the whole name is taken.
  const std::u16string_view stem = name.substr(0, name.find(u'.'));
  std::u16string upper(stem);
  for (char16_t& c : upper)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  for (std::u16string_view kept : {u"CON", u"PRN", u"AUX", u"NUL"})
    if (upper == kept) return true;
  // "COM1" to "COM9" and "LPT1" to "LPT9" are kept, while "COM0" and "COM10" pass.
  return upper.size() == 4 && (upper.compare(0, 3, u"COM") == 0 || upper.compare(0, 3, u"LPT") == 0) &&
         upper[3] >= u'1' && upper[3] <= u'9';
}

}  // namespace

std::string windowsNameFault(std::u16string_view name) {
  // Length is looked at only once the form has no fault. It counts UTF-16 units, so a character
  // beyond 16 bits counts as two.
  if (std::string fault = windowsNameFormFault(name); !fault.empty()) return fault;
  if (name.size() > kMostWindowsNameUnits)
    return "cannot be longer than " + std::to_string(kMostWindowsNameUnits) + " characters";
  return "";
}

// An empty result means no fault, which is also the answer for an empty name.
std::string windowsNameFormFault(std::u16string_view name) {
  std::u16string held;
  bool control = false;
  for (char16_t c : name) {
    if (c < 0x20 || c == 0x7F) control = true;
    else if (kRefused.find(c) != std::u16string_view::npos && held.find(c) == std::u16string::npos) held += c;
  }
  if (!held.empty() || control) {
    std::string list;
    // Each refused character is listed once, in order of appearance, with control characters as
    // one last item: "a?b*?" gives "cannot hold ? or *".
    const std::size_t items = held.size() + (control ? 1 : 0);
    for (std::size_t i = 0; i < items; ++i) {
      if (i != 0) list += i + 1 == items ? " or " : ", ";
      list += i < held.size() ? wideToUtf8(std::u16string(1, held[i])) : "a control character";
    }
    return "cannot hold " + list;
  }
  if (!name.empty() && name.back() == u'.') return "cannot end in a dot";
  if (!name.empty() && name.back() == u' ') return "cannot end in a blank";
  if (isDeviceName(name))
    return "cannot be " + wideToUtf8(name.substr(0, name.find(u'.'))) + ", which the system keeps for a device";
  return "";
}

}  // namespace orv::base
