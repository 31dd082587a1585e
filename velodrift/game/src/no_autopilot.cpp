// The game as it ships: in a normal race the player rides the bike.
#include "velodrift/game/autopilot.h"

namespace velodrift::game {

bool autopilotRides() { return false; }

}  // namespace velodrift::game
