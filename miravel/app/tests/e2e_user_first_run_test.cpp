// The first run and the device root: a new root gets the demo device, a made root that lost its settings
// still starts, a first run cut at any save or moment or on a full disk leaves a root that starts, and
// one player runs per root.
#include <map>

#include "compat/base/made_record.h"
#include "testsupport/at_open.h"
#include "testsupport/write_fault.h"

#include "user_run.h"

namespace {

// A first run, in a root of the user's choosing (by --root or DEVICE_ROOT) as in the default one.
struct FirstRoot {
  const char* name;
  std::string option;       // --root DIR, or "" for the default root or DEVICE_ROOT
  std::string environment;  // DEVICE_ROOT=DIR, or XDG_DATA_HOME= the folder the default root lies below
  fs::path folder;          // the device root
};

std::vector<FirstRoot> firstRoots(const fs::path& below) {
  return {
      {"the default root", "", "XDG_DATA_HOME=" + (below / "data").string(), below / "data" / "miravel"},
      {"a root by --root", (below / "by option").string(), "", below / "by option"},
      {"a root by DEVICE_ROOT", "", "DEVICE_ROOT=" + (below / "by environment").string(), below / "by environment"},
  };
}

// A player run in the root, headless, on the script's own clock; `more` adds to its environment.
std::unique_ptr<ProgramRun> startIn(const FirstRoot& root, const std::string& script,
                                    const std::vector<std::string>& more = {}) {
  std::vector<std::string> line = {MIRAVEL_BINARY, "--script", script};
  if (!root.option.empty()) line.insert(line.begin() + 1, {"--root", root.option});
  std::vector<std::string> env = {"ORV_TRACE=1",    "ORV_HEADLESS=1",          "ORV_FACE=",     "DEVICE_ROOT=",
                                  "XDG_DATA_HOME=", "ORV_SCRIPT_CLOCK=manual", "ORV_AUDIO_OUT="};
  if (!root.environment.empty()) env.push_back(root.environment);
  for (const std::string& entry : more) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    env.push_back(entry);
  }
  return std::make_unique<ProgramRun>(line, env);
}

// A start on a root that a first run began: it starts whole, the speech side up and the demo's songs
// listed, with nothing to say.
void expectItStarts(const FirstRoot& root, const std::string& script) {
  auto run = startIn(root, script);
  const int status = run->Wait();
  const std::string& out = run->output();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
  EXPECT_TRUE(has(out, "list: Low Hum (Live).mp3|Morning Tone.mp3|High Whistle.mp3\n")) << out;
  EXPECT_FALSE(has(out, "box: ")) << out;
  EXPECT_FALSE(has(out, "miravel: ")) << out;
}

}  // namespace

// One player per device root: a second start on the same root brings the running one to the front and
// ends at once; the first goes on, and one on another root starts as usual.
TEST_F(UserRun, ASecondPlayerOnTheSameRootLeavesItToTheFirst) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<std::string> env = {"ORV_TRACE=1", "ORV_HEADLESS=1",
                                        "ORV_FACE=", "ORV_AUDIO_OUT=" + (root_ / "out.wav").string()};
  ProgramRun first(playerLines(writeScript("idle.txt", "wait 600000\n")), env);
  ASSERT_TRUE(first.WaitForOutput("list: Alpha.mp3|Beta.mp3|Gamma.mp3\n")) << first.output();
  ProgramRun second(playerLines(writeScript("quit.txt", "wait 300\nquit\n")), env);
  const int status = second.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << second.output();
  EXPECT_TRUE(has(second.output(), "miravel: already running on this device root")) << second.output();
  EXPECT_FALSE(has(second.output(), "list: ")) << second.output();
  EXPECT_TRUE(first.WaitForOutput("another start asked for this player")) << first.output();
  first.Signal(SIGINT);
  EXPECT_EQ(first.Wait(), 0) << first.output();
  ProgramRun other(
      {MIRAVEL_BINARY, "--root", (root_ / "other").string(), "--script", writeScript("other.txt", "wait 300\nquit\n")},
      env);
  EXPECT_EQ(other.Wait(), 0) << other.output();
  EXPECT_TRUE(has(other.output(), "demo: device created in")) << other.output();
}

