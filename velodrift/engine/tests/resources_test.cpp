#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "compat/base/codepage.h"
#include "compat/base/wtext.h"
#include "fixtures.h"
#include "testsupport/at_open.h"
#include "testsupport/name_swap.h"
#include "velodrift/engine/resources.h"

using namespace velodrift::engine;

namespace {

std::string readAll(std::FILE* f) {
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

class Resources : public TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    mkdirs("Velodrift/bin");
    mkdirs("Velodrift/resources/GUI");
    mkdirs("Velodrift/resources/scenes");
  }
  void TearDown() override {
    closeArchives();
    TempRootTest::TearDown();
  }
  // The names in a host folder below the root, sorted.
  std::vector<std::string> namesIn(const std::string& relative) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(host(relative))) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Opens, reads and closes a resource file; "<null>" when it cannot be opened.
  std::string read(LPCWSTR path) {
    std::FILE* f = openResourceFile(path, u"rb");
    if (!f) return "<null>";
    std::string s = readAll(f);
    EXPECT_EQ(closeResourceFile(f), 0);
    return s;
  }
};

TEST_F(Resources, FoldedPathsAreTakenFromTheArchiveOfTheirFolder) {
  ASSERT_TRUE(writeZip(host("Velodrift/resources/GUI/manual.zip"), {{"menu.properties", "title=Menu\n"}}));
  ASSERT_TRUE(writeZip(host("Velodrift/resources/scenes/scenes.zip"), {{"menu.properties", "wrong archive"}}));
  registerArchive(u"manual.zip", u"\\Velodrift\\bin\\..\\resources\\GUI");
  registerArchive(u"scenes.zip", u"\\Velodrift\\bin\\..\\resources\\scenes\\");
  EXPECT_EQ(registeredArchiveCount(), 2);

  std::FILE* f = openResourceFile(u"\\Velodrift\\bin\\..\\resources\\GUI\\x\\..\\MENU.properties", u"rb");
  ASSERT_NE(f, nullptr) << orv::base::wideToUtf8(resourceErrorText());
  EXPECT_EQ(readAll(f), "title=Menu\n");
  EXPECT_TRUE(existsHost("Velodrift/resources/GUI/menu.properties"));  // the extracted copy, under its stored name
  EXPECT_EQ(closeResourceFile(f), 0);
  EXPECT_FALSE(existsHost("Velodrift/resources/GUI/menu.properties"));  // gone again
  EXPECT_EQ(orv::base::wideToUtf8(resourceErrorText()), "");
}

TEST_F(Resources, TheStoreComesFirstAndItsFilesStay) {
  ASSERT_TRUE(writeZip(host("Velodrift/resources/GUI/manual.zip"), {{"a.txt", "archive"}}));
  writeHost("Velodrift/resources/GUI/a.txt", "store");
  registerArchive(u"manual.zip", u"\\Velodrift\\resources\\GUI");
  EXPECT_EQ(read(u"\\Velodrift\\resources\\GUI\\a.txt"), "store");
  EXPECT_EQ(read(u"\\Velodrift\\resources\\\\GUI\\\\a.txt"), "store");
  EXPECT_TRUE(existsHost("Velodrift/resources/GUI/a.txt"));
  // Opened for writing: never recorded, never deleted.
  std::FILE* w = openResourceFile(u"\\Velodrift\\resources\\GUI\\b.txt", u"wb");
  ASSERT_NE(w, nullptr);
  closeResourceFile(w);
  EXPECT_TRUE(existsHost("Velodrift/resources/GUI/b.txt"));
}

