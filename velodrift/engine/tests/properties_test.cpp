#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "compat/base/codepage.h"
#include "compat/base/wtext.h"
#include "fixtures.h"
#include "testsupport/file_size_limit.h"
#include "velodrift/engine/properties.h"
#include "velodrift/engine/resources.h"
#include "velodrift/engine/strings.h"

using namespace velodrift::engine;

namespace {

std::vector<std::u16string> orderedKeys(Properties& p) {
  LPCWSTR* keys = p.keys();
  std::vector<std::u16string> out;
  for (int i = 0; keys[i]; ++i) out.emplace_back(keys[i]);
  delete[] keys;
  return out;
}

std::u16string str(LPCWSTR s) { return s ? std::u16string(s) : u"<null>"; }

using Keys = std::vector<std::u16string>;

class PropertiesFiles : public TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    mkdirs("game");
  }
  void TearDown() override {
    closeArchives();
    TempRootTest::TearDown();
  }
  // Writes game/<name> and loads it into p.
  bool load(Properties& p, const std::string& name, const std::string& content, PtrVector* keyList = nullptr) {
    writeHost("game/" + name, content);
    return p.load(u"\\game", orv::base::utf8ToWide(name).c_str(), keyList);
  }
};

TEST_F(PropertiesFiles, CommentsAndEmptyLinesKeepTheLayout) {
  Properties p;
  ASSERT_TRUE(load(p, "a.properties", "# note\n\na = 1 // x\n")) << orv::base::wideToUtf8(p.lastError());
  EXPECT_EQ(str(static_cast<LPCWSTR>(p.Hashtable::get(u"_COMMENT_LINE_0"))), u"# note\n");
  EXPECT_EQ(str(static_cast<LPCWSTR>(p.Hashtable::get(u"_EMPTY_LINE_0"))), u"\n");
  EXPECT_EQ(str(p.getString(u"a")), u"1");
  EXPECT_EQ(orderedKeys(p), Keys{u"a"});
  EXPECT_EQ(p.size(), 1);
  EXPECT_EQ(str(p.getFile()), u"\\game\\a.properties");
  ASSERT_TRUE(p.save());
  EXPECT_EQ(readHost("game/a.properties"), "# note\n\na=1\n");
}

TEST_F(PropertiesFiles, LineRules) {
  Properties p;
  PtrVector keyList;
  ASSERT_TRUE(load(p, "b.properties",
                   "   # x\r\n"
                   "=5\n"
                   "k = 1\n"
                   "no separator here\n"
                   "list = 1, \\\n"
                   "   b:2  \n"
                   "url = http://host/path // comment\n"
                   "dir = \\game\\data\n"
                   "{dir}\\file = built\n"
                   "k = 2\n"
                   "  ! bang\n"
                   "last = end \\",
                   &keyList));
  EXPECT_EQ(str(static_cast<LPCWSTR>(p.Hashtable::get(u"_COMMENT_LINE_0"))), u"# x\n");
  EXPECT_EQ(str(static_cast<LPCWSTR>(p.Hashtable::get(u"_COMMENT_LINE_1"))), u"! bang\n");
  EXPECT_EQ(str(p.getString(u"")), u"5");
  EXPECT_EQ(str(p.getString(u"k")), u"2");
  EXPECT_EQ(str(p.getString(u"list")), u"1, b:2");
  EXPECT_EQ(str(p.getString(u"url")), u"http://host/path");
  EXPECT_EQ(str(p.getString(u"\\game\\data\\file")), u"built");
  EXPECT_EQ(str(p.getString(u"last")), u"end \\");  // continuation at the end of the file keeps its backslash
  // k keeps the place of its first line.
  EXPECT_EQ(orderedKeys(p), (Keys{u"", u"k", u"list", u"url", u"dir", u"\\game\\data\\file", u"last"}));
  ASSERT_EQ(keyList.count(), 8);  // every key stored from the file, k twice
  EXPECT_EQ(str(static_cast<LPCWSTR>(keyList.at(1))), u"k");
  EXPECT_EQ(keyList.at(1), keyList.at(6));
}

