// Whole games between the computer opponent and a player that makes random legal moves, for tests and
// the benchmark tool.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "ranqor/rules.h"

namespace ranqor {

struct PlayedMove {
  bool byComputer = false;
  int from = 0;
  int to = 0;
  std::array<std::int32_t, kSquares> before{};
  std::array<std::int32_t, kSquares> after{};
};

struct SelfPlayOptions {
  std::int32_t skill = Training;
  std::int32_t blitzLimit = 10;
  std::uint32_t seed = 1;
  int maxPlies = 20000;  // a safety net; a game that reaches it reports `finished` false
  std::function<void(const Board&)> onDeployed;
  std::function<void(const PlayedMove&)> onMove;
};

struct SelfPlayResult {
  GameEnd end = GameEnd::None;
  bool finished = false;
  int playerMoves = 0;
  int computerMoves = 0;
  double computerSeconds = 0;  // time spent in the computer's turns
  std::int32_t movesLeft = 0;
};

// Every legal move of the player: a player piece onto a neighbouring square that holds no player piece.
int playerMoves(const Board& board, std::array<std::pair<int, int>, 4 * kSquares>& out);

// Plays one game to its end as the play screen would: the player moves (counting down the moves left in
// BLITZKRIEG), the end test runs, the computer answers, the end test runs again.
SelfPlayResult playSelfGame(const SelfPlayOptions& options);

}  // namespace ranqor