TEST_F(Resources, MembersInSubFoldersAndLargeMembers) {
  std::string big;
  for (int i = 0; i < 60000; ++i) big += static_cast<char>('a' + (i * 7) % 26);
  ASSERT_TRUE(writeZip(host("Velodrift/resources/scenes/scenes.zip"),
                       {{"tracks/", ""}, {"tracks/alpine/track.properties", "name=Alpine\n"}, {"big.bin", big}}));
  registerArchive(u"scenes.zip", u"\\Velodrift\\resources\\scenes");
  std::FILE* f = openResourceFile(u"\\Velodrift\\resources\\scenes\\tracks\\alpine\\track.properties", u"rb");
  ASSERT_NE(f, nullptr) << orv::base::wideToUtf8(resourceErrorText());
  EXPECT_EQ(readAll(f), "name=Alpine\n");
  EXPECT_TRUE(existsHost("Velodrift/resources/scenes/tracks/alpine/track.properties"));
  closeResourceFile(f);
  EXPECT_FALSE(existsHost("Velodrift/resources/scenes/tracks/alpine/track.properties"));
  EXPECT_EQ(read(u"\\Velodrift\\resources\\scenes\\big.bin"), big);
  // A folder entry is no file.
  EXPECT_EQ(read(u"\\Velodrift\\resources\\scenes\\tracks\\"), "<null>");
}

TEST_F(Resources, LaterArchivesFirstThenEarlierOnes) {
  ASSERT_TRUE(writeZip(host("Velodrift/resources/GUI/first.zip"), {{"x.txt", "first"}, {"y.txt", "only first"}}));
  ASSERT_TRUE(writeZip(host("Velodrift/resources/GUI/second.zip"), {{"x.txt", "second"}}));
  registerArchive(u"first.zip", u"\\Velodrift\\resources\\GUI");
  registerArchive(u"second.zip", u"\\Velodrift\\resources\\GUI");
  EXPECT_EQ(read(u"\\Velodrift\\resources\\GUI\\x.txt"), "second");
  EXPECT_EQ(read(u"\\Velodrift\\resources\\GUI\\y.txt"), "only first");
  EXPECT_EQ(read(u"\\Velodrift\\resources\\scenes\\x.txt"), "<null>");  // no archive for that folder
  EXPECT_NE(orv::base::wideToUtf8(resourceErrorText()).find("neither on the store nor in an archive"),
            std::string::npos);
}

TEST_F(Resources, MissingAndDamagedMembersGiveNoFileAndSayWhy) {
  ZipMember stored{"level.properties", "speed=100 and some more text to damage\n", true};
  ASSERT_TRUE(writeZip(host("Velodrift/resources/GUI/manual.zip"), {stored}));
  // Damage one byte of the stored data: the copy fails its CRC check.
  std::string bytes = readHost("Velodrift/resources/GUI/manual.zip");
  size_t at = bytes.find("speed=100");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'S';
  writeHost("Velodrift/resources/GUI/manual.zip", bytes);
  registerArchive(u"manual.zip", u"\\Velodrift\\resources\\GUI");

  EXPECT_EQ(read(u"\\Velodrift\\resources\\GUI\\level.properties"), "<null>");
  std::string why = orv::base::wideToUtf8(resourceErrorText());
  EXPECT_NE(why.find("CRC mismatch"), std::string::npos) << why;
  EXPECT_NE(why.find("level.properties"), std::string::npos) << why;
  // Nothing of it is left: no copy, no part, no note.
  EXPECT_EQ(namesIn("Velodrift/resources/GUI"), std::vector<std::string>{"manual.zip"});

  EXPECT_EQ(read(u"\\Velodrift\\resources\\GUI\\absent.properties"), "<null>");
  why = orv::base::wideToUtf8(resourceErrorText());
  EXPECT_NE(why.find("not in the archive (-100)"), std::string::npos) << why;
}

