#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "miravel/app/device.h"
#include "miravel/app/filefinder.h"
#include "miravel/app/playlist.h"
#include "miravel/app/settings.h"
#include "testroot.h"
#include "testsupport/file_size_limit.h"
#include "testsupport/write_fault.h"

namespace {

std::vector<std::u16string> strings(const CStringArray& a) {
  std::vector<std::u16string> out;
  for (const CString& s : a) out.push_back(s.Str());
  return out;
}

std::vector<std::u16string> g_boxes;
void recordBox(LPCTSTR text) { g_boxes.push_back(text); }

}  // namespace

// ---- settings ----

using Settings = DeviceRootTest;

TEST_F(Settings, FirstRunWritesDefaultsAndARestartReadsThemBack) {
  createSettingsKey();
  CSettings first;
  first.LoadSettings();
  EXPECT_EQ(first.sLoadLastPlaylist, u"TRUE");
  EXPECT_EQ(first.sLastPlaylist, u"");
  EXPECT_EQ(first.sSpeechConfirm, u"TRUE");
  EXPECT_EQ(first.sShowPlaylist, u"FALSE");
  EXPECT_EQ(first.sSkinFile, u"");
  EXPECT_EQ(first.sTryAgainText, u"Try Again");
  EXPECT_EQ(first.sVoiceTypeOption, u"`v1");
  EXPECT_EQ(first.sClickRecognition, u"Hold");
  EXPECT_EQ(first.sTimeout, u"2000");
  DWORD type = 0;
  std::vector<BYTE> data;
  ASSERT_TRUE(orv::kernel::registryPeekValue(kSettingsPath, u"sTryAgainText", &type, &data));
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(data.size(), 2u * (9 + 1));  // UTF-16 with its terminating zero

  first.sLastPlaylist = u"\\rock.asx";
  first.sSpeechConfirm = u"true";
  first.SaveSettings();
  orv::kernel::registryReload();  // as a fresh process
  CSettings second;
  second.LoadSettings();
  EXPECT_EQ(second.sLastPlaylist, u"\\rock.asx");
  EXPECT_EQ(second.sSpeechConfirm, u"true");
  EXPECT_EQ(second.sShowPlaylist, u"FALSE");
}

TEST_F(Settings, MissingKeyGivesDefaultsAndKeepsNothing) {
  CSettings s;
  s.LoadSettings();
  EXPECT_EQ(s.sTimeout, u"2000");
  s.sTimeout = u"500";
  s.SaveSettings();
  EXPECT_FALSE(orv::kernel::registryKeyExists(kSettingsPath));  // the key is never created
  CSettings again;
  again.LoadSettings();
  EXPECT_EQ(again.sTimeout, u"2000");
  EXPECT_EQ(again.ReadRegString(u"InstallDir"), u"");
}

TEST_F(Settings, BadValuesAreRejectedAndReplacedByTheDefault) {
  createSettingsKey();
  auto utf16 = [](const std::u16string& t, bool terminated) {
    std::vector<BYTE> v;
    for (char16_t c : t) {
      v.push_back(static_cast<BYTE>(c & 0xff));
      v.push_back(static_cast<BYTE>(c >> 8));
    }
    if (terminated) v.insert(v.end(), {0, 0});
    return v;
  };
  struct Case {
    const char* what;
    DWORD type;
    std::vector<BYTE> data;
  };
  std::vector<BYTE> odd = utf16(u"Click", true);
  odd.push_back(0);
  std::vector<Case> cases = {{"no terminator", REG_SZ, utf16(u"Click", false)},
                             {"odd length", REG_SZ, odd},
                             {"REG_DWORD", REG_DWORD, {1, 0, 0, 0}},
                             {"REG_BINARY text", REG_BINARY, utf16(u"Click", true)},
                             {"no bytes", REG_SZ, {}}};
  for (const Case& c : cases) {
    ASSERT_EQ(orv::kernel::registrySeedValue(kSettingsPath, u"sClickRecognition", c.type, c.data), ERROR_SUCCESS)
        << c.what;
    CSettings s;
    s.LoadSettings();
    EXPECT_EQ(s.sClickRecognition, u"Hold") << c.what;
    DWORD type = 0;
    std::vector<BYTE> stored;
    ASSERT_TRUE(orv::kernel::registryPeekValue(kSettingsPath, u"sClickRecognition", &type, &stored));
    EXPECT_EQ(type, REG_SZ) << c.what;
    EXPECT_EQ(stored, utf16(u"Hold", true)) << c.what << ": the default is written back";
  }
  orv::kernel::registrySeedString(kSettingsPath, u"sClickRecognition", u"Click");
  CSettings click;
  click.LoadSettings();
  EXPECT_EQ(click.sClickRecognition, u"Click");
  orv::kernel::registrySeedString(kSettingsPath, u"InstallDir", u"\\Program Files\\Miravel");
  EXPECT_EQ(CSettings().ReadRegString(u"InstallDir"), u"\\Program Files\\Miravel");
  orv::kernel::registrySeedDword(kSettingsPath, u"InstallDir", 7);
  EXPECT_EQ(CSettings().ReadRegString(u"InstallDir"), u"");
}

// ---- file finder ----

using Finder = DeviceRootTest;

TEST_F(Finder, StepsOneEntryBehind) {
  touch("Music/a.mp3");
  touch("Music/b.mp3");
  touch("Music/c.txt");
  CFileFinder f;
  ASSERT_TRUE(f.FindFirst(u"\\Music\\*.mp3"));
  EXPECT_EQ(f.GetFoundName(), u"");
  EXPECT_FALSE(f.IsDirectory());
  EXPECT_TRUE(f.FindNext());
  EXPECT_EQ(f.GetFoundName(), u"a.mp3");
  EXPECT_EQ(f.GetFoundPath(), u"\\Music\\a.mp3");
  EXPECT_EQ(f.GetFoundLength(), 1u);
  EXPECT_FALSE(f.FindNext());
  EXPECT_EQ(f.GetFoundName(), u"b.mp3");
  EXPECT_EQ(f.GetRoot(), u"\\Music");
}

