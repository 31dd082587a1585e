// The canvas: construction, the frame loop, scenes, zoom and the page's resources.
#include "velodrift/engine/canvas.h"

#include <vector>

#include "compat/base/wtext.h"
#include "compat/ui/host.h"
#include "page_objects.h"
#include "velodrift/engine/image.h"
#include "velodrift/engine/math_scalar.h"
#include "velodrift/engine/scene_awt.h"

namespace velodrift::engine {

namespace {

constexpr LPCWSTR kCanvasClassName = u"CANVAS";

}  // namespace

// With a manual clock the pause moves that clock forward and does not wait, so timings still add
// up.
void pauseFor(DWORD ms) {
  if (orv::ui::clockIsManual()) orv::ui::advanceClock(ms);
  else Sleep(ms);
}

// --- FrameTimer ---

bool FrameTimer::tick() {
  now = orv::ui::clockNow();
  elapsed = now - last;
  last = now;
  // Whole milliseconds: 30 frames a second gives 33, 60 gives 16. A target of 0 or less counts as
  // one frame a second.
  frameMs = targetFps > 0 ? 1000 / targetFps : 1000;
  // Outside free mode a late frame counts as one target frame at most: at 30 frames a second a
  // stall of 100 ms moves the page by 33 ms, so dt never jumps.
  if (mode == kFree) sleepMs = 0;
  else if (elapsed > static_cast<DWORD>(frameMs)) elapsed = static_cast<DWORD>(frameMs);
  dt = static_cast<float>(elapsed) * 0.001f;
  windowTime += elapsed;
  windowFrames += 1;
  // The pause comes after last was set, so the time slept is part of the next frame's elapsed
  // time.
  int pause = extraSleepMs + sleepMs;
  if (pause > 0) pauseFor(static_cast<DWORD>(pause));
  if (windowTime <= reportWindowMs) return false;
  fpsExact = static_cast<float>(windowFrames) * 1000.0f / static_cast<float>(windowTime);
  fps = static_cast<int>(fpsExact + 0.5f);
  // Spreads the window's spare time over its frames. With 33 ms frames, 40 frames in 1000 ms
  // should have taken 1320, so each one sleeps 8 ms longer; a window that ran slow shortens the
  // sleep.
  sleepMs += (windowFrames * frameMs - static_cast<int>(windowTime)) / windowFrames;
  if (mode == kClampOnly || sleepMs < 0) sleepMs = 0;
  windowFrames = 0;
  windowTime = 0;
  return true;
}

// Drops the time since the last tick, so a break in the animation is not counted as a long frame.
void FrameTimer::restart() { last = orv::ui::clockNow(); }

// --- Canvas ---

Canvas::Canvas(LPCWSTR name, float zoomFactor)
    : Window(name, nullptr, true),
      properties(new Properties(u'=', u',', u':')),
      textures(new TextureCache()),
      soundTable(new SoundTable()),
      zoom(zoomFactor > 0.0f && zoomFactor <= 1.0f ? zoomFactor : 1.0f),
      owned_(new PageObjects()) {
  windowClass.lpszClassName = kCanvasClassName;
  pageCanvas = true;
  // Without a class brush Windows does not erase the background before painting, which would
  // flicker under the canvas's own drawing.
  windowClass.hbrBackground = nullptr;
  style = WS_CHILD | WS_VISIBLE;
  exStyle = 0;
  buildSinCosTables();
}

// owned_ is deleted here and not in freePage, which may already have run from onDestroy and still
// needs it on this second run.
Canvas::~Canvas() {
  freePage();
  delete owned_;
}

// Can run twice: each pointer is nulled after its delete. Other methods can meet these nulls, as
// onFrameActivate does with soundTable.
void Canvas::freePage() {
  pressedElement = nullptr;
  dropObjects();
  delete textures;
  textures = nullptr;
  delete soundTable;
  soundTable = nullptr;
  delete properties;
  properties = nullptr;
}

void Canvas::dropObjects() {
  clearScenes();
  namedObjects.reset();
  loadedNames.clear();
  owned_->clear();
}

void Canvas::onDestroy() { freePage(); }

void Canvas::frameStep() {
  // The timer ticks before anything moves, since update() needs this frame's dt. The tick may also
  // sleep.
  reportReady = frameTimer.tick();
  frameTime = frameTimer.dt;
  bool animating = isAnimating();
  if (animating) {
    update(frameTime);
    renderScenes();
    afterRender(frameTime);
  } else {
    renderScenes();
  }
  if (reportReady && animating) onFpsReport(frameTime);
}

void Canvas::onTimer() {
  frameStep();
  present();
}

void Canvas::onPaint(PAINTSTRUCT* paint) {
  (void)paint;
  frameStep();
}

void Canvas::onFrameActivate(bool active) {
  // Read before the base class handles the change, which may alter the flag.
  bool resuming = active && pausedByDeactivation;
  Window::onFrameActivate(active);
  if (resuming) frameTimer.restart();
  if (!soundTable) return;
  if (active) soundTable->resumeAll();
  else soundTable->pauseAll();
}

void Canvas::renderScenes() {
  for (int i = 0; i < scenes.count(); ++i) {
    auto* scene = static_cast<Scene*>(scenes.at(i));
    if (scene->visible) scene->render();
  }
}

void Canvas::report(LPCWSTR message, LPCWSTR source, int percent) {
  (void)source;
  if (progressListener) progressListener->report(message, pageName, percent);
}

// The canvas owns the scene from here on and deletes it in clearScenes. Names are cut to 64
// characters, and findScene compares with the cut name.
void Canvas::addScene(LPCWSTR name, Scene* scene) {
  orv::base::wstrCopyN(scene->name, 65, name ? name : u"", 64);
  scene->canvas = this;
  if (scene->type != Scene::kSceneAWT) scene->attachTarget(backBuffer ? backBuffer->image() : nullptr, zoom);
  scenes.add(scene);
}

double Canvas::scenePixels() const {
  double pixels = 0.0;
  for (int i = 0; i < scenes.count(); ++i) {
    const auto* scene = static_cast<const Scene*>(scenes.at(i));
    // Converted before multiplying, so large scenes cannot overflow an int.
    if (scene->type != Scene::kSceneAWT) pixels += static_cast<double>(scene->width) * scene->height;
  }
  return pixels;
}

Scene* Canvas::findScene(LPCWSTR name) const {
  for (int i = 0; i < scenes.count(); ++i) {
    auto* scene = static_cast<Scene*>(scenes.at(i));
    if (orv::base::wstrCmp(scene->name, name) == 0) return scene;
  }
  return nullptr;
}

void* Canvas::findElement(int type, LPCWSTR name) const {
  for (int i = 0; i < scenes.count(); ++i) {
    auto* scene = static_cast<Scene*>(scenes.at(i));
    if (scene->type != type) continue;
    if (void* found = scene->findElement(name)) return found;
  }
  return nullptr;
}

void Canvas::clearScenes() {
  pressedElement = nullptr;  // it goes with its scene
  // Taken out of the list first: a control's removal calls the page back, which may look at scenes.
  std::vector<Scene*> going;
  for (int i = 0; i < scenes.count(); ++i) going.push_back(static_cast<Scene*>(scenes.at(i)));
  scenes.clear();
  for (Scene* scene : going) {
    if (auto* controls = dynamic_cast<SceneAWT*>(scene)) controls->removeAll();
    delete scene;
  }
}

void Canvas::initScenes3D() {
  for (int i = 0; i < scenes.count(); ++i) {
    auto* scene = static_cast<Scene*>(scenes.at(i));
    if (scene->type == Scene::kScene3D) scene->init3D(zoom, this);
  }
}

// Accepts only factors above 0 and up to 1. Targets are sized from the scene's own width and
// height, not from the last zoom, so repeated changes do not add up: 640 by 480 at 0.5 gives 320
// by 240. The animation is halted while the targets change.
void Canvas::setZoom(float z) {
  if (z == zoom || z > 1.0f || z <= 0.0f) return;
  zoom = z;
  bool wasAnimating = isAnimating();
  if (wasAnimating) stopAnimation();
  for (int i = 0; i < scenes.count(); ++i) {
    auto* scene = static_cast<Scene*>(scenes.at(i));
    if (scene->type == Scene::kSceneAWT) continue;
    scene->resizeTarget(static_cast<int>(static_cast<float>(scene->width) * z),
                        static_cast<int>(static_cast<float>(scene->height) * z));
  }
  if (wasAnimating) startAnimation();
  else invalidate(true, nullptr);
}

int Canvas::scaleInt(int v) const {
  if (scale == 1.0f) return v;
  // Adding 0.5 before the cut rounds positive values to the nearest: 5 at a scale of 1.5 is 7.5
  // and gives 8.
  return static_cast<int>(static_cast<float>(v) * scale + 0.5f);
}

float Canvas::scaleFloat(float v) const { return scale == 1.0f ? v : v * scale; }

void Canvas::startAnimation() {
  startTimer(0);
  frameTimer.restart();
}

void Canvas::stopAnimation() { stopTimer(); }

void Canvas::runTransition(Transition* transition, bool backward) {
  if (transition) transition->run(this, backward);
}

// Reading clears the key, so each release is handed out once; 0 means none is waiting.
WPARAM Canvas::takeLastKey() {
  WPARAM key = lastReleasedKey;
  lastReleasedKey = 0;
  return key;
}

// The cast is unchecked: the name must stand for a sound, not another kind of object.
WaveSound* Canvas::getSound(LPCWSTR name) const { return static_cast<WaveSound*>(namedObjects.get(name)); }

void Canvas::setResourceFolder(LPCWSTR folder) {
  orv::base::wstrCopy(resourceFolder, MAX_PATH + 1, folder ? folder : u"");
}

}  // namespace velodrift::engine
