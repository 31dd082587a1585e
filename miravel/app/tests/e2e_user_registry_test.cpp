// The settings a run saves and finds again: the volume from start to start, a registry that cannot be read or
// is no file, and saves that fail on a full disk.
#include <sys/resource.h>

#include <algorithm>

#include "user_run.h"

namespace {

namespace pm = miravel::app::playlistdlg;
namespace pe = miravel::app::playlisteditdlg;

}  // namespace

// The volume set with the keys lasts until the close: the next start shows the slider where the first did.
TEST_F(UserRun, EveryStartShowsTheSameVolume) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  const fs::path start = root_ / "start.png", louder = root_ / "louder.png", again = root_ / "again.png";
  runHeadless(writeScript("start.txt", "wait 300\nscreenshot " + start.string() + "\nquit\n"));
  runHeadless(
      writeScript("louder.txt", "wait 300\nkey UP\nkey UP\nwait 200\nscreenshot " + louder.string() + "\nclose\n"));
  runHeadless(writeScript("again.txt", "wait 300\nscreenshot " + again.string() + "\nquit\n"));
  const RECT slider{130, 160, 240, 200};
  EXPECT_FALSE(readImage(louder).sameIn(readImage(start), slider)) << "the keys moved the volume";
  EXPECT_TRUE(readImage(again).sameIn(readImage(start), slider)) << "and the next start shows the first's";
}

// A registry file that cannot be read: one message that names it, a main window with its buttons, no
// speech error, and the file byte for byte as it was.
TEST_F(UserRun, AnUnreadableRegistryGivesOneMessageAndAWorkingWindow) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  const std::string broken = slurp(".registry") + "a line of no registry\n";
  touch(".registry", broken);
  const fs::path shot = root_ / "started.png";
  std::string out = runHeadless(
      writeScript("corrupt.txt", "wait 300\nanswer OK\nwait 300\nscreenshot " + shot.string() + "\nquit\n"));
  EXPECT_EQ(boxesIn(out), 1u) << out;
  EXPECT_TRUE(has(out, "box: The settings could not be read: registry file \"" + (root_ / ".registry").string() + "\""))
      << out;
  EXPECT_FALSE(has(out, "Speech Recognition Error")) << out;
  EXPECT_EQ(slurp(".registry"), broken);
  Image started = readImage(shot);
  EXPECT_EQ(started.at(47, 160), shownColour(u"play.bmp"));
  EXPECT_EQ(started.at(0, 160), shownColour(u"previous.bmp"));
}

// A registry that holds a key or value past what a registry may be is damaged, told as any damaged registry
// is: one message that names the file, the line and the fault, a main window with its buttons, the file
// byte for byte as it was, and one SIGTERM closes the player. Reading it costs little: a key line 20,000
// levels deep once took 1.6 GB and 13 s before the player showed, and was then taken.
TEST_F(UserRun, ARegistryPastItsLimitsIsToldAsDamagedAtLittleCost) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  const std::string good = slurp(".registry");
  ASSERT_EQ(good.substr(good.size() - 4), "end\n");
  std::string deep = "key HKEY_LOCAL_MACHINE";
  for (int i = 0; i < 20000; ++i) deep += "\\a";
  struct Case {
    const char* name;
    std::string line;  // put before the end marker
    const char* fault;
  } cases[] = {
      {"a key 20,000 levels deep", deep, "a key path deeper than 512 levels"},
      {"a key name of 256 characters", "key HKEY_LOCAL_MACHINE\\SOFTWARE\\Apps\\" + std::string(256, 'M'),
       "a key name longer than 255 characters"},
      {"value data of an odd number of hex digits", "value 1 410 sTryAgainText", "odd number of hex digits"},
  };
  const std::size_t line = static_cast<std::size_t>(std::count(good.begin(), good.end(), '\n'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string broken = good.substr(0, good.size() - 4) + c.line + "\nend\n";
    touch(".registry", broken);
    ProgramRun run(playerLines(writeScript("damaged.txt", "wait 300\nanswer OK\nwait 600000\n")),
                   {"ORV_TRACE=1", "ORV_HEADLESS=1", "ORV_FACE=", "ORV_AUDIO_OUT=" + (root_ / "out.wav").string()});
    ASSERT_TRUE(run.WaitForOutput("list: Alpha.mp3|Beta.mp3|Gamma.mp3\n")) << run.output();
    ASSERT_TRUE(run.WaitForOutput("box: ")) << run.output();
    run.Signal(SIGTERM);
    const int status = run.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << run.output();
    EXPECT_TRUE(has(run.output(), "miravel: closing on Terminated;")) << run.output();
    EXPECT_EQ(boxesIn(run.output()), 1u) << run.output();
    EXPECT_TRUE(has(run.output(), "box: The settings could not be read: registry file \"" +
                                      (root_ / ".registry").string() + "\" is corrupt at line " + std::to_string(line) +
                                      ": " + c.fault +
                                      ". Miravel runs on its default settings and leaves the file as it is.\n"))
        << run.output();
    EXPECT_EQ(slurp(".registry"), broken);
    // What a start holds (some 15 MB), with room to spare.
    rusage runs{};
    getrusage(RUSAGE_CHILDREN, &runs);
    EXPECT_LT(runs.ru_maxrss, 400 * 1024 * ProgramRun::kPeakPerByte);
  }
}