TEST_F(Finder, RootPatternsAndNoMatch) {
  touch("Rock.asx");
  CFileFinder f;
  ASSERT_TRUE(f.FindFirst(u"\\*.asx"));
  f.FindNext();
  EXPECT_EQ(f.GetRoot(), u"\\");
  EXPECT_EQ(f.GetFoundPath(), u"\\Rock.asx");
  EXPECT_TRUE(f.IsArchiveOnly());
  EXPECT_FALSE(f.IsReadOnly());
  EXPECT_FALSE(f.FindFirst(u"\\*.wma"));
  EXPECT_FALSE(f.FindNext());
  EXPECT_FALSE(f.IsDirectory());
  ASSERT_TRUE(f.FindFirst(nullptr));
  EXPECT_EQ(f.GetRoot(), u"\\");
  ASSERT_TRUE(f.FindFirst(u"Rock.asx"));
  f.FindNext();
  EXPECT_EQ(f.GetRoot(), u"");
  EXPECT_EQ(f.GetFoundPath(), u"\\Rock.asx");
}

// The entry's three times, as file times and as time values; none before the first step or without a
// destination.
TEST_F(Finder, TimesOfTheCurrentEntry) {
  touch("Music/a.mp3");
  const std::string host = (root_ / "Music" / "a.mp3").string();
  const timespec times[2] = {{1700000000, 0}, {1710000000, 500000000}};  // last access, last write
  ASSERT_EQ(utimensat(AT_FDCWD, host.c_str(), times, 0), 0);
  auto seconds = [](const FILETIME& t) {
    return static_cast<std::int64_t>(((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) /
                                     10000000u) -
           11644473600;
  };
  CFileFinder f;
  FILETIME t{};
  CTime value;
  ASSERT_TRUE(f.FindFirst(u"\\Music\\*.mp3"));
  EXPECT_FALSE(f.GetCreationTime(&t));
  EXPECT_FALSE(f.GetLastAccessTime(&t));
  EXPECT_FALSE(f.GetLastWriteTime(&t));
  EXPECT_FALSE(f.GetCreationTime(value));
  EXPECT_FALSE(f.GetLastAccessTime(value));
  EXPECT_FALSE(f.GetLastWriteTime(value));
  EXPECT_FALSE(f.FindNext());
  EXPECT_FALSE(f.GetLastWriteTime(nullptr));

  // The creation time is the one the platform keeps for the file.
  HANDLE file = CreateFile(u"\\Music\\a.mp3", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  FILETIME created{}, accessed{}, written{};
  ASSERT_TRUE(GetFileTime(file, &created, &accessed, &written));
  CloseHandle(file);
  struct Case {
    const char* name;
    bool (CFileFinder::*asFileTime)(FILETIME*) const;
    bool (CFileFinder::*asValue)(CTime&) const;
    std::int64_t seconds;
  } cases[] = {
      {"creation", &CFileFinder::GetCreationTime, &CFileFinder::GetCreationTime, seconds(created)},
      {"last access", &CFileFinder::GetLastAccessTime, &CFileFinder::GetLastAccessTime, 1700000000},
      {"last write", &CFileFinder::GetLastWriteTime, &CFileFinder::GetLastWriteTime, 1710000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE((f.*c.asFileTime)(&t));
    EXPECT_EQ(seconds(t), c.seconds);
    ASSERT_TRUE((f.*c.asValue)(value));
    EXPECT_EQ(value.GetTime(), c.seconds);
  }
}

TEST_F(Finder, WalkVisitsFilesBeforeSubfoldersAndSkipsOneCharacterAndBackslashNames) {
  touch("z.mp3");
  touch("Music/b.mp3");
  touch("Music/A.mp3");
  touch("Music/x");  // a one-character name: skipped
  touch("Music/Live/c.MP3");
  touch("Music/Live/notes.txt");
  touch("Storage Card/d.mp3");
  // Names that hold a backslash, which no device path can name: passed over, files and folders.
  touch("Music/Back\\slash.mp3");
  touch("Odd\\Folder/e.mp3");
  std::vector<std::u16string> found;
  WalkTree(u"\\", u"*.mp3", kMostSongsFound, [&](const CString& path, const CString&) { found.push_back(path.Str()); });
  std::size_t any = 0;
  WalkTree(u"\\Music", u"*", kMostSongsFound,
           [&](const CString& path, const CString&) { any += path == u"\\Music\\x"; });
  EXPECT_EQ(any, 0u);
  std::vector<std::u16string> want = {u"\\z.mp3", u"\\Music\\A.mp3", u"\\Music\\b.mp3", u"\\Music\\Live\\c.MP3",
                                      u"\\Storage Card\\d.mp3"};
  EXPECT_EQ(found, want);
}

// The walk searches folders at most kDeepestFolder levels below where it starts, and takes at most the
// files it may: a deeper folder is passed over, and the walk ends at its last file (no folder after it is
// listed). Each is told once on standard error.
TEST_F(Finder, TheWalkGoesNoDeeperAndTakesNoMoreThanItsBounds) {
  std::string deepest = "Deep";
  for (int level = 2; level <= kDeepestFolder; ++level) deepest += "/d";
  touch(deepest + "/last.mp3");         // kDeepestFolder levels below the root: found
  touch(deepest + "/d/beyond.mp3");     // one more: passed over
  touch(deepest + "/d/d/further.mp3");  // and what the folder holds
  testing::internal::CaptureStderr();
  std::vector<std::u16string> found;
  WalkTree(u"\\", u"*.mp3", kMostSongsFound, [&](const CString& path, const CString&) { found.push_back(path.Str()); });
  const std::string told = testing::internal::GetCapturedStderr();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].substr(found[0].size() - 9), u"\\last.mp3");
  EXPECT_NE(told.find("passes over folders more than 64 deep: \\Deep\\d\\"), std::string::npos) << told;

  for (const char* name : {"Few/a.mp3", "Few/b.mp3", "Few/c.mp3", "Few/Sub/d.mp3", "Few/Sub/e.mp3"}) touch(name);
  testing::internal::CaptureStderr();
  found.clear();
  WalkTree(u"\\Few", u"*.mp3", 4, [&](const CString& path, const CString&) { found.push_back(path.Str()); });
  EXPECT_EQ(found,
            (std::vector<std::u16string>{u"\\Few\\a.mp3", u"\\Few\\b.mp3", u"\\Few\\c.mp3", u"\\Few\\Sub\\d.mp3"}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "miravel: the search of the device for *.mp3 takes the first 4 it finds and passes over the rest\n");
  // As many as it may take: all of them, without a word.
  testing::internal::CaptureStderr();
  found.clear();
  WalkTree(u"\\Few", u"*.MP3", 5, [&](const CString& path, const CString&) { found.push_back(path.Str()); });
  EXPECT_EQ(found.size(), 5u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Finder, DevicePathsNeverLeaveTheRoot) {
  std::string host;
  EXPECT_FALSE(miravel::app::device::toHostPath(u"\\..\\etc\\passwd", host));
  EXPECT_FALSE(miravel::app::device::toHostPath(u"\\Music\\..\\..\\x", host));
  ASSERT_TRUE(miravel::app::device::toHostPath(u"\\Music\\..\\x", host));
  EXPECT_EQ(host, root_.string() + "/x");
  touch("Music/Song.mp3");
  ASSERT_TRUE(miravel::app::device::toHostPath(u"\\MUSIC\\song.MP3", host));
  EXPECT_EQ(host, root_.string() + "/Music/Song.mp3");
  // A link of the user's own is no path for a change to take; a listing only reads, and lists the folder it
  // leads to.
  std::filesystem::create_directory_symlink("/", root_ / "escape");
  EXPECT_FALSE(miravel::app::device::toHostPath(u"\\escape\\etc", host));
  CFileFinder f;
  ASSERT_TRUE(f.FindFirst(u"\\*.*"));
  EXPECT_TRUE(f.FindNext());
  EXPECT_EQ(f.GetFoundName(), u"escape");
  EXPECT_TRUE(f.IsDirectory());
  EXPECT_FALSE(f.FindNext());
  EXPECT_EQ(f.GetFoundName(), u"Music");
}

// A device path named as the device writes it, whatever case it was given in: every part that is there in
// its own case (a link by its own name, and nothing after it looked up), the rest as given.
TEST_F(Finder, ADevicePathIsNamedAsTheDeviceWritesIt) {
  touch("Music/Pipe.asx");
  touch("My Songs/Rock List.ASX");
  std::filesystem::create_symlink("/dev/zero", root_ / "Music" / "Zero.asx");
  std::filesystem::create_directory_symlink("/", root_ / "Escape");
  const struct {
    const char16_t* given;
    const char16_t* named;
  } cases[] = {
      {u"\\music\\pipe.asx", u"\\Music\\Pipe.asx"},
      {u"\\MUSIC\\PIPE.ASX", u"\\Music\\Pipe.asx"},
      {u"/my songs/rock list.asx", u"\\My Songs\\Rock List.ASX"},
      {u"\\music\\zero.asx", u"\\Music\\Zero.asx"},
      {u"\\escape\\etc\\passwd", u"\\Escape\\etc\\passwd"},  // never looked up through the link
      {u"\\music\\pipe.asx\\below", u"\\Music\\Pipe.asx\\below"},
      {u"\\music\\gone.asx", u"\\Music\\gone.asx"},
      {u"\\nothing\\here.asx", u"\\nothing\\here.asx"},
      {u"\\music\\..\\pipe.asx", u"\\music\\..\\pipe.asx"},
      {u"\\", u"\\"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(miravel::app::device::namedOnDevice(c.given), c.named) << miravel::app::device::toUtf8(c.given);
}

// ---- playlists ----

using Playlists = DeviceRootTest;

TEST_F(Playlists, WriterGoldenBytes) {
  CStringArray entries;
  entries.Add(u"\\Music\\A.mp3");
  entries.Add(u"\\Storage Card\\Caf\u00e9.mp3");
  CPlaylist p(u"\\Rock.asx", entries);
  p.PlaylistWriteAsx();
  std::string want =
      "<ASX version = \"3.0\">\n"
      "      <PARAM NAME = \"Last Entry\" VALUE = \"-1\" />\n"
      "      <PARAM NAME = \"Last Entry Time\" VALUE = \"0\" />\n"
      "      <PARAM NAME = \"Custom Playlist Version\" VALUE = \"V1.0 WMP8 for CE\" />\n"
      "   <ENTRY>\n      <ref href = \"\\Music\\A.mp3\" />\n   </ENTRY>\n"
      "   <ENTRY>\n      <ref href = \"\\Storage Card\\Caf\xe9.mp3\" />\n   </ENTRY>\n"
      "</ASX>\n";
  EXPECT_EQ(slurp("Rock.asx"), want);
  EXPECT_EQ(want.find("<ENTRY>") - 3, 200u);  // the header is 200 bytes
  CPlaylist empty(u"\\Empty.asx", CStringArray());
  empty.PlaylistWriteAsx();
  EXPECT_EQ(slurp("Empty.asx"), want.substr(0, 200) + "</ASX>\n");
}

// A playlist's save with each of its write calls failing in turn (a full disk, a failing one, a file too
// large) and killed at each: the file is the old playlist or the new one, never a part, and a save that
// failed says so and leaves the old one.
TEST_F(Playlists, ASaveFailingOrKilledAtAnyWriteLeavesTheOldPlaylistOrTheNew) {
  namespace ts = orv::testsupport;
  CStringArray old, fresh;
  old.Add(u"\\Music\\Old.mp3");
  for (int i = 0; i < 300; ++i) {
    std::u16string name = u"\\Music\\Song ";
    for (char c : std::to_string(i)) name += static_cast<char16_t>(c);
    fresh.Add(CString(name.c_str()) + u".mp3");
  }
  touch("Rock.asx");
  ASSERT_TRUE(CPlaylist(u"\\Rock.asx", old).PlaylistWriteAsx());
  const std::string before = slurp("Rock.asx");
  ts::WriteFault clean;
  clean.root = std::filesystem::canonical(root_).string();
  const auto calls =
      ts::forkWithWriteFault(clean, [&] { return CPlaylist(u"\\Rock.asx", fresh).PlaylistWriteAsx() ? 0 : 1; }).calls;
  ASSERT_GE(calls.size(), 5u);
  const std::string after = slurp("Rock.asx");
  ASSERT_NE(after, before);
  ts::forEachWriteFault(clean, calls, [&](const ts::WriteFault& fault, const std::string& where) {
    ASSERT_TRUE(CPlaylist(u"\\Rock.asx", old).PlaylistWriteAsx());
    bool saved = false;
    if (fault.kill) {
      EXPECT_TRUE(
          ts::forkWithWriteFault(fault, [&] { return CPlaylist(u"\\Rock.asx", fresh).PlaylistWriteAsx() ? 0 : 1; })
              .killed())
          << where;
    } else {
      ts::ArmedWriteFault armed(fault);
      saved = CPlaylist(u"\\Rock.asx", fresh).PlaylistWriteAsx();
    }
    const std::string now = slurp("Rock.asx");
    EXPECT_TRUE(now == before || now == after) << where << ": " << now.size() << " bytes";
    if (!fault.kill) {
      EXPECT_EQ(now == after, saved) << where;
    }
  });
}

TEST_F(Playlists, ReaderTable) {
  // The text as UTF-16 bytes with the byte-order mark first.
  auto utf16File = [](bool bigEndFirst, const std::u16string& text) {
    std::string bytes = bigEndFirst ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t c : text) {
      const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
      bytes += bigEndFirst ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
  };
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::u16string> entries;
  };
  std::string longPath = "\\Music\\" + std::string(120, 'x') + ".mp3";
  std::vector<Case> cases = {
      {"plain", "<ref href = \"\\a.mp3\" />", {u"\\a.mp3"}},
      {"no blanks around =", "<ref href=\"\\a.mp3\" />", {u"\\a.mp3"}},
      {"a blank on one side of =", "<ref href =\"\\a.mp3\"/><ref href= \"\\b.mp3\"/>", {u"\\a.mp3", u"\\b.mp3"}},
      {"an attribute that only ends in href", "<ref xhref=\"\\a.mp3\" />", {}},
      {"href without =", "<ref href \"\\a.mp3\" />", {}},
      {"capital tag", "<REF href = \"\\a.mp3\" />", {}},
      {"no closing quote", "<ref href = \"\\a.mp3 />", {}},
      {"leading blanks, quotes and line feeds", "<ref href = \n \"\"\\a.mp3\" />", {u"\\a.mp3"}},
      {"trailing blanks cut", "<ref href = \"\\a.mp3  \" />", {u"\\a.mp3"}},
      {"white space only names no song", "<ref href = \"\t \" /><ref href = \"\\a.mp3\" />", {u"\\a.mp3"}},
      {"a zero byte ends the path", std::string("<ref href = \"\\a") + '\0' + "b.mp3\" />", {u"\\a"}},
      {"a path that starts with a zero byte names no song", std::string("<ref href = \"") + '\0' + "b\" />", {}},
      {"other tags ignored", "<ASX><ENTRY><Ref href = \"\\x.mp3\"/><ref href = \"\\b.mp3\"/></ENTRY>", {u"\\b.mp3"}},
      {"ends inside a tag", "<ref href = \"\\a.mp3\"/><ref href = \"\\b.mp3\"", {u"\\a.mp3"}},
      {"code page", "<ref href = \"\\Caf\xe9 \x80.mp3\"/>", {u"\\Caf\u00e9 \u20ac.mp3"}},
      {"tag longer than 100 bytes is read",
       "<ref href = \"" + longPath + "\" />",
       {std::u16string(longPath.begin(), longPath.end())}},
      {"character references",
       "<ref href = \"\\&quot;&#65;&#x42;&#x1F600;&amp;&lt;&gt;&apos;.mp3\" />",
       {u"\\\"AB\U0001F600&<>'.mp3"}},
      {"text that is no reference stays as it is",
       "<ref href = \"\\a&#12&bogus;&#12 ;&#.mp3\" />",
       {u"\\a&#12&bogus;&#12 ;&#.mp3"}},
      {"a reference to no character, or to half of one alone, names no file",
       "<ref href = \"\\a&#0;.mp3\"/><ref href = \"\\b&#xD800;.mp3\"/><ref href = \"\\c&#x110000;.mp3\"/>"
       "<ref href = \"\\d&#99999999999999999999;.mp3\"/><ref href = \"\\e.mp3\"/>"
       "<ref href = \"\\f&#57269;&#55356;.mp3\"/><ref href = \"\\g&#55356;&#65;.mp3\"/>"
       "<ref href = \"\\h&#55356;\"/><ref href = \"\\i&#55356;&#55356;&#57269;.mp3\"/>",
       {u"\\e.mp3"}},
      {"a character beyond 16 bits as the references to its two halves",
       "<ref href = \"\\&#55356;&#57269; Note.mp3\"/><ref href = \"\\&#xD83C;&#xDFB5;&#127925;.mp3\"/>"
       "<ref href = \"\\&#55357;&#56553;.mp3\"/>",
       {u"\\\U0001F3B5 Note.mp3", u"\\\U0001F3B5\U0001F3B5.mp3", u"\\\U0001F4E9.mp3"}},
      {"a reference to a byte of a name that is no UTF-8",
       "<ref href = \"\\Caf&#xDCE9;.mp3\"/><ref href = \"\\b&#xDC7F;.mp3\"/><ref href = \"\\c&#xDD00;.mp3\"/>",
       {u"\\Caf\xDCE9.mp3"}},
      {"a reference without its number, or with none, names no file",
       "<ref href = \"\\a&#;.mp3\"/><ref href = \"\\b&#x;.mp3\"/><ref href = \"\\c&#-5;.mp3\"/>"
       "<ref href = \"\\d&#+5;.mp3\"/><ref href = \"\\e&#12a;.mp3\"/><ref href = \"\\f&#xZ;.mp3\"/>"
       "<ref href = \"\\g.mp3\"/>",
       {u"\\g.mp3"}},
      {"a name longer than a path, or a path longer than a host's, names no file",
       "<ref href = \"\\Music\\" + std::string(MAX_PATH + 1, 'n') + "\"/><ref href = \"\\" +
           std::string(MAX_PATH, 'n') + "\"/><ref href = \"\\Music\\" + std::string(MAX_PATH - 5, 'n') +
           "&amp;&amp;&amp;&amp;&amp;&amp;.mp3\"/>" + "<ref href = \"" +
           [] {
             std::string deep;
             while (deep.size() <= 4096) deep += "\\folder";
             return deep;
           }() +
           "\"/><ref href = \"" + std::string(4090, '/') + "\\a.mp3\"/>",
       {u"\\" + std::u16string(MAX_PATH, u'n'), std::u16string(4090, u'/') + u"\\a.mp3"}},
      {"UTF-16 with its byte-order mark, little end first",
       utf16File(false, u"<ref href = \"\\Music\\\u0416.mp3\" />"),
       {u"\\Music\\\u0416.mp3"}},
      {"UTF-16 with its byte-order mark, big end first",
       utf16File(true, u"<ASX><ref href = \"\\a.mp3\"/></ASX>"),
       {u"\\a.mp3"}},
  };
  for (const Case& c : cases) EXPECT_EQ(strings(AsxEntries(c.text)), c.entries) << c.what;
}

TEST_F(Playlists, RoundTripKeepsEveryEntryTheWriterSaved) {
  CStringArray entries;
  entries.Add(u"\\Music\\" + CString(std::u16string(200, u'y')) + u".mp3");
  entries.Add(u"\\Music\\B (Live).mp3");
  entries.Add(u"\\Music\\B (Live).mp3");  // duplicates stay
  CPlaylist(u"\\Long.asx", entries).PlaylistWriteAsx();
  CPlaylist back(u"\\Long.asx");
  EXPECT_EQ(strings(back.Entries()), strings(entries));
  CPlaylist missing(u"\\Nowhere.asx");
  EXPECT_EQ(missing.PlaylistEntryCount(), 0);
}

// A playlist holds at most kMostPlaylistEntries entries, in a file of at most kLargestPlaylist bytes: the
// entries past the first are left out, a larger file is passed over unread; each is told once, naming the
// playlist.
TEST_F(Playlists, APlaylistPastItsBoundsIsCutOrPassedOverWithAWord) {
  AsxRead read;
  EXPECT_EQ(strings(AsxEntries("<ref href=\"\\a.mp3\"><x><ref href=\"\\b.mp3\"><ref href=\"\\c.mp3\">", 2, &read)),
            (std::vector<std::u16string>{u"\\a.mp3", u"\\b.mp3"}));
  EXPECT_TRUE(read.more);
  EXPECT_EQ(AsxEntries("<ref href=\"\\a.mp3\"><ref href=\"\\b.mp3\"><ref href=\"\">", 2, &read).GetSize(), 2);
  EXPECT_FALSE(read.more) << "a ref without a path is no entry";
  EXPECT_EQ(read.noFile, 0) << "nor one that names no file";

  std::string many;
  for (int i = 0; i <= kMostPlaylistEntries; ++i) many += "<ref href=\"\\Music\\" + std::to_string(i) + ".mp3\">";
  touch("Many.asx", many);
  touch("Large.asx", "<ref href=\"\\Music\\a.mp3\">" + std::string(kLargestPlaylist, ' '));
  touch("Fits.asx", "<ref href=\"\\Music\\a.mp3\">" + std::string(kLargestPlaylist - 26, ' '));
  testing::internal::CaptureStderr();
  CPlaylist cut(u"\\Many.asx"), large(u"\\Large.asx"), fits(u"\\Fits.asx");
  ASSERT_EQ(cut.PlaylistEntryCount(), kMostPlaylistEntries);
  EXPECT_EQ(cut.PlaylistEntryPath(kMostPlaylistEntries - 1), u"\\Music\\99999.mp3");
  EXPECT_EQ(large.PlaylistEntryCount(), 0);
  EXPECT_EQ(fits.PlaylistEntryCount(), 1);
  cut.PlaylistReadAsx();
  large.PlaylistReadAsx();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "miravel: the playlist \\Many.asx lists more than 100,000 songs; the first 100,000 are taken\n"
            "miravel: the playlist \\Large.asx is passed over: it is larger than 64 MB, more than any playlist of "
            "100,000 songs needs\n");
}

// Entries that name no file are left out as the playlist is read, and told once for the playlist, with how
// many there were and the first one's cause.
TEST_F(Playlists, EntriesThatNameNoFileAreLeftOutAndTold) {
  touch("Half.asx", "<ref href=\"\\&#55356; Note.mp3\"><ref href=\"\\Music\\a.mp3\">");
  touch("Many.asx", "<ref href=\"\\b&#0;.mp3\"><ref href=\"\\&#55356;&#57269; Note.mp3\"><ref href=\"\\" +
                        std::string(MAX_PATH + 1, 'n') + "\"><ref href=\"\\c&#xDFFF;.mp3\">");
  touch("Fine.asx", "<ref href=\"\\a.mp3\"><ref href=\"\"><ref href=\"  \">");
  testing::internal::CaptureStderr();
  CPlaylist half(u"\\Half.asx"), many(u"\\Many.asx"), fine(u"\\Fine.asx");
  EXPECT_EQ(strings(half.Entries()), std::vector<std::u16string>{u"\\Music\\a.mp3"});
  EXPECT_EQ(strings(many.Entries()), std::vector<std::u16string>{u"\\\U0001F3B5 Note.mp3"});
  EXPECT_EQ(fine.PlaylistEntryCount(), 1);
  half.PlaylistReadAsx();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "miravel: the playlist \\Half.asx leaves out an entry that names no file: \"&#55356;\" names half of a "
            "character, without the other half after it\n"
            "miravel: the playlist \\Many.asx leaves out 3 entries that name no file; the first: \"&#0;\" names no "
            "character\n");
}

TEST_F(Playlists, RoundTripKeepsWhatTheReaderWouldCutAsCharacterReferences) {
  struct Case {
    const char16_t* path;
    const char* written;  // the path as the ref tag holds it
  } cases[] = {
      {u"  \\Music\\Spaced.mp3", "&#32; \\Music\\Spaced.mp3"},
      {u"\n\\Music\\Fed.mp3", "&#10;\\Music\\Fed.mp3"},
      {u"\"Quoted\".mp3", "&quot;Quoted&quot;.mp3"},
      {u"\\Music\\Live > Studio.mp3", "\\Music\\Live &gt; Studio.mp3"},
      {u"\\Music\\Tail  ", "\\Music\\Tail &#32;"},
      {u"\\Music\\Tab\t", "\\Music\\Tab&#9;"},
      {u"\\Music\\Hard\u00a0", "\\Music\\Hard&#160;"},
      {u"\\Music\\&amp; and &#65; as text.mp3", "\\Music\\&amp;amp; and &amp;#65; as text.mp3"},
      {u"\\Music\\&#0; &#xD800; &#1114112;.mp3", "\\Music\\&amp;#0; &amp;#xD800; &amp;#1114112;.mp3"},
      {u"\\Music\\&#; &#x; &#-5;.mp3", "\\Music\\&amp;#; &amp;#x; &amp;#-5;.mp3"},
      // What the reader keeps as it is stays byte for byte as the writer always wrote it.
      {u"\\Music\\Tom & Jerry <Live>.mp3", "\\Music\\Tom & Jerry <Live&gt;.mp3"},
      {u"\\Music\\Caf\u00e9 \u20ac & co.mp3", "\\Music\\Caf\xe9 \x80 & co.mp3"},
      // A name that is no UTF-8 (Latin-1 from an older disk): its bytes as references, never as the code
      // page's characters, which would name another file.
      {u"\\Music\\Caf\xDCE9.mp3", "\\Music\\Caf&#56553;.mp3"},
      {u"\\L\xDCFE\xDCFF\\Caf\u00e9.mp3", "\\L&#56574;&#56575;\\Caf\xe9.mp3"},
      // A character the code page cannot hold, of 16 bits or beyond.
      {u"\\Music\\\u041c\u043e\u0441\u043a\u0432\u0430.mp3", "\\Music\\&#1052;&#1086;&#1089;&#1082;&#1074;&#1072;.mp3"},
      {u"\\Music\\\U0001F3B5 Note \u6771.mp3", "\\Music\\&#127925; Note &#26481;.mp3"},
  };
  CStringArray entries;
  for (const Case& c : cases) entries.Add(c.path);
  CPlaylist p(u"\\Odd.asx", entries);
  ASSERT_TRUE(p.PlaylistWriteAsx());
  std::string text = slurp("Odd.asx");
  for (const Case& c : cases)
    EXPECT_NE(text.find(std::string("<ref href = \"") + c.written + "\" />"), std::string::npos) << c.written;
  EXPECT_EQ(strings(CPlaylist(u"\\Odd.asx").Entries()), strings(entries));
}

TEST_F(Playlists, AFailedSaveKeepsTheOldPlaylistAndSaysSo) {
  g_playlistMessageBox = recordBox;
  g_boxes.clear();
  CStringArray old;
  old.Add(u"\\Music\\Old.mp3");
  ASSERT_TRUE(CPlaylist(u"\\Mix.asx", old).PlaylistWriteAsx());
  const std::string oldText = slurp("Mix.asx");

  // Half of a character without the other, which no file's name holds, is refused, never dropped or turned
  // into '?'; what the code page cannot hold is written as references.
  CStringArray foreign = old;
  foreign.Add(u"\\Music\\\xD800ivot.mp3");
  EXPECT_FALSE(CPlaylist(u"\\Mix.asx", foreign).PlaylistWriteAsx());
  char16_t refused = 0;
  const struct {
    const char16_t* path;
    char16_t half;
  } halves[] = {{u"\\Music\\\xD800ivot.mp3", 0xD800}, {u"\\Music\\\xDFFF.mp3", 0xDFFF}, {u"\\\xDC7F", 0xDC7F}};
  for (const auto& h : halves) {
    EXPECT_FALSE(AsxCanHold(h.path, refused));
    EXPECT_EQ(refused, h.half);
  }
  for (const char16_t* whole : {u"\\Music\\Caf\u00e9 \u20ac.mp3", u"\\Music\\\u0416\U0001F3B5.mp3", u"\\Caf\xDCE9"})
    EXPECT_TRUE(AsxCanHold(whole, refused));

  // A write that fails partway (a file-size limit, as a full disk) keeps the old file whole.
  CStringArray big;
  for (int i = 0; i < 5000; ++i)
    big.Add(u"\\Music\\Song " + CString(miravel::app::device::fromUtf8(std::to_string(i))) + u".mp3");
  bool written;
  {
    orv::testsupport::FileSizeLimit limit(16384);
    written = CPlaylist(u"\\Mix.asx", big).PlaylistWriteAsx();
  }
  EXPECT_FALSE(written);

  // A folder that is not there: nothing is made.
  EXPECT_FALSE(CPlaylist(u"\\Nowhere\\New.asx", old).PlaylistWriteAsx());
  EXPECT_FALSE(std::filesystem::exists(root_ / "Nowhere"));

  EXPECT_EQ(slurp("Mix.asx"), oldText);
  EXPECT_EQ(strings(CPlaylist(u"\\Mix.asx").Entries()), strings(old));
  ASSERT_EQ(g_boxes.size(), 3u);
  EXPECT_EQ(g_boxes[0],
            u"playlist couldn't be saved: \\Mix.asx is unchanged (the song \\Music\\\xD800ivot.mp3 holds half of a "
            u"character, U+D800, without its other half, which no file's name holds)");
  EXPECT_EQ(g_boxes[1].rfind(u"playlist couldn't be saved: \\Mix.asx is unchanged (cannot write the new content: ", 0),
            0u)
      << miravel::app::device::toUtf8(g_boxes[1]);
  EXPECT_EQ(g_boxes[2].rfind(u"playlist couldn't be saved: \\Nowhere\\New.asx was not made (", 0), 0u)
      << miravel::app::device::toUtf8(g_boxes[2]);
  // Nothing of the failed saves is left beside the playlist.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(root_)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"Mix.asx"});
  g_playlistMessageBox = nullptr;
}

TEST_F(Playlists, SavingKilledAtAnyMomentLeavesTheOldOrTheNewPlaylistWhole) {
  // A child saves two 5000-entry playlists in turn over one file, without end; it is killed at
  // moments spread over a few saves' time, 20 times. Whatever the moment, the file is then one of the
  // two playlists, whole.
  CStringArray lists[2];
  for (int i = 0; i < 5000; ++i)
    for (int k = 0; k < 2; ++k)
      lists[k].Add(u"\\Music\\" + CString(k ? u"Beta " : u"Alpha ") +
                   CString(miravel::app::device::fromUtf8(std::to_string(i))) + u".mp3");
  const std::string texts[2] = {AsxText(lists[0]), AsxText(lists[1])};
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(CPlaylist(u"\\Big.asx", lists[1]).PlaylistWriteAsx());
  auto oneSave = std::chrono::steady_clock::now() - started;
  std::mt19937 spread(17);
  std::uniform_int_distribution<long long> moment(
      0, 3 * std::chrono::duration_cast<std::chrono::microseconds>(oneSave).count());
  int seen[2] = {0, 0};
  for (int kill = 0; kill < 20; ++kill) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      for (int n = 0;; ++n) {
        if (!CPlaylist(u"\\Big.asx", lists[n % 2]).PlaylistWriteAsx()) _exit(1);
        if (n == 0 && write(ready[1], "s", 1) != 1) _exit(1);
      }
    }
    close(ready[1]);
    char byte = 0;
    bool childSaved = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(spread)));
    ::kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(childSaved) << "the saving child ended early, status " << status;
    std::string text = slurp("Big.asx");
    bool whole = text == texts[0] || text == texts[1];
    ASSERT_TRUE(whole) << "after kill " << kill << " the file holds " << text.size() << " bytes";
    ++seen[text == texts[1]];
  }
  std::printf("after 20 kills: %d times the Alpha playlist, %d times the Beta playlist\n", seen[0], seen[1]);
}

