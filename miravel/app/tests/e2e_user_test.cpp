// The miravel binary as a new user meets it, headless and in a window under Xvfb: playlist names that
// cannot be saved, the song list after "Select Playlist", a dialog that stays drawn while the song
// changes, a song named in CJK, an unreadable registry or one that is no file, the help viewer, the options' Test,
// --help and signals.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "compat/base/codepage.h"
#include "compat/soundlib/fixtures.h"
#include "dlg_testing.h"
#include "miravel/app/demo.h"
#include "miravel/app/playlist.h"
#include "testsupport/program_run.h"
#include "testsupport/xvfb.h"

namespace fs = std::filesystem;
namespace fx = orv::soundlib::fixtures;
using orv::testsupport::ProgramRun;

namespace {

namespace pm = miravel::app::playlistdlg;
namespace pe = miravel::app::playlisteditdlg;
namespace op = miravel::app::optionsdlg;

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgb;
  std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
  // Whether both show the same pixels inside the rectangle.
  bool sameIn(const Image& other, const RECT& r) const {
    for (LONG y = r.top; y < r.bottom; ++y)
      for (LONG x = r.left; x < r.right; ++x)
        if (at(x, y) != other.at(x, y)) return false;
    return true;
  }
};

Image readImage(const fs::path& png) {
  Image image;
  std::string error;
  EXPECT_TRUE(orv::ui::readPng(png.string(), &image.width, &image.height, &image.rgb, &error)) << error;
  if (image.rgb.empty()) image = Image{1, 1, {0}};
  return image;
}

// A skin bitmap's colour as the 16-bit screen shows it.
std::uint32_t shownColour(LPCTSTR file) { return miravel::app::demo::skinColour(file) & 0xf8fcf8; }

// The inside of a dialog opened at the top left (its edges may round a pixel either way).
RECT dialogArea(UINT templateId) {
  const DLGTEMPLATE_ORV* t = FindDialogTemplate(nullptr, MAKEINTRESOURCE(templateId));
  RECT r{0, 0, t ? t->cx : 0, t ? t->cy : 0};
  MapDialogRect(nullptr, &r);
  return RECT{r.left + 2, r.top + 2, r.right - 2, r.bottom - 2};
}

class UserRun : public DialogTest {
 protected:
  // Three one-second songs in two folders, the playlist Mix.asx of one of them, and the player's data
  // where the installer puts it.
  void makeDevice() {
    fs::create_directories(root_ / "Music");
    fs::create_directories(root_ / "Storage Card");
    ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / "Alpha.mp3").string(), 440, 1.0)) << "lame is needed";
    ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / "Beta.mp3").string(), 660, 1.0));
    ASSERT_TRUE(fx::writeToneMp3((root_ / "Storage Card" / "Gamma.mp3").string(), 880, 1.0));
    CStringArray mix;
    mix.Add(u"\\Storage Card\\Gamma.mp3");
    CPlaylist(u"\\Music\\Mix.asx", mix).PlaylistWriteAsx();
    installData();
    orv::kernel::registrySeedString(kSettingsPath, u"InstallDir", kDefaultInstallDir);
    orv::kernel::registryReload();
  }
  // The next run starts from the installer's settings again.
  void resetSettings() {
    fs::remove(root_ / ".registry");
    orv::kernel::registryReload();
    orv::kernel::registrySeedString(kSettingsPath, u"InstallDir", kDefaultInstallDir);
  }
  void installData() {
    ASSERT_TRUE(miravel::app::demo::writeSkin(CString(kDefaultInstallDir) + u"\\"));
    ASSERT_TRUE(miravel::app::demo::writeSpeechData(CString(kDefaultInstallDir) + u"\\"));
  }
  std::string writeScript(const std::string& name, const std::string& script) {
    std::ofstream(root_ / name) << script;
    return (root_ / name).string();
  }
  std::vector<std::string> playerLines(const std::string& script) {
    return {MIRAVEL_BINARY, "--root", root_.string(), "--script", script};
  }
  // A headless run of a script to its end (on the script's own clock with `scriptClock`), with the
  // player's trace unless `trace` is false.
  std::string runHeadless(const std::string& script, int* status = nullptr, bool scriptClock = false,
                          bool trace = true) {
    ProgramRun run(playerLines(script), {trace ? "ORV_TRACE=1" : "ORV_TRACE=", "ORV_HEADLESS=1",
                                         "ORV_FACE=", "ORV_AUDIO_OUT=" + (root_ / "out.wav").string(),
                                         scriptClock ? "ORV_SCRIPT_CLOCK=manual" : "ORV_SCRIPT_CLOCK="});
    int s = run.Wait();
    if (status) *status = s;
    return run.output();
  }
  // The same in the window face on a 640x480 virtual display.
  std::string runInWindow(const std::string& script) {
    std::vector<std::string> env = orv::testsupport::WindowEnvironment();
    env.push_back("ORV_AUDIO_OUT=" + (root_ / "window.wav").string());
    env.push_back("ORV_TRACE=1");
    std::vector<std::string> player = playerLines(script);
    player.push_back("--window");
    ProgramRun run(orv::testsupport::UnderXvfb(player), env);
    run.Wait();
    return run.output();
  }
  // Runs `check` for a headless run and, when Xvfb is there, for a run in a window, each from the
  // installer's settings.
  template <class Check>
  void inEachFace(Check check) {
    for (bool window : {false, true}) {
      SCOPED_TRACE(window ? "window" : "headless");
      if (window && !orv::testsupport::HaveXvfb()) continue;
      check(window);
      resetSettings();
    }
  }
  std::set<std::string> playlists() {
    std::set<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(root_))
      if (e.path().extension() == ".asx") found.insert(fs::relative(e.path(), root_).string());
    return found;
  }
};

