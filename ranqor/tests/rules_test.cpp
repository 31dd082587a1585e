#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ranqor/rules.h"
#include "test_support.h"

namespace ranqor {
namespace {

struct RecordingSounds : SoundService {
  std::vector<int> played;
  void playSound(int id, bool loop) override { played.push_back(loop ? -id : id); }
  void stopSound() override { played.push_back(0); }
};

// Every pair of ranks, played on a board in both directions: the player's piece on square 44 attacks
// the computer's piece on 36, and the computer's piece on 36 attacks the player's on 44.
TEST(ChallengeTable, EveryPairOfRanksSettlesOnTheBoardForBothSides) {
  for (int a = 1; a <= 16; ++a) {
    for (int d = 1; d <= 16; ++d) {
      SCOPED_TRACE("attacker " + std::to_string(a) + " defender " + std::to_string(d));
      const char want = kChallengeExpected[a - 1][d - 1];
      const Outcome outcome = challenge(a, d);
      EXPECT_EQ(outcome, want == 'W' ? Outcome::Win : want == 'T' ? Outcome::Tie : Outcome::Loss);

      Board player;
      player.lastKilled = 7;
      player.board[44] = a;
      player.board[36] = d + 20;
      RecordingSounds sounds;
      player.resolvePlayerAttack(44, 36, &sounds);
      EXPECT_EQ(player.board[44], 0);
      EXPECT_EQ(player.board[36], want == 'W' ? a : want == 'T' ? 0 : d + 20);
      EXPECT_EQ(player.lastKilled, want == 'L' ? 99 : d + 20);

      Board computer;
      computer.lastKilled = 7;
      computer.board[36] = a + 20;
      computer.board[44] = d;
      computer.resolveComputerAttack(36, 44, &sounds);
      EXPECT_EQ(computer.board[36], 0);
      EXPECT_EQ(computer.board[44], want == 'W' ? a + 20 : want == 'T' ? 0 : d);
      EXPECT_EQ(computer.lastKilled, want == 'W' ? 7 : a + 20);

      const bool soldier = a <= 9 || a == 13;
      EXPECT_EQ(sounds.played, std::vector<int>(2, soldier ? 170 : 171));
    }
  }
}

TEST(Board, PlainMovesPlayTheMoveSoundAndOnlyThePlayersClearsKilled) {
  RecordingSounds sounds;
  Board b;
  b.lastKilled = 25;
  b.board[50] = 3;
  b.resolvePlayerAttack(50, 42, &sounds);
  EXPECT_EQ(b.board[42], 3);
  EXPECT_EQ(b.board[50], 0);
  EXPECT_EQ(b.lastKilled, 0);
  b.lastKilled = 25;
  b.board[10] = 23;
  b.resolveComputerAttack(10, 18, &sounds);
  EXPECT_EQ(b.board[18], 23);
  EXPECT_EQ(b.lastKilled, 25);
  EXPECT_EQ(sounds.played, (std::vector<int>{164, 164}));
}

TEST(Board, NeighboursStayInTheirRowAndOnTheBoard) {
  struct Case {
    int a, b;
    bool adjacent;
  };
  const Case cases[] = {
      {7, 8, false},   {8, 7, false},   {56, 55, false}, {55, 56, false}, {63, 64, false}, {0, -1, false},
      {0, -8, false},  {-1, 0, false},  {0, 1, true},    {0, 8, true},    {63, 55, true},  {63, 62, true},
      {27, 27, true},  {27, 19, true},  {27, 35, true},  {27, 26, true},  {27, 28, true},  {27, 36, false},
      {27, 29, false}, {15, 16, false}, {16, 15, false}, {64, 63, false},
  };
  for (const Case& c : cases) EXPECT_EQ(isAdjacent(c.a, c.b), c.adjacent) << c.a << " " << c.b;
}

TEST(Board, SideLosesWhenItsFlagIsTakenOrOnlyItsFlagIsLeft) {
  auto make = [](std::vector<std::pair<int, int>> pieces) {
    Board b;
    for (auto [square, code] : pieces) b.board[square] = code;
    return b;
  };
  // Both sides whole enough: nothing ends.
  EXPECT_EQ(make({{0, 21}, {1, 22}, {63, 1}, {62, 2}}).gameEnd(0), GameEnd::None);
  // Computer's flag gone, or only its flag left.
  EXPECT_EQ(make({{1, 22}, {63, 1}, {62, 2}}).gameEnd(0), GameEnd::PlayerWon);
  EXPECT_EQ(make({{0, 21}, {63, 1}, {62, 2}}).gameEnd(0), GameEnd::PlayerWon);
  // Player's flag gone, or only its flag left (even with moves still possible).
  EXPECT_EQ(make({{0, 21}, {1, 22}, {62, 2}}).gameEnd(0), GameEnd::PlayerLost);
  EXPECT_EQ(make({{0, 21}, {1, 22}, {63, 1}}).gameEnd(0), GameEnd::PlayerLost);
  // Out of moves in BLITZKRIEG; but a winning last move still wins.
  EXPECT_EQ(make({{0, 21}, {1, 22}, {63, 1}, {62, 2}}).gameEnd(-1), GameEnd::PlayerLost);
  EXPECT_EQ(make({{1, 22}, {63, 1}, {62, 2}}).gameEnd(-1), GameEnd::PlayerWon);
}

TEST(Board, FlagTakingFlagEndsTheGameForTheAttacker) {
  Board b;
  b.board[8] = 21;
  b.board[9] = 22;
  b.board[16] = 1;
  b.board[60] = 2;
  b.resolvePlayerAttack(16, 8, nullptr);
  EXPECT_EQ(b.board[8], 1);
  EXPECT_EQ(b.gameEnd(10), GameEnd::PlayerWon);
}

TEST(Board, RankNamesByCode) {
  EXPECT_EQ(std::u16string(rankName(1)), u"FLAG");
  EXPECT_EQ(std::u16string(rankName(25)), u"LT");
  EXPECT_EQ(std::u16string(rankName(36)), u"MISSILE");
  EXPECT_EQ(rankName(0), nullptr);
  EXPECT_EQ(rankName(99), nullptr);
  EXPECT_EQ(rankName(17), nullptr);
}

TEST(Deployment, FillsTheFirstThreeRowsOfEachSideWithItsPieces) {
  for (std::uint32_t seed : {0u, 1u, 42u, 0xFFFFFFFFu, 123456789u}) {
    SCOPED_TRACE(seed);
    Random random(seed);
    Board b;
    b.board.fill(5);
    b.deployAtRandom(random);
    expectLegalDeployment(b);
  }
}

// Seeding before every placement made the computer's hidden layout a copy of the player's whenever the
// whole deployment ran within one clock tick. One seed per game runs the generator on instead.
TEST(Deployment, ComputerLayoutIsNotACopyOfThePlayers) {
  for (std::uint32_t seed = 1000; seed < 1020; ++seed) {
    Random random(seed);
    Board b;
    b.deployAtRandom(random);
    bool same = true;
    for (int k = 0; k < 24 && same; ++k) same = b.board[k] - 20 == b.board[40 + k];
    EXPECT_FALSE(same) << seed;
  }
}

TEST(Deployment, SwappingMayMoveThePlayersFlagAnywhereInItsRows) {
  Random random(7);
  Board b;
  b.deployAtRandom(random);
  int flag = 56;
  while (b.board[flag] != 1) ++flag;
  b.swapPieces(flag, 40);
  EXPECT_EQ(b.board[40], 1);
  b.swapPieces(40, 40);
  EXPECT_EQ(b.board[40], 1);
}

}  // namespace
}  // namespace ranqor
