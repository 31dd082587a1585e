// The race: set-up on the generated tracks, the track's layout rules, the start lights, laps and check
// points, the drawn part of the track, contact between bikes, camera views, the buttons, and tracks
// that cannot be raced.
#include <cmath>
#include <filesystem>
#include <fstream>

#include "compat/base/wtext.h"
#include "compat/ui/ui.h"
#include "game_fixture.h"
#include "velodrift/engine/camera.h"
#include "velodrift/engine/image.h"
#include "velodrift/engine/mesh.h"
#include "velodrift/engine/node.h"
#include "velodrift/engine/renderer3d.h"
#include "velodrift/engine/scene3d.h"
#include "velodrift/engine/shape2d.h"
#include "velodrift/engine/sprite.h"
#include "velodrift/engine/texture.h"
#include "velodrift/game/track.h"
#include "velodrift/game/vehicle.h"
#include "velodrift/resgen/model3ds.h"

using namespace velodrift::engine;

namespace resgen = velodrift::resgen;

namespace {

using namespace velodrift::game;
using velodrift::engine::kKeyDown;
using velodrift::engine::kKeyLeft;
using velodrift::engine::kKeyRight;
using velodrift::engine::kKeyUp;

// Opens the game on generated resource files and hands the tests the race canvas. The files are
// read when the game opens, so ringWith() and setting() have to come before race(). A test may
// call race() again, as the loops over arguments do; it then works with the newly returned canvas.
class RaceTest : public GameTest {
 protected:
  // A superbike race on the first track ("Ring", or the road written over it).
  GameCanvas* race(const char16_t* argument = u"goNow/0,0,1,1,Alice") {
    // Without a frame the result is null, so the tests assert on the pointer before they use it.
    open(argument);
    return frame_ ? frame_->raceCanvas : nullptr;
  }
  // Replaces the Ring's road with one of n segments.
  void ringWith(int n) {
    // The page is built with the radius of this same model, so the two files written below always
    // describe one road. A model replaced on its own would leave the page with the radius of the
    // old one.
    const resgen::TrackModel model = resgen::trackModel("Ring", n);
    // Binary mode keeps bytes that look like line ends as they are. Each stream is a temporary
    // that closes at its semicolon, so both files are complete on disk before race() opens them.
    std::ofstream(host(std::string(kResources) + "/scenes/SB_Ring.3ds"), std::ios::binary) << model.bytes;
    std::ofstream(host(std::string(kResources) + "/scenes/SB_Ring.properties"))
        << resgen::trackPage("SB", "Ring", model.radius);
  }
  // Rewrites the settings page with another choice for one key. A key that is not in the page adds
  // nothing: the lines are then written back as they were.
  void setting(const std::string& key, int selected) {
    const std::string path = host(gui("gsetting.properties"));
    // The whole page is gathered in text first, because opening the output stream empties the
    // file.
    std::ifstream in(path);
    std::string text, line;
    while (std::getline(in, line)) {
      // rfind from position 0 is a test for a prefix. The added blank stops a key from matching a
      // longer one that begins the same way, and it means that the page must have a blank before
      // its "=".
      if (line.rfind(key + " ", 0) == 0) line = key + " = GUIType:checkboxGroup, selected:" + std::to_string(selected);
      text += line + "\n";
    }
    std::ofstream(path) << text;
  }
  // Counts nodes that share a name, which a search by name for one node could not do: the race
  // gives the same name to all its banners, and another to all its boards.
  static int countNodes(Scene3D* scene, const char16_t* name) {
    int n = 0;
    for (int i = 0; i < scene->nodeCount(); ++i) n += orv::base::wstrCmp(scene->nodeAt(i)->name, name) == 0;
    return n;
  }
  // The texts are turned into UTF-8 so that they compare with plain literals and print readably
  // when a test fails.
  static std::vector<std::string> boxes() {
    std::vector<std::string> texts;
    for (const auto& box : orv::ui::messageBoxLog()) texts.push_back(orv::base::wideToUtf8(box.text));
    return texts;
  }
};

// The first five check points lie a fifth of the track apart, five segments before each fifth: for
// 200 segments 40 - 5 = 35, then 75 and so on to 195; for 240 the step is 48, which gives 43 to
// 235. The sixth entry is segment 1 for both lengths.
TEST(TrackRulesTest, CheckPointsBoardKindsAndTheGrid) {
  int points[6];
  checkpointSegments(200, points);
  EXPECT_EQ(std::vector<int>(points, points + 6), (std::vector<int>{35, 75, 115, 155, 195, 1}));
  checkpointSegments(240, points);
  EXPECT_EQ(std::vector<int>(points, points + 6), (std::vector<int>{43, 91, 139, 187, 235, 1}));
  // The picture's own ratio picks the kind: 256 x 32, 80 x 32, 32 x 64, anything else.
  const struct {
    // The ratio is width over height, so 256 x 32 gives 8. The row with 8.05 shows that a small
    // deviation still counts as the same kind, while 2.0 is too far from 2.5 and falls to the last
    // kind.
    float ratio;
    int kind;
    float size;
  } kinds[] = {{8.0f, 0, 6.5f}, {8.05f, 0, 6.5f}, {2.5f, 1, 4.0f}, {0.5f, 2, 5.0f}, {1.0f, 3, 2.0f}, {2.0f, 3, 2.0f}};
  for (const auto& k : kinds) {
    EXPECT_EQ(billboardKind(k.ratio), k.kind) << k.ratio;
    EXPECT_FLOAT_EQ(billboardSize(k.kind, 10.0f), k.size) << k.ratio;
  }
  // The grid: rival 0 on segment 1, the player 6 (3 in an exercise) behind it, the others further back.
  const struct {
    // Counting back from rival 0 the order is player, rival 1, rival 2, with equal gaps and
    // wrapping at the start. For 200 segments and a gap of 6 that is 1, 195, 189, 183; with the
    // exercise's gap of 3 it is 1, 198, 195, 192.
    int n;
    bool exercise;
    std::vector<int> segments;  // rivals 0..2, then the player
  } grids[] = {{200, false, {1, 189, 183, 195}}, {200, true, {1, 195, 192, 198}}, {240, false, {1, 229, 223, 235}}};
  for (const auto& g : grids) {
    std::vector<int> got;
    for (int i = 0; i <= 3; ++i) got.push_back(gridSegment(i, 3, g.n, g.exercise));
    EXPECT_EQ(got, g.segments) << g.n << " " << g.exercise;
    // Both forms say the same about the wrap: 1 - 6 + n is n - 5, and in an exercise 1 - 3 + 200
    // is 198.
    EXPECT_EQ(got[3], g.exercise ? (got[0] - 3 + g.n) % g.n : (g.n - 5) % g.n);
  }
}

TEST(TrackRulesTest, BillboardsFollowIntervalRepeatAndContents) {
  // The blanks around the names are uneven on purpose: the contents must come out trimmed. A side
  // other than left (0) or right (1) is read as -1, as the checks further down show.
  BillboardSettings s = parseBillboardSettings(u"side:left, interval:4, repeat:2, contents:( a.jpg; b.jpg ;c.jpg)");
  EXPECT_EQ(s.side, 0);
  EXPECT_EQ(s.contents, (std::vector<std::u16string>{u"a.jpg", u"b.jpg", u"c.jpg"}));
  std::vector<int> segments, contents;
  // The period is interval + repeat, here 4 + 2 = 6, with boards on its first two segments.
  // Segment 19 would be the second of its period and still has none, because the last segment of a
  // track is left out; that is also why 200 segments give at most 199 boards.
  for (const BoardSlot& slot : billboardSlots(20, s))
    segments.push_back(slot.segment), contents.push_back(slot.content);
  // Boards on 0, 1, 6, 7, 12, 13, 18; the next picture after segments 5, 11 and 17.
  EXPECT_EQ(segments, (std::vector<int>{0, 1, 6, 7, 12, 13, 18}));
  // The picture changes with the period, not with the board: segment 13 is in period 2 and shows
  // picture 2, segment 18 is in period 3 and starts again at picture 0.
  EXPECT_EQ(contents, (std::vector<int>{0, 0, 1, 1, 2, 2, 0}));
  EXPECT_EQ(parseBillboardSettings(u"side:right, interval:1, repeat:1, contents:x.jpg").side, 1);
  EXPECT_EQ(parseBillboardSettings(u"side:up, interval:1, repeat:1, contents:x.jpg").side, -1);
  // The largest numbers there are: every segment has a board, or none after the first, without overflow.
  EXPECT_EQ(
      billboardSlots(200, parseBillboardSettings(u"interval:2147483647, repeat:2147483647, contents:x.jpg")).size(),
      199u);
  // Interval plus repeat is 2147483648 here, one more than a 32-bit int can hold. A period wrapped
  // to a negative number would spoil the count, where the right answer is the single board on
  // segment 0.
  EXPECT_EQ(billboardSlots(200, parseBillboardSettings(u"interval:2147483647, repeat:1, contents:x.jpg")).size(), 1u);
  // No settings, no period, no pictures: no boards.
  for (const char16_t* text : {static_cast<const char16_t*>(nullptr), u"interval:0, repeat:0, contents:x.jpg",
                               u"interval:-3, repeat:2, contents:x.jpg", u"interval:4, repeat:2", u"contents:x.jpg",
                               u"interval:4, repeat:2, contents:( ; )"})
    EXPECT_TRUE(billboardSlots(200, parseBillboardSettings(text)).empty())
        << (text ? orv::base::wideToUtf8(text) : "null");
}

TEST(TrackRulesTest, TheHorizonBandStaysInsideShortPanoramas) {
  // The heights go down to a single row, where most of the band would lie above the picture. There
  // is no row 5 above the bottom then, so the haze check is skipped and only the bottom row is
  // compared.
  for (int rows : {64, 10, 6, 1}) {
    Image image(8, rows, false);
    image.fill(0x0000FF);
    paintHorizon(&image, 0x00FF00, 0xFF0000);
    // The strongest row, 5 above the bottom, is the haze itself; the bottom row is mostly ground.
    if (rows >= 5) {
      EXPECT_EQ(image.pixelAt(3, rows - 5), 0xFF0000u) << rows;
    }
    // Only green is compared, because of the three colours used only the ground has any: sky is
    // pure blue and haze pure red. The green left in the row therefore measures how much ground
    // was blended in.
    EXPECT_EQ(image.pixelAt(3, rows - 1) & 0x00FF00u, blendColor(0xFF0000, 0x00FF00, 55) & 0x00FF00u) << rows;
  }
}

TEST_F(RaceTest, ARaceIsSetUpOnItsTrackWithFourBikesOnTheGrid) {
  GameCanvas* c = race();
  ASSERT_NE(c, nullptr);
  // Asserted rather than expected, since the checks below follow pointers that a race which was
  // not set up need not have.
  ASSERT_EQ(c->ready, 1);
  // The streamed boxes()[0] is evaluated only when the check fails, and then the list has an
  // entry, so indexing it does not go wrong on an empty list.
  EXPECT_TRUE(boxes().empty()) << boxes()[0];
  const int n = c->segmentCount;
  EXPECT_EQ(n, 240);
  EXPECT_EQ(c->trackName, u"Ring");
  EXPECT_EQ(c->laps, 2);
  // No light has been shown yet: the count starts with the first frame-rate report, not with the
  // set-up.
  EXPECT_EQ(c->lightStep, -1);
  EXPECT_EQ(c->raceRunning, 0);
  // Faces in list order: both depth sorts off; both race scenes turned a quarter.
  EXPECT_EQ(c->mainScene->getRenderer3D()->sortOpaque, 0);
  EXPECT_EQ(c->mainScene->getRenderer3D()->sortTransparent, 0);
  EXPECT_EQ(c->mainScene->getRenderTarget()->orientation, 1);
  EXPECT_EQ(c->sceneGUI2D->getRenderTarget()->orientation, 1);
  // The view keeps its upright size of 240 x 320 although both render targets are turned a
  // quarter; positions on the screen are given in these upright figures.
  EXPECT_EQ(c->viewWidth, 240);
  EXPECT_EQ(c->viewHeight, 320);
  // The cast yields the address of the RenderListener part of the canvas, which is the one the
  // render target has to hold.
  EXPECT_EQ(c->mainScene->getRenderTarget()->renderListener, static_cast<RenderListener*>(c));
  // The grid, and the rivals' paintings (two paintings: they wear the other one).
  for (int i = 0; i <= 3; ++i) EXPECT_EQ(c->vehicles[i]->segment, gridSegment(i, 3, n, false)) << i;
  EXPECT_EQ(c->player, c->vehicles[3]);
  EXPECT_EQ(c->player->isPlayer, 1);
  EXPECT_EQ(c->player->selfDriving, 0);
  EXPECT_EQ(c->vehicles[0]->selfDriving, 1);
  EXPECT_NE(c->mainScene->findGroup(u"rival2vehicle"), nullptr);
  EXPECT_NE(c->mainScene->findGroup(u"myvehicleShadow"), nullptr);
  // Compared by pointer: the rival's material must use the very texture object that the canvas's
  // store returns for this name, not a second one with the same picture.
  EXPECT_EQ(c->vehicles[0]->bodyMaterial->texture, c->getTextures()->get(nullptr, u"SBPaint_Red.jpg", true, false));
  Vector3 at;
  c->player->node->transform.getTranslation(at);
  // Only x and z are compared, so the height at which the bike is placed on the road stays open.
  // With 240 segments the player stands on 235.
  EXPECT_NEAR(at.x, c->segmentCentres[(n - 5) % n].x, 0.01f);
  EXPECT_NEAR(at.z, c->segmentCentres[(n - 5) % n].z, 0.01f);
  EXPECT_GT(c->player->length, 0.0f);
  EXPECT_EQ(c->minimap->vehicles.count(), 4);
  // Banners at four check points and the start; boards every 14 segments, two in a row.
  EXPECT_EQ(countNodes(c->mainScene, u"banner"), 5);
  // The expected number is worked out from the page's own billboard settings, so it follows a
  // change to them. The lower bound after it catches the case where both sides come out as 0.
  EXPECT_EQ(countNodes(c->mainScene, u"ads"),
            static_cast<int>(
                billboardSlots(n, parseBillboardSettings(c->getProperties()->getString(u"scene.billboard"))).size()));
  EXPECT_GT(countNodes(c->mainScene, u"ads"), 20);
  // Walls: 10 road and 8 wall faces a segment; the road's and walls' texture rows.
  ASSERT_NE(c->wallMesh, nullptr);
  // A road without walls keeps 14 faces a segment, so with walls four of them are gone from the
  // road mesh.
  EXPECT_EQ(c->trackMesh->faceCount(), 10 * n);
  EXPECT_EQ(c->wallMesh->faceCount(), 8 * n);
  // These belong to road vertices 1 to 6 of the eight in a segment. Vertices 0 and 7 are left out
  // of the comparison; with walls up they are never drawn.
  const float roadV[6] = {0.0f, 0.1875f, 0.375f, 0.625f, 0.8125f, 1.0f};
  const float wallV[8] = {0.005f, 0.1875f, 0.3125f, 0.1875f, 0.1875f, 0.3125f, 0.8125f, 0.995f};
  // The wall's u rises by 0.8 a segment to 8.0 at segment 10 and then comes down again, 7.2 at
  // segment 11. Running back instead of jumping to 0 keeps neighbouring segments no more than 0.8
  // apart.
  const float wallU[12] = {0, 0.8f, 1.6f, 2.4f, 3.2f, 4.0f, 4.8f, 5.6f, 6.4f, 7.2f, 8.0f, 7.2f};
  // A sample that has both ends of the rise, the peak at 10 and the first step down at 11.
  for (int s : {0, 1, 2, 7, 10, 11}) {
    for (int k = 1; k <= 6; ++k) {
      EXPECT_FLOAT_EQ(c->trackMesh->vertexAt(8 * s + k)->u, static_cast<float>(s % 2));
      EXPECT_FLOAT_EQ(c->trackMesh->vertexAt(8 * s + k)->v, roadV[k - 1]);
    }
    for (int k = 0; k < 8; ++k) {
      EXPECT_NEAR(c->wallMesh->vertexAt(8 * s + k)->u, wallU[s], 1e-4f) << s;
      EXPECT_FLOAT_EQ(c->wallMesh->vertexAt(8 * s + k)->v, wallV[k]);
    }
    // The wall's vertices 3 and 4 stand over the road's edges.
    EXPECT_NEAR(c->wallMesh->vertexAt(8 * s + 3)->position.y, c->trackMesh->vertexAt(8 * s + 2)->position.y + 1.5f,
                1e-4f);
    EXPECT_NEAR(c->wallMesh->vertexAt(8 * s + 4)->position.x, c->trackMesh->vertexAt(8 * s + 5)->position.x, 1e-4f);
  }
  // The panorama is the turned sky picture at 1.5 times its size.
  ASSERT_NE(c->panoramaImage, nullptr);
  // Divided by 1.5 this is 64 x 256, so the picture's long side runs down the image, in keeping
  // with the quarter turn of the scene.
  EXPECT_EQ(c->panoramaImage->width, 96);
  EXPECT_EQ(c->panoramaImage->height, 384);
  EXPECT_EQ(c->checkpoints[0], 43);
  EXPECT_GT(c->trackLength, 800.0f);
  EXPECT_NEAR(c->roadHalfWidth, 8.0f, 0.01f);
  // The reach of 400 is turned into whole segments by cutting off the fraction; the drawn window
  // is counted in these segments.
  EXPECT_EQ(c->segmentsInView, static_cast<int>(400.0f / c->averageSegmentLength));
}

// The settings' "orientation" is read and changes nothing: every value draws the same race with the
// same keys.
TEST_F(RaceTest, TheOrientationSettingChangesNothing) {
  for (int orientation : {0, 1, 5}) {
    SCOPED_TRACE(orientation);
    // Written before the game is opened again, so each pass starts with its own value.
    setting("orientation", orientation);
    GameCanvas* c = race();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->ready, 1);
    EXPECT_EQ(c->viewWidth, 240);
    EXPECT_EQ(c->viewHeight, 320);
    EXPECT_FLOAT_EQ(c->scale, 1.0f);
    EXPECT_EQ(c->mainScene->getRenderTarget()->orientation, 1);
    auto* button = static_cast<Sprite*>(c->findSprite(u"fpsButton"));
    ASSERT_NE(button, nullptr);
    // The button lies flush with the right edge of the upright view. A view turned to 320 wide
    // would move it.
    EXPECT_EQ(button->x, 240 - button->width);
    EXPECT_EQ(button->y, 0);
  }
}