bool has(const std::string& output, const std::string& text) { return output.find(text) != std::string::npos; }

// How many message boxes the run's trace shows.
std::size_t boxesIn(const std::string& output) {
  std::size_t boxes = 0;
  for (std::size_t at = output.find("box: "); at != std::string::npos; at = output.find("box: ", at + 1)) ++boxes;
  return boxes;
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
  EXPECT_TRUE(has(out, "A playlist name cannot hold \\ or /")) << out;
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

// A registry that is no file, a named pipe or a link to a device that never ends, is not waited on: the
// player names what stands there in one message, shows its window and ends, and while it runs one SIGTERM
// closes it; the registry is left as it was.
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
      {"a link to /dev/zero", false, "a device, not a file", fs::file_type::symlink},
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

// Options, Test: the sample reply (the text being edited, in the chosen voice) is printed as it is heard.
TEST_F(UserRun, TheOptionsTestPrintsTheSampleReply) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  std::string out = runHeadless(
      writeScript("options.txt", "wait 300\ncommand 32786\nwait 700\n" + pick(op::kTemplate, op::kVoiceType, 1, 10) +
                                     tap(op::kTemplate, op::kTest) + tap(op::kTemplate, IDOK) + "wait 200\nquit\n"));
  EXPECT_TRUE(has(out, "say: Try Again\n")) << out;
  orv::kernel::registryReload();
  EXPECT_EQ(CSettings().ReadRegString(u"sVoiceTypeOption"), u"`v4 ");
}

TEST_F(UserRun, HelpNamesTheKeysTheScriptCommandsAndTheEnvironment) {
  ProgramRun run({MIRAVEL_BINARY, "--help"});
  EXPECT_EQ(run.Wait(), 0);
  for (const char* text :
       {"F1 .. F5       the talk key", "Up / Down", "screenshot FILE.png", "mic FILE.wav", "ORV_AUDIO_OUT=FILE.wav",
        "FILE-N.wav", "DEVICE_ROOT", "ORV_HEADLESS", "--script FILE", "ORV_TRACE=1", "ORV_SCRIPT_CLOCK=manual"})
    EXPECT_TRUE(has(run.output(), text)) << text << "\n" << run.output();
  const struct {
    std::vector<std::string> arguments;
    const char* said;
  } wrongs[] = {
      {{"--nonsense"}, "miravel: unknown option '--nonsense'\n"},
      {{"--headless", "--script"}, "miravel: option '--script' needs a value\n"},
      {{"--root"}, "miravel: option '--root' needs a value\n"},
  };
  for (const auto& w : wrongs) {
    std::vector<std::string> line = {MIRAVEL_BINARY};
    line.insert(line.end(), w.arguments.begin(), w.arguments.end());
    ProgramRun wrong(line);
    EXPECT_EQ(WEXITSTATUS(wrong.Wait()), 2);
    EXPECT_TRUE(has(wrong.output(), w.said)) << wrong.output();
    EXPECT_TRUE(has(wrong.output(), "miravel --help")) << wrong.output();
  }
}