TEST_F(PropertiesFiles, ExpansionIsKeptAndNeverRunsForever) {
  Properties p;
  ASSERT_TRUE(load(p, "c.properties",
                   "b = x\n"
                   "a = {b}\n"
                   "top = {a}\n"
                   "dir = ..\\resources\n"
                   "file = track.3ds\n"
                   "path = {dir}\\{file}\n"
                   "missing = {nothing}/{file}\n"
                   "self = <{self}>\n"
                   "ping = {pong}\n"
                   "pong = {ping}!\n"
                   "l0 = {l1}\nl1 = {l2}\nl2 = {l3}\nl3 = {l4}\nl4 = {l5}\nl5 = {l6}\nl6 = {l7}\nl7 = {l8}\n"
                   "l8 = {l9}\nl9 = {l10}\nl10 = deep\n"
                   "boom0 = {boom1}{boom1}{boom1}{boom1}\nboom1 = {boom2}{boom2}{boom2}{boom2}\n"
                   "boom2 = {boom3}{boom3}{boom3}{boom3}\nboom3 = {boom4}{boom4}{boom4}{boom4}\n"
                   "boom4 = {boom5}{boom5}{boom5}{boom5}\nboom5 = {boom6}{boom6}{boom6}{boom6}\n"
                   "boom6 = {boom7}{boom7}{boom7}{boom7}\nboom7 = {boom8}{boom8}{boom8}{boom8}\n"
                   "boom8 = 0123456789012345678901234567890123456789\n"));
  EXPECT_EQ(str(p.getString(u"top")), u"x");
  EXPECT_EQ(str(static_cast<LPCWSTR>(p.Hashtable::get(u"top"))), u"x");  // kept expanded
  EXPECT_EQ(str(static_cast<LPCWSTR>(p.Hashtable::get(u"a"))), u"x");
  EXPECT_EQ(str(p.getString(u"path")), u"..\\resources\\track.3ds");
  EXPECT_EQ(str(p.getString(u"missing")), u"{nothing}/{file}");  // a missing name stops the expansion
  EXPECT_EQ(str(p.getString(u"self")), u"<{self}>");
  EXPECT_EQ(str(p.getString(u"ping")), u"{pong}");  // a loop stays as written
  EXPECT_EQ(str(p.getString(u"l0")), u"deep");
  EXPECT_LE(orv::base::wstrLen(p.getString(u"boom0")), 70000u);
  EXPECT_EQ(p.getString(u"absent"), nullptr);
}

// References that come back round through other values: every value on a loop, or leading to one, stays
// as written at every read, instead of taking its partial expansion and growing with each read.
TEST_F(PropertiesFiles, LoopsStayAsWrittenAtEveryRead) {
  Properties p;
  ASSERT_TRUE(load(p, "loop.properties",
                   "a = {b}{b}\nb = {c}{c}\nc = x, y:{a}\n"
                   "ping = {pong}\npong = {ping}!\ntop = {ping} and {b}\n"
                   "file = track.3ds\nfine = {file}\n"));
  for (int read = 0; read < 3; ++read) {
    SCOPED_TRACE(read);
    for (const char16_t* key : {u"a", u"b", u"c", u"top", u"fine", u"ping", u"pong"}) p.getString(key);
    EXPECT_EQ(str(p.getString(u"a")), u"{b}{b}");
    EXPECT_EQ(str(p.getString(u"b")), u"{c}{c}");
    EXPECT_EQ(str(p.getString(u"c")), u"x, y:{a}");
    EXPECT_EQ(str(p.getString(u"ping")), u"{pong}");
    EXPECT_EQ(str(p.getString(u"pong")), u"{ping}!");
    EXPECT_EQ(str(p.getString(u"top")), u"{ping} and {b}");
    EXPECT_EQ(str(p.getString(u"fine")), u"track.3ds");
  }
}

// Keys that differ only where the hash does not look share their hash: each keeps its own value, and
// the store frees them all (no lookup meets a key freed before it, also once the table has grown and
// the oldest key leads their chain).
TEST_F(PropertiesFiles, KeysOfOneHashKeepTheirValuesAndAreFreed) {
  const std::string tail(99, 'a');
  std::string text = "x" + tail + " = 1\ny" + tail + " = 2\nz" + tail + " = 3\n";
  for (int i = 0; i < 50; ++i) text += "more" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  auto p = std::make_unique<Properties>();
  ASSERT_TRUE(load(*p, "hash.properties", text));
  EXPECT_EQ(str(p->getString((u"y" + std::u16string(99, u'a')).c_str())), u"2");
  EXPECT_EQ(str(p->getString((u"z" + std::u16string(99, u'a')).c_str())), u"3");
  p.reset();
}

