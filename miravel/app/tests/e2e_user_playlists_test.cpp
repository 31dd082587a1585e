// Playlists and the song list as a user meets them: names that cannot be saved, the songs after "Select
// Playlist", the manager drawn while the song changes, playlists and song files of other programs, and
// songs that cannot be played or named.
#include "testsupport/missing_calls.h"
#include "testsupport/write_fault.h"
#include "user_run.h"

namespace {

namespace pm = miravel::app::playlistdlg;
namespace pe = miravel::app::playlisteditdlg;

// The inside of a dialog opened at the top left (its edges may round a pixel either way).
RECT dialogArea(UINT templateId) {
  const DLGTEMPLATE_ORV* t = FindDialogTemplate(nullptr, MAKEINTRESOURCE(templateId));
  RECT r{0, 0, t ? t->cx : 0, t ? t->cy : 0};
  MapDialogRect(nullptr, &r);
  return RECT{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
}

// The frequency of the last quarter second of the songs' sound the run wrote (0 when it wrote under half a
// second).
double endingFrequency(const fs::path& wav) {
  std::vector<std::int16_t> samples;
  int rate = 0, channels = 0;
  EXPECT_TRUE(fx::readWav(wav.string(), samples, rate, channels)) << wav;
  if (rate <= 0 || samples.size() <= static_cast<std::size_t>(rate / 2) * channels) return 0;
  std::vector<std::int16_t> part(samples.end() - rate / 4 * channels, samples.end());
  return fx::estimateFrequency(part, channels, rate);
}

}  // namespace

// A playlist named to leave the device root is refused in the editor, which stays open for another
// name; nothing is written outside the playlist folder, and the playlists found after a restart are
// the old ones and the one made with the second name.
TEST_F(UserRun, APlaylistNamedOutOfTheRootIsRefusedAndTheEditorStaysOpen) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  const std::string mixBefore = slurp("Music/Mix.asx");
  const fs::path refused = root_ / "refused.png";
  std::string out = runHeadless(writeScript(
      "escape.txt", "wait 300\ncommand 32778\nwait 300\n" + tap(pm::kTemplate, pm::kAddPlaylist) +
                        "wait 700\ntype ../../../escape\n" + tap(pe::kTemplate, IDOK) + "wait 100\nscreenshot " +
                        refused.string() + "\nanswer OK\nwait 100\ntype Kept\n" + tap(pe::kTemplate, IDOK) +
                        "wait 200\n" + tap(pm::kTemplate, pm::kClose) + "wait 200\nquit\n"));
  EXPECT_TRUE(has(out, "A playlist name cannot hold /")) << out;
  EXPECT_EQ(playlists(), (std::set<std::string>{"Music/Mix.asx", "Program Files/Miravel/Kept.asx"}));
  for (fs::path up = root_; up.has_parent_path() && up != up.parent_path(); up = up.parent_path())
    EXPECT_FALSE(fs::exists(up / "escape.asx")) << up;
  EXPECT_EQ(slurp("Music/Mix.asx"), mixBefore);
  // The refusal over the editor, which is drawn below it.
  Image shot = readImage(refused);
  EXPECT_NE(shot.at(5, 5), shownColour(u"voiceready.bmp"));
}

// After "Select Playlist" the list shows the playlist's songs, headless and in a window.
TEST_F(UserRun, SelectPlaylistListsThePlaylistsSongs) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  inEachFace([&](bool window) {
    const fs::path before = root_ / "before.png", after = root_ / "after.png";
    std::string script = writeScript(
        "select.txt", "wait 300\nscreenshot " + before.string() + "\ncommand 32778\nwait 300\n" +
                          pick(pm::kTemplate, pm::kPlaylists, 1, 2) + tap(pm::kTemplate, pm::kSelectPlaylist) +
                          "wait 500\nscreenshot " + after.string() + "\nquit\n");
    std::string out = window ? runInWindow(script) : runHeadless(script);
    EXPECT_TRUE(has(out, "list: Gamma.mp3\n")) << out;
    // The list's first line was "Alpha.mp3" and is now "Gamma.mp3": white text on black, and not the
    // same text.
    Image was = readImage(before), is = readImage(after);
    RECT firstLine{14, 37, 70, 48};
    bool ink = false;
    for (LONG y = firstLine.top; y < firstLine.bottom; ++y)
      for (LONG x = firstLine.left; x < firstLine.right; ++x) ink = ink || is.at(x, y) == 0xf8fcf8;
    EXPECT_TRUE(ink) << "the list shows a line";
    EXPECT_FALSE(is.sameIn(was, firstLine)) << "and it is the playlist's song";
  });
}

// With the playlist manager open while the song changes, the manager stays drawn and takes the taps:
// a tap on the pause button where the manager does not cover it does nothing, one where the manager's
// "Select Playlist" lies selects the playlist.
TEST_F(UserRun, TheManagerStaysDrawnAndTakesTheTapsWhileTheSongChanges) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  inEachFace([&](bool window) {
    const fs::path opened = root_ / "opened.png", changed = root_ / "changed.png", tapped = root_ / "tapped.png";
    const RECT manager = dialogArea(pm::kTemplate);
    RECT select = controlRect(pm::kTemplate, pm::kSelectPlaylist);
    ASSERT_LT(manager.bottom, 195);
    ASSERT_GT(select.bottom, 170);  // "Select Playlist" lies over the pause button
    std::string script = writeScript(
        "manager.txt", "wait 300\ntap 60 180\nwait 200\ncommand 32778\nwait 300\nscreenshot " + opened.string() +
                           "\nwait 1500\nscreenshot " + changed.string() + "\ntap 60 195\nwait 300\nscreenshot " +
                           tapped.string() + "\n" + tapAt(60, (select.top + select.bottom) / 2) + "wait 300\nquit\n");
    std::string out = window ? runInWindow(script) : runHeadless(script);
    EXPECT_TRUE(has(out, "select: 1\n")) << out;  // the second song began while the manager was open
    Image a = readImage(opened), b = readImage(changed), c = readImage(tapped);
    EXPECT_TRUE(b.sameIn(a, manager)) << "the manager is drawn as it was";
    EXPECT_TRUE(c.sameIn(a, manager)) << "the tap below it left it open";
    EXPECT_EQ(c.at(47, 195), shownColour(u"pause.bmp")) << "and did not pause";
    EXPECT_TRUE(has(out, "status: Please wait, Loading...\n")) << out;  // "Select Playlist" was tapped
  });
}

