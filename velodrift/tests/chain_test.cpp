// The whole game end to end, headless, each chain one script across the program's relaunches on a
// fresh device root: an exercise race ridden by itself, a race ridden by the autopilot to the
// scoreboard, the sound switch carried into a race, and the manual left without a trace.
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "program_fixture.h"

namespace {

using namespace velodrift::tests;

// From the cover through the intro (Superbike or Motocross) and the main menu to the playing menu.
std::string toPlayingMenu(bool motocross) {
  return std::string("wait 300\ntap 120 277\nwait 600\ntap ") + (motocross ? "177" : "62") +
         " 230\nwait 500\ntap 196 305\nwait 300\n";
}

class ChainTest : public ProgramTest {
 protected:
  std::string scores() { return read(gui("racescore.properties")); }
  // Where the minimap's dots of one colour lie (in the square of `side` pixels at the race view's top
  // right, the view's right edge at `right` and its top at `top`).
  std::set<int> dots(const std::string& shot, bool red, int right = 240, int top = 0, int side = 56) {
    std::set<int> at;
    const auto p = picture(shot);
    for (int y = top; y < top + side; ++y)
      for (int x = right - side; x < right; ++x) {
        const std::uint32_t c = p[static_cast<size_t>(y * 240 + x)];
        const int r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
        if (red ? (r >= 240 && g < 16 && b < 16) : (r < 16 && g >= 150 && g <= 170 && b < 16)) at.insert(y * 240 + x);
      }
    return at;
  }
  // Pixels of one colour in a band of rows of a screenshot.
  int inBand(const std::string& shot, int y0, int y1, bool yellow) {
    const auto p = picture(shot);
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < 240; ++x) {
        const std::uint32_t c = p[static_cast<size_t>(y * 240 + x)];
        const int r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
        n += r >= 240 && g >= 240 && (yellow ? b < 40 : b >= 240);
      }
    return n;
  }
  // The scoreboard of Hills as the program shows it when opened on its own, with no race before it.
  void boardShot(const std::string& name) {
    int code = -1;
    const std::string out = run("wait 600\nscreenshot " + file(name) + "\n", "ARG:scoreboard/-1.000000,Hills", &code);
    ASSERT_EQ(code, 0) << out;
  }
  // A race view of the settings page: 1 medium (a quarter in from each side), 2 small (three eighths).
  // A race is thousands of frames on the script's clock; one that only has to reach its end draws them
  // small, so that its cost stays far below what a busy machine can give it.
  void raceView(int size) {
    int code = -1;
    const std::string tap = size == 1 ? "tap 122 172" : "tap 188 172";
    const std::string out = run("wait 300\n" + tap + "\nwait 300\n", "ARG:gsetting", &code);
    ASSERT_EQ(code, 0) << out;
    ASSERT_TRUE(std::regex_search(
        read(gui("gsetting.properties")),
        std::regex("\nwindowSize *= *GUIType:checkboxGroup, selected:" + std::to_string(size) + "\n")));
  }
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root_))
      if (entry.is_regular_file()) names.insert(entry.path().string());
    return names;
  }
};

TEST_F(ChainTest, FromTheMenuAnExerciseRaceRidesOneLapThenTheIntroComes) {
  int code = -1;
  run("wait 100\n", "", &code);  // makes the resources
  ASSERT_EQ(code, 0);
  raceView(1);  // 120 x 160 at (60, 80)
  const std::string before = scores();
  std::string script = toPlayingMenu(true) + "tap 120 190\nwait 4500\n";
  for (int i = 0; i < 3; ++i) script += "wait 2500\nscreenshot " + file("ride" + std::to_string(i) + ".png") + "\n";
  script += "wait 30000\nscreenshot " + file("intro.png") + "\n";
  const std::string out = run(script, "", &code);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(out.find("message box"), std::string::npos) << out;
  const size_t race = out.find(std::string(kRecord) + "ARG:exerciseNow/1,0,0,1,");
  ASSERT_NE(race, std::string::npos) << out;
  const size_t intro = out.find(std::string(kRecord) + "ARG:intro\n", race);
  EXPECT_NE(intro, std::string::npos) << out;
  // The bikes move: the view and the minimap's dots (a 28-pixel square at the view's top right) of the
  // player and the rivals change.
  for (int i = 0; i < 2; ++i) {
    const std::string a = "ride" + std::to_string(i) + ".png", b = "ride" + std::to_string(i + 1) + ".png";
    EXPECT_GT(changed(a, b, 80, 240), 1500) << a;
    EXPECT_NE(dots(a, true, 180, 80, 28), dots(b, true, 180, 80, 28)) << a;
    EXPECT_NE(dots(a, false, 180, 80, 28), dots(b, false, 180, 80, 28)) << a;
    EXPECT_GT(dots(a, true, 180, 80, 28).size(), 4u);
  }
  // The intro after the lap; an exercise records nothing.
  EXPECT_GT(changed("ride2.png", "intro.png", 0, 320), 20000);
  EXPECT_EQ(scores(), before);
}

