// The settings a run saves and finds again: the volume from start to start, a registry that cannot be read or
// is no file, saves that fail on a full disk, and the registry that the player shares with the other
// programs.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>

#include <algorithm>
#include <optional>

#include "compat/base/devpath.h"
#include "compat/kernel/registry_test.h"
#include "testsupport/at_open.h"
#include "testsupport/missing_calls.h"
#include "user_run.h"

namespace {

namespace pm = miravel::app::playlistdlg;
namespace pe = miravel::app::playlisteditdlg;
namespace op = miravel::app::optionsdlg;

const std::u16string kRanqor = u"HKEY_CURRENT_USER\\Software\\Ranqor\\Settings";
const std::u16string kDockwyn = u"HKEY_CURRENT_USER\\SOFTWARE\\Vantrel\\Tolvanexor\\dockwyn";

std::optional<DWORD> peekDword(const std::u16string& key, const std::u16string& name) {
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!orv::kernel::registryPeekValue(key, name, &type, &data) || type != REG_DWORD || data.size() != 4)
    return std::nullopt;
  return static_cast<DWORD>(data[0] | data[1] << 8 | data[2] << 16 | static_cast<DWORD>(data[3]) << 24);
}

// A program that saves settings in the registry, as a test runs it: its command line for a device root and
// a script, the script that changes its settings (with `between` put in just before the step that saves
// them), and whether the registry holds what that script saved.
struct Writer {
  const char* name;
  std::function<std::vector<std::string>(const fs::path& root, const std::string& script)> line;
  std::function<std::string(const std::string& between)> script;
  std::function<void()> expectSaved;
};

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
  const std::vector<std::string>& headless = kHeadlessTraced;
  ASSERT_NO_FATAL_FAILURE(startOnce());
  const std::string registry = slurp(".registry");
  const std::string script = writeScript(
      "full.txt", "wait 300\ncommand 32778\nwait 300\n" + tap(pm::kTemplate, pm::kAddPlaylist) + "wait 700\n" +
                      tap(pe::kTemplate, IDOK) + "wait 100\nanswer OK\nwait 100\n" + tap(pe::kTemplate, IDCANCEL) +
                      "wait 100\n" + tap(pm::kTemplate, pm::kSelectPlaylist) + "wait 300\nanswer OK\nwait 300\nquit\n");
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