// The playlist chosen in the manager is loaded at the next start until it is deleted there: then the next
// start finds no playlist of that name and lists all songs again.
TEST_F(UserRun, ADeletedPlaylistIsNotLoadedAtTheNextStart) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  const std::string choose = "command 32778\nwait 300\n" + pick(pm::kTemplate, pm::kPlaylists, 1, 2);
  std::string out = runHeadless(
      writeScript("choose.txt", "wait 300\n" + choose + tap(pm::kTemplate, pm::kSelectPlaylist) + "wait 500\nquit\n"));
  EXPECT_TRUE(has(out, "list: Gamma.mp3\n")) << out;
  out = runHeadless(writeScript("again.txt", "wait 300\nquit\n"));
  EXPECT_TRUE(has(out, "list: Gamma.mp3\n")) << "the playlist is loaded at the next start\n" << out;
  out = runHeadless(writeScript("delete.txt", "wait 300\n" + choose + "answer YES\n" +
                                                  tap(pm::kTemplate, pm::kDeletePlaylist) + "wait 200\n" +
                                                  tap(pm::kTemplate, pm::kClose) + "wait 200\nquit\n"));
  EXPECT_FALSE(fs::exists(root_ / "Music" / "Mix.asx"));
  out = runHeadless(writeScript("after.txt", "wait 300\nquit\n"));
  EXPECT_TRUE(has(out, "list: Alpha.mp3|Beta.mp3|Gamma.mp3\n")) << out;
}

// A song whose name holds CJK characters plays: its tone is in the sound written.
TEST_F(UserRun, ASongNamedInCjkPlays) {
  fs::create_directories(root_ / "Music");
  ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / "\xe9\x9f\xb3\xe6\xa5\xbd \xe2\x80\x94 One.mp3").string(), 660, 1.5))
      << "lame is needed";
  installData();
  ASSERT_FALSE(HasFatalFailure());
  orv::kernel::registrySeedString(kSettingsPath, u"InstallDir", kDefaultInstallDir);
  // On the script's clock the song moves with the waits however busy the machine is (on the real clock a
  // decoder that falls behind leaves silence in what the speakers are given).
  std::string out = runHeadless(writeScript("cjk.txt", "wait 300\ntap 60 180\nwait 1200\nquit\n"), nullptr, true);
  EXPECT_TRUE(has(out, "list: \xe9\x9f\xb3\xe6\xa5\xbd \xe2\x80\x94 One.mp3\n")) << out;
  EXPECT_FALSE(has(out, "This song can not be loaded")) << out;
  std::vector<std::int16_t> samples;
  int rate = 0, channels = 0;
  ASSERT_TRUE(fx::readWav((root_ / "out-3.wav").string(), samples, rate, channels));
  ASSERT_GT(samples.size(), static_cast<std::size_t>(rate) * channels);
  // Half a second from the middle of what was written.
  std::size_t half = static_cast<std::size_t>(rate / 2) * channels, middle = samples.size() / 2;
  std::vector<std::int16_t> part(samples.begin() + static_cast<long>(middle - half / 2),
                                 samples.begin() + static_cast<long>(middle + half / 2));
  EXPECT_NEAR(fx::estimateFrequency(part, channels, rate), 660, 20);
}

// A device without songs: the player says so, and the status line under the empty list shows it.
TEST_F(UserRun, ADeviceWithoutSongsSaysSoOnTheStatusLine) {
  installData();
  ASSERT_FALSE(HasFatalFailure());
  orv::kernel::registrySeedString(kSettingsPath, u"InstallDir", kDefaultInstallDir);
  const fs::path shot = root_ / "empty.png";
  std::string out = runHeadless(writeScript("empty.txt", "wait 500\nscreenshot " + shot.string() + "\nquit\n"));
  EXPECT_TRUE(has(out, "say: Could not find any music files\n")) << out;
  EXPECT_TRUE(has(out, "status: Could not find any music files\n")) << out;
  // Whoever started it from a terminal is told where songs go.
  EXPECT_TRUE(has(out,
                  "miravel: Could not find any music files: the songs are the .mp3 files anywhere in the "
                  "device root, " +
                      root_.string() + "\n"))
      << out;
  const Image image = readImage(shot);
  int ink = 0;
  for (int y = 208; y < 222; ++y)
    for (int x = 2; x < 180; ++x) ink += image.at(x, y) == 0xf8fcf8;
  EXPECT_GT(ink, 100) << "the status line shows the text";
}