// What is not there at all (neither on the store nor in an archive) is told apart from what is there and
// cannot be opened, which the error text says as what it is: the boxes of the loaders choose their words by it.
TEST_F(Resources, WhatIsThereAndCannotBeOpenedIsToldApartFromWhatIsNotThere) {
  ZipMember stored{"damaged.txt", "some text to damage in the archive\n", true};
  ASSERT_TRUE(writeZip(host("Velodrift/resources/GUI/manual.zip"), {stored}));
  std::string bytes = readHost("Velodrift/resources/GUI/manual.zip");
  bytes[bytes.find("some text")] = 'S';
  writeHost("Velodrift/resources/GUI/manual.zip", bytes);
  registerArchive(u"manual.zip", u"\\Velodrift\\resources\\GUI");
  writeHost("Velodrift/resources/GUI/there.txt", "there");
  writeHost("Velodrift/resources/GUI/locked.txt", "locked");
  std::filesystem::permissions(host("Velodrift/resources/GUI/locked.txt"), std::filesystem::perms::none);
  // A link another user could redirect (into a folder they may write) is not followed.
  orv::testsupport::TempFolder shared;
  std::filesystem::permissions(shared.path(), std::filesystem::perms::all);
  std::ofstream(shared.path() + "/there.txt") << "there";
  std::filesystem::create_symlink(shared.path() + "/there.txt", host("Velodrift/resources/GUI/link.txt"));
  mkdirs("Velodrift/resources/GUI/folder.txt");
  struct Case {
    LPCWSTR path;
    bool absent;
    const char* says;  // in the error text
  };
  const Case cases[] = {
      {u"\\Velodrift\\resources\\scenes\\none.txt", true, "neither on the store nor in an archive"},
      {u"\\Velodrift\\resources\\GUI\\none.txt", true, "not in the archive (-100)"},
      {u"\\Velodrift\\resources\\GUI\\damaged.txt", false, "CRC mismatch"},
      {u"\\Velodrift\\resources\\GUI\\link.txt", false, "it is a symbolic link, which the game does not follow"},
      {u"\\Velodrift\\resources\\GUI\\folder.txt", false, "it is a folder, not a regular file"},
      {u"\\Velodrift\\resources\\GUI\\locked.txt", false, "the device refuses it: access denied"},
      {u"\\..\\outside.txt", false, "the device refuses it: access denied"},  // above the device's root
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(orv::base::wideToUtf8(c.path));
    // Whoever may read every file (the superuser) reads the locked one.
    if (geteuid() == 0 && orv::base::wstrStr(c.path, u"locked")) continue;
    EXPECT_EQ(read(c.path), "<null>");
    EXPECT_EQ(resourceAbsent(), c.absent);
    EXPECT_NE(orv::base::wideToUtf8(resourceErrorText()).find(c.says), std::string::npos)
        << orv::base::wideToUtf8(resourceErrorText());
  }
  EXPECT_EQ(read(u"\\Velodrift\\resources\\GUI\\there.txt"), "there");
  EXPECT_FALSE(resourceAbsent());
}

TEST_F(Resources, ATruncatedOrMissingArchiveIsLeftOut) {
  ASSERT_TRUE(writeZip(host("Velodrift/resources/GUI/manual.zip"), {{"a.txt", "aaaa"}}));
  std::string bytes = readHost("Velodrift/resources/GUI/manual.zip");
  writeHost("Velodrift/resources/GUI/manual.zip", bytes.substr(0, bytes.size() / 2));
  registerArchive(u"manual.zip", u"\\Velodrift\\resources\\GUI");
  registerArchive(u"nowhere.zip", u"\\Velodrift\\resources\\GUI");
  EXPECT_EQ(registeredArchiveCount(), 0);
  EXPECT_EQ(read(u"\\Velodrift\\resources\\GUI\\a.txt"), "<null>");
}

