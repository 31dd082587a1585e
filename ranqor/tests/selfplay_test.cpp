/*
 * Plays whole games through playSelfGame, 25 seeds for each skill level, and checks them while
 * they run. The deployment callback checks the starting layout, then the move callback gets each
 * move with the board before and after it and judges it by the expected challenge table. When a
 * game is over, its move counts are compared with what the callbacks saw and with the Blitzkrieg
 * limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "ranqor/selfplay.h"
#include "test_support.h"

namespace ranqor {
namespace {

// Checks one move against the rules, written out independently of the library: an own piece steps onto a
// neighbouring square not held by its side; an empty target takes the piece, a challenge is settled by
// the table; nothing else on the board changes.
void expectLegal(const PlayedMove& m) {
  const auto own = [&](std::int32_t code) { return m.byComputer ? code >= 21 && code <= 36 : code >= 1 && code <= 16; };
  ASSERT_GE(m.from, 0);
  ASSERT_LT(m.from, 64);
  ASSERT_GE(m.to, 0);
  ASSERT_LT(m.to, 64);
  // Working with rows and columns catches a step round the board's edge: from 7 to 8 the
  // difference is one row and seven columns, a sum of 8, not 1.
  const int dr = m.to / 8 - m.from / 8, dc = m.to % 8 - m.from % 8;
  ASSERT_EQ(std::abs(dr) + std::abs(dc), 1) << m.from << "->" << m.to;
  const std::int32_t attacker = m.before[m.from], defender = m.before[m.to];
  ASSERT_TRUE(own(attacker));
  ASSERT_FALSE(own(defender));
  // The mover leaves its square whatever the outcome. The target starts as a win or a plain move,
  // and only a tie or a loss changes it.
  std::int32_t wantFrom = 0, wantTo = attacker;
  if (defender != 0) {
    const int a = m.byComputer ? attacker - 20 : attacker;
    // Only the computer's codes carry the offset of 20. A computer 25 attacking a player's 3 looks
    // up row 5, column 3, a W, so 25 ends on the target.
    const int d = m.byComputer ? defender : defender - 20;
    switch (kChallengeExpected[a - 1][d - 1]) {
      case 'T': wantTo = 0; break;
      case 'L': wantTo = defender; break;
      default: break;
    }
  }
  EXPECT_EQ(m.after[m.from], wantFrom);
  EXPECT_EQ(m.after[m.to], wantTo);
  for (int n = 0; n < 64; ++n)
    if (n != m.from && n != m.to) {
      ASSERT_EQ(m.after[n], m.before[n]) << n;
    }
}

class WholeGame : public ::testing::TestWithParam<SkillLevel> {};

TEST_P(WholeGame, ComputerAgainstRandomPlayerPlaysLegallyToTheEnd) {
  int won = 0, lost = 0;
  for (std::uint32_t seed = 1; seed <= 25; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    SelfPlayOptions options;
    options.skill = GetParam();
    options.seed = seed;
    options.onDeployed = [](const Board& b) { expectLegalDeployment(b); };
    int moves = 0;
    // The player moves first, and the sides must then alternate strictly.
    bool computerNext = false;
    options.onMove = [&](const PlayedMove& m) {
      EXPECT_EQ(m.byComputer, computerNext);
      computerNext = !computerNext;
      expectLegal(m);
      ++moves;
    };
    const SelfPlayResult result = playSelfGame(options);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(moves, result.playerMoves + result.computerMoves);
    if (GetParam() == Blitzkrieg) {
      // The move that uses up the limit does not lose yet; one more takes movesLeft to -1, which
      // does. Other skills never count down.
      EXPECT_LE(result.playerMoves, options.blitzLimit + 1);
      EXPECT_EQ(result.movesLeft, options.blitzLimit - result.playerMoves);
    } else {
      EXPECT_EQ(result.movesLeft, options.blitzLimit);
    }
    (result.end == GameEnd::PlayerWon ? won : lost)++;
  }
  EXPECT_EQ(won + lost, 25);
}

INSTANTIATE_TEST_SUITE_P(EverySkill, WholeGame, ::testing::Values(Training, Expert, Blitzkrieg));

TEST(BlitzGame, IsLostOnlyAfterTheMoveBeyondTheLimit) {
  for (std::uint32_t seed = 1; seed <= 25; ++seed) {
    SelfPlayOptions options;
    options.skill = Blitzkrieg;
    options.seed = seed;
    const SelfPlayResult result = playSelfGame(options);
    // A negative count picks out the games lost by running out of moves and leaves aside those
    // lost on the board.
    if (result.end == GameEnd::PlayerLost && result.movesLeft < 0) {
      EXPECT_EQ(result.playerMoves, 11);
    }
  }
}

}  // namespace
}  // namespace ranqor