// In a window, the window's title is the program's name.
TEST_F(UserRun, TheWindowIsTitledWithTheProgramsName) {
  if (!orv::testsupport::HaveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  std::vector<std::string> env = orv::testsupport::WindowEnvironment();
  env.push_back("ORV_AUDIO_OUT=" + (root_ / "window.wav").string());
  env.push_back("ORV_TRACE=1");
  // The shell says which display the window is on (and its authority file), then becomes the player.
  ProgramRun run(orv::testsupport::UnderXvfb({"/bin/sh", "-c", "echo \"display $DISPLAY $XAUTHORITY.\"; exec \"$@\"",
                                              "sh", MIRAVEL_BINARY, "--window", "--root", root_.string(), "--script",
                                              writeScript("idle.txt", "wait 600000\n")}),
                 env);
  ASSERT_TRUE(run.WaitForOutput("list: Alpha.mp3|Beta.mp3|Gamma.mp3\n")) << run.output();  // the player is up
  const std::string out = run.output();
  const std::size_t at = out.find("display ");
  ASSERT_NE(at, std::string::npos) << out;
  std::istringstream named(out.substr(at + 8, out.find(".\n", at) - at - 8));
  std::string display, authority;
  named >> display >> authority;
  std::string windows;
  if (FILE* p =
          popen(("XAUTHORITY='" + authority + "' xwininfo -display " + display + " -root -tree 2>&1").c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) windows.append(buf, n);
    pclose(p);
  }
  kill(orv::testsupport::ReportedPid(out), SIGINT);
  run.Wait();
  EXPECT_TRUE(has(windows, "\"miravel\"")) << windows;
  EXPECT_FALSE(has(windows, "\"Orvane\"")) << windows;
}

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

// Without a display and without a script nobody could use the player: it says so and ends at once,
// leaving the root as it was.
TEST_F(UserRun, WithoutADisplayOrAScriptThePlayerSaysSoAndEnds) {
  for (const std::vector<std::string>& env :
       {std::vector<std::string>{"ORV_HEADLESS=1", "ORV_FACE="},
        std::vector<std::string>{"ORV_HEADLESS=", "ORV_FACE=", "DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER="}}) {
    SCOPED_TRACE(env[0]);
    ProgramRun run({MIRAVEL_BINARY, "--root", (root_ / "new").string()}, env);
    const int status = run.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status << run.output();
    EXPECT_TRUE(has(run.output(), "miravel: no window to play in (headless); drive it with --script FILE\n"))
        << run.output();
    EXPECT_FALSE(fs::exists(root_ / "new"));
  }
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
// out), and a song file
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

  orv::kernel::registrySeedString(kSettingsPath, u"sLastPlaylist", u"");
  out = runHeadless(script);
  EXPECT_TRUE(has(out, "list: Alpha.mp3|Beta.mp3|Gamma.mp3\n")) << out;
  EXPECT_TRUE(has(out,
                  "miravel: \"Back\\slash.mp3\" in \\Music is passed over: its name holds a backslash, "
                  "which no device path can hold\n"))
      << out;
}

// A last playlist that something other than a file has replaced (a named pipe, a link to a device) is
// passed over, once and with a word on standard error; every song is listed and the player runs on.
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
       "miravel: the last playlist \\music\\pipe.asx is passed over: it is a named pipe, not a "
       "file; every song is listed\n"},
      {u"\\music\\zero.asx",
       "miravel: the last playlist \\music\\zero.asx is passed over: its path goes through a "
       "link, which is not followed; every song is listed\n"},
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

// The player's trace ("say: ...", "list: ...", "select: N", "vocabulary: ...") is written only when
// ORV_TRACE=1 asks for it; the run itself is the same.
TEST_F(UserRun, TheTraceIsWrittenOnlyWhenAskedFor) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  const std::string script = writeScript("play.txt", "wait 300\ntap 60 180\nwait 300\nquit\n");
  int status = -1;
  const std::string quiet = runHeadless(script, &status, false, false);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << quiet;
  for (const char* line : {"face: ", "list: ", "select: ", "status: ", "vocabulary: ", "title: ", "input: "})
    EXPECT_FALSE(has(quiet, line)) << line << "\n" << quiet;
  const std::string traced = runHeadless(script);
  for (const char* line : {"face: headless\n", "list: Alpha.mp3|Beta.mp3|Gamma.mp3\n", "select: 0\n", "vocabulary: "})
    EXPECT_TRUE(has(traced, line)) << line << "\n" << traced;
}

