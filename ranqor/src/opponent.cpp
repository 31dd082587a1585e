/*
 * Chooses and plays the computer's turn by trying three plans in falling order of urgency: rescue
 * the flag, capture a neighbouring player piece, or step at random. The first two return true when
 * they have acted, which ends the turn. Ordinary moves go through move(), which records both
 * squares and lets the board settle the challenge, while flag steps in defendFlag change the board
 * directly.
 */
#include "ranqor/opponent.h"

namespace ranqor {

void ComputerOpponent::computerTurn() {
  lastFrom_ = lastTo_ = -1;
  if (defendFlag()) {
    // movePiece is silent, so a step by the flag gets its sound here.
    if (sounds_) sounds_->playSound(kSoundMove, false);
    return;
  }
  if (findWinningAttack()) return;
  randomMove();
}

void ComputerOpponent::move(int from, int to) {
  lastFrom_ = from;
  lastTo_ = to;
  b_.resolveComputerAttack(from, to, sounds_);
}

bool ComputerOpponent::hasLegalMove(int square) const {
  for (int target : {square + 8, square - 8, square + 1, square - 1})
    if (isAdjacent(square, target) && !b_.isComputerPiece(target)) return true;
  return false;
}

bool ComputerOpponent::canCapture(int from, int to) const {
  if (!b_.isPlayerPiece(to)) return false;
  const int attacker = rankOf(b_.at(from));
  const int defender = rankOf(b_.at(to));
  if (attacker == 1) return defender == 1;
  // CORPORAL to GENERAL hold back from a BOMBER, although the challenge table would let them win.
  if (attacker >= 3 && attacker <= 9 && defender == 10) return false;
  // A tie passes too: rank 5 against rank 5 is accepted although both pieces leave.
  return challenge(attacker, defender) != Outcome::Loss;
}

bool ComputerOpponent::findWinningAttack() {
  // Counting down from square 63 tries the pieces nearest the player's side first, and the first
  // capture found is played without comparing it with others.
  for (int a = kSquares - 1; a >= 0; --a) {
    if (!b_.isComputerPiece(a) || !hasLegalMove(a)) continue;
    for (int target : {a + 8, a - 8, a + 1, a - 1}) {
      if (b_.isPlayerPiece(target) && isAdjacent(a, target) && canCapture(a, target)) {
        move(a, target);
        return true;
      }
    }
  }
  return false;
}

bool ComputerOpponent::defendFlag() {
  int c = -1;
  for (int n = 0; n < kSquares; ++n) {
    if (b_.isComputerFlag(n)) {
      c = n;
      break;
    }
  }
  if (c < 0) return false;

  struct Threat {
    int square;
    int escapes[3];
  };
  const Threat threats[4] = {
      {c + 8, {c - 8, c - 1, c + 1}},  // below
      {c + 1, {c - 8, c - 1, c + 8}},  // right
      {c - 1, {c - 8, c + 1, c + 8}},  // left
      {c - 8, {c + 8, c + 1, c - 1}},  // above
  };
  for (const Threat& threat : threats) {
    const int e = threat.square;
    if (!isAdjacent(c, e) || !b_.isPlayerPiece(e)) continue;
    if (b_.isPlayerFlag(e)) {
      lastFrom_ = c;
      lastTo_ = e;
      b_.movePiece(c, e);
      return true;
    }
    for (int l : {e + 1, e - 1, e + 8, e - 8}) {
      if (b_.isComputerPiece(l) && !b_.isComputerFlag(l) && isAdjacent(e, l) && canCapture(l, e)) {
        move(l, e);
        return true;
      }
    }
    // The flag runs when no neighbour of the threat can take it. If no escape square passes, the
    // next threat is tried.
    for (int h : threat.escapes) {
      if (!isAdjacent(c, h) || b_.at(h) != kEmpty) continue;
      // The four squares around h are taken by index, so a square at the other end of the
      // neighbouring row counts as well.
      if (b_.isPlayerPiece(h + 1) || b_.isPlayerPiece(h + 8) || b_.isPlayerPiece(h - 1) || b_.isPlayerPiece(h - 8))
        continue;
      lastFrom_ = c;
      lastTo_ = h;
      b_.movePiece(c, h);
      return true;
    }
  }
  return false;
}

void ComputerOpponent::randomMove() {
  random_.seed(clock_());
  bool any = false;
  // Guards the two drawing loops below, which would not end without a movable piece. In that case
  // lastFrom_ and lastTo_ stay -1.
  for (int n = 0; n < kSquares && !any; ++n) any = b_.isComputerPiece(n) && !b_.isComputerFlag(n) && hasLegalMove(n);
  if (!any) return;  // only the flag is left: the game is over
  int d;
  do {
    d = random_.below(kSquares);
  } while (!b_.isComputerPiece(d) || b_.isComputerFlag(d) || !hasLegalMove(d));
  for (;;) {
    const int k = random_.below(4);
    const int target = k == 0 ? d + 8 : k == 1 ? d - 8 : k == 2 ? d + 1 : d - 1;
    if (isAdjacent(d, target) && !b_.isComputerPiece(target)) {
      move(d, target);
      return;
    }
  }
}

}  // namespace ranqor
