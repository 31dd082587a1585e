// The test build of the program: the player's bike rides every race by itself.
#include "velodrift/game/autopilot.h"

namespace velodrift::game {

bool autopilotRides() { return true; }

}  // namespace velodrift::game