// The setting's choice 1 is "off": trackDecor with selected:1 gives decorOn 0. Then no wall mesh
// exists, so code that works on walls has to cope with a null wallMesh.
TEST_F(RaceTest, WithoutSideWallsTheRoadKeepsAllItsFacesAndA200SegmentTrackHasItsCheckPoints) {
  ringWith(200);
  setting("trackDecor", 1);
  GameCanvas* c = race();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->ready, 1);
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(c->decorOn, 0);
  EXPECT_EQ(c->wallMesh, nullptr);
  EXPECT_EQ(c->trackGroup->findMesh(u"coulisse"), nullptr);
  EXPECT_EQ(c->trackMesh->faceCount(), 14 * 200);
  EXPECT_EQ(std::vector<int>(c->checkpoints, c->checkpoints + 6), (std::vector<int>{35, 75, 115, 155, 195, 1}));
  EXPECT_EQ(c->player->segment, 195);
}

TEST_F(RaceTest, AnExerciseRaceHasOneLapAndACloserGrid) {
  GameCanvas* c = race(u"exerciseNow/0,0,1,1,Alice");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->laps, 1);
  // In an exercise the player's bike drives itself, unlike in a race, where this flag is 0.
  EXPECT_EQ(c->player->selfDriving, 1);
  // On the 240 segments of the Ring this is 1 - 3 + 240 = 238; adding the count before the
  // remainder keeps the left side of % from going negative.
  EXPECT_EQ(c->player->segment, (c->vehicles[0]->segment - 3 + c->segmentCount) % c->segmentCount);
}

