// The settings of "gsetting.properties".
#include "velodrift/game/settings.h"

#include "compat/base/wtext.h"
#include "compat/ui/ui.h"
#include "velodrift/engine/properties.h"
#include "velodrift/game/game_frame.h"

using namespace velodrift::engine;

namespace velodrift::game {

GameSettings readSettings(Properties& settings) {
  GameSettings s;
  s.soundEffects = settings.getAttributeInt(u"soundEffect", u"selected") == 0;
  s.orientation = settings.getAttributeInt(u"orientation", u"selected");
  s.zoom = settings.getAttributeInt(u"renderingQuality", u"selected") == 1 ? 0.5f : 1.0f;
  // 3 is the settings page's "Full", the whole screen, as a missing value is. Beyond it the inset would
  // leave little or nothing of the view; below -1 it would grow past the screen.
  int windowSize = settings.getAttributeInt(u"windowSize", u"selected");
  if (windowSize == kFullRaceView) windowSize = -1;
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
  // A missing store gives the defaults; one that is there and cannot be read (a pipe, an endless line)
  // gives them too, and is said once a run.
  static bool said = false;
  if (!settings.load(guiFolder(), kSettingsFile) && !said && onGuiStore(kSettingsFile)) {
    said = true;
    MessageBox(nullptr,
               orv::base::wstrPrintf(u"The settings \"%s\" cannot be read: %s. The game plays with the defaults.",
                                     kSettingsFile, settings.lastError())
                   .c_str(),
               u"Velodrift", MB_OK | MB_ICONEXCLAMATION);
  }
  return readSettings(settings);
}

}  // namespace velodrift::game
