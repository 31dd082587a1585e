// The race canvas's life: construction, the frame timer, the race set-up with its progress panel, the
// shared head-up image, the release, and race ends asked for in the middle of a step.
#include "velodrift/game/game_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "compat/base/wtext.h"
#include "compat/ui/gdi.h"
#include "compat/ui/ui.h"
#include "velodrift/engine/camera.h"
#include "velodrift/engine/collision.h"
#include "velodrift/engine/image.h"
#include "velodrift/engine/math_scalar.h"
#include "velodrift/engine/node.h"
#include "velodrift/engine/renderer.h"
#include "velodrift/engine/scene2d.h"
#include "velodrift/engine/scene3d.h"
#include "velodrift/engine/scene_sprite.h"
#include "velodrift/engine/sprite.h"
#include "velodrift/engine/texture.h"
#include "velodrift/game/autopilot.h"
#include "velodrift/game/game_frame.h"
#include "velodrift/game/settings.h"
#include "velodrift/game/track.h"
#include "velodrift/game/vehicle.h"

using namespace velodrift::engine;

namespace velodrift::game {

namespace {

constexpr LPCWSTR kRacePage = u"VDCanvas.properties";

}  // namespace

GameCanvas::GameCanvas(GameFrame* owner) : Canvas(u"gameCanvas", 1.0f), frame(owner) {
  setHollowBackground();
  setMouseListener(this);
  setKeyListener(this);
  resourcesFolder = game::resourcesFolder();
}

GameCanvas::~GameCanvas() { releaseRace(); }

void GameCanvas::onCreate() {
  Canvas::onCreate();
  frameTimer.reportWindowMs = 1000;
  frameTimer.mode = FrameTimer::kClampOnly;
  frameTimer.targetFps = 8;
  cameraViewCount = 8;
  cameraView = 0;
  viewCycle = 0;
  fpsDisplayOn = 0;
  fpsSum = 0.0f;
  fpsCount = 0;
}

void GameCanvas::onDestroy() {
  releaseRace();
  Canvas::onDestroy();
}

void GameCanvas::onTimer() {
  Canvas::onTimer();
  endAskedRace();
}

void GameCanvas::onMouse(UINT message, WPARAM keyFlags, int x, int y, int phase) {
  Canvas::onMouse(message, keyFlags, x, y, phase);
  if (phase == 1) endAskedRace();
}

void GameCanvas::endRace(int outcome) {
  if (endAsked < 0) endAsked = outcome;
}

void GameCanvas::endAskedRace() {
  if (endAsked < 0 || !frame) return;
  const int outcome = endAsked;
  endAsked = -1;
  ready = 0;  // nothing of the race runs again while the frame ends it
  frame->endRace(outcome);
}

// --- Set-up ---

void GameCanvas::setupRace(const std::vector<std::u16string>& paintings, const std::vector<std::u16string>& tracks,
                           int vehicleIndex, int paintingCount, int trackIndex, LPCWSTR racer) {
  // 1. Settings, zoom and the race view's inset.
  raceRunning = 0;
  const GameSettings settings = loadSettings();
  setZoom(settings.zoom);
  insetSteps = settings.insetSteps;
  const int screenW = frame ? frame->getWidth() : getWidth(), screenH = frame ? frame->getHeight() : getHeight();
  const int stepW = screenW / 8, stepH = screenH / 8;
  move(insetSteps * stepW, insetSteps * stepH, screenW - 2 * insetSteps * stepW, screenH - 2 * insetSteps * stepH);
  if (OffscreenBitmap* back = getBackBuffer()) back->image()->fill(0);  // made anew at the new size
  viewWidth = getWidth();
  viewHeight = getHeight();
  scale = static_cast<float>(viewWidth) / 240.0f;
  // 2.
  decorOn = settings.decorOn ? 1 : 0;
  sensitivity = settings.sensitivity;
  // 3. The head-up font.
  hudFontHeight = scaleInt(18);
  ownHudFont_ = CreateFont(hudFontHeight, 0, 0, 0, 0, FALSE, FALSE, FALSE, kDefaultCharset, 0, 0, 0, 0x20, u"Arial");
  hudFont = ownHudFont_ ? ownHudFont_ : static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  windowDC = windowDCRef();
  backDC = backBufferDC();
  if (backDC) {
    SetBkMode(backDC, TRANSPARENT);
    SetTextColor(backDC, RGB(255, 255, 255));
    // The height the font has, which the one font of the screen keeps whatever height is asked.
    HGDIOBJ oldFont = SelectObject(backDC, hudFont);
    TEXTMETRIC metrics{};
    if (GetTextMetrics(backDC, &metrics) && metrics.tmHeight > 0) hudFontHeight = static_cast<int>(metrics.tmHeight);
    SelectObject(backDC, oldFont);
  }
  // 4.
  if (trackIndex >= 0 && trackIndex < static_cast<int>(tracks.size()))
    trackName = tracks[static_cast<size_t>(trackIndex)];
  if (vehicleIndex >= 0 && vehicleIndex < paintingCount && vehicleIndex < static_cast<int>(paintings.size()))
    paintingName = paintings[static_cast<size_t>(vehicleIndex)];
  playerName = racer ? racer : u"";
  wrongWay = 0;
  setProgressListener(&progressPanel_);
  lightStep = -1;
  // 5. The race page. One whose scenes cannot be drawn, or beyond what a page holds, is damaged, and the
  // instance, started for this race, ends with the one box that says so.
  const std::u16string guiFolder = resourcesFolder + u"GUI\\";
  Properties racePage;
  if (racePage.load(guiFolder.c_str(), kRacePage)) {
    const std::u16string beyond = pageBeyondBounds(racePage, false);
    if (!beyond.empty()) {
      reportDamagedFile(nullptr, u"resources\\GUI\\" + std::u16string(kRacePage), beyond);
      if (frame) {
        frame->failed = true;
        PostMessage(frame->getHandle(), WM_CLOSE, 0, 0);
      }
      return;
    }
  }
  // Refused at its reading (it changed since, or cannot be read): the engine's box has said why.
  if (!loadPage(guiFolder.c_str(), kRacePage, true)) {
    refuseTrack(nullptr);
    return;
  }
  mainScene = dynamic_cast<Scene3D*>(findScene(u"mainScene"));
  sceneGUI2D = findScene(u"sceneGUI2D");
  sceneGUI = findScene(u"sceneGUI");
  if (auto* sprites = dynamic_cast<SceneSprite*>(sceneGUI)) {
    lightSprite = sprites->findSprite(u"light");
    fitButtons();
    if (Sprite* button = sprites->findSprite(u"fpsButton")) button->setPosition(viewWidth - button->width, 0);
  }
  if (auto* shapes = dynamic_cast<Scene2D*>(sceneGUI2D)) wrongWaySign = shapes->findGroup2D(u"txtWrongway");
  if (!mainScene) {
    refuseTrack(u"The race page has no scene \"mainScene\".");
    return;
  }
  // 6. The track and its minimap.
  if (!buildTrack((resourcesFolder + u"scenes").c_str(), trackName.c_str())) return;
  createMinimap();
  // 7-9. The player's bike, then the rivals wearing other paintings where there are others.
  const std::u16string vehicleFolder = resourcesFolder + u"vehicle";
  player = new Vehicle(vehicleFolder.c_str(), paintingName.c_str(), u"my", this, 1, nullptr);
  minimap->addVehicle(player);
  player->selfDriving = (frame && frame->exercise) || autopilotRides() ? 1 : 0;
  vehicles = new Vehicle*[static_cast<size_t>(rivalCount) + 1]();
  for (int i = 0; i < rivalCount; ++i) {
    std::u16string painting = paintingName;
    if (paintingCount > 0 && !paintings.empty()) {
      const int r = randomInt(1, paintingCount - 1);
      const int k = ((vehicleIndex + r) % paintingCount + paintingCount) % paintingCount;
      if (k < static_cast<int>(paintings.size())) painting = paintings[static_cast<size_t>(k)];
    }
    const std::u16string prefix = orv::base::wstrPrintf(u"rival%d", i);
    vehicles[i] = new Vehicle(vehicleFolder.c_str(), painting.c_str(), prefix.c_str(), this, 0, player->node);
    minimap->addVehicle(vehicles[i]);
    vehicles[i]->selfDriving = 1;
  }
  vehicles[rivalCount] = player;
  // 10. The starting grid.
  const bool exercise = frame && frame->exercise;
  for (int i = 0; i <= rivalCount; ++i)
    vehicles[i]->placeOnTrack(0.0f, gridSegment(i, rivalCount, segmentCount, exercise), 0.0f);
  // 11. Scenes, sizes, and the head-up scene drawing into the main scene's image at a zoom below 1.
  initScenes3D();
  measureVehicles();
  shareGuiTarget();
  // 12. The camera, with both race scenes turned a quarter for the handheld held on its side, and the
  // projection centre moved along the picture's x axis.
  camera = mainScene->camera;
  if (RenderTarget* t = mainScene->getRenderTarget()) t->orientation = 1;
  if (RenderTarget* t = sceneGUI2D ? sceneGUI2D->getRenderTarget() : nullptr) t->orientation = 1;
  const int frameH = frame && frame->getHeight() > 0 ? frame->getHeight() : viewHeight;
  camera->centerX +=
      static_cast<int>(scaleFloat(zoom * static_cast<float>(viewHeight) / static_cast<float>(frameH) * 100.0f));
  // 13. Behind and above the player, looking at it.
  Vector3 offset(0.0f, 30.0f, 200.0f), at;
  player->body.matrix.transformVector(offset, offset);
  at.sum(player->body.position, offset);
  camera->setPositionV(at);
  camera->setLookAtV(player->body.position);
  setCameraView(-1);
  camera->blend = 70.0f;
  // 14.
  setProgressListener(nullptr);
  ready = 1;
}

void GameCanvas::measureVehicles() {
  player->measure();
  for (int i = 0; i < rivalCount; ++i) vehicles[i]->measure();
}

void GameCanvas::shareGuiTarget() {
  if (zoom == 1.0f || !sceneGUI2D) return;
  RenderTarget* gui = sceneGUI2D->getRenderTarget();
  RenderTarget* main = mainScene ? mainScene->getRenderTarget() : nullptr;
  if (!gui || !main || !main->image || gui->shared) return;
  ownGuiImage_ = gui->image;
  gui->image = main->image;
}

void GameCanvas::unshareGuiTarget() {
  RenderTarget* gui = sceneGUI2D ? sceneGUI2D->getRenderTarget() : nullptr;
  if (!ownGuiImage_) return;
  if (gui) gui->image = ownGuiImage_;
  ownGuiImage_ = nullptr;
}

void GameCanvas::refuseTrack(LPCWSTR why) {
  if (why) MessageBox(nullptr, why, u"Error", MB_OK | MB_ICONEXCLAMATION);
  refused_ = true;
  setProgressListener(nullptr);
  endRace(0);  // back to the intro once the first frame step is over
}

// --- The progress panel ---

void GameCanvas::fitButtons() {
  auto* sprites = dynamic_cast<SceneSprite*>(sceneGUI);
  if (!sprites || !backDC) return;
  for (LPCWSTR name : kRaceButtons) {
    Sprite* button = sprites->findSprite(name);
    if (!button || !button->getText()[0]) continue;
    // The label is drawn a pixel in from the left and two from the right.
    SIZE label{};
    GetTextExtentPoint32(backDC, button->getText(), static_cast<int>(orv::base::wstrLen(button->getText())), &label);
    button->width = std::max(button->width, static_cast<int>(label.cx) + 3);
    button->height = std::max(button->height, static_cast<int>(label.cy));
    button->setPosition(std::max(0, std::min(button->x, viewWidth - button->width)),
                        std::max(0, std::min(button->y, viewHeight - button->height)));
  }
}

void GameCanvas::ProgressPanel::report(LPCWSTR message, LPCWSTR source, int percent) {
  (void)source;
  canvas_->onProgress(message, percent);
}

void GameCanvas::onProgress(LPCWSTR message, int percent) { drawProgress(message, percent); }

void GameCanvas::drawProgress(LPCWSTR message, int percent) {
  HDC dc = windowDCRef();
  if (!dc) return;
  percent = clamp(percent, 0, 100);
  const int filled = percent * 110 / 100;
  RECT bar{5, 20, 5 + filled, 36};
  FillRect(dc, &bar, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
  RECT rest{5 + filled, 20, 115, 36};
  FillRect(dc, &rest, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  HPEN white = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  HGDIOBJ oldPen = SelectObject(dc, white);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, 5, 20, 115, 36);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(white);
  SetTextColor(dc, RGB(255, 255, 255));
  SetBkColor(dc, RGB(0, 0, 0));
  SetBkMode(dc, OPAQUE);
  RECT clip{5, 0, 115, 16};
  const std::u16string text = message ? message : u"";
  ExtTextOut(dc, 5, 0, ETO_OPAQUE | ETO_CLIPPED, &clip, text.c_str(), static_cast<UINT>(text.size()), nullptr);
  const size_t underscore = paintingName.find(u'_');
  const std::u16string colour = underscore == std::u16string::npos ? paintingName : paintingName.substr(underscore + 1);
  const std::u16string names = u"Track:\n" + trackName + u"\nMotor-Painting:\n" + colour;
  SetTextColor(dc, RGB(0, 255, 0));
  SetBkMode(dc, TRANSPARENT);
  RECT box{5, 40, 115, 110};
  DrawText(dc, names.c_str(), -1, &box, DT_LEFT | DT_WORDBREAK);
}

// --- Release ---

void GameCanvas::releaseRace() {
  // What a set-up stopped halfway made is released too.
  unshareGuiTarget();
  clearScenes();
  if (getTextures()) getTextures()->clear();
  delete collisionGrid;
  collisionGrid = nullptr;
  if (vehicles) {
    for (int i = 0; i <= rivalCount; ++i) {
      if (!vehicles[i]) continue;
      vehicles[i]->releaseFume();
      delete vehicles[i];
    }
    delete[] vehicles;
  } else {
    delete player;
  }
  vehicles = nullptr;
  player = nullptr;
  delete[] segmentCentres;
  segmentCentres = nullptr;
  delete minimap;
  minimap = nullptr;
  panoramaImage = nullptr;
  for (Texture* t : plainBoards) delete t;
  plainBoards.clear();
  for (auto& [key, model] : boardModels_) delete model;
  boardModels_.clear();
  if (backgroundBrush) DeleteObject(backgroundBrush);
  backgroundBrush = nullptr;
  if (ownHudFont_) DeleteObject(ownHudFont_);
  ownHudFont_ = nullptr;
  hudFont = nullptr;
  mainScene = nullptr;
  sceneGUI2D = sceneGUI = nullptr;
  lightSprite = nullptr;
  wrongWaySign = nullptr;
  trackGroup = nullptr;
  trackMesh = wallMesh = nullptr;
  camera = nullptr;
  ready = 0;
}

}  // namespace velodrift::game