TEST_F(RaceTest, TheLightsCountDownAtTheReportsThenTheRaceRuns) {
  GameCanvas* c = race();
  ASSERT_NE(c, nullptr);
  std::vector<Texture*> seen;
  // Each report moves the lights one step. The race already runs from the fourth report, which
  // shows light 3, while the picture itself goes away one report later.
  for (int report = 0; report < 5; ++report) {
    c->onFpsReport(0.1f);
    // A null entry stands for "hidden", so the list tells apart which picture is set and whether
    // it can be seen: a sprite may keep its texture while it is invisible.
    seen.push_back(c->lightSprite->visible ? c->lightSprite->texture : nullptr);
    EXPECT_EQ(c->raceRunning, report >= 3 ? 1 : 0) << report;
  }
  EXPECT_EQ(seen[1], c->trafficLights[1]);
  EXPECT_EQ(seen[2], c->trafficLights[2]);
  EXPECT_EQ(seen[3], c->trafficLights[3]);
  EXPECT_EQ(seen[4], nullptr);  // hidden at the first report after green
  EXPECT_EQ(c->frameTimer.reportWindowMs, 2000u);
}

TEST_F(RaceTest, LapsCountAtCheckPointsAndTheLastEndsTheRaceAfterTheStep) {
  for (const char16_t* argument : {u"goNow/0,0,1,1,Alice", u"exerciseNow/0,0,1,1,Alice"}) {
    GameCanvas* c = race(argument);
    ASSERT_NE(c, nullptr);
    // Taken from the opened race rather than from the argument: one lap is what marks an exercise
    // here.
    const bool exercise = c->laps == 1;
    // Set by hand to skip the lights. The speed below is needed as well, since a standing bike
    // passes no check point.
    c->raceRunning = 1;
    c->player->body.speed = 20.0f;
    // Wrong way at the first check point: it stays at 0.
    c->wrongWay = 1;
    c->player->segment = c->checkpoints[0];
    c->drawHud(0.1f);
    EXPECT_EQ(c->nextCheckpoint, 0);
    c->wrongWay = 0;
    // Each figure is the laps left, less a half once the third check point is passed. In the first
    // of two laps it goes 2, 2, 1.5, 1.5, and at the fifth point the lap is taken off and the
    // count starts again: 1.0. The last figure of the race is 0.
    std::vector<float> figures;
    for (int lap = 0; lap < c->laps; ++lap)
      for (int k = 0; k < 5; ++k) {
        // The bike is simply put on the next check point: drawHud looks at the segment it finds,
        // so the way between them need not be ridden.
        c->player->segment = c->checkpoints[k];
        c->drawHud(0.1f);
        figures.push_back(static_cast<float>(c->lapsLeft) - (c->nextCheckpoint >= 3 ? 0.5f : 0.0f));
      }
    if (!exercise) {
      EXPECT_EQ(figures, (std::vector<float>{2.0f, 2.0f, 1.5f, 1.5f, 1.0f, 1.0f, 1.0f, 0.5f, 0.5f, 0.0f}));
    }
    // Going back over a check point the wrong way moves the count back.
    EXPECT_EQ(c->endAsked, exercise ? 2 : 1);
    // Passing the last point only notes the outcome in endAsked. The race is ended by the timer
    // step that follows, so nothing may have been relaunched yet.
    EXPECT_TRUE(relaunches().empty());
    c->onTimer();  // the frame step ends, then the race
    drain();
    ASSERT_FALSE(relaunches().empty());
    // A prefix match, so whatever follows in the argument does not matter. The -1.000000 is the
    // average frame rate when none was measured.
    EXPECT_EQ(relaunches().back().rfind(exercise ? "ARG:intro" : "ARG:scoreboard/-1.000000,Ring", 0), 0u)
        << relaunches().back();
    // Without this the second argument would still find the relaunch of the first, and the check
    // that none has happened yet would fail.
    forgetRecords();
  }
}

