// The computer opponent: one move per turn, chosen by fixed rules in this order: defend the flag,
// make a winning attack, else move a random piece in a random direction. It reads the player's ranks
// straight from the board.
#pragma once

#include <cstdint>
#include <functional>

#include "ranqor/rules.h"

namespace ranqor {

class ComputerOpponent {
 public:
  // `clock` answers the millisecond tick count, which seeds the generator at each random move.
  ComputerOpponent(Board& board, Random& random, SoundService* sounds, std::function<std::uint32_t()> clock)
      : b_(board), random_(random), sounds_(sounds), clock_(std::move(clock)) {}

  // Makes exactly one move. The caller has made sure the game is still running (the computer has its
  // flag and another piece).
  void computerTurn();

  bool defendFlag();
  bool findWinningAttack();
  void randomMove();
  // One of the squares below, above, right and left of `square` is a neighbour holding no computer piece.
  bool hasLegalMove(int square) const;
  // The computer's capture test (computer attacker, player defender): every W or T of the challenge
  // table, except that CORPORAL to GENERAL do not count the BOMBER as capturable, and the FLAG
  // captures only the FLAG.
  bool canCapture(int from, int to) const;

  // The squares of the last move made by `computerTurn` (-1 when it made none).
  int lastFrom() const { return lastFrom_; }
  int lastTo() const { return lastTo_; }

 private:
  void move(int from, int to);

  Board& b_;
  Random& random_;
  SoundService* sounds_;
  std::function<std::uint32_t()> clock_;
  int lastFrom_ = -1;
  int lastTo_ = -1;
};

}  // namespace ranqor
