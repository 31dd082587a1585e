// What the user protected stays theirs: after an update, a made file the player may not write or read is
// kept and said once; a record of made files that cannot be read makes nothing again; a root the user may
// only read is played on, said once, with one box for the saves that then fail.
#include <unistd.h>

#include <map>

#include "compat/base/made_record.h"
#include "user_run.h"

namespace {

namespace pm = miravel::app::playlistdlg;
namespace pe = miravel::app::playlisteditdlg;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using orv::testsupport::occurrences;

// Runs the player as a user of its own (when the test runs as root; else as the test's user, whom its
// permissions bind as well), on a root handed to that user.
class ProtectedRun : public UserRun {
 protected:
  void SetUp() override {
    UserRun::SetUp();
    if (::geteuid() == 0) user_ = orv::testsupport::FreeUid();
  }
  // Hands everything under `folder` to the player's user.
  void handOver(const fs::path& folder) const {
    if (::geteuid() != 0) return;
    ::lchown(folder.c_str(), user_, user_);
    for (const auto& e : fs::recursive_directory_iterator(folder)) ::lchown(e.path().c_str(), user_, user_);
  }
  // Closes every folder under `folder` (and itself) to writing, or opens them again.
  static void closeFolders(const fs::path& folder, bool close) {
    const fs::perms perms = close ? fs::perms::owner_read | fs::perms::owner_exec : fs::perms::owner_all;
    if (!close) fs::permissions(folder, perms);
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_directory()) fs::permissions(e.path(), perms);
    if (close) fs::permissions(folder, perms);
  }
  int runAsUser(const std::vector<std::string>& line, const std::vector<std::string>& env, std::string* out) const {
    const uid_t user = user_;
    ProgramRun run(line, env, [user] {
      if (user != 0) orv::testsupport::BecomeUserWithThreads(user, 4096);
    });
    const int status = run.Wait();
    *out = run.output();
    return status;
  }
  uid_t user_ = 0;
};

const std::vector<std::string> kUpdateEnv = {
    "ORV_TRACE=1", "ORV_HEADLESS=1", "ORV_FACE=", "DEVICE_ROOT=", "ORV_SCRIPT_CLOCK=manual", "ORV_AUDIO_OUT="};

// Makes `folder` a root an earlier version made: a first run, then the files of the keys given hold other
// bytes, and the record says that version made them. Answers this version's bytes of each file.
std::map<std::string, std::string> makeEarlierRoot(const std::vector<std::string>& line, const fs::path& folder,
                                                   const std::vector<std::string>& keys) {
  {
    ProgramRun first(line, kUpdateEnv);
    EXPECT_EQ(first.Wait(), 0) << first.output();
  }
  const fs::path install = folder / "Program Files" / "Miravel";
  std::map<std::string, std::string> current;
  orv::base::MadeRecord record = orv::base::parseMadeRecord(read(install / ".made"));
  for (const std::string& key : keys) {
    const std::string name = key.substr(key.find(' ') + 1);
    current[name] = read(install / name);
    const std::string bytes = "an earlier version's " + name;
    std::ofstream(install / name, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_TRUE(record.count(key)) << key;
    record[key] = orv::base::madeEntryOf(bytes);
  }
  std::ofstream(install / ".made", std::ios::binary | std::ios::trunc) << orv::base::madeRecordText(record);
  return current;
}

}  // namespace