TEST_F(RaceTest, WrongWayMovesTheCheckPointBack) {
  GameCanvas* c = race();
  ASSERT_NE(c, nullptr);
  c->raceRunning = 1;
  c->player->body.speed = 5.0f;
  c->nextCheckpoint = 2;
  c->wrongWay = 1;
  c->player->segment = c->checkpoints[2];
  c->drawHud(0.1f);
  EXPECT_EQ(c->nextCheckpoint, 1);
  // Standing still counts nothing.
  c->player->body.speed = 0.0f;
  // The bike stands on a check point with the wrong-way flag still set. If standing counted, this
  // would take the number down from 1 to 0.
  c->player->segment = c->checkpoints[1];
  c->drawHud(0.1f);
  EXPECT_EQ(c->nextCheckpoint, 1);
}

TEST_F(RaceTest, TheDrawnWindowFollowsThePlayerAndWrapsRoundTheStart) {
  GameCanvas* c = race();
  ASSERT_NE(c, nullptr);
  const int n = c->segmentCount, v = c->segmentsInView;
  const struct {
    int segment;
    bool along;  // the camera looks the way the track runs
    // For a window that wraps, the two names change their sense: everything up to first and
    // everything from last on is drawn, and the gap between them is not. The window has 4 segments
    // behind the player and v ahead. On segment 2 the rear end is 2 - 4 = -2, that is n - 2; on n
    // - 3 the front end is n - 3 + v, that is v - 3.
    int first, last;
    bool wraps;
  } cases[] = {{100, true, 96, 100 + v, false},
               {100, false, 100 - v, 104, false},
               {2, true, 2 + v, n - 2, true},
               {n - 3, true, v - 3, n - 7, true}};
  for (const auto& k : cases) {
    c->player->segment = k.segment;
    Vector3 ahead;
    c->segmentDirection(k.segment, ahead);
    c->camera->lookAt = c->segmentCentres[k.segment];
    c->camera->position = c->segmentCentres[k.segment];
    // A negative factor puts the camera behind the player's segment, looking along the track; a
    // positive one puts it in front, looking back. The position has to be set on both sides of the
    // centre because the direction of view decides which way the long part of the window lies.
    ahead.scale(k.along ? -5.0f : 5.0f);
    c->camera->position.add(ahead);
    c->updateVisibleSegments();
    EXPECT_EQ(c->firstShown, k.first) << k.segment;
    EXPECT_EQ(c->lastShown, k.last) << k.segment;
    EXPECT_EQ(c->shownWraps, k.wraps ? 1 : 0) << k.segment;
    for (int s = 0; s < n; ++s) {
      const bool shown = k.wraps ? (s <= k.first || s >= k.last) : (s >= k.first && s <= k.last);
      // Asserted, so that a wrong window stops at its first segment instead of reporting the whole
      // round.
      ASSERT_EQ(c->isSegmentShown(s), shown) << k.segment << " " << s;
      // A clip code of 64 keeps a vertex out of the drawing. The outer road vertices 0 and 7 carry
      // it on every segment because the walls stand there, while the inner road vertices and the
      // wall follow the window.
      EXPECT_EQ(c->trackMesh->vertexAt(8 * s + 0)->clipCode, 64);
      EXPECT_EQ(c->trackMesh->vertexAt(8 * s + 7)->clipCode, 64);
      EXPECT_EQ(c->trackMesh->vertexAt(8 * s + 3)->clipCode, shown ? 0 : 64);
      EXPECT_EQ(c->wallMesh->vertexAt(8 * s + 7)->clipCode, shown ? 0 : 64);
    }
  }
}