TEST_F(PropertiesFiles, AttributeLists) {
  Properties p;
  ASSERT_TRUE(load(p, "d.properties",
                   "car = type:Sprite, color:1,2,3, size: 4 ,flag:1, speed:2.5, x:7\n"
                   "empty = a:, b:2\n"
                   "dup = n:1, n:2\n"));
  auto attribute = [&](LPCWSTR key, LPCWSTR name) {
    LPWSTR v = p.getAttribute(key, name);
    std::u16string s = str(v);
    freeString(v);
    return s;
  };
  EXPECT_EQ(attribute(u"car", u"color"), u"1,2,3");
  EXPECT_EQ(attribute(u"car", u"size"), u"4");
  EXPECT_EQ(attribute(u"car", u"none"), u"<null>");
  EXPECT_EQ(attribute(u"nokey", u"size"), u"<null>");
  EXPECT_EQ(attribute(u"empty", u"a"), u"");  // an empty value stands as an item of its own
  EXPECT_EQ(attribute(u"empty", u"b"), u"2");
  EXPECT_EQ(attribute(u"dup", u"n"), u"2");
  EXPECT_EQ(p.getAttributeInt(u"car", u"size"), 4);
  EXPECT_EQ(p.getAttributeInt(u"car", u"none"), -1);
  EXPECT_TRUE(p.getAttributeBool(u"car", u"flag"));
  EXPECT_FALSE(p.getAttributeBool(u"car", u"none"));
  EXPECT_FLOAT_EQ(p.getAttributeFloat(u"car", u"speed"), 2.5f);
  EXPECT_FLOAT_EQ(p.getAttributeFloat(u"car", u"none"), 0.0f);

  p.put(newString(u"xy"), newString(u"x:1, y:2"));
  p.setAttribute(u"xy", u"y", u"5");
  EXPECT_EQ(str(p.getString(u"xy")), u" x:1, y:5");
  p.setAttribute(u"xy", u"z", u"3");
  EXPECT_EQ(str(p.getString(u"xy")), u" x:1, y:5, z:3");
  p.setAttribute(u"nokey", u"z", u"3");
  EXPECT_EQ(p.getString(u"nokey"), nullptr);
}

TEST_F(PropertiesFiles, PutKeepsPlaceAndHandsBackTheOldValue) {
  Properties p;
  EXPECT_EQ(p.put(newString(u"k"), newString(u"1")), nullptr);
  p.put(newString(u"m"), newString(u"2"));
  LPWSTR old = p.put(newString(u"k"), newString(u"3"));
  EXPECT_EQ(str(old), u"1");
  freeString(old);
  EXPECT_EQ(orderedKeys(p), (Keys{u"k", u"m"}));
  LPWSTR value = newString(u"v");
  EXPECT_EQ(p.put(nullptr, value), nullptr);  // nothing stored; the string stays ours
  freeString(value);
  EXPECT_EQ(p.size(), 2);
}

TEST_F(PropertiesFiles, LaterFilesJoinTheOrderAndClearForgetsAll) {
  Properties p;
  PtrVector second;
  ASSERT_TRUE(load(p, "one.properties", "# one\na=1\nb=2\n"));
  ASSERT_TRUE(load(p, "two.properties", "# two\nb=3\nc=4\n", &second));
  EXPECT_EQ(orderedKeys(p), (Keys{u"a", u"b", u"c"}));
  EXPECT_EQ(str(p.getString(u"b")), u"3");
  ASSERT_EQ(second.count(), 2);
  EXPECT_NE(p.Hashtable::get(u"_COMMENT_LINE_1"), nullptr);  // counters count on across loads
  EXPECT_EQ(str(p.getFile()), u"\\game\\two.properties");
  p.clear();
  EXPECT_EQ(p.size(), 0);
  EXPECT_EQ(str(p.getFile()), u"");
  EXPECT_FALSE(p.save());
}