// An update over a root whose made file the user keeps from being written or read: the help page set
// read-only, the install folder closed to writing, the help page closed to reading. The start keeps the
// earlier file as it is, says so once on standard error (which file, and why: never that it was changed)
// and plays (exit status 0, no box). A read-only file is the user's from then on: the next start, once it
// may be written again, leaves it and says nothing. A folder that takes no write and a file that cannot
// be read are kept only while they stay so: once the user opens them again the next start makes this
// version's.
TEST_F(ProtectedRun, AnUpdateKeepsAMadeFileThePlayerMayNotWriteOrRead) {
  const std::string script = writeScript("start.txt", "wait 300\nquit\n");
  const struct Case {
    const char* name;
    const char* key;
    std::function<void(const fs::path& install, bool open)> close;
    std::string said;  // after the file's path
    bool mine;         // the user's from then on: not made again once open
  } cases[] = {
      {"the help page set read-only", "help Miravelhelp.htm",
       [](const fs::path& install, bool open) {
         fs::permissions(install / "Miravelhelp.htm",
                         open ? fs::perms::owner_read | fs::perms::owner_write
                              : fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       },
       " may not be written (its permissions say so); it is kept as it is, and this version's is not made "
       "over it\n",
       true},
      {"the install folder closed to writing", "skin play.bmp",
       [](const fs::path& install, bool open) {
         fs::permissions(install, open ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_exec);
       },
       " cannot be made again: Permission denied; it is kept as it is until a start can write it\n", false},
      {"the help page closed to reading", "help Miravelhelp.htm",
       [](const fs::path& install, bool open) {
         fs::permissions(install / "Miravelhelp.htm",
                         open ? fs::perms::owner_read | fs::perms::owner_write : fs::perms::none);
       },
       " cannot be read: Permission denied; it is kept as it is, and this version's is not made over it\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = root_ / "device";
    fs::remove_all(folder);
    const std::vector<std::string> line = {MIRAVEL_BINARY, "--root", folder.string(), "--script", script};
    const std::map<std::string, std::string> current = makeEarlierRoot(line, folder, {c.key});
    const std::string name = std::string(c.key).substr(std::string(c.key).find(' ') + 1);
    const fs::path install = folder / "Program Files" / "Miravel";
    handOver(folder);
    c.close(install, false);
    std::string out;
    int status = runAsUser(line, kUpdateEnv, &out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
    EXPECT_EQ(boxesIn(out), 0u) << out;
    const std::string said = "miravel: " + (install / name).string() + c.said;
    EXPECT_EQ(occurrences(out, said), 1u) << out;
    EXPECT_FALSE(has(out, "was changed since it was made")) << out;
    c.close(install, true);
    EXPECT_EQ(read(install / name), "an earlier version's " + name);

    status = runAsUser(line, kUpdateEnv, &out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
    EXPECT_FALSE(has(out, "miravel: " + (install / name).string())) << out;
    if (c.mine) EXPECT_EQ(read(install / name), "an earlier version's " + name);
    else EXPECT_TRUE(read(install / name) == current.at(name)) << "this version's is not made";
  }
}

// A record of what was made that is there and cannot be read (a link at its name, a folder, closed to the
// user, larger than a record is read) says nothing of what the files hold: the start makes none of them
// again (here an earlier version's help page and skin picture stay), says once why the record cannot be
// read, plays, and leaves the record as it is.
TEST_F(ProtectedRun, ARecordThatCannotBeReadMakesNothingAgainAndSaysWhy) {
  const std::string script = writeScript("start.txt", "wait 300\nquit\n");
  const struct Case {
    const char* name;
    std::function<void(const fs::path& record)> spoil;
    const char* cause;
  } cases[] = {
      {"a link at its name",
       [](const fs::path& record) {
         fs::rename(record, record.parent_path().parent_path() / "moved record");
         fs::create_symlink("../moved record", record);
       },
       "it is a symbolic link, which is not followed"},
      {"a folder at its name",
       [](const fs::path& record) {
         fs::remove(record);
         fs::create_directory(record);
       },
       "it is a folder, not a regular file"},
      {"closed to the user", [](const fs::path& record) { fs::permissions(record, fs::perms::none); },
       "Permission denied"},
      {"larger than a record is read",
       [](const fs::path& record) {
         std::ofstream(record, std::ios::binary | std::ios::app) << std::string(orv::base::kMostMadeRecordBytes, '\n');
       },
       "it holds more than 1 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = root_ / "device";
    fs::remove_all(folder);
    const std::vector<std::string> line = {MIRAVEL_BINARY, "--root", folder.string(), "--script", script};
    makeEarlierRoot(line, folder, {"help Miravelhelp.htm", "skin play.bmp"});
    const fs::path install = folder / "Program Files" / "Miravel", record = install / ".made";
    c.spoil(record);
    handOver(folder);
    const fs::file_status kind = fs::symlink_status(record);
    const std::string held = fs::is_regular_file(kind) ? read(record) : "";
    std::string out;
    const int status = runAsUser(line, kUpdateEnv, &out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
    EXPECT_EQ(boxesIn(out), 0u) << out;
    const std::string said = "miravel: " + record.string() +
                             ", the record of the files made there, cannot be read: " + c.cause +
                             "; no file is made again over what it may name until it can be read\n";
    EXPECT_EQ(occurrences(out, said), 1u) << out;
    for (const char* name : {"Miravelhelp.htm", "play.bmp"})
      EXPECT_EQ(read(install / name), std::string("an earlier version's ") + name);
    EXPECT_EQ(fs::symlink_status(record).type(), kind.type());
    if (fs::is_regular_file(kind)) {
      fs::permissions(record, fs::perms::owner_read);
      EXPECT_TRUE(read(record) == held);
    }
  }
}

// A made root the user may only read (every folder closed to writing, and no lock of an earlier start in
// it, as a copied image holds none): the player starts, says once that the root takes no file, and plays.
// The settings a choice saves hold until it closes, without a word; of the playlists that then cannot be
// saved the first alone is shown in a box (each is said on standard error, and the exit status tells it).
// Nothing in the root changes.
TEST_F(ProtectedRun, ARootTheUserMayOnlyReadIsPlayedOnWithOneBoxForItsSaves) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NO_FATAL_FAILURE(startOnce());
  const std::string addPlaylist = tap(pm::kTemplate, pm::kAddPlaylist) + "wait 700\n" + tap(pe::kTemplate, IDOK);
  const std::string script = writeScript(
      "locked.txt", "wait 300\ncommand 32778\nwait 300\n" + addPlaylist + "wait 100\nanswer OK\nwait 300\n" +
                        addPlaylist + "wait 300\n" + tap(pm::kTemplate, pm::kSelectPlaylist) + "wait 300\nquit\n");
  fs::remove(root_ / ".miravel.lock");
  handOver(root_);
  closeFolders(root_, true);
  const std::string registry = slurp(".registry");
  std::string out;
  const int status = runAsUser(playerLines(script), kHeadlessTraced, &out);
  closeFolders(root_, false);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << out;
  EXPECT_EQ(
      occurrences(out, "miravel: the device root " + root_.string() +
                           " takes no file (Permission denied): the settings and playlists changed in this run are "
                           "not kept\n"),
      1u)
      << out;
  EXPECT_TRUE(has(out, "list: Alpha.mp3|Beta.mp3|Gamma.mp3\n")) << out;
  EXPECT_EQ(occurrences(out, "miravel: playlist couldn't be saved: "), 2u) << out;
  EXPECT_EQ(boxesIn(out), 1u) << out;
  EXPECT_TRUE(has(out, "box: playlist couldn't be saved: ")) << out;
  EXPECT_FALSE(has(out, "The settings could not be saved")) << out;
  EXPECT_EQ(slurp(".registry"), registry);
  EXPECT_EQ(playlists(), (std::set<std::string>{"Music/Mix.asx"}));
}

// In a root the user may only read, a playlist the user deletes and that cannot be deleted is shown in its
// box whenever it fails, as it is no save: between two saves that fail, of which the first alone is shown,
// and without taking the place of the first. The playlist stays.
TEST_F(ProtectedRun, InARootTheUserMayOnlyReadADeleteThatFailsIsShownInItsBox) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NO_FATAL_FAILURE(startOnce());
  const std::string addPlaylist = tap(pm::kTemplate, pm::kAddPlaylist) + "wait 700\n" + tap(pe::kTemplate, IDOK) +
                                  "wait 100\nanswer OK\nwait 300\n" + tap(pe::kTemplate, IDCANCEL) + "wait 200\n";
  const std::string script = writeScript(
      "delete.txt", "wait 300\ncommand 32778\nwait 300\n" + addPlaylist + pick(pm::kTemplate, pm::kPlaylists, 1, 2) +
                        "answer YES\n" + tap(pm::kTemplate, pm::kDeletePlaylist) + "wait 100\nanswer OK\nwait 300\n" +
                        addPlaylist + tap(pm::kTemplate, pm::kClose) + "wait 300\nquit\n");
  fs::remove(root_ / ".miravel.lock");
  handOver(root_);
  closeFolders(root_, true);
  std::string out;
  const int status = runAsUser(playerLines(script), kHeadlessTraced, &out);
  closeFolders(root_, false);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << out;
  EXPECT_EQ(occurrences(out, "miravel: playlist couldn't be saved: "), 2u) << out;
  EXPECT_TRUE(has(out, "miravel: the playlist \\Music\\Mix.asx could not be deleted: ")) << out;
  const std::size_t saved = out.find("box: playlist couldn't be saved: "),
                    deleted = out.find("box: file couldn't be deleted\n");
  EXPECT_NE(saved, std::string::npos) << out;
  EXPECT_NE(deleted, std::string::npos) << out;
  EXPECT_LT(saved, deleted) << out;
  EXPECT_EQ(boxesIn(out), 2u) << out;
  EXPECT_EQ(playlists(), (std::set<std::string>{"Music/Mix.asx"}));
}

// In a root the user may only read, the lock an earlier start left (here read-only to the user too) is
// taken read-only and still holds: a second start is told that the player runs there,
// and the first is asked to come to the front, found by the lock it holds.
TEST_F(ProtectedRun, InARootTheUserMayOnlyReadTheLockStillHoldsOnePlayer) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NO_FATAL_FAILURE(startOnce());
  const std::string idle = writeScript("idle.txt", "wait 600000\n"), quit = writeScript("quit.txt", "wait 300\nquit\n");
  handOver(root_);
  // Read-only to the user too: it opens for reading alone.
  fs::permissions(root_ / ".miravel.lock", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  closeFolders(root_, true);
  const uid_t user = user_;
  auto asUser = [user] {
    if (user != 0) orv::testsupport::BecomeUserWithThreads(user, 4096);
  };
  ProgramRun first(playerLines(idle), kHeadlessTraced, asUser);
  const bool listed = first.WaitForOutput("list: Alpha.mp3|Beta.mp3|Gamma.mp3\n");
  std::string second;
  const int status = listed ? runAsUser(playerLines(quit), kHeadlessTraced, &second) : -1;
  const bool fronted = listed && first.WaitForOutput("another start asked for this player");
  first.Signal(SIGINT);
  const int firstStatus = first.Wait();
  closeFolders(root_, false);
  ASSERT_TRUE(listed) << first.output();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << second;
  EXPECT_TRUE(has(second, "miravel: already running on this device root")) << second;
  EXPECT_FALSE(has(second, "list: ")) << second;
  EXPECT_TRUE(fronted) << first.output();
  EXPECT_EQ(firstStatus, 0) << first.output();
}
