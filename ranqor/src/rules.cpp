/*
 * Holds the rules of play: who wins a challenge, which squares touch, how an attack changes the
 * board, when the game ends and how the armies are dealt. The board is an 8 by 8 array stored row
 * by row, with codes 1 to 16 for the player and 21 to 36 for the computer, which rankOf folds onto
 * one scale. Attacks by both sides run through resolveAttack, which asks challenge for the outcome
 * and updates lastKilled.
 */
#include "ranqor/rules.h"

namespace ranqor {

namespace {

// Row: attacker rank 1..16, column: defender rank 1..16. W attacker wins, T both removed, L attacker removed.
constexpr const char* kChallengeTable[kRanks] = {
    "WLLLLLLLLLLLLLLL",  // FLAG
    "WTLLLLLLLLWWWLLW",  // PRIVATE
    "WWTLLLLLLWWLWLLW",  // CORPORAL
    "WWWTLLLLLWWLWLLW",  // SERGEANT
    "WWWWTLLLLWWLWLLW",  // LT
    "WWWWWTLLLWWLWLLW",  // CAPTAIN
    "WWWWWWTLLWWLWLLW",  // MAJOR
    "WWWWWWWTLWWLWLLW",  // COLONEL
    "WWWWWWWWTWWLWLLW",  // GENERAL
    "WWLLLLLLLTLLLWWL",  // BOMBER
    "WLLLLLLLLWTLLWWL",  // SATELLITE
    "WLWWWWWWWWWTWWWW",  // NUKE
    "WLLLLLLLLWWLTWWW",  // SPY
    "WWWWWWWWWLLLLTTL",  // TANK
    "WWWWWWWWWLLLLTTL",  // BATTLESHIP
    "WLLLLLLLLWWLLWWT",  // MISSILE
};

constexpr const char16_t* kRankNames[kRanks] = {
    u"FLAG",    u"PRIVATE", u"CORPORAL",  u"SERGEANT", u"LT",  u"CAPTAIN", u"MAJOR",      u"COLONEL",
    u"GENERAL", u"BOMBER",  u"SATELLITE", u"NUKE",     u"SPY", u"TANK",    u"BATTLESHIP", u"MISSILE",
};

}  // namespace

// These 23 codes and the flag fill the 24 squares of a side's three rows exactly. One more would
// leave the placing loops searching for a free square without end.
const std::array<std::int32_t, 23> kDeploymentOrder = {2, 2,  2,  2,  2,  2,  3,  4,  5,  6,  7, 8,
                                                       9, 13, 13, 14, 10, 16, 16, 11, 11, 12, 15};

Outcome challenge(int attackerRank, int defenderRank) {
  if (attackerRank < 1 || attackerRank > kRanks || defenderRank < 1 || defenderRank > kRanks) return Outcome::Loss;
  // The attacker picks the row, so a pair has two cells to keep in step: PRIVATE on NUKE is
  // [1][11], W, and NUKE on PRIVATE is [11][1], L.
  switch (kChallengeTable[attackerRank - 1][defenderRank - 1]) {
    case 'W': return Outcome::Win;
    case 'T': return Outcome::Tie;
    default: return Outcome::Loss;
  }
}

int challengeSound(int attackerRank) {
  return (attackerRank >= 1 && attackerRank <= 9) || attackerRank == 13 ? kSoundChallengeSoldier
                                                                        : kSoundChallengeWeapon;
}

int rankOf(std::int32_t code) {
  if (code >= 1 && code <= 16) return code;
  if (code >= 21 && code <= 36) return code - kComputerOffset;
  return 0;
}

const char16_t* rankName(std::int32_t code) {
  int rank = rankOf(code);
  return rank ? kRankNames[rank - 1] : nullptr;
}

bool isAdjacent(int a, int b) {
  if (a < 0 || a >= kSquares || b < 0 || b >= kSquares) return false;
  // A square counts as adjacent to itself. The sideways tests below also check the column, since 7
  // and 8 differ by one yet lie in different rows.
  if (a == b || b == a - 8 || b == a + 8) return true;
  if (b == a - 1 && a % 8 != 0) return true;
  if (b == a + 1 && a % 8 != 7) return true;
  return false;
}

// Overwrites whatever stood on the target. The two squares must differ, or the piece is erased.
void Board::movePiece(int from, int to) {
  board[to] = board[from];
  board[from] = kEmpty;
}

void Board::swapPieces(int a, int b) {
  std::int32_t t = board[a];
  board[a] = board[b];
  board[b] = t;
}

void Board::resolvePlayerAttack(int from, int to, SoundService* sounds) { resolveAttack(from, to, true, sounds); }

void Board::resolveComputerAttack(int from, int to, SoundService* sounds) { resolveAttack(from, to, false, sounds); }

void Board::resolveAttack(int from, int to, bool byPlayer, SoundService* sounds) {
  if (board[to] == kEmpty) {
    if (sounds) sounds->playSound(kSoundMove, false);
    movePiece(from, to);
    if (byPlayer) lastKilled = 0;
    return;
  }
  const std::int32_t attacker = board[from];
  const std::int32_t defender = board[to];
  const int attackerRank = rankOf(attacker);
  if (sounds) sounds->playSound(challengeSound(attackerRank), false);
  const Outcome outcome = challenge(attackerRank, rankOf(defender));
  switch (outcome) {
    case Outcome::Win: movePiece(from, to); break;
    case Outcome::Tie: board[from] = board[to] = kEmpty; break;
    case Outcome::Loss: board[from] = kEmpty; break;
  }
  // A win or tie by the player records the piece taken, a loss kFailedAttack. For the computer its
  // own lost piece is recorded, and a win leaves the old value.
  if (byPlayer) {
    lastKilled = outcome == Outcome::Loss ? kFailedAttack : defender;
  } else if (outcome != Outcome::Win) {
    lastKilled = attacker;
  }
}

GameEnd Board::gameEnd(std::int32_t movesLeft) const {
  bool computerFlag = false, computerOther = false, playerFlag = false, playerOther = false;
  for (std::int32_t code : board) {
    if (code == kComputerFlag) computerFlag = true;
    else if (code >= 22 && code <= 36) computerOther = true;
    else if (code == kPlayerFlag) playerFlag = true;
    else if (code >= 2 && code <= 16) playerOther = true;
  }
  // Tested first, so if a tie removes the last piece beside the flag on both sides, the player
  // wins.
  if (!computerFlag || !computerOther) return GameEnd::PlayerWon;
  // With 0 moves left the game still goes on; -1 loses it.
  if (!playerFlag || !playerOther || movesLeft < 0) return GameEnd::PlayerLost;
  return GameEnd::None;
}

void Board::deployAtRandom(Random& random) {
  board.fill(kEmpty);
  // Flags go first, while their back rows are still empty.
  placeFlags(random);
  for (std::int32_t code : kDeploymentOrder) placePlayerPiece(code, random);
  for (std::int32_t code : kDeploymentOrder) placeComputerPiece(code + kComputerOffset, random);
}

void Board::placeFlags(Random& random) {
  board[random.below(8)] = kComputerFlag;
  board[56 + random.below(8)] = kPlayerFlag;
}

void Board::placePlayerPiece(std::int32_t code, Random& random) {
  for (;;) {
    int k = random.below(24);
    if (board[40 + k] == kEmpty) {
      board[40 + k] = code;
      return;
    }
  }
}

void Board::placeComputerPiece(std::int32_t code, Random& random) {
  // Redraws until a free square among 0 to 23 comes up; the last piece has just one left.
  for (;;) {
    int k = random.below(24);
    if (board[k] == kEmpty) {
      board[k] = code;
      return;
    }
  }
}

}  // namespace ranqor