// The registry is one store for the player, ranqor and media-host with its plug-in: a program that changes
// its settings while another runs keeps them when the other saves its own afterwards, each pair of them
// both ways round, and two media-host runs keep each one's value (two ranqor runs on one root are one game:
// the second start leaves the root to the first, ranqor/tests). The first program of a pair is
// held after it has read the registry (at its start) and before it saves; the second runs whole meanwhile; then the
// first saves.
TEST_F(UserRun, ProgramsSharingTheRegistryKeepEachOthersSaves) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  const Writer miravel{"miravel",
                       [](const fs::path& root, const std::string& script) {
                         return std::vector<std::string>{MIRAVEL_BINARY, "--root", root.string(), "--script", script};
                       },
                       [](const std::string& between) {
                         return "wait 300\ncommand 32786\nwait 700\n" + tap(op::kTemplate, op::kRelease) + between +
                                tap(op::kTemplate, IDOK) + "wait 300\nquit\n";
                       },
                       [] { EXPECT_EQ(peekText(kSettingsPath, u"sClickRecognition"), u"Release"); }};
  // The limit of a BLITZKRIEG game one up from 10 (kept when the settings' X puts back the skill), then
  // the title's QUIT.
  const Writer ranqor{
      "ranqor",
      [](const fs::path& root, const std::string& script) {
        return std::vector<std::string>{RANQOR_PROGRAM, "--device-root", root.string(), "--script", script};
      },
      [](const std::string& between) {
        return "tap 60 165\ntap 80 130\ntap 55 130\ntap 225 10\n" + between + "tap 60 215\nwait 300\n";
      },
      [] {
        EXPECT_EQ(peekDword(kRanqor, u"Blitz"), 11u);
        EXPECT_EQ(peekDword(kRanqor, u"Skills"), 0u);
      }};
  // The plug-in's settings dialog (364 x 180 pixels, centred on media-host's 800 x 600 screen at 218, 210):
  // "Always", then the second format (its list at dialog units 47, 96) and, for one with bit rates, the
  // fourth of them (the rate list at 165, 96), then OK.
  auto dialog = [](int format, bool rate) {
    return [format, rate](const std::string& between) {
      const int x = 218, y = 210;
      std::string s = "tap " + std::to_string(x + 21 + 4) + " " + std::to_string(y + 80 + 6) + "\n" + "tap " +
                      std::to_string(x + 70 + 40) + " " + std::to_string(y + 120 + 6) + "\n" + "tap " +
                      std::to_string(x + 70 + 40) + " " + std::to_string(y + 120 + 14 + 1 + format * 12 + 6) + "\n";
      if (rate)
        s += "tap " + std::to_string(x + 247 + 40) + " " + std::to_string(y + 120 + 6) + "\n" + "tap " +
             std::to_string(x + 247 + 40) + " " + std::to_string(y + 120 + 14 + 1 + 3 * 12 + 6) + "\n";
      return s + between + "command 1\n";
    };
  };
  auto mediaHost = [](const fs::path&, const std::string& script) {
    return std::vector<std::string>{MEDIA_HOST, "--script", script, "configure"};
  };
  const Writer configure{"media-host configure", mediaHost, dialog(0, true), [] {
                           EXPECT_EQ(peekDword(kDockwyn, u"AlwaysConvert"), 1u);
                           EXPECT_EQ(peekText(kDockwyn, u"ConvertToFormat"), u"MP3");
                           EXPECT_EQ(peekDword(kDockwyn, u"ConvertToBitrate"), 192000u);
                         }};
  // A format without bit rates: the dialog's OK saves no bit rate, and the one the other run saved stays.
  const Writer configureWithoutRate{"media-host configure of a format without bit rates", mediaHost, dialog(1, false),
                                    [] {
                                      EXPECT_EQ(peekDword(kDockwyn, u"AlwaysConvert"), 1u);
                                      EXPECT_EQ(peekText(kDockwyn, u"ConvertToFormat"), u"WAV");
                                    }};
  const struct Pair {
    const Writer& first;  // held between its start and its save
    const Writer& second;
    std::function<void()> secondKept;  // what of the second's values stays (all of them: none given)
  } pairs[] = {
      {miravel, ranqor, nullptr},
      {ranqor, miravel, nullptr},
      {ranqor, configure, nullptr},
      {configure, ranqor, nullptr},
      {configureWithoutRate, configure, [] { EXPECT_EQ(peekDword(kDockwyn, u"ConvertToBitrate"), 192000u); }},
  };
  // Outside the device root, whose folders the player walks for songs.
  const fs::path place = root_.string() + ".hold", held = place / "held", arrived = place / "arrived",
                 go = place / "go";
  const std::vector<std::string> env = {"ORV_TRACE=",     "ORV_HEADLESS=1",    "ORV_FACE=",
                                        "ORV_AUDIO_OUT=", "ORV_SCRIPT_CLOCK=", "DEVICE_ROOT=" + root_.string()};
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(std::string(pair.first.name) + " held while " + pair.second.name + " saves");
    resetSettings();
    ASSERT_EQ(orv::kernel::registrySeedDword(kDockwyn, u"SupportedFormats", 2), ERROR_SUCCESS);
    ASSERT_EQ(orv::kernel::registrySeedString(kDockwyn, u"SupportedFormat0",
                                              u"MP3:128000, 320000, 256000, 224000, "
                                              u"192000, 160000, 128000"),
              ERROR_SUCCESS);
    ASSERT_EQ(orv::kernel::registrySeedString(kDockwyn, u"SupportedFormat1", u"WAV"), ERROR_SUCCESS);
    fs::remove_all(place);
    fs::create_directories(held);
    std::vector<std::string> firstEnv = env;
    for (const std::string& entry : orv::testsupport::preloading(ORV_AT_OPEN_PRELOAD)) firstEnv.push_back(entry);
    orv::testsupport::AtOpenChange hold;
    hold.kind = orv::testsupport::AtOpenChange::Kind::Hold;
    hold.lastName = "held";
    hold.a = go.string();
    hold.b = arrived.string();
    hold.once = true;
    for (const std::string& entry : orv::testsupport::atOpenEnvironment(hold)) firstEnv.push_back(entry);
    ProgramRun first(
        pair.first.line(
            root_, writeScript("first.txt", pair.first.script("screenshot " + (held / "shot.png").string() + "\n"))),
        firstEnv);
    ASSERT_TRUE(first.WaitFor([&] { return fs::exists(arrived); })) << first.output();
    {
      ProgramRun second(pair.second.line(root_, writeScript("second.txt", pair.second.script(""))), env);
      const int status = second.Wait();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << second.output();
    }
    std::ofstream(go.string()) << "";
    const int status = first.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << first.output();
    orv::kernel::registryReload();
    {
      SCOPED_TRACE(std::string("what ") + pair.first.name + " saved");
      pair.first.expectSaved();
    }
    {
      SCOPED_TRACE(std::string("what ") + pair.second.name + " saved");
      pair.secondKept ? pair.secondKept() : pair.second.expectSaved();
    }
    EXPECT_EQ(peekText(kSettingsPath, u"InstallDir"), kDefaultInstallDir);
  }
  fs::remove_all(place);
}