TEST_F(ChainTest, TheAutopilotRidesANormalRaceToTheScoreboard) {
  int code = -1;
  boardShot("empty.png");  // makes the resources; no records yet
  raceView(2);
  const std::string out =
      run(toPlayingMenu(false) + "tap 120 130\n" + "wait 60000\nwait 20000\nscreenshot " + file("board.png") + "\n", "",
          &code, {}, VELODRIFT_AUTOPILOT_PROGRAM);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(out.find("message box"), std::string::npos) << out;
  const size_t race = out.find(std::string(kRecord) + "ARG:goNow/0,0,0,1,");
  ASSERT_NE(race, std::string::npos) << out;
  EXPECT_NE(out.find(std::string(kRecord) + "ARG:scoreboard/-1.000000,Hills\n", race), std::string::npos) << out;
  // The newest result as row -1 and, the board being empty, as the best on row 0.
  const std::string board = scores();
  const std::regex row(
      "(-1|0)=track:Hills, racer:Player, vehicle:SBPaint [A-Za-z]+, date:\\d{4}/\\d{2}/\\d{2}, "
      "time: *\\d+\\.\\d{3}, speed:\\d+");
  std::istringstream lines(board);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);)
    if (std::regex_match(line, row)) rows.push_back(line.substr(0, line.find('=')));
  EXPECT_EQ(rows, (std::vector<std::string>{"-1", "0"})) << board;
  // The board shows them: row -1 in yellow, row 0 in white; the rows below stay as empty as before.
  const int rowTop[] = {58, 94, 130};
  EXPECT_GT(inBand("board.png", rowTop[0], rowTop[0] + 30, true),
            inBand("empty.png", rowTop[0], rowTop[0] + 30, true) + 40);
  EXPECT_GT(inBand("board.png", rowTop[1], rowTop[1] + 30, false),
            inBand("empty.png", rowTop[1], rowTop[1] + 30, false) + 40);
  EXPECT_GT(changed("empty.png", "board.png", rowTop[0], rowTop[0] + 30), 100);
  EXPECT_GT(changed("empty.png", "board.png", rowTop[1], rowTop[1] + 30), 100);
  EXPECT_EQ(changed("empty.png", "board.png", rowTop[2], 270), 0);
  EXPECT_EQ(changed("empty.png", "board.png", 34, 48), 0);  // no frame rate asked for
}

// A rider's name with a blank in it ("Ann Lee"), typed on the main menu, is the name the race is ridden
// under, the one the score file keeps and the one the scoreboard shows, whole; what an older score file
// holds (a name an earlier version kept to its first word, another track's record) stays and reads.
TEST_F(ChainTest, ARidersNameWithABlankIsRacedScoredAndShownWhole) {
  int code = -1;
  run("wait 100\n", "", &code);  // makes the resources
  ASSERT_EQ(code, 0);
  raceView(2);
  const std::string older =
      "-1=track:Ring, racer:Bo Li, vehicle:SBPaint Blue, date:2025/03/04, time:  95.000, speed:90\n"
      "0=track:Hills, racer:Ann, vehicle:SBPaint Red, date:2025/01/02, time: 999.000, speed:10\n"
      "1=track:Ring, racer:Bo Li, vehicle:SBPaint Blue, date:2025/03/04, time:  95.000, speed:90\n";
  std::ofstream(gui("racescore.properties")) << older;
  const std::string out =
      run("wait 300\ntap 120 277\nwait 600\ntap 62 230\nwait 500\ntap 160 235\ntype Ann Lee\ntap 214 235\n"
          "wait 300\nscreenshot " +
              file("menu.png") + "\ntap 196 305\nwait 300\ntap 120 130\nwait 60000\nwait 20000\nscreenshot " +
              file("board.png") + "\n",
          "", &code, {}, VELODRIFT_AUTOPILOT_PROGRAM);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(out.find("message box"), std::string::npos) << out;
  const size_t race = out.find(std::string(kRecord) + "ARG:goNow/0,0,0,1,Ann Lee\n");
  ASSERT_NE(race, std::string::npos) << out;
  EXPECT_NE(out.find(std::string(kRecord) + "ARG:scoreboard/-1.000000,Hills\n", race), std::string::npos) << out;
  EXPECT_NE(read(gui("MainMenu.properties")).find("text:Ann Lee,"), std::string::npos)
      << read(gui("MainMenu.properties"));
  // The race's record under the whole name, newest and fastest on Hills (in the older record's place,
  // which goes to the race's); the older records kept.
  const std::string board = scores();
  std::istringstream lines(board);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 4u) << board;
  const std::regex annLee(
      "(-1|0)=track:Hills, racer:Ann Lee, vehicle:SBPaint [A-Za-z]+, date:\\d{4}/\\d{2}/\\d{2}, "
      "time: *\\d+\\.\\d{3}, speed:\\d+");
  EXPECT_TRUE(std::regex_match(rows[0], annLee)) << board;
  EXPECT_EQ(rows[1].substr(0, 2), "0=") << board;
  EXPECT_EQ(rows[1].substr(2), rows[0].substr(3)) << board;
  EXPECT_EQ(rows[2], "1=track:Ring, racer:Bo Li, vehicle:SBPaint Blue, date:2025/03/04, time:  95.000, speed:90")
      << board;
  EXPECT_EQ(rows[3], "2=track:Hills, racer:Ann, vehicle:SBPaint Red, date:2025/01/02, time: 999.000, speed:10")
      << board;
  // The board shows what the file holds: drawn again from it, it is the same picture; with the race's
  // name cut to its first word it is not (the rows of the last race and of the best).
  boardShot("again.png");
  EXPECT_EQ(changed("board.png", "again.png", 0, 320), 0);
  std::string cut = board;
  for (size_t at; (at = cut.find("racer:Ann Lee")) != std::string::npos;) cut.replace(at, 13, "racer:Ann");
  std::ofstream(gui("racescore.properties"), std::ios::trunc) << cut;
  boardShot("cut.png");
  for (int top : {58, 94}) EXPECT_GT(changed("board.png", "cut.png", top, top + 30), 20) << top;
}

