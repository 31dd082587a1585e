// The settings of "gsetting.properties".
#include "velodrift/game/settings.h"

#include "velodrift/engine/properties.h"
#include "velodrift/game/game_frame.h"

using namespace velodrift::engine;

namespace velodrift::game {

GameSettings readSettings(Properties& settings) {
  GameSettings s;
  s.soundEffects = settings.getAttributeInt(u"soundEffect", u"selected") == 0;
  s.orientation = settings.getAttributeInt(u"orientation", u"selected");
  s.zoom = settings.getAttributeInt(u"renderingQuality", u"selected") == 1 ? 0.5f : 1.0f;
  // Beyond 2 the inset would leave little or nothing of the view; below -1 it would grow past the screen.
  int windowSize = settings.getAttributeInt(u"windowSize", u"selected");
  if (windowSize > 2) windowSize = 2;
  if (windowSize < -1) windowSize = -1;
  s.insetSteps = windowSize + 1;
  s.decorOn = !settings.getAttributeBool(u"trackDecor", u"selected");
  static const float kSensitivity[] = {0.5f, 1.0f, 2.0f};
  const int steering = settings.getAttributeInt(u"strSensitivity", u"selected");
  s.sensitivity = steering >= 0 && steering <= 2 ? kSensitivity[steering] : 1.0f;
  return s;
}

GameSettings loadSettings() {
  Properties settings;
  settings.load(guiFolder(), kSettingsFile);
  return readSettings(settings);
}

}  // namespace velodrift::game