// A lock file that is no file: a link (to a file the test owns, to nothing; never followed) or a folder.
// One box and a line on standard error name it and what it is, and the player ends with exit status 1
// having written nothing, in the root or through the link.
TEST_F(UserRun, ALockThatIsALinkOrNoFileIsToldAndNothingIsWritten) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  const fs::path outside = root_.string() + "-outside", lock = root_ / ".miravel.lock";
  const std::string owned = "the test's own bytes\n";
  const struct {
    const char* name;
    std::function<void()> plant;
    const char* says;
  } cases[] = {
      {"a link to a file the test owns", [&] { fs::create_symlink(outside / "owned", lock); },
       "it is a symbolic link, which is not followed"},
      {"a link to nothing", [&] { fs::create_symlink(outside / "made", lock); },
       "it is a symbolic link, which is not followed"},
      {"a folder", [&] { fs::create_directory(lock); }, "it is a folder, not a regular file"},
  };
  // Every file, folder and link below a folder, with a digest of each file's bytes and each link's target.
  auto listing = [](const fs::path& folder) {
    std::map<std::string, std::size_t> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      std::string what;
      if (entry.is_symlink()) {
        what = fs::read_symlink(entry.path()).string();
      } else if (entry.is_regular_file()) {
        std::ifstream in(entry.path(), std::ios::binary);
        what.assign(std::istreambuf_iterator<char>(in), {});
      }
      found[entry.path().lexically_relative(folder).string()] = std::hash<std::string>{}(what);
    }
    return found;
  };
  const std::string script = writeScript("start.txt", "wait 300\nquit\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(lock);
    fs::remove_all(outside);
    fs::create_directories(outside);
    std::ofstream(outside / "owned", std::ios::binary) << owned;
    c.plant();
    const auto root = listing(root_), elsewhere = listing(outside);
    int status = 0;
    const std::string out = runHeadless(script, &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << out;
    const std::string told = "The player's lock file \"" + lock.string() + "\" cannot be used: " + c.says + ".";
    EXPECT_TRUE(has(out, "box: " + told)) << out;
    EXPECT_EQ(out.find("box: "), out.rfind("box: ")) << out;
    EXPECT_TRUE(has(out, "miravel: " + told)) << out;
    EXPECT_EQ(listing(root_), root);
    EXPECT_EQ(listing(outside), elsewhere);
    std::ifstream in(outside / "owned", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), owned);
  }
  fs::remove_all(outside);
}

// A device root named by --root or DEVICE_ROOT that is new (missing or an empty folder) gets what the
// default root gets on a first run: the demo device with its speech data, and the player starts on it
// without an error. A named folder that holds other things and no player is left as it was, with a
// message that says what to do.
TEST_F(UserRun, ANewRootGetsTheDemoDeviceAndAFolderOfOtherThingsAMessage) {
  struct Case {
    const char* name;
    bool exists;
    const char* file;  // already in the folder
    bool byEnvironment;
  } cases[] = {
      {"missing", false, nullptr, false},
      {"empty", true, nullptr, false},
      {"empty by DEVICE_ROOT", true, nullptr, true},
      {"holding a song", true, "Song.mp3", false},
  };
  const std::string script = writeScript("start.txt", "wait 300\nquit\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = root_ / c.name;
    if (c.exists) fs::create_directories(folder);
    if (c.file) std::ofstream(folder / c.file) << "not a player's file";
    std::vector<std::string> line = {MIRAVEL_BINARY, "--script", script};
    std::vector<std::string> env = {"ORV_TRACE=1", "ORV_HEADLESS=1",
                                    "ORV_FACE=", "ORV_AUDIO_OUT=" + (root_ / "out.wav").string()};
    if (c.byEnvironment) env.push_back("DEVICE_ROOT=" + folder.string());
    else line.insert(line.begin() + 1, {"--root", folder.string()});
    ProgramRun run(line, env);
    const int status = run.Wait();
    const std::string out = run.output();
    if (c.file) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << out;
      EXPECT_TRUE(has(out, "miravel: " + folder.string() + " holds no miravel device")) << out;
      EXPECT_TRUE(has(out, "name a new or empty folder with --root")) << out;
      std::set<std::string> left;
      for (const auto& e : fs::directory_iterator(folder)) left.insert(e.path().filename().string());
      EXPECT_EQ(left, std::set<std::string>{c.file});
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
      EXPECT_TRUE(has(out, "demo: device created in " + folder.string() + "\n")) << out;
      EXPECT_TRUE(has(out, "list: Low Hum (Live).mp3|Morning Tone.mp3|High Whistle.mp3\n")) << out;
      EXPECT_FALSE(has(out, "box: ")) << out;
      EXPECT_TRUE(fs::exists(folder / "Program Files" / "Miravel" / "engdata.bin"));
    }
  }
}

