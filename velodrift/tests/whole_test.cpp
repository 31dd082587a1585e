// The game's resources, whole at every start: a first run killed or failing at any write leaves a root
// that the next start makes whole without a word from the player, a failed write is told, and an update
// makes again what an earlier version made while the player's settings, choices and scores stay.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "compat/base/made_record.h"
#include "program_fixture.h"
#include "testsupport/at_open.h"
#include "testsupport/missing_calls.h"
#include "testsupport/write_fault.h"
#include "velodrift/resgen/files.h"
#include "velodrift/resgen/game_tree.h"

namespace velodrift::tests {
namespace {

namespace ts = orv::testsupport;
namespace resgen = velodrift::resgen;

class velodrift_whole : public ProgramTest {
 protected:
  // The root by its real path: the faults are limited to paths as the kernel gives them.
  velodrift_whole() { root_ = (fs::weakly_canonical(dir_) / "root").string(); }
  fs::path resources() const { return fs::path(root_) / "Program Files/Velodrift/resources"; }
  std::vector<std::string> startOf(const std::string& script) {
    std::ofstream(file("script.txt")) << script;
    return {VELODRIFT_PROGRAM, "--device-root", root_, "--script", file("script.txt")};
  }
  // Every regular file below the resources, with its bytes.
  std::map<std::string, std::string> tree() const {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(resources(), ec))
      if (entry.is_regular_file())
        files[fs::relative(entry.path(), resources()).string()] = read(entry.path().string());
    return files;
  }
  // A start that has nothing to say: it shows the cover and ends.
  void nextStartIsWhole(const std::string& where, const std::map<std::string, std::string>& whole) {
    int code = -1;
    const std::string out = run("wait 100\n", "", &code);
    EXPECT_EQ(code, 0) << where << "\n" << out;
    EXPECT_EQ(out.find("damaged"), std::string::npos) << where << "\n" << out;
    EXPECT_EQ(out.find("message box"), std::string::npos) << where << "\n" << out;
    const auto found = tree();
    for (const auto& [path, bytes] : whole)
      EXPECT_TRUE(found.count(path) && found.at(path) == bytes) << where << ": " << path << " after the next start";
    for (const auto& [path, bytes] : found) EXPECT_TRUE(whole.count(path)) << where << ": " << path << " is left";
  }
};

// A fault of the first run's writes: a kill, or an error (once, or on every call from it on).
struct WriteFaultRow {
  const char* name;  // the test's
  const char* what;
  int error;
  bool kill;
  bool stays;
  unsigned long first;  // the first call it comes at, in eighths of the spread
};

const WriteFaultRow kFirstRunFaults[] = {
    {"Killed", "killed", 0, true, false, 0},
    {"ADiskThatFillsUp", "a disk that fills up", ENOSPC, false, true, 2},
    {"AFailingDisk", "a failing disk", EIO, false, false, 4},
    {"AFileGrownTooLarge", "a file grown too large", EFBIG, false, false, 6},
};

class velodrift_whole_first_run : public velodrift_whole, public testing::WithParamInterface<WriteFaultRow> {};

// A first run with its resources' writes failing or killed at calls spread over the whole run (the
// folders made, the opens, writes, syncs, links, closes and renames of every kind of file, the archives
// and the record among them): every file there is whole or absent, a failed write is told ("cannot make
// the game's resources", the cause, exit code 1), and the next start makes the root whole without a box.
TEST_P(velodrift_whole_first_run, LeavesARootTheNextStartMakesWhole) {
  const WriteFaultRow& row = GetParam();
  const std::vector<std::string> env = {"ORV_HEADLESS=1"};
  const std::vector<std::string> start = startOf("wait 100\n");
  const std::vector<std::string> calls = ts::writeCallsOf(ORV_WRITE_FAULT_PRELOAD, start, env, resources().string());
  const std::map<std::string, std::string> whole = tree();
  ASSERT_GT(whole.size(), 50u);
  ASSERT_GT(calls.size(), whole.size() * 4);
  ASSERT_TRUE(whole.count("scenes/scenes.zip") && whole.count(resgen::kMadeRecord));
  const unsigned long spread = std::max<unsigned long>(1, calls.size() / 10);
  for (unsigned long at = 1 + row.first * spread / 8; at <= calls.size(); at += spread) {
    const std::string where = std::string(row.what) + " at call " + std::to_string(at) + ", " + calls[at - 1];
    fs::remove_all(root_);
    ts::WriteFault fault;
    fault.root = resources().string();
    fault.at = at;
    fault.error = row.error;
    fault.kill = row.kill;
    fault.stays = row.stays;
    const ts::FaultedRun first = ts::runWithWriteFault(ORV_WRITE_FAULT_PRELOAD, start, env, fault);
    if (row.kill) {
      EXPECT_TRUE(first.killed()) << where << "\n" << first.output;
    } else if (first.exitCode() != 0) {
      EXPECT_EQ(first.exitCode(), 1) << where << "\n" << first.output;
      EXPECT_NE(first.output.find("velodrift: cannot make the game's resources: "), std::string::npos) << where << "\n"
                                                                                                       << first.output;
      EXPECT_NE(first.output.find(std::strerror(row.error)), std::string::npos) << where << "\n" << first.output;
    }
    // Whole or absent; a kill may leave a hidden part beside a file, never a short file in its place.
    for (const auto& [path, bytes] : tree()) {
      const std::string name = fs::path(path).filename().string();
      if (name[0] == '.' && name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) continue;
      if (path == resgen::kMadeRecord) continue;  // whole too, naming what was made so far
      EXPECT_TRUE(whole.count(path) && whole.at(path) == bytes) << where << ": " << path << " is short";
    }
    nextStartIsWhole(where, whole);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, velodrift_whole_first_run, testing::ValuesIn(kFirstRunFaults),
                         [](const testing::TestParamInfo<WriteFaultRow>& info) {
                           return std::string(info.param.name);
                         });

// A device root on a file system that lacks what FAT and exFAT through FUSE lack (unnamed files, links, the
// exclusive rename, permissions of its own files, symbolic links, a sync of a folder) and keeps no locks (as
// NFS without its lock manager): the first start makes the resources, a race unpacks what it needs from the
// archives (each copy put in its place without ever replacing a file, and taken away at its end), and the
// next start says nothing but that the root keeps no locks. It ended at its start ("... cannot be used: it
// cannot be locked: No locks available").
TEST_F(velodrift_whole, ARootWithoutLocksLinksOrPermissionsOfItsOwnIsMadeAndRaced) {
  fs::create_directories(root_);
  std::vector<std::string> env = ts::preloading(ORV_MISSING_CALLS_PRELOAD);
  for (const std::string& e :
       ts::missingCallsEnvironment({root_, "flock,chmod,chown,tmpfile,link,rename2,dirsync,symlink"}))
    env.push_back(e);
  const std::string noLock = "velodrift: " + root_ +
                             "/.velodrift.lock cannot be locked: No locks available (its "
                             "file system keeps no locks); a start on this device root finds this one by the process "
                             "the file names\n";
  int code = -1;
  std::string out = run("wait 100\n", "", &code, env);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out.find("message box"), std::string::npos) << out;
  EXPECT_NE(out.find(noLock), std::string::npos) << out;
  const std::map<std::string, std::string> made = tree();
  ASSERT_GT(made.size(), 50u);
  out = run("wait 6000\n", "ARG:goNow/0,0,0,1,Alice", &code, env);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out.find("message box"), std::string::npos) << out;
  // What the race unpacked (its music) went again at its end; what the start made stays as it was.
  EXPECT_EQ(tree(), made);
  out = run("wait 100\n", "", &code, env);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out.find("message box"), std::string::npos) << out;
  EXPECT_EQ(out.find("damaged"), std::string::npos) << out;
}

