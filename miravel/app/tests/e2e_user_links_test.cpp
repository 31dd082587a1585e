// Songs kept elsewhere and linked into the device, and folders and links the search cannot take: a music
// collection linked in by the user is listed and plays, a family's shared one too; what the search passes
// over is named with its cause, and never taken for a device without music.
#include <pwd.h>
#include <unistd.h>

#include "user_run.h"

namespace {

namespace pm = miravel::app::playlistdlg;

// A collection kept outside the root (on another disk) and linked into it by the user: a folder linked as
// "My Documents\Music", one song linked into "Music", a link in the collection back to itself (a loop) and
// a second link to the collection from "Storage Card". Every song is listed once, in the search's order; a
// playlist kept in the linked folder is read, and its first song, reached through the link, is loaded.
// Nothing is changed through the link: the playlist is not deleted there, and why is said.
TEST_F(UserRun, AMusicCollectionLinkedIntoTheRootIsListedAndPlays) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  const fs::path disk = root_.parent_path() / (root_.filename().string() + "-disk");
  fs::create_directories(disk / "Collection" / "Sub");
  fs::create_directories(disk / "Single");
  ASSERT_TRUE(fx::writeToneMp3((disk / "Collection" / "Delta.mp3").string(), 500, 1.0));
  ASSERT_TRUE(fx::writeToneMp3((disk / "Collection" / "Sub" / "Epsilon.mp3").string(), 550, 1.0));
  ASSERT_TRUE(fx::writeToneMp3((disk / "Single" / "Zeta.mp3").string(), 600, 1.0));
  fs::create_directories(root_ / "My Documents");
  fs::create_directory_symlink(disk / "Collection", root_ / "My Documents" / "Music");
  fs::create_symlink(disk / "Single" / "Zeta.mp3", root_ / "Music" / "Zeta.mp3");
  fs::create_directory_symlink("..", disk / "Collection" / "Sub" / "Again");
  fs::create_directory_symlink(disk / "Collection", root_ / "Storage Card" / "Same");
  std::ofstream(disk / "Collection" / "Linked.asx")
      << "<ASX version=\"3.0\">\r\n<Entry><ref href=\"\\My Documents\\Music\\Sub\\Epsilon.mp3\"/></Entry>\r\n"
         "<Entry><ref href=\"\\Music\\Zeta.mp3\"/></Entry>\r\n</ASX>\r\n";
  const std::string script = writeScript("start.txt", "wait 300\nquit\n");

  std::string out = runHeadless(script);
  EXPECT_TRUE(has(out, "list: Alpha.mp3|Beta.mp3|Zeta.mp3|Delta.mp3|Epsilon.mp3|Gamma.mp3\n")) << out;
  EXPECT_FALSE(has(out, "passes over")) << out;
  EXPECT_FALSE(has(out, "symbolic link")) << out;

  orv::kernel::registrySeedString(kSettingsPath, u"sLastPlaylist", u"linked");
  out = runHeadless(script);
  EXPECT_TRUE(has(out, "list: Epsilon.mp3|Zeta.mp3\n")) << out;
  EXPECT_FALSE(has(out, "can not be loaded")) << out;
  EXPECT_FALSE(has(out, "lists no song")) << out;

  // The manager lists its first line, then "Linked" before "Mix".
  out = runHeadless(writeScript("delete.txt", "wait 300\ncommand 32778\nwait 300\n" +
                                                  pick(pm::kTemplate, pm::kPlaylists, 1, 3) + "answer YES\n" +
                                                  tap(pm::kTemplate, pm::kDeletePlaylist) + "wait 200\nanswer OK\n" +
                                                  tap(pm::kTemplate, pm::kClose) + "wait 200\nquit\n"));
  EXPECT_TRUE(has(out, "box: file couldn't be deleted\n")) << out;
  EXPECT_TRUE(has(out,
                  "miravel: the playlist \\My Documents\\Music\\Linked.asx could not be deleted: device path "
                  "\"\\My Documents\\Music\\Linked.asx\" goes through the symbolic link \"" +
                      root_.string() + "/My Documents/Music\", which is not followed\n"))
      << out;
  EXPECT_TRUE(fs::exists(disk / "Collection" / "Linked.asx"));
  fs::remove_all(disk);
}

