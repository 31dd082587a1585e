#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "ranqor/game.h"
#include "test_support.h"

namespace ranqor {
namespace {

struct FakeSounds : SoundService {
  std::mutex m;
  std::condition_variable cv;
  std::vector<int> log;  // id, negative when looping, 0 for a stop
  int blockOn = -1;      // a one-shot id that waits until released
  bool blocked = false;
  void playSound(int id, bool loop) override {
    std::unique_lock<std::mutex> lock(m);
    log.push_back(loop ? -id : id);
    cv.notify_all();
    if (id == blockOn) {
      blocked = true;
      cv.notify_all();
      cv.wait(lock, [&] { return blockOn != id; });
    }
  }
  void stopSound() override {
    std::lock_guard<std::mutex> lock(m);
    log.push_back(0);
  }
  std::vector<int> take() {
    std::lock_guard<std::mutex> lock(m);
    std::vector<int> out;
    out.swap(log);
    return out;
  }
};

struct FakeHost : GameHost {
  int quits = 0, suspends = 0;
  std::uint32_t ticks = 1234;
  void requestQuit() override { ++quits; }
  void requestSuspend() override { ++suspends; }
  std::uint32_t tickMilliseconds() override { return ticks; }
};

struct FakeStore : SettingsStore {
  StoredSettings stored;
  int saves = 0;
  std::uint32_t values[5] = {};
  StoredSettings load() override { return stored; }
  long save(const SettingValues& now) override {
    ++saves;
    std::uint32_t v[5] = {now.onlineHelp, now.soundFX, now.skills, now.board, now.blitz};
    std::copy(v, v + 5, values);
    return 0;
  }
};

void tapRect(Game& g, const HitRect& r) { g.onStylusDown(r.left, r.top); }
void tapSquare(Game& g, int n) { tapRect(g, hit::square(n)); }

struct GameFixture : ::testing::Test {
  FakeSounds sounds;
  FakeHost host;
  FakeStore store;
  Game game{sounds, host, &store};

  void SetUp() override { game.init(); }

