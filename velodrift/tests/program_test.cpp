// The velodrift program as a person runs it, headless: scripts that drive it across its relaunches,
// the files it leaves, the memory check, the sound switch, the manual, one game per device root and
// the signals that close it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "compat/ui/gdi.h"
#include "program_fixture.h"
#include "testsupport/run_length.h"

namespace {

using namespace velodrift::tests;

TEST_F(ProgramTest, AScriptGoesThroughTheMenusIntoAnExerciseRace) {
  const std::string shots = file("");
  int code = -1;
  const std::string out =
      run("wait 300\n"
          "screenshot " +
              shots +
              "1_cover.png\n"
              "tap 120 277\n"
              "wait 600\n"
              "screenshot " +
              shots +
              "2_intro.png\n"
              "wait 900\n"
              "screenshot " +
              shots +
              "3_intro_nearer.png\n"
              "tap 62 230\n"
              "wait 500\n"
              "screenshot " +
              shots +
              "4_main.png\n"
              "tap 224 50\n"
              "wait 300\n"
              "screenshot " +
              shots +
              "5_next_track.png\n"
              "tap 224 160\n"
              "wait 300\n"
              "screenshot " +
              shots +
              "6_next_vehicle.png\n"
              "tap 160 235\n"
              "type Alice\n"
              "screenshot " +
              shots +
              "7_name.png\n"
              "tap 214 235\n"
              "wait 300\n"
              "tap 196 305\n"
              "wait 300\n"
              "screenshot " +
              shots +
              "8_playing.png\n"
              "tap 120 190\n"
              "wait 500\n"
              "screenshot " +
              shots + "9_exercise.png\n",
          "", &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find(std::string(kRecord) + "ARG:exerciseNow/0,1,1,1,Alice\n"), std::string::npos) << out;
  // The wireframe bike comes nearer, and greener.
  EXPECT_GT(green("3_intro_nearer.png"), green("2_intro.png") + 20);
  EXPECT_GT(green("2_intro.png"), 0);
  // Next track changes the panorama band; next vehicle the bike's painting.
  EXPECT_GT(changed("4_main.png", "5_next_track.png", 20, 80), 1000);
  EXPECT_GT(changed("5_next_track.png", "6_next_vehicle.png", 110, 200), 1000);
  // The race instance went on with the same script.
  EXPECT_TRUE(fs::exists(file("9_exercise.png")));
  const std::string menu = read(gui("MainMenu.properties"));
  EXPECT_NE(menu.find("SB_sceneSelected=1\n"), std::string::npos) << menu;
  EXPECT_NE(menu.find("SB_vehicleSelected=1\n"), std::string::npos) << menu;
  EXPECT_NE(menu.find("text:Alice"), std::string::npos) << menu;
}

TEST_F(ProgramTest, TheScoreboardOfATrackIsTheFirstPageOfItsArgument) {
  int code = -1;
  run("wait 100\n", "", &code);  // makes the resources
  ASSERT_EQ(code, 0);
  std::ofstream(gui("racescore.properties"))
      << "-1=track:Ring, racer:Newest, vehicle:SBPaint Red, date:2026/05/06, time: 150.400, speed:88\n"
         "0=track:Ring, racer:First, vehicle:SBPaint Red, date:2026/01/01, time:  61.000, speed:120\n"
         "1=track:Hills, racer:Other, vehicle:SBPaint Red, date:2026/01/01, time:  70.000, speed:100\n";
  const std::string out =
      run("wait 300\nscreenshot " + file("board.png") + "\n", "ARG:scoreboard/-1.000000,Ring", &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out.find("message box"), std::string::npos) << out;
  // The last race and the best five each under a heading of their own.
  const auto board = picture("board.png");
  auto headingIn = [&](int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < 240; ++x) {
        const std::uint32_t c = board[static_cast<size_t>(y * 240 + x)];
        n += ((c >> 16) & 255) >= 240 && ((c >> 8) & 255) >= 200 && ((c >> 8) & 255) < 240 && (c & 255) < 16;
      }
    return n;
  };
  EXPECT_GT(headingIn(48, 60), 30);
  EXPECT_GT(headingIn(96, 108), 30);
}