// Playlists and song files that other programs made: a UTF-16 playlist with its byte-order mark is read
// (entries whose character references name no character, or hold no number, name no file and are left
// out, said on standard error), and a song file
// whose name holds a backslash, which no device path can name, is passed over and told.
TEST_F(UserRun, PlaylistsAndSongFilesOfOtherProgramsAreReadOrTold) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  std::string wide = "\xFF\xFE";
  for (char c :
       std::string("<ASX version=\"3.0\">\r\n<Entry><ref href=\"\\Storage Card\\Gamma.mp3\"/></Entry>\r\n"
                   "<Entry><ref href=\"\\Music\\Alpha.mp3\"/></Entry>\r\n"
                   "<Entry><ref href=\"\\Music\\&#0;.mp3\"/></Entry><Entry><ref href=\"\\Music\\&#xD800;.mp3\"/>"
                   "</Entry><Entry><ref href=\"\\Music\\&#x110000;.mp3\"/></Entry>\r\n"
                   "<Entry><ref href=\"\\Music\\&#;.mp3\"/></Entry><Entry><ref href=\"\\Music\\&#x;.mp3\"/>"
                   "</Entry><Entry><ref href=\"\\Music\\&#-5;.mp3\"/></Entry>\r\n"
                   "<Entry><ref href=\"\\Music\\Beta.mp3\"/></Entry>\r\n</ASX>\r\n"))
    wide += std::string{c, '\0'};
  touch("Music/Wide.asx", wide);
  ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / "Back\\slash.mp3").string(), 440, 1.0));
  const std::string script = writeScript("start.txt", "wait 300\nquit\n");

  orv::kernel::registrySeedString(kSettingsPath, u"sLastPlaylist", u"wide");
  std::string out = runHeadless(script);
  EXPECT_TRUE(has(out, "list: Gamma.mp3|Alpha.mp3|Beta.mp3\n")) << out;
  EXPECT_FALSE(has(out, "No music files are available")) << out;
  EXPECT_TRUE(has(out,
                  "miravel: the playlist \\Music\\Wide.asx leaves out 6 entries that name no file; the first: "
                  "\"&#0;\" names no character\n"))
      << out;

  orv::kernel::registrySeedString(kSettingsPath, u"sLastPlaylist", u"");
  out = runHeadless(script);
  EXPECT_TRUE(has(out, "list: Alpha.mp3|Beta.mp3|Gamma.mp3\n")) << out;
  EXPECT_TRUE(has(out,
                  "miravel: \"Back\\slash.mp3\" in \\Music is passed over: its name holds a backslash, "
                  "which no device path can hold\n"))
      << out;
}

// A last playlist that something other than a file has replaced (a named pipe, a link to a device) is
// passed over, once and with a word on standard error that names it as the device's folders write it (the
// player keeps the name of a playlist it loaded in lower case); every song is listed and the player runs on.
TEST_F(UserRun, ALastPlaylistThatIsNoFileIsPassedOverWithAWord) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(mkfifo((root_ / "Music" / "Pipe.asx").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", root_ / "Music" / "Zero.asx");
  const struct Case {
    const char16_t* last;
    const char* told;
  } cases[] = {
      {u"\\music\\pipe.asx",
       "miravel: the last playlist \\Music\\Pipe.asx is passed over: it is a named pipe, not a "
       "file; every song is listed\n"},
      {u"\\music\\zero.asx",
       "miravel: the last playlist \\Music\\Zero.asx is passed over: it is a symbolic link to a device, not "
       "a file; every song is listed\n"},
      {u"\\MUSIC\\PIPE.ASX",
       "miravel: the last playlist \\Music\\Pipe.asx is passed over: it is a named pipe, not a "
       "file; every song is listed\n"},
  };
  const std::string script = writeScript("start.txt", "wait 300\nquit\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(orv::base::wideToUtf8(c.last));
    orv::kernel::registrySeedString(kSettingsPath, u"sLastPlaylist", c.last);
    int status = 0;
    const std::string out = runHeadless(script, &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
    EXPECT_TRUE(has(out, "list: Alpha.mp3|Beta.mp3|Gamma.mp3\n")) << out;
    const std::size_t told = out.find(c.told);
    EXPECT_NE(told, std::string::npos) << out;
    EXPECT_EQ(out.find(c.told, told + 1), std::string::npos) << out;
    EXPECT_FALSE(has(out, "box: ")) << out;
  }
}

// A last playlist that lists no song (a file of something else, or one emptied) leaves the list empty, as
// the playlist says, and is told on standard error, once, by its name as the device writes it; the player
// runs on.
TEST_F(UserRun, ALastPlaylistThatListsNoSongIsToldOnStandardError) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  std::string junk;
  for (int i = 0; i < 3000; ++i) junk += static_cast<char>((i * 7919 + 13) % 256);
  touch("Music/Junk.asx", junk);
  CPlaylist(u"\\Music\\Emptied.asx", CStringArray()).PlaylistWriteAsx();
  const std::string script = writeScript("start.txt", "wait 300\nquit\n");
  const struct Case {
    const char* name;
    const char16_t* last;
  } cases[] = {{"Junk", u"play list junk"}, {"Emptied", u"play list emptied"}};
  for (const auto& [name, last] : cases) {
    SCOPED_TRACE(name);
    orv::kernel::registrySeedString(kSettingsPath, u"sLastPlaylist", last);
    int status = 0;
    const std::string out = runHeadless(script, &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
    EXPECT_TRUE(has(out, "list: \n")) << out;
    const std::string told = std::string("miravel: the last playlist \\Music\\") + name +
                             ".asx lists no song (no playlist entry is in it); the list stays empty until another "
                             "playlist, or all songs, is chosen\n";
    const std::size_t at = out.find(told);
    EXPECT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find(told, at + 1), std::string::npos) << out;
    EXPECT_EQ(boxesIn(out), 0u) << out;
  }
}

// A song file the sound library cannot read (here empty, the first of the list) is named when the list
// loads it, once; play then starts nothing and the button keeps its play image; next plays the song after
// it, which is heard, and the button shows it playing.
TEST_F(UserRun, AnUnloadableSongIsNamedAndPlayStartsNothingUntilNext) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  touch("Music/Aaa.mp3", "");
  const fs::path stopped = root_ / "stopped.png", playing = root_ / "playing.png";
  std::string out = runHeadless(
      writeScript("broken.txt", "wait 300\ntap 60 180\nwait 300\nscreenshot " + stopped.string() +
                                    "\ntap 100 180\nwait 500\nscreenshot " + playing.string() + "\nquit\n"));
  std::size_t list = out.find("list: Aaa.mp3|Alpha.mp3|Beta.mp3|Gamma.mp3\n");
  ASSERT_NE(list, std::string::npos) << out;
  const std::size_t said = out.find("say: This song can not be loaded: aaa\n");
  EXPECT_NE(said, std::string::npos) << out;
  EXPECT_EQ(out.find("can not be loaded", said + 30), std::string::npos) << "said more than once\n" << out;
  EXPECT_EQ(readImage(stopped).at(47, 160), shownColour(u"play.bmp")) << "nothing plays, nothing is shown playing";
  EXPECT_TRUE(has(out.substr(list), "select: 1\n")) << out;
  EXPECT_EQ(readImage(playing).at(47, 160), shownColour(u"pause.bmp"));
  EXPECT_NEAR(endingFrequency(root_ / "out-3.wav"), 440, 20) << "Alpha plays";
}