// An archive is whole only when every member reads back to its CRC; one cut short, of other bytes or
// with a spoiled member is damaged; a missing one is neither.
TEST_F(Resources, AnArchiveIsCheckedWholeMemberByMember) {
  const struct {
    const char* what;
    std::function<std::string(const std::string&)> change;
    int expected;
  } cases[] = {
      {"whole", [](const std::string& b) { return b; }, 1},
      {"cut short", [](const std::string& b) { return b.substr(0, b.size() - 10); }, 0},
      {"other bytes", [](const std::string& b) { return std::string(b.size(), 'x'); }, 0},
      {"a spoiled member",
       [](const std::string& b) {
         std::string spoiled = b;
         spoiled[spoiled.find("speed=100")] = 'S';
         return spoiled;
       },
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(writeZip(host("Velodrift/resources/GUI/manual.zip"),
                         {{"a.txt", "aaaa"}, {"level.properties", "speed=100 and more\n", true}}));
    writeHost("Velodrift/resources/GUI/manual.zip", c.change(readHost("Velodrift/resources/GUI/manual.zip")));
    EXPECT_EQ(checkArchive(u"manual.zip", u"\\Velodrift\\bin\\..\\resources\\GUI"), c.expected);
  }
  EXPECT_EQ(checkArchive(u"nowhere.zip", u"\\Velodrift\\resources\\GUI"), -1);
}

// An archive beyond what one may hold is damaged, said in words: a member that unpacks to more than
// its bound (whatever the archive says of its size), members that unpack to more together, more
// members, a member's name too long. Nothing of a member beyond its bound reaches the store; one at
// the bounds is whole and read.
TEST_F(Resources, ArchivesBeyondTheirBoundsAreDamagedAndNothingBeyondReachesTheStore) {
  const std::size_t big = static_cast<std::size_t>(kMaxMemberBytes) + 1;
  std::vector<ZipMember> many;
  for (int i = 0; i <= kMaxArchiveMembers; ++i) many.push_back({"m" + std::to_string(i), "x"});
  std::vector<ZipMember> together;
  for (int i = 0; i < 5; ++i) together.push_back({"part" + std::to_string(i), "", false, 15u << 20});
  const struct {
    const char* what;
    std::vector<ZipMember> members;
    const char* says;  // empty: whole
  } cases[] = {
      {"a member one byte beyond",
       {{"a.txt", "aaaa"}, {"big.bin", "", false, big}},
       "its member \"big.bin\" unpacks to more than 16777216 bytes (16 MiB at most)"},
      {"a member that says it is small", {{"big.bin", "", false, big, 100}}, "it is not a whole zip archive"},
      {"a member that says it is large",
       {{"big.bin", "tiny", false, 0, 1LL << 31}},
       "its member \"big.bin\" unpacks to more than 16777216 bytes (16 MiB at most)"},
      {"members beyond it together", together,
       "its members unpack to more than 67108864 bytes together (64 MiB at most)"},
      {"one member too many", many, "it lists 1025 members, more than an archive may hold (1024 at most)"},
      {"a name too long",
       {{std::string(kMaxMemberName + 1, 'n'), "x"}},
       "a member's name is longer than 255 characters"},
      {"a member at the bound", {{"a.txt", "aaaa"}, {"big.bin", "", false, big - 1}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    closeArchives();
    ASSERT_TRUE(writeZip(host("Velodrift/resources/scenes/scenes.zip"), c.members));
    std::u16string why;
    EXPECT_EQ(checkArchive(u"scenes.zip", u"\\Velodrift\\resources\\scenes", &why), *c.says ? 0 : 1);
    EXPECT_EQ(orv::base::wideToUtf8(why), c.says);
    registerArchive(u"scenes.zip", u"\\Velodrift\\resources\\scenes");
    if (std::string(c.what) == "one member too many") {
      EXPECT_EQ(registeredArchiveCount(), 0);
      continue;
    }
    std::FILE* f = openResourceFile(u"\\Velodrift\\resources\\scenes\\big.bin", u"rb");
    if (!*c.says) {
      ASSERT_NE(f, nullptr);
      std::fseek(f, 0, SEEK_END);
      EXPECT_EQ(std::ftell(f), static_cast<long>(big - 1));
      closeResourceFile(f);
    } else if (f) {
      // Read, it is never more than the bound (the library stops at the size the archive gives).
      std::fseek(f, 0, SEEK_END);
      EXPECT_LE(std::ftell(f), static_cast<long>(kMaxMemberBytes));
      closeResourceFile(f);
    }
    if (std::string(c.what) == "a member one byte beyond") {
      EXPECT_NE(
          orv::base::wideToUtf8(resourceErrorText()).find("the member unpacks to more than 16777216 bytes (-110)"),
          std::string::npos)
          << orv::base::wideToUtf8(resourceErrorText());
    }
    EXPECT_EQ(namesIn("Velodrift/resources/scenes"), std::vector<std::string>{"scenes.zip"});
  }
}

TEST_F(Resources, MemberNamesNeverLeaveTheirFolder) {
  ASSERT_TRUE(writeZip(host("Velodrift/resources/GUI/evil.zip"),
                       {{"a/../../escaped.txt", "out"}, {"/abs.txt", "abs"}, {"ok.txt", "fine"}}));
  registerArchive(u"evil.zip", u"\\Velodrift\\resources\\GUI");
  EXPECT_EQ(read(u"\\Velodrift\\resources\\GUI\\a/../../escaped.txt"), "<null>");
  EXPECT_FALSE(existsHost("Velodrift/resources/escaped.txt"));
  EXPECT_EQ(read(u"\\Velodrift\\resources\\GUI\\ok.txt"), "fine");

  // Asked directly, the stored names are refused as well.
  unzFile zip = unzOpen64(host("Velodrift/resources/GUI/evil.zip").c_str());
  ASSERT_NE(zip, nullptr);
  EXPECT_EQ(extractArchiveMember(zip, u"a/../../escaped.txt", u"/Velodrift/resources/GUI/"), UNZ_BADZIPFILE);
  EXPECT_EQ(extractArchiveMember(zip, u"/abs.txt", u"/Velodrift/resources/GUI/"), UNZ_BADZIPFILE);
  EXPECT_EQ(extractArchiveMember(zip, std::u16string(300, u'n').c_str(), u"/Velodrift/resources/GUI/"), UNZ_PARAMERROR);
  EXPECT_EQ(extractArchiveMember(zip, u"absent.txt", u"/Velodrift/resources/GUI/"), UNZ_END_OF_LIST_OF_FILE);
  unzClose(zip);
  EXPECT_FALSE(existsHost("Velodrift/resources/escaped.txt"));

  struct Case {
    LPCWSTR path;
    bool contained;
  } cases[] = {{u"a.txt", true}, {u"a/b/c.txt", true}, {u"a..b/c", true},    {u"", false},
               {u"../a", false}, {u"a/../b", false},   {u"a/./b", false},    {u"/a", false},
               {u"\\a", false},  {u"C:a", false},      {u"a\\..\\b", false}, {u"..", false}};
  for (const Case& c : cases) EXPECT_EQ(isContainedPath(c.path), c.contained) << orv::base::wideToUtf8(c.path);
}

// A member is unpacked beside its place under a part's name of its own, made exclusively, noted, and put
// at its name only where nothing is: what stands there by then (put by another program after the store
// was asked) is never replaced nor written through. A file, a link to a file outside the root, a link to
// nothing: the unpacking is refused, naming what is in its way, and leaves nothing of its own; with it
// gone the member unpacks, its copy and note going again at its close.
TEST_F(Resources, AnUnpackedCopyNeverReplacesNorGoesThroughWhatIsAtItsName) {
  orv::testsupport::TempFolder outside;
  const std::string victim = outside.path() + "/victim";
  std::ofstream(victim) << "victim";
  mkdirs("Velodrift/resources/GUI/manual");
  ASSERT_TRUE(writeZip(host("Velodrift/resources/GUI/manual.zip"), {{"manual/index.properties", "title=Manual\n"}}));
  const std::string page = host("Velodrift/resources/GUI/manual/index.properties");
  struct Case {
    const char* what;
    std::function<void()> put;
    const char* says;
  };
  const Case cases[] = {
      {"a file", [&] { std::ofstream(page) << "the user's page"; },
       "holds a file already, which the game does not replace"},
      {"a link to a file outside", [&] { std::filesystem::create_symlink(victim, page); },
       "is a symbolic link, which the game does not follow"},
      {"a link to nothing", [&] { std::filesystem::create_symlink(outside.path() + "/none", page); },
       "is a symbolic link, which the game does not follow"},
  };
  unzFile zip = unzOpen64(host("Velodrift/resources/GUI/manual.zip").c_str());
  ASSERT_NE(zip, nullptr);
  registerArchive(u"manual.zip", u"\\Velodrift\\resources\\GUI");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.put();
    EXPECT_EQ(extractArchiveMember(zip, u"manual/index.properties", u"/Velodrift/resources/GUI/"), kUnpackBlocked);
    EXPECT_EQ(openFromArchives(u"\\Velodrift\\resources\\GUI\\manual\\index.properties", u"rb"), nullptr);
    const std::string why = orv::base::wideToUtf8(resourceErrorText());
    EXPECT_NE(why.find("\\GUI\\manual\\index.properties', where it is put, " + std::string(c.says)), std::string::npos)
        << why;
    EXPECT_EQ(namesIn("Velodrift/resources/GUI/manual"), std::vector<std::string>{"index.properties"});
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "victim");
    std::filesystem::remove(page);
  }
  unzClose(zip);
  std::FILE* f = openResourceFile(u"\\Velodrift\\resources\\GUI\\manual\\index.properties", u"rb");
  ASSERT_NE(f, nullptr) << orv::base::wideToUtf8(resourceErrorText());
  EXPECT_EQ(readAll(f), "title=Manual\n");
  EXPECT_EQ(namesIn("Velodrift/resources/GUI/manual"),
            (std::vector<std::string>{".index.properties.unpacked", "index.properties"}));
  EXPECT_EQ(closeResourceFile(f), 0);
  EXPECT_TRUE(namesIn("Velodrift/resources/GUI/manual").empty());
}

// What a kill left of an unpacking is taken away when the archive is registered again (the next start),
// and only that: a copy whose bytes are still those its note holds and the note, the parts of the
// archive's members (and of their notes) as a save names them. A copy changed since, a file the user put
// at a member's name (the store shows it first), a part of another name and a note of another file stay.
TEST_F(Resources, WhatAKillLeftOfAnUnpackingGoesAtTheNextRegistrationAndNothingElse) {
  mkdirs("Velodrift/resources/GUI/manual");
  ASSERT_TRUE(writeZip(host("Velodrift/resources/GUI/manual.zip"), {{"manual/index.properties", "title=Manual\n"},
                                                                    {"manual/keys.txt", "keys"},
                                                                    {"manual/menus.txt", "menus"},
                                                                    {"manual/user.txt", "the archive's"}}));
  registerArchive(u"manual.zip", u"\\Velodrift\\resources\\GUI");
  // Copies left as a kill leaves them: opened and never closed.
  for (LPCWSTR member :
       {u"\\Velodrift\\resources\\GUI\\manual\\index.properties", u"\\Velodrift\\resources\\GUI\\manual\\keys.txt"}) {
    std::FILE* f = openResourceFile(member, u"rb");
    ASSERT_NE(f, nullptr) << orv::base::wideToUtf8(resourceErrorText());
    std::fclose(f);
  }
  closeArchives();
  const std::string folder = "Velodrift/resources/GUI/manual/";
  writeHost(folder + "keys.txt", "keys changed since");
  writeHost(folder + "user.txt", "the user's own");
  writeHost(folder + ".menus.txt.1a2b3c.part", "men");
  writeHost(folder + "..index.properties.unpacked.4d5e.part", "0123");
  writeHost(folder + ".other.txt.1a2b.part", "another file's");
  writeHost(folder + ".notes.txt.unpacked", "the user's notes\n");
  writeHost(folder + "notes.txt", "the user's");
  registerArchive(u"manual.zip", u"\\Velodrift\\resources\\GUI");
  EXPECT_EQ(namesIn(folder), (std::vector<std::string>{".notes.txt.unpacked", ".other.txt.1a2b.part", "keys.txt",
                                                       "notes.txt", "user.txt"}));
  EXPECT_EQ(readHost(folder + "keys.txt"), "keys changed since");
  EXPECT_EQ(read(u"\\Velodrift\\resources\\GUI\\manual\\user.txt"), "the user's own");
  EXPECT_EQ(read(u"\\Velodrift\\resources\\GUI\\manual\\index.properties"), "title=Manual\n");
  EXPECT_EQ(namesIn(folder), (std::vector<std::string>{".notes.txt.unpacked", ".other.txt.1a2b.part", "keys.txt",
                                                       "notes.txt", "user.txt"}));
}

// What a kill left of an unpacking in a folder that the player has since made a link to another place (their
// own, to a folder of theirs) stays there: the game unpacks nothing through a link, and takes nothing away
// through one.
TEST_F(Resources, NothingIsTakenAwayThroughALink) {
  mkdirs("Velodrift/resources/GUI/manual");
  ASSERT_TRUE(writeZip(host("Velodrift/resources/GUI/manual.zip"), {{"manual/index.properties", "title=Manual\n"}}));
  registerArchive(u"manual.zip", u"\\Velodrift\\resources\\GUI");
  std::FILE* f = openResourceFile(u"\\Velodrift\\resources\\GUI\\manual\\index.properties", u"rb");
  ASSERT_NE(f, nullptr) << orv::base::wideToUtf8(resourceErrorText());
  std::fclose(f);  // left as a kill leaves it
  closeArchives();
  const std::vector<std::string> left = namesIn("Velodrift/resources/GUI/manual");
  ASSERT_EQ(left, (std::vector<std::string>{".index.properties.unpacked", "index.properties"}));
  ASSERT_EQ(::rename(host("Velodrift/resources/GUI/manual").c_str(), host("elsewhere").c_str()), 0);
  ASSERT_EQ(::symlink(host("elsewhere").c_str(), host("Velodrift/resources/GUI/manual").c_str()), 0);
  registerArchive(u"manual.zip", u"\\Velodrift\\resources\\GUI");
  EXPECT_EQ(namesIn("elsewhere"), left);
  closeArchives();
}

// A page whose name is changed into a named pipe, or a link to a file outside the root in a folder other
// users may write, the moment before its open: no open waits on the pipe (the releaser lets one that does
// go, so that the test ends either way) or reads the file outside; each is refused, saying what was there.
TEST_F(Resources, APageChangedIntoAPipeOrALinkAtItsOpenIsRefused) {
  orv::testsupport::TempFolder outside;
  std::filesystem::permissions(outside.path(), std::filesystem::perms::all);
  const std::string pipe = outside.path() + "/pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  std::ofstream(outside.path() + "/secret") << "secret";
  ASSERT_EQ(link(pipe.c_str(), host("Velodrift/resources/GUI/pipe").c_str()), 0);
  ASSERT_EQ(symlink((outside.path() + "/secret").c_str(), host("Velodrift/resources/GUI/link").c_str()), 0);
  orv::testsupport::PipeReleaser releaser(pipe);
  writeHost("Velodrift/resources/GUI/page.properties", "title=Page\n");
  const struct {
    const char* spare;
    const char* says;
  } cases[] = {{"pipe", "it is a named pipe, not a regular file"},
               {"link", "it is a symbolic link, which the game does not follow"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spare);
    const std::string a = host("Velodrift/resources/GUI/page.properties"),
                      b = host(std::string("Velodrift/resources/GUI/") + c.spare);
    {
      orv::testsupport::AtOpen hook({orv::testsupport::AtOpenChange::Kind::Exchange, "page.properties", a, b, true});
      EXPECT_EQ(read(u"\\Velodrift\\resources\\GUI\\page.properties"), "<null>");
      EXPECT_EQ(orv::base::wideToUtf8(resourceErrorText()), c.says);
      EXPECT_EQ(hook.times(), 1u);
    }
    ASSERT_EQ(renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0);
    EXPECT_EQ(read(u"\\Velodrift\\resources\\GUI\\page.properties"), "title=Page\n");
  }
}

TEST_F(Resources, FoldersAreMadeLevelByLevel) {
  EXPECT_TRUE(ensureFolder(u"/Velodrift/resources"));  // already there
  EXPECT_TRUE(makeDirectories(u"/Velodrift/resources/GUI/a/b/c/", 25));
  EXPECT_TRUE(existsHost("Velodrift/resources/GUI/a/b/c"));
  writeHost("Velodrift/resources/GUI/file", "x");
  EXPECT_FALSE(ensureFolder(u"/Velodrift/resources/GUI/file"));  // a file in the way
  EXPECT_FALSE(makeDirectories(u"/Velodrift/resources/GUI/file/sub", 25));
}

}  // namespace