// SIGINT and SIGTERM close the player as its close button does, headless and in a window: it ends by
// itself and the settings file holds the settings, also when the request comes twice at once (as
// timeout(1) sends it). (That a later signal ends a program at once is the user interface's own test.)
TEST_F(UserRun, ASignalClosesThePlayerAsItsCloseDoes) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  struct Case {
    const char* name;
    bool window;
    std::vector<int> signals;
  } cases[] = {
      {"SIGINT headless", false, {SIGINT}},
      {"SIGTERM headless", false, {SIGTERM}},
      {"SIGINT in a window", true, {SIGINT}},
      {"one request delivered twice", false, {SIGINT, SIGTERM}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.window && !orv::testsupport::HaveXvfb()) continue;
    // Without a script (in a window) or with one that only waits, the player runs until it is closed.
    std::vector<std::string> player = {MIRAVEL_BINARY, "--root", root_.string()};
    if (!c.window) player.insert(player.end(), {"--script", writeScript("idle.txt", "wait 600000\n")});
    std::unique_ptr<ProgramRun> run;
    if (c.window) {
      std::vector<std::string> env = orv::testsupport::WindowEnvironment();
      env.push_back("ORV_AUDIO_OUT=" + (root_ / "window.wav").string());
      env.push_back("ORV_TRACE=1");
      player.push_back("--window");
      run = std::make_unique<ProgramRun>(orv::testsupport::UnderXvfb(player), env);
    } else {
      run = std::make_unique<ProgramRun>(
          player, std::vector<std::string>{"ORV_TRACE=1", "ORV_HEADLESS=1",
                                           "ORV_FACE=", "ORV_AUDIO_OUT=" + (root_ / "out.wav").string()});
    }
    ASSERT_TRUE(run->WaitForOutput("list: Alpha.mp3|Beta.mp3|Gamma.mp3\n")) << run->output();
    const pid_t pid = c.window ? orv::testsupport::ReportedPid(run->output()) : 0;
    if (c.window) {
      for (int number : c.signals) kill(pid, number);
    } else {
      run->SignalTogether(c.signals);
    }
    const int status = run->Wait();
    if (c.window) EXPECT_TRUE(has(run->output(), "status 0")) << run->output();
    else EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << run->output();
    EXPECT_TRUE(has(run->output(), "miravel: closing on")) << run->output();
    orv::kernel::registryReload();
    EXPECT_EQ(CSettings().ReadRegString(u"sTimeout"), u"2000");
    EXPECT_EQ(CSettings().ReadRegString(u"sClickRecognition"), u"Hold");
  }
}

// Escape closes what is on top: first the open menu, then an open dialog; with nothing open it closes
// the player through its own close, as the close button does (the script's later lines never run).
TEST_F(UserRun, EscapeClosesTheMenuOrDialogOnTopAndThenThePlayer) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  inEachFace([&](bool window) {
    const fs::path base = root_ / "base.png", menu = root_ / "menu.png", noMenu = root_ / "nomenu.png",
                   noDialog = root_ / "nodialog.png", never = root_ / "never.png";
    fs::remove(never);
    std::string script = writeScript(
        "escape.txt", "wait 300\nscreenshot " + base.string() + "\ntap 80 308\nwait 200\nscreenshot " + menu.string() +
                          "\nkey ESCAPE\nwait 200\nscreenshot " + noMenu.string() +
                          "\ncommand 32786\nwait 500\nkey ESCAPE\nwait 300\nscreenshot " + noDialog.string() +
                          "\nkey ESCAPE\nwait 1000\nscreenshot " + never.string() + "\nquit\n");
    std::string out = window ? runInWindow(script) : runHeadless(script);
    const RECT popup{62, 226, 230, 294};  // where the Tools menu opens
    Image a = readImage(base), b = readImage(menu), c = readImage(noMenu), d = readImage(noDialog);
    EXPECT_FALSE(b.sameIn(a, popup)) << "the menu opened";
    EXPECT_TRUE(c.sameIn(a, popup)) << "Escape closed the menu";
    EXPECT_TRUE(d.sameIn(a, RECT{0, 0, 240, 320})) << "Escape closed the options";
    EXPECT_TRUE(has(out, "\nclose\n")) << out;
    EXPECT_FALSE(fs::exists(never)) << "the player was still running after the third Escape";
  });
}