// A made root (by --root) whose settings are gone, its registry file deleted, a link to nothing or without
// the player's key, is still the player's, as its install folder says: it starts with its songs, its
// settings are made again, and what the root holds (here a playlist the user changed) is kept.
TEST_F(UserRun, AMadeRootThatLostItsSettingsStartsAndKeepsWhatItHolds) {
  const fs::path folder = root_ / "made";
  const std::string script = writeScript("start.txt", "wait 300\nquit\n");
  const std::vector<std::string> line = {MIRAVEL_BINARY, "--root", folder.string(), "--script", script};
  const std::vector<std::string> env = {
      "ORV_TRACE=1", "ORV_HEADLESS=1", "ORV_FACE=", "DEVICE_ROOT=", "ORV_SCRIPT_CLOCK=manual", "ORV_AUDIO_OUT="};
  const struct Case {
    const char* name;
    std::function<void(const fs::path& registry)> lose;
  } cases[] = {
      {"deleted", [](const fs::path& registry) { fs::remove(registry); }},
      {"a link to nothing",
       [](const fs::path& registry) {
         fs::remove(registry);
         fs::create_symlink("nowhere", registry);
       }},
      {"without the player's key",
       [](const fs::path& registry) {
         std::ofstream(registry) << "orvane registry 1\nkey HKEY_LOCAL_MACHINE\\SOFTWARE\\Other\nend\n";
       }},
  };
  const std::string changed = "<ASX><ref href = \"\\Storage Card\\High Whistle.mp3\" /></ASX>\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    {
      ProgramRun first(line, env);
      ASSERT_EQ(first.Wait(), 0) << first.output();
    }
    std::ofstream(folder / "My Documents" / "Favourites.asx") << changed;
    c.lose(folder / ".registry");
    ProgramRun run(line, env);
    const int status = run.Wait();
    const std::string& out = run.output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
    EXPECT_FALSE(has(out, "holds no miravel device")) << out;
    EXPECT_TRUE(has(out, "list: Low Hum (Live).mp3|Morning Tone.mp3|High Whistle.mp3\n")) << out;
    EXPECT_FALSE(has(out, "box: ")) << out;
    std::ifstream registry(folder / ".registry");
    const std::string settings((std::istreambuf_iterator<char>(registry)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(has(settings, "Orvane Orvane Miravel\n")) << settings;
    EXPECT_TRUE(has(settings, " sLastPlaylist\n")) << settings;
    std::ifstream favourites(folder / "My Documents" / "Favourites.asx");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(favourites)), std::istreambuf_iterator<char>()), changed);
  }
}

// An update: a root an earlier version made (its help page, speech data and a skin bitmap other, and
// the record of what was made saying so; or a root made before that record was kept) starts with this
// version's files made again, and the user's own files (the user vocabulary, the playlist, the songs)
// stay as they are.
TEST_F(UserRun, AnUpdateMakesThePlayersOwnFilesAgainAndKeepsTheUsers) {
  const std::string script = writeScript("start.txt", "wait 300\nquit\n");
  const std::vector<std::string> env = {
      "ORV_TRACE=1", "ORV_HEADLESS=1", "ORV_FACE=", "DEVICE_ROOT=", "ORV_SCRIPT_CLOCK=manual", "ORV_AUDIO_OUT="};
  auto read = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  struct Made {
    const char* kind;
    const char* name;
  };
  const Made earlier[] = {
      {"help", "Miravelhelp.htm"}, {"trained", "engdata.bin"}, {"trained", "audprmts.bin"}, {"skin", "play.bmp"}};
  for (bool recorded : {true, false}) {
    SCOPED_TRACE(recorded ? "an earlier version's record" : "a root made before the record");
    const fs::path folder = root_ / (recorded ? "recorded" : "unrecorded");
    const std::vector<std::string> line = {MIRAVEL_BINARY, "--root", folder.string(), "--script", script};
    {
      ProgramRun first(line, env);
      ASSERT_EQ(first.Wait(), 0) << first.output();
    }
    const fs::path install = folder / "Program Files" / "Miravel";
    std::map<std::string, std::string> made;
    for (const Made& m : earlier) made[m.name] = read(install / m.name);
    orv::base::MadeRecord record = orv::base::parseMadeRecord(read(install / ".made"));
    for (const Made& m : earlier) {
      const std::string bytes = std::string("an earlier version's ") + m.name;
      std::ofstream(install / m.name, std::ios::binary | std::ios::trunc) << bytes;
      ASSERT_TRUE(record.count(std::string(m.kind) + " " + m.name)) << m.name;
      record[std::string(m.kind) + " " + m.name] = {orv::base::madeHash(bytes), bytes.size()};
    }
    if (recorded)
      std::ofstream(install / ".made", std::ios::binary | std::ios::trunc) << orv::base::madeRecordText(record);
    else fs::remove(install / ".made");
    // The user's own files.
    std::ofstream(install / "EAK01AG7.voc", std::ios::binary | std::ios::trunc) << "the user's words\n";
    const std::string favourites = "<ASX><ref href = \"\\Storage Card\\High Whistle.mp3\" /></ASX>\n";
    std::ofstream(folder / "My Documents" / "Favourites.asx", std::ios::trunc) << favourites;
    const std::string song = read(folder / "My Documents" / "Music" / "Morning Tone.mp3");

    ProgramRun run(line, env);
    const int status = run.Wait();
    const std::string& out = run.output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
    EXPECT_FALSE(has(out, "box: ")) << out;
    for (const Made& m : earlier)
      EXPECT_TRUE(read(install / m.name) == made[m.name]) << m.name << " is the earlier one";
    EXPECT_EQ(read(install / "EAK01AG7.voc"), "the user's words\n");
    EXPECT_EQ(read(folder / "My Documents" / "Favourites.asx"), favourites);
    EXPECT_TRUE(read(folder / "My Documents" / "Music" / "Morning Tone.mp3") == song);
  }
}

