// Checks shared by the game's tests.
#pragma once

#include <gtest/gtest.h>

#include <map>

#include "ranqor/rules.h"

namespace ranqor {

// Rows: attacker FLAG .. MISSILE; columns: defender FLAG .. MISSILE.
inline const char* const kChallengeExpected[16] = {
    "WLLLLLLLLLLLLLLL", "WTLLLLLLLLWWWLLW", "WWTLLLLLLWWLWLLW", "WWWTLLLLLWWLWLLW",
    "WWWWTLLLLWWLWLLW", "WWWWWTLLLWWLWLLW", "WWWWWWTLLWWLWLLW", "WWWWWWWTLWWLWLLW",
    "WWWWWWWWTWWLWLLW", "WWLLLLLLLTLLLWWL", "WLLLLLLLLWTLLWWL", "WLWWWWWWWWWTWWWW",
    "WLLLLLLLLWWLTWWW", "WWWWWWWWWLLLLTTL", "WWWWWWWWWLLLLTTL", "WLLLLLLLLWWLLWWT",
};

// Both sides fill their first three rows with exactly their pieces, each flag on its back rank.
inline void expectLegalDeployment(const Board& b) {
  std::map<int, int> player, computer;
  for (int n = 0; n < 64; ++n) {
    const int code = b.board[n];
    if (n < 24) {
      ASSERT_TRUE(b.isComputerPiece(n)) << n;
      ++computer[code - 20];
    } else if (n < 40) {
      ASSERT_EQ(code, 0) << n;
    } else {
      ASSERT_TRUE(b.isPlayerPiece(n)) << n;
      ++player[code];
    }
  }
  const std::map<int, int> composition = {{1, 1}, {2, 6},  {3, 1},  {4, 1},  {5, 1},  {6, 1},  {7, 1},  {8, 1},
                                          {9, 1}, {10, 1}, {11, 2}, {12, 1}, {13, 2}, {14, 1}, {15, 1}, {16, 2}};
  EXPECT_EQ(player, composition);
  EXPECT_EQ(computer, composition);
  int computerFlag = -1, playerFlag = -1;
  for (int n = 0; n < 64; ++n) {
    if (b.board[n] == 21) computerFlag = n;
    if (b.board[n] == 1) playerFlag = n;
  }
  EXPECT_LT(computerFlag, 8);
  EXPECT_GE(playerFlag, 56);
}

}  // namespace ranqor