// A program that holds the registry's lock and stops (stopped in its terminal, held in a debugger; here this
// test, which holds it throughout): a save of the player, ranqor or media-host with its plug-in waits for it,
// says on standard error what it waits for and who holds it, and after 10 s fails as any failed save is told
// (a box, the line of media-host), naming the lock and its holder, the registry left as it was and the exit
// status 1; one SIGTERM meanwhile ends the wait, and the program, at once. The player's start, which finds
// its settings, does not wait at all.
TEST_F(UserRun, AWaitForTheRegistrysLockIsToldEndsAndOneSignalEndsIt) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NO_FATAL_FAILURE(startOnce());
  const std::string socket = (root_.string() + ".socket");
  const std::vector<std::string> mediaHost = {MEDIA_HOST, "--device-root", root_.string(), "--socket", socket, "--wait",
                                              "0"};
  auto withMediaHost = [&](std::vector<std::string> args) {
    std::vector<std::string> line = mediaHost;
    line.insert(line.end(), args.begin(), args.end());
    return line;
  };
  // media-host stores the folder of the USB port library at its first run.
  ProgramRun(withMediaHost({"devices"})).Wait();
  orv::kernel::registryReload();
  const std::u16string pilot = u"HKEY_CURRENT_USER\\SOFTWARE\\U.S. Robotics\\Pilot Desktop";
  ASSERT_TRUE(orv::kernel::registryKeyExists(pilot + u"\\Core"));
  const std::string root = root_.string(), registry = (root_ / ".registry").string();
  const std::string holder = "process " + std::to_string(getpid()) + " (";
  const std::string waits = ": waiting for the registry's lock on " + root + ", which " + holder;
  const std::string saveFailed = "registry file \"" + registry + "\" cannot be saved: ";
  const std::string heldTooLong = saveFailed + "the registry's lock on " + root + " was held by " + holder;
  const std::string closed = saveFailed + "the program was asked to close while it waited for the registry's lock on " +
                             root + ", which " + holder;
  const std::string ranqorScript = writeScript("limit.txt",
                                               "tap 60 165\ntap 80 130\ntap 55 130\ntap 225 10\n"
                                               "tap 60 215\nwait 300\nanswer OK\n");
  const std::vector<std::string> ranqor = {RANQOR_PROGRAM, "--device-root", root, "--script", ranqorScript};
  const std::vector<std::string> player =
      playerLines(writeScript("options.txt", "wait 300\ncommand 32786\nwait 700\n" + tap(op::kTemplate, op::kRelease) +
                                                 tap(op::kTemplate, IDOK) + "wait 300\nanswer OK\nwait 300\nquit\n"));
  const std::vector<std::string> configure =
      withMediaHost({"--script", writeScript("ok.txt", "command 1\n"), "configure"});
  const struct Case {
    const char* name;
    const std::vector<std::string>& line;
    const char* program;
    bool signal;                   // one SIGTERM once the wait is told
    std::string told;              // a line of the output that tells the failed save ("" for none)
    int status;                    // its exit status, or minus the signal that ended it
    std::function<void()> before;  // what the registry holds before (the lock not yet taken)
  } cases[] = {
      {"ranqor's QUIT", ranqor, "ranqor", false,
       "message box \"Error\": The settings could not be saved: " + heldTooLong, 1, nullptr},
      {"ranqor's QUIT and a signal", ranqor, "ranqor", true,
       "message box \"Error\": The settings could not be saved: " + closed, 1, nullptr},
      {"the player's options", player, "miravel", false, "box: The settings could not be saved: " + heldTooLong, 1,
       nullptr},
      {"the player's options and a signal", player, "miravel", true, "box: The settings could not be saved: " + closed,
       1, nullptr},
      // The plug-in's settings key is not there yet: it cannot be made, and its OK says why.
      {"media-host configure", configure, "media-host", false,
       "media-host: the settings were not saved: " + heldTooLong, 1, nullptr},
      // The folder of the USB port library is not stored: it cannot be kept, and the command says why.
      {"media-host devices", withMediaHost({"devices"}), "media-host", false,
       "media-host: cannot keep its settings, so the plug-in cannot find the USB port library: " + heldTooLong, 1,
       [&] {
         HKEY key = nullptr;
         ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"SOFTWARE\\U.S. Robotics", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
         ASSERT_EQ(RegDeleteKey(key, u"Pilot Desktop"), ERROR_SUCCESS);
         RegCloseKey(key);
       }},
      {"media-host devices and a signal", withMediaHost({"devices"}), "media-host", true, "", -SIGTERM, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orv::kernel::registryReload();
    if (c.before) {
      ASSERT_NO_FATAL_FAILURE(c.before());
    }
    const std::string before = slurp(".registry");
    const orv::base::FileDescriptor lock(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(lock && ::flock(lock.get(), LOCK_EX) == 0);
    ProgramRun run(c.line, {"ORV_TRACE=1", "ORV_HEADLESS=1", "ORV_FACE=", "ORV_SCRIPT_CLOCK=", "ORV_AUDIO_OUT="});
    ASSERT_TRUE(run.WaitForOutput(c.program + waits)) << run.output();
    if (c.signal) run.Signal(SIGTERM);
    const int status = run.Wait();
    const bool ended = c.status < 0 ? WIFSIGNALED(status) && WTERMSIG(status) == -c.status
                                    : WIFEXITED(status) && WEXITSTATUS(status) == c.status;
    EXPECT_TRUE(ended) << status << "\n" << run.output();
    EXPECT_TRUE(has(run.output(), c.told)) << run.output();
    const std::string closing = c.signal && c.status > 0 ? std::string(c.program) + ": closing on Terminated;" : "";
    EXPECT_TRUE(has(run.output(), closing)) << run.output();
    EXPECT_EQ(slurp(".registry"), before);
  }
}

// A device root on a file system that lacks what FAT and exFAT through FUSE lack (unnamed files, links, the
// exclusive rename, permissions of its own files, a sync of a folder) and keeps no locks (as NFS without
// its lock manager): the player starts, makes a playlist and saves its settings; the next start finds them
// (its save replaces the registry), and a start while it runs finds it. Standard error says once that the
// root keeps no locks. It refused to start ("The player's lock file ... cannot be used: it cannot be
// locked: No locks available"), and a save that replaced a file failed ("cannot give the new content the
// file's permissions: Function not implemented").
TEST_F(UserRun, ARootWithoutLocksLinksOrPermissionsOfItsOwnWorks) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  const std::string root = fs::canonical(root_).string();
  std::vector<std::string> env = kHeadlessTraced;
  for (const std::string& e : orv::testsupport::preloading(ORV_MISSING_CALLS_PRELOAD)) env.push_back(e);
  for (const std::string& e :
       orv::testsupport::missingCallsEnvironment({root, "flock,chmod,chown,tmpfile,link,rename2,dirsync,symlink"}))
    env.push_back(e);
  const std::string noLock = "miravel: " + root +
                             "/.miravel.lock cannot be locked: No locks available (its file "
                             "system keeps no locks); a start on this device root finds this one by the process the "
                             "file names\n";
  const std::string noRegistryLock = "miravel: the registry's lock on " + root +
                                     " cannot be taken: No locks "
                                     "available (its file system keeps no locks); the registry is changed without "
                                     "it, so two programs that change it at the same moment may undo one's change\n";
  std::vector<std::string> make = playerLines(writeScript(
      "make.txt", "wait 300\ncommand 32778\nwait 300\n" + tap(pm::kTemplate, pm::kAddPlaylist) +
                      "wait 700\ntype Kept\n" + tapLine(pe::kTemplate, pe::kSongs, 1, true) + tap(pe::kTemplate, IDOK) +
                      "wait 200\n" + tap(pm::kTemplate, pm::kSelectPlaylist) + "wait 500\nquit\n"));
  make[2] = root;
  ProgramRun first(make, env);
  EXPECT_EQ(first.Wait(), 0) << first.output();
  EXPECT_TRUE(has(first.output(), "list: Beta.mp3\n")) << first.output();
  EXPECT_EQ(boxesIn(first.output()), 0u) << first.output();
  EXPECT_TRUE(has(first.output(), noLock)) << first.output();
  EXPECT_TRUE(has(first.output(), noRegistryLock)) << first.output();
  EXPECT_NE(slurp("Program Files/Miravel/Kept.asx").find("\\Music\\Beta.mp3"), std::string::npos);
  std::vector<std::string> idle = playerLines(writeScript("idle.txt", "wait 600000\n"));
  idle[2] = root;
  ProgramRun again(idle, env);
  ASSERT_TRUE(again.WaitForOutput("list: Beta.mp3\n")) << again.output();
  EXPECT_EQ(boxesIn(again.output()), 0u) << again.output();
  ProgramRun second(idle, env);
  EXPECT_EQ(second.Wait(), 0) << second.output();
  EXPECT_TRUE(has(second.output(), "miravel: already running on this device root; it came to the front\n"))
      << second.output();
  again.Signal(SIGINT);
  EXPECT_EQ(again.Wait(), 0) << again.output();
  EXPECT_EQ(boxesIn(again.output()), 0u) << again.output();
}