// An update over a root whose player repainted a skin picture and edited the help page the earlier
// version made: both are the user's now, kept as they are, each said once on standard error, and left out
// of the record, so that the next start says nothing more; a picture of that version nobody changed is
// made again.
TEST_F(UserRun, AnUpdateKeepsTheMadeFilesTheUserChangedSinceAndSaysItOnce) {
  const std::string script = writeScript("start.txt", "wait 300\nquit\n");
  const std::vector<std::string> env = {
      "ORV_TRACE=1", "ORV_HEADLESS=1", "ORV_FACE=", "DEVICE_ROOT=", "ORV_SCRIPT_CLOCK=manual", "ORV_AUDIO_OUT="};
  auto read = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const fs::path folder = root_ / "device";
  const std::vector<std::string> line = {MIRAVEL_BINARY, "--root", folder.string(), "--script", script};
  {
    ProgramRun first(line, env);
    ASSERT_EQ(first.Wait(), 0) << first.output();
  }
  const fs::path install = folder / "Program Files" / "Miravel";
  const std::string madeNext = read(install / "next.bmp"), madePlay = read(install / "play.bmp");
  ASSERT_GT(madePlay.size(), 60u);
  // The earlier version's files, and the record saying that version made them; then the user's changes.
  orv::base::MadeRecord record = orv::base::parseMadeRecord(read(install / ".made"));
  for (const char* key : {"skin play.bmp", "skin next.bmp", "help Miravelhelp.htm"}) {
    ASSERT_TRUE(record.count(key)) << key;
    const std::string name = std::string(key).substr(std::string(key).find(' ') + 1);
    const std::string bytes = "an earlier version's " + name;
    std::ofstream(install / name, std::ios::binary | std::ios::trunc) << bytes;
    record[key] = orv::base::madeEntryOf(bytes);
  }
  std::ofstream(install / ".made", std::ios::binary | std::ios::trunc) << orv::base::madeRecordText(record);
  std::string repainted = madePlay;
  repainted[60] ^= 0x55;  // a pixel of the user's
  std::ofstream(install / "play.bmp", std::ios::binary | std::ios::trunc) << repainted;
  const std::string help = "<html><body>The user's own notes</body></html>\n";
  std::ofstream(install / "Miravelhelp.htm", std::ios::binary | std::ios::trunc) << help;

  std::string out;
  {
    ProgramRun run(line, env);
    const int status = run.Wait();
    out = run.output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
  }
  EXPECT_FALSE(has(out, "box: ")) << out;
  EXPECT_TRUE(read(install / "play.bmp") == repainted) << "the repainted picture was made over";
  EXPECT_EQ(read(install / "Miravelhelp.htm"), help);
  EXPECT_TRUE(read(install / "next.bmp") == madeNext) << "the earlier picture was not made again";
  for (const char* name : {"play.bmp", "Miravelhelp.htm"}) {
    const std::string said = "miravel: " + (install / name).string() + " was changed since it was made";
    const std::size_t at = out.find(said);
    EXPECT_NE(at, std::string::npos) << name << "\n" << out;
    EXPECT_EQ(out.find(said, at + 1), std::string::npos) << name << "\n" << out;
  }
  {
    ProgramRun run(line, env);
    const int status = run.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << run.output();
    EXPECT_FALSE(has(run.output(), "was changed since it was made")) << run.output();
  }
  EXPECT_TRUE(read(install / "play.bmp") == repainted);
  EXPECT_EQ(read(install / "Miravelhelp.htm"), help);
}