// A song that cannot be loaded in the middle of the list (here empty) is not said as the list is loaded:
// the player says it when it comes to it (stepped to), plays nothing there and goes on to no other song by
// itself; the next step plays the song after it. The README says so, in the words the player says.
TEST_F(UserRun, ASongThatCannotBeLoadedIsSaidWhenThePlayerComesToIt) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  touch("Music/Beta.mp3", "");
  const std::string out =
      runHeadless(writeScript("broken.txt", "wait 300\nkey RIGHT\nwait 2500\nkey RIGHT\nwait 500\nquit\n"));
  // What a list's load says comes before the list is shown; the first step says the song, the second plays
  // the next, and nothing moves by itself between them.
  const std::size_t list = out.find("list: Alpha.mp3|Beta.mp3|Gamma.mp3\n");
  ASSERT_NE(list, std::string::npos) << out;
  EXPECT_EQ(out.substr(list),
            "list: Alpha.mp3|Beta.mp3|Gamma.mp3\nsay: This song can not be loaded: beta\nselect: 1\n"
            "select: 2\n")
      << out;
  EXPECT_EQ(orv::testsupport::occurrences(out, "can not be loaded"), 1u) << out;
  EXPECT_NEAR(endingFrequency(root_ / "out-3.wav"), 880, 30) << "Gamma plays";

  std::ifstream in(MIRAVEL_README);
  std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::replace(readme.begin(), readme.end(), '\n', ' ');
  const std::size_t told = readme.find("A song that cannot be loaded");
  ASSERT_NE(told, std::string::npos);
  const std::string sentence = readme.substr(told, readme.find("  ", told) - told);
  EXPECT_TRUE(has(sentence, "is said when the player comes to it")) << sentence;
  EXPECT_TRUE(has(sentence, "\"This song can not be loaded: \" and its spoken name")) << sentence;
  EXPECT_FALSE(has(sentence, "once as the list is loaded")) << sentence;
}

// Playlists as a user writes them: one written by another program (href="..." without blanks) shows
// its songs; a new playlist named like one in another folder ("MIX" beside Music\Mix.asx) is refused.
TEST_F(UserRun, PlaylistsWrittenElsewhereLoadAndTheirNamesAreTaken) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  touch("Music/Mix.asx", "<asx version=\"3.0\"><entry><ref href=\"\\Music\\Beta.mp3\"/></entry></asx>\n");
  std::string out = runHeadless(writeScript(
      "mix.txt", "wait 300\ncommand 32778\nwait 300\n" + tap(pm::kTemplate, pm::kAddPlaylist) +
                     "wait 700\ntype MIX\nanswer OK\n" + tap(pe::kTemplate, IDOK) + "wait 100\n" +
                     tap(pe::kTemplate, IDCANCEL) + "wait 200\n" + pick(pm::kTemplate, pm::kPlaylists, 1, 2) +
                     tap(pm::kTemplate, pm::kSelectPlaylist) + "wait 500\nquit\n"));
  EXPECT_TRUE(has(out, "A playlist with this name already exists")) << out;
  EXPECT_EQ(playlists(), (std::set<std::string>{"Music/Mix.asx"}));
  EXPECT_TRUE(has(out, "list: Beta.mp3\n")) << out;
}

// A song whose device path is longer than the sound library takes is refused for what it is.
TEST_F(UserRun, ASongWhosePathIsTooLongIsSaidToBe) {
  const std::string folder = "Music/" + std::string(200, 'f');
  fs::create_directories(root_ / folder);
  ASSERT_TRUE(fx::writeToneMp3((root_ / folder / (std::string(60, 's') + ".mp3")).string(), 440, 1.0))
      << "lame is needed";
  installData();
  ASSERT_FALSE(HasFatalFailure());
  orv::kernel::registrySeedString(kSettingsPath, u"InstallDir", kDefaultInstallDir);
  std::string out = runHeadless(writeScript("long.txt", "wait 300\ntap 60 180\nwait 300\nquit\n"));
  EXPECT_TRUE(has(out, "say: This song can not be loaded, its path is too long\n")) << out;
  EXPECT_FALSE(has(out, "say: This song can not be loaded\n")) << out;
}

