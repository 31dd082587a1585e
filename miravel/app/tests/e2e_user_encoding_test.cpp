// The demo's songs as a first run encodes them: in a folder of the run's own in TMPDIR, whatever stands at
// the names an older player used there; a signal that ends the run while it encodes, a kill whose folder
// the next start clears, and a machine without the encoder.
#include "user_run.h"

namespace {

// The entries of a folder, by name.
std::set<std::string> entriesOf(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// The player's environment for a first run: headless, traced, on the script's clock, encoding in `temporary`.
std::vector<std::string> firstRunEnvironment(const fs::path& temporary, const std::string& path = "") {
  std::vector<std::string> env = {"ORV_TRACE=1",
                                  "ORV_HEADLESS=1",
                                  "ORV_FACE=",
                                  "DEVICE_ROOT=",
                                  "ORV_SCRIPT_CLOCK=manual",
                                  "ORV_AUDIO_OUT=",
                                  "TMPDIR=" + temporary.string()};
  if (!path.empty()) env.push_back("PATH=" + path);
  return env;
}

std::string pathWith(const fs::path& bin) {
  const char* path = std::getenv("PATH");
  return bin.string() + ":" + (path ? path : "/usr/bin:/bin");
}

std::string shellQuoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The pids a fake encoder wrote, one a line.
std::vector<pid_t> pidsIn(const fs::path& file) {
  std::vector<pid_t> pids;
  std::ifstream in(file);
  for (long pid; in >> pid;) pids.push_back(static_cast<pid_t>(pid));
  return pids;
}

bool processGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

// An older player encoded the demo's songs at names anyone could foresee ("miravel-demo-PID.mp3.tone.wav",
// then "miravel-demo-PID.mp3" in TMPDIR), opened as they stood. Whatever stands at those names of the
// run's own pid (a link to a file of the user's, a link to nothing, a named pipe, a folder), the first run
// makes the whole demo device without touching it: the file linked to keeps its bytes, nothing appears where
// a link points, the pipe holds nothing up, and TMPDIR keeps nothing of the run.
TEST_F(UserRun, AFirstRunEncodesInAFolderOfItsOwnWhateverStandsAtTheOldNames) {
  const std::string script = writeScript("start.txt", "wait 300\nquit\n");
  const fs::path precious = root_ / "precious.txt", elsewhere = root_ / "elsewhere";
  const std::string bytes = "the user's own bytes\n";
  std::ofstream(precious) << bytes;
  fs::create_directories(elsewhere);
  const struct Case {
    const char* name;
    std::string plant;  // a shell command that puts it at "$1"
    std::function<void(const fs::path& at)> check;
  } cases[] = {
      {"a link to a file of the user's", "ln -s " + shellQuoted(precious) + " \"$1\"",
       [&](const fs::path& at) {
         EXPECT_TRUE(fs::is_symlink(at));
         EXPECT_TRUE(slurp(fs::relative(precious, root_).string()) == bytes) << "the file linked to was written over";
       }},
      {"a link to nothing", "ln -s " + shellQuoted(elsewhere) + "/\"$(basename \"$1\")\" \"$1\"",
       [&](const fs::path& at) {
         EXPECT_TRUE(fs::is_symlink(at));
         EXPECT_TRUE(entriesOf(elsewhere).empty());
       }},
      {"a named pipe", "mkfifo \"$1\"", [](const fs::path& at) { EXPECT_TRUE(fs::is_fifo(at)); }},
      {"a folder", "mkdir \"$1\" && echo kept > \"$1/inside\"",
       [](const fs::path& at) {
         EXPECT_TRUE(fs::is_directory(at));
         std::ifstream in(at / "inside");
         EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "kept\n");
       }},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path temporary = root_ / ("tmp " + std::to_string(++number)),
                   device = root_ / ("device " + std::to_string(number));
    fs::create_directories(temporary);
    // The shell plants at the names of its own pid, which the player then has.
    ProgramRun run({"/bin/sh", "-c",
                    "plant() { " + c.plant + "; }\n" + "echo \"pid: $$\"\n" +
                        "plant \"$TMPDIR/miravel-demo-$$.mp3.tone.wav\" || exit 97\n" +
                        "plant \"$TMPDIR/miravel-demo-$$.mp3\" || exit 97\n" + "exec " + MIRAVEL_BINARY + " --root " +
                        shellQuoted(device) + " --script " + shellQuoted(script) + "\n"},
                   firstRunEnvironment(temporary));
    ASSERT_TRUE(endsWithin(run, 120)) << "the first run hangs\n" << run.output();
    const int status = run.Wait();
    const std::string& out = run.output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
    EXPECT_TRUE(has(out, "demo: device created in " + device.string() + "\n")) << out;
    EXPECT_TRUE(has(out, "list: Low Hum (Live).mp3|Morning Tone.mp3|High Whistle.mp3\n")) << out;
    EXPECT_EQ(boxesIn(out), 0u) << out;
    // What was planted is there as it was, and nothing else.
    const std::size_t pid = out.find("pid: ");
    ASSERT_NE(pid, std::string::npos) << out;
    const std::string stem = "miravel-demo-" + out.substr(pid + 5, out.find('\n', pid) - pid - 5) + ".mp3";
    const std::set<std::string> planted = {stem, stem + ".tone.wav"};
    EXPECT_EQ(entriesOf(temporary), planted);
    for (const std::string& name : planted) {
      SCOPED_TRACE(name);
      c.check(temporary / name);
    }
  }
}

// A first run whose encoder lasts (here it would run for ever) says so on standard error while it waits for
// it; SIGTERM (or Ctrl-C) then ends the run at once: the encoder is ended, the run's folder removed, and the player
// says that the demo device was not made and that the next start makes it, with exit status 1. While it encodes, its
// folder (the owner's alone) is its own: a first run on another root, in the same TMPDIR, leaves it. A first run killed
// while it encodes leaves its folder, which the next start clears, and only it: a link, a file of that kind of name and
// what a link points at stay as they are; the next start makes the whole device.
TEST_F(UserRun, OneSignalEndsAFirstRunWhileItEncodesAndTheNextStartClearsWhatAKillLeft) {
  const std::string script = writeScript("start.txt", "wait 300\nquit\n");
  const fs::path temporary = root_ / "tmp", bin = root_ / "bin", pids = root_ / "encoders", device = root_ / "first";
  const fs::path mine = root_ / "mine";
  fs::create_directories(temporary);
  fs::create_directories(bin);
  fs::create_directories(mine);
  std::ofstream(mine / "keep") << "mine\n";
  std::ofstream(bin / "lame") << "#!/bin/sh\necho $$ >> " << shellQuoted(pids) << "\nexec sleep 600\n";
  fs::permissions(bin / "lame", fs::perms::owner_all);
  // Named as the player names its folders, and not its own.
  fs::create_directory_symlink(mine, temporary / "miravel-demo-linked");
  std::ofstream(temporary / "miravel-demo-afile1") << "a file\n";
  const std::set<std::string> planted = {"miravel-demo-afile1", "miravel-demo-linked"};
  const std::vector<std::string> line = {MIRAVEL_BINARY, "--root", device.string(), "--script", script};
  const std::vector<std::string> hanging = firstRunEnvironment(temporary, pathWith(bin));
  // The run's folder, once the encoder has started.
  auto encodingFolder = [&] {
    for (const std::string& name : entriesOf(temporary))
      if (!planted.count(name)) return temporary / name;
    return fs::path();
  };

  {
    SCOPED_TRACE("SIGTERM");
    ProgramRun first(line, hanging);
    ASSERT_TRUE(first.WaitFor([&] { return pidsIn(pids).size() == 1; }, 120)) << first.output();
    const fs::path folder = encodingFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    {
      ProgramRun other({MIRAVEL_BINARY, "--root", (root_ / "other").string(), "--script", script},
                       firstRunEnvironment(temporary));
      EXPECT_EQ(other.Wait(), 0) << other.output();
      EXPECT_TRUE(has(other.output(), "list: Low Hum (Live).mp3|Morning Tone.mp3|High Whistle.mp3\n"))
          << other.output();
    }
    EXPECT_TRUE(fs::exists(folder)) << "a player on another root cleared the folder of a run under way";
    // An encoding that lasts is said while it lasts.
    ASSERT_TRUE(first.WaitForOutput("miravel: waiting for lame (process " + std::to_string(pidsIn(pids).front()) +
                                    "), which has been encoding " + folder.string()))
        << first.output();
    first.Signal(SIGTERM);
    ASSERT_TRUE(endsWithin(first, 30)) << "one SIGTERM did not end the first run\n" << first.output();
    const int status = first.Wait();
    const std::string& out = first.output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << out;
    EXPECT_TRUE(has(out, "miravel: closing on Terminated;")) << out;
    EXPECT_TRUE(has(out, "miravel: The demo device could not be made in " + device.string() +
                             ": it was stopped as the player was asked to close; the next start makes it again\n"))
        << out;
    EXPECT_EQ(boxesIn(out), 0u) << out;
    EXPECT_FALSE(has(out, "title: ")) << out;
    EXPECT_TRUE(processGone(pidsIn(pids).front())) << "the encoder runs on";
    EXPECT_EQ(entriesOf(temporary), planted);
  }
  {
    SCOPED_TRACE("SIGKILL, then the next start");
    ProgramRun first(line, hanging);
    ASSERT_TRUE(first.WaitFor([&] { return pidsIn(pids).size() == 2; }, 120)) << first.output();
    first.Signal(SIGKILL);
    first.Wait();
    kill(pidsIn(pids).back(), SIGKILL);  // the encoder the killed run left
    const fs::path folder = encodingFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_FALSE(entriesOf(folder).empty()) << "the run was killed before it wrote anything there";
    ProgramRun next(line, firstRunEnvironment(temporary));
    const int status = next.Wait();
    const std::string& out = next.output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
    EXPECT_TRUE(has(out, "demo: device created in " + device.string() + "\n")) << out;
    EXPECT_TRUE(has(out, "list: Low Hum (Live).mp3|Morning Tone.mp3|High Whistle.mp3\n")) << out;
    EXPECT_EQ(entriesOf(temporary), planted);
    EXPECT_TRUE(fs::is_symlink(temporary / "miravel-demo-linked"));
    EXPECT_EQ(entriesOf(mine), std::set<std::string>{"keep"});
    EXPECT_EQ(slurp("tmp/miravel-demo-afile1"), "a file\n");
  }
}

// A first run on a machine without the encoder (lame) makes the demo device without songs and says so:
// which program is missing, on standard error and in the player's first message box; then, as on any device
// without songs, that it could not find any music files. Nothing failed to be saved: the exit status is 0.
TEST_F(UserRun, AFirstRunWithoutTheEncoderSaysWhichProgramIsMissing) {
  const fs::path temporary = root_ / "tmp", empty = root_ / "no programs", device = root_ / "device";
  fs::create_directories(temporary);
  fs::create_directories(empty);
  ProgramRun run(
      {MIRAVEL_BINARY, "--root", device.string(), "--script", writeScript("start.txt", "answer OK\nwait 300\nquit\n")},
      firstRunEnvironment(temporary, empty.string()));
  const int status = run.Wait();
  const std::string& out = run.output();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
  const std::string told = "The demo device has no songs: lame, the MP3 encoder that makes them, is not installed.\n";
  EXPECT_TRUE(has(out, "demo: device created in " + device.string() + "\n")) << out;
  EXPECT_TRUE(has(out, "miravel: " + told)) << out;
  EXPECT_EQ(boxesIn(out), 1u) << out;
  EXPECT_LT(out.find("box: " + told), out.find("say: Could not find any music files\n")) << out;
  EXPECT_TRUE(entriesOf(temporary).empty());
}