// An update: the root an earlier version made (its manual said other keys), with the player's settings,
// choices and scores in it. The start makes the manual again from this version's data, and leaves the
// player's files as they are; the same with a root made before the record of what was made was kept.
TEST_F(velodrift_whole, AnUpdateMakesTheManualAgainAndKeepsThePlayersFiles) {
  for (bool recorded : {true, false}) {
    const std::string where = recorded ? "an earlier version's record" : "a root made before the record";
    fs::remove_all(root_);
    int code = -1;
    run("wait 100\n", "", &code);
    ASSERT_EQ(code, 0);
    const std::map<std::string, std::string> made = tree();
    // The earlier version's manual, and the record saying that version made it.
    std::string error;
    const std::vector<resgen::ArchiveMember> earlier = {
        {"index.properties", "page = type:SceneSprite\n"},
        {"controls.properties", "heading = type:Sprite, text:Upright^c Up throttle\n"}};
    ASSERT_TRUE(resgen::writeZip((resources() / "GUI/manual.zip").string(), earlier, error)) << error;
    orv::base::MadeRecord record = orv::base::parseMadeRecord(made.at(resgen::kMadeRecord));
    ASSERT_TRUE(record.count("GUI/manual.zip"));
    record["GUI/manual.zip"] = {resgen::archiveHash(earlier), fs::file_size(resources() / "GUI/manual.zip")};
    if (recorded)
      std::ofstream(resources() / resgen::kMadeRecord, std::ios::trunc) << orv::base::madeRecordText(record);
    else fs::remove(resources() / resgen::kMadeRecord);
    // The player's files.
    std::string settings = made.at("GUI/gsetting.properties");
    settings.replace(settings.find("soundEffect = GUIType:checkboxGroup, selected:0"),
                     std::strlen("soundEffect = GUIType:checkboxGroup, selected:0"),
                     "soundEffect = GUIType:checkboxGroup, selected:1");
    std::ofstream(resources() / "GUI/gsetting.properties", std::ios::trunc) << settings;
    std::string menu = made.at("GUI/MainMenu.properties") + "SB_sceneSelected=2\n";
    std::ofstream(resources() / "GUI/MainMenu.properties", std::ios::trunc) << menu;
    const std::string scores = "-1 = track:Ring, racer:Alice, vehicle:0, date:1.1.2026, time:61.5, speed:90\n";
    std::ofstream(resources() / "GUI/racescore.properties") << scores;

    const std::string out = run("wait 100\n", "", &code);
    EXPECT_EQ(code, 0) << where << "\n" << out;
    const auto now = tree();
    EXPECT_TRUE(now.at("GUI/manual.zip") == made.at("GUI/manual.zip")) << where << ": the earlier manual stayed";
    EXPECT_EQ(now.at("GUI/gsetting.properties"), settings) << where;
    EXPECT_EQ(now.at("GUI/MainMenu.properties"), menu) << where;
    EXPECT_EQ(now.at("GUI/racescore.properties"), scores) << where;
    for (const auto& [path, bytes] : made) {
      if (path != "GUI/gsetting.properties" && path != "GUI/MainMenu.properties" && path != resgen::kMadeRecord) {
        EXPECT_TRUE(now.at(path) == bytes) << where << ": " << path;
      }
    }
  }
}