// A family's music collection kept outside the root, a folder of a group (2775) whose songs the group's
// members put there, linked into the root by the user as "My Documents\\Music". When the user is in the
// group, its songs are listed (and become the voice's words) and the first plays. When the user is not,
// one of the group could have put anything there: its songs are not listed, and one line names the
// folder; the player says no song was found in the folders it could read.
TEST_F(UserRun, AMusicFolderOfAGroupIsListedAndPlaysWhenTheUserIsInTheGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the collection to a group and run the player as a user";
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "needs the user nobody, a member of the collection's group";
  const uid_t member = nobody->pw_uid;
  const gid_t family = nobody->pw_gid;
  installData();
  ASSERT_FALSE(HasFatalFailure());
  const fs::path shared = root_.parent_path() / (root_.filename().string() + "-shared"), collection = shared / "Music";
  fs::create_directories(collection);
  ASSERT_TRUE(fx::writeToneMp3((collection / "Delta.mp3").string(), 500, 2.0)) << "lame is needed";
  ASSERT_TRUE(fx::writeToneMp3((collection / "Epsilon.mp3").string(), 550, 1.0));
  for (const char* song : {"Delta.mp3", "Epsilon.mp3"})
    ASSERT_EQ(::chown((collection / song).c_str(), member, family), 0);
  ASSERT_EQ(::chown(collection.c_str(), 0, family), 0);
  ASSERT_EQ(::chmod(collection.c_str(), 02775), 0);
  fs::create_directories(root_ / "My Documents");
  fs::create_directory_symlink(collection, root_ / "My Documents" / "Music");
  const fs::path shot = root_ / "shot.png";
  const std::string script =
      writeScript("play.txt", "wait 300\ntap 60 180\nwait 1500\nscreenshot " + shot.string() + "\nquit\n");
  const uid_t uid = orv::testsupport::FreeUid();
  const struct Case {
    const char* what;
    std::vector<gid_t> groups;  // the user's beside its own
    bool listed;
  } cases[] = {
      {"the user in the group", {family}, true},
      {"the user not in the group", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    resetSettings();
    fs::remove(root_ / "out-3.wav");
    fs::remove(shot);
    // The root is the user's: the player keeps its settings there.
    for (const auto& e : fs::recursive_directory_iterator(root_)) ASSERT_EQ(::lchown(e.path().c_str(), uid, uid), 0);
    ASSERT_EQ(::chown(root_.c_str(), uid, uid), 0);
    ProgramRun run(playerLines(script),
                   {"ORV_TRACE=1", "ORV_HEADLESS=1",
                    "ORV_FACE=", "ORV_SCRIPT_CLOCK=", "ORV_AUDIO_OUT=" + (root_ / "out.wav").string()},
                   [&] { orv::testsupport::BecomeUserInGroups(uid, uid, c.groups); });
    const int status = run.Wait();
    const std::string out = run.output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
    EXPECT_TRUE(fs::exists(shot)) << out;
    const std::string passedOver = "miravel: the search of the device passes over \\My Documents\\Music: \"" +
                                   root_.string() +
                                   "/My Documents/Music\" is a symbolic link, which is not followed: \"" +
                                   collection.string() + "\" may be written by other users\n";
    if (c.listed) {
      EXPECT_TRUE(has(out, "list: Delta.mp3|Epsilon.mp3\n")) << out;
      EXPECT_TRUE(has(out, "vocabulary: add 2\n")) << out;
      EXPECT_FALSE(has(out, "can not be loaded")) << out;
      EXPECT_FALSE(has(out, "passes over")) << out;
      EXPECT_GT(loudestOf(root_ / "out-3.wav").first, 1000) << "the song was heard\n" << out;
    } else {
      EXPECT_FALSE(has(out, "Delta")) << out;
      EXPECT_TRUE(has(out, "say: No song was found in the folders that could be read\n")) << out;
      const std::size_t at = out.find(passedOver);
      EXPECT_NE(at, std::string::npos) << out;
      EXPECT_EQ(out.find("passes over", at + passedOver.size()), std::string::npos) << "said once\n" << out;
      EXPECT_EQ(loudestOf(root_ / "out-3.wav").first, 0) << out;
    }
  }
  fs::remove_all(shared);
}

// A device whose only songs the search cannot reach: a folder closed to the user, a link that leads
// nowhere (a disk that is not there), a link another user made. The player never says there is no music:
// it says that no song was found in the folders it could read, on the status line too, and names on
// standard error each folder passed over and why; the playlist manager's box says the same. On a device
// that holds no song at all, the manager's box says there is none.
TEST_F(UserRun, AFolderTheSearchCannotReadIsNamedAndNeverTakenForNoMusic) {
  installData();
  ASSERT_FALSE(HasFatalFailure());
  orv::kernel::registrySeedString(kSettingsPath, u"InstallDir", kDefaultInstallDir);
  const fs::path disk = root_.parent_path() / (root_.filename().string() + "-disk");
  fs::create_directories(disk / "Music");
  ASSERT_TRUE(fx::writeToneMp3((disk / "Music" / "Kept.mp3").string(), 440, 1.0)) << "lame is needed";
  const bool root = ::geteuid() == 0;
  const struct Case {
    const char* what;
    bool asAnotherUser;  // needs root
    std::function<void()> plant;
    std::string told;  // after "miravel: the search of the device passes over "
  } cases[] = {
      {"a folder closed to the user", true,
       [&] {
         fs::create_directories(root_ / "Music");
         ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / "Alpha.mp3").string(), 440, 1.0));
         fs::permissions(root_ / "Music", fs::perms::none);
       },
       "\\Music and what it holds: device path \"\\Music\\\" (\"" + root_.string() +
           "/Music\") cannot be opened: Permission denied"},
      {"a link that leads nowhere", false,
       [&] { fs::create_directory_symlink(disk / "Unplugged" / "Music", root_ / "Music"); },
       "\\Music: \"" + root_.string() + "/Music\" is a symbolic link, which leads nowhere: \"" +
           (disk / "Unplugged").string() + "\" is missing"},
      {"a link of another user", true,
       [&] {
         fs::create_directory_symlink(disk / "Music", root_ / "Music");
         ASSERT_EQ(::lchown((root_ / "Music").c_str(), 65534, 65534), 0);
       },
       "\\Music: \"" + root_.string() +
           "/Music\" is a symbolic link, which is not followed: it belongs to another user (user ID 65534)"},
  };
  const std::string script = writeScript("start.txt", "wait 300\ncommand 32778\nwait 500\nquit\n");
  const std::string noMusicBox =
      "message box \"Orvane Miravel\": Could not find any MP3s\\nin any directory...\\nPlease upload a music file. -> "
      "1\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.asAnotherUser && !root) continue;
    c.plant();
    ASSERT_FALSE(HasFatalFailure());
    // The player's own user writes its settings and lock file in the root.
    if (c.asAnotherUser) {
      for (const auto& e : fs::recursive_directory_iterator(root_))
        if (e.path().filename() != "Music") fs::permissions(e.path(), fs::perms::all);
      fs::permissions(root_, fs::perms::all);
    }
    const uid_t uid = orv::testsupport::FreeUid();
    ProgramRun run(playerLines(script), {"ORV_TRACE=1", "ORV_HEADLESS=1", "ORV_FACE=", "ORV_AUDIO_OUT="},
                   [uid, asAnother = c.asAnotherUser] {
                     if (asAnother) orv::testsupport::BecomeUserWithThreads(uid, 4096);
                   });
    const int status = run.Wait();
    const std::string out = run.output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
    EXPECT_TRUE(has(out, "say: No song was found in the folders that could be read\n")) << out;
    EXPECT_TRUE(has(out, "status: No song was found in the folders that could be read\n")) << out;
    EXPECT_FALSE(has(out, "Could not find any music files")) << out;
    EXPECT_TRUE(has(out, "miravel: the search of the device passes over " + c.told + "\n")) << out;
    EXPECT_TRUE(has(out, "miravel: No song was found in the folders that could be read: the search passed over " +
                             c.told + "; the songs are the .mp3 files anywhere in the device root, " + root_.string() +
                             "\n"))
        << out;
    EXPECT_TRUE(has(out,
                    "message box \"Orvane Miravel\": No song was found in the folders that could be read:\\nthe "
                    "search passed over " +
                        c.told + " -> 1\n"))
        << out;
    EXPECT_FALSE(has(out, "Could not find any MP3s")) << out;
    if (!fs::is_symlink(root_ / "Music")) fs::permissions(root_ / "Music", fs::perms::owner_all);
    fs::remove_all(root_ / "Music");
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    resetSettings();
  }
  const std::string none = runHeadless(script);
  EXPECT_TRUE(has(none, "say: Could not find any music files\n")) << none;
  EXPECT_TRUE(has(none, noMusicBox)) << none;
  fs::remove_all(disk);
  if (!root) GTEST_SKIP() << "the cases of a closed folder and of another user's link need root";
}