TEST_F(RaceTest, BikesThatTouchTradeSpeedByTwelve) {
  GameCanvas* c = race();
  ASSERT_NE(c, nullptr);
  Vehicle* a = c->vehicles[0];
  Vehicle* b = c->vehicles[1];
  // Keep the other two far away.
  c->vehicles[2]->body.position.set(1e4f, 0, 0);
  c->player->body.position.set(-1e4f, 0, 0);
  const int s = 50;
  Vector3 ahead;
  c->segmentDirection(s, ahead);
  // Brought to length 1 so that the shift of 0.5 below is a true distance, whatever the length of
  // the segment.
  ahead.normalize();
  const struct {
    bool aBehind;
    bool wrongWay;
    float a, b;  // speeds after
  } cases[] = {{true, false, 18, 42}, {false, false, 42, 18}, {true, true, 42, 18}, {false, true, 18, 42}};
  for (const auto& k : cases) {
    b->segment = s;
    b->body.position = c->segmentCentres[s];
    a->body.position = c->segmentCentres[s];
    Vector3 shift = ahead;
    shift.scale(k.aBehind ? -0.5f : 0.5f);
    a->body.position.add(shift);
    // Set again in each pass because a collision changes both. The two speeds differ so that the
    // result shows whose speed it was worked out from.
    a->body.speed = 50.0f;
    b->body.speed = 30.0f;
    c->wrongWay = k.wrongWay ? 1 : 0;
    c->collideBikes();
    // i behind j: speed(i) = speed(j) - c, speed(j) += c; else speed(j) = speed(i) - c, speed(i) += c.
    const float cc = k.wrongWay ? -12.0f : 12.0f;
    EXPECT_FLOAT_EQ(a->body.speed, k.aBehind ? 30.0f - cc : 50.0f + cc);
    EXPECT_FLOAT_EQ(b->body.speed, k.aBehind ? 30.0f + cc : 50.0f - cc);
    EXPECT_FLOAT_EQ(a->hitTimer, 1.0f);
  }
}

