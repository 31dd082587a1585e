/*
 * Checks the canvas, its frame timer and its scenes by driving them with a hand-set clock and a
 * pumped message queue, so frame times come out as exact numbers. Fakes for the page, scene,
 * renderer, paint filter and progress listener append short strings to one shared log, and tests
 * compare that log with the expected order of calls. The fixture opens a frame for each canvas
 * test; a test then adds a page, adds scenes to it, starts the animation and steps it one frame at
 * a time. The log must be emptied after set-up work, or its entries mix with those under test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compat/base/codepage.h"
#include "compat/base/wtext.h"
#include "compat/ui/host.h"
#include "compat/ui/ui.h"
#include "frame_fixture.h"
#include "velodrift/engine/canvas.h"
#include "velodrift/engine/fixed.h"
#include "velodrift/engine/fixture_scenes.h"
#include "velodrift/engine/image.h"
#include "velodrift/engine/raster.h"
#include "velodrift/engine/render_target.h"
#include "velodrift/engine/renderer.h"
#include "velodrift/engine/scene2d.h"
#include "velodrift/engine/scene_sprite.h"
#include "velodrift/engine/texture.h"

using namespace velodrift::engine;

namespace {

// Shared by all the fakes, so the order of calls across different objects can be compared as one
// list. SetUp empties it, which also drops what the teardown of an earlier test wrote.
std::vector<std::string> g_log;
void note(const std::string& s) { g_log.push_back(s); }

// Seconds to whole milliseconds. Adding 0.5 before the cast rounds to the nearest, so a float just
// under 33 still prints "33"; this holds for times of zero or more.
std::string ms(float seconds) { return std::to_string(static_cast<int>(seconds * 1000.0f + 0.5f)); }

// A renderer that keeps what the canvas hands it.
class FakeRenderer : public Renderer {
 public:
  void render() override {}
  // Takes ownership: a second call deletes the rasterizer kept before. A pointer still null means
  // the canvas handed over none of that kind.
  void setRasterizer(Rasterizer* r) override { triangles.reset(r); }
  void setQuadRasterizer(QuadRasterizer* r) override { quads.reset(r); }
  std::unique_ptr<Rasterizer> triangles;
  std::unique_ptr<QuadRasterizer> quads;
};

// A scene that, when rendered, fills its area of the back buffer with its colour.
class FakeScene : public Scene {
 public:
  // The element name is kept as a pointer, not copied, so it must outlive the scene; the tests
  // pass literals. Without a name the scene finds no element.
  FakeScene(int type, int x, int y, int w, int h, LPCWSTR element = nullptr) : element_(element) {
    this->type = type;
    this->x = x, this->y = y, this->width = w, this->height = h;
    // Both pointers name one object: the base draws through renderer, while fake keeps the
    // concrete type so that tests can read the rasterizers it was given.
    renderer = fake = new FakeRenderer();
  }
  // Runs before the base destructor, so the name can still be read. The entries show when the
  // canvas deletes a scene, and in what order.
  ~FakeScene() override { note("delete " + orv::base::wideToUtf8(name)); }
  // The call is logged before the target is looked up, so a scene without a target or back buffer
  // still shows up in the log; it just paints nothing. Only the right and bottom edges are
  // clipped, so x and y must not be negative.
  void render() override {
    note("render " + orv::base::wideToUtf8(name));
    Image* backBuffer = getRenderTarget() ? getRenderTarget()->backBuffer : nullptr;
    if (!backBuffer) return;
    // Present: the scene's area of the back buffer takes the scene's colour.
    for (int row = y; row < y + height && row < backBuffer->height; ++row)
      for (int col = x; col < x + width && col < backBuffer->width; ++col)
        std::memcpy(backBuffer->pixels + row * backBuffer->stride + col * backBuffer->bytesPerPixel, &bkgColor,
                    static_cast<size_t>(backBuffer->bytesPerPixel));
  }
  // The base goes first, so the target has its new size by the time the counter shows the call.
  void resizeTarget(int w, int h) override {
    Scene::resizeTarget(w, h);
    ++resizes;
  }
  // The scene answers with its own address as the element. Callers may compare that pointer but
  // must not use it as a real sprite, group or node.
  void* findElement(LPCWSTR n) override { return element_ && orv::base::wstrCmp(n, element_) == 0 ? this : nullptr; }
  // The listener is used without a null check, so the canvas has to pass one even when the page
  // has no listener of its own. The source given here is the scene's name, which the canvas
  // replaces on the way out.
  void init3D(float zoom, ProgressListener* progress) override {
    note("init3D " + std::to_string(zoom));
    progress->report(u"Init", name, 50);
  }
  // Gives 0 when the scene has no target, so a size check fails cleanly instead of reading through
  // null.
  int targetW() const { return getRenderTarget() ? getRenderTarget()->width : 0; }
  int targetH() const { return getRenderTarget() ? getRenderTarget()->height : 0; }

  FakeRenderer* fake;
  int resizes = 0;

 private:
  LPCWSTR element_;
};

// A page that writes every frame handler call into the log.
class Page : public Canvas {
 public:
  explicit Page(float zoom = 1.0f) : Canvas(u"page", zoom) {}
  void update(float t) override { note("update " + ms(t)); }
  void afterRender(float t) override { note("after " + ms(t)); }
  // Logs the measured rate and then the frame time, so "fps 33 30" means 33 frames a second and a
  // last frame of 30 ms.
  void onFpsReport(float t) override { note("fps " + std::to_string(frameTimer.fps) + " " + ms(t)); }
};

class Presented : public PaintFilter {
 public:
  // Marks the point in a frame where paint filters run, which the log places after afterRender.
  void apply() override { note("present"); }
};

class Progress : public ProgressListener {
 public:
  void report(LPCWSTR message, LPCWSTR source, int percent) override {
    note("progress " + orv::base::wideToUtf8(message) + " " + orv::base::wideToUtf8(source) + " " +
         std::to_string(percent));
  }
};

class CanvasTest : public testing::Test {
 protected:
  // The clock is set by hand before the frame opens, so window creation and the first paint
  // already run on it. A failed open skips the test body, but TearDown still runs.
  void SetUp() override {
    orv::ui::resetRecords();
    orv::ui::useManualClock(1000);
    g_log.clear();
    frame_ = new Frame();
    ASSERT_TRUE(frame_->open());
  }
  // The frame is closed and deleted while the manual clock still holds; the real clock comes back
  // last so that later tests start from it.
  void TearDown() override {
    frame_->close();
    delete frame_;
    orv::ui::useRealClock();
  }
  // Adds a 240 by 320 page and handles its pending messages, the first paint among them, then
  // empties the log. That paint has already been counted by the page's frame timer, so tests that
  // count frames replace the timer.
  Page* page(float zoom = 1.0f) {
    auto* p = new Page(zoom);
    EXPECT_TRUE(frame_->addChild(p, 0, 0, 240, 320));
    drain();
    g_log.clear();
    return p;
  }
  // Lets ms milliseconds pass, then handles what the queue holds up to and including one timer
  // tick: one frame of an animated page. The ticks the manual clock would replay for the rest of
  // the step are dropped, as a real queue that fell behind drops them.
  void pass(DWORD milliseconds) {
    // Time moves before the queue is read, so the tick handled below sees the full step. With no
    // timer running, the loop simply empties the queue.
    orv::ui::advanceClock(milliseconds);
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // A quit message belongs to no window, so it is dropped rather than dispatched.
      if (msg.message == WM_QUIT) continue;
      TranslateMessage(&msg);
      DispatchMessage(&msg);
      if (msg.message == WM_TIMER) break;
    }
    // The filter takes timer messages alone; anything else the frame posted stays queued for the
    // next call.
    while (PeekMessage(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) {
    }
  }
  Frame* frame_ = nullptr;
};

// The mode is left at its default, in which a 500 ms frame passes through unbounded as 0.5 s. It
// does not fill the report window, so tick returns false.
TEST(FrameTimerTest, FreeModeMeasuresEveryFrameAsItCame) {
  orv::ui::useManualClock(500);
  FrameTimer t;
  t.restart();
  orv::ui::advanceClock(500);
  EXPECT_FALSE(t.tick());
  EXPECT_EQ(t.elapsed, 500u);
  EXPECT_FLOAT_EQ(t.dt, 0.5f);
  EXPECT_EQ(t.sleepMs, 0);
  orv::ui::useRealClock();
}

TEST(FrameTimerTest, ClampedModesBoundTheTimeStep) {
  orv::ui::useManualClock(0);
  for (signed char mode : {FrameTimer::kClampAndThrottle, FrameTimer::kClampOnly}) {
    FrameTimer t;
    t.mode = mode;
    // At 8 frames a second the target frame is 1000 / 8 = 125 ms, so the 500 ms step must be cut
    // to that. 0.125 is exact in binary, which keeps the comparison free of rounding.
    t.targetFps = 8;
    t.restart();
    orv::ui::advanceClock(500);
    t.tick();
    EXPECT_EQ(t.frameMs, 125);
    EXPECT_FLOAT_EQ(t.dt, 0.125f) << static_cast<int>(mode);
    EXPECT_EQ(t.windowTime, 125u);  // the clamped time is what the report window gathers
  }
  orv::ui::useRealClock();
}

TEST(FrameTimerTest, ThrottleCorrectsThePauseOncePerReportWindow) {
  orv::ui::useManualClock(0);
  FrameTimer t;
  t.mode = FrameTimer::kClampAndThrottle;
  t.restart();
  // 10 ms frames: the window closes on the first frame past 2000 ms (the 201st), not at it.
  int frames = 0;
  bool reported = false;
  // Each turn works 10 ms. After 200 turns exactly 2000 ms are gathered and the window stays open;
  // turn 201 makes 2010 ms and closes it. 201 frames in 2010 ms give 100 fps, and a 33 ms target
  // less 10 ms of work leaves a pause of 23 ms.
  while (!reported) {
    orv::ui::advanceClock(10);
    reported = t.tick();
    ++frames;
    if (frames == 200) {
      EXPECT_FALSE(reported) << "exactly 2000 ms gathered";
    }
  }
  EXPECT_EQ(frames, 201);
  EXPECT_EQ(t.fps, 100);
  EXPECT_EQ(t.sleepMs, 23);
  EXPECT_EQ(t.windowFrames, 0);
  EXPECT_EQ(t.windowTime, 0u);
  // From now on each frame pauses 23 ms (the clock moves on by it in tests), so the next frame that
  // works 10 ms measures the full 33.
  DWORD before = orv::ui::clockNow();
  orv::ui::advanceClock(10);
  t.tick();
  EXPECT_EQ(orv::ui::clockNow() - before, 33u);
  // The pause made inside the previous tick counts towards this frame: 23 ms of pause and 10 ms of
  // work make the 33 ms in elapsed.
  orv::ui::advanceClock(10);
  t.tick();
  EXPECT_EQ(t.elapsed, 33u);
  orv::ui::useRealClock();
}

TEST(FrameTimerTest, ClampOnlyNeverPausesAndExtraSleepAlwaysDoes) {
  orv::ui::useManualClock(0);
  FrameTimer t;
  t.mode = FrameTimer::kClampOnly;
  t.reportWindowMs = 100;
  t.restart();
  // Ten frames would gather just 100 ms and leave the window open; the eleventh closes it. The
  // pause staying at 0 therefore shows that a closed window does not correct it in this mode.
  for (int i = 0; i < 11; ++i) orv::ui::advanceClock(10), t.tick();
  EXPECT_EQ(t.sleepMs, 0);
  t.extraSleepMs = 7;
  DWORD before = orv::ui::clockNow();
  // The clock is not advanced by hand here, so the whole 7 ms comes from the pause inside tick.
  t.tick();
  EXPECT_EQ(orv::ui::clockNow() - before, 7u);
  orv::ui::useRealClock();
}

TEST_F(CanvasTest, FramesFollowTheClockUpdateBeforeRender) {
  Page* p = page();
  auto* scene = new FakeScene(Scene::kSceneSprite, 0, 0, 240, 320);
  // The log is not emptied after this, so the full comparison below also proves that adding the
  // scene renders nothing by itself.
  p->addScene(u"hud", scene);
  Presented presented;
  p->addPaintFilter(u"log", &presented);
  p->frameTimer.mode = FrameTimer::kClampOnly;
  p->startAnimation();
  EXPECT_TRUE(p->isAnimating());
  pass(20);
  pass(33);
  pass(500);  // a slow frame is bounded to the target frame time
  EXPECT_EQ(g_log, (std::vector<std::string>{"update 20", "render hud", "after 20", "present",  //
                                             "update 33", "render hud", "after 33", "present",  //
                                             "update 33", "render hud", "after 33", "present"}));
  // With the animation stopped no tick arrives, so the 100 ms below must leave the log empty.
  p->stopAnimation();
  g_log.clear();
  pass(100);
  EXPECT_TRUE(g_log.empty());
}

TEST_F(CanvasTest, ThrottledFramesSettleAtTheTargetRate) {
  Page* p = page();
  // This replaces the whole timer, its mode included, so the mode has to be set afterwards.
  p->frameTimer = FrameTimer{};  // forget the frames the first paint counted
  p->frameTimer.mode = FrameTimer::kClampAndThrottle;
  p->startAnimation();
  // Each frame works 10 ms; after the first report window the pause fills it up to 33 ms (the
  // second window: one 10 ms frame, then 61 of 33 ms).
  std::vector<std::string> reports;
  for (int i = 0; i < 201 + 62; ++i) {
    g_log.clear();
    pass(10);
    // The page has no scenes, so a plain frame logs two entries, update and after. A third appears
    // only when a report is due, and it comes last.
    if (g_log.size() == 3) reports.push_back(g_log.back());
  }
  // The second window gathers 10 + 61 * 33 = 2023 ms over 62 frames, about 30.6 a second, reported
  // as 31.
  EXPECT_EQ(reports, (std::vector<std::string>{"fps 100 10", "fps 31 33"}));
  EXPECT_EQ(p->frameTimer.sleepMs, 23);
}

TEST_F(CanvasTest, FpsReportsComeOnlyWhileAnimated) {
  Page* p = page();
  p->frameTimer = FrameTimer{};  // forget the frames the first paint counted
  p->frameTimer.reportWindowMs = 100;
  p->startAnimation();
  // Three frames make 90 ms, still inside the 100 ms window; the fourth makes 120 ms and brings
  // the report.
  for (int i = 0; i < 4; ++i) pass(30);
  EXPECT_EQ(g_log.back(), "fps 33 30");  // 4 frames in 120 ms
  g_log.clear();
  p->stopAnimation();
  // Stopped: a repaint renders, nothing moves, no report even when a window closes.
  auto* scene = new FakeScene(Scene::kScene2D, 0, 0, 10, 10);
  p->addScene(u"board", scene);
  orv::ui::advanceClock(500);
  p->invalidate(false, nullptr);
  drain();
  EXPECT_EQ(g_log, (std::vector<std::string>{"render board"}));
  // The long step did close a window, so the flag is set, yet the log holds no fps entry: the
  // handler is called for animated frames only.
  EXPECT_TRUE(p->reportReady);
}

// The frame timer does not clamp here, as the 40 ms frame shows, so a stopped stretch counted by
// mistake would appear as "update 5025".
TEST_F(CanvasTest, RestartingTheAnimationDoesNotCountTheStoppedTime) {
  Page* p = page();
  p->startAnimation();
  pass(40);
  p->stopAnimation();
  orv::ui::advanceClock(5000);
  p->startAnimation();
  pass(25);
  EXPECT_EQ(g_log, (std::vector<std::string>{"update 40", "after 40", "update 25", "after 25"}));
}

// Calls renderScenes directly, with no clock or queue. The later scene must paint over the earlier
// one: (12, 22) lies in the 5 by 5 corner at (10, 20), so the reverse order would leave 0x1234
// there.
TEST_F(CanvasTest, ScenesRenderInOrderWhenVisibleAndPresentIntoTheBackBuffer) {
  Page* p = page();
  auto* back = new FakeScene(Scene::kScene3D, 0, 0, 240, 320);
  back->bkgColor = 0x1234;
  auto* hidden = new FakeScene(Scene::kScene2D, 0, 0, 240, 320);
  hidden->visible = false;
  auto* corner = new FakeScene(Scene::kSceneSprite, 10, 20, 5, 5);
  corner->bkgColor = 0x7777;
  p->addScene(u"world", back);
  p->addScene(u"hidden", hidden);
  p->addScene(u"corner", corner);
  p->renderScenes();
  EXPECT_EQ(g_log, (std::vector<std::string>{"render world", "render corner"}));
  Image* img = p->getBackBuffer()->image();
  auto pixel = [&](int x, int y) {
    // Starts at zero because a pixel may be narrower than a DWORD; the bytes the copy does not
    // fill then compare as 0. Both test colours fit in two bytes for the same reason.
    DWORD v = 0;
    std::memcpy(&v, img->pixels + y * img->stride + x * img->bytesPerPixel, static_cast<size_t>(img->bytesPerPixel));
    return v;
  };
  EXPECT_EQ(pixel(0, 0), 0x1234u);
  EXPECT_EQ(pixel(12, 22), 0x7777u);
}

// Target sizes are the scene's size times the zoom, cut to whole pixels: 240 x 320 becomes 120 x
// 160, and 99 x 51 becomes 49 x 25 from 49.5 x 25.5. The scene at x = 4 also shows that only the
// origin sets the share flag.
TEST_F(CanvasTest, AddSceneGivesTargetsOfTheZoomedSize) {
  Page* p = page(0.5f);
  auto* full = new FakeScene(Scene::kScene3D, 0, 0, 240, 320);
  auto* odd = new FakeScene(Scene::kSceneSprite, 4, 0, 99, 51);
  auto* shapes = new FakeScene(Scene::kScene2D, 0, 0, 240, 320);
  auto* controls = new FakeScene(Scene::kSceneAWT, 0, 0, 240, 320);
  std::unique_ptr<Texture> picture(Texture::fromColor(8, 8, 0x102030, false));
  odd->bkgColor = 0x445566;
  odd->bkgTexture = picture.get();
  // 79 characters and a terminator, longer than a scene name can hold; the stored name must end
  // after 64.
  WCHAR longName[80];
  for (int i = 0; i < 79; ++i) longName[i] = u'n';
  longName[79] = 0;
  p->addScene(u"full", full);
  p->addScene(longName, odd);
  p->addScene(u"shapes", shapes);
  p->addScene(u"controls", controls);
  EXPECT_EQ(full->canvas, p);
  RenderTarget* target = full->getRenderTarget();
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->backBuffer, p->getBackBuffer()->image());
  EXPECT_EQ(full->targetW(), 120);
  EXPECT_EQ(full->targetH(), 160);
  EXPECT_EQ(target->shareBackBuffer, 1);  // at 0, 0 (not shared here: the zoom makes it smaller)
  EXPECT_EQ(odd->targetW(), 49);          // truncated
  EXPECT_EQ(odd->targetH(), 25);
  EXPECT_EQ(odd->getRenderTarget()->shareBackBuffer, 0);
  EXPECT_EQ(odd->getRenderTarget()->backgroundColour, 0x445566);
  // The same image pointer, not a copy, so the texture has to outlive the target's use of it.
  EXPECT_EQ(odd->getRenderTarget()->backgroundImage, picture->image);
  EXPECT_EQ(orv::base::wstrLen(odd->name), 64u);
  // Each kind gets the scan converter it draws with, through the renderer base.
  EXPECT_NE(full->fake->triangles, nullptr);
  EXPECT_EQ(full->fake->quads, nullptr);
  EXPECT_NE(shapes->fake->quads, nullptr);
  EXPECT_EQ(shapes->fake->triangles, nullptr);
  EXPECT_EQ(odd->fake->triangles, nullptr);
  EXPECT_EQ(odd->fake->quads, nullptr);
  // This kind gets neither target nor rasterizer, but it still counts as one of the page's four
  // scenes.
  EXPECT_EQ(controls->getRenderTarget(), nullptr);
  EXPECT_EQ(controls->fake->triangles, nullptr);
  EXPECT_EQ(p->getScenes().count(), 4);
}

// Uses the real scene classes instead of the fake, so the lookups run through their own element
// lists and the pixels come from their own renderers.
TEST_F(CanvasTest, SpriteAnd2DScenesGetTheirTargetAndRasteriserAndAreFoundByElement) {
  Page* p = page();
  auto* shapes = new Scene2D(0, 0, 240, 160, 0x000080, nullptr);
  auto* group = new Group2D();
  shapes->addGroup2D(u"car", group);
  auto* menu = new SceneSprite(0, 160, 240, 160, -1, nullptr);
  auto* button = new Sprite(10, 10, 20, 20);
  button->fillColour = 0xF80000;
  menu->addSprite(u"start", button, u"1");
  p->addScene(u"shapes", shapes);
  p->addScene(u"menu", menu);
  // An unchecked cast: it relies on Scene2D having made a renderer of this type.
  auto* shapeRenderer = static_cast<Scene2DRenderer*>(shapes->getRenderer());
  EXPECT_NE(shapeRenderer->getQuadRasterizer(), nullptr);
  ASSERT_NE(shapes->getRenderTarget(), nullptr);
  ASSERT_NE(menu->getRenderTarget(), nullptr);
  EXPECT_EQ(menu->getRenderTarget()->backBuffer, p->getBackBuffer()->image());
  EXPECT_EQ(p->findGroup2D(u"car"), group);
  EXPECT_EQ(p->findSprite(u"start"), button);
  EXPECT_EQ(p->findSprite(u"car"), nullptr);
  p->renderScenes();
  Image* back = p->getBackBuffer()->image();
  EXPECT_EQ(back->pixelAt(0, 0), 0x000080u);     // the 2-D scene's background, presented
  // The sprite sits at (10, 10) within a scene whose top is at 160, which puts its corner at (10,
  // 170) in the buffer.
  EXPECT_EQ(back->pixelAt(10, 170), 0xF80000u);  // the sprite, straight into the back buffer
}

TEST_F(CanvasTest, FindingScenesAndElementsByKind) {
  Page* p = page();
  // The 2-D scene comes first and shares the element name "car" with the sprite scene, so a search
  // that ignored the kind would answer with the wrong one.
  p->addScene(u"a", new FakeScene(Scene::kScene2D, 0, 0, 1, 1, u"car"));
  auto* sprites = new FakeScene(Scene::kSceneSprite, 0, 0, 1, 1, u"car");
  p->addScene(u"b", sprites);
  auto* world = new FakeScene(Scene::kScene3D, 0, 0, 1, 1, u"track");
  p->addScene(u"c", world);
  EXPECT_EQ(p->findScene(u"b"), sprites);
  EXPECT_EQ(p->findScene(u"z"), nullptr);
  EXPECT_EQ(p->findSprite(u"car"), sprites);  // the 2-D scene's "car" is not a sprite
  EXPECT_EQ(p->findNode3D(u"track"), world);
  EXPECT_EQ(p->findNode3D(u"car"), nullptr);
  EXPECT_NE(p->findGroup2D(u"car"), nullptr);
  g_log.clear();
  // The page owns its scenes: clearing deletes them in the order they were added, which is why the
  // test never deletes them.
  p->clearScenes();
  EXPECT_EQ(g_log, (std::vector<std::string>{"delete a", "delete b", "delete c"}));
  EXPECT_EQ(p->getScenes().count(), 0);
}

// A usable zoom lies above 0 and goes up to 1. The constructor turns anything else into 1, whereas
// setZoom ignores it and keeps the current value.
TEST_F(CanvasTest, ZoomOutsideTheRangeBecomesOneAndSetZoomResizes) {
  for (float z : {0.0f, -0.5f, 1.5f}) {
    Canvas c(u"c", z);
    EXPECT_EQ(c.getZoom(), 1.0f) << z;
  }
  Page* p = page(0.5f);
  auto* scene = new FakeScene(Scene::kScene3D, 0, 0, 240, 320);
  p->addScene(u"s", scene);
  // 0.5 is the zoom already in force, so it must not resize either; the other three are out of
  // range.
  for (float z : {0.5f, 0.0f, -1.0f, 1.25f}) {
    p->setZoom(z);
    EXPECT_EQ(scene->resizes, 0) << z;
  }
  // Not animated: the new size, then a repaint at once.
  p->setZoom(0.25f);
  EXPECT_EQ(scene->resizes, 1);
  EXPECT_EQ(scene->targetW(), 60);
  EXPECT_EQ(scene->targetH(), 80);
  EXPECT_EQ(g_log, (std::vector<std::string>{"render s"}));
  // Animated: paused around the resize and running again after it.
  p->startAnimation();
  g_log.clear();
  p->setZoom(1.0f);
  EXPECT_TRUE(p->isAnimating());
  EXPECT_EQ(scene->targetW(), 240);
  // While animated, the resize draws nothing itself; the next tick renders at the new size.
  EXPECT_TRUE(g_log.empty());
}

// scaleInt rounds halves up, so 3 * 0.5 = 1.5 gives 2 and a length of 1 does not shrink to 0.
// Zoomed target sizes are truncated instead, so the two must not be mixed.
TEST_F(CanvasTest, ScalingPageCoordinates) {
  Page* p = page();
  EXPECT_EQ(p->scaleInt(3), 3);
  EXPECT_EQ(p->scaleFloat(2.5f), 2.5f);
  p->scale = 0.5f;
  EXPECT_EQ(p->scaleInt(3), 2);
  EXPECT_EQ(p->scaleInt(1), 1);
  EXPECT_EQ(p->scaleFloat(3.0f), 1.5f);
  p->scale = 2.0f;
  EXPECT_EQ(p->scaleInt(7), 14);
}

TEST_F(CanvasTest, ProgressGoesToTheListenerUnderThePageName) {
  Page* p = page();
  p->addScene(u"world", new FakeScene(Scene::kScene3D, 0, 0, 10, 10));
  p->addScene(u"hud", new FakeScene(Scene::kSceneSprite, 0, 0, 10, 10));
  p->initScenes3D();  // no listener: nothing reported
  Progress progress;
  p->setProgressListener(&progress);
  orv::base::wstrCopy(p->pageName, 65, u"Race.properties");
  g_log.clear();
  p->initScenes3D();
  // Only the 3-D scene is initialised; the sprite scene leaves no entry. The report carries the
  // page name where the scene passed "world".
  EXPECT_EQ(g_log, (std::vector<std::string>{"init3D 1.000000", "progress Init Race.properties 50"}));
}

// Destroying the window frees what the page holds but not the page object, whose fields are still
// read afterwards and which the test deletes itself. The object and the pressed sprite are locals,
// so the page may only forget them, not delete them.
TEST_F(CanvasTest, DestroyingTheWindowFreesThePage) {
  Page* p = page();
  p->addScene(u"s", new FakeScene(Scene::kSceneSprite, 0, 0, 10, 10));
  int dummy = 0;
  Sprite pressed(0, 0, 4, 4);
  p->namedObjects.put(u"thing", &dummy);
  p->pressedElement = &pressed;
  // Checked before the destruction so that the null seen afterwards means the table was released,
  // not that it never existed.
  ASSERT_NE(p->getTextures(), nullptr);
  p->setResourceFolder(u"\\Game\\Pages");
  EXPECT_EQ(std::u16string(p->resourceFolder), u"\\Game\\Pages");
  p->destroy();
  drain();
  EXPECT_EQ(g_log.front(), "delete s");
  EXPECT_EQ(p->getScenes().count(), 0);
  EXPECT_EQ(p->namedObjects.count(), 0);
  EXPECT_EQ(p->pressedElement, nullptr);
  EXPECT_EQ(p->getSoundTable(), nullptr);
  EXPECT_EQ(p->getTextures(), nullptr);
  // The sound table is gone by now, so the lookup has to cope with a missing table and answer
  // null.
  EXPECT_EQ(p->getSound(u"thing"), nullptr);
  delete p;
}

TEST_F(CanvasTest, KeyStateAndTheLastReleasedKeyAreTakenOnce) {
  Page* p = page();
  EXPECT_EQ(p->getKeyState(), 0u);
  EXPECT_EQ(p->typingEnabled, 0);
  p->keyMask = 0x4 | 0x1;  // left and up held, as the key handler leaves them
  p->lastReleasedKey = VK_UP;
  EXPECT_EQ(p->getKeyState(), 5u);
  EXPECT_EQ(p->takeLastKey(), static_cast<WPARAM>(VK_UP));
  // Taking the key resets it, so 0 stands for no key waiting.
  EXPECT_EQ(p->takeLastKey(), 0u);
  EXPECT_EQ(p->getKeyState(), 5u);  // taking the key leaves the held ones alone
}

TEST_F(CanvasTest, RunTransitionPlaysItOnTheCanvasInTheDirectionAsked) {
  struct Recording : Transition {
    Recording() : Transition(0.5f, 20) {}
    // Records the call instead of playing anything, so the test needs no clock. The null
    // transition passed below must add no entry.
    void run(Canvas* c, bool backward) override { runs.emplace_back(c, backward); }
    std::vector<std::pair<Canvas*, bool>> runs;
  } fade;
  Page* p = page();
  p->runTransition(&fade, false);
  p->runTransition(&fade, true);
  p->runTransition(nullptr, true);
  EXPECT_EQ(fade.runs, (std::vector<std::pair<Canvas*, bool>>{{p, false}, {p, true}}));
  EXPECT_FLOAT_EQ(fade.duration, 0.5f);
  EXPECT_EQ(fade.stepsPerSecond, 20);
}

TEST_F(CanvasTest, AnAnimatedPageTurnsItsCubeFromFrameToFrame) {
  // A page whose update turns a lit cube by its frame time, drawn by the 3-D renderer straight
  // into the back buffer.
  struct Turning : Canvas {
    Turning() : Canvas(u"turning", 1.0f) {}
    // The angle adds up over frames, so two 40 ms frames end at 0.08. The cube is used without a
    // null check, which works because update runs only while animated: the first paint happens
    // before the cube exists, and it is set before startAnimation.
    void update(float t) override {
      angle += t;
      Matrix4 m;
      m.rotationY(angle);
      m.setTranslationXYZ(0, 0, 6);
      cube->setTransform(m);
    }
    Group3D* cube = nullptr;
    float angle = 0.0f;
  };
  setFixedPointFormat(12, 4);
  auto* p = new Turning();
  ASSERT_TRUE(frame_->addChild(p, 0, 0, 240, 320));
  drain();
  auto* paint = new Material3D();
  paint->colour = 0xD08030;
  paint->flat = 1;
  p->cube = velodrift::engine::makeGroup(velodrift::engine::makeBox(Vector3(2, 2, 2), 2), paint);
  Light light(Vector3(0.5f, -1, 1), 0xFFFFFF);
  auto* scene = new Scene3D(0, 0, 240, 320, 0x000000, nullptr);
  scene->camera->setPosition(0, 1, 0);
  scene->camera->setLookAt(0, 0, 6);
  scene->addLight(u"light", &light);
  scene->addNode(u"cube", p->cube);
  p->addScene(u"world", scene);
  p->initScenes3D();
  // At zoom 1 and covering the page from its origin, the scene draws into the page's own buffer,
  // so the pixels read below are the rendered frame itself.
  ASSERT_EQ(scene->renderImage(), p->getBackBuffer()->image());

  Image* image = p->getBackBuffer()->image();
  auto picture = [&] {
    std::vector<std::uint32_t> out;
    for (int y = 0; y < image->height; ++y)
      for (int x = 0; x < image->width; ++x) out.push_back(image->pixelAt(x, y));
    return out;
  };
  p->startAnimation();
  pass(40);
  const std::vector<std::uint32_t> first = picture();
  pass(40);
  const std::vector<std::uint32_t> second = picture();
  EXPECT_NE(first, second);
  // The background is 0x000000, so a non-zero pixel belongs to the lit cube. The count rules out
  // two nearly empty pictures that merely differ.
  EXPECT_GT(std::count_if(second.begin(), second.end(), [](std::uint32_t c) { return c != 0; }), 1000);
  EXPECT_FLOAT_EQ(p->angle, 0.08f);
  p->stopAnimation();
}

TEST_F(CanvasTest, DeactivationPausesTheAnimationAndActivationResumesItsFrames) {
  Page* p = page();
  p->startAnimation();
  pass(30);
  // SendMessage returns after the handler has run, so the state can be checked at once without
  // draining the queue.
  SendMessage(frame_->handle, WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_FALSE(p->isAnimating());
  EXPECT_TRUE(p->pausedByDeactivation);
  pass(1000);  // no frames while the frame is inactive
  SendMessage(frame_->handle, WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_TRUE(p->isAnimating());
  EXPECT_FALSE(p->pausedByDeactivation);
  EXPECT_EQ(GetFocus(), p->handle);
  // Resuming restarts the time measurement, so the frame is 15 ms long and not 1015.
  pass(15);  // the inactive second is not part of this frame
  EXPECT_EQ(g_log, (std::vector<std::string>{"update 30", "after 30", "update 15", "after 15"}));
  // A canvas that was not animated is not started by the activation.
  p->stopAnimation();
  // The page was stopped by hand before this, so deactivation finds nothing to pause and the
  // activation after it has nothing to resume.
  SendMessage(frame_->handle, WM_ACTIVATE, WA_INACTIVE, 0);
  SendMessage(frame_->handle, WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_FALSE(p->isAnimating());
}

}  // namespace
