// Whether the player's bike rides by itself in a normal race (an exercise race always rides itself).
// The game answers no (src/no_autopilot.cpp, linked into the program); the test build of the program
// answers yes (testing/src/autopilot.cpp), so that a race runs to the scoreboard unattended. Exactly one
// of the two is linked beside velodrift_game.
#pragma once

namespace velodrift::game {

bool autopilotRides();

}  // namespace velodrift::game