// The action key (F6) plays and pauses, and the play button shows which, as it does after a tap.
TEST_F(UserRun, TheActionKeyShowsWhetherTheSongPlays) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  std::string script = "wait 300\n";
  const char* shots[] = {"started.png", "paused.png", "resumed.png"};
  for (const char* shot : shots) script += "key ACTION\nwait 200\nscreenshot " + (root_ / shot).string() + "\n";
  runHeadless(writeScript("action.txt", script + "quit\n"));
  EXPECT_EQ(readImage(root_ / shots[0]).at(47, 160), shownColour(u"pause.bmp"));
  EXPECT_EQ(readImage(root_ / shots[1]).at(47, 160), shownColour(u"play.bmp"));
  EXPECT_EQ(readImage(root_ / shots[2]).at(47, 160), shownColour(u"pause.bmp"));
}

// A song file the sound library cannot read (here empty, the first of the list) is named when the list
// loads it; play then starts nothing and the button keeps its play image; next plays the song after it,
// which is heard, and the button shows it playing.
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
  EXPECT_TRUE(has(out, "say: This song can not be loaded: aaa")) << out;
  EXPECT_EQ(readImage(stopped).at(47, 160), shownColour(u"play.bmp")) << "nothing plays, nothing is shown playing";
  EXPECT_TRUE(has(out.substr(list), "select: 1\n")) << out;
  EXPECT_EQ(readImage(playing).at(47, 160), shownColour(u"pause.bmp"));
  std::vector<std::int16_t> samples;
  int rate = 0, channels = 0;
  ASSERT_TRUE(fx::readWav((root_ / "out-3.wav").string(), samples, rate, channels));
  ASSERT_GT(samples.size(), static_cast<std::size_t>(rate / 2) * channels);
  std::vector<std::int16_t> part(samples.end() - rate / 4 * channels, samples.end());
  EXPECT_NEAR(fx::estimateFrequency(part, channels, rate), 440, 20) << "Alpha plays";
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