// A registry that is no file, a named pipe or a link (here to a device that never ends; a link is never
// followed), is not waited on: the player names what stands there in one message, shows its window and
// ends, and while it runs one SIGTERM closes it; the registry is left as it was.
TEST_F(UserRun, ARegistryThatIsNoFileIsNamedAtOnceAndOneSignalCloses) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  const fs::path registry = root_ / ".registry";
  struct Case {
    const char* name;
    bool pipe;  // else a link to /dev/zero
    const char* kind;
    fs::file_type type;
  } cases[] = {
      {"a named pipe", true, "a named pipe, not a file", fs::file_type::fifo},
      {"a link to /dev/zero", false, "a symbolic link, which is never followed", fs::file_type::symlink},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(registry);
    if (c.pipe) ASSERT_EQ(mkfifo(registry.c_str(), 0600), 0);
    else fs::create_symlink("/dev/zero", registry);
    const fs::path shot = root_ / "started.png";
    int status = 0;
    std::string out = runHeadless(
        writeScript("special.txt", "wait 300\nanswer OK\nwait 300\nscreenshot " + shot.string() + "\nquit\n"), &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << out;
    EXPECT_EQ(boxesIn(out), 1u) << out;
    EXPECT_TRUE(has(out, "box: The settings could not be read: registry file \"" + registry.string() + "\" is " +
                             c.kind + ". Miravel runs on its default settings and leaves the file as it is.\n"))
        << out;
    EXPECT_FALSE(has(out, "Speech Recognition Error")) << out;
    Image started = readImage(shot);
    EXPECT_EQ(started.at(47, 160), shownColour(u"play.bmp"));
    EXPECT_EQ(started.at(0, 160), shownColour(u"previous.bmp"));

    ProgramRun run(playerLines(writeScript("idle.txt", "wait 300\nanswer OK\nwait 600000\n")),
                   {"ORV_TRACE=1", "ORV_HEADLESS=1", "ORV_FACE=", "ORV_AUDIO_OUT=" + (root_ / "out.wav").string()});
    ASSERT_TRUE(run.WaitForOutput("list: Alpha.mp3|Beta.mp3|Gamma.mp3\n")) << run.output();
    ASSERT_TRUE(run.WaitForOutput("box: ")) << run.output();
    run.Signal(SIGTERM);
    status = run.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << run.output();
    EXPECT_TRUE(has(run.output(), "miravel: closing on Terminated;")) << run.output();
    EXPECT_EQ(fs::symlink_status(registry).type(), c.type);
  }
}

// A full disk (here: files that may not grow past 64 bytes): the new playlist that cannot be saved is said
// and not listed, the settings that cannot be saved when "Select Playlist" is tapped are said (a box, a
// line on standard error) and the registry file is left as it was; the exit status tells that a save
// failed. Headless and in a window.
TEST_F(UserRun, SavesThatFailOnAFullDiskAreToldAndKeptOutOfTheLists) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<std::string> headless = {"ORV_TRACE=1", "ORV_HEADLESS=1",
                                             "ORV_FACE=", "ORV_SCRIPT_CLOCK=", "ORV_AUDIO_OUT="};
  {
    // The player's first start writes its settings and what it keeps of the song names.
    ProgramRun first(playerLines(writeScript("first.txt", "wait 300\nquit\n")), headless);
    ASSERT_EQ(first.Wait(), 0) << first.output();
  }
  const std::string registry = slurp(".registry");
  const std::string script =
      writeScript("full.txt", "wait 300\ncommand 32778\nwait 300\n" + tap(pm::kTemplate, pm::kAddPlaylist) +
                                  "wait 700\n" + tap(pe::kTemplate, IDOK) + "wait 100\nanswer OK\nwait 100\n" +
                                  tap(pm::kTemplate, pm::kSelectPlaylist) + "wait 300\nanswer OK\nwait 300\nquit\n");
  // The limit holds for the player alone; past it a write fails (EFBIG) rather than ending the player.
  signal(SIGXFSZ, SIG_IGN);
  for (bool window : {false, true}) {
    SCOPED_TRACE(window ? "window" : "headless");
    if (window && !orv::testsupport::HaveXvfb()) continue;
    std::vector<std::string> player = playerLines(script), env = headless;
    player.insert(player.begin(), {"/usr/bin/prlimit", "--fsize=64"});
    if (window) {
      player.push_back("--window");
      player = orv::testsupport::UnderXvfb(player);
      env = orv::testsupport::WindowEnvironment();
      env.push_back("ORV_TRACE=1");
    }
    ProgramRun run(player, env);
    const int status = run.Wait();
    const std::string& out = run.output();
    if (window) EXPECT_TRUE(has(out, "status 1\n")) << out;
    else EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << out;
    for (const std::string& told :
         {std::string("playlist couldn't be saved: \\Program Files\\Miravel\\Songs 1.asx was not made"),
          std::string("The settings could not be saved: registry file")}) {
      EXPECT_TRUE(has(out, "box: " + told)) << out;
      EXPECT_TRUE(has(out, "miravel: " + told)) << out;
    }
    // "Select Playlist" took the list that was selected before the failed playlist, all songs.
    const std::size_t settingsTold = out.find("box: The settings could not be saved");
    EXPECT_TRUE(settingsTold != std::string::npos &&
                has(out.substr(settingsTold), "list: Alpha.mp3|Beta.mp3|Gamma.mp3\n"))
        << out;
    EXPECT_FALSE(has(out, "No music files are available")) << out;
    EXPECT_EQ(playlists(), (std::set<std::string>{"Music/Mix.asx"}));
    EXPECT_EQ(slurp(".registry"), registry);
  }
}