// An update over a root where a game killed while it showed the manual left the copy of the page it had
// unpacked from the manual's archive, where the player put a page of their own at the path of another
// member (which the game shows before the archive's), and where the player repainted a paint the earlier
// version made. The start takes away only the copy the game made (and its note), keeps the player's page
// and paint, saying once that the paint was changed since it was made, and makes again what the earlier
// version made that nobody changed; the next start says nothing more.
TEST_F(velodrift_whole, AnUpdateTakesAwayOnlyWhatTheGameMadeAndKeepsWhatThePlayerPutOrChanged) {
  int code = -1;
  run("wait 100\n", "", &code);
  ASSERT_EQ(code, 0);
  const std::map<std::string, std::string> made = tree();
  // The game killed while it shows the manual's contents page, held at the open of the copy it unpacked:
  // the page's openings are held one after the other (the store is asked first) until the copy is there.
  const fs::path held = dir_ / "held", copy = resources() / "GUI/manual/index.properties";
  fs::create_directories(held);
  orv::testsupport::AtOpenChange hold;
  hold.kind = orv::testsupport::AtOpenChange::Kind::Hold;
  hold.lastName = "index.properties";
  hold.a = (held / "go").string();
  hold.b = (held / "arrived").string();
  bool killed = false;
  for (hold.at = 1; hold.at <= 8 && !killed; ++hold.at) {
    fs::remove(held / "go");
    fs::remove(held / "arrived");
    std::vector<std::string> env = ts::preloading(ORV_AT_OPEN_PRELOAD);
    env.push_back("ORV_HEADLESS=1");
    for (const std::string& e : ts::atOpenEnvironment(hold)) env.push_back(e);
    ProgramRun game(startOf("wait 200\ntap 120 277\nwait 300\ntap 120 274\nwait 300\n"), env);
    ASSERT_TRUE(game.WaitFor([&] { return fs::exists(held / "arrived"); })) << hold.at << "\n" << game.output();
    killed = fs::exists(copy);
    if (killed) game.Signal(SIGKILL);
    else std::ofstream(held / "go") << "";
    game.Wait();
  }
  ASSERT_TRUE(killed);
  const fs::path manual = resources() / "GUI/manual";
  // The player's page and paint; the earlier version's paints and manual, recorded so.
  const std::string page = "heading = type:Sprite, text:The player's own controls\n";
  std::ofstream(manual / "controls.properties", std::ios::binary) << page;
  orv::base::MadeRecord record = orv::base::parseMadeRecord(made.at(resgen::kMadeRecord));
  auto earlier = [&](const std::string& path, const std::string& bytes) {
    ASSERT_TRUE(record.count(path)) << path;
    std::ofstream(resources() / path, std::ios::binary | std::ios::trunc) << bytes;
    record[path] = orv::base::madeEntryOf(bytes);
  };
  earlier("vehicle/SBPaint_Red.jpg", "the earlier version's red paint");
  earlier("vehicle/SBPaint_Blue.jpg", "the earlier version's blue paint");
  const std::string repainted = "the player's own red paint";
  std::ofstream(resources() / "vehicle/SBPaint_Red.jpg", std::ios::binary | std::ios::trunc) << repainted;
  const std::vector<resgen::ArchiveMember> earlierManual = {{"manual/index.properties", "page = type:SceneSprite\n"}};
  std::string error;
  ASSERT_TRUE(resgen::writeZip((resources() / "GUI/manual.zip").string(), earlierManual, error)) << error;
  record["GUI/manual.zip"] = {resgen::archiveHash(earlierManual), fs::file_size(resources() / "GUI/manual.zip")};
  std::ofstream(resources() / resgen::kMadeRecord, std::ios::binary | std::ios::trunc)
      << orv::base::madeRecordText(record);

  const std::string said =
      "velodrift: " + (resources() / "vehicle/SBPaint_Red.jpg").string() + " was changed since it was made";
  std::string out = run("wait 100\n", "", &code);
  EXPECT_EQ(code, 0) << out;
  const auto now = tree();
  EXPECT_FALSE(now.count("GUI/manual/index.properties")) << "the copy a kill left stays\n" << out;
  EXPECT_FALSE(now.count("GUI/manual/.index.properties.unpacked")) << out;
  EXPECT_EQ(read((manual / "controls.properties").string()), page) << "the player's page is gone\n" << out;
  EXPECT_TRUE(read((resources() / "vehicle/SBPaint_Red.jpg").string()) == repainted) << "made over\n" << out;
  EXPECT_TRUE(now.at("vehicle/SBPaint_Blue.jpg") == made.at("vehicle/SBPaint_Blue.jpg")) << "not made again";
  EXPECT_TRUE(now.at("GUI/manual.zip") == made.at("GUI/manual.zip")) << "the earlier manual stayed";
  const std::size_t first = out.find(said);
  EXPECT_NE(first, std::string::npos) << out;
  EXPECT_EQ(out.find(said, first + 1), std::string::npos) << out;
  out = run("wait 100\n", "", &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out.find("was changed since it was made"), std::string::npos) << out;
  EXPECT_TRUE(read((resources() / "vehicle/SBPaint_Red.jpg").string()) == repainted);
  EXPECT_EQ(read((manual / "controls.properties").string()), page);
}