TEST_F(RaceTest, CameraViewsFollowTheirTable) {
  GameCanvas* c = race();
  ASSERT_NE(c, nullptr);
  const struct {
    int view, mode;
    float distance, blend;
  } views[] = {{-1, 6, 35, 99.5f}, {0, 6, 18, 70}, {1, 6, 30, 20}, {2, 1, 30, 20},  {3, 1, 30, 20},
               {4, 1, 30, 20},     {5, 1, 30, 20}, {6, 6, 30, 20}, {7, 0, 140, 95}, {8, 4, 15, 10}};
  for (const auto& v : views) {
    // The views follow one another on one canvas, so a view that forgets to set a field shows up
    // wherever the value differs from that of the view before it.
    c->setCameraView(v.view);
    EXPECT_EQ(c->camera->followMode, v.mode) << v.view;
    EXPECT_FLOAT_EQ(c->camera->distance, v.distance) << v.view;
    EXPECT_FLOAT_EQ(c->camera->blend, v.blend) << v.view;
    EXPECT_FLOAT_EQ(c->camera->fieldOfView, 50.0f);
    // View 8 hides the player's bike and its shadow together; the other views must leave both
    // visible.
    EXPECT_EQ(c->player->node->visible, v.view == 8 ? 0 : 1) << v.view;
    EXPECT_EQ(c->player->shadow->visible, v.view == 8 ? 0 : 1) << v.view;
  }
  // The keys F1 to F8 choose views 0 to 7 once the race runs; TAB the frame-rate text.
  c->raceRunning = 1;
  c->player->body.airborne = 0;
  // 112 is the virtual-key code of F1, so this is F4, and the view is the code less 112. The next
  // one, 9, is TAB, which also sets the frame timer running free.
  c->lastReleasedKey = 112 + 3;
  c->controlPlayer(0.1f);
  EXPECT_EQ(c->cameraView, 3);
  EXPECT_EQ(c->camera->followMode, 1);
  c->lastReleasedKey = 9;
  c->controlPlayer(0.1f);
  EXPECT_EQ(c->fpsDisplayOn, 1);
  EXPECT_EQ(c->frameTimer.mode, FrameTimer::kFree);
}

// The handheld is held on its side: left the throttle, right the brake, down and up steer one way
// and the other; both keys of a pair do nothing.
TEST_F(RaceTest, TheDirectionPadIsTheSidewaysHandhelds) {
  // The effects are read from two figures: the speed against its start of 30, and the sign of the
  // steering against 0.
  enum Effect { Faster, Slower, Lower, Raise, Nothing };
  const struct {
    DWORD keys;
    Effect effect;
  } cases[] = {
      {kKeyLeft, Faster}, {kKeyRight, Slower},          {kKeyDown, Lower},
      {kKeyUp, Raise},    {kKeyUp | kKeyDown, Nothing}, {kKeyLeft | kKeyRight, Nothing},
  };
  GameCanvas* c = race();
  ASSERT_NE(c, nullptr);
  c->raceRunning = 1;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.keys);
    Vehicle* p = c->player;
    // The state is put back for each case, so that no key builds on what the one before it did to
    // the speed or the steering.
    p->body.airborne = 0;
    p->body.speed = 30.0f;
    p->steering = 0.0f;
    c->keyMask = k.keys;
    c->controlPlayer(0.1f);
    // Four equalities of truth values, so each case also proves what must not happen: a steering
    // key has to leave the speed at exactly 30, and Nothing means both figures are untouched.
    EXPECT_EQ(p->body.speed > 30.0f, k.effect == Faster);
    EXPECT_EQ(p->body.speed < 30.0f, k.effect == Slower);
    EXPECT_EQ(p->steering < 0.0f, k.effect == Lower);
    EXPECT_EQ(p->steering > 0.0f, k.effect == Raise);
  }
  c->keyMask = 0;
}

