// The rules of the board game: piece codes and ranks, the neighbour rule, moves and challenges,
// the end-of-game test and the random deployment of both sides.
#pragma once

#include <array>
#include <cstdint>

namespace ranqor {

constexpr int kSquares = 64;
constexpr std::int32_t kEmpty = 0;
constexpr std::int32_t kPlayerFlag = 1;
constexpr std::int32_t kComputerFlag = 21;
constexpr std::int32_t kComputerOffset = 20;  // computer code = rank + 20
constexpr std::int32_t kFailedAttack = 99;    // shown as "FAILED" after "Killed :"
constexpr int kRanks = 16;

// Sound resources the rules play.
enum SoundId : int {
  kSoundClick = 159,
  kSoundTitleMusic = 161,
  kSoundMove = 164,
  kSoundChallengeSoldier = 170,
  kSoundChallengeWeapon = 171,
  kSoundSelect = 312,
  kSoundResultsMusic = 384,
};

// Where the rules send their sounds. One-shot sounds return when they have ended.
class SoundService {
 public:
  virtual ~SoundService() = default;
  virtual void playSound(int id, bool loop) = 0;
  virtual void stopSound() = 0;
};

enum class Outcome { Win, Tie, Loss };  // seen from the attacker
enum class GameEnd { None, PlayerWon, PlayerLost };
enum SkillLevel : std::int32_t { Training = 0, Expert = 1, Blitzkrieg = 2 };

// The settlement of a challenge between two ranks (1 FLAG .. 16 MISSILE), the same for both sides.
Outcome challenge(int attackerRank, int defenderRank);
// The one-shot sound that opens a challenge by a piece of this rank.
int challengeSound(int attackerRank);
// Rank of a piece code: the code for the player, code - 20 for the computer, 0 for anything else.
int rankOf(std::int32_t code);
// Rank name as shown in the side panel ("FLAG" .. "MISSILE") for a player or computer code; null otherwise.
const char16_t* rankName(std::int32_t code);
// True when a equals b or b is the square above, below, left or right of a in the same row.
bool isAdjacent(int a, int b);

// The standard pseudo-random generator of the platform's C library: a linear congruential
// generator answering 0..32767.
class Random {
 public:
  explicit Random(std::uint32_t seed = 1) : state_(seed) {}
  void seed(std::uint32_t s) { state_ = s; }
  int next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFF);
  }
  int below(int n) { return next() % n; }

 private:
  std::uint32_t state_;
};

// The 8 x 8 board and the piece shown after "Killed :". Square n lies in column n % 8 and row n / 8;
// row 0 is the computer's back rank, row 7 the player's.
struct Board {
  std::array<std::int32_t, kSquares> board{};
  std::int32_t lastKilled = 0;

  std::int32_t at(int square) const { return square >= 0 && square < kSquares ? board[square] : kEmpty; }
  bool isPlayerPiece(int square) const { return at(square) >= 1 && at(square) <= 16; }
  bool isComputerPiece(int square) const { return at(square) >= 21 && at(square) <= 36; }
  bool isPlayerFlag(int square) const { return at(square) == kPlayerFlag; }
  bool isComputerFlag(int square) const { return at(square) == kComputerFlag; }

  void movePiece(int from, int to);
  void swapPieces(int a, int b);
  // A move of the piece on `from` onto the neighbouring square `to`: a plain move when `to` is empty,
  // else a challenge settled by the table. Sounds go to `sounds` when it is not null.
  void resolvePlayerAttack(int from, int to, SoundService* sounds);
  void resolveComputerAttack(int from, int to, SoundService* sounds);
  // PlayerWon when the computer's flag is gone or the computer has only its flag; else PlayerLost when
  // the player's flag is gone, the player has only its flag, or `movesLeft` is below 0.
  GameEnd gameEnd(std::int32_t movesLeft) const;

  // Both sides at random on their first three rows, each flag on its back rank. The generator is
  // seeded once per game by the caller and runs on through every placement.
  void deployAtRandom(Random& random);
  void placeFlags(Random& random);
  void placePlayerPiece(std::int32_t code, Random& random);
  void placeComputerPiece(std::int32_t code, Random& random);

 private:
  void resolveAttack(int from, int to, bool byPlayer, SoundService* sounds);
};

// The 23 pieces of a side besides its flag, in the order they are placed (player codes).
extern const std::array<std::int32_t, 23> kDeploymentOrder;

}  // namespace ranqor