// The first run's saves into the install folder (the skin's bitmaps, the speech data, the help page and
// the record of what was made: their opens, writes, syncs, links, closes and renames) failing (a disk
// that fills up, a failing one) or killed at calls spread over the run: a failure the save cannot go round
// is told and ends the run with exit status 1, every file there is whole or absent, and the next start finishes the
// device with this version's files, nothing to say.
TEST_F(UserRun, AFirstRunFailingOrKilledAtAnyWriteOfItsInstallFolderLeavesARootTheNextStartFinishes) {
  namespace ts = orv::testsupport;
  const std::string script = writeScript("start.txt", "wait 300\nquit\n");
  const fs::path folder = fs::weakly_canonical(root_) / "device";
  const fs::path install = folder / "Program Files" / "Miravel";
  const std::vector<std::string> line = {MIRAVEL_BINARY, "--root", folder.string(), "--script", script};
  const std::vector<std::string> env = {
      "ORV_TRACE=1", "ORV_HEADLESS=1", "ORV_FACE=", "DEVICE_ROOT=", "ORV_SCRIPT_CLOCK=manual", "ORV_AUDIO_OUT="};
  auto files = [&] {
    std::map<std::string, std::string> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(install, ec)) {
      std::ifstream in(e.path(), std::ios::binary);
      found[e.path().filename().string()] = std::string((std::istreambuf_iterator<char>(in)), {});
    }
    return found;
  };
  const std::vector<std::string> calls = ts::writeCallsOf(ORV_WRITE_FAULT_PRELOAD, line, env, install.string());
  const std::map<std::string, std::string> whole = files();
  ASSERT_TRUE(whole.count("engdata.bin") && whole.count("Miravelhelp.htm") && whole.count(".made"));
  ASSERT_GT(calls.size(), whole.size() * 4);
  struct Row {
    const char* what;
    int error;
    bool kill;
  };
  const Row rows[] = {{"killed", 0, true}, {"a disk that fills up", ENOSPC, false}, {"a failing disk", EIO, false}};
  // Eight points a row; three under a sanitizer, where a first run costs many times more.
  const unsigned long spread = std::max<unsigned long>(1, calls.size() / (ts::kUnderSanitizer ? 3 : 8));
  for (const Row& row : rows) {
    for (unsigned long at = 1 + (row.kill ? 0 : spread / 2); at <= calls.size(); at += spread) {
      const std::string where = std::string(row.what) + " at " + calls[at - 1];
      fs::remove_all(folder);
      ts::WriteFault fault;
      fault.root = install.string();
      fault.at = at;
      fault.error = row.error;
      fault.kill = row.kill;
      fault.stays = !row.kill && row.error == ENOSPC;
      const ts::FaultedRun first = ts::runWithWriteFault(ORV_WRITE_FAULT_PRELOAD, line, env, fault);
      if (row.kill) {
        EXPECT_TRUE(first.killed()) << where << "\n" << first.output;
      } else if (first.exitCode() != 0) {  // a fault the save goes round (an unnamed file refused) is none
        EXPECT_EQ(first.exitCode(), 1) << where << "\n" << first.output;
        EXPECT_TRUE(has(first.output, "The demo device could not be made in ")) << where << "\n" << first.output;
      }
      for (const auto& [name, bytes] : files()) {
        if (name[0] == '.') continue;  // the record names what was made so far; a part a kill left is hidden
        EXPECT_TRUE(whole.count(name) && whole.at(name) == bytes) << where << ": " << name << " is short";
      }
      ProgramRun next(line, env);
      const int status = next.Wait();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << where << "\n" << next.output();
      EXPECT_FALSE(has(next.output(), "box: ")) << where << "\n" << next.output();
      for (const auto& [name, bytes] : whole) {
        if (name[0] == '.') continue;
        EXPECT_TRUE(files().count(name) && files().at(name) == bytes)
            << where << ": " << name << " after the next start";
      }
    }
  }
}

// The first run makes the demo device. Killed right after any of its saves (the test preloads a hook
// that kills it there), it leaves a root on which the next run starts whole, in the default root and in
// one named by --root. So does a root that an older player left with the settings key alone (it saved the
// key and its install directory apart, and a kill between the two left a root whose speech data were
// never found again).
TEST_F(UserRun, AFirstRunKilledAtAnySaveLeavesARootThatStarts) {
  const std::string script = writeScript("start.txt", "wait 300\nquit\n");
  const std::vector<FirstRoot> roots = firstRoots(root_);
  // Under a sanitizer, where a first run costs many times more, the two roots take every other save each
  // (together still every save); the plain build cuts each root after every save.
  const int step = orv::testsupport::kUnderSanitizer ? 2 : 1;
  for (int r = 0; r < 2; ++r) {
    const FirstRoot& root = roots[r];
    SCOPED_TRACE(root.name);
    fs::create_directories(root.folder);
    std::ofstream(root.folder / ".registry")
        << "orvane registry 1\nkey HKEY_LOCAL_MACHINE\\SOFTWARE\\Apps\\Orvane Orvane Miravel\nend\n";
    {
      SCOPED_TRACE("the key alone");
      expectItStarts(root, script);
    }
    for (int saves = 1 + r % step;; saves += step) {
      ASSERT_LT(saves, 200) << "the first run never ends";
      fs::remove_all(root.folder);
      std::vector<std::string> env = orv::testsupport::preloading(MIRAVEL_SAVE_CUT);
      env.push_back("MIRAVEL_TEST_CUT_AFTER_SAVES=" + std::to_string(saves));
      auto cut = startIn(root, script, env);
      const int status = cut->Wait();
      const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      EXPECT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status << "\n" << cut->output();
      SCOPED_TRACE("killed after save " + std::to_string(saves));
      expectItStarts(root, script);
      if (!killed) {
        // The first run made fewer saves: every moment between two saves was tried. (A hook that never
        // cut would end the loop at once.)
        EXPECT_GT(saves, 20) << "the first run was cut at fewer saves than it makes";
        break;
      }
    }
    if (HasFailure()) return;
  }
}

