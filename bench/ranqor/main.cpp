// Plays 100 seeded games per skill level between the computer opponent and a player making random legal
// moves, and prints the computer's win rate and its mean time per move. Exits with 1 when a higher skill
// level wins less often than a lower one, or a game does not end.
//   ranqor_bench [GAMES] [FIRST_SEED]
#include <cstdio>
#include <cstdlib>

#include "ranqor/selfplay.h"

int main(int argc, char** argv) {
  const int games = argc > 1 ? std::atoi(argv[1]) : 100;
  const unsigned firstSeed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 1;
  if (games <= 0) {
    std::fprintf(stderr, "usage: ranqor_bench [GAMES>0] [FIRST_SEED]\n");
    return 2;
  }
  const char* names[] = {"TRAINING", "EXPERT", "BLITZKRIEG"};
  double previousRate = -1;
  int status = 0;
  std::printf("%-11s %8s %9s %12s %14s\n", "skill", "games", "win rate", "mean moves", "us per move");
  for (int skill = ranqor::Training; skill <= ranqor::Blitzkrieg; ++skill) {
    int wins = 0, unfinished = 0;
    long computerMoves = 0, plies = 0;
    double seconds = 0;
    for (int g = 0; g < games; ++g) {
      ranqor::SelfPlayOptions options;
      options.skill = skill;
      options.seed = firstSeed + static_cast<unsigned>(g);
      const ranqor::SelfPlayResult r = ranqor::playSelfGame(options);
      if (!r.finished) ++unfinished;
      if (r.end == ranqor::GameEnd::PlayerLost) ++wins;
      computerMoves += r.computerMoves;
      plies += r.computerMoves + r.playerMoves;
      seconds += r.computerSeconds;
    }
    const double rate = static_cast<double>(wins) / games;
    const double usPerMove = computerMoves ? seconds * 1e6 / static_cast<double>(computerMoves) : 0;
    std::printf("%-11s %8d %8.1f%% %12.1f %14.3f\n", names[skill], games, rate * 100,
                static_cast<double>(plies) / games, usPerMove);
    if (unfinished) {
      std::printf("  %d game(s) did not end\n", unfinished);
      status = 1;
    }
    if (rate < previousRate) {
      std::printf("  %s wins less often than the level below it\n", names[skill]);
      status = 1;
    }
    previousRate = rate;
  }
  return status;
}
