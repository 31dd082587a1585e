// The velodrift program as a person runs it, headless: scripts that drive it across its relaunches,
// the files it leaves, the memory check, the sound switch, the manual, one game per device root and
// the signals that close it.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compat/ui/host.h"
#include "testsupport/program_run.h"
#include "testsupport/temp_root.h"

namespace {

namespace fs = std::filesystem;
using orv::testsupport::ProgramRun;

constexpr const char* kRecord = "process start: \\Program Files\\Velodrift\\bin\\velodrift.exe ";

class ProgramTest : public testing::Test {
 protected:
  ProgramTest() : folder_("velodrift-program"), dir_(folder_.path()), root_((dir_ / "root").string()) {}

  std::string file(const std::string& name) const { return (dir_ / name).string(); }
  std::string gui(const std::string& name) const {
    return (dir_ / "root/Program Files/Velodrift/resources/GUI" / name).string();
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Runs the game with a script (and an "ARG:" line when given) to its end; the output, and the exit
  // code in *code.
  std::string run(const std::string& script, const std::string& argument = "", int* code = nullptr,
                  const std::vector<std::string>& env = {}) {
    std::ofstream(file("script.txt")) << script;
    std::vector<std::string> argv = {VELODRIFT_PROGRAM, "--device-root", root_, "--script", file("script.txt")};
    if (!argument.empty()) argv.push_back(argument);
    std::vector<std::string> environment = {"ORV_HEADLESS=1"};
    environment.insert(environment.end(), env.begin(), env.end());
    ProgramRun program(argv, environment);
    const int status = program.Wait();
    if (code) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return program.output();
  }
  std::vector<std::uint32_t> picture(const std::string& name) {
    int w = 0, h = 0;
    std::vector<std::uint32_t> rgb;
    std::string error;
    EXPECT_TRUE(orv::ui::read_png(file(name), &w, &h, &rgb, &error)) << error;
    return rgb;
  }
  // Pixels of rows y0 .. y1 - 1 that differ between two screenshots.
  int changed(const std::string& a, const std::string& b, int y0, int y1) {
    const auto pa = picture(a), pb = picture(b);
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < 240; ++x) n += pa[static_cast<size_t>(y * 240 + x)] != pb[static_cast<size_t>(y * 240 + x)];
    return n;
  }
  int green(const std::string& name) {
    int n = 0;
    for (std::uint32_t p : picture(name)) n += ((p >> 8) & 0xFF) > 40 && (p >> 16) < 20 && (p & 0xFF) < 20;
    return n;
  }

  orv::testsupport::TempFolder folder_;
  fs::path dir_;
  std::string root_;
};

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
  EXPECT_TRUE(fs::exists(file("board.png")));
}

TEST_F(ProgramTest, TooLittleMemoryAsksAndNoEndsTheStart) {
  int code = -1;
  const std::string cover = run("wait 300\nscreenshot " + file("cover.png") + "\n", "", &code);
  ASSERT_EQ(code, 0) << cover;
  std::string out = run("answer NO\nwait 300\n", "", &code, {"ORV_MEMORY_FREE_MB=4"});
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("message box \"Memory Warning\": Velodrift needs   6.0MB memory.\nFree memory is now   4.0MB.\n"
                     "System will adjust memory distribution to meet this requirement.\n\nIngore warning and "
                     "continue to run Velodrift? -> 7"),
            std::string::npos)
      << out;
  out = run("answer YES\nwait 300\nscreenshot " + file("yes.png") + "\n", "", &code, {"ORV_MEMORY_FREE_MB=4"});
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(picture("yes.png"), picture("cover.png"));
  // A relaunched instance is not checked.
  out = run("wait 300\n", "ARG:intro", &code, {"ORV_MEMORY_FREE_MB=4"});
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
  ProgramRun first({VELODRIFT_PROGRAM, "--device-root", root_, "ARG:intro"}, {"ORV_HEADLESS=1"});
  ASSERT_TRUE(first.WaitFor([&] {
    return fs::exists(dir_ / "root/.velodrift.lock") && fs::file_size(dir_ / "root/.velodrift.lock") > 0;
  })) << first.output();
  ProgramRun second({VELODRIFT_PROGRAM, "--device-root", root_}, {"ORV_HEADLESS=1"});
  const int secondStatus = second.Wait();
  EXPECT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0) << second.output();
  EXPECT_NE(second.output().find("already running on this device root"), std::string::npos) << second.output();
  EXPECT_TRUE(first.WaitForOutput("another start asked for this game")) << first.output();
  first.Signal(SIGTERM);
  const int status = first.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << first.output();
  EXPECT_NE(first.output().find("closing on"), std::string::npos) << first.output();
}

}  // namespace