// On a 640x480 display the window opens at 1x and shows the whole screen: what the window shows is,
// pixel for pixel, what the headless run drew.
TEST_F(UserRun, OnA640x480DisplayTheWindowShowsTheWholeScreen) {
  if (!orv::testsupport::HaveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  const fs::path headless = root_ / "headless.png", window = root_ / "window.png";
  runHeadless(writeScript("h.txt", "wait 300\nscreenshot " + headless.string() + "\nquit\n"));
  std::string out = runInWindow(writeScript("w.txt", "wait 300\nscreenshot " + window.string() + "\nquit\n"));
  EXPECT_TRUE(has(out, "window face: 240x320 at 1x on a 640x480 display")) << out;
  Image drawn = readImage(headless), shown = readImage(window);
  ASSERT_EQ(shown.width, 240);
  ASSERT_EQ(shown.height, 320);
  EXPECT_TRUE(shown.sameIn(drawn, RECT{0, 0, 240, 320}));
}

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

// The first run makes the demo device. Killed right after any of its saves (the test preloads a hook
// that kills it there), it leaves a root on which the next run starts whole, in the default root and in
// one named by --root. So does a root that an older player left with the settings key alone (it saved the
// key and its install directory apart, and a kill between the two left a root whose speech data were
// never found again).
TEST_F(UserRun, AFirstRunKilledAtAnySaveLeavesARootThatStarts) {
  const std::string script = writeScript("start.txt", "wait 300\nquit\n");
  const std::vector<FirstRoot> roots = firstRoots(root_);
  for (const FirstRoot& root : {roots[0], roots[1]}) {
    SCOPED_TRACE(root.name);
    fs::create_directories(root.folder);
    std::ofstream(root.folder / ".registry")
        << "orvane registry 1\nkey HKEY_LOCAL_MACHINE\\SOFTWARE\\Apps\\Orvane Orvane Miravel\nend\n";
    {
      SCOPED_TRACE("the key alone");
      expectItStarts(root, script);
    }
    for (int saves = 1;; ++saves) {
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

// A first run on a disk that is full, that has no file left to give, or that is read-only, in a root of
// the user's choosing (one not yet made among them), in a root below a file, and with TMPDIR (where the
// songs are encoded) on a full disk: the demo device that could not be made is told with its folder and
// its cause, in a message box before any other and on standard error, the exit status is 1, and once the
// disk has room (or can be written) the next start makes it as it promised. The small disk is a file
// system of its own (a tmpfs in a mount namespace of the test's).
TEST_F(UserRun, AFirstRunOnAFullOrReadOnlyDiskIsToldAndTheNextStartMakesTheDevice) {
  ProgramRun probe({"/usr/bin/unshare", "-rm", "/bin/true"});
  if (probe.Wait() != 0) GTEST_SKIP() << "no mount namespace of our own: " << probe.output();
  const std::string script = writeScript("start.txt", "wait 300\nquit\n");
  const fs::path disk = root_ / "small disk", chosen = root_ / "chosen";
  const struct Case {
    const char* name;
    const char* mount;  // the small disk's options; none: no small disk
    bool temporary;     // the small disk is TMPDIR, and the root is elsewhere
    fs::path root;
    std::string cause;  // as the failed save tells it
  } cases[] = {
      {"a full disk", "size=160k", false, disk, "No space left on device"},
      {"no file left to give, not even the settings", "nr_inodes=2", false, disk, "No space left on device"},
      {"no file left to give after the settings", "nr_inodes=3", false, disk, "No space left on device"},
      {"a read-only disk", "ro", false, disk, "Read-only file system"},
      {"a root not yet made on a read-only disk", "ro", false, disk / "new",
       "the folder cannot be made: Read-only file system"},
      {"a root below a file", nullptr, false, disk / "file" / "root", "the folder cannot be made: Not a directory"},
      {"TMPDIR on a full disk", "size=100k", true, chosen,
       "the song \\My Documents\\Music\\Morning Tone.mp3 cannot be made: " + disk.string() + "/miravel-demo-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(disk);
    fs::remove_all(chosen);
    fs::create_directories(disk);
    const std::string quoted = "'" + disk.string() + "'";
    const std::string player = std::string(MIRAVEL_BINARY) + " --root '" + c.root.string() + "' --script " + script;
    // The disk is made small, or a file stands where the root's folder would be; then it is mended.
    const std::string make = c.mount
                                 ? "mount -t tmpfs -o " + std::string(c.mount) + " tmpfs " + quoted + " || exit 99\n"
                                 : ": > " + quoted + "/file\n";
    const std::string mend = c.mount ? "mount -o remount,rw,size=64m,nr_inodes=10000 " + quoted + " || exit 98\n"
                                     : "rm " + quoted + "/file\n";
    ProgramRun run({"/usr/bin/unshare", "-rm", "/bin/sh", "-c",
                    make + player + "\necho \"first run: $?\"\n" + mend + player + "\necho \"next start: $?\"\n"},
                   {"ORV_TRACE=1", "ORV_HEADLESS=1", "ORV_FACE=", "DEVICE_ROOT=", "ORV_SCRIPT_CLOCK=manual",
                    "ORV_AUDIO_OUT=", c.temporary ? "TMPDIR=" + disk.string() : "TMPDIR="});
    ASSERT_EQ(run.Wait(), 0) << run.output();
    const std::string& out = run.output();
    const std::size_t next = out.find("first run: ");
    ASSERT_NE(next, std::string::npos) << out;
    const std::string first = out.substr(0, next), then = out.substr(next);
    EXPECT_TRUE(has(then, "first run: 1\n")) << out;
    // The same text on standard error and in the first box.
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

// A script stands in for the person at the window: its microphone is what the player hears, in a window
// as headless, also when the talk key is held before the script's "mic" line (the recorder already
// hears the sound card then) and in Click & Release. "volume up" said in the tone set's tones.
TEST_F(UserRun, AScriptsMicrophoneIsHeardWithTheTalkKeyHeldFirst) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  const std::string up = (root_ / "up.wav").string();
  ProgramRun say({RECOG_GEN_BINARY, "--say", "volume up", up});
  const int said = say.Wait();
  ASSERT_TRUE(WIFEXITED(said) && WEXITSTATUS(said) == 0) << say.output();
  struct Case {
    const char16_t* mode;  // sClickRecognition
    std::string script;
  };
  const Case cases[] = {
      {u"Hold", "wait 300\nkey APP1 down\nwait 100\nmic " + up + "\nwait 2500\nkey APP1 up\nwait 700\nquit\n"},
      {u"Release", "wait 300\nkey APP1\nwait 100\nmic " + up + "\nwait 3000\nquit\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(orv::base::wideToUtf8(c.mode));
    inEachFace([&](bool window) {
      ASSERT_TRUE(miravel::app::demo::writeSpeechData(CString(kDefaultInstallDir) + u"\\",
                                                      miravel::app::demo::SpeechData::kTones));
      orv::kernel::registrySeedString(kSettingsPath, u"sClickRecognition", c.mode);
      const std::string script = writeScript("mic.txt", c.script);
      std::string out = window ? runInWindow(script) : runHeadless(script);
      EXPECT_TRUE(has(out, "say: volume up\n")) << out;
    });
  }
}

namespace {

// Whether the screenshot shows `text` in the built-in font with its top left at (x, y): the font's ink
// where it has ink, the background colour `ground` everywhere else in the text's box.
bool showsText(const Image& shot, int x, int y, const std::u16string& text, std::uint32_t ground) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  SIZE size{};
  GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, size.cx, size.cy);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT box{0, 0, size.cx, size.cy};
  FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  const COLORREF paper = GetPixel(dc, 0, 0);  // white as the bitmap's depth keeps it
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  TextOut(dc, 0, 0, text.c_str(), static_cast<int>(text.size()));
  bool shown = x + size.cx <= shot.width && y + size.cy <= shot.height;
  for (int py = 0; shown && py < size.cy; ++py)
    for (int px = 0; shown && px < size.cx; ++px)
      shown = (GetPixel(dc, px, py) != paper) == (shot.at(x + px, y + py) != ground);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return shown;
}

// The help viewer's first line of text, as it shows its page: white ground, from (4, 20).
bool helpStartsWith(const Image& shot, const std::u16string& text) { return showsText(shot, 4, 20, text, 0xf8fcf8); }

}  // namespace

// Help, Content (and a tap on the empty marker place) open the help viewer over the player at the
// contents, the voice-command list's "More Commands..." at the list of all commands; Escape and the
// viewer's Close button give the player back as it was.
TEST_F(UserRun, HelpOpensAtItsAnchorsOverThePlayerAndClosesBackToIt) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(miravel::app::demo::writeHelp(CString(kDefaultInstallDir) + u"\\"));
  inEachFace([&](bool window) {
    const fs::path player = root_ / "player.png", contents = root_ / "contents.png", back = root_ / "back.png",
                   commands = root_ / "commands.png", closed = root_ / "closed.png", marker = root_ / "marker.png";
    namespace cd = miravel::app::commanddemodlg;
    std::string script = writeScript(
        "help.txt", "wait 300\nscreenshot " + player.string() + "\ntap 130 308\ntap 146 266\nwait 300\nscreenshot " +
                        contents.string() + "\nkey ESCAPE\nwait 300\nscreenshot " + back.string() +
                        "\ncommand 32783\nwait 300\n" + tap(cd::kTemplate, cd::kMoreCommands) +
                        "wait 300\nscreenshot " + commands.string() + "\ntap 220 8\nwait 300\nscreenshot " +
                        closed.string() + "\ntap 225 250\nwait 300\nscreenshot " + marker.string() + "\nquit\n");
    std::string out = window ? runInWindow(script) : runHeadless(script);
    EXPECT_TRUE(has(out, "process start: PegHelp.exe Miravelhelp.htm#Main_Contents\n")) << out;
    EXPECT_TRUE(has(out, "process start: PegHelp.exe Miravelhelp.htm#AllCommands\n")) << out;
    const Image was = readImage(player);
    Image shown = readImage(contents);
    EXPECT_TRUE(showsText(shown, 4, 4, u"Miravel Help", 0x000080)) << "the page's title in the title bar";
    EXPECT_TRUE(helpStartsWith(shown, u"Miravel Help")) << "the contents";
    EXPECT_TRUE(readImage(back).sameIn(was, RECT{0, 0, 240, 320})) << "Escape gave the player back";
    EXPECT_TRUE(helpStartsWith(readImage(commands), u"All spoken commands"));
    EXPECT_TRUE(readImage(closed).sameIn(was, RECT{0, 0, 240, 320})) << "Close gave the player back";
    EXPECT_TRUE(helpStartsWith(readImage(marker), u"Miravel Help")) << "the tap on the marker's place";
  });
}

// The help viewer opened from the menu scrolls with the mouse wheel, three lines a notch: three notches
// towards the user bring the tenth line to the top, one away from the user then the seventh.
TEST_F(UserRun, TheHelpViewerScrollsThreeLinesAWheelNotch) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(miravel::app::demo::writeHelp(CString(kDefaultInstallDir) + u"\\"));
  const std::u16string seventh = u"answers and does it.", tenth = u"- Talking to Miravel";
  inEachFace([&](bool window) {
    const fs::path top = root_ / "top.png", down = root_ / "down.png", up = root_ / "up.png";
    std::string script = writeScript("wheel.txt", "wait 300\ntap 130 308\ntap 146 266\nwait 300\nscreenshot " +
                                                      top.string() + "\nwheel 120 160 -3\nwait 300\nscreenshot " +
                                                      down.string() + "\nwheel 120 160 1\nwait 300\nscreenshot " +
                                                      up.string() + "\nkey ESCAPE\nwait 300\nquit\n");
    std::string out = window ? runInWindow(script) : runHeadless(script);
    EXPECT_TRUE(has(out, "process start: PegHelp.exe Miravelhelp.htm#Main_Contents\n")) << out;
    const Image opened = readImage(top);
    EXPECT_TRUE(helpStartsWith(opened, u"Miravel Help")) << "the contents, from their first line";
    EXPECT_TRUE(showsText(opened, 4, 20 + 6 * 12, seventh, 0xf8fcf8));
    EXPECT_TRUE(showsText(opened, 4, 20 + 9 * 12, tenth, 0xf8fcf8));
    EXPECT_TRUE(helpStartsWith(readImage(down), tenth)) << "three notches down: nine lines";
    EXPECT_TRUE(helpStartsWith(readImage(up), seventh)) << "one notch up: three lines back";
  });
}

// Without its page, or with a page cut short and zero-filled, the viewer says in its window which page it
// cannot show and why; the player goes on beneath it.
TEST_F(UserRun, AHelpPageThatCannotBeShownIsNamedInTheViewer) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  struct Case {
    const char* name;
    std::string page;  // empty: none
    const char* told;  // on standard error, after the page's device path
    const char16_t* heading;
    const char16_t* says;  // the message's first line
  };
  const Case cases[] = {
      {"missing", "", "cannot be opened", u"Help not found", u"The help file \"Miravelhelp.htm\" is"},
      {"damaged", "<html><body><h1 id=Main_Contents>Miravel" + std::string(40, '\0'), "is damaged", u"Help damaged",
       u"The help file \"Miravelhelp.htm\" is"},
  };
  const fs::path page = root_ / "Program Files" / "Miravel" / "Miravelhelp.htm";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.page.empty()) {
      fs::create_directories(page.parent_path());
      std::ofstream(page, std::ios::binary) << c.page;
    }
    const fs::path shot = root_ / (std::string(c.name) + ".png");
    std::string out =
        runHeadless(writeScript(std::string(c.name) + ".txt", "wait 300\ncommand 32785\nwait 300\nscreenshot " +
                                                                  shot.string() + "\nkey ESCAPE\nwait 300\nquit\n"));
    EXPECT_TRUE(has(out, std::string("help viewer: \\Program Files\\Miravel\\Miravelhelp.htm ") + c.told + "\n"))
        << out;
    EXPECT_TRUE(has(out, "list: Alpha.mp3|Beta.mp3|Gamma.mp3\n")) << out;
    const Image shown = readImage(shot);
    EXPECT_TRUE(helpStartsWith(shown, c.heading));
    EXPECT_TRUE(showsText(shown, 4, 20 + 2 * 12, c.says, 0xf8fcf8));
  }
}