// Runs `player` to its end as a user of its own, with the device at `root` open to every user but for
// `closed`, which none may read; the run must end well. Its output.
std::string runAsAnotherUserWithOneFileClosed(const fs::path& root, const fs::path& closed,
                                              const std::vector<std::string>& player) {
  for (const auto& e : fs::recursive_directory_iterator(root)) fs::permissions(e.path(), fs::perms::all);
  fs::permissions(root, fs::perms::all);
  fs::permissions(closed, fs::perms::none);
  const uid_t uid = orv::testsupport::FreeUid();
  ProgramRun run(player, {"ORV_TRACE=1", "ORV_HEADLESS=1", "ORV_FACE=", "ORV_AUDIO_OUT="},
                 [uid] { orv::testsupport::BecomeUserWithThreads(uid, 4096); });
  const int status = run.Wait();
  const std::string out = run.output();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
  return out;
}

// A last playlist the user may not read is said to be passed over with why, never taken for a playlist
// that lists no song.
TEST_F(UserRun, ALastPlaylistThatCannotBeReadIsToldAsSuch) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the player as a user the playlist is closed to";
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  orv::kernel::registrySeedString(kSettingsPath, u"sLastPlaylist", u"\\music\\mix.asx");
  const std::string out = runAsAnotherUserWithOneFileClosed(root_, root_ / "Music" / "Mix.asx",
                                                            playerLines(writeScript("start.txt", "wait 300\nquit\n")));
  EXPECT_TRUE(has(out,
                  "miravel: the playlist \\Music\\Mix.asx is passed over: it cannot be read: device path "
                  "\"\\Music\\Mix.asx\" (\"" +
                      root_.string() + "/Music/Mix.asx\") cannot be opened: Permission denied\n"))
      << out;
  EXPECT_FALSE(has(out, "lists no song")) << out;
}

// A song the user may not read is listed (its folder can be read) and, when it is loaded, said as a song
// that cannot be loaded, with the cause on standard error, once.
TEST_F(UserRun, ASongTheUserMayNotReadIsNamedWithItsCause) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the player as a user the song is closed to";
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  const std::string out = runAsAnotherUserWithOneFileClosed(root_, root_ / "Music" / "Alpha.mp3",
                                                            playerLines(writeScript("start.txt", "wait 300\nquit\n")));
  EXPECT_TRUE(has(out, "list: Alpha.mp3|Beta.mp3|Gamma.mp3\n")) << out;
  EXPECT_TRUE(has(out, "say: This song can not be loaded: ")) << out;
  const std::string told =
      "miravel: the song \\Music\\Alpha.mp3 cannot be read: device path \"\\Music\\Alpha.mp3\" (\"" + root_.string() +
      "/Music/Alpha.mp3\") cannot be opened: Permission denied\n";
  const std::size_t at = out.find(told);
  EXPECT_NE(at, std::string::npos) << out;
  EXPECT_EQ(out.find(told, at + 1), std::string::npos) << out;
}

}  // namespace