// A last playlist past a playlist's bounds: of more than 100,000 entries (here 1,150,000 in 32 MB) the first
// 100,000 are listed, without holding the rest; a file of more than 64 MB is passed over unread. Each is
// told once on standard error, naming the playlist, in one line.
TEST_F(UserRun, ALastPlaylistPastItsBoundsIsCutOrPassedOverWithAWord) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  const std::string script = writeScript("start.txt", "wait 300\ntap 60 180\nwait 86400000\n");
  auto listed = [](const std::string& output) {
    return has(output, "select: 0\n") && has(output, "vocabulary: all in");
  };
  orv::kernel::registrySeedString(kSettingsPath, u"sLastPlaylist", u"mix");
  const Peak mix = peakOf(script, listed);
  EXPECT_TRUE(has(mix.output, "list: Gamma.mp3\n")) << mix.output;

  const std::string entry = "<ref href=\"\\Music\\Alpha.mp3\">";
  std::string many;
  while (many.size() + entry.size() <= (32u << 20)) many += entry;
  touch("Music/Many.asx", many);
  orv::kernel::registrySeedString(kSettingsPath, u"sLastPlaylist", u"many");
  const Peak cut = peakOf(script, listed);
  EXPECT_TRUE(
      has(cut.output,
          "miravel: the playlist \\Music\\Many.asx lists more than 100,000 songs; the first 100,000 are taken\n"))
      << cut.output.substr(0, 2000);
  const std::size_t list = cut.output.find("list: Alpha.mp3|");
  ASSERT_NE(list, std::string::npos) << cut.output.substr(0, 2000);
  const std::string line = cut.output.substr(list, cut.output.find('\n', list) - list);
  EXPECT_EQ(std::count(line.begin(), line.end(), '|'), 99999);
  EXPECT_LT(cut.kilobytes - mix.kilobytes, 256 * 1024 * ProgramRun::kPeakPerByte)
      << "peak kB of 100,000 songs and of one: " << cut.kilobytes << ", " << mix.kilobytes;

  touch("Music/Large.asx", entry + std::string(64u << 20, ' '));
  orv::kernel::registrySeedString(kSettingsPath, u"sLastPlaylist", u"large");
  const std::string out = runHeadless(writeScript("large.txt", "wait 300\nquit\n"));
  EXPECT_TRUE(has(out,
                  "miravel: the playlist \\Music\\Large.asx is passed over: it is larger than 64 MB, more than any "
                  "playlist of 100,000 songs needs\n"))
      << out;
  EXPECT_TRUE(has(out, "list: \n")) << out;
  // One fault, one line: the file is not said to list no song as well.
  std::size_t lines = 0;
  for (std::size_t at = out.find("Large.asx"); at != std::string::npos; at = out.find("Large.asx", at + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << out;
}

// The playlists found on the device cost their names until one is chosen: forty playlists of 2 MB each
// (75,000 entries) hold no more memory at start than one does, and the one chosen is read whole.
TEST_F(UserRun, ThePlaylistsFoundAreReadOnlyWhenOneIsChosen) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  const std::string script = writeScript("start.txt", "wait 300\ntap 60 180\nwait 86400000\n");
  auto listed = [](const std::string& output) {
    return has(output, "select: 0\n") && has(output, "vocabulary: all in");
  };
  const std::string entry = "<ref href=\"\\Music\\Beta.mp3\">";
  std::string large;
  while (large.size() + entry.size() <= (2u << 20)) large += entry;
  touch("Lists/List 0.asx", large);
  const Peak one = peakOf(script, listed);
  for (int i = 1; i < 40; ++i) touch("Lists/List " + std::to_string(i) + ".asx", large);
  const Peak forty = peakOf(script, listed);
  EXPECT_TRUE(has(forty.output, "list: Alpha.mp3|Beta.mp3|Gamma.mp3\n")) << forty.output.substr(0, 2000);
  EXPECT_LT(forty.kilobytes - one.kilobytes, 32 * 1024 * ProgramRun::kPeakPerByte)
      << "peak kB with forty playlists and with one: " << forty.kilobytes << ", " << one.kilobytes;

  orv::kernel::registrySeedString(kSettingsPath, u"sLastPlaylist", u"list 7");
  const std::string out = runHeadless(writeScript("seven.txt", "wait 300\nquit\n"));
  const std::size_t list = out.find("list: Beta.mp3|");
  ASSERT_NE(list, std::string::npos) << out.substr(0, 2000);
  const std::string line = out.substr(list, out.find('\n', list) - list);
  EXPECT_EQ(static_cast<std::size_t>(std::count(line.begin(), line.end(), '|')), large.size() / entry.size() - 1);
}

// Two songs copied from an older disk with Latin-1 names, "Caf\xE9.mp3" and "Caf\xE8.mp3" (no UTF-8): the
// list shows two rows (each byte that is no UTF-8 a mark), and each row plays its own song, the first
// (Caf\xE8, 880 Hz) and after next the second (Caf\xE9, 440 Hz).
TEST_F(UserRun, TwoSongsWhoseNamesAreNoUtf8EachPlayTheirOwn) {
  fs::create_directories(root_ / "Music");
  ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / "Caf\xe9.mp3").string(), 440, 3.0)) << "lame is needed";
  ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / "Caf\xe8.mp3").string(), 880, 3.0));
  installData();
  ASSERT_FALSE(HasFatalFailure());
  orv::kernel::registrySeedString(kSettingsPath, u"InstallDir", kDefaultInstallDir);
  std::string out = runHeadless(
      writeScript("latin1.txt", "wait 300\ntap 60 180\nwait 1200\ntap 100 180\nwait 1200\nquit\n"), nullptr, true);
  // The trace writes a name as the disk holds it, a byte that is no UTF-8 shown as \xHH.
  EXPECT_TRUE(has(out, "list: Caf\\xE8.mp3|Caf\\xE9.mp3\n")) << out;
  EXPECT_TRUE(has(out, "select: 1\n")) << out;
  EXPECT_FALSE(has(out, "can not be loaded")) << out;
  std::vector<std::int16_t> samples;
  int rate = 0, channels = 0;
  ASSERT_TRUE(fx::readWav((root_ / "out-3.wav").string(), samples, rate, channels));
  ASSERT_GT(samples.size(), static_cast<std::size_t>(rate) * channels * 2);
  const std::size_t quarter = static_cast<std::size_t>(rate / 4) * channels;
  // A quarter of a second in the middle of the first song's time, and the last quarter written.
  const std::size_t first = static_cast<std::size_t>(rate * 3 / 4) * channels;
  std::vector<std::int16_t> a(samples.begin() + static_cast<long>(first),
                              samples.begin() + static_cast<long>(first + quarter));
  std::vector<std::int16_t> b(samples.end() - static_cast<long>(quarter), samples.end());
  EXPECT_NEAR(fx::estimateFrequency(a, channels, rate), 880, 20) << "the first row plays Caf\\xE8";
  EXPECT_NEAR(fx::estimateFrequency(b, channels, rate), 440, 20) << "the second row plays Caf\\xE9";
}