// An update over a root whose made files the player keeps from being made again: a paint set read-only, the
// folder of another closed to writing, a record of what was made that is a link (which says nothing the
// game reads). The start keeps each earlier file as it is, says once which and why (never that it was
// changed) and goes on (exit 0, no box). The read-only paint is the player's from then on: the next start
// says nothing of it and leaves it. The paint in the closed folder is made again by the first start after
// the folder is opened; with the record a link, nothing is made again while it stays so.
TEST_F(velodrift_whole, AnUpdateKeepsTheMadeFilesThePlayerKeepsFromBeingWritten) {
  // The game's own user, to whom the closed folder is closed (root writes anywhere).
  const uid_t user = ::geteuid() == 0 ? ts::FreeUid() : 0;
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  auto asUser = [user] {
    if (user != 0) ts::BecomeUserWithThreads(user, 4096);
  };
  const struct Case {
    const char* name;
    const char* paint;
    std::function<void(bool open)> close;
    std::string said;  // after "velodrift: " and what names the file
    bool players;      // the player's from then on
  } cases[] = {
      {"a paint set read-only", "vehicle/SBPaint_Red.jpg",
       [&](bool open) {
         fs::permissions(resources() / "vehicle/SBPaint_Red.jpg",
                         open ? fs::perms::owner_read | fs::perms::owner_write : fs::perms::owner_read);
       },
       (resources() / "vehicle/SBPaint_Red.jpg").string() +
           " may not be written (its permissions say so); it is kept as it is, and this version's is not "
           "made over it\n",
       true},
      {"the folder of a paint closed to writing", "vehicle/SBPaint_Blue.jpg",
       [&](bool open) {
         fs::permissions(resources() / "vehicle",
                         open ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_exec);
       },
       (resources() / "vehicle/SBPaint_Blue.jpg").string() +
           " cannot be made again: Permission denied; it is kept as it is until a start can write it\n",
       false},
      {"a record of what was made that is a link", "vehicle/SBPaint_Red.jpg",
       [&](bool open) {
         const fs::path record = resources() / resgen::kMadeRecord, moved = resources() / "moved record";
         if (open) {
           fs::remove(record);
           fs::rename(moved, record);
         } else {
           fs::rename(record, moved);
           fs::create_symlink("moved record", record);
         }
       },
       (resources() / resgen::kMadeRecord).string() +
           ", the record of the files made there, cannot be read: it is a symbolic link, which is not followed; no "
           "file is made again over what it may name until it can be read\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    int code = -1;
    run("wait 100\n", "", &code);
    ASSERT_EQ(code, 0);
    const std::map<std::string, std::string> made = tree();
    orv::base::MadeRecord record = orv::base::parseMadeRecord(made.at(resgen::kMadeRecord));
    const std::string earlier = std::string("the earlier version's ") + c.paint;
    ASSERT_TRUE(record.count(c.paint));
    std::ofstream(resources() / c.paint, std::ios::binary | std::ios::trunc) << earlier;
    record[c.paint] = orv::base::madeEntryOf(earlier);
    std::ofstream(resources() / resgen::kMadeRecord, std::ios::binary | std::ios::trunc)
        << orv::base::madeRecordText(record);
    if (user != 0)
      for (const auto& e : fs::recursive_directory_iterator(root_)) ::lchown(e.path().c_str(), user, user);
    if (user != 0) ::lchown(root_.c_str(), user, user);
    c.close(false);
    std::string out = run("wait 100\n", "", &code, {}, VELODRIFT_PROGRAM, asUser);
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(out.find("message box"), std::string::npos) << out;
    const std::string said = "velodrift: " + c.said;
    const std::size_t first = out.find(said);
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find(said, first + 1), std::string::npos) << out;
    EXPECT_EQ(out.find("was changed since it was made"), std::string::npos) << out;
    c.close(true);
    EXPECT_EQ(read((resources() / c.paint).string()), earlier);
    out = run("wait 100\n", "", &code, {}, VELODRIFT_PROGRAM, asUser);
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(out.find("velodrift: " + (resources() / c.paint).string()), std::string::npos) << out;
    if (c.players) EXPECT_EQ(read((resources() / c.paint).string()), earlier);
    else EXPECT_TRUE(read((resources() / c.paint).string()) == made.at(c.paint)) << "this version's is not made";
  }
}

}  // namespace
}  // namespace velodrift::tests
