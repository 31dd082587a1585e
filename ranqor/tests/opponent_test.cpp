#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "ranqor/opponent.h"

namespace ranqor {
namespace {

struct Fixture {
  Board b;
  Random random{99};
  std::uint32_t clockMs = 0;  // the millisecond clock the random move reads
  ComputerOpponent computer{b, random, nullptr, [this] { return clockMs; }};
  Fixture(std::initializer_list<std::pair<int, int>> pieces) {
    for (auto [square, code] : pieces) b.board[square] = code;
  }
};

TEST(ComputerOpponent, CaptureTestDiffersFromTheChallengeTableOnlyForOfficersAgainstTheBomberAndTheFlag) {
  for (int a = 1; a <= 16; ++a) {
    for (int d = 1; d <= 16; ++d) {
      Fixture f{{20, a + 20}, {28, d}};
      bool expected = challenge(a, d) != Outcome::Loss;
      if (a >= 3 && a <= 9 && d == 10) expected = false;
      if (a == 1) expected = d == 1;
      EXPECT_EQ(f.computer.canCapture(20, 28), expected) << a << " vs " << d;
    }
  }
  Fixture empty{{20, 22}};
  EXPECT_FALSE(empty.computer.canCapture(20, 28));
}

TEST(ComputerOpponent, FlagDoesNotTakeAFlagAcrossTheRowEnd) {
  // Computer flag on 7, player's flag on 8: not neighbours. A private elsewhere has a winning attack.
  Fixture f{{7, 21}, {8, 1}, {30, 22}, {38, 13}, {60, 2}};
  f.computer.computerTurn();
  EXPECT_EQ(f.b.board[7], 21);
  EXPECT_EQ(f.b.board[8], 1);
  EXPECT_EQ(f.b.board[38], 22);  // PRIVATE takes SPY
}

TEST(ComputerOpponent, FlagTakesTheNeighbouringFlag) {
  Fixture f{{3, 21}, {11, 1}, {30, 22}, {60, 2}};
  EXPECT_TRUE(f.computer.defendFlag());
  EXPECT_EQ(f.b.board[11], 21);
  EXPECT_EQ(f.b.board[3], 0);
}

TEST(ComputerOpponent, ThreatToTheFlagIsAttackedBeforeAnyOtherWinningAttack) {
  // Player's SPY below the flag on 4; the computer's CORPORAL on 13 can take it. A NUKE on 40 could
  // take the player's GENERAL on 48 (found first by the winning-attack scan, which runs from 63 down).
  Fixture f{{4, 21}, {12, 13}, {13, 23}, {40, 32}, {48, 9}, {60, 1}};
  f.computer.computerTurn();
  EXPECT_EQ(f.b.board[12], 23);
  EXPECT_EQ(f.b.board[13], 0);
  EXPECT_EQ(f.b.board[48], 9);
}

TEST(ComputerOpponent, ThreatenedFlagFleesToTheFirstSafeSquare) {
  // Threat below flag 20 (on 28) with no defender: escapes for a threat below are 12, 19, 21.
  // 12 is next to a player piece on 4; 19 is free of them.
  Fixture f{{20, 21}, {28, 2}, {4, 5}, {0, 22}, {60, 1}};
  EXPECT_TRUE(f.computer.defendFlag());
  EXPECT_EQ(f.b.board[19], 21);
  EXPECT_EQ(f.b.board[20], 0);
}

TEST(ComputerOpponent, SafeSquareTestLooksAcrossTheRowEndByIndex) {
  // Flag on 9 threatened from below (17); escapes 1, 8, 10. Square 1 is held by a computer piece;
  // square 8 "touches" 7 by index (the other end of row 0), where a player piece stands, so it is not
  // safe either; the flag goes to 10.
  Fixture f{{9, 21}, {17, 4}, {1, 22}, {7, 6}, {60, 1}};
  EXPECT_TRUE(f.computer.defendFlag());
  EXPECT_EQ(f.b.board[10], 21);
}

TEST(ComputerOpponent, CornerFlagWithNoDefenderAndNoEscapeStaysAndTheComputerAttacksElsewhere) {
  // Flag on 0, player's pieces on 8 and 1; no escape square is left. A MISSILE on 30 can take the
  // BOMBER on 38.
  Fixture f{{0, 21}, {8, 9}, {1, 9}, {30, 36}, {38, 10}, {60, 1}};
  EXPECT_FALSE(f.computer.defendFlag());
  f.computer.computerTurn();
  EXPECT_EQ(f.b.board[0], 21);
  EXPECT_EQ(f.b.board[38], 36);
}

// The computer meets a piece only once it stands beside the FLAG, and only by taking it or by moving
// the FLAG away: a NUKE walking up the FLAG's column, which none of the FLAG's guards can take, takes
// the FLAG while the computer attacks elsewhere (a MISSILE taking a row of SATELLITEs).
TEST(ComputerOpponent, APieceWalkingUpToTheFlagIsMetOnlyBesideItAndTakesItWhenNothingThereStopsIt) {
  Fixture f{{0, 21}, {1, 24}, {8, 25}, {9, 27}, {32, 12}, {39, 1}, {55, 36}};
  for (int n = 56; n < 64; ++n) f.b.board[n] = 11;
  int nuke = 32;
  for (int step = 0; step < 3; ++step) {
    f.b.resolvePlayerAttack(nuke, nuke - 8, nullptr);
    nuke -= 8;
    f.computer.computerTurn();
    EXPECT_EQ(f.b.board[0], 21) << step;
    EXPECT_EQ(f.b.board[nuke], 12) << step;
    EXPECT_EQ(f.computer.lastTo(), 63 - step) << step;  // the MISSILE's next SATELLITE
  }
  EXPECT_EQ(nuke, 8);  // beside the FLAG, its LT taken; the MAJOR beside it cannot take a NUKE
  f.b.resolvePlayerAttack(nuke, 0, nullptr);
  EXPECT_EQ(f.b.gameEnd(10), GameEnd::PlayerWon);
}

TEST(ComputerOpponent, OfficerNextToTheBomberIsNotChosenButWinsWhenTheRandomMoveAttacks) {
  // The computer's CORPORAL on 27 is its only piece besides the flag and stands above the player's
  // BOMBER on 35; its flag is far away.
  Fixture f{{0, 21}, {27, 23}, {35, 10}, {63, 1}};
  EXPECT_FALSE(f.computer.findWinningAttack());
  // Random moves go anywhere from 27; at one of many clock values one of them attacks the BOMBER and wins.
  bool attacked = false;
  for (std::uint32_t ms = 0; ms < 64 && !attacked; ++ms) {
    Fixture g{{0, 21}, {27, 23}, {35, 10}, {63, 1}};
    g.clockMs = ms;
    g.computer.computerTurn();
    if (g.computer.lastTo() == 35) {
      attacked = true;
      EXPECT_EQ(g.b.board[35], 23);
    }
  }
  EXPECT_TRUE(attacked);
}

TEST(ComputerOpponent, RandomMoveNeverMovesTheFlag) {
  for (std::uint32_t ms = 0; ms < 200; ++ms) {
    // A flag in the open, unthreatened, and one private with nothing to attack.
    Fixture f{{27, 21}, {50, 22}, {63, 1}, {0, 2}};
    f.clockMs = ms;
    f.computer.computerTurn();
    EXPECT_EQ(f.b.board[27], 21) << ms;
    EXPECT_EQ(f.computer.lastFrom(), 50) << ms;
    EXPECT_TRUE(isAdjacent(50, f.computer.lastTo()));
  }
}

// The random move draws from a generator seeded with the millisecond clock at that move: the same
// position at two clock values gives two different moves, and one clock value gives the same move
// whatever the generator drew before.
TEST(ComputerOpponent, RandomMoveReseedsFromTheClockAtEachMove) {
  struct Case {
    std::uint32_t first, second;
  };
  const Case cases[] = {{0, 1}, {1000, 2100}, {2100, 4237}, {123456, 123457}, {0xFFFFFFF0u, 7}};
  // A row of computer privates with nothing to attack and an unthreatened flag: only a random move.
  auto moveAt = [](std::uint32_t ms, int drawnBefore) {
    Fixture f{{0, 21}, {8, 22}, {9, 22}, {10, 22}, {11, 22}, {12, 22}, {13, 22}, {14, 22}, {15, 22}, {56, 2}, {63, 1}};
    for (int i = 0; i < drawnBefore; ++i) f.random.next();
    f.clockMs = ms;
    f.computer.computerTurn();
    return std::pair{f.computer.lastFrom(), f.computer.lastTo()};
  };
  for (const Case& c : cases) {
    EXPECT_NE(moveAt(c.first, 0), moveAt(c.second, 0)) << c.first << " and " << c.second;
    EXPECT_EQ(moveAt(c.first, 0), moveAt(c.first, 17)) << c.first;
  }
}

TEST(ComputerOpponent, RandomMoveWithOnlyTheFlagLeftMakesNoMove) {
  Fixture f{{27, 21}, {63, 1}, {62, 2}};
  f.computer.computerTurn();
  EXPECT_EQ(f.computer.lastFrom(), -1);
  EXPECT_EQ(f.b.board[27], 21);
}

TEST(ComputerOpponent, DefenceThroughAChallengePlaysTheChallengeThenTheMoveSound) {
  struct Sounds : SoundService {
    std::vector<int> ids;
    void playSound(int id, bool) override { ids.push_back(id); }
    void stopSound() override {}
  } sounds;
  Board b;
  b.board[4] = 21;
  b.board[12] = 13;  // player's SPY below the flag
  b.board[13] = 32;  // computer's NUKE beside it
  b.board[60] = 1;
  Random random(1);
  ComputerOpponent computer(b, random, &sounds, [] { return 0u; });
  computer.computerTurn();
  EXPECT_EQ(b.board[12], 32);
  EXPECT_EQ(sounds.ids, (std::vector<int>{171, 164}));
}

}  // namespace
}  // namespace ranqor