  // From the title screen to the play screen on an empty board with the given pieces.
  void startPlay(std::vector<std::pair<int, int>> pieces) {
    tapRect(game, hit::titleStart);
    tapRect(game, hit::start);
    ASSERT_EQ(game.screen, Play);
    game.b.board.fill(0);
    for (auto [square, code] : pieces) game.b.board[square] = code;
    sounds.take();
  }
  void passTicks(int n) {
    for (int i = 0; i < n; ++i) game.onTick();
  }
};

TEST_F(GameFixture, StartsOnTheTitleWithDefaultsWhenNothingIsStored) {
  EXPECT_EQ(game.screen, Title);
  EXPECT_TRUE(game.onlineHelp);
  EXPECT_TRUE(game.soundOn);
  EXPECT_EQ(game.skill, Training);
  EXPECT_EQ(game.boardStyle, Pieces);
  EXPECT_EQ(game.blitzLimit, 10);
  EXPECT_EQ(game.movesLeft, 10);
  tapRect(game, hit::titleQuit);
  game.frameStep();
  EXPECT_EQ(store.saves, 1);
  EXPECT_EQ(std::vector<std::uint32_t>(store.values, store.values + 5), (std::vector<std::uint32_t>{1, 1, 0, 0, 10}));
  EXPECT_EQ(host.quits, 1);
}

// Stored values outside their ranges used to index past the tables of piece images, backgrounds and
// texts; they now keep their defaults.
TEST_F(GameFixture, StoredSettingsOutOfRangeKeepTheirDefaults) {
  struct Case {
    std::uint32_t skills, board, blitz;
    std::int32_t skill, style, limit;
  };
  const Case cases[] = {
      {2, 1, 25, 2, 1, 25}, {3, 3, 9, 0, 0, 10},  {0xFFFFFFFF, 0x80000000, 51, 0, 0, 10},
      {1, 2, 50, 1, 2, 50}, {0, 0, 10, 0, 0, 10}, {7, 2, 0xFFFFFFFF, 0, 2, 10},
  };
  for (const Case& c : cases) {
    store.stored = StoredSettings{0u, 0u, c.skills, c.board, c.blitz};
    game.init();
    EXPECT_FALSE(game.onlineHelp);
    EXPECT_FALSE(game.soundOn);
    EXPECT_EQ(game.skill, c.skill) << c.skills;
    EXPECT_EQ(game.boardStyle, c.style) << c.board;
    EXPECT_EQ(game.blitzLimit, c.limit) << c.blitz;
    EXPECT_EQ(game.movesLeft, c.limit) << c.blitz;
  }
}

// Cancel on the settings screen puts back the skill and board style as kept (stored at the start, or
// the last accept); the limit stays as its minus and plus left it.
TEST_F(GameFixture, SettingsCancelPutsBackSkillAndBoardButNotTheLimit) {
  store.stored = StoredSettings{1u, 1u, Expert, Wood, 30u};
  game.init();
  tapRect(game, hit::titleSettings);
  EXPECT_EQ(game.skill, Expert);
  EXPECT_EQ(game.boardStyle, Wood);
  tapRect(game, hit::skillBlitzkrieg);
  tapRect(game, hit::style2);
  tapRect(game, hit::limitPlus);
  EXPECT_EQ(game.blitzLimit, 31);
  tapRect(game, hit::settingsCancel);
  EXPECT_EQ(game.screen, Title);
  EXPECT_EQ(game.skill, Expert);
  EXPECT_EQ(game.boardStyle, Wood);
  EXPECT_EQ(game.blitzLimit, 31);
  EXPECT_EQ(game.movesLeft, 31);

  tapRect(game, hit::titleSettings);
  for (int i = 0; i < 60; ++i) tapRect(game, hit::limitMinus);
  EXPECT_EQ(game.blitzLimit, 10);
  for (int i = 0; i < 60; ++i) tapRect(game, hit::limitPlus);
  EXPECT_EQ(game.blitzLimit, 50);
  EXPECT_EQ(game.movesLeft, 50);
  tapRect(game, hit::skillBlitzkrieg);
  tapRect(game, hit::style2);
  tapRect(game, hit::settingsAccept);
  tapRect(game, hit::titleSettings);
  tapRect(game, hit::skillTraining);
  tapRect(game, hit::style0);
  tapRect(game, hit::limitMinus);
  tapRect(game, hit::settingsCancel);
  EXPECT_EQ(game.skill, Blitzkrieg);
  EXPECT_EQ(game.boardStyle, Marble);
  EXPECT_EQ(game.blitzLimit, 49);
  EXPECT_EQ(game.movesLeft, 49);

  // What quit writes is what the settings screen was left with.
  tapRect(game, hit::titleQuit);
  game.frameStep();
  EXPECT_EQ(std::vector<std::uint32_t>(store.values + 2, store.values + 5),
            (std::vector<std::uint32_t>{Blitzkrieg, Marble, 49}));
}

class DeploymentAtSkill : public GameFixture, public ::testing::WithParamInterface<SkillLevel> {};

TEST_P(DeploymentAtSkill, StartingAGameDeploysBothSidesLegally) {
  game.skill = GetParam();
  for (std::uint32_t tick : {0u, 1u, 99999u}) {
    host.ticks = tick;
    game.screen = Title;
    tapRect(game, hit::titleStart);
    ASSERT_EQ(game.screen, Deployment);
    expectLegalDeployment(game.b);
    tapRect(game, hit::start);
    tapRect(game, hit::start);  // START on the play screen deals a new game
    ASSERT_EQ(game.screen, Deployment);
    expectLegalDeployment(game.b);
  }
}

INSTANTIATE_TEST_SUITE_P(EverySkill, DeploymentAtSkill, ::testing::Values(Training, Expert, Blitzkrieg));

TEST_F(GameFixture, DeploymentSwapsOnlyTheOwnRows) {
  tapRect(game, hit::titleStart);
  const auto before = game.b.board;
  tapSquare(game, 10);  // computer's rows: nothing
  tapSquare(game, 35);  // row 4: nothing
  EXPECT_FALSE(game.pieceSelected);
  tapSquare(game, 40);
  tapSquare(game, 63);
  EXPECT_EQ(game.b.board[40], before[63]);
  EXPECT_EQ(game.b.board[63], before[40]);
  tapSquare(game, 50);
  tapSquare(game, 50);
  EXPECT_EQ(game.b.board[50], before[50]);
  EXPECT_FALSE(game.pieceSelected);
}

TEST_F(GameFixture, PlaySelectionDeselectAndFarTaps) {
  startPlay({{0, 21}, {1, 22}, {62, 1}, {52, 5}, {44, 6}});
  tapSquare(game, 52);
  EXPECT_TRUE(game.pieceSelected);
  tapSquare(game, 52);
  EXPECT_FALSE(game.pieceSelected);
  tapSquare(game, 52);
  tapSquare(game, 44);  // another own piece becomes the selection
  EXPECT_EQ(game.selectedSquare, 44);
  tapSquare(game, 30);  // far: nothing, selection stays
  EXPECT_TRUE(game.pieceSelected);
  EXPECT_FALSE(game.computerToMove);
  EXPECT_EQ(sounds.take(), (std::vector<int>{312, 312, 312}));
}

TEST_F(GameFixture, ComputerAnswersOnlyAfterTheThinkingDelayAndTapsOnTheBoardWaitForIt) {
  startPlay({{0, 21}, {1, 22}, {62, 1}, {52, 5}, {44, 6}});
  tapSquare(game, 52);
  tapSquare(game, 53);
  EXPECT_EQ(game.b.board[53], 5);
  EXPECT_TRUE(game.computerToMove);
  tapSquare(game, 44);  // ignored while the computer is to move
  EXPECT_FALSE(game.pieceSelected);
  passTicks(20);
  game.frameStep();
  EXPECT_TRUE(game.computerToMove);
  passTicks(1);
  game.frameStep();
  EXPECT_FALSE(game.computerToMove);
  EXPECT_FALSE(game.thinkPending);
}

TEST_F(GameFixture, BlitzkriegAllowsOneMoveBeyondTheLimit) {
  game.skill = Blitzkrieg;
  startPlay({{0, 21}, {1, 22}, {62, 1}, {40, 5}});
  for (int move = 1; move <= 11; ++move) {
    SCOPED_TRACE(move);
    const int from = move % 2 ? 40 : 48;
    tapSquare(game, from);
    tapSquare(game, from == 40 ? 48 : 40);
    game.frameStep();
    if (move <= 10) {
      ASSERT_EQ(game.screen, Play);
      EXPECT_EQ(game.movesLeft, 10 - move);
      // Let the computer answer: its private shuffles about in the top rows.
      passTicks(21);
      game.frameStep();
      ASSERT_FALSE(game.computerToMove);
    }
  }
  EXPECT_EQ(game.screen, Results);
  EXPECT_EQ(game.gameResult, 1);
}

TEST_F(GameFixture, WinningMoveWinsEvenPastTheLimit) {
  game.skill = Blitzkrieg;
  startPlay({{0, 21}, {8, 1}, {9, 2}, {60, 3}});
  game.movesLeft = 0;
  tapSquare(game, 8);
  tapSquare(game, 0);  // flag takes flag
  game.frameStep();
  EXPECT_EQ(game.movesLeft, -1);
  EXPECT_EQ(game.screen, Results);
  EXPECT_EQ(game.gameResult, 0);
  EXPECT_FALSE(game.computerToMove);
  EXPECT_EQ(sounds.take(), (std::vector<int>{312, 170, -384}));
}

TEST_F(GameFixture, AbortGivesUpEvenWhileTheComputerThinks) {
  startPlay({{0, 21}, {1, 22}, {62, 1}, {52, 5}});
  tapSquare(game, 52);
  tapSquare(game, 53);
  tapRect(game, hit::abort);
  EXPECT_EQ(game.screen, Results);
  EXPECT_EQ(game.gameResult, 1);
  EXPECT_FALSE(game.computerToMove);
  // The banner toggles and stops the results music.
  sounds.take();
  tapRect(game, hit::resultsBanner);
  EXPECT_FALSE(game.bannerShown);
  tapRect(game, hit::resultsBanner);
  EXPECT_TRUE(game.bannerShown);
  EXPECT_EQ(sounds.take(), (std::vector<int>{0, 0}));
}

TEST_F(GameFixture, WithSoundOffOnlyStopsReachThePlatform) {
  tapRect(game, hit::soundToggle);
  EXPECT_FALSE(game.soundOn);
  tapRect(game, hit::titleStart);
  tapSquare(game, 40);
  tapSquare(game, 41);
  tapRect(game, hit::start);
  tapRect(game, hit::abort);
  tapRect(game, hit::abort);
  EXPECT_EQ(sounds.take(), (std::vector<int>{0}));
  tapRect(game, hit::soundToggle);  // on again, on the title: the title music starts
  EXPECT_EQ(sounds.take(), (std::vector<int>{-161}));
  tapRect(game, hit::minimise);
  EXPECT_EQ(host.suspends, 1);
}

// What the computer's captures show: its challenge sound, its piece on the square it took, and "Killed :"
// left as the player's last move set it (it names only what the player took); taking the player's FLAG
// ends the game on the results screen with the failure and the results music.
TEST_F(GameFixture, TheComputersCapturesAndTheEndItBrings) {
  // The computer's TANK on 20 takes the player's GENERAL on 28; the player's last capture was an LT.
  startPlay({{0, 21}, {1, 22}, {20, 34}, {28, 9}, {62, 1}, {52, 5}, {12, 29}});
  game.b.lastKilled = 25;
  tapSquare(game, 52);
  tapSquare(game, 44);  // a move into an empty square: "Killed :" is cleared by it
  EXPECT_EQ(game.b.lastKilled, 0);
  game.b.lastKilled = 25;
  passTicks(21);
  sounds.take();
  game.frameStep();
  EXPECT_EQ(sounds.take(), (std::vector<int>{kSoundChallengeWeapon}));
  EXPECT_EQ(game.b.board[28], 34);
  EXPECT_EQ(game.b.board[20], 0);
  EXPECT_EQ(game.b.lastKilled, 25);
  EXPECT_EQ(game.screen, Play);

  // The computer's MAJOR next to the player's FLAG takes it; the next frame ends the game.
  game.b.board.fill(0);
  for (auto [square, code] : std::vector<std::pair<int, int>>{{0, 21}, {1, 22}, {54, 27}, {62, 1}, {44, 5}}) {
    game.b.board[square] = code;
  }
  tapSquare(game, 44);
  tapSquare(game, 36);
  passTicks(21);
  sounds.take();
  game.frameStep();
  EXPECT_EQ(game.b.board[62], 27);
  EXPECT_EQ(game.screen, Play);
  game.frameStep();
  EXPECT_EQ(sounds.take(), (std::vector<int>{kSoundChallengeSoldier, -kSoundResultsMusic}));
  EXPECT_EQ(game.screen, Results);
  EXPECT_EQ(game.gameResult, 1);
  EXPECT_TRUE(game.bannerShown);
}

// A tap used to run on the user-interface thread in the middle of the computer's move (which holds the
// frame thread for its challenge sound). Now the tap waits until the move is complete.
TEST_F(GameFixture, TapOnAbortWaitsForTheComputersMoveToComplete) {
  // The computer's NUKE on 20 will take the player's GENERAL on 28 (its only winning attack).
  startPlay({{0, 21}, {20, 32}, {28, 9}, {62, 1}, {52, 5}});
  tapSquare(game, 52);
  tapSquare(game, 53);
  passTicks(21);
  sounds.take();
  {
    std::lock_guard<std::mutex> lock(sounds.m);
    sounds.blockOn = kSoundChallengeWeapon;
  }
  std::thread frame([&] { game.frameStep(); });
  {
    std::unique_lock<std::mutex> lock(sounds.m);
    sounds.cv.wait(lock, [&] { return sounds.blocked; });
  }
  std::thread ui([&] { tapRect(game, hit::abort); });
  {
    // The tap must not get through while the computer's move is under way.
    std::unique_lock<std::mutex> lock(sounds.m);
    EXPECT_FALSE(sounds.cv.wait_for(lock, std::chrono::milliseconds(200), [&] { return sounds.log.size() > 1; }));
    sounds.blockOn = -1;
    sounds.cv.notify_all();
  }
  frame.join();
  ui.join();
  EXPECT_EQ(sounds.take(), (std::vector<int>{171, 159, -384}));
  EXPECT_EQ(game.b.board[28], 32);
  EXPECT_EQ(game.screen, Results);
  EXPECT_FALSE(game.computerToMove);
}

}  // namespace
}  // namespace ranqor
