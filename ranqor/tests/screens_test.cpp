/*
 * Draws the game's screens into a back buffer and checks the recorded draw calls instead of
 * pixels. The display and the artwork are loaded once for the suite and shared, while the game,
 * the status values and the surface are new for each test. A test sets the game's fields directly,
 * calls draw() to get the calls of one screen, and then searches them by text or by position. The
 * later tests also work out how wide each text is, to show that nothing overlaps or leaves its
 * box.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ranqor/resources.h"
#include "ranqor/screens.h"

namespace ranqor {
namespace {

using orv::gd104::DrawCall;

struct SilentSounds : SoundService {
  void playSound(int, bool) override {}
  void stopSound() override {}
};
// The tick is a constant, so whatever the game derives from the host's clock is the same in every
// run.
struct IdleHost : GameHost {
  void requestQuit() override {}
  void requestSuspend() override {}
  std::uint32_t tickMilliseconds() override { return 77; }
};

// The sounds and the host are declared before the game because members are built in that order:
// both exist when the game is given them, and both outlive it.
struct ScreenFixture : ::testing::Test {
  static Artwork* art;
  static CGapiDisplay* display;
  static std::vector<DrawCall> loading;
  SilentSounds sounds;
  IdleHost host;
  Game game{sounds, host, nullptr};
  CGapiSurface back;
  StatusInfo status;

  // The resources must be installed before the artwork loads. Recording starts only after the
  // display is open, so the loading list holds just what the load itself draws. draw() never
  // starts the recorder again; it relies on recording going on after take().
  static void SetUpTestSuite() {
    installResources();
    display = new CGapiDisplay;
    ASSERT_EQ(display->OpenDisplay(nullptr, GDOPENDISPLAY_FULLSCREEN), GD_OK);
    display->drawRecord().start();
    art = new Artwork;
    art->load(*display, nullptr);
    loading = display->drawRecord().take();
  }
  // The artwork was loaded through the display, so it is deleted first. The resource loader is
  // global and is reset so that later suites do not inherit it.
  static void TearDownTestSuite() {
    delete art;
    delete display;
    orv::gd104::setResourceLoader(nullptr);
  }
  void SetUp() override {
    display->GetBackBuffer(&back);
    game.init();
    // In order: day, month, year, hour, minute, battery flag, battery percent. The deployment test
    // expects this date as 4-JUL-2025 9:05.
    status = StatusInfo{4, 7, 2025, 9, 5, 1, 80};
  }
  std::vector<DrawCall> draw() {
    // Without the clear, calls left from an earlier draw in the same test would be found again and
    // could satisfy a check the new screen fails.
    display->drawRecord().clear();
    drawScreen(back, game, *art, status);
    return display->drawRecord().take();
  }
  static std::vector<std::u16string> texts(const std::vector<DrawCall>& calls) {
    std::vector<std::u16string> out;
    for (const DrawCall& c : calls)
      if (c.op == DrawCall::Text) out.push_back(c.text);
    return out;
  }
  static bool hasText(const std::vector<DrawCall>& calls, const std::u16string& t) {
    auto all = texts(calls);
    return std::find(all.begin(), all.end(), t) != all.end();
  }
  // The last match wins, as a later blit covers an earlier one: at (0, 0) both the background and
  // the piece on square 0 are drawn, and the piece is the one returned. The pointer goes into the
  // given vector, so it is valid only as long as that vector is.
  static const DrawCall* blitAt(const std::vector<DrawCall>& calls, int x, int y) {
    const DrawCall* found = nullptr;
    for (const DrawCall& c : calls)
      if (c.op == DrawCall::Blt && c.x == x && c.y == y) found = &c;
    return found;
  }
};
Artwork* ScreenFixture::art = nullptr;
CGapiDisplay* ScreenFixture::display = nullptr;
std::vector<DrawCall> ScreenFixture::loading;

TEST_F(ScreenFixture, LoadingScreenShowsTenProgressSteps) {
  int markers = 0, empties = 0;
  for (const DrawCall& c : loading) {
    // The loading screen goes straight to the display, not through the back buffer that drawScreen
    // is given.
    ASSERT_EQ(c.target, "display");
    if (c.op == DrawCall::Blt && c.imageId == 184) ++markers;
    if (c.op == DrawCall::Blt && c.imageId == 355) ++empties;
  }
  EXPECT_EQ(empties, 20);  // the panel is drawn twice
  // Step n draws the filled cells from the first to the nth again, so ten steps add up to 55
  // markers.
  EXPECT_EQ(markers, 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9 + 10);
  EXPECT_EQ(loading.front().imageId, 356);  // the panel first
  EXPECT_EQ(loading.back().x, 200);         // the last cell of the last step
  // Every image exists with its size.
  EXPECT_EQ(art->valueFont.GetWidth(), 1090u);
  EXPECT_EQ(art->smallFont.GetHeight(), 15u);
  EXPECT_EQ(art->pieces[1][0].GetWidth(), 29u);  // the player's flag
  EXPECT_EQ(art->pieces[2][32].GetWidth(), 30u);
  EXPECT_EQ(art->bannerFailure.GetWidth(), 220u);
  EXPECT_EQ(art->helpPages[4].GetHeight(), 320u);
}

// The ranks stay hidden here even though the skill is Training, the level that shows both sides'
// pieces during play.
TEST_F(ScreenFixture, DeploymentHidesTheComputersRanksBehindOneImage) {
  game.deployAtRandom();
  game.screen = Deployment;
  const auto calls = draw();
  for (int n = 0; n < 64; ++n) {
    // Squares are 30 pixels wide and numbered row by row from the top left: square 10 is column 2,
    // row 1, so its piece is at (60, 30).
    const DrawCall* c = blitAt(calls, 30 * (n % 8), 30 * (n / 8));
    if (n >= 24 && n < 40) {
      EXPECT_TRUE(c == nullptr || c->imageId == 147) << n;  // only the background at (0, 0)
      continue;
    }
    ASSERT_NE(c, nullptr) << n;
    EXPECT_EQ(c->imageType, u"PIECES");
    // All 24 computer pieces share image 219, so the picture gives nothing away, while the
    // player's pieces have the image of their own code.
    EXPECT_EQ(c->imageId, n < 24 ? 219 : pieceResourceId(game.b.board[n], Pieces)) << n;
  }
  EXPECT_TRUE(hasText(calls, u"HOW TO DEPLOY THE PIECES"));
  EXPECT_TRUE(hasText(calls, u"SKILL LEVEL: TRAINING"));
  EXPECT_TRUE(hasText(calls, u"Tap START To Begin The Battle !"));
  EXPECT_TRUE(hasText(calls, u"DATE: 4-JUL-2025 TIME: 9:05"));
  game.skill = Blitzkrieg;
  game.movesLeft = 12;
  EXPECT_TRUE(hasText(draw(), u"SKILL LEVEL: BLITZKRIEG ( 12 ) MOVES"));
}

TEST_F(ScreenFixture, BoardStyleSwitchChangesEveryPieceAndTheBackground) {
  game.deployAtRandom();
  game.screen = Play;
  game.skill = Expert;
  game.boardStyle = Marble;
  const auto calls = draw();
  EXPECT_EQ(blitAt(calls, 0, 0)->imageId == 154 || blitAt(calls, 0, 0)->imageType == u"MARBLE", true);
  int marble = 0;
  for (const DrawCall& c : calls) marble += c.imageType == u"MARBLE";
  // Each side has 24 pieces and the middle rows are empty, so 48 blits in the new style mean that
  // no piece kept the old one.
  EXPECT_EQ(marble, 48);
  // Square 1 is looked at rather than square 0, because the background is also drawn at (0, 0).
  EXPECT_EQ(blitAt(calls, 30, 0)->imageId, 285);  // hidden in EXPERT
  game.skill = Training;
  EXPECT_EQ(blitAt(draw(), 30, 0)->imageId, pieceResourceId(game.b.board[1], Marble));
}

TEST_F(ScreenFixture, SidePanelNamesThePieceOnTheLastSelectedSquare) {
  game.screen = Play;
  game.b.board[52] = 6;
  game.b.board[0] = 21;
  game.selectedSquare = 52;
  // 99 is the value a lost attack leaves in lastKilled, and the panel shows it as FAILED instead
  // of a rank.
  game.b.lastKilled = 99;
  auto calls = draw();
  EXPECT_TRUE(hasText(calls, u"CAPTAIN"));
  EXPECT_TRUE(hasText(calls, u"FAILED"));
  // The selected square stays 52 but is now empty, so the panel has no rank to name and shows YOUR
  // TURN. The killed code 27 is the computer's rank 7, the MAJOR.
  game.b.movePiece(52, 44);
  game.b.lastKilled = 27;
  calls = draw();
  EXPECT_TRUE(hasText(calls, u"YOUR TURN"));
  EXPECT_TRUE(hasText(calls, u"MAJOR"));
  game.computerToMove = true;
  game.tickCount = 7;
  calls = draw();
  EXPECT_TRUE(hasText(calls, u"Computer :"));
  EXPECT_TRUE(hasText(calls, u"THINKING..."));
  game.computerToMove = false;
  game.skill = Blitzkrieg;
  game.movesLeft = 0;
  EXPECT_TRUE(hasText(draw(), u"Move(s) Left : 0"));
}

// The panel must not cover the selected piece. Square 52 is in row 6, so the help opens at y 20;
// square 20 is in row 2, so it opens at y 140.
TEST_F(ScreenFixture, PieceHelpOpensInTheOtherHalfAndOnlyWithHelpOn) {
  game.screen = Play;
  game.b.board[52] = 12;
  game.b.board[20] = 14;
  game.pieceSelected = true;
  game.selectedSquare = 52;  // lower half: panel on top
  auto calls = draw();
  // The help panel is recognised by its fill: left edge 10, the expected top and opacity 230.
  auto fillAt = [](const std::vector<DrawCall>& cs, int top) {
    for (const DrawCall& c : cs)
      if (c.op == DrawCall::Fill && c.x == 10 && c.y == top && c.opacity == 230) return true;
    return false;
  };
  EXPECT_TRUE(fillAt(calls, 20));
  EXPECT_TRUE(hasText(calls, u"THE NUKE"));
  EXPECT_TRUE(hasText(calls, u"TAP [?] TO TURN OFF THIS HELP"));
  game.selectedSquare = 20;  // upper half: panel below
  calls = draw();
  EXPECT_TRUE(fillAt(calls, 140));
  EXPECT_TRUE(hasText(calls, u"THE TANK"));
  game.onlineHelp = false;
  calls = draw();
  EXPECT_FALSE(fillAt(calls, 140));
  EXPECT_FALSE(hasText(calls, u"THE TANK"));
  // rfind with start 0 can match only at the beginning, so this says that no text starts with
  // DATE:.
  for (const auto& t : texts(calls)) EXPECT_NE(t.rfind(u"DATE:", 0), 0u);
}

// Each 16-bit unit is cut to one byte, which is right for ASCII alone. It is used only in failure
// messages.
std::string utf8(const std::u16string& text) { return std::string(text.begin(), text.end()); }  // ASCII texts

// Where a text call drew on the line: its left and right end.
std::pair<int, int> span(const DrawCall& c) {
  // For centred text x is the middle, not the left edge: with x 120 and x2 200 the width is 80 and
  // the text runs from 80 to 160.
  const int width = c.x2 - c.x;
  const int left = (c.flags & GDDRAWTEXT_CENTER) ? c.x - width / 2 : c.x;
  return {left, left + width};
}

// Returns the first match, or null when the text was not drawn. The pointer is into the caller's
// vector, so the vector must be kept in a variable while it is used.
const DrawCall* textCall(const std::vector<DrawCall>& calls, const std::u16string& text) {
  for (const DrawCall& c : calls)
    if (c.op == DrawCall::Text && c.text == text) return &c;
  return nullptr;
}

// The deployment instructions stay on the screen, the piece help inside its frame (x 10 to 230) for every
// piece in both halves, the status line's date before its battery, and the side panel's labels before
// their values, the killed piece's name on the screen whatever piece it is.
TEST_F(ScreenFixture, TextsStayInsideTheirBoxes) {
  game.screen = Deployment;
  for (const DrawCall& c : draw()) {
    if (c.op != DrawCall::Text) continue;
    auto [left, right] = span(c);
    EXPECT_GE(left, 0) << utf8(c.text);
    EXPECT_LE(right, 240) << utf8(c.text);
  }
  game.screen = Play;
  game.pieceSelected = true;
  for (int rank = 1; rank <= 16; ++rank) {
    for (int square : {20, 52}) {
      game.b.board.fill(0);
      game.b.board[square] = rank;
      game.selectedSquare = square;
      const auto calls = draw();
      // The help frame is 80 pixels high. Only texts that start within it are measured, so the
      // side panel and the status line do not count as help lines.
      const int top = square < 32 ? 140 : 20, bottom = square < 32 ? 220 : 100;
      int inside = 0;
      for (const DrawCall& c : calls) {
        if (c.op != DrawCall::Text || c.y < top || c.y >= bottom) continue;
        ++inside;
        auto [left, right] = span(c);
        EXPECT_GT(left, 10) << rank << " " << utf8(c.text);
        EXPECT_LT(right, 230) << rank << " " << utf8(c.text);
      }
      EXPECT_GE(inside, 3) << rank;  // the title, at least two lines and the closing line
    }
  }
  game.pieceSelected = false;
  game.b.board.fill(0);
  status = StatusInfo{28, 12, 2026, 23, 59, 8, 100};  // the widest date and battery
  for (std::int32_t killed = 21; killed <= 36; ++killed) {
    game.b.lastKilled = killed;
    // The two names must differ, or textCall would return the same call for both and the order
    // checks would compare a text with itself. Killed 21 is rank 1 and gives own 2; killed 36 is
    // rank 16 and wraps round to 1.
    const std::int32_t own = (killed - 20) % 16 + 1;  // another rank than the killed piece's
    game.b.board[52] = own;
    game.selectedSquare = 52;
    const auto calls = draw();
    const DrawCall* player = textCall(calls, u"Player :");
    const DrawCall* name = textCall(calls, rankName(own));
    const DrawCall* label = textCall(calls, u"Killed :");
    const DrawCall* value = textCall(calls, rankName(killed));
    const DrawCall* date = textCall(calls, u"DATE: 28-DEC-2026 TIME: 23:59");
    const DrawCall* battery = textCall(calls, u"BATTERY: 100 CHARGING");
    // All six texts must be found before the spans below dereference them.
    ASSERT_TRUE(player && name && label && value && date && battery) << killed;
    EXPECT_LE(span(*player).second, span(*name).first) << killed;
    EXPECT_LE(span(*name).second, span(*label).first) << killed;
    EXPECT_LE(span(*label).second, span(*value).first) << killed;
    EXPECT_LE(span(*value).second, 240) << killed;
    EXPECT_LE(span(*date).second, span(*battery).first);
  }
}

TEST_F(ScreenFixture, ResultsMessages) {
  game.screen = Results;
  game.gameResult = 0;
  game.skill = Blitzkrieg;
  game.blitzLimit = 10;
  game.movesLeft = 3;
  auto calls = draw();
  // The count is the limit less the moves left: 10 - 3 = 7. Under Expert the message has no count.
  EXPECT_TRUE(hasText(calls, u"Success, You Beat The Computer In 7 Moves"));
  EXPECT_EQ(blitAt(calls, 10, 45)->imageId, 373);
  game.skill = Expert;
  EXPECT_TRUE(hasText(draw(), u"Success, Tap START To Play Again !"));
  game.gameResult = 1;
  game.bannerShown = false;
  calls = draw();
  EXPECT_TRUE(hasText(calls, u"Failure, Tap START To Play Again !"));
  EXPECT_EQ(blitAt(calls, 10, 45), nullptr);
}

TEST_F(ScreenFixture, SettingsMarkersFollowSkillAndStyle) {
  game.screen = Settings;
  game.skill = Blitzkrieg;
  game.movesLeft = 23;
  game.boardStyle = Wood;
  auto calls = draw();
  EXPECT_TRUE(hasText(calls, u"23"));
  EXPECT_TRUE(hasText(calls, u"And Limited Number Of Moves"));
  EXPECT_EQ(blitAt(calls, 72, 125)->imageId, 184);
  EXPECT_EQ(blitAt(calls, 72, 201)->imageId, 184);
  EXPECT_EQ(blitAt(calls, 20, 126)->imageId, 426);
  game.skill = Training;
  calls = draw();
  EXPECT_TRUE(hasText(calls, u"Play With Both Player's Pieces Shown"));
  // The image drawn at (20, 126) under Blitzkrieg must be gone under Training, not merely changed.
  EXPECT_EQ(blitAt(calls, 20, 126), nullptr);
}

TEST(StatusLine, DateAndBatteryTexts) {
  struct Case {
    int day, month, year, hour, minute;
    const char16_t* text;
  };
  // Day and hour have no leading zero, but the minute is padded to two digits. 29 February 2100 is
  // not a real date, which shows that the fields are formatted as given without a calendar check.
  const Case dates[] = {
      {4, 7, 2025, 9, 5, u"DATE: 4-JUL-2025 TIME: 9:05"},
      {14, 12, 2026, 23, 59, u"DATE: 14-DEC-2026 TIME: 23:59"},
      {31, 12, 2009, 23, 59, u"DATE: 31-DEC-2009 TIME: 23:59"},
      {1, 1, 2003, 0, 10, u"DATE: 1-JAN-2003 TIME: 0:10"},
      {29, 2, 2100, 12, 0, u"DATE: 29-FEB-2100 TIME: 12:00"},
  };
  for (const Case& c : dates) {
    EXPECT_EQ(statusDateText(StatusInfo{c.day, c.month, c.year, c.hour, c.minute}), c.text);
  }
  // 0xFF also contains the high, low, critical and charging bits and must still read UNKNOWN, so
  // the unknown bit outranks them. With no bit set, the word PERCENT takes the place of a state.
  const std::pair<int, const char16_t*> batteries[] = {
      {1, u"BATTERY: 50 HIGH"},     {2, u"BATTERY: 50 LOW"},     {4, u"BATTERY: 50 CRITICAL"},
      {8, u"BATTERY: 50 CHARGING"}, {0x80, u"BATTERY: UNKNOWN"}, {0xFF, u"BATTERY: UNKNOWN"},
      {0, u"BATTERY: 50 PERCENT"},
  };
  for (auto [flag, text] : batteries) {
    StatusInfo s;
    s.batteryFlag = flag;
    s.batteryPercent = 50;
    EXPECT_EQ(statusBatteryText(s), text);
  }
}

}  // namespace
}  // namespace ranqor
