// The race loop on the race canvas: the per-frame step (controls, contact between bikes, the bikes'
// own step, the camera, the drawn part of the track), the head-up display with laps, check points and
// the clock, the frame-rate reports (start lights, camera cycling, frame-rate text), the buttons, the
// camera views and the panorama behind the scene.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "compat/base/wtext.h"
#include "compat/ui/gdi.h"
#include "compat/ui/ui.h"
#include "velodrift/engine/camera.h"
#include "velodrift/engine/image.h"
#include "velodrift/engine/math_matrix.h"
#include "velodrift/engine/math_scalar.h"
#include "velodrift/engine/mesh.h"
#include "velodrift/engine/node.h"
#include "velodrift/engine/scene3d.h"
#include "velodrift/engine/scene_sprite.h"
#include "velodrift/engine/shape2d.h"
#include "velodrift/engine/sound.h"
#include "velodrift/engine/sprite.h"
#include "velodrift/engine/texture.h"
#include "velodrift/game/game_canvas.h"
#include "velodrift/game/game_frame.h"
#include "velodrift/game/track.h"
#include "velodrift/game/vehicle.h"

using namespace velodrift::engine;

namespace velodrift::game {

namespace {

using velodrift::engine::kKeyDown;
using velodrift::engine::kKeyLeft;
using velodrift::engine::kKeyRight;
using velodrift::engine::kKeyUp;

constexpr float kTwoPi = 6.28318530718f;

// Keeps a rounding error in a normalised vector from pushing asin in drawPanorama outside its
// domain, which would give NaN.
float clampf(float v) { return v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }

// F1 to F8 choose camera views 0 to 7.
constexpr WPARAM kCameraKeys = 8;

// The handheld is held on its side: down alone lowers the steering, up alone raises it; neither or
// both let it return.
Vehicle::Steer steeringOf(DWORD keys) {
  // Steering works on the masked pair, so other keys held at the same time do not matter.
  switch (keys & (kKeyUp | kKeyDown)) {
    case kKeyDown: return Vehicle::Steer::Lower;
    case kKeyUp: return Vehicle::Steer::Raise;
    default: return Vehicle::Steer::Release;
  }
}

// In C++ the remainder of a negative number is negative, hence the second step: wrap(-3, 100) goes
// -3, 97, 97. An empty ring (n of 0 or less) gives 0 instead of dividing by zero.
int wrap(int v, int n) { return n > 0 ? ((v % n) + n) % n : 0; }

std::string oneDecimal(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%1.1f", static_cast<double>(value));
  return text;
}

// Follow mode, distance, blend and offset direction of each camera view; row 0 is the start view (-1).
struct CameraViewRow {
  int mode;
  float distance;
  float blend;
  float x, y, z;
};
// Indexed by view + 1, so the ten rows serve views -1 to 8. A new row needs the range check in
// setCameraView widened with it.
constexpr CameraViewRow kCameraViews[] = {
    {6, 35, 99.5f, 0, 0.2f, -0.9f},  {6, 18, 70, 0, 0.1f, -0.8f},    {6, 30, 20, 0, 0.1f, 0.8f},
    {1, 30, 20, -0.7f, 0.1f, -0.8f}, {1, 30, 20, 0.7f, 0.1f, -0.8f}, {1, 30, 20, -0.7f, 0.1f, 0.8f},
    {1, 30, 20, 0.7f, 0.1f, 0.8f},   {6, 30, 20, 0, 0.4f, -0.5f},    {0, 140, 95, 0, -0.1f, -0.95f},
    {4, 15, 10, 0, 0.1f, -0.9f},
};

}  // namespace

// --- The per-frame step ---

void GameCanvas::update(float dt) {
  // Once an end has been asked for, nothing moves any more. The order below matters: the camera
  // follows the bikes' new positions, and the visible window is worked out from the new camera.
  if (!ready || endAsked >= 0) return;
  if (raceRunning) controlPlayer(dt);
  collideBikes();
  // There are rivalCount + 1 bikes, hence the <= here and in collideBikes. They are stepped even
  // before the start, when controlPlayer is not yet called.
  for (int i = 0; i <= rivalCount; ++i) vehicles[i]->update(dt);
  camera->update(dt);
  updateVisibleSegments();
}

void GameCanvas::controlPlayer(float dt) {
  if (!player->selfDriving && !player->body.airborne) {
    // Left is the throttle and right the brake.
    const DWORD keys = getKeyState();
    // Called on frames without a steering key too, since Release is what lets the steering return.
    player->steer(steeringOf(keys), dt);
    // Both pedals together count as neither. The bike then coasts, and a speed below 10 either way
    // is cut to 0, so a released throttle does not leave it creeping.
    const DWORD pedalKeys = keys & (kKeyLeft | kKeyRight);
    if (pedalKeys == kKeyLeft) player->accelerate(dt);
    else if (pedalKeys == kKeyRight) player->brake(dt);
    else if (std::fabs(player->body.speed) < 10.0f) player->body.speed = 0.0f;
  }
  // The last key is taken even while the bike is airborne or drives itself, so the frame-rate
  // switch works then as well; the camera keys are refused only for a self-driving bike.
  const WPARAM key = takeLastKey();
  if (key == kFrameRateKey) {
    fpsDisplayOn = fpsDisplayOn ? 0 : 1;
    frameTimer.mode = fpsDisplayOn ? FrameTimer::kFree : FrameTimer::kClampOnly;
  } else if (key >= VK_F1 && key < VK_F1 + kCameraKeys && !player->selfDriving) {
    cameraView = static_cast<int>(key - VK_F1);
    setCameraView(cameraView);
  }
}

// Tests each pair once by starting j after i. After a hit the inner loop ends, so bike i meets at
// most one later bike in a frame, though it may already have been the second bike of an earlier
// pair.
void GameCanvas::collideBikes() {
  for (int i = 0; i <= rivalCount; ++i) {
    Vehicle* a = vehicles[i];
    if (!a->node || !a->node->visible) continue;
    for (int j = i + 1; j <= rivalCount; ++j) {
      Vehicle* b = vehicles[j];
      if (!b->node || !b->node->visible) continue;
      Vector3 d;
      d.subtract(a->body.position, b->body.position);
      // Compares squares to spare a root. For two bikes of length 2 the limit is 0.6 * 2 * 2 =
      // 2.4, so they touch when closer than about 1.55.
      if (d.lengthSquared() >= 0.6f * a->length * b->length) continue;
      // With wrongWay set the sign turns, and the bike farther back along the track is the one
      // that gains speed.
      const float c = wrongWay ? -12.0f : 12.0f;
      // The track's direction at j, taken backwards.
      Vector3 back;
      segmentDirection(b->segment, back);
      back.scale(-1.0f);
      Vector3 apart = d;
      if (apart.cosAngle(back) > 0.0f) {  // i is behind j
        // Both new speeds come from the old speed of the bike in front, so the rear one must be
        // written first. With a at 20 behind b at 10, a gets 10 - 12 = -2 and b gets 22; a's own
        // 20 plays no part. The other branch mirrors this.
        a->body.speed = b->body.speed - c;
        b->body.speed = b->body.speed + c;
      } else {
        b->body.speed = a->body.speed - c;
        a->body.speed = a->body.speed + c;
      }
      // The two bikes are turned by the same random angle in opposite directions, so they swing
      // apart.
      const float turn = randomFloat(-0.5f, 0.5f);
      Matrix4 r;
      r.rotationY(turn);
      a->body.matrix.multiply(r);
      r.rotationY(-turn);
      b->body.matrix.multiply(r);
      a->hitTimer = b->hitTimer = 1.0f;
      break;
    }
  }
}

// Picks the window of segments to draw around the player's one and marks the vertices of the track
// and wall meshes to match. It rewrites the flags of the whole track on each call, so no earlier
// state has to be undone.
void GameCanvas::updateVisibleSegments() {
  const int n = segmentCount;
  if (n <= 0 || !trackMesh) return;
  const int s = player->segment;
  const int v = segmentsInView;
  Vector3 along, view;
  // Both vectors point backwards, one along the track and one from the look-at point to the
  // camera. A positive cosine therefore means that the camera looks towards rising segment
  // numbers.
  along.subtract(segmentCentres[s], segmentCentres[wrap(s + 1, n)]);
  view.subtract(camera->position, camera->lookAt);
  if (along.cosAngle(view) > 0.0f) {
    // Four segments are kept behind the player and segmentsInView ahead. With 100 segments, the
    // player on 50 and 20 in view, this shows 46 to 70; looking the other way it shows 30 to 54.
    firstShown = wrap(s - 4, n);
    lastShown = wrap(s + v, n);
  } else {
    firstShown = wrap(s - v, n);
    lastShown = wrap(s + 4, n);
  }
  shownWraps = 0;
  // A window across the end of the track comes out with its ends reversed. From segment 98 of 100
  // with 20 in view it is 94 to 18; the swap stores 18 and 94, and shownWraps tells isSegmentShown
  // to take what lies outside them.
  if (firstShown > lastShown) {
    const int t = firstShown;
    firstShown = lastShown;
    lastShown = t;
    shownWraps = 1;
  }
  for (int i = 0; i < n; ++i) {
    const BYTE flag = isSegmentShown(i) ? 0 : 64;
    // Each segment owns eight consecutive vertices in both meshes. Vertices 0 and 7 of a track
    // segment keep 64 even when it is shown, while the wall uses all eight.
    for (int k = 0; k < 8; ++k) {
      const int at = 8 * i + k;
      if (at < trackMesh->vertexCount()) trackMesh->vertexAt(at)->clipCode = (k == 0 || k == 7) ? 64 : flag;
      if (wallMesh && at < wallMesh->vertexCount()) wallMesh->vertexAt(at)->clipCode = flag;
    }
  }
}

// Both ends count as shown. The answer is only as fresh as the last updateVisibleSegments.
bool GameCanvas::isSegmentShown(int s) const {
  // A window that runs over the end of the track keeps its two ends.
  if (shownWraps) return s <= firstShown || s >= lastShown;
  return s >= firstShown && s <= lastShown;
}

// --- The texts of the race view ---

std::string raceClock(float seconds) {
  // Negative, infinite and NaN times read as zero, and the cap keeps the rounding and the text
  // buffer within bounds.
  const double t = std::isfinite(seconds) && seconds > 0.0f ? std::min(static_cast<double>(seconds), 1.0e7) : 0.0;
  // Rounding to tenths before splitting lets the carry reach the minutes: 59.96 s becomes 600
  // tenths and reads 01:00.0, not 00:60.0. Likewise 83.46 s gives 835 tenths and 01:23.5.
  const long long tenths = std::llround(t * 10.0);
  char text[48];
  std::snprintf(text, sizeof text, "%02lld:%02lld.%lld", tenths / 600, tenths / 10 % 60, tenths % 10);
  return text;
}

// Finds room for a text among the rectangles in taken. At each height, starting from y and moving
// one line at a time, it tries the whole text on one line and then one word per line; the first
// way that fits wins and its places are added to taken.
std::vector<PlacedLine> placeRaceText(const std::u16string& text, int x, int y, bool upward, int viewWidth,
                                      int viewHeight, int lineHeight,
                                      const std::function<int(const std::u16string&)>& widthOf,
                                      std::vector<RECT>& taken) {
  std::vector<std::vector<std::u16string>> ways = {{text}};
  std::vector<std::u16string> words;
  // Splits at blanks; a run of blanks yields no empty word. "LAP:2.5 TM:00:12.3" becomes two
  // words.
  for (size_t at = 0; at <= text.size();) {
    const size_t blank = std::min(text.find(u' ', at), text.size());
    if (blank > at) words.push_back(text.substr(at, blank - at));
    at = blank + 1;
  }
  if (words.size() > 1) ways.push_back(words);
  // Rectangles that merely share an edge do not meet, which lets a line stand directly against a
  // button.
  auto meets = [](const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  };
  // At least 1, or a line height of 0 would keep the search below from ending.
  const int lh = std::max(lineHeight, 1);
  for (int step = 0; step * lh <= viewHeight; ++step) {
    const int edge = upward ? y - step * lh : y + step * lh;
    for (const std::vector<std::u16string>& lines : ways) {
      const int n = static_cast<int>(lines.size());
      // Upward, the edge is the bottom of the block; downward, it is the top.
      const int top = upward ? edge - n * lh : edge;
      if (top < 0 || top + n * lh > viewHeight) continue;
      std::vector<PlacedLine> placed;
      std::vector<RECT> places;
      bool clear = true;
      for (int i = 0; i < n && clear; ++i) {
        const int w = widthOf(lines[static_cast<size_t>(i)]);
        int at = std::max(0, std::min(x, viewWidth - w));
        // A line that meets something is moved left of it, where there is room.
        auto placeAt = [&](int left) { return RECT{left, top + i * lh, left + w + 1, top + (i + 1) * lh + 1}; };
        auto firstMet = [&](const RECT& place) {
          for (const RECT& other : taken)
            if (meets(place, other)) return &other;
          return static_cast<const RECT*>(nullptr);
        };
        const RECT* met = firstMet(placeAt(at));
        // The new left edge makes the line's rectangle end exactly where the obstacle begins. The
        // move may bring it onto another obstacle, so the test is repeated, at most eight times
        // and not past the left border.
        for (int tries = 0; met && tries < 8 && met->left - w - 1 >= 0; ++tries) {
          at = met->left - w - 1;
          met = firstMet(placeAt(at));
        }
        clear = w <= viewWidth && !met;
        placed.push_back({lines[static_cast<size_t>(i)], at, top + i * lh});
        places.push_back(placeAt(at));
      }
      if (!clear) continue;
      // Added only once the whole block fits. A rectangle reaches one pixel into the line below
      // for the shadow, so lines of one block entered earlier would push each other aside.
      taken.insert(taken.end(), places.begin(), places.end());
      return placed;
    }
  }
  // With no room anywhere the text is drawn where it was asked for, overlap or not, and taken
  // stays unchanged.
  return {{text, x, upward ? y - lh : y}};
}

std::vector<RECT> GameCanvas::shownPlaces() const {
  std::vector<RECT> taken = {minimapSquare()};
  if (auto* sprites = dynamic_cast<SceneSprite*>(sceneGUI))
    for (LPCWSTR name : kRaceButtons)
      if (const Sprite* button = sprites->findSprite(name); button && button->visible)
        taken.push_back(
            RECT{button->x - 1, button->y - 1, button->x + button->width + 1, button->y + button->height + 1});
  return taken;
}

// Measures with the font selected in dc at the moment of the call, so the font must be selected
// beforehand and still be selected when the lines are drawn.
std::vector<PlacedLine> GameCanvas::placeText(HDC dc, const std::u16string& text, int x, int y, bool upward,
                                              std::vector<RECT>& taken) const {
  TEXTMETRIC metrics{};
  GetTextMetrics(dc, &metrics);
  auto widthOf = [dc](const std::u16string& line) {
    SIZE size{};
    GetTextExtentPoint32(dc, line.c_str(), static_cast<int>(line.size()), &size);
    return static_cast<int>(size.cx);
  };
  return placeRaceText(text, x, y, upward, viewWidth, viewHeight, static_cast<int>(metrics.tmHeight), widthOf, taken);
}

// --- The head-up display ---

void GameCanvas::drawHud(float dt) {
  // Besides drawing, this method advances the race clock, the check points and the laps, so it
  // must run once a frame with that frame's dt.
  if (!ready || endAsked >= 0) return;
  if (minimap) minimap->draw();
  // The texts of the last frame-rate report stay on the screen until the next report.
  drawReportTexts();
  if (!raceRunning) return;
  if (frame) frame->raceTime += dt;
  // A check point counts only in its turn, and only while the bike moves forward. With wrongWay
  // set the index steps back, stopping at 0.
  if (player->segment == checkpoints[nextCheckpoint] && player->body.speed > 0.0f) {
    nextCheckpoint += wrongWay ? -1 : 1;
    if (nextCheckpoint < 0) nextCheckpoint = 0;
    // Five check points make a lap. The index returns to 0 in the same frame, so the sixth entry
    // of checkpoints is not compared here.
    if (nextCheckpoint == 5) {
      nextCheckpoint = 0;
      const int before = lapsLeft;
      lapsLeft -= 1;
      // The value before the decrement decides: 1 means that the last lap has just been finished.
      if (before == 1) endRace(frame && frame->exercise ? 2 : 1);
    }
  }
  // Half a lap is taken off once three check points are passed: with 3 laps left the display goes
  // from 3.0 to 2.5.
  const float lapFigure = static_cast<float>(lapsLeft) - (nextCheckpoint >= 3 ? 0.5f : 0.0f);
  const std::u16string hud =
      asciiText(("LAP:" + oneDecimal(lapFigure) + " TM:" + raceClock(frame ? frame->raceTime : 0.0f)).c_str());
  HDC dc = backBufferDC();
  if (!dc) return;
  HGDIOBJ oldFont = SelectObject(dc, hudFont);
  // At the bottom left, clear of the exit button, with a pixel of shadow below and right of each line.
  std::vector<RECT> taken = shownPlaces();
  const size_t shown = taken.size();
  const std::vector<PlacedLine> lines = placeText(dc, hud, 4, viewHeight - 2, true, taken);
  // placeText appends to taken, so what follows the first shown entries is this text's own places.
  // drawReportTexts keeps clear of them from the next frame on.
  hudPlaces.assign(taken.begin() + static_cast<std::ptrdiff_t>(shown), taken.end());
  SetBkMode(dc, TRANSPARENT);
  for (const PlacedLine& line : lines) {
    SetTextColor(dc, RGB(0, 0, 0));
    TextOut(dc, line.x + 1, line.y + 1, line.text.c_str(), static_cast<int>(line.text.size()));
    SetTextColor(dc, RGB(255, 255, 0));
    TextOut(dc, line.x, line.y, line.text.c_str(), static_cast<int>(line.text.size()));
  }
  SelectObject(dc, oldFont);
}

// The frame-rate report doubles as the slow clock of the race: it steps the start lights, starts
// the race, changes the view in an exercise and clears the lights away.
void GameCanvas::onFpsReport(float dt) {
  (void)dt;
  if (!ready || endAsked >= 0) return;
  drawFrameRate();
  if (!raceRunning) {
    const int old = lightStep;
    lightStep += 1;
    // The report that brings lightStep from below zero up to 0 leaves the texture alone; steps 1
    // to 3 change it.
    if (old >= 0 && lightStep <= 3 && lightSprite) lightSprite->texture = trafficLights[lightStep];
    if (lightStep == 3) {
      if (WaveSound* whistle = getSound(u"whistle1")) whistle->play(this);
      raceRunning = 1;
      // Replaces the view used during the start with the chosen one.
      setCameraView(cameraView);
    } else if (lightStep == 1 || lightStep == 2) {
      if (WaveSound* whistle = getSound(u"whistle0")) whistle->play(this);
    }
    // Returning here keeps the last light on the screen until the first report after the start.
    return;
  }
  if (frame && frame->exercise) {
    // In an exercise every fourth report moves on to the next view.
    viewCycle = (viewCycle + 1) % 4;
    if (viewCycle == 0) {
      cameraView = (cameraView + 1) % cameraViewCount;
      setCameraView(cameraView);
    }
  }
  // Hiding the lights makes this block run once: it lengthens the report window for the rest of
  // the race and starts the music.
  if (lightSprite && lightSprite->visible) {
    lightSprite->visible = 0;
    frameTimer.reportWindowMs = 2000;
    if (frame && frame->musicOn)
      if (WaveSound* music = getSound(u"track.music")) music->playLooped(this, -1);
  }
}

void GameCanvas::drawFrameRate() {
  // Cleared first, so a display that was switched off disappears with the next report. The sum and
  // the count grow only while it is on.
  rateText.clear();
  if (fpsDisplayOn) {
    fpsSum += frameTimer.fpsExact;
    fpsCount += 1;
    char text[48];
    std::snprintf(text, sizeof text, "%2.1f%s", static_cast<double>(frameTimer.fpsExact),
                  player && player->offRoad ? " offRoad" : "");
    rateText = asciiText(text);
  }
  drawReportTexts();
  if (wrongWaySign) wrongWaySign->visible = wrongWay ? 1 : 0;
}

void GameCanvas::drawReportTexts() {
  HDC dc = backBufferDC();
  if (!dc) return;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  // At the top, clear of the buttons, the minimap, each other and the head-up lines.
  std::vector<RECT> taken = shownPlaces();
  taken.insert(taken.end(), hudPlaces.begin(), hudPlaces.end());
  std::vector<PlacedLine> lines;
  // Placed before the frame rate, which then avoids it, because placeText adds these places to
  // taken.
  if (frame && frame->exercise) lines = placeText(dc, u"[DEMO]", getWidth() - 56, 4, false, taken);
  if (!rateText.empty())
    for (const PlacedLine& line : placeText(dc, rateText, 28, 2, false, taken)) lines.push_back(line);
  for (const PlacedLine& line : lines)
    TextOut(dc, line.x, line.y, line.text.c_str(), static_cast<int>(line.text.size()));
}

// --- The stylus ---

void GameCanvas::onMouse(Window* window, UINT message, WPARAM keys, int x, int y) {
  (void)window, (void)keys, (void)x, (void)y;
  onStylus(message);
}

void GameCanvas::onStylus(UINT message) {
  if (message != kStylusRelease) return;
  Sprite* element = getPressedElement();
  if (!element) return;
  if (orv::base::wstrCmp(element->name, u"fpsButton") == 0) {
    // Posts the key instead of switching the display here; the switch itself is in controlPlayer.
    PostMessage(getHandle(), WM_KEYUP, kFrameRateKey, 0);
  } else if (orv::base::wstrCmp(element->name, u"btnExitRacing") == 0) {
    if (raceRunning) endRace(0);
  }
}

// --- Camera views ---

void GameCanvas::setCameraView(int view) {
  if (!camera || !player) return;
  // Undoes the hiding of view 8 before another view is set. This and the field of view take effect
  // even for a view outside the table, which leaves the follow settings as they were.
  player->setShown(true);
  camera->setFieldOfView(50.0f);
  if (view < -1 || view > 8) return;
  const CameraViewRow& row = kCameraViews[view + 1];
  Vector3 direction(row.x, row.y, row.z);
  camera->setFollow(row.mode, &player->node->transform, row.distance, row.blend, direction);
  if (view == 8) player->setShown(false);
}

// --- The panorama ---

void GameCanvas::afterBackground(Image* target) {
  if (ready && target) drawPanorama(target);
}

// The panorama is turned a quarter like the race's scenes: the camera's heading moves it along the
// picture's height and its pitch and the track's altitude across; the ground colour fills beside it.
void GameCanvas::drawPanorama(Image* target) {
  if (!panoramaImage || !panoramaImage->hasPixels() || !camera) return;
  Vector3 d;
  d.subtract(camera->lookAt, camera->position);
  d.normalize();
  const float sx = clampf(d.x);
  float h;
  // asin alone covers half a turn, so the sign of z picks the other half and the heading runs from
  // 0 to a full turn: x = 1 gives a quarter, z = -1 a half, x = -1 three quarters.
  if (d.z <= 0.0f) h = 3.14159265f - std::asin(sx);
  else if (d.x > 0.0f) h = std::asin(sx);
  else h = kTwoPi + std::asin(sx);
  const int w = panoramaImage->width, ht = panoramaImage->height;
  // A full turn corresponds to the picture's whole height: a quarter turn on a picture 640 high
  // gives row 160.
  const float rows = static_cast<float>(ht) * h / kTwoPi;
  const int s = static_cast<int>(rows);
  int x = static_cast<int>(scaleFloat((averageAltitude - 65.0f) * zoom + static_cast<float>(w) * d.y * 1.6f));
  // The picture may slide left but not right, which would open a gap at the left edge; what is
  // free on its right gets the ground brush.
  if (x > 0) x = 0;
  RECT ground{x + w, 0, target->width, target->height};
  if (backgroundBrush) FillRect(target->dc, &ground, backgroundBrush);
  // One copy ends at row s and a second begins there, so the seam of the turn is closed. With s =
  // 160 the first fills rows 0 to 159 and the second the rest; it is skipped when the seam lies
  // below the target.
  panoramaImage->drawTo(target->dc, x, s - ht, SRCCOPY);
  if (rows < static_cast<float>(target->height)) panoramaImage->drawTo(target->dc, x, s, SRCCOPY);
}

}  // namespace velodrift::game