TEST_F(Playlists, PathsTitlesAndDeletion) {
  g_playlistMessageBox = recordBox;
  g_boxes.clear();
  CPlaylist p;
  p.PlaylistSetPath(u"Rock.asx");
  EXPECT_EQ(p.Path(), u"\\Rock.asx");
  EXPECT_EQ(p.Name(), u"\\Rock.asx");
  EXPECT_EQ(p.PlaylistFileName(), u"Rock.asx");
  p.PlaylistAddEntry(u"\\Music\\A.mp3");
  p.PlaylistAddEntry(u"plain.mp3");
  EXPECT_EQ(p.PlaylistEntryTitle(0), u"A.mp3");
  EXPECT_EQ(p.PlaylistEntryTitle(1), u"plain.mp3");
  p.PlaylistWriteAsx();
  EXPECT_TRUE(p.PlaylistDelete());
  EXPECT_EQ(p.Path(), u"");
  EXPECT_FALSE(std::filesystem::exists(root_ / "Rock.asx"));
  EXPECT_FALSE(p.PlaylistDelete());
  p.PlaylistSetPath(u"\\Gone.asx");
  EXPECT_FALSE(p.PlaylistDelete());
  EXPECT_EQ(p.Path(), u"");
  EXPECT_EQ(g_boxes, (std::vector<std::u16string>{u"select a playlist to delete", u"file couldn't be deleted"}));
  g_playlistMessageBox = nullptr;
}