// Two playlists with Latin-1 names, "L\xFE.asx" (Alpha) and "L\xFF.asx" (Beta): selected in the manager,
// each shows its own songs; deleted there, the row's own file goes and the other stays.
TEST_F(UserRun, OfTwoPlaylistsWhoseNamesAreNoUtf8EachShowsAndDeletesItsOwn) {
  fs::create_directories(root_ / "Music");
  ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / "Alpha.mp3").string(), 440, 1.0)) << "lame is needed";
  ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / "Beta.mp3").string(), 660, 1.0));
  fs::create_directories(root_ / "Lists");
  touch("Lists/L\xfe.asx", "<ref href = \"\\Music\\Alpha.mp3\" />\n");
  touch("Lists/L\xff.asx", "<ref href = \"\\Music\\Beta.mp3\" />\n");
  installData();
  ASSERT_FALSE(HasFatalFailure());
  orv::kernel::registrySeedString(kSettingsPath, u"InstallDir", kDefaultInstallDir);
  auto choose = [](int row) { return "command 32778\nwait 300\n" + pick(pm::kTemplate, pm::kPlaylists, row, 3); };
  for (int row : {2, 1}) {
    SCOPED_TRACE(row);
    std::string out = runHeadless(writeScript(
        "select.txt", "wait 300\n" + choose(row) + tap(pm::kTemplate, pm::kSelectPlaylist) + "wait 500\nquit\n"));
    EXPECT_TRUE(has(out, row == 2 ? "list: Beta.mp3\n" : "list: Alpha.mp3\n")) << out;
  }
  std::string out = runHeadless(writeScript("delete.txt", "wait 300\n" + choose(2) + "answer YES\n" +
                                                              tap(pm::kTemplate, pm::kDeletePlaylist) + "wait 200\n" +
                                                              tap(pm::kTemplate, pm::kClose) + "wait 200\nquit\n"));
  EXPECT_FALSE(has(out, "file couldn't be deleted")) << out;
  EXPECT_EQ(playlists(), (std::set<std::string>{"Lists/L\xfe.asx"}));
}

// A playlist made in the editor of the second of two Latin-1 songs ("Caf\xE8", "Caf\xE9") holds the name's
// byte as a character reference, never as the code page's character (another name): chosen at the next
// start, it lists Caf\xE9 and plays it (440 Hz), not its neighbour.
TEST_F(UserRun, APlaylistOfASongWhoseNameIsNoUtf8KeepsThatSong) {
  fs::create_directories(root_ / "Music");
  ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / "Caf\xe9.mp3").string(), 440, 3.0)) << "lame is needed";
  ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / "Caf\xe8.mp3").string(), 880, 3.0));
  installData();
  ASSERT_FALSE(HasFatalFailure());
  orv::kernel::registrySeedString(kSettingsPath, u"InstallDir", kDefaultInstallDir);
  std::string out = runHeadless(writeScript(
      "make.txt", "wait 300\ncommand 32778\nwait 300\n" + tap(pm::kTemplate, pm::kAddPlaylist) +
                      "wait 700\ntype Mine\n" + tapLine(pe::kTemplate, pe::kSongs, 1, true) + tap(pe::kTemplate, IDOK) +
                      "wait 200\n" + tap(pm::kTemplate, pm::kClose) + "wait 200\nquit\n"));
  EXPECT_FALSE(has(out, "couldn't be saved")) << out;
  EXPECT_TRUE(has(slurp("Program Files/Miravel/Mine.asx"), "<ref href = \"\\Music\\Caf&#56553;.mp3\" />"))
      << slurp("Program Files/Miravel/Mine.asx");
  out = runHeadless(
      writeScript("play.txt", "wait 300\ncommand 32778\nwait 300\n" + pick(pm::kTemplate, pm::kPlaylists, 1, 2) +
                                  tap(pm::kTemplate, pm::kSelectPlaylist) + "wait 1200\nquit\n"),
      nullptr, true);
  EXPECT_TRUE(has(out, "list: Caf\\xE9.mp3\n")) << out;
  std::vector<std::int16_t> samples;
  int rate = 0, channels = 0;
  ASSERT_TRUE(fx::readWav((root_ / "out-3.wav").string(), samples, rate, channels));
  const std::size_t quarter = static_cast<std::size_t>(rate / 4) * channels;
  ASSERT_GT(samples.size(), quarter);
  std::vector<std::int16_t> last(samples.end() - static_cast<long>(quarter), samples.end());
  EXPECT_NEAR(fx::estimateFrequency(last, channels, rate), 440, 20);
}

// A playlist made in the editor of a song named outside the code page ("Москва.mp3") is saved, its name's
// characters as character references, where it was refused ("has the character "М", which a playlist file
// cannot hold") and the playlist stayed as it was: chosen at the next start, it lists the song and plays it.
TEST_F(UserRun, APlaylistKeepsASongNamedOutsideTheCodePage) {
  const std::string moscow = "\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0";
  fs::create_directories(root_ / "Music");
  ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / "Alpha.mp3").string(), 880, 3.0)) << "lame is needed";
  ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / (moscow + ".mp3")).string(), 440, 3.0));
  installData();
  ASSERT_FALSE(HasFatalFailure());
  orv::kernel::registrySeedString(kSettingsPath, u"InstallDir", kDefaultInstallDir);
  std::string out = runHeadless(writeScript(
      "make.txt", "wait 300\ncommand 32778\nwait 300\n" + tap(pm::kTemplate, pm::kAddPlaylist) +
                      "wait 700\ntype Favourites\n" + tapLine(pe::kTemplate, pe::kSongs, 1, true) +
                      tap(pe::kTemplate, IDOK) + "wait 200\n" + tap(pm::kTemplate, pm::kClose) + "wait 200\nquit\n"));
  EXPECT_FALSE(has(out, "couldn't be saved")) << out;
  EXPECT_TRUE(has(slurp("Program Files/Miravel/Favourites.asx"),
                  "<ref href = \"\\Music\\&#1052;&#1086;&#1089;&#1082;&#1074;&#1072;.mp3\" />"))
      << slurp("Program Files/Miravel/Favourites.asx");
  out = runHeadless(
      writeScript("play.txt", "wait 300\ncommand 32778\nwait 300\n" + pick(pm::kTemplate, pm::kPlaylists, 1, 2) +
                                  tap(pm::kTemplate, pm::kSelectPlaylist) + "wait 1200\nquit\n"),
      nullptr, true);
  EXPECT_TRUE(has(out, "list: " + moscow + ".mp3\n")) << out;
  std::vector<std::int16_t> samples;
  int rate = 0, channels = 0;
  ASSERT_TRUE(fx::readWav((root_ / "out-3.wav").string(), samples, rate, channels));
  const std::size_t quarter = static_cast<std::size_t>(rate / 4) * channels;
  ASSERT_GT(samples.size(), quarter);
  std::vector<std::int16_t> last(samples.end() - static_cast<long>(quarter), samples.end());
  EXPECT_NEAR(fx::estimateFrequency(last, channels, rate), 440, 20);
}