// A track whose name holds a blank ("Sand Hills", a track file "SB_Sand Hills.properties" the player
// added): the scoreboard a race of it ends on names the track whole and shows its records.
TEST_F(ProgramTest, TheScoreboardOfATrackWithABlankInItsNameShowsItsRecords) {
  int code = -1;
  run("wait 100\n", "", &code);  // makes the resources
  ASSERT_EQ(code, 0);
  auto shot = [&](const std::string& name, const std::string& track, const std::string& records) {
    std::ofstream(gui("racescore.properties"), std::ios::trunc) << records;
    const std::string out =
        run("wait 300\nscreenshot " + file(name) + "\n", "ARG:scoreboard/-1.000000," + track, &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(out.find("message box"), std::string::npos) << out;
  };
  const std::string records =
      "-1=track:Sand Hills, racer:Newest, vehicle:SBPaint Red, date:2026/05/06, time: 150.400, speed:88\n"
      "0=track:Sand Hills, racer:First, vehicle:SBPaint Red, date:2026/01/01, time:  61.000, speed:120\n"
      "1=track:Sand, racer:Other, vehicle:SBPaint Red, date:2026/01/01, time:  70.000, speed:100\n";
  shot("whole.png", "Sand Hills", records);
  shot("none.png", "Sand Hills", "");
  shot("sand.png", "Sand", "");
  // Its rows (the last race's and the best's) are those of the file; its title is not the first word's.
  for (int top : {58, 94}) EXPECT_GT(changed("none.png", "whole.png", top, top + 30), 100) << top;
  EXPECT_GT(changed("sand.png", "none.png", 0, 34), 20);
}

// The free memory the start-up check sees is chosen by a test-only module preloaded into the game.
TEST_F(ProgramTest, TooLittleMemoryAsksAndNoEndsTheStart) {
  std::vector<std::string> fourMegabytes = orv::testsupport::preloading(ORV_FREE_MEMORY_MODULE);
  fourMegabytes.push_back("ORV_MEMORY_FREE_MB=4");
  int code = -1;
  const std::string cover = run("wait 300\nscreenshot " + file("cover.png") + "\n", "", &code);
  ASSERT_EQ(code, 0) << cover;
  std::string out = run("answer NO\nwait 300\n", "", &code, fourMegabytes);
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("message box \"Memory Warning\": Velodrift needs   6.0MB memory.\\nFree memory is now   4.0MB.\\n"
                     "System will adjust memory distribution to meet this requirement.\\n\\nIngore warning and "
                     "continue to run Velodrift? -> 7"),
            std::string::npos)
      << out;
  out = run("answer YES\nwait 300\nscreenshot " + file("yes.png") + "\n", "", &code, fourMegabytes);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(picture("yes.png"), picture("cover.png"));
  // A relaunched instance is not checked.
  out = run("wait 300\n", "ARG:intro", &code, fourMegabytes);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out.find("Memory Warning"), std::string::npos) << out;
}

TEST_F(ProgramTest, SoundSwitchedOffIsSavedAndTheRestartedGameIsSilent) {
  struct Case {
    bool switchOff;
    const char* selected;
    bool audio;
  };
  const Case cases[] = {{false, "selected:0", true}, {true, "selected:1", false}};
  for (const Case& c : cases) {
    fs::remove_all(root_);
    fs::remove(file("out.wav"));
    int code = -1;
    const std::string out = run(std::string(c.switchOff ? "tap 92 52\nwait 100\n" : "") + "tap 182 302\nwait 1000\n",
                                "ARG:gsetting", &code, {"ORV_AUDIO_OUT=" + file("out.wav")});
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find(std::string(kRecord) + "ARG:intro\n"), std::string::npos) << out;
    const std::string settings = read(gui("gsetting.properties"));
    const size_t key = settings.find("soundEffect");
    ASSERT_NE(key, std::string::npos) << settings;
    EXPECT_NE(settings.substr(key, settings.find('\n', key) - key).find(c.selected), std::string::npos) << settings;
    // The intro's music, written by the instance after the restart, or nothing at all.
    EXPECT_EQ(fs::exists(file("out.wav")) && fs::file_size(file("out.wav")) > 44, c.audio) << out;
  }
}

TEST_F(ProgramTest, TheManualComesFromItsArchiveAndLeavesNothingBehind) {
  int code = -1;
  const std::string out =
      run("wait 200\ntap 120 277\nwait 300\ntap 120 274\nwait 300\n"
          "screenshot " +
              file("index.png") +
              "\n"
              "tap 40 258\nwait 300\nscreenshot " +
              file("controls.png") +
              "\n"
              "tap 120 300\nwait 600\nscreenshot " +
              file("intro.png") + "\n",
          "", &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find(std::string(kRecord) + "ARG:intro\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("message box"), std::string::npos) << out;
  EXPECT_GT(changed("index.png", "controls.png", 80, 240), 200);
  EXPECT_TRUE(fs::exists(file("intro.png")));
  for (const auto& entry : fs::recursive_directory_iterator(gui("")))
    EXPECT_FALSE(entry.is_regular_file() && entry.path().parent_path().filename() == "manual") << entry.path();
}

TEST_F(ProgramTest, ASecondStartBringsTheFirstToTheFrontAndASignalClosesIt) {
  std::ofstream(file("long.txt")) << "wait 3600000\n";
  ProgramRun first({VELODRIFT_PROGRAM, "--device-root", root_, "--script", file("long.txt"), "ARG:intro"},
                   {"ORV_HEADLESS=1"});
  ASSERT_TRUE(first.WaitFor([&] {
    return fs::exists(dir_ / "root/.velodrift.lock") && fs::file_size(dir_ / "root/.velodrift.lock") > 0;
  })) << first.output();
  ProgramRun second({VELODRIFT_PROGRAM, "--device-root", root_, "--script", file("long.txt")}, {"ORV_HEADLESS=1"});
  const int secondStatus = second.Wait();
  EXPECT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0) << second.output();
  EXPECT_NE(second.output().find("already running on this device root"), std::string::npos) << second.output();
  EXPECT_TRUE(first.WaitForOutput("another start asked for this game")) << first.output();
  first.Signal(SIGTERM);
  const int status = first.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << first.output();
  EXPECT_NE(first.output().find("closing on"), std::string::npos) << first.output();
}

// The game ends as its exit does however its surroundings end it or take from it: a terminal that closes
// (SIGHUP, as SIGTERM), a reader of its output that goes away before it says it is closing, standard
// streams it was started without (it plays its script to the end, the sound switched off on the settings
// page is kept, and it says nothing).
TEST_F(ProgramTest, TheGameEndsAsItsExitDoesWhenTheTerminalOrTheStreamsGo) {
  for (const orv::testsupport::Surroundings& c : orv::testsupport::SurroundingsThatGo()) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    const std::string up = file("up.png");
    fs::remove(up);
    // Up on its intro until a signal comes, or on its settings page: the sound switched off, then back.
    if (c.signal) std::ofstream(file("script.txt")) << "wait 300\nscreenshot " << up << "\nwait 3600000\n";
    else
      std::ofstream(file("script.txt")) << "wait 1500\ntap 92 52\nwait 100\nscreenshot " << up
                                        << "\ntap 182 302\nwait 1000\n";
    ProgramRun run({VELODRIFT_PROGRAM, "--device-root", root_, "--script", file("script.txt"),
                    c.signal ? "ARG:intro" : "ARG:gsetting"},
                   {"ORV_HEADLESS=1", "ORV_TRACE=1"}, c.child());
    if (c.signal) {
      ASSERT_TRUE(run.WaitFor([&] { return fs::exists(up); })) << run.output();
      if (c.readerGoes) run.CloseOutput();
      run.Signal(c.signal);
    }
    const int status = run.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << run.output();
    EXPECT_TRUE(fs::exists(up));
    if (c.signal && !c.readerGoes) {
      EXPECT_NE(run.output().find("velodrift: closing on " + std::string(strsignal(c.signal))), std::string::npos)
          << run.output();
    }
    if (!c.signal) {
      const std::string settings = read(gui("gsetting.properties"));
      const size_t key = settings.find("soundEffect");
      ASSERT_NE(key, std::string::npos) << settings;
      EXPECT_NE(settings.substr(key, settings.find('\n', key) - key).find("selected:1"), std::string::npos) << settings;
    }
  }
}

