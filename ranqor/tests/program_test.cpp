#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "compat/base/devpath.h"
#include "compat/gd104/gd104.h"
#include "compat/kernel/registry_test.h"
#include "compat/ui/host.h"
#include "ranqor/settings_registry.h"
#include "testsupport/file_size_limit.h"
#include "testsupport/program_run.h"
#include "testsupport/read_fault.h"
#include "testsupport/run_length.h"
#include "testsupport/write_fault.h"

namespace ranqor {
namespace {

namespace fs = std::filesystem;

struct TempDir {
  fs::path path;
  TempDir() {
    path = fs::temp_directory_path() /
           ("ranqor_test_" + std::to_string(::getpid()) + "_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
};

void writeFile(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using orv::testsupport::occurrences;

const std::u16string kKey = u"HKEY_CURRENT_USER\\Software\\Ranqor\\Settings";

std::optional<DWORD> peekDword(const std::u16string& name) {
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!orv::kernel::registryPeekValue(kKey, name, &type, &data) || type != REG_DWORD || data.size() != 4)
    return std::nullopt;
  return static_cast<DWORD>(data[0] | data[1] << 8 | data[2] << 16 | static_cast<DWORD>(data[3]) << 24);
}

// The five settings as the registry holds them, in their order: OnlineHelp, SoundFX, Skills, Board, Blitz
// (none for a value that is missing or no 32-bit number).
using Stored = std::vector<std::optional<DWORD>>;
Stored storedSettings() {
  Stored stored;
  for (const char16_t* name : {u"OnlineHelp", u"SoundFX", u"Skills", u"Board", u"Blitz"})
    stored.push_back(peekDword(name));
  return stored;
}

// Makes `root` the device root, its stored settings holding these skill, board style and limit.
void seedSettings(const fs::path& root, DWORD skills, DWORD board, DWORD blitz) {
  orv::base::setDeviceRoot(root.string());
  orv::kernel::registryReload();
  ASSERT_EQ(orv::kernel::registrySeedDword(kKey, u"Skills", skills), ERROR_SUCCESS);
  ASSERT_EQ(orv::kernel::registrySeedDword(kKey, u"Board", board), ERROR_SUCCESS);
  ASSERT_EQ(orv::kernel::registrySeedDword(kKey, u"Blitz", blitz), ERROR_SUCCESS);
}

TEST(SettingsRegistry, ReadsOnlyDwordValuesAndWritesAllFive) {
  TempDir dir;
  orv::base::setDeviceRoot(dir.path.string());
  orv::kernel::registryReload();
  RegistrySettingsStore store;
  StoredSettings none = store.load();
  EXPECT_FALSE(none.onlineHelp || none.soundFX || none.skills || none.board || none.blitz);

  ASSERT_EQ(orv::kernel::registrySeedDword(kKey, u"OnlineHelp", 0), ERROR_SUCCESS);
  ASSERT_EQ(orv::kernel::registrySeedString(kKey, u"SoundFX", u"1"), ERROR_SUCCESS);  // another type
  ASSERT_EQ(orv::kernel::registrySeedValue(kKey, u"Skills", REG_BINARY, {2, 0, 0, 0}), ERROR_SUCCESS);
  ASSERT_EQ(orv::kernel::registrySeedValue(kKey, u"Board", REG_DWORD, {1, 0}), ERROR_SUCCESS);  // too short
  ASSERT_EQ(orv::kernel::registrySeedDword(kKey, u"Blitz", 25), ERROR_SUCCESS);
  StoredSettings s = store.load();
  EXPECT_EQ(s.onlineHelp, 0u);
  EXPECT_FALSE(s.soundFX);
  EXPECT_FALSE(s.skills);
  EXPECT_FALSE(s.board);
  EXPECT_EQ(s.blitz, 25u);

  EXPECT_EQ(store.save({1, 0, 2, 1, 33}), 0);
  EXPECT_EQ(storedSettings(), (Stored{1u, 0u, 2u, 1u, 33u}));
}

// The five values reach the file together, in one save of the registry: a disk that fills partway keeps
// none of them, where a save of each would have kept the key and the first values.
TEST(SettingsRegistry, AQuitsSaveKeepsAllFiveOrNone) {
  TempDir dir;
  orv::base::setDeviceRoot(dir.path.string());
  orv::kernel::registryReload();
  RegistrySettingsStore store;
  {
    orv::testsupport::FileSizeLimit full(120);  // the key and one value, not five
    EXPECT_EQ(store.save({1, 0, 2, 1, 33}), ERROR_CANTWRITE);
  }
  EXPECT_NE(store.saveProblem().find("cannot be saved"), std::string::npos) << store.saveProblem();
  orv::kernel::registryReload();
  EXPECT_FALSE(orv::kernel::registryKeyExists(kKey));
  EXPECT_FALSE(peekDword(u"OnlineHelp"));
  EXPECT_EQ(store.save({1, 0, 2, 1, 33}), 0);
  orv::kernel::registryReload();
  EXPECT_EQ(peekDword(u"OnlineHelp"), 1u);
  EXPECT_EQ(peekDword(u"Blitz"), 33u);
}

// The program itself, driven by a script: a first start whose stored skill, board style and limit are
// out of range, a game started and given up, the title's quit writing the defaults back.
TEST(RanqorProgram, ScriptedSessionLeavesScreenshotsAndSettings) {
  TempDir dir;
  const fs::path script = dir.path / "session.txt";
  const fs::path title = dir.path / "title.png", deploy = dir.path / "deploy.png";
  writeFile(script, "screenshot " + title.string() +
                        "\n"
                        "tap 60 115\n"
                        "wait 200\n"
                        "screenshot " +
                        deploy.string() +
                        "\n"
                        "tap 20 275\n"
                        "tap 80 275\n"
                        "tap 80 275\n"
                        "tap 60 215\n"
                        "wait 300\n");
  seedSettings(dir.path / "root", 3, 7, 400);
  const std::string command =
      std::string(RANQOR_PROGRAM) + " --device-root " + (dir.path / "root").string() + " --script " + script.string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::vector<std::vector<std::uint8_t>> shots;
  for (const fs::path& shot : {title, deploy}) {
    std::ifstream in(shot, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CGapiSurface image;
    ASSERT_EQ(image.CreateSurfaceFromPng(bytes.data(), bytes.size()), GD_OK) << shot;
    EXPECT_EQ(image.GetWidth(), 240u);
    EXPECT_EQ(image.GetHeight(), 320u);
    shots.push_back(bytes);
  }
  // The script's wait lets the game draw the screen its tap opened.
  EXPECT_NE(shots[0], shots[1]);
  orv::kernel::registryReload();
  EXPECT_EQ(peekDword(u"OnlineHelp"), 1u);
  EXPECT_EQ(peekDword(u"SoundFX"), 1u);
  EXPECT_EQ(peekDword(u"Skills"), 0u);
  EXPECT_EQ(peekDword(u"Board"), 0u);
  EXPECT_EQ(peekDword(u"Blitz"), 10u);

  // A bad script line fails the run.
  writeFile(script, "jump 1 2\n");
  EXPECT_NE(std::system(command.c_str()), 0);
}

// With EXPERT, WOOD and a limit of 30 stored, a new run's settings screen shows them; its X puts back the
// skill and board style changed there, the limit stays as changed, and the quit writes them.
TEST(RanqorProgram, CancelOnTheSettingsPutsBackTheStoredSkillAndBoard) {
  TempDir dir;
  const fs::path script = dir.path / "cancel.txt", changed = dir.path / "changed.png", back = dir.path / "back.png",
                 again = dir.path / "again.png";
  writeFile(script,
            "tap 60 165\n"  // SETTINGS
            "tap 80 130\n"  // BLITZKRIEG
            "tap 55 130\n"  // the limit's plus
            "tap 80 230\n"  // MARBLE
            "wait 100\nscreenshot " +
                changed.string() +
                "\n"
                "tap 225 10\n"  // X
                "wait 100\nscreenshot " +
                back.string() +
                "\n"
                "tap 60 165\n"  // SETTINGS again
                "tap 80 130\n"  // BLITZKRIEG, to show the limit
                "wait 100\nscreenshot " +
                again.string() +
                "\n"
                "tap 225 10\n"  // X
                "tap 60 215\n"  // QUIT
                "wait 300\n");
  seedSettings(dir.path / "root", 1, 1, 30);
  orv::testsupport::ProgramRun run(
      {RANQOR_PROGRAM, "--device-root", (dir.path / "root").string(), "--script", script.string()}, {"ORV_HEADLESS=1"});
  ASSERT_EQ(run.Wait(), 0) << run.output();
  orv::kernel::registryReload();
  EXPECT_EQ(peekDword(u"Skills"), 1u);
  EXPECT_EQ(peekDword(u"Board"), 1u);
  EXPECT_EQ(peekDword(u"Blitz"), 31u);
  for (const fs::path& p : {changed, back, again}) EXPECT_TRUE(fs::exists(p)) << p;
}

// The quit's save of the five settings with each of its calls that write failing in turn (a full or failing
// disk), and the game killed at each: the registry holds the old five or the new five, whole; a save that
// failed is said in the "Error" box and the game ends with 1, as does a start whose lock file cannot be
// opened (whether another game runs cannot be told); the next start reads the settings and its quit saves
// them.
TEST(RanqorProgram, TheQuitsSaveWithEachWriteCallFailingOrKilledKeepsAllFiveOrNone) {
  namespace ts = orv::testsupport;
  TempDir dir;
  const fs::path root = dir.path / "root";
  seedSettings(root, 1, 1, 30);
  const std::string canonicalRoot = fs::canonical(root).string();
  const fs::path script = dir.path / "limit.txt";
  // The limit one up (shown for BLITZKRIEG; the X puts back the skill), then QUIT.
  writeFile(script, "tap 60 165\ntap 80 130\ntap 55 130\ntap 225 10\ntap 60 215\nwait 300\nanswer OK\n");
  const std::vector<std::string> argv = {RANQOR_PROGRAM, "--device-root", canonicalRoot, "--script", script.string()};
  const std::vector<std::string> env = {"ORV_HEADLESS=1"};
  std::ifstream saved(root / ".registry", std::ios::binary);
  const std::string before((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  const std::vector<std::string> calls = ts::writeCallsOf(ORV_WRITE_FAULT_PRELOAD, argv, env, canonicalRoot);
  ASSERT_FALSE(calls.empty());
  ts::WriteFault clean;
  clean.root = canonicalRoot;
  ts::forEachWriteFault(
      ts::writeFaultsButSizeLimit(), clean, calls, [&](const ts::WriteFault& fault, const std::string& where) {
        SCOPED_TRACE(where);
        writeFile(root / ".registry", before);
        fs::remove(root / ".ranqor.lock");  // the file a start leaves: each run makes the clean run's calls
        const ts::FaultedRun run = ts::runWithWriteFault(ORV_WRITE_FAULT_PRELOAD, argv, env, fault);
        orv::kernel::registryReload();
        const std::optional<DWORD> blitz = peekDword(u"Blitz");
        ASSERT_TRUE(blitz == 30u || blitz == 31u) << run.output;
        EXPECT_EQ(peekDword(u"Skills"), 1u);
        EXPECT_EQ(peekDword(u"OnlineHelp"), blitz == 31u ? std::optional<DWORD>(1u) : std::nullopt);
        if (fault.kill) {
          EXPECT_TRUE(run.killed()) << run.output;
        } else if (run.exitCode() == 1) {
          EXPECT_EQ(blitz, 30u);
          const std::string told = where.find(" openat " + canonicalRoot + "/.ranqor.lock") != std::string::npos
                                       ? "message box \"Error\": The game's lock file \"" + canonicalRoot +
                                             "/.ranqor.lock\" cannot be used: it cannot be opened: "
                                       : "message box \"Error\": The settings could not be saved: registry file";
          EXPECT_NE(run.output.find(told), std::string::npos) << run.output;
        } else {
          EXPECT_EQ(run.exitCode(), 0) << run.output;
          EXPECT_EQ(blitz, 31u);
        }
        // The next start reads what is there, and its quit saves it.
        orv::testsupport::ProgramRun next(argv, env);
        EXPECT_EQ(next.Wait(), 0) << next.output();
        orv::kernel::registryReload();
        EXPECT_EQ(peekDword(u"Blitz"), *blitz + 1);
      });
}

// The names under a folder, sorted.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
    names.push_back(fs::relative(entry.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

// One game per device root. A second start while the first plays asks it to come to the front, says so in
// one line and ends with 0, having changed nothing whatever its script would have done (SETTINGS, MARBLE,
// OK, QUIT); the first comes to the front, and its quit (here on SIGTERM, as QUIT) saves its five settings,
// over a value another program changed meanwhile.
TEST(RanqorProgram, ASecondStartLeavesTheRootToTheFirstWhoseQuitSavesItsFiveSettings) {
  TempDir dir;
  const fs::path root = dir.path / "root", up = dir.path / "up.png", idle = dir.path / "idle.txt",
                 marble = dir.path / "marble.txt";
  seedSettings(root, 1, 1, 30);
  ASSERT_EQ(orv::kernel::registrySeedDword(kKey, u"OnlineHelp", 0), ERROR_SUCCESS);
  ASSERT_EQ(orv::kernel::registrySeedDword(kKey, u"SoundFX", 0), ERROR_SUCCESS);
  writeFile(idle, "screenshot " + up.string() + "\nwait 3600000\n");
  writeFile(marble, "tap 60 165\ntap 80 230\ntap 205 10\ntap 60 215\nwait 300\n");
  orv::testsupport::ProgramRun first({RANQOR_PROGRAM, "--device-root", root.string(), "--script", idle.string()},
                                     {"ORV_HEADLESS=1"});
  ASSERT_TRUE(first.WaitFor([&] { return fs::exists(up); })) << first.output();
  const std::string registry = readFile(root / ".registry");
  const std::vector<std::string> names = namesIn(root);

  orv::testsupport::ProgramRun second({RANQOR_PROGRAM, "--device-root", root.string(), "--script", marble.string()},
                                      {"ORV_HEADLESS=1"});
  const int status = second.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << second.output();
  EXPECT_EQ(second.output(), "ranqor: already running on this device root; it came to the front\n");
  EXPECT_TRUE(first.WaitForOutput("ranqor: another start asked for this game; it comes to the front\n"))
      << first.output();
  EXPECT_EQ(readFile(root / ".registry"), registry);
  EXPECT_EQ(namesIn(root), names);

  ASSERT_EQ(orv::kernel::registrySeedDword(kKey, u"Board", 2), ERROR_SUCCESS);
  first.Signal(SIGTERM);
  const int firstStatus = first.Wait();
  EXPECT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0) << firstStatus << first.output();
  orv::kernel::registryReload();
  EXPECT_EQ(storedSettings(), (Stored{0u, 0u, 1u, 1u, 30u}));
}

// What a second start can tell of a first that cannot come to the front: one whose QUIT has begun (its save
// waits for the registry's lock, held here by the test as a stopped program would hold it), which is told
// as closing, or, when it ends within the start's wait, leaves the root to the start, which plays; and a lock
// file that names a process that has ended while the game holds the lock, whose holder is asked all the same.
// The start says it in one line and ends with 0; only the one that plays keeps anything.
TEST(RanqorProgram, ASecondStartSaysWhyTheFirstDoesNotComeToTheFront) {
  const struct Case {
    const char* name;
    bool quits;          // the first taps QUIT, and its save waits for the registry's lock
    bool endsMeanwhile;  // the lock is let go once the first has answered: it saves and ends
    std::string said;    // the second's output; empty: it plays
  } cases[] = {
      {"closing", true, false,
       "ranqor: already running on this device root; it is closing: start ranqor again once it has ended\n"},
      {"ends while the start waits", true, true, ""},
      // The lock's holder is asked, not a process that has ended (whose number another may have taken since).
      {"a lock file that names a process that has ended", false, false,
       "ranqor: already running on this device root; it came to the front\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path root = dir.path / "root", up = dir.path / "up.png", played = dir.path / "played.png";
    seedSettings(root, 1, 1, 30);
    writeFile(dir.path / "first.txt",
              "screenshot " + up.string() + (c.quits ? "\ntap 60 215" : "") + "\nwait 3600000\n");
    writeFile(dir.path / "second.txt", "screenshot " + played.string() + "\n");
    std::optional<orv::base::FileDescriptor> registryLock;
    if (c.quits) {
      registryLock.emplace(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      ASSERT_TRUE(*registryLock && ::flock(registryLock->get(), LOCK_EX) == 0);
    }
    orv::testsupport::ProgramRun first(
        {RANQOR_PROGRAM, "--device-root", root.string(), "--script", (dir.path / "first.txt").string()},
        {"ORV_HEADLESS=1"});
    if (c.quits) {
      ASSERT_TRUE(first.WaitForOutput("ranqor: waiting for the registry's lock on ")) << first.output();
    } else {
      ASSERT_TRUE(first.WaitFor([&] { return fs::exists(up); })) << first.output();
      writeFile(root / ".ranqor.lock", "2147483647\n");
    }
    const std::string registry = readFile(root / ".registry");
    orv::testsupport::ProgramRun second(
        {RANQOR_PROGRAM, "--device-root", root.string(), "--script", (dir.path / "second.txt").string()},
        {"ORV_HEADLESS=1"});
    if (c.endsMeanwhile) {
      ASSERT_TRUE(second.WaitFor([&] { return occurrences(readFile(root / ".ranqor.lock"), "\n1 closing\n") == 1; }))
          << second.output();
      registryLock.reset();
    }
    const int status = second.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << second.output();
    EXPECT_EQ(second.output(), c.said);
    EXPECT_EQ(fs::exists(played), c.said.empty());
    if (!c.said.empty()) {
      EXPECT_EQ(readFile(root / ".registry"), registry);
    }
    registryLock.reset();
    if (!c.endsMeanwhile) first.Signal(SIGTERM);
    const int firstStatus = first.Wait();
    EXPECT_TRUE(WIFEXITED(firstStatus)) << firstStatus << first.output();
  }
}

// A first game of another user on a shared root cannot be asked by this user to come to the front: the start
// says whose it is and ends with 0.
TEST(RanqorProgram, ASecondStartByAnotherUserIsToldWhoseTheGameIs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the two games as two users";
  TempDir dir;
  const fs::path root = dir.path / "root", up = dir.path / "up.png";
  fs::create_directories(root);
  fs::permissions(dir.path, fs::perms::all);
  fs::permissions(root, fs::perms::all);
  writeFile(dir.path / "idle.txt", "screenshot " + up.string() + "\nwait 3600000\n");
  writeFile(dir.path / "quit.txt", "quit\n");
  orv::testsupport::ProgramRun first(
      {RANQOR_PROGRAM, "--device-root", root.string(), "--script", (dir.path / "idle.txt").string()},
      {"ORV_HEADLESS=1"});
  ASSERT_TRUE(first.WaitFor([&] { return fs::exists(up); })) << first.output();
  // Its lock file open to every user, as a shared root wants it.
  fs::permissions(root / ".ranqor.lock", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                             fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
  const uid_t other = orv::testsupport::FreeUid();
  orv::testsupport::ProgramRun second(
      {RANQOR_PROGRAM, "--device-root", root.string(), "--script", (dir.path / "quit.txt").string()},
      {"ORV_HEADLESS=1"}, [other] { orv::testsupport::BecomeUserWithThreads(other, 64); });
  const int status = second.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << second.output();
  EXPECT_EQ(second.output(),
            "ranqor: already running on this device root; it cannot be asked to come to the front: "
            "process " +
                std::to_string(first.pid()) + " is another user's (user ID 0)\n");
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(), 0) << first.output();
}

// This process's name as the system gives it (what a line that names this process as a holder names).
std::string ownName() {
  std::string name = readFile("/proc/self/comm");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// A quit whose save waits for the registry's lock that another program holds (here this test, as a program
// stopped while it holds it would): after the line that tells the wait, one line says what came of it (the
// lock let go and the change saved, or nothing needed saving; the wait given up, and nothing needed saving
// all the same), and the game ends with 0, the registry as the quit left it.
TEST(RanqorProgram, AQuitThatWaitsForTheRegistrysLockSaysWhatCameOfIt) {
  const struct Case {
    const char* name;
    std::string script;  // what the game does before its quit
    bool letGo;          // the lock is let go once the wait is told
    std::string said;    // what follows "ranqor: " and the lock's name
    Stored stored;
  } cases[] = {
      {"nothing changed, the lock let go",
       "tap 60 215\n",
       true,
       " was let go; nothing needed saving: the registry file held it already\n",
       {1u, 1u, 1u, 1u, 30u}},
      {"nothing changed, the lock held on",
       "tap 60 215\n",
       false,
       " was held by process " + std::to_string(getpid()) + " (" + ownName() +
           ") for more than 10 s; nothing needed saving: the registry file held it already\n",
       {1u, 1u, 1u, 1u, 30u}},
      // The limit raised by one on the settings screen, then OK.
      {"a setting changed, the lock let go",
       "tap 60 165\ntap 80 130\ntap 55 130\ntap 225 10\ntap 60 215\n",
       true,
       " was let go; the change was saved\n",
       {1u, 1u, 1u, 1u, 31u}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path root = dir.path / "root";
    seedSettings(root, 1, 1, 30);
    writeFile(dir.path / "quit.txt", "tap 60 215\nwait 60000\n");
    writeFile(dir.path / "game.txt", c.script + "wait 60000\n");
    // A first quit keeps all five settings.
    orv::testsupport::ProgramRun kept(
        {RANQOR_PROGRAM, "--device-root", root.string(), "--script", (dir.path / "quit.txt").string()},
        {"ORV_HEADLESS=1"});
    ASSERT_EQ(kept.Wait(), 0) << kept.output();
    std::optional<orv::base::FileDescriptor> lock;
    lock.emplace(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(*lock && ::flock(lock->get(), LOCK_EX) == 0);
    orv::testsupport::ProgramRun game(
        {RANQOR_PROGRAM, "--device-root", root.string(), "--script", (dir.path / "game.txt").string()},
        {"ORV_HEADLESS=1"});
    const std::string lockName = "the registry's lock on " + root.string();
    ASSERT_TRUE(game.WaitForOutput("ranqor: waiting for " + lockName + ", which process ")) << game.output();
    if (c.letGo) lock.reset();
    const int status = game.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << game.output();
    EXPECT_TRUE(game.output().find("ranqor: " + lockName + c.said) != std::string::npos) << game.output();
    lock.reset();
    orv::kernel::registryReload();
    EXPECT_EQ(storedSettings(), c.stored);
  }
}

// The line that tells a wait for the registry's lock names its holder by the number it has in the game's
// own pid namespace: one the system lists under another device than stat gives (a btrfs subvolume, an
// overlay, NFS) is named all the same; one in a namespace the game's /proc numbers apart has no number
// there, and one the game's /proc does not show is another program.
TEST(RanqorProgram, TheRegistrysLockWaitNamesItsHolderOnlyByANumberOfTheGamesNamespace) {
  const bool namespaces =
      geteuid() == 0 &&
      orv::testsupport::ProgramRun({"/usr/bin/unshare", "--pid", "--fork", "--mount-proc", "/bin/true"}).Wait() == 0;
  std::vector<std::string> moved = orv::testsupport::preloading(ORV_LOCK_LIST_PRELOAD);
  moved.push_back("ORV_TEST_LOCK_LIST=device");
  moved.push_back("ORV_HEADLESS=1");
  const struct Case {
    const char* name;
    std::vector<std::string> sandbox;  // the game runs in it (none: outside)
    std::vector<std::string> env;
    std::string holder;
  } cases[] = {
      {"its lock listed under another device",
       {},
       moved,
       "process " + std::to_string(getpid()) + " (" + ownName() + ")"},
      {"the game in a sandbox that sees the system's /proc",
       {"/usr/bin/unshare", "--pid", "--fork", "--kill-child"},
       orv::testsupport::withoutLeakCheck({"ORV_HEADLESS=1"}),
       "a process of another pid namespace (" + ownName() + ")"},
      {"the game in a sandbox of its own",
       {"/usr/bin/unshare", "--pid", "--fork", "--mount-proc", "--kill-child"},
       {"ORV_HEADLESS=1"},
       "another program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.sandbox.empty() && !namespaces) continue;  // needs pid namespaces (unshare, as root)
    TempDir dir;
    const fs::path root = dir.path / "root";
    seedSettings(root, 1, 1, 30);
    writeFile(dir.path / "quit.txt", "tap 60 215\nwait 60000\n");
    std::optional<orv::base::FileDescriptor> lock;
    lock.emplace(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(*lock && ::flock(lock->get(), LOCK_EX) == 0);
    std::vector<std::string> line = c.sandbox;
    for (const std::string& word : {std::string(RANQOR_PROGRAM), std::string("--device-root"), root.string(),
                                    std::string("--script"), (dir.path / "quit.txt").string()})
      line.push_back(word);
    orv::testsupport::ProgramRun game(line, c.env);
    EXPECT_TRUE(game.WaitForOutput("ranqor: waiting for the registry's lock on " + root.string() + ", which " +
                                   c.holder + " holds;"))
        << game.output();
    lock.reset();
    const int status = game.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << game.output();
  }
}

// The lines that tell a wait for the registry's lock name the device root and the holder's process as the
// system names it: a root folder and a process name that hold control characters are shown escaped, each
// line whole.
TEST(RanqorProgram, TheRegistrysLockWaitShowsTheRootAndTheHoldersNameEachOnItsOneLine) {
  TempDir dir;
  const fs::path root = dir.path / "ro\tot\x01\r";
  const std::string shownRoot = (dir.path / "ro\\tot\\x01\\r").string();
  seedSettings(root, 1, 1, 30);
  writeFile(dir.path / "quit.txt", "tap 60 215\nwait 60000\n");
  // This test holds the lock under a name of its own, as another program would.
  const std::string before = ownName();
  ASSERT_EQ(::prctl(PR_SET_NAME, "hold\ter\x1b\n"), 0);
  std::optional<orv::base::FileDescriptor> lock;
  lock.emplace(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(*lock && ::flock(lock->get(), LOCK_EX) == 0);
  orv::testsupport::ProgramRun game(
      {RANQOR_PROGRAM, "--device-root", root.string(), "--script", (dir.path / "quit.txt").string()},
      {"ORV_HEADLESS=1"});
  const bool told = game.WaitForOutput("ranqor: waiting for the registry's lock on ");
  ::prctl(PR_SET_NAME, before.c_str());
  ASSERT_TRUE(told) << game.output();
  lock.reset();
  const int status = game.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << game.output();
  const std::string out = game.output();
  for (const std::string& line :
       {"ranqor: waiting for the registry's lock on " + shownRoot + ", which process " + std::to_string(getpid()) +
            " (hold\\ter\\x1B) holds; the save is given up unless it is let go within 10 s\n",
        "ranqor: the registry's lock on " + shownRoot + " was let go; the change was saved\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
  EXPECT_FALSE(std::any_of(out.begin(), out.end(), [](unsigned char c) {
    return (c < 0x20 && c != '\n') || c == 0x7f;
  })) << out;
}

// --help tells how to play, ranks included, and ends with 0; a wrong command line names what is wrong
// and ends with 2 before anything starts.
TEST(RanqorProgram, HelpAndWrongArguments) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> said;
  } cases[] = {
      {{"--help"}, 0, {"usage: ranqor", "--device-root DIR", "GENERAL (GEN), COLONEL (COL)", "BATTLESHIP (BSP)"}},
      {{"-h"}, 0, {"usage: ranqor"}},
      {{"--bogus"}, 2, {"ranqor: unknown option '--bogus'", "usage: ranqor", "ranqor --help"}},
      {{"--script"}, 2, {"ranqor: --script needs a file"}},
      {{"--device-root"}, 2, {"ranqor: --device-root needs a folder"}},
      {{"stray"}, 2, {"ranqor: unexpected argument 'stray'"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> argv = {RANQOR_PROGRAM};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    orv::testsupport::ProgramRun run(argv, {"ORV_HEADLESS=1"});
    const int status = run.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << status << run.output();
    for (const std::string& text : c.said) EXPECT_NE(run.output().find(text), std::string::npos) << run.output();
  }
}

// Without a window and without a script nobody can play: the game says so and ends at once, with 2,
// instead of waiting for taps that cannot come; it keeps nothing.
TEST(RanqorProgram, WithoutADisplayOrAScriptTheGameSaysSoAndEnds) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
  } cases[] = {
      {"headless asked for", {"ORV_HEADLESS=1"}},
      {"no display", {"ORV_HEADLESS=", "ORV_FACE=", "DISPLAY=", "WAYLAND_DISPLAY="}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    orv::testsupport::ProgramRun run({RANQOR_PROGRAM, "--device-root", (dir.path / "root").string()}, c.env);
    const int status = run.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status << run.output();
    EXPECT_EQ(run.output(), "ranqor: no window to play in (headless); drive it with --script FILE\n");
    EXPECT_FALSE(fs::exists(dir.path / "root" / ".registry"));
  }
}

// Settings that cannot be kept are said: a quit that cannot write them (a full disk) in the error box at
// the end, a settings file that cannot be read (corrupt, a folder, a named pipe or a device in its place)
// once, in a box at the start that names the file. The file is left as it was, and the program ends with
// 1 when its settings could not be kept. Headless, the boxes are drawn in memory and written to standard
// error.
TEST(RanqorProgram, SettingsThatCannotBeKeptAreSaid) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& root)> prepare;
    std::size_t fileSizeLimit;  // 0: none
    const char* script;
    std::vector<std::string> said;
    std::vector<std::string> notSaid;
    bool badBlock = false;  // every read that reaches the middle of the file fails, as on a failing disk
  } cases[] = {
      {"a full disk at the quit",
       [](const fs::path&) {
         // A registry larger than the disk lets it grow.
         ASSERT_EQ(orv::kernel::registrySeedValue(u"HKCU\\Software\\Filler", u"bytes", REG_BINARY,
                                                  std::vector<BYTE>(20000, 0x5A)),
                   ERROR_SUCCESS);
       },
       30000,
       "tap 60 215\nwait 300\nscreenshot BOX\nanswer OK\n",
       {"message box \"Error\": The settings could not be saved: registry file \"ROOT/.registry\" cannot be "
        "saved: cannot write the new content: File too large. -> 1"},
       {"message box \"ranqor\""}},
      {"a corrupt settings file",
       [](const fs::path& root) { writeFile(root / ".registry", "garbage\n"); },
       0,
       "screenshot BOX\nanswer OK\nwait 300\ntap 60 215\nwait 300\n",
       {"message box \"ranqor\": ranqor cannot read its settings: registry file \"ROOT/.registry\" is corrupt at "
        "line 1",
        "cannot keep them until the file is mended or moved away. -> 1", "ranqor: the settings were not saved"},
       {"message box \"Error\""}},
      {"a folder in the file's place",
       [](const fs::path& root) { fs::create_directories(root / ".registry"); },
       0,
       "screenshot BOX\nanswer OK\nwait 300\ntap 60 215\nwait 300\n",
       {"message box \"ranqor\": ranqor cannot read its settings: registry file \"ROOT/.registry\" is a folder, "
        "not a file.",
        "ranqor: the settings were not saved"},
       {"message box \"Error\"", "empty file"}},
      // Neither waits for a writer nor reads without end: the box comes at once.
      {"a named pipe in the file's place",
       [](const fs::path& root) { ASSERT_EQ(mkfifo((root / ".registry").c_str(), 0644), 0); },
       0,
       "screenshot BOX\nanswer OK\nwait 300\ntap 60 215\nwait 300\n",
       {"message box \"ranqor\": ranqor cannot read its settings: registry file \"ROOT/.registry\" is a named "
        "pipe, not a file.",
        "ranqor: the settings were not saved"},
       {"message box \"Error\""}},
      // A link is never followed: not to a device that never ends, nor to a registry outside the root
      // that would read well (which keeps its bytes).
      {"a link to the zero device",
       [](const fs::path& root) { fs::create_symlink("/dev/zero", root / ".registry"); },
       0,
       "screenshot BOX\nanswer OK\nwait 300\ntap 60 215\nwait 300\n",
       {"message box \"ranqor\": ranqor cannot read its settings: registry file \"ROOT/.registry\" is a symbolic "
        "link, which is never followed.",
        "ranqor: the settings were not saved"},
       {"message box \"Error\""}},
      {"a link to a registry outside the root",
       [](const fs::path& root) {
         writeFile(root.parent_path() / "outside", "orvane registry 1\nend\n");
         fs::create_symlink(root.parent_path() / "outside", root / ".registry");
       },
       0,
       "screenshot BOX\nanswer OK\nwait 300\ntap 60 215\nwait 300\n",
       {"message box \"ranqor\": ranqor cannot read its settings: registry file \"ROOT/.registry\" is a symbolic "
        "link, which is never followed.",
        "ranqor: the settings were not saved"},
       {"message box \"Error\""}},
      // Refused before it is read: the box comes at once, the start costs no more than with a small file.
      {"a settings file over 16 MiB",
       [](const fs::path& root) {
         writeFile(root / ".registry", "orvane registry 1\nkey HKCU\\Software\\Filler\n");
         fs::resize_file(root / ".registry", 17u << 20);
       },
       0,
       "screenshot BOX\nanswer OK\nwait 300\ntap 60 215\nwait 300\n",
       {"message box \"ranqor\": ranqor cannot read its settings: registry file \"ROOT/.registry\" holds more "
        "than 16 MiB.",
        "ranqor: the settings were not saved"},
       {"message box \"Error\""}},
      // A key or value past what a registry may be is a damaged file, read no further and at little cost
      // (a key line 20,000 levels deep once took 1.6 GB and 13 s).
      {"a key 20,000 levels deep",
       [](const fs::path& root) {
         std::string path = "HKEY_LOCAL_MACHINE";
         for (int i = 0; i < 20000; ++i) path += "\\a";
         writeFile(root / ".registry", "orvane registry 1\nkey " + path + "\nend\n");
       },
       0,
       "screenshot BOX\nanswer OK\nwait 300\ntap 60 215\nwait 300\n",
       {"message box \"ranqor\": ranqor cannot read its settings: registry file \"ROOT/.registry\" is corrupt at "
        "line 2: a key path deeper than 512 levels. It plays",
        "ranqor: the settings were not saved"},
       {"message box \"Error\""}},
      {"a key name of 256 characters",
       [](const fs::path& root) {
         writeFile(root / ".registry",
                   "orvane registry 1\nkey HKCU\\Software\\Ranqor\\" + std::string(256, 'S') + "\nend\n");
       },
       0,
       "screenshot BOX\nanswer OK\nwait 300\ntap 60 215\nwait 300\n",
       {"message box \"ranqor\": ranqor cannot read its settings: registry file \"ROOT/.registry\" is corrupt at "
        "line 2: a key name longer than 255 characters. It plays",
        "ranqor: the settings were not saved"},
       {"message box \"Error\""}},
      {"value data of an odd number of hex digits",
       [](const fs::path& root) {
         writeFile(root / ".registry",
                   "orvane registry 1\nkey HKCU\\Software\\Ranqor\\Settings\nvalue 4 190000000 Blitz\nend\n");
       },
       0,
       "screenshot BOX\nanswer OK\nwait 300\ntap 60 215\nwait 300\n",
       {"message box \"ranqor\": ranqor cannot read its settings: registry file \"ROOT/.registry\" is corrupt at "
        "line 3: odd number of hex digits. It plays",
        "ranqor: the settings were not saved"},
       {"message box \"Error\""}},
      // Not taken for a corrupt or an empty file: nothing of it is known, and nothing is saved over it.
      {"a file whose reads fail partway",
       [](const fs::path& root) {
         writeFile(root / ".registry",
                   "orvane registry 1\nkey HKEY_CURRENT_USER\\Software\\Ranqor\\Settings\nvalue 4 02000000 "
                   "Skills\nvalue 4 01000000 Board\nend\n");
       },
       0,
       "screenshot BOX\nanswer OK\nwait 300\ntap 60 215\nwait 300\n",
       {"message box \"ranqor\": ranqor cannot read its settings: registry file \"ROOT/.registry\" cannot be "
        "read: Input/output error. It plays",
        "ranqor: the settings were not saved"},
       {"message box \"Error\"", "corrupt"},
       true},
      // A run that ends without QUIT (here: its script ends, the box still open) keeps nothing either.
      {"a corrupt file and no quit",
       [](const fs::path& root) { writeFile(root / ".registry", "garbage\n"); },
       0,
       "screenshot BOX\ntap 60 215\n",
       {"ranqor: the settings were not saved: registry file \"ROOT/.registry\" is corrupt at line 1"},
       {"message box \"Error\""}},
  };
  auto fill = [](std::string text, const std::string& what, const std::string& with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
      text.replace(at, what.size(), with);
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path root = dir.path / "root", script = dir.path / "s.txt", box = dir.path / "box.png";
    fs::create_directories(root);
    orv::base::setDeviceRoot(root.string());
    orv::kernel::registryReload();
    c.prepare(root);
    const fs::file_status kind = fs::symlink_status(root / ".registry");
    const bool plain = fs::is_regular_file(kind);
    const std::string before = plain ? readFile(root / ".registry") : "";
    writeFile(script, fill(c.script, "BOX", box.string()));
    int status = 0;
    std::string out;
    {
      // The limit is set in the game's own process, with SIGXFSZ as a shell leaves it (`ulimit -f`).
      static rlimit limit;
      limit = {c.fileSizeLimit, c.fileSizeLimit};
      std::vector<std::string> env = {"ORV_HEADLESS=1"};
      if (c.badBlock) {
        for (const std::string& e : orv::testsupport::preloading(ORV_READ_FAULT_PRELOAD)) env.push_back(e);
        for (const std::string& e :
             orv::testsupport::readFaultEnvironment({(root / ".registry").string(), before.size() / 2}))
          env.push_back(e);
      }
      orv::testsupport::ProgramRun run({RANQOR_PROGRAM, "--device-root", root.string(), "--script", script.string()},
                                       env, [&c] {
                                         if (!c.fileSizeLimit) return;
                                         signal(SIGXFSZ, SIG_DFL);
                                         setrlimit(RLIMIT_FSIZE, &limit);
                                       });
      status = run.Wait();
      out = run.output();
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << out;
    // However the file is spoiled, the game held no more than a start does (some 10 MB), with room to spare.
    rusage runs{};
    getrusage(RUSAGE_CHILDREN, &runs);
    EXPECT_LT(runs.ru_maxrss, 300 * 1024 * orv::testsupport::ProgramRun::kPeakPerByte);
    for (const std::string& text : c.said) EXPECT_EQ(occurrences(out, fill(text, "ROOT", root.string())), 1u) << out;
    for (const std::string& text : c.notSaid) EXPECT_EQ(occurrences(out, text), 0u) << out;
    EXPECT_EQ(occurrences(out, "message box"), 1u) << out;
    EXPECT_TRUE(fs::exists(box));
    EXPECT_EQ(fs::symlink_status(root / ".registry").type(), kind.type());
    if (plain) {
      EXPECT_EQ(readFile(root / ".registry"), before);
    }
    if (fs::exists(dir.path / "outside")) {
      EXPECT_EQ(readFile(dir.path / "outside"), "orvane registry 1\nend\n");
    }
  }
}

// Reads a screenshot; empty when it cannot be read.
std::vector<std::uint32_t> shot(const fs::path& png) {
  int w = 0, h = 0;
  std::vector<std::uint32_t> rgb;
  std::string why;
  EXPECT_TRUE(orv::ui::readPng(png.string(), &w, &h, &rgb, &why)) << why;
  return rgb;
}

// Whether the screen shows `text` in the game's plain lettering, light on dark, starting at column x
// of some row: every pixel of the lettering is light and every other pixel of its box is dark.
bool showsLettering(const std::vector<std::uint32_t>& screen, int x, const std::u16string& text) {
  const int width = static_cast<int>(text.size()) * 6, height = 7;
  CGapiSurface ink;
  ink.CreateSurface(static_cast<DWORD>(width), height);
  ink.DrawLettering(0, 0, text.c_str(), 0xFFFFFF, false);
  auto light = [](std::uint32_t rgb) { return (rgb >> 16 & 0xFF) > 0xC0 && (rgb >> 8 & 0xFF) > 0xC0; };
  for (int top = 0; top + height <= 320; ++top) {
    bool same = true;
    for (int y = 0; y < height && same; ++y)
      for (int dx = 0; dx < width && same; ++dx)
        same = light(screen[static_cast<std::size_t>(top + y) * 240 + x + dx]) == (ink.pixel(dx, y) != 0);
    if (same) return true;
  }
  return false;
}

// How to play names the ranks in their order and what the other pieces beat, in the game itself.
TEST(RanqorProgram, HowToPlayGivesTheRankOrder) {
  TempDir dir;
  const fs::path script = dir.path / "help.txt", ranks = dir.path / "ranks.png", others = dir.path / "others.png";
  writeFile(script, "tap 60 140\ntap 200 10\ntap 200 10\ntap 200 10\nwait 100\nscreenshot " + ranks.string() +
                        "\ntap 200 10\nwait 100\nscreenshot " + others.string() + "\n");
  orv::testsupport::ProgramRun run(
      {RANQOR_PROGRAM, "--device-root", (dir.path / "root").string(), "--script", script.string()}, {"ORV_HEADLESS=1"});
  ASSERT_EQ(run.Wait(), 0) << run.output();
  const auto page4 = shot(ranks), page5 = shot(others);
  ASSERT_EQ(page4.size(), 240u * 320u);
  ASSERT_EQ(page5.size(), 240u * 320u);
  for (const char16_t* line : {u"GEN  GENERAL", u"COL  COLONEL", u"MAJ  MAJOR", u"CPT  CAPTAIN", u"LT   LIEUTENANT",
                               u"SGT  SERGEANT", u"CPL  CORPORAL", u"PVT  PRIVATE (six of them)"})
    EXPECT_TRUE(showsLettering(page4, 8, line)) << std::string(line, line + std::char_traits<char16_t>::length(line));
  for (const char16_t* line : {u"NUK NUKE beats all but the PVT", u"BMB BOMBER beats PVT TNK BSP"})
    EXPECT_TRUE(showsLettering(page5, 8, line)) << std::string(line, line + std::char_traits<char16_t>::length(line));
}

// The "_" button minimises the game: nothing of it is shown, and it draws nothing; a tap or a key on
// the screen brings it back as it was (that press goes no further), and it plays on.
TEST(RanqorProgram, TheMinimiseButtonHidesTheGameAndAPressBringsItBack) {
  struct Case {
    const char* name;
    const char* bringBack;
  } cases[] = {
      {"a tap", "tap 120 160"},
      {"a key", "key RETURN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path script = dir.path / "minimise.txt";
    auto png = [&](int i) { return dir.path / ("m" + std::to_string(i) + ".png"); };
    writeFile(script, "wait 300\nscreenshot " + png(0).string() + "\ntap 220 277\nwait 500\nscreenshot " +
                          png(1).string() + "\n" + c.bringBack + "\nwait 500\nscreenshot " + png(2).string() +
                          "\ntap 60 115\nwait 300\nscreenshot " + png(3).string() + "\n");
    orv::testsupport::ProgramRun run(
        {RANQOR_PROGRAM, "--device-root", (dir.path / "root").string(), "--script", script.string()},
        {"ORV_HEADLESS=1"});
    ASSERT_EQ(run.Wait(), 0) << run.output();
    const auto title = shot(png(0)), minimised = shot(png(1)), back = shot(png(2)), started = shot(png(3));
    ASSERT_EQ(title.size(), 240u * 320u);
    EXPECT_EQ(minimised, std::vector<std::uint32_t>(title.size(), 0u));
    EXPECT_EQ(back, title);
    EXPECT_NE(started, title);  // "start game" answers the next tap
  }
}

// Sound that cannot go where it is sent, a sound device that cannot open or a WAV file that cannot be
// made: every sound the game plays would meet the same refusal; the terminal is told once, in one line
// that names its cause, the audio library's own complaints stay out of it, and the game plays on.
TEST(RanqorProgram, SoundThatCannotGoWhereItIsSentIsToldOnceWithItsCause) {
  TempDir dir;
  writeFile(dir.path / "file", "");
  const std::string missingFolder = (dir.path / "missing" / "out.wav").string();
  const std::string underAFile = (dir.path / "file" / "out.wav").string();
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::string line;   // the line's start
    std::string cause;  // how it ends
  } cases[] = {
      {"a device that cannot open",
       {"SDL_AUDIODRIVER=alsa", "ALSA_CONFIG_PATH=/dev/null", "ORV_AUDIO_OUT="},
       "no audio device: sound is off (SDL2 audio device cannot open: ",
       ")\n"},
      {"no audio driver at all",
       {"SDL_AUDIODRIVER=nosuchdriver", "ORV_AUDIO_OUT="},
       "no audio device: sound is off (SDL2 audio cannot start: ",
       "'nosuchdriver' not available)\n"},
      // The game's sounds open the last of its output devices, whose file has "-3" before its extension.
      {"a WAV file in a folder that is not there",
       {"ORV_AUDIO_OUT=" + missingFolder},
       "wave: cannot write " + (dir.path / "missing" / "out-3.wav").string() + ": ",
       "No such file or directory\n"},
      {"a WAV file under a file",
       {"ORV_AUDIO_OUT=" + underAFile},
       "wave: cannot write " + (dir.path / "file" / "out-3.wav").string() + ": ",
       "Not a directory\n"},
      {"a symbolic link where the WAV file goes",
       {"ORV_AUDIO_OUT=" + (dir.path / "linked.wav").string()},
       "wave: cannot write " + (dir.path / "linked-3.wav").string() + ": ",
       "it is a symbolic link, which is never written through\n"},
  };
  fs::create_symlink(dir.path / "file", dir.path / "linked-3.wav");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path script = dir.path / "sounds.txt";
    // How to play and back, three times: a click and the title music each time.
    writeFile(script, "tap 60 140\ntap 220 10\ntap 60 140\ntap 220 10\ntap 60 140\ntap 220 10\n");
    std::vector<std::string> env = {"ORV_HEADLESS=", "ORV_FACE=headless", "DISPLAY=", "WAYLAND_DISPLAY="};
    env.insert(env.end(), c.env.begin(), c.env.end());
    orv::testsupport::ProgramRun run(
        {RANQOR_PROGRAM, "--device-root", (dir.path / "root").string(), "--script", script.string()}, env);
    ASSERT_EQ(run.Wait(), 0) << run.output();
    const std::string& out = run.output();
    const std::size_t first = out.find(c.line);
    ASSERT_NE(first, std::string::npos) << out;
    const std::string line = out.substr(first, out.find('\n', first) + 1 - first);
    EXPECT_TRUE(line.size() >= c.line.size() + c.cause.size() &&
                line.compare(line.size() - c.cause.size(), c.cause.size(), c.cause) == 0)
        << line;
    EXPECT_EQ(out.find(c.line, first + 1), std::string::npos) << out;
    EXPECT_EQ(out.find("ALSA lib"), std::string::npos) << out;
    fs::remove_all(dir.path / "root");
  }
  EXPECT_TRUE(fs::is_empty(dir.path / "file")) << "a sound was written through the link";
}

// A run's memory does not grow with its length: the game holds no more after many times than after a few.
// Its sounds, played headless with no WAV file asked for, are kept nowhere.
class RunLength : public testing::TestWithParam<orv::testsupport::LengthRow> {};

TEST_P(RunLength, ManyHoldNoMoreMemoryThanAFew) {
  TempDir dir;
  orv::testsupport::ExpectNoGrowthWithLength(GetParam(), [&](const std::string& steps) {
    // Run headless with no WAV file asked for, from the title screen; the script's last step is a screenshot.
    const fs::path done = dir.path / "done.png";
    const fs::path script = dir.path / "loop.txt";
    writeFile(script, "wait 1500\n" + steps + "screenshot " + done.string() + "\nwait 3600000\n");
    const orv::testsupport::PeakRun run = orv::testsupport::PeakUntil(
        {RANQOR_PROGRAM, "--device-root", (dir.path / "root").string(), "--script", script.string()},
        {"ORV_HEADLESS=1", "ORV_AUDIO_OUT="}, done.string());
    EXPECT_TRUE(run.reached) << run.output;
    return run.kilobytes;
  });
}

// A game dealt, started, played a few moves into (the computer answering each, pieces challenged) and
// given up for the title screen.
std::string aGame() {
  std::string game = "tap 60 115\nwait 300\ntap 35 277\nwait 300\n";  // START GAME, START
  for (int row : {165, 135})
    for (int column = 0; column < 8; ++column) {
      const std::string x = std::to_string(15 + 30 * column);
      game += "tap " + x + " " + std::to_string(row) + "\nwait 50\ntap " + x + " " + std::to_string(row - 30) +
              "\nwait 200\n";  // a piece, and the square above it
    }
  return game + "tap 80 275\nwait 300\n";  // ABORT
}

const orv::testsupport::LengthRow kLengths[] = {
    // The About page and back, a click and the title's music each: kept, the sounds of the 35 visits more
    // would hold some 6 MB, where two runs differ by up to a quarter of one.
    {"Visits", "", "tap 124 196\nwait 400\ntap 228 12\nwait 400\n", 5, 40, 1024},
    // Kept, the sounds of the 9 games more would hold some 2 MB, where two runs differ by up to a fifth of one.
    {"Games", "", aGame(), 3, 12, 1024},
};
INSTANTIATE_TEST_SUITE_P(RanqorProgram, RunLength, testing::ValuesIn(kLengths), orv::testsupport::LengthRowName);

// SIGINT and SIGTERM end the game as its quit does: the settings are saved and the program ends by
// itself, also when the request comes twice at once (as timeout(1) sends it).
TEST(RanqorProgram, ASignalEndsTheGameAsItsQuitDoes) {
  struct Case {
    const char* name;
    std::vector<int> signals;
  } cases[] = {
      {"SIGINT", {SIGINT}},
      {"SIGTERM", {SIGTERM}},
      {"one request delivered twice", {SIGINT, SIGTERM}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path script = dir.path / "long.txt", shot = dir.path / "title.png";
    writeFile(script, "screenshot " + shot.string() + "\nwait 3600000\n");
    orv::testsupport::ProgramRun run(
        {RANQOR_PROGRAM, "--device-root", (dir.path / "root").string(), "--script", script.string()},
        {"ORV_HEADLESS=1"});
    ASSERT_TRUE(run.WaitFor([&] { return fs::exists(shot); })) << run.output();
    run.SignalTogether(c.signals);
    const int status = run.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << run.output();
    EXPECT_NE(run.output().find("ranqor: closing on"), std::string::npos) << run.output();
    orv::base::setDeviceRoot((dir.path / "root").string());
    orv::kernel::registryReload();
    EXPECT_EQ(peekDword(u"OnlineHelp"), 1u);
    EXPECT_EQ(peekDword(u"Blitz"), 10u);
  }
}

// Settings confirmed with OK are kept however the game's surroundings end it or take from it: a terminal
// that closes (SIGHUP, as SIGTERM), a reader of its output that goes away before it says it is closing,
// standard streams it was started without (the game plays its script to the end and says nothing).
TEST(RanqorProgram, SettingsConfirmedWithOkOutliveTheTerminalAndTheStreams) {
  for (const orv::testsupport::Surroundings& c : orv::testsupport::SurroundingsThatGo()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path root = dir.path / "root", script = dir.path / "s.txt", up = dir.path / "up.png";
    // SETTINGS, BLITZKRIEG, MARBLE, OK; then either a long wait or, after a while, QUIT.
    writeFile(script, "tap 60 165\ntap 80 130\ntap 80 230\ntap 205 10\nwait 300\nscreenshot " + up.string() +
                          (c.signal ? "\nwait 3600000\n" : "\nwait 1500\ntap 60 215\nwait 300\n"));
    // Headless for want of a display, with a sound card that cannot be opened: the game says so on standard
    // error as it starts.
    orv::testsupport::ProgramRun run(
        {RANQOR_PROGRAM, "--device-root", root.string(), "--script", script.string()},
        {"ORV_HEADLESS=", "ORV_FACE=", "DISPLAY=", "WAYLAND_DISPLAY=", "SDL_AUDIODRIVER=nosuchdriver"}, c.child());
    if (c.signal) {
      ASSERT_TRUE(run.WaitFor([&] { return fs::exists(up); })) << run.output();
      if (c.readerGoes) run.CloseOutput();
      run.Signal(c.signal);
    }
    const int status = run.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << run.output();
    if (!c.inChild) {
      EXPECT_NE(run.output().find("no audio device: sound is off (SDL2 audio cannot start: "), std::string::npos)
          << run.output();
    }
    if (c.signal && !c.readerGoes) {
      EXPECT_NE(run.output().find("ranqor: closing on " + std::string(strsignal(c.signal))), std::string::npos)
          << run.output();
    }
    EXPECT_TRUE(fs::exists(up));
    orv::base::setDeviceRoot(root.string());
    orv::kernel::registryReload();
    EXPECT_EQ(peekDword(u"Skills"), 2u);
    EXPECT_EQ(peekDword(u"Board"), 2u);
  }
}

// Run by a user allowed few threads, the game says which thread it could not start, waits for none of
// them and ends by itself: with one thread (not even the one that takes the signals), two (not the sound's),
// four (not the music's). Without the thread of its frames it cannot play: a box says so and it ends with 1.
TEST(RanqorProgram, AThreadThatCannotStartIsToldAndNothingWaitsForIt) {
  struct Case {
    rlim_t threads;
    std::vector<std::string> said;
  } cases[] = {
      {1,
       {"ranqor: cannot start a thread to close on signals (Resource temporarily unavailable): a signal ends it at "
        "once",
        "wave: cannot start the sound thread (Resource temporarily unavailable): sound is off"}},
      {2, {"wave: cannot start the sound thread (Resource temporarily unavailable): sound is off"}},
      {4, {"ranqor: cannot start a thread for the music (Resource temporarily unavailable): the music is off"}},
  };
  for (const Case& c : cases) {
    if (!orv::testsupport::ThreadLimitRuns(c.threads)) continue;
    SCOPED_TRACE(std::to_string(c.threads) + " threads");
    TempDir dir;
    fs::permissions(dir.path, fs::perms::all);  // the program's user makes its root there
    const fs::path root = dir.path / "root", script = dir.path / "s.txt";
    writeFile(script, "wait 300\ntap 60 215\nwait 300\n");
    orv::testsupport::ProgramRun run({RANQOR_PROGRAM, "--device-root", root.string(), "--script", script.string()},
                                     orv::testsupport::withoutLeakCheck({"ORV_HEADLESS=1"}),
                                     orv::testsupport::AsUserWithThreads(c.threads));
    const int status = run.Wait();
    const std::string& out = run.output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << out;
    for (const std::string& line : c.said) EXPECT_EQ(occurrences(out, line + "\n"), 1u) << out;
    EXPECT_EQ(occurrences(out, "message box \"Error\": Could not create primary thread."), 1u) << out;
  }
}

// A named pipe in the settings file's place neither keeps the game from its screen nor the first SIGTERM
// from ending it.
TEST(RanqorProgram, ANamedPipeForSettingsLetsTheFirstSignalEndTheGame) {
  TempDir dir;
  const fs::path root = dir.path / "root", script = dir.path / "long.txt", shot = dir.path / "title.png";
  fs::create_directories(root);
  ASSERT_EQ(mkfifo((root / ".registry").c_str(), 0644), 0);
  writeFile(script, "answer OK\nwait 300\nscreenshot " + shot.string() + "\nwait 3600000\n");
  orv::testsupport::ProgramRun run({RANQOR_PROGRAM, "--device-root", root.string(), "--script", script.string()},
                                   {"ORV_HEADLESS=1"});
  ASSERT_TRUE(run.WaitFor([&] { return fs::exists(shot); })) << run.output();
  run.SignalTogether({SIGTERM});
  const int status = run.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << run.output();
  EXPECT_NE(run.output().find("ranqor: closing on"), std::string::npos) << run.output();
  EXPECT_TRUE(fs::is_fifo(root / ".registry"));
}

}  // namespace
}  // namespace ranqor