// A playlist another program wrote names a song beyond 16 bits ("🎵 Note.mp3") as the references to its two
// UTF-16 halves, as programs that keep 16-bit text write it: the song is listed, where it was left out
// without a word while "&#127925; Note.mp3" was read. An entry with one half alone names no file: it is left
// out, and said once on standard error.
TEST_F(UserRun, APlaylistEntryOfTwoHalvesIsReadAsItsCharacterAndAHalfAloneIsTold) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  const std::string note = "\xf0\x9f\x8e\xb5 Note.mp3";
  ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / note).string(), 440, 1.0));
  touch("Music/Notes.asx",
        "<asx version=\"3.0\"><entry><ref href=\"\\Music\\&#55356;&#57269; Note.mp3\"/></entry>\n"
        "<entry><ref href=\"\\Music\\&#55356; Half.mp3\"/></entry>\n"
        "<entry><ref href=\"\\Music\\Alpha.mp3\"/></entry></asx>\n");
  orv::kernel::registrySeedString(kSettingsPath, u"sLastPlaylist", u"notes");
  const std::string out = runHeadless(writeScript("start.txt", "wait 300\nquit\n"));
  EXPECT_TRUE(has(out, "list: " + note + "|Alpha.mp3\n")) << out;
  EXPECT_FALSE(has(out, "can not be loaded")) << out;
  const std::string told =
      "miravel: the playlist \\Music\\Notes.asx leaves out an entry that names no file: \"&#55356;\" names half of "
      "a character, without the other half after it\n";
  const std::size_t at = out.find(told);
  EXPECT_NE(at, std::string::npos) << out;
  EXPECT_EQ(out.find(told, at + 1), std::string::npos) << "told twice\n" << out;
}

// A device a family shares, prepared once by the administrator as their group's (its folders with the
// set-group-ID bit, 2775), each of the two users with a umask of 002: a playlist B makes in the manager is
// A's to change after it (A takes a song out of it) and B's again after A (B adds one).
TEST_F(UserRun, APlaylistOneUserOfASharedDeviceMadeTheOtherChanges) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the player as two users of one group";
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  const uid_t a = orv::testsupport::FreeUid(), b = orv::testsupport::FreeUid();
  const gid_t group = orv::testsupport::FreeUid();
  for (const fs::path& p : [&] {
         std::vector<fs::path> all{root_};
         for (const auto& e : fs::recursive_directory_iterator(root_)) all.push_back(e.path());
         return all;
       }()) {
    ASSERT_EQ(::chown(p.c_str(), 0, group), 0) << p;
    ASSERT_EQ(::chmod(p.c_str(), fs::is_directory(p) ? 02775 : 0664), 0) << p;
  }
  const std::string manager = "wait 300\ncommand 32778\nwait 300\n";
  const std::string ours = pick(pm::kTemplate, pm::kPlaylists, 2, 3);  // below the songs' line and Mix
  const struct Turn {
    const char* who;
    uid_t user;
    std::string script;
    std::vector<std::u16string> songs;  // the playlist's after the turn
  } turns[] = {
      {"B makes it",
       b,
       manager + tap(pm::kTemplate, pm::kAddPlaylist) + "wait 700\ntype Ours\n" +
           tapLine(pe::kTemplate, pe::kSongs, 0, true) + tapLine(pe::kTemplate, pe::kSongs, 1, true) +
           tap(pe::kTemplate, IDOK) + "wait 200\n",
       {u"\\Music\\Alpha.mp3", u"\\Music\\Beta.mp3"}},
      {"A takes a song out",
       a,
       manager + ours + tapLine(pm::kTemplate, pm::kSongs, 0) + tap(pm::kTemplate, pm::kDeleteSongs) + "wait 200\n",
       {u"\\Music\\Beta.mp3"}},
      {"B adds one",
       b,
       manager + ours + tap(pm::kTemplate, pm::kAddSongs) + "wait 700\n" + tapLine(pe::kTemplate, pe::kSongs, 2, true) +
           tap(pe::kTemplate, IDOK) + "wait 200\n",
       {u"\\Music\\Beta.mp3", u"\\Storage Card\\Gamma.mp3"}},
  };
  for (const Turn& t : turns) {
    SCOPED_TRACE(t.who);
    ProgramRun run(playerLines(writeScript("turn.txt", t.script + tap(pm::kTemplate, pm::kClose) + "wait 200\nquit\n")),
                   kHeadlessTraced, orv::testsupport::AsGroupMember(t.user, group, 002));
    const int status = run.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << run.output();
    EXPECT_EQ(boxesIn(run.output()), 0u) << run.output();
    const CStringArray saved = AsxEntries(slurp("Program Files/Miravel/Ours.asx"));
    std::vector<std::u16string> songs;
    for (int i = 0; i < saved.GetSize(); ++i) songs.push_back(saved[i].Str());
    EXPECT_EQ(songs, t.songs);
  }
  struct stat st {};
  ASSERT_EQ(::stat((root_ / "Program Files/Miravel/Ours.asx").c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, group);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
}

namespace {

// The songs a playlist file names, in order.
std::vector<std::string> refsIn(const std::string& asx) {
  std::vector<std::string> refs;
  const std::string ref = "<ref href = \"";
  for (std::size_t at = asx.find(ref); at != std::string::npos; at = asx.find(ref, at + 1)) {
    const std::size_t from = at + ref.size();
    refs.push_back(asx.substr(from, asx.find('"', from) - from));
  }
  return refs;
}

}  // namespace