TEST(SpokenNames, MakeSpokenNameTable) {
  struct Case {
    const char16_t* path;
    const char16_t* spoken;
  } cases[] = {
      {u"\\Storage Card\\Hits (Live).mp3", u"hits live"},
      {u"\\My Documents\\Rock.asx", u"play list rock"},
      {u"\\Music\\Live (1999).ASX", u"live 1999"},  // the ".asx" test runs on the unchanged text
      {u"Rock.asx", u"play list rock"},
      {u".asx", u""},  // ".asx" at index 0 does not count
      {u"\\A\\  Spaced Out .MP3  ", u"spaced out"},
      {u"\\x.mp3.mp3", u"x"},
      {u"noslash", u"noslash"},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeSpokenName(c.path), c.spoken) << std::string(c.path, c.path + 0);
}

// ---- song library ----

using Library = DeviceRootTest;

namespace {
void writePlaylist(const char16_t* path, std::initializer_list<const char16_t*> songs) {
  CStringArray entries;
  for (auto s : songs) entries.Add(s);
  CPlaylist(path, entries).PlaylistWriteAsx();
}
}  // namespace

TEST_F(Library, ScanFindsPlaylistsEverywhereAndAppendsOnARescan) {
  std::filesystem::create_directories(root_ / "My Documents");
  writePlaylist(u"\\My Documents\\Rock.asx", {u"\\Music\\r1.mp3", u"\\Music\\r2.mp3"});
  writePlaylist(u"\\Party (Mix).asx", {u"\\Music\\p.mp3"});
  CSongLibrary lib;
  lib.ScanPlaylists();
  EXPECT_EQ(strings(lib.GetPlaylistNames()), (std::vector<std::u16string>{u"play list party mix", u"play list rock"}));
  EXPECT_EQ(lib.GetPlaylist(1)->PlaylistEntryCount(), 2);
  lib.ScanPlaylists();
  EXPECT_EQ(lib.GetPlaylistCount(), 4);
}