// A first run killed inside its first save of the settings, after the new registry file is whole and named
// beside the old one's place and before it takes that place, leaves that file behind: the next start
// takes it for what it is (no file of the user's), makes the device and clears it.
TEST_F(UserRun, AFirstRunKilledInsideItsFirstRegistrySaveLeavesARootThatStarts) {
  const std::string script = writeScript("start.txt", "wait 300\nquit\n");
  for (const FirstRoot& root : firstRoots(root_)) {
    SCOPED_TRACE(root.name);
    std::vector<std::string> env = orv::testsupport::preloading(MIRAVEL_SAVE_CUT);
    env.push_back("MIRAVEL_TEST_CUT_BEFORE=.registry");
    auto cut = startIn(root, script, env);
    const int status = cut->Wait();
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status << "\n" << cut->output();
    auto leftParts = [&] {
      std::vector<std::string> parts;
      for (const auto& entry : fs::directory_iterator(root.folder))
        if (entry.path().filename().string().ends_with(".part")) parts.push_back(entry.path().filename().string());
      return parts;
    };
    ASSERT_EQ(leftParts().size(), 1u) << "the cut left no save half done";
    EXPECT_FALSE(fs::exists(root.folder / ".registry"));
    expectItStarts(root, script);
    EXPECT_TRUE(leftParts().empty()) << leftParts()[0];
  }
}

// A first run killed at any moment of its first second and a half (moments spread over it, as a user's
// Ctrl-\ or a power cut lands anywhere) leaves a root on which the next run starts whole, in a root of
// the user's choosing.
TEST_F(UserRun, AFirstRunKilledAtAnyMomentLeavesAChosenRootThatStarts) {
  const std::string script = writeScript("start.txt", "wait 300\nquit\n");
  const FirstRoot root = firstRoots(root_)[2];
  for (int moment = 0; moment <= 1500; moment += 100) {
    SCOPED_TRACE("killed after " + std::to_string(moment) + " ms");
    fs::remove_all(root.folder);
    auto first = startIn(root, script);
    std::this_thread::sleep_for(std::chrono::milliseconds(moment));
    first->Signal(SIGKILL);
    first->Wait();
    expectItStarts(root, script);
    if (HasFailure()) return;
  }
}

// Two first starts at once on one new folder: one makes the demo device and plays, the other is told
// that the player already runs there (and the first is asked to come to the front).
TEST_F(UserRun, TwoFirstStartsAtOnceOnANewFolderMakeOnePlayer) {
  const FirstRoot root = firstRoots(root_)[1];
  const std::string script = writeScript("long.txt", "wait 60000\nquit\n");
  std::unique_ptr<ProgramRun> runs[] = {startIn(root, script, {"ORV_SCRIPT_CLOCK="}),
                                        startIn(root, script, {"ORV_SCRIPT_CLOCK="})};
  // The one that is turned away ends at once; then the other is closed as Ctrl-C closes it.
  for (int turn = 0; runs[0]->running() && runs[1]->running(); ++turn) {
    ASSERT_LT(turn, 1200) << "neither start ended";
    runs[turn % 2]->WaitFor([looked = false]() mutable { return std::exchange(looked, true); });
  }
  const int first = runs[0]->running() ? 0 : 1;
  runs[first]->WaitForOutput("list: ");
  runs[first]->Signal(SIGINT);
  for (auto& run : runs) EXPECT_EQ(run->Wait(), 0) << run->output();
  const std::string& player = runs[first]->output();
  const std::string& second = runs[1 - first]->output();
  EXPECT_TRUE(has(player, "demo: device created in " + root.folder.string() + "\n")) << player;
  EXPECT_TRUE(has(player, "list: Low Hum (Live).mp3|Morning Tone.mp3|High Whistle.mp3\n")) << player;
  EXPECT_TRUE(has(second, "miravel: already running on this device root")) << second;
  EXPECT_FALSE(has(second, "holds no miravel device")) << second;
  EXPECT_FALSE(has(second, "demo: device created")) << second;
}

// A second start while the first still makes its demo device (held here as it makes its first folder) is
// told that the player is starting and comes to the front as its window opens, and ends with 0; the player
// hears the request once it can, and plays.
TEST_F(UserRun, ASecondStartWhileThePlayerStartsIsToldThatItIsStarting) {
  const FirstRoot root = firstRoots(root_)[1];
  const fs::path place = root_.string() + ".hold", go = place / "go", arrived = place / "arrived";
  fs::create_directories(place);
  using orv::testsupport::AtOpenChange;
  const AtOpenChange hold{AtOpenChange::Kind::Hold, "Program Files", go.string(), arrived.string(), true};
  std::vector<std::string> held = orv::testsupport::preloading(ORV_AT_OPEN_PRELOAD);
  for (const std::string& entry : orv::testsupport::atOpenEnvironment(hold)) held.push_back(entry);
  const std::string script = writeScript("long.txt", "wait 60000\nquit\n");
  auto first = startIn(root, script, held);
  ASSERT_TRUE(first->WaitFor([&] { return fs::exists(arrived); })) << first->output();
  auto second = startIn(root, writeScript("quit.txt", "quit\n"));
  EXPECT_EQ(second->Wait(), 0) << second->output();
  EXPECT_TRUE(has(second->output(),
                  "miravel: already running on this device root; it is starting, and comes to the "
                  "front as its window opens\n"))
      << second->output();
  std::ofstream(go.string()) << "";
  EXPECT_TRUE(first->WaitForOutput("miravel: another start asked for this player; it comes to the front\n"))
      << first->output();
  EXPECT_TRUE(first->WaitForOutput("list: ")) << first->output();
  first->Signal(SIGINT);
  EXPECT_EQ(first->Wait(), 0) << first->output();
  fs::remove_all(place);
}