TEST_F(RaceTest, TheFrameRateTextAndTheDemoMarkAreDrawnAtTheReports) {
  for (const char16_t* argument : {u"goNow/0,0,1,1,Alice", u"exerciseNow/0,0,1,1,Alice"}) {
    GameCanvas* c = race(argument);
    ASSERT_NE(c, nullptr);
    Image* back = c->getBackBuffer()->image();
    // Counts almost white pixels in a rectangle whose right and bottom edges are not included. The
    // threshold of 240 in each channel lets slightly altered white still count as text.
    auto white = [&](int x0, int y0, int x1, int y1) {
      int n = 0;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
          const std::uint32_t p = back->pixelAt(x, y);
          n += ((p >> 16) & 255) >= 240 && ((p >> 8) & 255) >= 240 && (p & 255) >= 240;
        }
      return n;
    };
    const bool exercise = c->laps == 1;
    // Blacked out first, so that the white found afterwards can only come from drawFrameRate.
    back->fill(0);
    c->drawFrameRate();
    EXPECT_EQ(white(28, 2, 80, 14), 0);
    // "[DEMO]" at the top right, left of the minimap's square, where the frame-rate button lies too.
    const RECT map = c->minimapSquare();
    // An equality, not a mere minimum: the mark has to be there in an exercise and missing in a
    // race.
    EXPECT_EQ(white(map.left - 56, 4, map.left, 16) > 10, exercise);
    EXPECT_EQ(white(map.left, 0, c->getWidth(), map.bottom), 0);
    c->fpsDisplayOn = 1;
    c->frameTimer.fpsExact = 12.5f;
    back->fill(0);
    c->drawFrameRate();
    EXPECT_GT(white(28, 2, 80, 14), 10);
    // One reading, although drawFrameRate has run twice: calls with the display off do not count.
    // Sum and count together give the average that is handed on at the end of a race.
    EXPECT_EQ(c->fpsCount, 1);
    EXPECT_FLOAT_EQ(c->fpsSum, 12.5f);
    // The wrong-way sign shows exactly while the bike faces against the track.
    c->wrongWay = 1;
    c->drawFrameRate();
    EXPECT_EQ(c->wrongWaySign->visible, 1);
    c->wrongWay = 0;
    c->drawFrameRate();
    EXPECT_EQ(c->wrongWaySign->visible, 0);
  }
}

// The clock's seconds are always two digits with their tenths, and a minute full at its rounding is the
// next minute, never ":60.0".
TEST(RaceClock, ShowsMinutesSecondsAndTenths) {
  const std::pair<float, const char*> rows[] = {{0.0f, "00:00.0"},   {3.14f, "00:03.1"}, {26.1f, "00:26.1"},
                                                {59.96f, "01:00.0"}, {86.0f, "01:26.0"}, {600.0f, "10:00.0"},
                                                {-1.0f, "00:00.0"},  {NAN, "00:00.0"}};
  for (const auto& [seconds, shown] : rows) EXPECT_EQ(raceClock(seconds), shown) << seconds;
}

TEST_F(RaceTest, TheExitButtonWorksOnlyAfterTheLights) {
  GameCanvas* c = race();
  ASSERT_NE(c, nullptr);
  // The pressed element is set directly in place of a press. It is still set after the first
  // release, since the second one works without another press.
  c->pressedElement = static_cast<Sprite*>(c->findSprite(u"btnExitRacing"));
  ASSERT_NE(c->pressedElement, nullptr);
  c->onStylus(GameCanvas::kStylusRelease);
  EXPECT_EQ(c->endAsked, -1);
  c->raceRunning = 1;
  c->onStylus(GameCanvas::kStylusRelease);
  // 0 is the outcome for leaving early, whereas -1 means that no end has been asked for. Here too
  // the timer step carries it out.
  EXPECT_EQ(c->endAsked, 0);
  c->onTimer();
  drain();
  ASSERT_EQ(relaunches().size(), 1u);
  EXPECT_EQ(relaunches()[0].rfind("ARG:intro", 0), 0u) << relaunches()[0];
}