class PlaylistEditorRun : public UserRun {
 protected:
  // A script that makes a playlist in the editor, ticking the first and third songs: the manager opened,
  // Add, the name typed, the ticks, OK; then `after`, the manager closed, and the player quit.
  static std::string makeInEditor(const std::string& name, const std::string& after) {
    return "wait 300\ncommand 32778\nwait 300\n" + tap(pm::kTemplate, pm::kAddPlaylist) + "wait 700\ntype " + name +
           "\n" + tapLine(pe::kTemplate, pe::kSongs, 0, true) + tapLine(pe::kTemplate, pe::kSongs, 2, true) +
           tap(pe::kTemplate, IDOK) + after + "wait 200\n" + tap(pm::kTemplate, pm::kClose) + "wait 200\nquit\n";
  }
};

// A playlist name that the device's file systems cannot hold ("Rock: 80s?", on a device root on FAT
// through FUSE, which answers such a name with "No such file or directory") is told while the editor is
// open, naming the characters: the editor stays, with the ticked songs, and the next name is saved with
// them. It closed the editor, failed at the save with "No such file or directory", and lost the ticks.
TEST_F(PlaylistEditorRun, ANameTheDevicesFileSystemsCannotHoldIsToldInTheEditorAndTheTicksStay) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  const fs::path refused = root_ / "refused.png";
  std::vector<std::string> env = kHeadlessTraced;
  for (const std::string& e : orv::testsupport::preloading(ORV_MISSING_CALLS_PRELOAD)) env.push_back(e);
  for (const std::string& e : orv::testsupport::missingCallsEnvironment({fs::canonical(root_).string(), "fatnames"}))
    env.push_back(e);
  ProgramRun run(
      playerLines(writeScript("fat.txt", makeInEditor("Rock: 80s?", "wait 100\nscreenshot " + refused.string() +
                                                                        "\nanswer OK\nwait 100\ntype Rock 80s\n" +
                                                                        tap(pe::kTemplate, IDOK)))),
      env);
  EXPECT_EQ(run.Wait(), 0);
  const std::string out = run.output();
  EXPECT_TRUE(has(out, "message box \"Orvane Miravel\": A playlist name cannot hold : or ? -> 1\n")) << out;
  EXPECT_FALSE(has(out, "couldn't be saved")) << out;
  EXPECT_EQ(dialogBoxesIn(out), 1u) << out;
  EXPECT_EQ(playlists(), (std::set<std::string>{"Music/Mix.asx", "Program Files/Miravel/Rock 80s.asx"}));
  EXPECT_EQ(refsIn(slurp("Program Files/Miravel/Rock 80s.asx")),
            (std::vector<std::string>{"\\Music\\Alpha.mp3", "\\Storage Card\\Gamma.mp3"}));
  // The box over the editor.
  Image shot = readImage(refused);
  EXPECT_NE(shot.at(5, 5), shownColour(u"voiceready.bmp"));
}

// A save that fails when the editor's OK makes the playlist (the folder's disk failing as the new file
// takes its name) is told with its cause while the editor stays open, with the name and the ticked songs;
// the next OK saves them. The editor closed at the failure and the ticked songs were lost.
TEST_F(PlaylistEditorRun, ASaveThatFailsKeepsTheEditorsWorkAndTellsItsCause) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  namespace ts = orv::testsupport;
  ts::WriteFault fault;
  fault.root = fs::canonical(root_).string();
  std::vector<std::string> clean = playerLines(writeScript("clean.txt", makeInEditor("Kept", "wait 200\n")));
  clean[2] = fault.root;
  const std::string target = fault.root + "/Program Files/Miravel/Kept.asx";
  // The calls of a run as the faulted one starts: after a first start, which makes what a first start makes.
  ASSERT_NO_FATAL_FAILURE(startOnce());
  const std::vector<std::string> calls = ts::writeCallsOf(ORV_WRITE_FAULT_PRELOAD, clean, kHeadlessTraced, fault.root);
  while (fault.at < calls.size() && !(has(calls[fault.at], " renameat ") && has(calls[fault.at], target))) ++fault.at;
  ASSERT_LT(fault.at, calls.size()) << "no save of the playlist";
  ++fault.at;
  fault.error = EIO;
  fs::remove(target);
  std::vector<std::string> retried = playerLines(writeScript(
      "retry.txt", makeInEditor("Kept", "wait 200\nanswer OK\nwait 100\n" + tap(pe::kTemplate, IDOK) + "wait 200\n")));
  retried[2] = fault.root;
  const ts::FaultedRun run = ts::runWithWriteFault(ORV_WRITE_FAULT_PRELOAD, retried, kHeadlessTraced, fault);
  EXPECT_EQ(run.exitCode(), 1) << "a save failed, as the exit status says" << run.output;
  EXPECT_TRUE(has(run.output,
                  "box: playlist couldn't be saved: \\Program Files\\Miravel\\Kept.asx was not made "
                  "(cannot put the new content in the file's place: Input/output error)\n"))
      << run.output;
  EXPECT_EQ(boxesIn(run.output), 1u) << run.output;
  EXPECT_EQ(refsIn(slurp("Program Files/Miravel/Kept.asx")),
            (std::vector<std::string>{"\\Music\\Alpha.mp3", "\\Storage Card\\Gamma.mp3"}));
}

// A playlist of the longest name a file may have (255 bytes with ".asx") is saved with its songs, where its
// save failed with "File name too long" for the name of the file written beside it first.
TEST_F(PlaylistEditorRun, APlaylistOfTheLongestNameIsSaved) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  const std::string name(251, 'L');
  const std::string out = runHeadless(writeScript("longest.txt", makeInEditor(name, "wait 200\n")));
  EXPECT_FALSE(has(out, "couldn't be saved")) << out;
  EXPECT_EQ(boxesIn(out), 0u) << out;
  EXPECT_EQ(refsIn(slurp("Program Files/Miravel/" + name + ".asx")),
            (std::vector<std::string>{"\\Music\\Alpha.mp3", "\\Storage Card\\Gamma.mp3"}));
}
