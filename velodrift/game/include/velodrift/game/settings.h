// The settings the game keeps in "gsetting.properties", which is at once the settings page of the
// menus: each setting is the "selected" attribute of its key, the index of the chosen option.
#pragma once

#include "compat/base/types.h"

namespace velodrift::engine {
class Properties;
}  // namespace velodrift::engine

namespace velodrift::game {

// The "windowSize" of the settings page's "Full" race view: the whole screen, as a missing value is.
inline constexpr int kFullRaceView = 3;

struct GameSettings {
  bool soundEffects = false;  // "soundEffect" 0: on; anything else (a missing one reads -1): off
  int orientation = -1;       // "orientation": read, no effect
  float zoom = 1.0f;          // "renderingQuality" 1: 0.5, else 1.0
  int insetSteps = 0;         // "windowSize" + 1, the value held to -1 .. 2 (missing or 3: the whole screen)
  bool decorOn = true;        // "trackDecor" read as a boolean, negated: on (false or missing) builds the walls
  float sensitivity = 1.0f;   // "strSensitivity" 0, 1, 2: 0.5, 1.0, 2.0; anything else 1.0
};

// The settings of the store (defaults where keys or attributes are missing).
GameSettings readSettings(velodrift::engine::Properties& settings);
// Loads guiFolder's settings file; defaults when it cannot be read.
GameSettings loadSettings();

}  // namespace velodrift::game