// The playlists found on the device cost their names until one is asked for: its songs are read from its
// file then, as the file is at that moment.
TEST_F(Library, APlaylistFoundIsReadWhenItsSongsAreAskedFor) {
  touch("Lists/Rock.asx", "<ref href=\"\\Music\\Old.mp3\">");
  touch("Lists/Jazz.asx", "<ref href=\"\\Music\\Blue.mp3\">");
  CSongLibrary library;
  library.ScanDirectoryTree(u"\\Lists", u"*.asx");
  ASSERT_EQ(library.GetPlaylistCount(), 2);
  touch("Lists/Rock.asx", "<ref href=\"\\Music\\New.mp3\"><ref href=\"\\Music\\Two.mp3\">");
  CString name = u"rock";
  const CStringArray* songs = library.FindPlaylistByName(name);
  ASSERT_NE(songs, nullptr);
  EXPECT_EQ(strings(*songs), (std::vector<std::u16string>{u"\\Music\\New.mp3", u"\\Music\\Two.mp3"}));
  // A playlist read once keeps what it read; its path changed keeps the old file's songs.
  std::filesystem::remove(root_ / "Lists" / "Rock.asx");
  EXPECT_EQ(library.GetPlaylist(1)->PlaylistEntryCount(), 2);
  CPlaylist moved(u"\\Lists\\Jazz.asx");
  moved.PlaylistSetPath(u"\\Lists\\Moved.asx");
  EXPECT_EQ(strings(moved.Entries()), (std::vector<std::u16string>{u"\\Music\\Blue.mp3"}));
}