// A track that cannot be raced goes back to the intro, told in one box that names the file and what is
// wrong with it (the engine's, when the track page or its model cannot be read; the race's otherwise).
TEST_F(RaceTest, TracksThatCannotBeRacedGoBackToTheIntroWithOneBox) {
  const std::string page = resgen::trackPage("SB", "Ring", 200.0f);
  // A generator with a fixed start gives the same 4000 bytes in each run, so a failure can be
  // repeated. The arithmetic is unsigned, where overflow wraps by definition, and the top eight
  // bits of each state become the byte.
  const std::string noise = [] {
    std::string bytes(4000, '\0');
    std::uint32_t x = 12345;
    for (char& c : bytes) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    return bytes;
  }();
  // Each case breaks one thing. The model without a road is a well-formed file whose only mesh has
  // another name, and the page without the group is cut off after the line that first mentions it,
  // so only the text below that line remains.
  const struct {
    const char* what;
    std::string model;
    std::string page;
    std::string says;
  } cases[] = {
      {"10 segments", resgen::trackModel("Ring", 10).bytes, page,
       "The racing track cannot be raced: its road needs at least 25 segments of 8 vertices and 14 faces."},
      {"no road mesh",
       [] {
         resgen::Model3DS m;
         m.meshes.push_back(resgen::cubeMesh("kerb", ""));
         return resgen::write3ds(m);
       }(),
       page, "The racing track has no road mesh \"track\" in \"grpTrack\"."},
      {"no grpTrack", "", page.substr(page.find('\n', page.find("grpTrack")) + 1),
       "The racing track has no road mesh \"track\" in \"grpTrack\"."},
      {"a road model of random bytes", noise, page,
       "Error: this is not a valid 3DS file: '\\Program Files\\Velodrift\\resources\\scenes\\SB_Ring.3ds'."},
      {"a scene of the track page larger than can be drawn", resgen::trackModel("Ring", 200).bytes,
       page + "bigScene = type:Scene3D, x:0, y:0, width:10000, height:10000\n",
       "The page \"SB_Ring.properties\" cannot be loaded: its 3-D scene \"bigScene\" of 10000 x 10000 pixels is "
       "larger than the game can draw (2048 x 2048 at most)."},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // Clears what the previous case left, so that exactly one box and one relaunch can be expected
    // below.
    forgetRecords();
    std::ofstream(host(std::string(kResources) + "/scenes/SB_Ring.3ds"), std::ios::binary) << k.model;
    std::ofstream(host(std::string(kResources) + "/scenes/SB_Ring.properties")) << k.page;
    GameCanvas* c = race();
    ASSERT_NE(c, nullptr);
    // The canvas exists even though the track was refused. Code that gets one has to look at
    // ready, and its first timer step is what leads back to the intro.
    EXPECT_EQ(c->ready, 0);
    EXPECT_EQ(boxes(), std::vector<std::string>{k.says});
    c->onTimer();
    drain();
    ASSERT_EQ(relaunches().size(), 1u);
    EXPECT_EQ(relaunches()[0].rfind("ARG:intro", 0), 0u) << relaunches()[0];
  }
}

// Fewer than 200 segments earn a warning but no refusal; the refusal concerns roads with fewer
// than 25. The six timer steps show that the race is not given up afterwards.
TEST_F(RaceTest, ATrackOf150SegmentsSaysSoAndIsRaced) {
  ringWith(150);
  GameCanvas* c = race();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0], "The racing track must have 200 ~ 500 segments.");
  EXPECT_EQ(c->ready, 1);
  EXPECT_EQ(c->segmentCount, 150);
  for (int i = 0; i < 6; ++i) c->onTimer();
  EXPECT_TRUE(relaunches().empty());
}

TEST_F(RaceTest, AtHalfZoomTheHeadUpSceneSharesTheMainImageAndEndsCleanly) {
  setting("renderingQuality", 1);
  GameCanvas* c = race();
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->ready, 1);
  EXPECT_FLOAT_EQ(c->getZoom(), 0.5f);
  // Both render targets point to one image, so only one of them may release it. The frames and the
  // orderly end below take the shared image through drawing and closing down.
  EXPECT_EQ(c->sceneGUI2D->getRenderTarget()->image, c->mainScene->getRenderTarget()->image);
  for (int i = 0; i < 3; ++i) c->onTimer();
  c->raceRunning = 1;
  c->endRace(0);
  c->onTimer();
  drain();
  EXPECT_EQ(relaunches().size(), 1u);
}

TEST_F(RaceTest, TheProgressPanelShowsTheBarAndTheNames) {
  GameCanvas* c = race();
  ASSERT_NE(c, nullptr);
  HDC dc = c->windowDCRef();
  // (The screen keeps 16-bit colour: white and green lose their low bits.)
  auto channels = [&](int x, int y, int& r, int& g, int& b) {
    const COLORREF p = GetPixel(dc, x, y);
    r = p & 255, g = (p >> 8) & 255, b = (p >> 16) & 255;
  };
  // grey is the filled width of the bar, 110 pixels standing for the whole: 10 percent gives 11,
  // 50 gives 55. The bar is sampled in the middle of its filled part, and the rest near the right
  // end, provided the filling has not come that far.
  auto panel = [&](const char* when, int grey) {
    int r, g, b;
    channels(5, 20, r, g, b);
    EXPECT_TRUE(r > 240 && g > 240 && b > 240) << when << ": frame " << r << " " << g << " " << b;
    channels(6 + grey / 2, 28, r, g, b);
    // Red and blue must agree, but green is not held against them: 16-bit colour commonly keeps
    // one more bit of green, so a grey may come back slightly uneven.
    EXPECT_TRUE(r > 100 && r < 200 && r == b) << when << ": bar " << r << " " << g << " " << b;
    channels(113, 28, r, g, b);
    if (grey < 105) {
      EXPECT_TRUE(r < 8 && g < 8 && b < 8) << when << ": rest " << r << " " << g << " " << b;
    }
    int green = 0;
    for (int y = 40; y < 110; ++y)
      for (int x = 5; x < 115; ++x) {
        channels(x, y, r, g, b);
        green += r < 8 && g > 240 && b < 8;
      }
    EXPECT_GT(green, 50) << when;  // "Track:", "Ring", "Motor-Painting:", "Blue"
  };
  c->drawProgress(u"Set up Track", 10);
  panel("a tenth", 11);
  c->drawProgress(u"Set up Track", 50);
  panel("half", 55);
}

}  // namespace