TEST_F(PropertiesFiles, BadFilesAreRefusedAndChangeNothing) {
  Properties p;
  ASSERT_TRUE(load(p, "good.properties", "a=1\n"));
  EXPECT_FALSE(p.load(u"\\game", u"missing.properties"));
  EXPECT_NE(orv::base::wideToUtf8(p.lastError()).find("cannot open"), std::string::npos);
  EXPECT_FALSE(load(p, "binary.properties", std::string("b=2\n") + std::string(1, '\0') + "garbage"));
  EXPECT_NE(orv::base::wideToUtf8(p.lastError()).find("not a text file"), std::string::npos)
      << orv::base::wideToUtf8(p.lastError());
  EXPECT_EQ(orderedKeys(p), Keys{u"a"});
  EXPECT_EQ(p.getString(u"b"), nullptr);
  EXPECT_EQ(str(p.getFile()), u"\\game\\good.properties");
  EXPECT_FALSE(p.load(std::u16string(300, u'x').c_str(), u"f.properties"));
}

// A file beyond the bounds of a properties file (its bytes, its lines) is refused whole and changes
// nothing; a line continued past the longest line a file may have stops joining there; the expansions
// of one store together make and read a bounded number of characters, the rest staying as written.
TEST_F(PropertiesFiles, FilesBeyondTheirBoundsAreRefusedAndExpansionsKeepToTheirs) {
  Properties p;
  ASSERT_TRUE(load(p, "good.properties", "a=1\n"));
  std::string large;
  while (large.size() <= kMaxPropertiesBytes)
    large += "key" + std::to_string(large.size()) + " = " + std::string(90, 'v') + "\n";
  std::string many;
  for (std::size_t i = 0; i <= kMaxPropertiesLines; ++i) many += "k" + std::to_string(i) + "=1\n";
  const struct {
    const char* what;
    std::string text;
    const char* says;
  } refused[] = {
      {"bytes", large, "is larger than 1048576 bytes"},
      {"lines", many, "has more than 16384 lines"},
  };
  for (const auto& r : refused) {
    EXPECT_FALSE(load(p, "big.properties", r.text)) << r.what;
    EXPECT_NE(orv::base::wideToUtf8(p.lastError()).find(r.says), std::string::npos)
        << r.what << ": " << orv::base::wideToUtf8(p.lastError());
    EXPECT_EQ(orderedKeys(p), Keys{u"a"}) << r.what;
  }
  // Exactly at the bound of lines, without a line end at the end: read.
  std::string atBound;
  for (std::size_t i = 0; i < kMaxPropertiesLines; ++i) atBound += (i ? "\nk" : "k") + std::to_string(i) + "=1";
  EXPECT_TRUE(load(p, "bound.properties", atBound)) << orv::base::wideToUtf8(p.lastError());

  Properties q;
  const std::string part(40000, 'x');
  ASSERT_TRUE(load(q, "joined.properties", "a = " + part + "\\\n" + part + "\nb = 2\n"));
  EXPECT_EQ(str(q.getString(u"a")), std::u16string(part.begin(), part.end()) + u"\\");
  EXPECT_EQ(str(q.getString(u"b")), u"2");

  std::string refs = "big = " + std::string(60000, 'y') + "\n";
  for (int i = 0; i < 200; ++i) refs += "k" + std::to_string(i) + " = {big}\n";
  Properties r;
  ASSERT_TRUE(load(r, "refs.properties", refs));
  std::size_t made = 0;
  int expanded = 0;
  for (int i = 0; i < 200; ++i) {
    const std::u16string value = str(r.getString(orv::base::wstrPrintf(u"k%d", i).c_str()));
    if (value != u"{big}") made += value.size(), ++expanded;
  }
  EXPECT_GT(expanded, 10);
  EXPECT_LT(expanded, 200);
  EXPECT_LE(made, kMaxExpansionWork);
}