TEST_F(Library, FindPlaylistByNameTable) {
  std::filesystem::create_directories(root_ / "My Documents");
  writePlaylist(u"\\My Documents\\Rock.asx", {u"\\Music\\r1.mp3", u"\\Music\\r2.mp3"});
  writePlaylist(u"\\Party (Mix).asx", {u"\\Music\\p.mp3"});
  writePlaylist(u"\\Soft Rock.asx", {u"\\Music\\s.mp3"});
  CSongLibrary lib;
  lib.ScanPlaylists();  // order: Party (Mix), Soft Rock, My Documents\Rock
  struct Case {
    const char16_t* request;
    const char16_t* found;  // null: none
    std::size_t songs;
  } cases[] = {
      {u"play list rock", u"\\my documents\\rock.asx", 2},  // the playlist whose spoken name it is
      {u"rock", u"\\my documents\\rock.asx", 2},
      {u"play list party mix", u"\\party (mix).asx", 1},  // the name as the recognizer was given it
      {u"party (mix)", u"\\party (mix).asx", 1},
      {u"play list soft", u"\\soft rock.asx", 1},  // else the first whose path holds the key
      {u"play list my documents", u"\\my documents\\rock.asx", 2},
      {u"\\My Documents\\Rock.asx", u"\\my documents\\rock.asx", 2},  // a saved name: its file's spoken name
      {u"play list", u"\\party (mix).asx", 1},                        // empty key: the first playlist
      {u"jazz", nullptr, 0},
  };
  for (const Case& c : cases) {
    CString name = c.request;
    const CStringArray* songs = lib.FindPlaylistByName(name);
    if (c.found) {
      ASSERT_NE(songs, nullptr) << std::u16string(c.request).size();
      EXPECT_EQ(name, c.found);
    } else {
      EXPECT_EQ(songs, nullptr);
      EXPECT_EQ(name, c.request);
    }
    EXPECT_EQ(static_cast<std::size_t>(lib.GetSongPaths().GetSize()), c.songs);
  }
}