// With the frame-rate display switched on (TAB) during the race, the scoreboard opens with the race's
// average frame rate and shows it under the track's name; the rows are those of the board opened on
// its own.
TEST_F(ChainTest, AFrameRateShownInTheRaceGoesOnTheScoreboard) {
  int code = -1;
  run("wait 100\n", "", &code);  // makes the resources
  ASSERT_EQ(code, 0);
  raceView(2);
  const std::string out = run(toPlayingMenu(false) + "tap 120 130\nwait 6000\nkey TAB\n" +
                                  "wait 60000\nwait 20000\nscreenshot " + file("board.png") + "\n",
                              "", &code, {}, VELODRIFT_AUTOPILOT_PROGRAM);
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(out.find("message box"), std::string::npos) << out;
  const std::regex relaunch("ARG:scoreboard/(\\d+\\.\\d{6}),Hills\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, relaunch)) << out;
  EXPECT_GT(std::stod(m[1]), 0.0) << m[0];
  boardShot("plain.png");
  EXPECT_GT(changed("plain.png", "board.png", 34, 48), 50);  // "Average FPS:..."
  EXPECT_EQ(changed("plain.png", "board.png", 0, 34), 0);
  EXPECT_EQ(changed("plain.png", "board.png", 48, 320), 0);
}

TEST_F(ChainTest, SoundSwitchedOffStaysOffInTheRace) {
  // Settings: sound off, restart; the intro, the menus and the race after it stay silent.
  int code = -1;
  const std::string out =
      run("tap 92 52\nwait 100\ntap 182 302\nwait 600\ntap 62 230\nwait 500\ntap 196 305\nwait 300\n"
          "tap 120 130\nwait 8000\n",
          "ARG:gsetting", &code, {"ORV_AUDIO_OUT=" + file("out.wav")});
  ASSERT_EQ(code, 0) << out;
  const size_t intro = out.find(std::string(kRecord) + "ARG:intro\n");
  ASSERT_NE(intro, std::string::npos) << out;
  EXPECT_NE(out.find(std::string(kRecord) + "ARG:goNow/0,0,0,1,", intro), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(file("out.wav")) && fs::file_size(file("out.wav")) > 44) << out;
}

TEST_F(ChainTest, TheManualItsLinkAndQuittingLeaveNoFileBehind) {
  int code = -1;
  run("wait 100\n", "", &code);
  ASSERT_EQ(code, 0);
  const std::set<std::string> before = files();
  const std::string out =
      run("wait 300\ntap 120 277\nwait 600\ntap 120 274\nwait 300\ntap 40 258\nwait 300\n"
          "screenshot " +
              file("link.png") + "\ntap 120 300\nwait 600\ntap 196 274\nwait 300\ntap 172 265\nwait 300\n",
          "", &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out.find("message box"), std::string::npos) << out;
  EXPECT_NE(out.find(std::string(kRecord) + "ARG:intro\n"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(file("link.png")));
  for (const std::string& name : files())
    EXPECT_TRUE(before.count(name) || name.find(".velodrift.lock") != std::string::npos) << name;
}

}  // namespace
