// The "ARG:" command line a relaunched instance is started with, read into what it asks for. Fields
// are read with widths (numbers of at most nine digits; the name that ends a race's or a scoreboard's
// argument is the rest of it, blanks and all, at most 32 characters of a rider's and 64 of a track's),
// so an argument from outside can only ask for what the grammar offers.
#pragma once

#include <string>

#include "compat/base/types.h"

namespace velodrift::game {

enum class Request {
  Cover,       // no argument, or a page name that is not a plain file name
  Page,        // the page file `page` + ".properties" of the GUI folder
  Scoreboard,  // "scoreboard/fps,track"
  Race,        // "goNow/..." or "exerciseNow/kind,vehicle,track,music,name"
  Intro,       // a race argument that does not parse
};

inline constexpr int kMaxPlayerName = 32;
inline constexpr int kMaxTrackName = 64;

struct GameArgument {
  Request request = Request::Cover;
  std::u16string page;
  // Race.
  bool exercise = false;
  int kind = 0;  // 0 superbike, 1 crossbike
  int vehicle = 0;
  int track = 0;
  int music = 0;  // 1 with track music
  std::u16string name;
  // Scoreboard.
  float fps = -1.0f;
  std::u16string scoreTrack;
};

// The text after "ARG:" (null or empty: a start by the user).
GameArgument parseArgument(LPCWSTR argument);

// A whole number of at most nine digits with an optional sign, leading blanks skipped; false when
// there is none. *at moves past it.
bool readNumber(LPCWSTR* at, int* value);

}  // namespace velodrift::game