// Playlists copied from an older disk with Latin-1 names (no UTF-8), "L\xFE.asx" and "L\xFF.asx": a saved
// name finds its own playlist, and so does a spoken request, which the recognizer hands back as the code
// page reads the byte ("play list l\u00ff").
TEST_F(Library, PlaylistsWhoseNamesAreNoUtf8AreEachFoundByTheirOwnName) {
  std::filesystem::create_directories(root_ / "Lists");
  std::ofstream(root_ / "Lists" / "L\xfe.asx") << "<ref href = \"\\Music\\thorn.mp3\" />";
  std::ofstream(root_ / "Lists" / "L\xff.asx") << "<ref href = \"\\Music\\y.mp3\" />"
                                               << "<ref href = \"\\Music\\y2.mp3\" />";
  CSongLibrary lib;
  lib.ScanPlaylists();
  struct Case {
    const char16_t* request;
    const char16_t* found;
    std::size_t songs;
  } cases[] = {
      {u"\\lists\\l\xDCFF.asx", u"\\lists\\l\xDCFF.asx", 2},  // saved
      {u"\\lists\\l\xDCFE.asx", u"\\lists\\l\xDCFE.asx", 1},
      {u"play list l\u00ff", u"\\lists\\l\xDCFF.asx", 2},  // heard
      {u"play list l\u00fe", u"\\lists\\l\xDCFE.asx", 1},
  };
  for (const Case& c : cases) {
    CString name = c.request;
    ASSERT_NE(lib.FindPlaylistByName(name), nullptr) << std::u16string(c.request).size();
    EXPECT_EQ(name, c.found);
    EXPECT_EQ(static_cast<std::size_t>(lib.GetSongPaths().GetSize()), c.songs);
  }
}

