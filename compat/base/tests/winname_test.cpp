// The names the handheld's file systems refuse, and the words that say why.
#include "compat/base/winname.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowsName, SaysWhatAWindowsFileSystemRefusesInAName) {
  struct Case {
    std::u16string name;
    const char* fault;
  } cases[] = {
      {u"Rock: 80s?.asx", "cannot hold : or ?"},
      {u"a\\b/c*d", "cannot hold \\, / or *"},
      {u"\"quoted\" <x> |y|", "cannot hold \", <, > or |"},
      {u"tab\there", "cannot hold a control character"},
      {u"a:b\x01", "cannot hold : or a control character"},
      {u"Mix.asx.", "cannot end in a dot"},
      {u"Mix ", "cannot end in a blank"},
      {u"CON", "cannot be CON, which the system keeps for a device"},
      {u"con.asx", "cannot be con, which the system keeps for a device"},
      {u"Lpt3.mp3", "cannot be Lpt3, which the system keeps for a device"},
      {std::u16string(256, u'x'), "cannot be longer than 255 characters"},
      // Taken: the names a card holds.
      {std::u16string(255, u'\u00e9'), ""},
      {u"Console.asx", ""},
      {u"COM0.mp3", ""},
      {u"ACDC Live-Band.mp3", ""},
      {u"Caf\u00e9 (Live) [1999] #2, 50% & more; ok=1.asx", ""},
      {u".hidden", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(orv::base::windowsNameFault(c.name), c.fault);
  // Its form alone: a name too long is refused for its length only, one of a refused form for that too.
  EXPECT_EQ(orv::base::windowsNameFormFault(std::u16string(256, u'x')), "");
  EXPECT_EQ(orv::base::windowsNameFormFault(std::u16string(256, u'x') + u"?"), "cannot hold ?");
  EXPECT_EQ(orv::base::windowsNameFormFault(u"Mix."), "cannot end in a dot");
}

}  // namespace