TEST_F(PropertiesFiles, ASaveThatFailsLeavesTheOldFileWhole) {
  Properties p;
  ASSERT_TRUE(load(p, "s.properties", "score=10\n"));
  freeString(p.put(newString(u"score"), newString(u"99")));
  // A larger copy cannot be written whole (a file-size limit stops it partway, as a full disk would):
  // the old file stays whole, and nothing of the new copy is left beside it.
  Properties big;
  big.setFile(u"\\game\\", u"s.properties");
  for (int i = 0; i < 2000; ++i)
    freeString(big.put(newString(orv::base::utf8ToWide("key" + std::to_string(i)).c_str()), newString(u"some value")));
  bool written;
  {
    orv::testsupport::FileSizeLimit limit(4096);
    written = big.save();
  }
  EXPECT_FALSE(written);
  EXPECT_NE(orv::base::wideToUtf8(big.lastError()).find("the file is unchanged"), std::string::npos)
      << orv::base::wideToUtf8(big.lastError());
  EXPECT_EQ(readHost("game/s.properties"), "score=10\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(host("game")), {}), 1);
  ASSERT_TRUE(p.save()) << orv::base::wideToUtf8(p.lastError());
  EXPECT_EQ(readHost("game/s.properties"), "score=99\n");
  // A file set by name is written, steps folded.
  p.setFile(u"\\game\\sub\\..\\", u"copy.properties");
  EXPECT_EQ(str(p.getFile()), u"\\game\\copy.properties");
  ASSERT_TRUE(p.save());
  EXPECT_EQ(readHost("game/copy.properties"), "score=99\n");
}

// A file is saved in the code page while it holds nothing else; one that holds what the code page cannot (a
// rider's name in Cyrillic) is UTF-8 after its byte-order mark, and reads back as it was, never as question
// marks that other names share.
TEST_F(PropertiesFiles, TextTheCodePageCannotHoldIsSavedAsUtf8AndReadBack) {
  Properties p;
  ASSERT_TRUE(load(p, "n.properties", "# caf\xE9\nname=Caf\xE9\n"));
  ASSERT_TRUE(p.save());
  EXPECT_EQ(readHost("game/n.properties"), "# caf\xE9\nname=Caf\xE9\n") << "as it was";
  freeString(p.put(newString(u"other"), newString(u"\u0418\u0432\u0430\u043d \U0001F3CD")));
  ASSERT_TRUE(p.save());
  EXPECT_EQ(readHost("game/n.properties"),
            "\xEF\xBB\xBF# caf\xC3\xA9\nname=Caf\xC3\xA9\nother=\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xF0\x9F\x8F\x8D\n");
  Properties back;
  ASSERT_TRUE(back.load(u"\\game", u"n.properties")) << orv::base::wideToUtf8(back.lastError());
  EXPECT_EQ(str(back.getString(u"name")), u"Caf\u00E9");
  EXPECT_EQ(str(back.getString(u"other")), u"\u0418\u0432\u0430\u043d \U0001F3CD");
  EXPECT_EQ(orderedKeys(back), (Keys{u"name", u"other"}));
}

TEST_F(PropertiesFiles, ReadFromAnArchiveAndSavedToTheStore) {
  mkdirs("res/GUI");
  ASSERT_TRUE(writeZip(host("res/GUI/manual.zip"), {{"menu.properties", "title=Menu\xE9\n"}}));
  registerArchive(u"manual.zip", u"\\res\\GUI");
  Properties p;
  ASSERT_TRUE(p.load(u"\\res\\GUI\\", u"menu.properties")) << orv::base::wideToUtf8(p.lastError());
  EXPECT_EQ(str(p.getString(u"title")), u"Menu\u00E9");  // the device code page
  EXPECT_FALSE(existsHost("res/GUI/menu.properties"));   // the extracted copy is gone
  ASSERT_TRUE(p.save());
  EXPECT_EQ(readHost("res/GUI/menu.properties"), "title=Menu\xE9\n");
}

TEST(AttributeTables, SplitTrimAndFree) {
  Hashtable* t = parseAttributes(u"junk, \ta : 1 ,b:x:y, c:3,,", u',', u':');
  EXPECT_EQ(str(getAttribute(t, u"a")), u"1");
  EXPECT_EQ(str(getAttribute(t, u"b")), u"x:y");
  EXPECT_EQ(str(getAttribute(t, u"c")), u"3,");  // the separator at the very end adds nothing
  EXPECT_EQ(getAttribute(t, u"junk"), nullptr);
  EXPECT_EQ(t->count(), 3);
  freeAttributes(t);
}

}  // namespace
