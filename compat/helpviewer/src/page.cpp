// Reading a help page's file, and the pages that say why one cannot be shown.
#include "page.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "compat/base/codepage.h"
#include "compat/base/hosttext.h"
#include "compat/kernel/file.h"

namespace orv::helpviewer {
namespace {

// A page made here to say why the help cannot be shown.
Document message(const std::u16string& heading, const std::u16string& text) {
  Document d;
  d.title = u"Help";
  d.blocks.push_back(Block{BlockKind::Heading, 1, {}, {Run{heading, -1}}, {}});
  d.blocks.push_back(Block{BlockKind::Paragraph, 0, {}, {Run{text, -1}}, {}});
  return d;
}

// Control bytes other than the blanks never stand in a page of text: a file that holds them was cut,
// overwritten or is no page at all, and its "text" would be drawn as boxes.
bool holdsControlBytes(const std::string& bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f';
  });
}

}  // namespace

bool readPage(const std::u16string& file, const std::u16string& folder, Document* doc) {
  const bool inFolder = file.find(u'\\') == std::u16string::npos && file.find(u'/') == std::u16string::npos;
  // No folder is the device's root, as an install directory that is not named is to the player.
  const std::u16string where = folder.empty() ? u"\\" : folder;
  const std::u16string path = inFolder ? where + (where.back() == u'\\' ? u"" : u"\\") + file : file;
  const std::u16string quoted = u"\"" + file + u"\"";
  auto fail = [&](const char* why, const std::u16string& heading, const std::u16string& text) {
    std::fprintf(stderr, "help viewer: %s %s\n", orv::base::shownText(path).c_str(), why);
    *doc = message(heading, u"The help file " + quoted + text);
    return false;
  };
  HANDLE h = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return fail("cannot be opened", u"Help not found",
                u" is not on this device" + (inFolder ? u" (it belongs in " + where + u")." : u"."));
  std::string bytes;
  char buffer[8192];
  DWORD got = 0;
  bool ok = true;
  while ((ok = ReadFile(h, buffer, sizeof buffer, &got, nullptr) != FALSE) && got > 0 && bytes.size() <= kLargestPage)
    bytes.append(buffer, got);
  CloseHandle(h);
  if (!ok) return fail("cannot be read", u"Help not readable", u" cannot be read.");
  if (bytes.size() > kLargestPage)
    return fail(
        "is too large", u"Help too large",
        u" is larger than the viewer reads (" + orv::base::utf8ToWide(std::to_string(kLargestPage >> 20)) + u" MB).");
  if (holdsControlBytes(bytes))
    return fail("is damaged", u"Help damaged", u" is damaged: it holds bytes that are not text.");
  *doc = readHtml(bytes);
  if (doc->blocks.empty()) return fail("holds no text", u"Help empty", u" holds no text to show.");
  return true;
}

}  // namespace orv::helpviewer
