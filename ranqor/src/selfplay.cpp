/*
 * Plays a whole game without a screen: random legal moves for the player against the real
 * ComputerOpponent. Each round is one player move and one computer move on the same Board, with
 * the end of the game tested after each. Callbacks receive the deployed board and each move with
 * the board before and after it.
 */
#include "ranqor/selfplay.h"

#include <chrono>

#include "ranqor/opponent.h"

namespace ranqor {

int playerMoves(const Board& board, std::array<std::pair<int, int>, 4 * kSquares>& out) {
  int count = 0;
  for (int from = 0; from < kSquares; ++from) {
    if (!board.isPlayerPiece(from)) continue;
    // The offsets are raw: 7 + 1 would be the next row and 3 - 8 is negative. isAdjacent is
    // therefore tested first, before the target is used to read the board.
    for (int to : {from + 8, from - 8, from + 1, from - 1})
      if (isAdjacent(from, to) && !board.isPlayerPiece(to)) out[count++] = {from, to};
  }
  return count;
}

SelfPlayResult playSelfGame(const SelfPlayOptions& options) {
  SelfPlayResult result;
  Board board;
  Random computerRandom(options.seed);
  // The player draws from a second generator, also derived from the seed, so its choices do not
  // use up numbers of the computer's.
  Random playerRandom(options.seed * 2654435761u + 12345u);
  board.deployAtRandom(computerRandom);
  if (options.onDeployed) options.onDeployed(board);
  // The computer's clock: each of its moves comes a little more than the thinking delay after the last.
  std::uint32_t clockMs = options.seed * 7919u;
  // The clock is captured by reference, so the computer sees each later addition to clockMs.
  ComputerOpponent computer(board, computerRandom, nullptr, [&clockMs] { return clockMs; });
  std::int32_t movesLeft = options.blitzLimit;

  std::array<std::pair<int, int>, 4 * kSquares> moves;
  PlayedMove played;
  // A round counts as two plies and is not split: a maxPlies of 5 still plays three rounds.
  for (int ply = 0; ply < options.maxPlies; ply += 2) {
    const int count = playerMoves(board, moves);
    if (count == 0) break;
    const auto [from, to] = moves[playerRandom.below(count)];
    played.byComputer = false;
    played.from = from;
    played.to = to;
    played.before = board.board;
    board.resolvePlayerAttack(from, to, nullptr);
    played.after = board.board;
    ++result.playerMoves;
    if (options.skill == Blitzkrieg) --movesLeft;
    if (options.onMove) options.onMove(played);
    if ((result.end = board.gameEnd(movesLeft)) != GameEnd::None) break;

    played.byComputer = true;
    played.before = board.board;
    clockMs += 2137;
    const auto start = std::chrono::steady_clock::now();
    computer.computerTurn();
    result.computerSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    played.after = board.board;
    ++result.computerMoves;
    // The computer's squares are known only after its turn.
    played.from = computer.lastFrom();
    played.to = computer.lastTo();
    if (options.onMove) options.onMove(played);
    if ((result.end = board.gameEnd(movesLeft)) != GameEnd::None) break;
  }
  result.finished = result.end != GameEnd::None;
  result.movesLeft = movesLeft;
  return result;
}

}  // namespace ranqor
