// The program's window, keys and signals: its title and size on the display, a start without a display, the
// keys (Escape, the action key, the talk key), the options' Test, --help, the trace, and the signals that
// close it.
#include <sys/resource.h>

#include "user_run.h"

namespace op = miravel::app::optionsdlg;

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

// In a window where no microphone can be had (the system's sound cannot start, it lists no capture device,
// or its capture device cannot open), the player hears silence at each press of the talk key and answers
// "Try Again": it says once, in the system's own words, that the voice cannot hear.
TEST_F(UserRun, AWindowWithoutAMicrophoneSaysOnceThatTheVoiceCannotHearAndWhy) {
  if (!orv::testsupport::HaveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  const fs::path noDevices = root_ / "no-devices.conf", missing = root_ / "no-such-recording.raw";
  std::ofstream(noDevices) << "";
  const struct Case {
    const char* what;
    std::vector<std::string> sound;  // the SDL2 audio the window has
    std::string cause;
  } cases[] = {
      {"the system's sound cannot start",
       {"SDL_AUDIODRIVER=none"},
       "SDL2 audio cannot start: Audio target 'none' not available"},
      {"no capture device is listed",
       {"SDL_AUDIODRIVER=alsa", "ALSA_CONFIG_PATH=" + noDevices.string()},
       "SDL2 audio device cannot open: ALSA: Couldn't open audio device: "},
      {"the capture device cannot open",
       {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILEIN=" + missing.string()},
       "SDL2 audio device cannot open: Couldn't open " + missing.string() + ")"},
  };
  const std::string talk = "key APP1 down\nwait 700\nkey APP1 up\nwait 1500\n", shot = (root_ / "deaf.png").string();
  const std::string script = writeScript("deaf.txt", "wait 300\n" + talk + talk + "screenshot " + shot + "\nquit\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> env;
    for (const std::string& e : orv::testsupport::WindowEnvironment())
      if (e.rfind("SDL_AUDIODRIVER=", 0) != 0) env.push_back(e);
    env.insert(env.end(), c.sound.begin(), c.sound.end());
    env.insert(env.end(), {"ORV_TRACE=1", "ORV_AUDIO_IN=", "ORV_AUDIO_OUT=" + (root_ / "window.wav").string()});
    std::vector<std::string> player = playerLines(script);
    player.push_back("--window");
    ProgramRun run(orv::testsupport::UnderXvfb(player), env);
    run.Wait();
    const std::string out = run.output();
    EXPECT_TRUE(has(out, "window face: ")) << out;
    EXPECT_EQ(orv::testsupport::occurrences(out, "say: Try Again\n"), 2u) << out;
    const std::string told = "miravel: the voice cannot hear: the microphone records silence (" + c.cause;
    EXPECT_EQ(orv::testsupport::occurrences(out, told), 1u) << out;
    EXPECT_EQ(orv::testsupport::occurrences(out, "cannot hear"), 1u) << "said once\n" << out;
    EXPECT_EQ(readImage(shot).at(5, 5), shownColour(u"voiceready.bmp")) << "the window is drawn and ready";
    fs::remove(shot);
  }
}

// Closed while it listens (the talk key held, or pressed and released in Click & Release): the listening
// ends, and the player closes as it does at any other time, without a box and with status 0; the next
// start finds everything as it was.
TEST_F(UserRun, ACloseWhileThePlayerListensEndsTheListeningWithoutABox) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  struct Case {
    const char16_t* mode;  // sClickRecognition
    const char* script;
  };
  const Case cases[] = {
      {u"Hold", "wait 300\nkey APP1 down\nwait 500\nclose\n"},
      {u"Release", "wait 300\nkey APP1\nwait 500\nclose\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(orv::base::wideToUtf8(c.mode));
    orv::kernel::registrySeedString(kSettingsPath, u"sClickRecognition", c.mode);
    int status = -1;
    const std::string out = runHeadless(writeScript("close.txt", c.script), &status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << out;
    EXPECT_TRUE(has(out, "close\n")) << out;
    EXPECT_FALSE(has(out, "box: ")) << out;
    const std::string again = runHeadless(writeScript("again.txt", "wait 300\nquit\n"), &status);
    EXPECT_TRUE(has(again, "list: Alpha.mp3|Beta.mp3|Gamma.mp3\n")) << again;
    EXPECT_FALSE(has(again, "box: ")) << again;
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
      {"SIGHUP headless (a terminal closed)", false, {SIGHUP}},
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

// The options confirmed with OK are kept however the player's surroundings take from it: a reader of its
// trace that goes away after the first line (`miravel ... | head -1`), standard streams it was started
// without (the player runs its script to the end and says nothing), a file-size limit (`ulimit -f`, with
// SIGXFSZ as a shell leaves it) that the save meets: that save is told in a box and on standard error, the
// player ends with 1 and the settings file is as it was.
TEST_F(UserRun, OptionsConfirmedWithOkOutliveALostReaderClosedStreamsAndAFileSizeLimit) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  // A first start writes the settings, so that a save under the limit has a file to keep.
  ASSERT_NO_FATAL_FAILURE(startOnce());
  const std::string stored = slurp(".registry");
  const std::string options =
      writeScript("options.txt", "wait 1500\ncommand 32786\nwait 700\n" + pick(op::kTemplate, op::kVoiceType, 1, 10) +
                                     tap(op::kTemplate, IDOK) + "wait 300\nanswer OK\nwait 300\nquit\n");
  struct Case {
    const char* name;
    void (*inChild)();  // only calls that are safe after a fork
    bool readerGoes;    // the reader goes away after the first line
    bool limited;       // the save meets the file-size limit
  } cases[] = {
      {"a reader that goes away after the first line", nullptr, true, false},
      {"standard output and error closed",
       [] {
         close(1);
         close(2);
       },
       false, false},
      {"standard input and error closed",
       [] {
         close(0);
         close(2);
       },
       false, false},
      {"a file-size limit",
       [] {
         signal(SIGXFSZ, SIG_DFL);
         const rlimit limit{64, 64};
         setrlimit(RLIMIT_FSIZE, &limit);
       },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(root_ / ".registry", std::ios::binary) << stored;
    orv::kernel::registryReload();
    // Headless for want of a display, with a sound card that cannot be opened: the player says so on
    // standard error as it starts.
    ProgramRun run(playerLines(options),
                   {"ORV_TRACE=1", "ORV_HEADLESS=", "ORV_FACE=", "DISPLAY=", "WAYLAND_DISPLAY=",
                    "SDL_AUDIODRIVER=nosuchdriver", "ORV_SCRIPT_CLOCK=", "ORV_AUDIO_OUT="},
                   c.inChild ? std::function<void()>(c.inChild) : nullptr);
    if (c.readerGoes) {
      ASSERT_TRUE(run.WaitForOutput("\n")) << run.output();
      run.CloseOutput();
    }
    const int status = run.Wait();
    const std::string& out = run.output();
    orv::kernel::registryReload();
    if (c.limited) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << out;
      EXPECT_TRUE(has(out, "box: The settings could not be saved: registry file")) << out;
      EXPECT_TRUE(has(out, "miravel: The settings could not be saved: registry file")) << out;
      EXPECT_EQ(slurp(".registry"), stored);
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << out;
      EXPECT_EQ(CSettings().ReadRegString(u"sVoiceTypeOption"), u"`v4 ");
    }
  }
}

// Run by a user allowed few threads, the player's speech start fails and its box names the refused thread
// as the cause; nothing waits for a thread that never started, so one SIGTERM ends it (with one thread
// even the thread that takes the signals is refused, which is said: the signal ends it at once).
TEST_F(UserRun, AThreadThatCannotStartIsToldAndNothingWaitsForIt) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  // The program's user writes its settings and lock file in the root.
  for (const auto& e : fs::recursive_directory_iterator(root_)) fs::permissions(e.path(), fs::perms::all);
  fs::permissions(root_, fs::perms::all);
  const std::string script = writeScript("idle.txt", "wait 600000\n");
  fs::permissions(root_ / "idle.txt", fs::perms::all);
  const std::string refused = "A thread could not be started (Resource temporarily unavailable)";
  const uid_t uid = orv::testsupport::FreeUid();  // one user for the runs, one after another, on one root
  for (rlim_t threads : {1, 4, 8}) {
    if (!orv::testsupport::ThreadLimitRuns(threads)) continue;
    SCOPED_TRACE(std::to_string(threads) + " threads");
    ProgramRun run(playerLines(script),
                   orv::testsupport::withoutLeakCheck({"ORV_TRACE=1", "ORV_HEADLESS=1", "ORV_FACE=", "ORV_AUDIO_OUT="}),
                   [uid, threads] { orv::testsupport::BecomeUserWithThreads(uid, threads); });
    ASSERT_TRUE(run.WaitForOutput("box: Speech Recognition Error.  Please restart Miravel\\n" + refused))
        << run.output();
    run.Signal(SIGTERM);
    EXPECT_TRUE(endsWithin(run, 60)) << "one SIGTERM did not end it\n" << run.output();
    if (threads == 1) {
      EXPECT_TRUE(has(run.output(),
                      "miravel: cannot start a thread to close on signals (Resource temporarily "
                      "unavailable): a signal ends it at once\n"))
          << run.output();
    }
  }
}

// UndefinedBehaviorSanitizer (in the AddressSanitizer build) checks an object's type by reading its memory
// through a pipe of its own: in a run whose descriptors are all taken it can make none, calls a sound
// object (a thread's state, as the player starts a thread) one of the wrong type and ends the run, at
// every limit that runs the player out of descriptors. The runs of a limit on descriptors are the plain
// and ThreadSanitizer builds'.
constexpr bool kTypesCheckedThroughDescriptors =
    orv::testsupport::kUnderSanitizer && !orv::testsupport::kUnderThreadSanitizer;
constexpr char kTypesCheckedThroughDescriptorsWhy[] =
    "the sanitizer's type check needs a descriptor of its own, which a run out of descriptors lacks";

// A player started with few descriptors to spare (a limit on them, or a parent that left many open) is
// brought to the front by a second start on its root as any other is: the request takes no descriptor, so
// it never keeps the signal's default action, which would end the player without its close. At each limit
// the player either says at its start what it could not open (the limit's cause named) or runs; one that
// runs hears the second start (a box of its start up or not) and closes on one SIGTERM as its close button
// closes it.
TEST_F(UserRun, ASecondStartBringsAPlayerWithFewDescriptorsToTheFront) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  startOnce();
  ASSERT_FALSE(HasFatalFailure());
  const std::string script = writeScript("idle.txt", "wait 600000\n");
  if (kTypesCheckedThroughDescriptors) GTEST_SKIP() << kTypesCheckedThroughDescriptorsWhy;
  int ran = 0;
  for (rlim_t descriptors = 6; descriptors <= 12; ++descriptors) {
    SCOPED_TRACE(std::to_string(descriptors) + " descriptors");
    ProgramRun first(playerLines(script), kHeadlessTraced, [descriptors] {
      const rlimit limit{descriptors, descriptors};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    });
    ASSERT_TRUE(first.WaitFor(
        [&] { return has(first.output(), "title: ") || has(first.output(), "box: ") || !first.running(); }, 120))
        << first.output();
    if (!has(first.output(), "title: ")) {
      // Its last box, of a start that could not go on (its lock file could not be opened).
      first.Signal(SIGTERM);
      EXPECT_EQ(first.Wait(), 1 << 8) << first.output();
      EXPECT_TRUE(has(first.output(), "Too many open files")) << first.output();
      continue;
    }
    ++ran;
    ProgramRun second(playerLines(script), kHeadlessTraced);
    EXPECT_EQ(second.Wait(), 0) << second.output();
    EXPECT_TRUE(has(second.output(), "miravel: already running on this device root")) << second.output();
    EXPECT_TRUE(first.WaitForOutput("miravel: another start asked for this player; it comes to the front\n", 60))
        << first.output();
    // It closes as its close button closes it, and ends by itself: with 1 where a file it was to keep could
    // not be saved for want of descriptors (said when it failed).
    first.Signal(SIGTERM);
    const int status = first.Wait();
    EXPECT_TRUE(WIFEXITED(status)) << status << "\n" << first.output();
    EXPECT_TRUE(has(first.output(), "\nclose\n")) << first.output();
    EXPECT_TRUE(WEXITSTATUS(status) == 0 || has(first.output(), "could not be")) << first.output();
  }
  EXPECT_GT(ran, 0);
}

// A player started with so few descriptors that its speech data cannot be opened says so in its speech
// box with the cause, as it says why its lock file cannot be opened at fewer still: the file is there, and
// "cannot be read." alone would send the user to look at the data.
TEST_F(UserRun, TheSpeechBoxNamesWhyTheDataCannotBeOpened) {
  if (kTypesCheckedThroughDescriptors) GTEST_SKIP() << kTypesCheckedThroughDescriptorsWhy;
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  startOnce();
  ASSERT_FALSE(HasFatalFailure());
  const std::string script = writeScript("box.txt", "wait 500\nanswer OK\nwait 300\nquit\n");
  int told = 0;
  for (rlim_t descriptors = 4; descriptors <= 12; ++descriptors) {
    SCOPED_TRACE(std::to_string(descriptors) + " descriptors");
    ProgramRun run(playerLines(script), kHeadlessTraced, [descriptors] {
      const rlimit limit{descriptors, descriptors};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    });
    run.Wait();
    fs::remove(root_ / ".miravel.lock");
    const std::string& out = run.output();
    const std::size_t box = out.find("box: Speech Recognition Error.  Please restart Miravel\\nThe speech data file ");
    if (box == std::string::npos) continue;
    ++told;
    const std::string line = out.substr(box, out.find('\n', out.find("The speech data file", box)) - box);
    EXPECT_TRUE(has(line, " cannot be read (Too many open files).")) << out;
  }
  EXPECT_GT(told, 0);
}

// One SIGTERM ends the player at any box of its start, headless (a script that only waits) and in a
// window (no script): the box is closed as its close button closes it, and the player ends from there. The
// boxes over the player's window (settings that cannot be read, speech data that are missing) end as its
// close does, with status 0 (a close before the speech side has started says that it could not stop it);
// the boxes that are the player's last (a lock file that cannot be used, a first run that could not make
// the demo device) with status 1.
TEST_F(UserRun, OneSignalEndsThePlayerAtAnyBoxOfItsStart) {
  const fs::path bin = root_ / "bin";
  fs::create_directories(bin);
  std::ofstream(bin / "lame") << "#!/bin/sh\nexit 1\n";
  fs::permissions(bin / "lame", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  struct Case {
    const char* name;
    std::function<void(const fs::path& root)> prepare;  // on a device made by makeDevice()
    bool firstRun;                                      // a first run in a new folder instead
    const char* box;
    int status;
  } cases[] = {
      {"the settings box",
       [](const fs::path& root) {
         fs::remove(root / ".registry");
         fs::create_directory(root / ".registry");
       },
       false, "box: The settings could not be read: registry file ", 0},
      {"the speech data box",
       [](const fs::path& root) { fs::remove(root / "Program Files" / "Miravel" / "engdata.bin"); }, false,
       "box: Speech Recognition Error.  Please restart Miravel\\nThe speech data file ", 0},
      {"the lock box", [](const fs::path& root) { fs::create_directory(root / ".miravel.lock"); }, false,
       "box: The player's lock file \"", 1},
      {"the first run's box", [](const fs::path&) {}, true, "box: The demo device could not be made in ", 1},
  };
  for (bool window : {false, true}) {
    if (window && !orv::testsupport::HaveXvfb()) continue;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (window ? " in a window" : " headless"));
      fs::remove_all(root_ / "Music");
      fs::remove_all(root_ / "Storage Card");
      fs::remove_all(root_ / "Program Files");
      fs::remove_all(root_ / ".registry");
      fs::remove_all(root_ / ".miravel.lock");
      fs::remove_all(root_ / "new");
      orv::kernel::registryReload();
      std::vector<std::string> player = {MIRAVEL_BINARY, "--root", (root_ / "new").string()};
      if (!c.firstRun) {
        makeDevice();
        ASSERT_FALSE(HasFatalFailure());
        c.prepare(root_);
        player = {MIRAVEL_BINARY, "--root", root_.string()};
      }
      std::vector<std::string> env = {"ORV_TRACE=1", "ORV_HEADLESS=1", "ORV_FACE=", "ORV_AUDIO_OUT=", "DEVICE_ROOT="};
      if (window) {
        env = orv::testsupport::WindowEnvironment();
        env.insert(env.end(), {"ORV_TRACE=1", "ORV_AUDIO_OUT=", "DEVICE_ROOT="});
      }
      // The first run's encoder fails.
      env.push_back("PATH=" + bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
      if (window) player.push_back("--window");
      else player.insert(player.end(), {"--script", writeScript("idle.txt", "wait 600000\n")});
      ProgramRun run(window ? orv::testsupport::UnderXvfb(player) : player, env);
      ASSERT_TRUE(run.WaitForOutput(c.box, 120)) << run.output();
      const pid_t pid = window ? orv::testsupport::ReportedPid(run.output()) : 0;
      if (window) kill(pid, SIGTERM);
      else run.Signal(SIGTERM);
      bool ended = window ? run.WaitForOutput("\nstatus ", 60) : endsWithin(run, 60);
      if (!ended && window) kill(pid, SIGKILL);
      const int status = run.Wait();
      const std::string& out = run.output();
      EXPECT_TRUE(ended) << "one SIGTERM did not end it\n" << out;
      EXPECT_TRUE(has(out, "miravel: closing on Terminated;")) << out;
      if (window) EXPECT_TRUE(has(out, "\nstatus " + std::to_string(c.status) + "\n")) << out;
      else EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << status << "\n" << out;
      // The start's box, and no other but those of the close that stops a speech side that never started.
      std::size_t teardown = 0;
      for (const char* told : {"box: Error UnInitialize Verbona Reco\n", "box: Error UnInitializing Verbona\n"})
        teardown += has(out, told);
      EXPECT_EQ(boxesIn(out), 1u + teardown) << out;
      EXPECT_EQ(out.find("box: "), out.find(c.box)) << out;
    }
  }
}