TEST_F(Library, ReplaceListsAndSpokenNames) {
  writePlaylist(u"\\Rock.asx", {u"\\Music\\r1.mp3"});
  CSongLibrary lib;
  CStringArray songs;
  songs.Add(u"\\Music\\One (Live).mp3");
  songs.Add(u"\\Music\\Two.mp3");
  CObArray playlists;
  CPlaylist given(u"\\Rock.asx", CStringArray());  // entries are read again from the file
  playlists.Add(&given);
  lib.ReplaceLists(&playlists, &songs);
  EXPECT_EQ(strings(lib.GetSongNames()), (std::vector<std::u16string>{u"one live", u"two"}));
  EXPECT_EQ(strings(lib.GetPlaylistNames()), (std::vector<std::u16string>{u"play list rock"}));
  EXPECT_EQ(lib.GetPlaylist(0)->PlaylistEntryCount(), 1);
  EXPECT_NE(lib.GetPlaylist(0), &given);
  lib.ReplaceLists(nullptr, nullptr);  // nothing given: nothing changes
  EXPECT_EQ(lib.GetSongPaths().GetSize(), 2);
  lib.ReplaceLists(nullptr, &lib.GetSongPaths());  // its own list handed back keeps the songs
  EXPECT_EQ(lib.GetSongPaths().GetSize(), 2);

  EXPECT_EQ(strings(lib.AppendSpokenNames(songs)), (std::vector<std::u16string>{u"one live", u"two"}));
  CStringArray other;
  other.Add(u"\\Three.mp3");
  // Only the names of this list: the list is emptied each time it is used.
  EXPECT_EQ(strings(lib.AppendSpokenNames(other)), (std::vector<std::u16string>{u"three"}));
}