// A first run on a disk that is full (at sizes that end it in the skin, the speech data and the songs),
// that has no file left to give, or that is read-only, in a root of the user's choosing (one not yet made
// among them), in a root below a file, with TMPDIR (where the songs are encoded) full, read-only or without
// a file to give, and with an encoder that fails: the demo device that could not be made is told with its
// folder and its cause, in the one message box the run shows and on standard error, and the player ends
// there with exit status 1; once the disk has room (or can be written, or the encoder works) the next
// start makes it as it promised. The small disk is a file system of its own (a tmpfs in a mount namespace
// of the test's).
TEST_F(UserRun, AFirstRunOnAFullOrReadOnlyDiskIsToldAndTheNextStartMakesTheDevice) {
  ProgramRun probe({"/usr/bin/unshare", "-rm", "/bin/true"});
  if (probe.Wait() != 0) GTEST_SKIP() << "no mount namespace of our own: " << probe.output();
  const std::string script = writeScript("start.txt", "wait 300\nquit\n");
  const fs::path disk = root_ / "small disk", chosen = root_ / "chosen", bin = root_ / "bin";
  fs::create_directories(bin);
  const std::string song = "the song \\My Documents\\Music\\Morning Tone.mp3 cannot be made: ";
  const struct Case {
    const char* name;
    const char* mount;    // the small disk's options; none: no small disk
    bool temporary;       // the small disk is TMPDIR, and the root is elsewhere
    bool failingEncoder;  // a lame that fails comes first on PATH
    fs::path root;
    std::string cause;  // as the failed save tells it
  } cases[] = {
      {"a disk full at the first skin picture", "size=16k", false, false, disk, "No space left on device"},
      {"a disk full at a later skin picture", "size=160k", false, false, disk, "No space left on device"},
      {"a disk full at the trained speech data", "size=600k", false, false, disk, "No space left on device"},
      {"a disk full at the first song", "size=800k", false, false, disk, "No space left on device"},
      {"a disk full at the last song", "size=840k", false, false, disk, "No space left on device"},
      {"no file left to give, not even the settings", "nr_inodes=2", false, false, disk, "No space left on device"},
      {"no file left to give after the settings", "nr_inodes=3", false, false, disk, "No space left on device"},
      {"a read-only disk", "ro", false, false, disk, "Read-only file system"},
      {"a root not yet made on a read-only disk", "ro", false, false, disk / "new",
       "the folder cannot be made: Read-only file system"},
      {"a root below a file", nullptr, false, false, disk / "file" / "root",
       "the folder cannot be made: Not a directory"},
      {"TMPDIR on a full disk", "size=100k", true, false, chosen, song + disk.string() + "/miravel-demo-"},
      {"TMPDIR on a read-only disk", "ro", true, false, chosen,
       song + disk.string() + "/miravel-demo-XXXXXX: Read-only file system"},
      {"TMPDIR without a file to give", "nr_inodes=1", true, false, chosen,
       song + disk.string() + "/miravel-demo-XXXXXX: No space left on device"},
      {"an encoder that fails", nullptr, false, true, chosen, song + "lame could not encode "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(disk);
    fs::remove_all(chosen);
    fs::create_directories(disk);
    const std::string quoted = "'" + disk.string() + "'";
    const std::string player = std::string(MIRAVEL_BINARY) + " --root '" + c.root.string() + "' --script " + script;
    // The disk is made small, a file stands where the root's folder would be, or the encoder fails; then
    // it is mended.
    std::string make = ": > " + quoted + "/file\n", mend = "rm " + quoted + "/file\n";
    if (c.mount) {
      make = "mount -t tmpfs -o " + std::string(c.mount) + " tmpfs " + quoted + " || exit 99\n";
      mend = "mount -o remount,rw,size=64m,nr_inodes=10000 " + quoted + " || exit 98\n";
    } else if (c.failingEncoder) {
      make = "printf '#!/bin/sh\\nexit 1\\n' > '" + (bin / "lame").string() + "' && chmod +x '" +
             (bin / "lame").string() + "'\n";
      mend = "rm '" + (bin / "lame").string() + "'\n";
    }
    ProgramRun run({"/usr/bin/unshare", "-rm", "/bin/sh", "-c",
                    make + player + "\necho \"first run: $?\"\n" + mend + player + "\necho \"next start: $?\"\n"},
                   {"ORV_TRACE=1", "ORV_HEADLESS=1", "ORV_FACE=", "DEVICE_ROOT=", "ORV_SCRIPT_CLOCK=manual",
                    "ORV_AUDIO_OUT=", c.temporary ? "TMPDIR=" + disk.string() : "TMPDIR=",
                    "PATH=" + bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")});
    ASSERT_EQ(run.Wait(), 0) << run.output();
    const std::string& out = run.output();
    const std::size_t next = out.find("first run: ");
    ASSERT_NE(next, std::string::npos) << out;
    const std::string first = out.substr(0, next), then = out.substr(next);
    EXPECT_TRUE(has(then, "first run: 1\n")) << out;
    // The same text on standard error and in the run's one box; the player ends there.
    EXPECT_EQ(boxesIn(first), 1u) << first;
    EXPECT_FALSE(has(first, "title: ")) << "the player went on to start\n" << first;
    const std::string told = "The demo device could not be made in " + c.root.string() + ": ";
    for (const std::string start : {"miravel: ", "box: "}) {
      const std::size_t at = first.find(start);
      ASSERT_NE(at, std::string::npos) << first;
      const std::string line = first.substr(at, first.find('\n', at) - at);
      EXPECT_EQ(line.rfind(start + told, 0), 0u) << line;
      EXPECT_TRUE(has(line, c.cause)) << line;
      EXPECT_TRUE(has(line, "; the next start makes it again")) << line;
    }
    EXPECT_TRUE(has(then, "demo: device created in " + c.root.string() + "\n")) << out;
    EXPECT_TRUE(has(then, "list: Low Hum (Live).mp3|Morning Tone.mp3|High Whistle.mp3\n")) << out;
    EXPECT_FALSE(has(then, "box: ")) << out;
    EXPECT_TRUE(has(then, "next start: 0\n")) << out;
  }
}

// The box of a first run that could not make the demo device (here its encoder fails) is the player's last,
// and it holds the root meanwhile: a second start on it is told that the player already runs there, and
// one SIGTERM, while the box waits for its answer, ends the player with exit status 1. Then the root is
// free, and the next start (with an encoder that works) makes the device.
TEST_F(UserRun, OneSignalEndsAFailedFirstRunAtItsBoxAndTheNextStartMakesTheDevice) {
  const fs::path bin = root_ / "bin", folder = root_ / "device";
  fs::create_directories(bin);
  std::ofstream(bin / "lame") << "#!/bin/sh\nexit 1\n";
  fs::permissions(bin / "lame", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  const std::vector<std::string> line = {MIRAVEL_BINARY, "--root", folder.string(), "--script",
                                         writeScript("idle.txt", "wait 600000\n")};
  const std::vector<std::string> env = {"ORV_TRACE=1", "ORV_HEADLESS=1", "ORV_FACE=", "DEVICE_ROOT=", "ORV_AUDIO_OUT="};
  std::vector<std::string> failing = env;
  failing.push_back("PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
  ProgramRun run(line, failing);
  ASSERT_TRUE(run.WaitForOutput("box: The demo device could not be made in " + folder.string())) << run.output();
  {
    ProgramRun second({MIRAVEL_BINARY, "--root", folder.string(), "--script", writeScript("quit.txt", "quit\n")}, env);
    EXPECT_EQ(second.Wait(), 0) << second.output();
    EXPECT_TRUE(has(second.output(), "miravel: already running on this device root")) << second.output();
  }
  run.Signal(SIGTERM);
  ASSERT_TRUE(endsWithin(run, 30)) << "one SIGTERM did not end it\n" << run.output();
  const int status = run.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << run.output();
  EXPECT_TRUE(has(run.output(), "miravel: closing on Terminated;")) << run.output();
  EXPECT_EQ(boxesIn(run.output()), 1u) << run.output();
  ProgramRun next({MIRAVEL_BINARY, "--root", folder.string(), "--script", writeScript("start.txt", "wait 300\nquit\n")},
                  env);
  EXPECT_EQ(next.Wait(), 0) << next.output();
  EXPECT_TRUE(has(next.output(), "demo: device created in " + folder.string() + "\n")) << next.output();
  EXPECT_TRUE(has(next.output(), "list: Low Hum (Live).mp3|Morning Tone.mp3|High Whistle.mp3\n")) << next.output();
  EXPECT_EQ(boxesIn(next.output()), 0u) << next.output();
}

// TMPDIR that names a folder that is not there: the demo's songs are encoded in the system's temporary
// folder, as the C library's temporary files fall back, and the first run makes the whole demo device.
TEST_F(UserRun, AFirstRunWithTmpdirMissingMakesTheWholeDevice) {
  const fs::path folder = root_ / "new";
  ProgramRun run({MIRAVEL_BINARY, "--root", folder.string(), "--script", writeScript("start.txt", "wait 300\nquit\n")},
                 {"ORV_TRACE=1", "ORV_HEADLESS=1", "ORV_FACE=", "DEVICE_ROOT=", "ORV_SCRIPT_CLOCK=manual",
                  "ORV_AUDIO_OUT=", "TMPDIR=" + (root_ / "no such folder").string()});
  const int status = run.Wait();
  const std::string& out = run.output();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
  EXPECT_TRUE(has(out, "demo: device created in " + folder.string() + "\n")) << out;
  EXPECT_TRUE(has(out, "list: Low Hum (Live).mp3|Morning Tone.mp3|High Whistle.mp3\n")) << out;
  EXPECT_FALSE(has(out, "box: ")) << out;
}