// A file-size limit (`ulimit -f`, with SIGXFSZ as a shell leaves it) that the first run's writes meet
// never ends the game by the signal: the writes fail, and the game tells it and ends by itself.
TEST_F(ProgramTest, AFileSizeLimitNeverEndsTheGameBySignal) {
  std::ofstream(file("script.txt")) << "wait 300\n";
  ProgramRun run({VELODRIFT_PROGRAM, "--device-root", root_, "--script", file("script.txt")}, {"ORV_HEADLESS=1"}, [] {
    signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  const int status = run.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << run.output();
  EXPECT_NE(run.output().find("velodrift: "), std::string::npos) << run.output();
}

// Run by a user allowed few threads, the game says which thread it could not start, waits for none of
// them and plays its script to the end: with one thread (neither the sound's nor the one that takes the
// signals), with three (not the one that hears other starts).
TEST_F(ProgramTest, AThreadThatCannotStartIsToldAndNothingWaitsForIt) {
  const std::string reason = " (Resource temporarily unavailable)";
  struct Case {
    rlim_t threads;
    std::vector<std::string> said;
  } cases[] = {
      {1,
       {"wave: cannot start the sound thread" + reason + ": sound is off",
        "velodrift: cannot start a thread to close on signals" + reason + ": a signal ends it at once"}},
      {3, {"velodrift: cannot start a thread to hear other starts" + reason}},
  };
  fs::permissions(dir_, fs::perms::all);  // the program's user makes its root there
  for (const Case& c : cases) {
    if (!orv::testsupport::ThreadLimitRuns(c.threads)) continue;
    SCOPED_TRACE(std::to_string(c.threads) + " threads");
    fs::remove_all(root_);
    const std::string shot = file("shot.png");
    fs::remove(shot);
    std::ofstream(file("script.txt")) << "wait 300\nscreenshot " << shot << "\n";
    ProgramRun run({VELODRIFT_PROGRAM, "--device-root", root_, "--script", file("script.txt")},
                   orv::testsupport::withoutLeakCheck({"ORV_HEADLESS=1"}),
                   orv::testsupport::AsUserWithThreads(c.threads));
    const int status = run.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << run.output();
    for (const std::string& line : c.said) EXPECT_NE(run.output().find(line), std::string::npos) << run.output();
    EXPECT_TRUE(fs::exists(shot));
  }
}

// A button's label is written along its top edge, as every text of a page starts at its top: the
// cover's "Tap to start" (30 pixels high) and the intro's "Settings" (24 high).
TEST_F(ProgramTest, ButtonLabelsStartAtTheTopOfTheirButtons) {
  int code = -1;
  const std::string out = run(
      "wait 300\nscreenshot " + file("cover.png") + "\ntap 120 277\nwait 600\nscreenshot " + file("intro.png") + "\n",
      "", &code);
  ASSERT_EQ(code, 0) << out;
  struct Button {
    const char* shot;
    int x, y, w, h;
  };
  for (const Button& b : {Button{"cover.png", 60, 262, 120, 30}, Button{"intro.png", 8, 262, 72, 24}}) {
    SCOPED_TRACE(b.shot);
    const auto p = picture(b.shot);
    int top = b.y + b.h, bottom = b.y;  // the rows that hold the label's white
    for (int y = b.y; y < b.y + b.h; ++y)
      for (int x = b.x + 2; x < b.x + b.w - 2; ++x)
        if ((p[static_cast<size_t>(y * 240 + x)] & 0xF0F0F0u) == 0xF0F0F0u)
          top = std::min(top, y), bottom = std::max(bottom, y);
    ASSERT_LT(top, bottom);
    EXPECT_LE(top - b.y, 3) << top << ".." << bottom;
    EXPECT_GE(b.y + b.h - 1 - bottom, 4) << top << ".." << bottom;
  }
}

// A rider's name in another script than the code page's ("\u0418\u0432\u0430\u043d") is kept: the menu's file
// holds it (as UTF-8), and the next start races under it, where it came back as "????", as every other
// name of four such letters.
TEST_F(ProgramTest, ARidersNameOutsideTheCodePageIsKeptForTheNextStart) {
  const std::string ivan = "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd", race = "tap 196 305\nwait 300\ntap 120 190\nwait 500\n";
  int code = -1;
  std::string out =
      run("wait 300\ntap 160 235\ntype " + ivan + "\ntap 214 235\nwait 300\n" + race, "ARG:MainMenu", &code);
  ASSERT_EQ(code, 0) << out;
  EXPECT_NE(out.find(std::string(kRecord) + "ARG:exerciseNow/0,0,0,1," + ivan + "\n"), std::string::npos) << out;
  EXPECT_NE(read(gui("MainMenu.properties")).find("text:" + ivan + ","), std::string::npos)
      << read(gui("MainMenu.properties"));
  out = run("wait 300\n" + race, "ARG:MainMenu", &code);
  ASSERT_EQ(code, 0) << out;
  EXPECT_NE(out.find(std::string(kRecord) + "ARG:exerciseNow/0,0,0,1," + ivan + "\n"), std::string::npos) << out;
}

// A shorter name replaces the longer one whole ("Bob" over "Player" reads "Bob"), and the OK button
// goes once it is tapped, lit as it was.
TEST_F(ProgramTest, ANewNameReplacesTheOldAndOkGoes) {
  int code = -1;
  const std::string out =
      run("wait 300\nscreenshot " + file("before.png") + "\ntap 160 235\ntype Bob\ntap 214 235\nwait 300\nscreenshot " +
              file("after.png") + "\n",
          "ARG:MainMenu", &code);
  ASSERT_EQ(code, 0) << out;
  const auto before = picture("before.png"), after = picture("after.png");
  auto differ = [&](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        n += before[static_cast<size_t>(y * 240 + x)] != after[static_cast<size_t>(y * 240 + x)];
    return n;
  };
  auto white = [&](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += (after[static_cast<size_t>(y * 240 + x)] & 0xF0F0F0u) == 0xF0F0F0u;
    return n;
  };
  EXPECT_GT(white(8, 228, 28, 244), 10);     // "Bob"
  EXPECT_EQ(white(28, 228, 60, 244), 0);     // nothing of "Player" after it
  EXPECT_EQ(differ(192, 222, 236, 248), 0);  // where OK was shown: as before it came
}

// Without a window and without a script nobody can play: the game says so and ends at once instead of
// waiting for a person who cannot come; a bad option is named.
TEST_F(ProgramTest, AStartWithNothingToPlayInOrABadOptionSaysWhyAndEnds) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    const char* says;
  };
  const Case cases[] = {
      {{}, {"ORV_HEADLESS=1"}, "velodrift: no window to play in (headless); drive it with --script FILE\n"},
      {{"--headless"}, {"DISPLAY=", "WAYLAND_DISPLAY="}, "drive it with --script FILE"},
      {{"ARG:intro"}, {"DISPLAY=", "WAYLAND_DISPLAY=", "ORV_HEADLESS="}, "drive it with --script FILE"},
      {{"--bogus"}, {"ORV_HEADLESS=1"}, "velodrift: unknown option '--bogus'\nusage: velodrift"},
      {{"--script"}, {"ORV_HEADLESS=1"}, "velodrift: option '--script' needs a value\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args[0]);
    std::vector<std::string> argv = {VELODRIFT_PROGRAM, "--device-root", root_};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProgramRun program(argv, c.env);
    const int status = program.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status << program.output();
    EXPECT_NE(program.output().find(c.says), std::string::npos) << program.output();
    EXPECT_EQ(program.output().find("process start"), std::string::npos) << program.output();
  }
  EXPECT_FALSE(fs::exists(dir_ / "root"));  // nothing made for a game that does not run, not even its root
}

// --help names the keys and the script lines, and its example script runs as written: a race past the
// lights with the throttle held, and its screenshot.
TEST_F(ProgramTest, HelpNamesTheScriptLinesAndItsExampleRuns) {
  ProgramRun help({VELODRIFT_PROGRAM, "--help"});
  ASSERT_EQ(help.Wait(), 0) << help.output();
  const std::string text = help.output();
  for (const char* named : {"Script lines", "tap X Y", "key NAME [down|up]", "wait MS", "screenshot FILE.png",
                            "Left               throttle", "ORV_TRACE=1"})
    EXPECT_NE(text.find(named), std::string::npos) << named << "\n" << text;
  // The example: the indented lines after the sentence that introduces them.
  const size_t from = text.find("race.txt holding these lines");
  ASSERT_NE(from, std::string::npos) << text;
  std::istringstream lines(text.substr(text.find('\n', from) + 1));
  std::string script;
  for (std::string line; std::getline(lines, line) && line.rfind("  ", 0) == 0;) {
    line = line.substr(2);
    if (line == "screenshot race.png") line = "screenshot " + file("race.png");
    script += line + "\n";
  }
  EXPECT_NE(script.find("key LEFT down"), std::string::npos) << script;
  int code = -1;
  const std::string out = run(script, "ARG:goNow/0,0,0,1,Alice", &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_TRUE(fs::exists(file("race.png"))) << out;
}

// A race seen as a person sees it: the start, the lights, the head-up display, the camera keys, the
// frame-rate key, the audio of the whistles and the music, and the exit button.
TEST_F(ProgramTest, ARaceShowsItsTrackLightsAndHeadUpDisplay) {
  std::string script = "wait 300\nscreenshot " + file("r0.png") + "\n";
  for (int report = 1; report <= 4; ++report)
    script += "wait 1000\nscreenshot " + file("r" + std::to_string(report) + ".png") + "\n";
  script += "wait 1500\nscreenshot " + file("r5.png") + "\n";
  for (int f = 1; f <= 8; ++f)
    script += "key F" + std::to_string(f) + "\nwait 700\nscreenshot " + file("f" + std::to_string(f) + ".png") + "\n";
  script += "key TAB\nwait 2100\nscreenshot " + file("tab.png") + "\n";
  int code = -1;
  const std::string out = run(script, "ARG:goNow/0,0,0,1,Alice", &code, {"ORV_AUDIO_OUT=" + file("race.wav")});
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(out.find("message box"), std::string::npos) << out;
  auto at = [&](const std::vector<std::uint32_t>& p, int x, int y) { return p[static_cast<size_t>(y * 240 + x)]; };
  auto count = [&](const std::vector<std::uint32_t>& p, int x0, int y0, int x1, int y1, auto test) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += test(at(p, x, y));
    return n;
  };
  auto rgb = [](std::uint32_t c, int& r, int& g, int& b) { r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255; };
  const auto start = picture("r0.png");
  // Sky on the left, the scene being turned a quarter: the panorama's band is bluish; grey road in the
  // middle.
  EXPECT_GT(count(start, 0, 0, 12, 320,
                  [&](std::uint32_t c) {
                    int r, g, b;
                    rgb(c, r, g, b);
                    return b > r + 40 && b > 120;
                  }),
            1500);
  EXPECT_GT(count(start, 60, 0, 240, 320,
                  [&](std::uint32_t c) {
                    int r, g, b;
                    rgb(c, r, g, b);
                    return std::abs(r - g) < 12 && std::abs(g - b) < 16 && r > 60 && r < 110;
                  }),
            3000);
  // The minimap in the top-right corner: the white outline and the bikes' dots.
  // (The screen keeps 16-bit colour: full channels read back as 248 or 252.)
  auto isWhite = [](std::uint32_t c) {
    return ((c >> 16) & 255) >= 240 && ((c >> 8) & 255) >= 240 && (c & 255) >= 240;
  };
  auto isRed = [](std::uint32_t c) { return ((c >> 16) & 255) >= 240 && ((c >> 8) & 255) < 16 && (c & 255) < 16; };
  auto isGreen = [](std::uint32_t c) {
    return ((c >> 16) & 255) < 16 && ((c >> 8) & 255) >= 150 && ((c >> 8) & 255) <= 170 && (c & 255) < 16;
  };
  EXPECT_GT(count(start, 184, 0, 240, 56, isWhite), 40);
  EXPECT_GT(count(start, 184, 0, 240, 56, isRed), 4);
  EXPECT_GT(count(start, 184, 0, 240, 56, isGreen), 4);
  // The frame-rate button's white box at the top right.
  EXPECT_GT(count(start, 212, 0, 240, 16, isWhite), 40);
  // The light: dark, red, red and yellow, green, then gone.
  auto lit = [&](const std::string& shot, bool red, bool yellow, bool green) {
    const auto p = picture(shot);
    auto glows = [&](int cy, auto test) { return count(p, 112, cy - 4, 128, cy + 4, test) > 30; };
    EXPECT_EQ(glows(139, [](std::uint32_t c) { return ((c >> 16) & 255) > 200 && ((c >> 8) & 255) < 90; }), red)
        << shot;
    EXPECT_EQ(glows(159, [](std::uint32_t c) { return ((c >> 16) & 255) > 200 && ((c >> 8) & 255) > 160; }), yellow)
        << shot;
    EXPECT_EQ(glows(179, [](std::uint32_t c) { return ((c >> 8) & 255) > 190 && ((c >> 16) & 255) < 100; }), green)
        << shot;
  };
  lit("r0.png", false, false, false);
  lit("r2.png", true, false, false);
  lit("r3.png", true, true, false);
  lit("r4.png", false, false, true);
  lit("r5.png", false, false, false);
  // "LAP:2.0 TM:..." in yellow over black at the bottom left, its time moving on.
  auto yellow = [](std::uint32_t c) { return ((c >> 16) & 255) >= 240 && ((c >> 8) & 255) >= 240 && (c & 255) < 16; };
  EXPECT_EQ(count(picture("r2.png"), 0, 290, 120, 320, yellow), 0);  // no clock before green
  EXPECT_GT(count(picture("r5.png"), 0, 290, 120, 320, yellow), 60);
  EXPECT_GT(count(picture("r5.png"), 0, 290, 120, 320, [](std::uint32_t c) { return c == 0; }), 30);
  EXPECT_GT(changed("r5.png", "f1.png", 300, 320), 0);
  // F1 to F8 give eight different views.
  for (int a = 1; a <= 8; ++a)
    for (int b = a + 1; b <= 8; ++b)
      EXPECT_GT(changed("f" + std::to_string(a) + ".png", "f" + std::to_string(b) + ".png", 60, 290), 500)
          << "F" << a << " F" << b;
  // TAB shows the frame rate at the top left, beside the frame-rate button.
  EXPECT_GT(count(picture("tab.png"), 30, 2, 70, 14, isWhite), 10);
  EXPECT_EQ(count(picture("f8.png"), 30, 2, 70, 14, isWhite), 0);
  // The whistles twice, the green whistle, then the track's music.
  const std::string sound = read(file("race.wav"));
  auto samples = [&](const std::string& wav) { return wav.size() > 44 ? wav.substr(44) : std::string(); };
  const std::string low = samples(read((dir_ / "root/Program Files/Velodrift/resources/GUI/whistle0.wav").string()));
  const std::string high = samples(read((dir_ / "root/Program Files/Velodrift/resources/GUI/whistle1.wav").string()));
  ASSERT_FALSE(low.empty());
  const std::string heard = samples(sound);
  ASSERT_GT(heard.size(), 2 * low.size() + high.size());
  EXPECT_EQ(heard.substr(0, low.size()), low);
  EXPECT_EQ(heard.substr(low.size(), low.size()), low);
  EXPECT_EQ(heard.substr(2 * low.size(), high.size()), high);
  EXPECT_GT(heard.size(), 2 * low.size() + high.size() + 11025);  // the music goes on
  EXPECT_EQ(out.find("process start"), std::string::npos) << out;
}

// The exit button does nothing while the lights count down; after green it leaves for the intro page,
// which the next instance shows.
TEST_F(ProgramTest, TheExitButtonLeavesTheRaceOnlyAfterGreen) {
  int code = -1;
  const std::string out = run("wait 300\ntap 216 306\nwait 300\nscreenshot " + file("lights.png") +
                                  "\nwait 4000\ntap 216 306\nwait 800\nscreenshot " + file("intro.png") + "\n",
                              "ARG:goNow/0,0,0,1,Alice", &code);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(out.find("message box"), std::string::npos) << out;
  const size_t first = out.find(std::string(kRecord) + "ARG:intro\n");
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_EQ(out.find("process start", first + 1), std::string::npos) << out;
  // The screen after the first tap is still the race (its light), the last the intro page.
  const auto lights = picture("lights.png");
  int lightPixels = 0;
  for (int y = 128; y < 192; ++y)
    for (int x = 104; x < 136; ++x) lightPixels += (lights[static_cast<size_t>(y * 240 + x)] & 0xF0F0F0u) == 0x101010u;
  EXPECT_GT(lightPixels, 500);
  EXPECT_GT(changed("lights.png", "intro.png", 0, 320), 20000);
}

// The race is drawn for the handheld held on its side: the scene turned a quarter (the sky along the
// screen's left edge), the clock at the bottom left and the exit button at the bottom right, whatever
// the settings page's Orientation says; the setting is chosen on the settings page, and the exit button
// answers a tap where it is shown.
TEST_F(ProgramTest, TheRaceIsDrawnTheSameWhateverItsOrientationSettingSays) {
  struct Box {
    int x0, y0, x1, y1;
  };
  const Box sky{0, 60, 12, 320}, clock{0, 290, 120, 320}, noClock{210, 200, 240, 280};
  auto count = [](const std::vector<std::uint32_t>& p, const Box& b, auto test) {
    int n = 0;
    for (int y = b.y0; y < b.y1; ++y)
      for (int x = b.x0; x < b.x1; ++x) n += test(p[static_cast<size_t>(y * 240 + x)]);
    return n;
  };
  auto blue = [](std::uint32_t c) {
    const int r = (c >> 16) & 255, b = c & 255;
    return b > r + 40 && b > 120;
  };
  auto yellow = [](std::uint32_t c) { return ((c >> 16) & 255) >= 240 && ((c >> 8) & 255) >= 240 && (c & 255) < 16; };
  for (const char* option : {"tap 16 92", "tap 92 92"}) {
    SCOPED_TRACE(option);
    int code = -1;
    std::string out = run(std::string("wait 300\n") + option + "\nwait 300\n", "ARG:gsetting", &code);
    ASSERT_EQ(code, 0) << out;
    out = run("wait 300\nscreenshot " + file("lights.png") + "\nwait 5000\nscreenshot " + file("green.png") +
                  "\ntap 216 306\nwait 800\n",
              "ARG:goNow/0,0,0,1,Alice", &code);
    ASSERT_EQ(code, 0) << out;
    EXPECT_EQ(out.find("message box"), std::string::npos) << out;
    const auto before = picture("lights.png"), after = picture("green.png");
    EXPECT_GT(count(before, sky, blue), (sky.x1 - sky.x0) * (sky.y1 - sky.y0) / 2);
    EXPECT_GT(count(after, clock, yellow), 60);
    EXPECT_EQ(count(after, noClock, yellow), 0);
    EXPECT_NE(out.find(std::string(kRecord) + "ARG:intro\n"), std::string::npos) << out;
  }
}

// The race view a fresh game starts in, the whole screen, is the settings page's "Full", ticked; once
// "Small" was ticked, "Full" gives the whole screen back. Each race drawn as the page's tick says.
TEST_F(ProgramTest, TheSettingsOfferTheRaceViewTheGameStartsInAndTickTheOneInForce) {
  // The page as the settings screenshot shows it: whether the box at (x, 164) is drawn ticked, as the
  // ticked "On" of the sound effects is, or not, as their "Off" is.
  auto box = [](const std::vector<std::uint32_t>& p, int x) {
    std::vector<std::uint32_t> b;
    for (int y = 0; y < 16; ++y)
      for (int i = 0; i < 16; ++i) b.push_back(p[static_cast<size_t>((164 + y) * 240 + x + i)]);
    return b;
  };
  auto boxes = [&](const std::string& shot) {
    const auto p = picture(shot);
    std::vector<std::uint32_t> on, off;
    for (int y = 0; y < 16; ++y)
      for (int i = 0; i < 16; ++i) {
        on.push_back(p[static_cast<size_t>((44 + y) * 240 + 8 + i)]);
        off.push_back(p[static_cast<size_t>((44 + y) * 240 + 84 + i)]);
      }
    std::string ticks;  // Full, Large, Medium, Small: "x" ticked, "." not, "?" neither as drawn
    for (int x : {8, 58, 114, 180}) {
      const auto b = box(p, x);
      ticks += b == on ? 'x' : b == off ? '.' : '?';
    }
    return ticks;
  };
  // What of the race's first rows (the outer eighth of the screen, which any inset leaves black) is drawn.
  auto outerRowsDrawn = [&](const std::string& shot) {
    int n = 0;
    const auto p = picture(shot);
    for (int i = 0; i < 240 * 40; ++i) n += (p[static_cast<size_t>(i)] & 0xFFFFFFu) != 0;
    return n;
  };
  auto settings = [&](const std::string& tap, const std::string& shot) {
    int code = -1;
    const std::string out =
        run("wait 300\n" + tap + "wait 300\nscreenshot " + file(shot) + "\n", "ARG:gsetting", &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(out.find("message box"), std::string::npos) << out;
    const std::string page = read(gui("gsetting.properties"));
    const size_t at = page.find("\nwindowSize");
    return at == std::string::npos ? std::string() : page.substr(at + 1, page.find('\n', at + 1) - at - 1);
  };
  auto race = [&](const std::string& shot) {
    int code = -1;
    const std::string out =
        run("wait 6000\nscreenshot " + file(shot) + "\ntap 216 306\nwait 800\n", "ARG:goNow/0,0,0,1,Alice", &code);
    EXPECT_EQ(code, 0) << out;
  };
  EXPECT_EQ(settings("", "fresh.png"), "windowSize = GUIType:checkboxGroup, selected:3");
  EXPECT_EQ(boxes("fresh.png"), "x...");
  race("fresh_race.png");
  EXPECT_GT(outerRowsDrawn("fresh_race.png"), 240 * 40 * 9 / 10);

  EXPECT_EQ(settings("tap 188 172\n", "small.png"), "windowSize= GUIType:checkboxGroup, selected:2");
  EXPECT_EQ(boxes("small.png"), "...x");
  race("small_race.png");
  EXPECT_EQ(outerRowsDrawn("small_race.png"), 0);

  EXPECT_EQ(settings("tap 16 172\n", "full.png"), "windowSize= GUIType:checkboxGroup, selected:3");
  EXPECT_EQ(boxes("full.png"), "x...");
  race("full_race.png");
  EXPECT_GT(outerRowsDrawn("full_race.png"), 240 * 40 * 9 / 10);
}

// The pixels of `text` as the screen's one font draws it: true where it leaves ink.
struct Ink {
  int width = 0, height = 0;
  std::vector<bool> at;
  explicit Ink(const std::u16string& text) {
    HDC dc = CreateCompatibleDC(nullptr);
    SIZE size{};
    GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
    width = static_cast<int>(size.cx);
    height = static_cast<int>(size.cy);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    TextOut(dc, 0, 0, text.c_str(), static_cast<int>(text.size()));
    for (int i = 0; i < width * height; ++i) at.push_back((static_cast<const std::uint32_t*>(bits)[i] & 0xFFFFFF) != 0);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
};

using Colour = std::function<bool(std::uint32_t)>;

// Whether the screenshot shows the ink with its top left at (x, y): every pixel of it in the colour.
bool inkAt(const std::vector<std::uint32_t>& shot, const Ink& ink, int x, int y, const Colour& colour) {
  if (x < 0 || y < 0 || x + ink.width > 240 || y + ink.height > 320) return false;
  for (int py = 0; py < ink.height; ++py)
    for (int px = 0; px < ink.width; ++px)
      if (ink.at[static_cast<size_t>(py * ink.width + px)] &&
          !colour(shot[static_cast<size_t>((y + py) * 240 + x + px)]))
        return false;
  return true;
}

// Whether the screenshot shows the text whole somewhere, followed by one of the endings when any are given.
bool showsWhole(const std::vector<std::uint32_t>& shot, const std::u16string& text, const Colour& colour,
                const std::vector<std::u16string>& endings = {}) {
  const Ink ink(text);
  std::vector<Ink> ends;
  for (const std::u16string& e : endings) ends.emplace_back(e);
  for (int y = 0; y + ink.height <= 320; ++y)
    for (int x = 0; x + ink.width <= 240; ++x) {
      if (!inkAt(shot, ink, x, y, colour)) continue;
      if (ends.empty()) return true;
      for (const Ink& end : ends)
        if (inkAt(shot, end, x + ink.width, y, colour)) return true;
    }
  return false;
}

// Every race view, from the whole screen to the smallest, shows the texts of the race whole: the laps and
// the clock (its seconds always of two digits, "TM:00:08.6"), the buttons' labels and, in an exercise race,
// "[DEMO]"; none of them cut at the view's edge or hidden under another.
TEST_F(ProgramTest, EveryRaceViewShowsItsTextsWhole) {
  auto yellow = [](std::uint32_t c) { return (c >> 16 & 255) >= 240 && (c >> 8 & 255) >= 240 && (c & 255) < 40; };
  auto white = [](std::uint32_t c) { return (c >> 16 & 255) >= 240 && (c >> 8 & 255) >= 240 && (c & 255) >= 240; };
  std::vector<std::u16string> seconds;  // after "TM:00:0", the clock at any time under ten seconds
  for (int tenths = 0; tenths < 100; ++tenths)
    seconds.push_back(std::u16string(1, static_cast<char16_t>(u'0' + tenths / 10)) + u"." +
                      std::u16string(1, static_cast<char16_t>(u'0' + tenths % 10)));
  struct View {
    const char* name;
    const char* tap;  // its box on the settings page
  };
  for (const View& view : {View{"Full", "tap 16 172\n"}, View{"Large", "tap 66 172\n"}, View{"Medium", "tap 122 172\n"},
                           View{"Small", "tap 188 172\n"}}) {
    SCOPED_TRACE(view.name);
    int code = -1;
    std::string out = run("wait 300\n" + std::string(view.tap) + "wait 300\n", "ARG:gsetting", &code);
    ASSERT_EQ(code, 0) << out;
    const std::string race = file(std::string(view.name) + "_race.png");
    const std::string exercise = file(std::string(view.name) + "_exercise.png");
    out = run("wait 8500\nscreenshot " + race + "\n", "ARG:goNow/0,0,1,1,Alice", &code);
    EXPECT_EQ(code, 0) << out;
    out = run("wait 4500\nkey TAB\nwait 2500\nscreenshot " + exercise + "\n", "ARG:exerciseNow/0,0,1,1,Alice", &code);
    EXPECT_EQ(code, 0) << out;
    const auto shot = picture(race);
    EXPECT_TRUE(showsWhole(shot, u"LAP:2.0", yellow));
    EXPECT_TRUE(showsWhole(shot, u"TM:00:0", yellow, seconds));
    EXPECT_TRUE(showsWhole(shot, u"EXIT", white));
    const auto demo = picture(exercise);
    EXPECT_TRUE(showsWhole(demo, u"LAP:1.0", yellow));
    EXPECT_TRUE(showsWhole(demo, u"TM:00:0", yellow, seconds));
    EXPECT_TRUE(showsWhole(demo, u"[DEMO]", white));
    EXPECT_TRUE(showsWhole(demo, u"EXIT", white));
  }
}

// A relaunch is said on the terminal ("process start: ...") only when a trace is asked for
// (ORV_TRACE=1); the relaunch itself is the same: the settings page's Restart shows the intro page.
TEST_F(ProgramTest, RelaunchesAreSaidOnlyWithATrace) {
  for (const char* trace : {"ORV_TRACE=", "ORV_TRACE=1"}) {
    SCOPED_TRACE(trace);
    int code = -1;
    const std::string out = run("wait 300\nscreenshot " + file("settings.png") +
                                    "\ntap 182 302\nwait 900\nscreenshot " + file("intro.png") + "\n",
                                "ARG:gsetting", &code, {trace});
    ASSERT_EQ(code, 0) << out;
    EXPECT_EQ(out.find(std::string(kRecord) + "ARG:intro\n") != std::string::npos, trace[10] == '1') << out;
    EXPECT_EQ(out.find("process start") != std::string::npos, trace[10] == '1') << out;
    EXPECT_GT(changed("settings.png", "intro.png", 0, 320), 20000);
  }
}

// A run's memory does not grow with its length: the game holds no more after many times than after a few.
// Its sounds, played headless with no WAV file asked for, are kept nowhere; each race starts the game's
// window, its page and their sounds anew, and none of them is kept after its race.
class RunLength : public ProgramTest, public testing::WithParamInterface<orv::testsupport::LengthRow> {};

TEST_P(RunLength, ManyHoldNoMoreMemoryThanAFew) {
  orv::testsupport::ExpectNoGrowthWithLength(GetParam(), [&](const std::string& steps) {
    // Run headless with no WAV file asked for; the script's last step is a screenshot.
    std::ofstream(file("loop.txt")) << steps + "screenshot " + file("done.png") + "\nwait 3600000\n";
    const orv::testsupport::PeakRun run =
        orv::testsupport::PeakUntil({VELODRIFT_PROGRAM, "--device-root", root_, "--script", file("loop.txt")},
                                    {"ORV_HEADLESS=1"}, file("done.png"));
    EXPECT_TRUE(run.reached) << run.output;
    return run.kilobytes;
  });
}

const orv::testsupport::LengthRow kLengths[] = {
    // To the settings page and back (each change with its sound), from the bikes' page: kept, the sounds of
    // the 795 changes more would hold some 11 MB (15 kB each), where two runs differ by up to a megabyte.
    {"PageChanges", "wait 2000\ntap 120 275\nwait 1000\n", "tap 45 272\nwait 600\ntap 55 295\nwait 600\n", 5, 800,
     2048},
    // An exercise race (play, the exercise, the lights to green, exit) and from the intro page on to the bikes'
    // page again, from the cover's button and the intro page: kept, the sounds of the 35 races more would hold
    // some 2.7 MB, where two runs differ by up to 0.7 MB.
    {"Races", "wait 300\ntap 120 277\nwait 600\ntap 62 230\nwait 500\n",
     "tap 196 305\nwait 300\ntap 120 190\nwait 4500\ntap 216 306\nwait 800\ntap 62 230\nwait 500\n", 5, 40, 1536},
};
INSTANTIATE_TEST_SUITE_P(ProgramTest, RunLength, testing::ValuesIn(kLengths), orv::testsupport::LengthRowName);

}  // namespace
