// Loading pages: progress, scaling and numbered copies, later files, every kind of object, the boxes
// of missing attributes and containers, turned pictures, and damaged input.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "heavy_model.h"
#include "page_fixture.h"
#include "velodrift/engine/animators.h"
#include "velodrift/engine/canvas.h"
#include "velodrift/engine/mesh.h"
#include "velodrift/engine/node.h"
#include "velodrift/engine/resources.h"
#include "velodrift/engine/scene2d.h"
#include "velodrift/engine/scene3d.h"
#include "velodrift/engine/scene_awt.h"
#include "velodrift/engine/scene_sprite.h"
#include "velodrift/engine/sound.h"
#include "velodrift/engine/texture.h"

using namespace velodrift::engine;

namespace {

// Feeds small written property pages to a canvas and checks the objects it builds, the
// notifications it logs and the message boxes it shows. A test writes its files first, opens a
// canvas, loads with or without the replace flag and then looks objects up by name. Refusals come
// in two kinds: a whole page turned down before the shown one is touched, and a single object left
// out while the rest is made. Reading boxes() also empties the box log, so each call covers only
// the loads since the last one. Opening a canvas destroys the one before it, and pointers into
// that one go with it.
const char* const kSceneLine = "s = type:SceneSprite, x:0, y:0, width:240, height:320\n";

// The cast is unchecked: a missing name gives null, but the caller must know that the name belongs
// to a Sprite.
Sprite* spriteOf(Canvas* c, LPCWSTR name) { return static_cast<Sprite*>(c->findSprite(name)); }
// As above, for nodes of 3-D scenes; the name must belong to a Group3D or a class derived from it.
Group3D* nodeOf(Canvas* c, LPCWSTR name) { return static_cast<Group3D*>(c->findNode3D(name)); }

TEST_F(PageTest, ProgressCountsEveryKeyAndSkipsObjectsWithoutAType) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> reports;
  };
  // The percentage is the key's position over the number of keys, so with four keys the steps are
  // 0, 25, 50 and 75, and comments and blank lines do not count. In the second page "note" has no
  // type: it takes the 25 step without a report. "b" has a type that makes nothing, yet it is
  // reported. Names are padded on the left to ten characters, and longer ones are kept whole.
  const Case cases[] = {
      {"four.properties",
       std::string(kSceneLine) + "a = type:Sprite, container:s, x:1, y:1, width:4, height:4\n# a comment\n\n"
                                 "b = type:Sprite, container:s, x:9, y:1, width:4, height:4\n"
                                 "aVeryLongObjectName = type:Sprite, container:s, x:1, y:9, width:4, height:4\n",
       {"Load          s|four.properties|0", "Load          a|four.properties|25", "Load          b|four.properties|50",
        "Load aVeryLongObjectName|four.properties|75", "Load|four.properties|100"}},
      {"untyped.properties",
       std::string(kSceneLine) + "note = colour:(1;2;3), size:4\n" + "a = type:Sprite, container:s, x:1, y:1\n" +
           "b = type:Teapot\n",
       {"Load          s|untyped.properties|0", "Load          a|untyped.properties|50",
        "Load          b|untyped.properties|75", "Load|untyped.properties|100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page(c.name, c.text);
    RecordingCanvas* p = canvas();
    Progress progress;
    // Set before the load, since the reports are made while the page is being read in.
    p->setProgressListener(&progress);
    load(orv::base::utf8ToWide(c.name));
    EXPECT_EQ(progress.reports, c.reports);
    // A replacing load tells the page that goes, even when there was none yet.
    EXPECT_EQ(p->log, (std::vector<std::string>{"unload ", "loaded " + std::string(c.name)}));
  }
}

TEST_F(PageTest, CoordinatesScaleToTheNearestPixelAndPercentagesFollowTheClient) {
  picture("pic.bmp", 20, 10);
  page("p.properties",
       "s = type:SceneSprite, x:-5, y:10, width:50%, height:25%\n"
       "t = type:SceneSprite, x:0, y:0, width:100, height:33\n"
       "a = type:Sprite, container:s, x:-5, y:3, texture:pic.bmp\n");
  struct Case {
    float scale;
    int sceneX, sceneY, sceneW, sceneH, otherW, otherH, spriteX, spriteW, spriteH;
  };
  // The percentages are taken from the 240x320 client and are not scaled again: 50% of 240 is 120
  // and 25% of 320 is 80 in both rows. Plain numbers are scaled, so y goes from 10 to 5 and the
  // 20x10 picture gives a 10x5 sprite.
  const Case cases[] = {
      {1.0f, -5, 10, 120, 80, 100, 33, -5, 20, 10},
      {0.5f, -2, 5, 120, 80, 50, 17, -2, 10, 5},  // -2.5 and 16.5 go up to the next integer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    Canvas* p = canvas(c.scale);
    load(u"p.properties");
    Scene* s = p->findScene(u"s");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->x, c.sceneX);
    EXPECT_EQ(s->y, c.sceneY);
    EXPECT_EQ(s->width, c.sceneW);
    EXPECT_EQ(s->height, c.sceneH);
    EXPECT_EQ(p->findScene(u"t")->width, c.otherW);
    EXPECT_EQ(p->findScene(u"t")->height, c.otherH);
    Sprite* a = spriteOf(p, u"a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->x, c.spriteX);
    EXPECT_EQ(a->width, c.spriteW);  // the picture's size, scaled
    EXPECT_EQ(a->height, c.spriteH);
  }
}

// Places and sizes of a damaged page's sprites stop far beyond any screen, where drawing cannot
// overflow; the page is drawn. (Its scenes have a bound of their own, below.)
TEST_F(PageTest, PlacesAndSizesFarBeyondAnyScreenStopAtTheLimit) {
  page("far.properties",
       "s = type:SceneSprite, x:7777777777, y:-7777777777, width:100%, height:nan%\n"
       "t = type:SceneSprite, x:0, y:0, width:100%, height:100%\n"
       "a = type:Sprite, container:t, x:7777777777, y:-7777777777, width:2147483647, height:1, text:far\n");
  // With the scale of 2 the values below are still exactly 1 << 24, so the limit holds for the
  // scaled result and not just for the number read from the page.
  Canvas* p = canvas(2.0f);
  load(u"far.properties");
  EXPECT_EQ(boxes(), std::vector<std::string>{});
  Sprite* a = spriteOf(p, u"a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->x, 1 << 24);
  EXPECT_EQ(a->y, -(1 << 24));
  EXPECT_EQ(a->width, 1 << 24);
  EXPECT_EQ(p->findScene(u"s")->x, 1 << 24);
  // The height was "nan%": a percentage that is no number ends as 0, a size a scene may have.
  EXPECT_EQ(p->findScene(u"s")->height, 0);
  // No result is checked here; the step passes if drawing with these extreme places and sizes
  // completes.
  p->frameStep();
}

// A scene larger than can be drawn (or of a size below 0) would take its pixels' memory before anything
// shows: the page is refused with one box that says which scene and why, and the page shown stays.
// A scene is at most 2048 pixels on a side, and a page's scenes at most 2048 x 2048 pixels together.
TEST_F(PageTest, AScenesSizeThatCannotBeDrawnRefusesThePageAndTheShownPageStays) {
  page("good.properties", std::string(kSceneLine) + "a = type:Sprite, container:s, x:1, y:1, width:4, height:4\n");
  struct Case {
    const char* what;
    std::string scenes;
    float scale;
    const char* says;  // empty: the page loads
  };
  // 2048 x 2048 is 4194304 pixels, which is at once the largest single scene and the whole
  // allowance of a page. One such scene loads, and two give the 8388608 of the message.
  const std::string big = "type:SceneSprite, x:0, y:0, width:2048, height:2048\n";
  // The size is judged in pixels, after percentages and scale: a width of 1100 is within the limit
  // until the scale of 2 makes it 2200. Numbers too large for 32 bits stop at 2147483647, as 1e30%
  // shows. A single side over the limit is enough, whatever the other one is. Both bounds are
  // inclusive, a size of 0 is allowed, and a control scene adds nothing to the pixel sum, since it
  // fits beside a scene that uses up the allowance.
  const Case cases[] = {
      {"the largest side of all 32 bits", "v = type:Scene3D, x:0, y:0, width:2147483647, height:2147483647\n", 1.0f,
       "its 3-D scene \"v\" of 2147483647 x 2147483647 pixels is larger than the game can draw (2048 x 2048 at most)"},
      {"50000 square", "v = type:Scene3D, x:0, y:0, width:50000, height:50000\n", 1.0f,
       "its 3-D scene \"v\" of 50000 x 50000 pixels is larger"},
      {"10000 square", "v = type:Scene2D, x:0, y:0, width:10000, height:10000\n", 1.0f,
       "its 2-D scene \"v\" of 10000 x 10000 pixels is larger"},
      {"one side huge, the other 1", "v = type:SceneSprite, x:0, y:0, width:1, height:2147483647\n", 1.0f,
       "its sprite scene \"v\" of 1 x 2147483647 pixels is larger"},
      {"a percentage of the screen", "v = type:Scene3D, x:0, y:0, width:1e30%, height:100%\n", 1.0f,
       "its 3-D scene \"v\" of 2147483647 x 320 pixels is larger"},
      {"within the pages' units but not once scaled", "v = type:Scene3D, x:0, y:0, width:1100, height:10\n", 2.0f,
       "its 3-D scene \"v\" of 2200 x 20 pixels is larger"},
      {"a negative width", "v = type:Scene3D, x:0, y:0, width:-5, height:320\n", 1.0f,
       "its 3-D scene \"v\" has a size below 0 (-5 x 320 pixels)"},
      {"a negative height of all 32 bits", "v = type:SceneSprite, x:0, y:0, width:5, height:-2147483648\n", 1.0f,
       "its sprite scene \"v\" has a size below 0 (5 x -2147483648 pixels)"},
      {"two scenes as large as one may be", "v = " + big + "w = " + big, 1.0f,
       "its scenes hold 8388608 pixels together, more than the game can draw on one page (4194304 at most)"},
      {"the largest scene there may be", "v = " + big + "w = type:SceneAWT\n", 1.0f, ""},
      {"no size at all", "v = type:Scene3D, x:0, y:0, width:0, height:0\n", 1.0f, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The sprite lies in the scene under test, so a refused page must leave out the scene's
    // contents as well as the scene.
    const std::vector<std::string> shown =
        loadOverGood(c.scenes + "b = type:Sprite, container:v, x:1, y:1, width:4, height:4\n", c.scale);
    if (!*c.says) {
      EXPECT_EQ(shown, std::vector<std::string>{});
      EXPECT_EQ(std::u16string(canvas_->pageName), u"big.properties");
      // Draws the accepted page, so that a scene of the largest size or of no size also gets
      // through a frame.
      canvas_->frameStep();
      continue;
    }
    expectRefusedOverGood(shown, c.says);
    // An ASSERT in a helper only leaves the helper, so the loop has to stop by itself.
    if (HasFatalFailure()) return;
    EXPECT_EQ(canvas_->findScene(u"v"), nullptr);
  }
}

// A file that joins the page counts the scenes already there; a size the measure did not see (given
// by a reference to another file's key) is refused by the scene's making, that scene alone.
TEST_F(PageTest, AJoiningFileCountsTheScenesThereAndAReferredSizeIsRefusedByItsScene) {
  // The two scenes hold 2048 * 1024 = 2097152 pixels each and so use up the 4194304 exactly. The
  // keys "huge" and "side" are plain values without a type; they are there for the references in
  // the third file.
  page("first.properties",
       "v = type:Scene3D, x:0, y:0, width:2048, height:1024\nhuge = 2147483647\nside = 2048\n"
       "w = type:SceneSprite, x:0, y:0, width:2048, height:1024\n");
  page("more.properties", "u = type:SceneSprite, x:0, y:0, width:1, height:1\n");
  page("referred.properties",
       "r = type:Scene2D, x:0, y:0, width:{huge}, height:1\n"
       "q = type:Scene2D, x:0, y:0, width:{side}, height:1\n");
  RecordingCanvas* p = canvas();
  load(u"first.properties");
  EXPECT_EQ(boxes(), std::vector<std::string>{});
  // Joining with a single pixel gives 4194305, one too many. The file is refused as a whole, and
  // the scenes already there stay.
  load(u"more.properties", false);
  EXPECT_EQ(boxes(), std::vector<std::string>{"The page \"more.properties\" cannot be loaded: its scenes hold 4194305 "
                                              "pixels together, more than the game can draw on one page (4194304 at "
                                              "most)."});
  EXPECT_EQ(p->findScene(u"u"), nullptr);
  // Both widths are references, so the file passes the measure and each scene is judged when it is
  // made. "r" is too wide in itself. "q" is 2048 x 1 and would bring the sum to 4194304 + 2048 =
  // 4196352; the refused "r" is not part of that sum. The boxes therefore say "cannot be shown
  // whole" and not "cannot be loaded".
  load(u"referred.properties", false);
  EXPECT_EQ(boxes(), (std::vector<std::string>{
                         "The page \"referred.properties\" cannot be shown whole: its 2-D scene \"r\" of 2147483647 "
                         "x 1 pixels is larger than the game can draw (2048 x 2048 at most).",
                         "The page \"referred.properties\" cannot be shown whole: its scenes hold 4196352 pixels "
                         "together, more than the game can draw on one page (4194304 at most)."}));
  EXPECT_EQ(p->findScene(u"r"), nullptr);
  EXPECT_EQ(p->findScene(u"q"), nullptr);
  // Only the two scenes of the first file are left after three refusals.
  EXPECT_EQ(p->getScenes().count(), 2);
}

// A page asking for more objects than a page holds (copies that "number" asks for counted), more scenes
// or more model files is refused before any of it is made, and the page shown stays; one at the bounds
// is made whole. A count the measure could not see (a reference to another file's key) is refused by
// the object's making, that object alone.
TEST_F(PageTest, APageBeyondWhatAPageHoldsIsRefusedBeforeAnyOfItIsMade) {
  page("good.properties", std::string(kSceneLine) + "a = type:Sprite, container:s, x:1, y:1, width:4, height:4\n");
  const std::string sprite = "type:Sprite, container:s, x:1, y:1, width:4, height:4";
  std::string scenes, sprites, models = "n = type:Scene3D, x:0, y:0, width:10, height:10\n";
  // Fills the page to its limit of 64 scenes. The text is used twice: with one more scene it has
  // to be refused, and alone it has to load.
  for (int i = 0; i < kMaxPageScenes; ++i)
    scenes += "s" + std::to_string(i) + " = type:SceneSprite, x:0, y:0, width:1, height:1\n";
  // 4096 sprites are the limit by themselves; the scene line put before them in the case makes
  // 4097.
  for (int i = 0; i < kMaxPageElements; ++i) sprites += "e" + std::to_string(i) + " = " + sprite + "\n";
  // The loop runs up to and including the limit, which gives 257 models.
  for (int i = 0; i <= kMaxPageModels; ++i)
    models += "m" + std::to_string(i) + " = type:Group3D, container:n, radius:1, model:m.3ds\n";
  // An element asking for more than 4096 copies is named in the message. "number:4096" passes that
  // check and fails on the sum with its scene, 4097. None of the model files named here is written
  // by this test, and just one box is expected, so the refusal has to come before a model file is
  // opened. Levels of detail count by the files listed and animators by their frames: i0:1 to
  // i1:300 is 300 files.
  const struct {
    const char* what;
    std::string page;
    const char* says;
  } cases[] = {
      {"a hundred million copies", std::string(kSceneLine) + "star = " + sprite + ", number:100000000\n",
       "its element \"star\" asks for 100000000 copies, more than a page holds (4096 objects at most)"},
      {"the largest number", std::string(kSceneLine) + "star = " + sprite + ", number:99999999999\n",
       "its element \"star\" asks for 2147483647 copies"},
      {"copies and the scene one more than a page holds",
       std::string(kSceneLine) + "star = " + sprite + ", number:4096\n",
       "its objects number 4097 together, more than a page holds (4096 at most)"},
      {"objects one more than a page holds", std::string(kSceneLine) + sprites,
       "its objects number 4097 together, more than a page holds (4096 at most)"},
      {"one scene more than a page holds", scenes + "extra = type:SceneAWT\n",
       "its scenes number 65, more than a page holds (64 at most)"},
      {"one model more than a page loads", models,
       "its objects load 257 model files together, more than a page loads (256 at most)"},
      {"levels of detail beyond it",
       "n = type:Scene3D, x:0, y:0, width:10, height:10\n"
       "lod = type:LOD, container:n, radius:1, levelNum:300, segment:1, model:(" +
           [] {
             // Builds the list "l0.3ds;l1.3ds;" and so on up to l299.3ds, in place inside the
             // case.
             std::string list;
             for (int i = 0; i < 300; ++i) list += "l" + std::to_string(i) + ".3ds;";
             return list;
           }() +
           ")\n",
       "its objects load 300 model files together"},
      {"frames of a model animator beyond it",
       "n = type:Scene3D, x:0, y:0, width:10, height:10\n"
       "spin = type:ModelAnimator, container:n, group:x, radius:1, "
       "model:f%d.3ds, i0:1, i1:300\n",
       "its objects load 300 model files together"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expectRefusedOverGood(loadOverGood(c.page), c.says);
    if (HasFatalFailure()) return;
  }
  // At the bounds: every object made.
  page("full.properties", std::string(kSceneLine) + "star = " + sprite + ", number:4095\n");
  // 4095 copies and their scene make 4096 objects, exactly the limit. Copies are numbered from 0,
  // so the last one is star4094.
  Canvas* p = canvas();
  load(u"full.properties");
  EXPECT_EQ(boxes(), std::vector<std::string>{});
  EXPECT_NE(p->findSprite(u"star4094"), nullptr);
  page("scenes.properties", scenes);
  load(u"scenes.properties");
  EXPECT_EQ(boxes(), std::vector<std::string>{});
  EXPECT_EQ(p->getScenes().count(), kMaxPageScenes);
  // Copies counted through a reference to a key of the page already there.
  page("counts.properties", std::string(kSceneLine) + "many = 100000000\n");
  page("referred.properties", "star = " + sprite + ", number:{many}\nnext = " + sprite + "\n");
  // This load replaces the page and puts "many" into the store; the next one joins it and can
  // therefore resolve {many}.
  load(u"counts.properties");
  load(u"referred.properties", false);
  EXPECT_EQ(boxes(), std::vector<std::string>{"The page \"referred.properties\" cannot be shown whole: its element "
                                              "\"star\" asks for 100000000 copies, more than a page holds (4096 "
                                              "objects at most)."});
  EXPECT_EQ(p->findSprite(u"star0"), nullptr);
  // The object after the refused one is still made, so one refusal does not end the loading of the
  // file.
  EXPECT_NE(p->findSprite(u"next"), nullptr);
}

// Copies of a model are made while the models held stay within their memory: the copy that would take
// them past it, and those after it, are not made, and one box says so.
TEST_F(PageTest, CopiesOfAModelStopWhereTheModelsHeldWouldPassTheirMemory) {
  writeHost("pages/heavy.3ds", resgen::write3ds(heavyModel()));
  page("m.properties",
       "n = type:Scene3D, x:0, y:0, width:10, height:10\n"
       "m = type:Group3D, container:n, radius:1, model:heavy.3ds, number:5\n");
  Canvas* p = canvas();
  // Taken before the load, to compare with the amount held once the canvas is gone.
  const long long before = modelMemory();
  load(u"m.properties");
  // The five would be m0 to m4. The model from the file and its first copy fit in the 64 MiB, and
  // m2 would pass them. There is one box for the whole row of copies and not one each for m2, m3
  // and m4.
  EXPECT_EQ(boxes(), std::vector<std::string>{"The page \"m.properties\" cannot be shown whole: with the copies of its "
                                              "element \"m\" from 2 on, the 3-D models held would take more than "
                                              "67108864 bytes (64 MiB at most)."});
  EXPECT_NE(p->findNode3D(u"m1"), nullptr);
  EXPECT_EQ(p->findNode3D(u"m2"), nullptr);
  EXPECT_LE(modelMemory(), kMaxModelMemory);
  closeCanvas();
  // Closing the canvas gives back the memory of both models. Without that, the count would carry
  // over and later pages would be refused too early.
  EXPECT_EQ(modelMemory(), before);
}

TEST_F(PageTest, NumberedSpritesAreTheFirstAndItsCopies) {
  picture("star.bmp", 8, 8);
  // The order of the keys matters: "box" names the scene "flat" before it is made and "box2" names
  // it after. The two lines are otherwise alike, so only the order can explain their different
  // results.
  page("p.properties", std::string(kSceneLine) +
                           "star = type:Sprite, container:s, x:3, y:4, texture:star.bmp, text:Hi, index:7, number:3\n"
                           "box = type:Group2D, container:flat, scale:1, texture:star.bmp, number:2\n"
                           "flat = type:Scene2D, x:0, y:0, width:240, height:100\n"
                           "box2 = type:Group2D, container:flat, scale:1, texture:star.bmp, number:2\n");
  Canvas* p = canvas();
  load(u"p.properties");
  // With a number the bare name is not used; the first object already carries the suffix 0.
  EXPECT_EQ(spriteOf(p, u"star"), nullptr);
  Sprite* first = spriteOf(p, u"star0");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(std::u16string(first->getText()), u"Hi");
  EXPECT_EQ(std::u16string(first->indexLabel), u"7");
  // A copy takes the place and shares the picture of the first, but it has neither its text nor
  // its index label.
  for (LPCWSTR copy : {u"star1", u"star2"}) {
    Sprite* s = spriteOf(p, copy);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->isClone);
    EXPECT_EQ(s->texture, first->texture);
    EXPECT_EQ(s->x, 3);
    EXPECT_EQ(std::u16string(s->getText()), u"");
    EXPECT_EQ(std::u16string(s->indexLabel), u"");
  }
  EXPECT_EQ(spriteOf(p, u"star3"), nullptr);
  // A Group2D placed before its scene exists is not placed; after it, two copies.
  EXPECT_EQ(p->findGroup2D(u"box0"), nullptr);
  EXPECT_NE(p->findGroup2D(u"box20"), nullptr);
  EXPECT_NE(p->findGroup2D(u"box21"), nullptr);
}

TEST_F(PageTest, SpriteTextAndLookComeFromTheirAttributes) {
  // One page holds the limits, the defaults and the full set. "plain" gives an alignment that is
  // not known, "link" sets nearly everything, and "box" shows the attributes of a checkbox.
  page("p.properties", std::string(kSceneLine) +
                           "heavy = type:Sprite, container:s, x:0, y:0, width:9, height:9, textWeight:1200\n"
                           "light = type:Sprite, container:s, x:0, y:0, width:9, height:9, textWeight:-5\n"
                           "plain = type:Sprite, container:s, x:0, y:0, width:9, height:9, textAlignment:MIDDLE\n"
                           "link = type:Sprite, container:s, x:1, y:2, width:30, height:10, text:a\\nb^c, "
                           "textFont:Courier, textSize:20, textItalic:1, textAlignment:RIGHT, textColor:(1;2;3), "
                           "color:(10;20;30), frame:(40;50;60), GUIType:hyperlink, href:next.properties, status:2, "
                           "visible:0\n"
                           "box = type:Sprite, container:s, x:0, y:0, width:9, height:9, GUIType:checkbox, "
                           "group:speed, persistent:1, textAlignment:CENTER\n");
  // The scale of 0.5 also applies to font sizes: 20 becomes 10.
  Canvas* p = canvas(0.5f);
  load(u"p.properties");
  // Weights are held between 0 and 900: 1200 stops at 900 and -5 at 0. Without the attribute the
  // weight is 400.
  EXPECT_EQ(spriteOf(p, u"heavy")->fontWeight, 900);
  EXPECT_EQ(spriteOf(p, u"light")->fontWeight, 0);
  Sprite* plain = spriteOf(p, u"plain");
  EXPECT_EQ(plain->fontWeight, 400);
  // An unknown alignment falls back to left, without an error.
  EXPECT_EQ(plain->textAlignment, Sprite::kLeft);
  EXPECT_EQ(plain->fontSize, 8);  // 16 scaled
  // -1 stands for no fill, so a sprite without a colour is not painted as black.
  EXPECT_EQ(plain->fillColour, -1);
  EXPECT_EQ(plain->guiType, SceneObject::kGuiNone);
  Sprite* link = spriteOf(p, u"link");
  // The written backslash and n become a line feed with a carriage return, and ^c becomes a colon
  // followed by a space.
  EXPECT_EQ(std::u16string(link->getText()), u"a\n\rb: ");
  EXPECT_EQ(std::u16string(link->fontName), u"Courier");
  EXPECT_EQ(link->fontSize, 10);
  EXPECT_TRUE(link->italic);
  EXPECT_TRUE(link->underline);  // a link's text is underlined
  EXPECT_EQ(link->textAlignment, Sprite::kRight);
  // The three parts go from the high byte to the low one: (1;2;3) is 0x010203, and (10;20;30)
  // below is 0x0A141E.
  EXPECT_EQ(link->textColour, 0x010203u);
  EXPECT_EQ(link->fillColour, 0x0A141E);
  EXPECT_EQ(link->frameColour, 0x28323C);
  EXPECT_EQ(link->guiType, SceneObject::kGuiHyperlink);
  // groupText serves two purposes: for a hyperlink it holds the href, and for the checkbox below
  // the name of its group. Read guiType first to know which one it is.
  EXPECT_EQ(std::u16string(link->groupText), u"next.properties");
  EXPECT_EQ(link->state, SceneObject::kDark);
  EXPECT_EQ(link->visible, 0);
  Sprite* box = spriteOf(p, u"box");
  EXPECT_EQ(box->guiType, SceneObject::kGuiCheckbox);
  EXPECT_EQ(std::u16string(box->groupText), u"speed");
  EXPECT_TRUE(box->persistent);
  EXPECT_FALSE(box->underline);
  EXPECT_EQ(box->textAlignment, Sprite::kCentre);
}

TEST_F(PageTest, ASecondFileWithoutReplaceRemakesOnlyWhatItNames) {
  page("first.properties", std::string(kSceneLine) + "a = type:Sprite, container:s, x:1, y:0, width:4, height:4\n" +
                               "b = type:Sprite, container:s, x:2, y:0, width:4, height:4\n");
  page("second.properties",
       "b = type:Sprite, container:s, x:20, y:0, width:4, height:4\n"
       "c = type:Sprite, container:s, x:30, y:0, width:4, height:4\n");
  RecordingCanvas* p = canvas();
  load(u"first.properties");
  Progress progress;
  p->setProgressListener(&progress);
  load(u"second.properties", false);
  // The joined store has the four keys s, a, b and c. The keys of the first file keep their places
  // but are not made again, so the reports start with b at 2 of 4, which is 50.
  EXPECT_EQ(progress.reports,
            (std::vector<std::string>{"Load          b|second.properties|50", "Load          c|second.properties|75",
                                      "Load|second.properties|100"}));
  auto* s = static_cast<SceneSprite*>(p->findScene(u"s"));
  ASSERT_EQ(p->getScenes().count(), 1);
  // Names and places are read through the scene and not by findSprite, because two sprites are
  // called "b" and a search by name would return just one.
  std::vector<std::pair<std::string, int>> sprites;
  for (int i = 0; i < s->nodeCount(); ++i)
    sprites.emplace_back(orv::base::wideToUtf8(s->nodeAt(i)->name), s->nodeAt(i)->x);
  // b is made again from the second file; a and the scene stay as the first file made them.
  EXPECT_EQ(sprites, (std::vector<std::pair<std::string, int>>{{"a", 1}, {"b", 2}, {"b", 20}, {"c", 30}}));
  // A joining file is announced as loaded but unloads nothing, so the only unload is the one of
  // the first load, with an empty name.
  EXPECT_EQ(p->log, (std::vector<std::string>{"unload ", "loaded first.properties", "loaded second.properties"}));
  // With the replace flag the page starts again, in the same store (which the game may hold).
  Properties* store = p->getProperties();
  load(u"first.properties");
  EXPECT_EQ(p->getProperties(), store);
  // The three keys of the first file; "c" from the second is gone.
  EXPECT_EQ(store->size(), 3);
  // The scene has been made again, so the earlier pointer must not be used any more.
  s = static_cast<SceneSprite*>(p->findScene(u"s"));
  EXPECT_EQ(s->nodeCount(), 2);
  EXPECT_EQ(p->log.back(), "loaded first.properties");
  // The page that goes is named after the file that was loaded last, although that one had only
  // joined.
  EXPECT_EQ(p->log[p->log.size() - 2], "unload second.properties");
}

// What a page holds, to see that a refused object added nothing.
std::string pageState(Canvas* p) {
  std::string state = std::to_string(p->getScenes().count()) + " scenes;";
  for (int i = 0; i < p->getScenes().count(); ++i) {
    auto* scene = static_cast<Scene*>(p->getScenes().at(i));
    state += " " + std::to_string(scene->nodeCount());
    // Lights, fog and camera are not among a scene's nodes, so they are written out separately. A
    // light that was added by mistake, or a camera that was moved, would not show in the node
    // count.
    if (scene->type == Scene::kScene3D) {
      auto* s3 = static_cast<Scene3D*>(scene);
      state += "/" + std::to_string(s3->lights.count()) + (s3->environment->fog ? "f" : "") +
               std::to_string(s3->camera->position.z);
    }
  }
  // Named objects show a leftover animator, and the children of the canvas show a leftover control
  // window.
  return state + "; " + std::to_string(p->namedObjects.count()) + " named; " +
         std::to_string(p->getChildren().count()) + " controls";
}

TEST_F(PageTest, MissingContainersAndRequiredAttributesGiveTheirBoxAndMakeNothing) {
  model("m.3ds");
  const std::string base = std::string(kSceneLine) + "w = type:Scene3D, x:0, y:0, width:240, height:100\n" +
                           "c = type:SceneAWT\n" + "node = type:Group3D, container:w, model:m.3ds, radius:1\n";
  struct Case {
    std::string line;
    std::string box;  // empty: no box
  };
  // An object stops at its first problem, so each line gives one box at most. A container of the
  // wrong kind counts as absent for fog, which needs a 3-D scene and is given a sprite scene.
  // "height:" without a value counts as absent too. A Chip3D without a radius is reported under
  // the name Group3D. The frame files t%d.bmp and m%d.3ds are not written, so these checks have to
  // come before the files are opened. The last three lines make nothing and show no box.
  const Case cases[] = {
      {"x = type:LOD, radius:1, levelNum:1, segment:5, model:m.3ds", "The container of LOD is absent."},
      {"x = type:LOD, container:nothing, radius:1, levelNum:1, segment:5, model:m.3ds",
       "The container of LOD is absent."},
      {"x = type:LOD, container:node, radius:1, segment:5, model:m.3ds", "The levelNum of LOD is absent."},
      {"x = type:LOD, container:node, radius:1, levelNum:1, segment:5", "The model of LOD is absent."},
      {"x = type:TextureAnimator, material:paint, texture:t%d.bmp, i0:0, i1:1",
       "The container of TextureAnimator is absent."},
      {"x = type:TextureAnimator, container:node, material:paint, texture:t%d.bmp, i0:0",
       "The i1 of TextureAnimator is absent."},
      {"x = type:TextureAnimator, container:node, material:chrome, texture:t%d.bmp, i0:0, i1:1",
       "The material of TextureAnimator is absent."},
      {"x = type:TextureAnimator, container:node, material:paint, texture:t%d.bmp, i0:5, i1:1",
       "The frames 5 to 1 of TextureAnimator make no animation."},
      {"x = type:ModelAnimator, group:node, model:m%d.3ds, radius:1, i0:0, i1:1",
       "The container of ModelAnimator is absent."},
      {"x = type:ModelAnimator, container:w, model:m%d.3ds, radius:1, i0:0, i1:1",
       "The group of ModelAnimator is absent."},
      {"x = type:Fog, front:1, back:9", "The container of Fog is absent."},
      {"x = type:Fog, container:s, front:1, back:9", "The container of Fog is absent."},
      {"x = type:Light, container:nowhere", "The container of Light is absent."},
      {"x = type:Camera, pos:(1;2;3)", "The container of Camera is absent."},
      {"x = type:AWTComponent, x:1, y:1, width:9, height:9, id:5", "The container of AWTComponent is absent."},
      {"x = type:AWTComponent, container:c, x:1, y:1, width:9, height:9", "The id of AWTComponent is absent."},
      {"x = type:AWTComponent, container:c, x:1, width:9, height:9, id:5", "The y of AWTComponent is absent."},
      {"x = type:Group3D, container:w, model:m.3ds", "The radius of Group3D is absent."},
      {"x = type:Group3D, container:w, radius:1", "The model of Group3D is absent."},
      {"x = type:Chip3D, container:w, width:2", "The radius of Group3D is absent."},
      {"x = type:SceneSprite, x:0, y:0, height:10", "The width of SceneSprite is absent."},
      {"x = type:Scene3D, y:0, width:10, height:10", "The x of Scene3D is absent."},
      {"x = type:Scene2D, x:0, y:0, width:10, height:", "The height of Scene2D is absent."},
      {"x = type:Sprite, container:s, x:4", "The y of Sprite is absent."},
      {"x = type:Group2D, container:s", "The scale of Group2D is absent."},
      {"x = type:WaveSound", "The src of WaveSound is absent."},
      {"x = type:Teapot, container:s", ""},
      {"x = type:Sprite, container:nowhere, x:1, y:1, width:2, height:2", ""},
      {"x = type:Group3D, container:s, model:m.3ds, radius:1", ""},
  };
  RecordingCanvas* p = canvas();
  page("base.properties", base);
  load(u"base.properties");
  ASSERT_TRUE(boxes().empty());
  // The state of the base page alone, taken once; the loop must come back to exactly this after
  // each extra line.
  const std::string before = pageState(p);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    page("base.properties", base);
    page("extra.properties", c.line + "\n");
    // The base page replaces whatever the previous line left, and the line under test then joins
    // it. The cases therefore do not depend on each other.
    load(u"base.properties");
    load(u"extra.properties", false);
    EXPECT_EQ(boxes(), c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
    EXPECT_EQ(pageState(p), before);
    EXPECT_EQ(p->findScene(u"x"), nullptr);
    EXPECT_EQ(p->findSprite(u"x"), nullptr);
    EXPECT_EQ(p->findNode3D(u"x"), nullptr);
    // Levels of detail hang on their node and are not part of the state text, so a refused LOD is
    // looked for here.
    EXPECT_EQ(nodeOf(p, u"node")->levels, nullptr);
  }
}

TEST_F(PageTest, EveryKindOfObjectIsMadeFromItsAttributes) {
  picture("bg.bmp", 480, 640, 0x102030);
  picture("pic.bmp", 100, 40);
  picture("tree.bmp", 32, 64);
  // Makes w01.bmp and w02.bmp, the names that the pattern w%02d.bmp gives for 1 and 2.
  for (int k = 1; k <= 2; ++k) picture("w0" + std::to_string(k) + ".bmp", 16, 16);
  // The models differ in their material names: the node for the LOD has "paint", and its two
  // levels bring "dull" and "duller".
  model("crate.3ds", "paint");
  model("far.3ds", "dull");
  model("farther.3ds", "duller");
  model("wheel1.3ds");
  model("wheel2.3ds");
  sound("beep.wav");
  // Objects that refer to others stand after them: the LOD and the texture animator need "crate",
  // and the model animator needs "wheel".
  page("all.properties",
       "s = type:SceneSprite, x:0, y:0, width:240, height:320, bkgTexture:bg.bmp, indexTextColor:(1;2;3), "
       "indexTextOffsetX:4, indexTextOffsetY:6\n"
       "flat = type:Scene2D, x:0, y:100, width:240, height:100, bkgColor:(9;9;9), visible:0\n"
       "w = type:Scene3D, x:0, y:0, width:240, height:100, ambient:(50;60;70), frontClip:2, backClip:300\n"
       "c = type:SceneAWT, x:50, y:50, width:10, height:10, indexTextColor:(0;255;0), indexTextSize:14\n"
       "badge = type:Group2D, container:flat, scale:0.5, texture:pic.bmp, GUIType:checkbox\n"
       "crate = type:Group3D, container:w, model:crate.3ds, radius:2, pos:(1;2;3), detailLevel:3, "
       "transparency:40, flat:1, billboard:2, cullingPolicy:1, GUIType:button\n"
       "tree = type:Chip3D, container:w, radius:1, width:2, height:4, texture:tree.bmp, environmentEnabled:0\n"
       "levels = type:LOD, container:crate, radius:2, levelNum:5, segment:10, model:( far.3ds ; farther.3ds )\n"
       "grain = type:TextureAnimator, container:crate, material:paint, texture:w%02d.bmp, i0:1, i1:2\n"
       "wheel = type:Group3D, container:w, model:crate.3ds, radius:1\n"
       "turn = type:ModelAnimator, container:w, group:wheel, model:wheel%d.3ds, radius:1, i0:1, i1:2\n"
       "haze = type:Fog, container:w, front:10, back:90, color:(100;110;120)\n"
       "sun = type:Light, container:w, dir:(0;-2;0)\n"
       "view = type:Camera, container:w, pos:(0;5;-20), lookAt:(1;1;1), upAxis:(0;0;1), fov:60\n"
       "name = type:AWTComponent, container:c, AWTType:TEXTAREA, x:10, y:20, width:100, height:40, id:7, "
       "text:Ada, index:N, fontSize:20\n"
       "hidden = type:AWTComponent, container:c, AWTType:FANCY, x:10, y:80, width:60, height:20, id:8, visible:0\n"
       "beep = type:WaveSound, src:beep.wav\n");
  RecordingCanvas* p = canvas();
  load(u"all.properties");
  EXPECT_EQ(boxes(), std::vector<std::string>{});

  auto* s = static_cast<SceneSprite*>(p->findScene(u"s"));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->type, Scene::kSceneSprite);
  ASSERT_NE(s->bkgTexture, nullptr);
  EXPECT_EQ(s->bkgTexture->width, 240);  // larger than the scene both ways: brought to its size
  EXPECT_EQ(s->bkgTexture->height, 320);
  // The page gives this scene a picture and no background colour, and the colour is then 0.
  EXPECT_EQ(s->bkgColor, 0);
  EXPECT_EQ(s->labelColour, 0x010203u);
  EXPECT_EQ(s->labelOffsetX, 4);
  EXPECT_EQ(s->labelOffsetY, 6);
  Scene* flat = p->findScene(u"flat");
  EXPECT_FALSE(flat->visible);
  EXPECT_EQ(flat->bkgColor, 0x090909);
  auto* badge = static_cast<Rect2D*>(p->findGroup2D(u"badge"));
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->guiType, SceneObject::kGuiCheckbox);
  EXPECT_NE(badge->getMaterial(), nullptr);

  auto* w = static_cast<Scene3D*>(p->findScene(u"w"));
  // (50;60;70) is 0x32, 0x3C and 0x46.
  EXPECT_EQ(w->environment->ambient, 0x323C46u);
  EXPECT_FLOAT_EQ(w->environment->frontClip, 2.0f);
  EXPECT_FLOAT_EQ(w->environment->backClip, 300.0f);
  Group3D* crate = nodeOf(p, u"crate");
  ASSERT_NE(crate, nullptr);
  Vector3 at;
  crate->transform.getTranslation(at);
  EXPECT_EQ(at.x, 1.0f);
  EXPECT_EQ(at.y, 2.0f);
  EXPECT_EQ(at.z, 3.0f);
  EXPECT_EQ(crate->billboard, 2);
  EXPECT_EQ(crate->cullingPolicy, 1);
  EXPECT_EQ(crate->guiType, SceneObject::kGuiButton);
  // The attributes of the object reach the material that came with the model, which is why they
  // are read there.
  EXPECT_EQ(crate->findMaterial(u"paint")->shadingMode, 3);
  EXPECT_EQ(crate->findMaterial(u"paint")->transparency, 40);
  EXPECT_TRUE(crate->findMaterial(u"paint")->flat);
  EXPECT_EQ(crate->levelCount, 2);  // five asked for, two listed
  EXPECT_FLOAT_EQ(crate->segment, 10.0f);
  EXPECT_NE(crate->findLevelMesh(1, u"box"), nullptr);
  Group3D* tree = nodeOf(p, u"tree");
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->environmentEnabled, 0);
  EXPECT_NE(static_cast<Chip3D*>(tree)->getMaterial()->texture, nullptr);

  // Animators are not nodes of a scene; they are found among the named objects of the canvas.
  auto* grain = static_cast<TextureAnimator*>(p->namedObjects.get(u"grain"));
  ASSERT_NE(grain, nullptr);
  EXPECT_EQ(grain->frameCount, 2);
  // The animator holds the node's own material and not a copy, so a change of frame shows on the
  // crate.
  EXPECT_EQ(grain->material, crate->findMaterial(u"paint"));
  ASSERT_NE(grain->textures, nullptr);
  EXPECT_TRUE(grain->textures[0]->image->hasPixels());  // w01.bmp
  EXPECT_TRUE(grain->textures[1]->image->hasPixels());  // w02.bmp
  EXPECT_EQ(grain->opacityMaps, nullptr);
  auto* turn = static_cast<ModelAnimator*>(p->namedObjects.get(u"turn"));
  ASSERT_NE(turn, nullptr);
  // The frames are the group's own node and the two models from i0 to i1, which makes three.
  EXPECT_EQ(turn->frameCount, 3);
  EXPECT_EQ(turn->firstNode, nodeOf(p, u"wheel"));
  // Added frames are nodes with names of their own, made from the name of the first and the frame
  // number. The last one starts hidden, so that it does not show together with the wheel.
  ASSERT_NE(nodeOf(p, u"wheel[ani:2]"), nullptr);
  EXPECT_FALSE(nodeOf(p, u"wheel[ani:2]")->visible);

  ASSERT_NE(w->environment->fog, nullptr);
  EXPECT_EQ(w->environment->fog->front, 10);
  EXPECT_EQ(w->environment->fog->back, 90);
  EXPECT_EQ(w->environment->fog->colour, 0x646E78u);
  // One light and no more: the page's own light is the only one in the scene.
  ASSERT_EQ(w->lights.count(), 1);
  EXPECT_EQ(std::u16string(w->lightAt(0)->name), u"sun");
  EXPECT_FLOAT_EQ(w->lightAt(0)->direction.y, -1.0f);  // normalised
  EXPECT_EQ(w->lightAt(0)->diffuse, 0xFFFFFFu);        // white when no colour is given
  EXPECT_FLOAT_EQ(w->camera->position.z, -20.0f);
  EXPECT_FLOAT_EQ(w->camera->lookAt.x, 1.0f);
  EXPECT_FLOAT_EQ(w->camera->up.z, 1.0f);
  EXPECT_FLOAT_EQ(w->camera->fieldOfView, 60.0f);

  auto* c = static_cast<SceneAWT*>(p->findScene(u"c"));
  EXPECT_EQ(c->x, 0);  // a control scene covers the canvas whatever its page says
  EXPECT_EQ(c->width, 240);
  EXPECT_EQ(c->height, 320);
  EXPECT_EQ(c->indexColor, 0x00FF00u);
  ASSERT_EQ(c->nodeCount(), 2);
  AWTComponent* name = c->componentAt(0);
  EXPECT_EQ(name->kind, AWTComponent::TEXTAREA);
  ASSERT_NE(name->control, nullptr);
  // The id of the page is the id of the child window, so the canvas finds the control by it.
  EXPECT_EQ(p->findChild(7), name->control);
  WCHAR text[16];
  name->control->getText(text, 16);
  EXPECT_EQ(std::u16string(text), u"Ada");
  EXPECT_EQ(std::u16string(name->indexLabel), u"N");
  // Asks the window itself for its font, which shows that the font was sent to the control and not
  // only stored in the component.
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessage(name->control->getHandle(), WM_GETFONT, 0, 0)), name->font);
  AWTComponent* hidden = c->componentAt(1);
  EXPECT_EQ(hidden->kind, AWTComponent::BUTTON);  // an unknown kind is a button
  EXPECT_FALSE(IsWindowVisible(hidden->control->getHandle()));
  // Only the two controls are reported as created, in the order of the page, and before the page
  // counts as loaded.
  EXPECT_EQ(p->log, (std::vector<std::string>{"unload ", "created name", "created hidden", "loaded all.properties"}));

  WaveSound* beep = p->getSound(u"beep");
  ASSERT_NE(beep, nullptr);
  EXPECT_FALSE(beep->isEmpty());
}

TEST_F(PageTest, AnimationPatternsNameFramesAndAreNeverTakenAsFormats) {
  model("m.3ds");
  // These are literal file names with percent signs in them. They are what the two patterns must
  // give for frame 1: only the %d and the %03d at the end are replaced.
  picture("%s%n1.bmp", 8, 8);
  picture("f%x001.bmp", 8, 8);
  // Given to a printf function, %s would read an argument that is not there and %n would write to
  // memory. The pattern comes from a page file, so its text must not be used as a format.
  page("p.properties",
       "w = type:Scene3D, x:0, y:0, width:240, height:100\n"
       "node = type:Group3D, container:w, model:m.3ds, radius:1\n"
       "a = type:TextureAnimator, container:node, material:paint, texture:%s%n%d.bmp, "
       "opamap:f%x%03d.bmp, i0:1, i1:1\n");
  Canvas* p = canvas();
  load(u"p.properties");
  auto* a = static_cast<TextureAnimator*>(p->namedObjects.get(u"a"));
  ASSERT_NE(a, nullptr);
  // Pixels are there only if the file of exactly that name was found.
  EXPECT_TRUE(a->textures[0]->image->hasPixels());
  EXPECT_TRUE(a->opacityMaps[0]->image->hasPixels());
}

TEST_F(PageTest, ATransformTurnsACopyOfThePictureForThatSpriteOnly) {
  // The sides differ, so a quarter turn shows in the size, and the marked corner shows which way
  // it went.
  resgen::Picture pic(20, 10, 0x000000);
  pic.at(0, 0) = 0xFF0000;  // top-left red, bottom-left blue
  pic.at(0, 9) = 0x0000FF;
  picture("pic.bmp", pic);
  page("p.properties",
       std::string(kSceneLine) +
           "turned = type:Sprite, container:s, x:0, y:0, texture:pic.bmp, transform:ROTATE_CLOCKWISE\n"
           "plain = type:Sprite, container:s, x:0, y:0, texture:pic.bmp\n"
           "back = type:Sprite, container:s, x:0, y:0, texture:pic.bmp, transform:ROTATE_ANTICLOCKWISE\n"
           "mirrored = type:Sprite, container:s, x:0, y:0, texture:pic.bmp, transform:MIRROR\n");
  Canvas* p = canvas();
  load(u"p.properties");
  // Asks the cache for the picture under the same name, to compare with what the sprites hold. The
  // untouched sprite must have this very texture.
  Texture* cached = p->getTextures()->get(u"\\pages", u"pic.bmp", false, false);
  Sprite* plain = spriteOf(p, u"plain");
  EXPECT_EQ(plain->texture, cached);
  EXPECT_EQ(cached->image->width, 20);
  // Red keeps five bits at the screen's depth, so 0xFF is read back as 0xF8.
  EXPECT_EQ(cached->image->pixelAt(0, 0), 0xF80000u);  // red at the screen's depth
  struct Case {
    LPCWSTR name;
    int width, height;
    int redX, redY;  // where the top-left pixel went
  };
  // The old size is 20x10. Clockwise, (x, y) goes to (9 - y, x), so (0, 0) lands on (9, 0).
  // Anticlockwise, it goes to (y, 19 - x), which is (0, 19). Mirrored, it goes to (19 - x, y),
  // which is (19, 0).
  const Case cases[] = {{u"turned", 10, 20, 9, 0}, {u"back", 10, 20, 0, 19}, {u"mirrored", 20, 10, 19, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(orv::base::wideToUtf8(c.name));
    Sprite* s = spriteOf(p, c.name);
    // If the picture in the cache itself were turned, the plain sprite would be turned with it.
    ASSERT_NE(s->texture, cached);
    EXPECT_EQ(s->width, c.width);
    EXPECT_EQ(s->height, c.height);
    EXPECT_EQ(s->texture->image->pixelAt(c.redX, c.redY), 0xF80000u);
  }
}

// A picture turned one way is made once for every sprite that turns it so, and counts with the page's
// pictures: one that would take them past their bound is refused in one box naming the picture, and its
// sprite shows none (without a second box for that).
TEST_F(PageTest, TurnedCopiesAreMadeOnceAndCountWithThePagesPictures) {
  // 1536 * 1024 is 1572864 pixels. The picture and its mirrored copy make 3145728 and fit within
  // 4194304; the flipped copy would bring them to 4718592.
  picture("wide.bmp", 1536, 1024);
  page("p.properties", std::string(kSceneLine) +
                           "a = type:Sprite, container:s, x:0, y:0, texture:wide.bmp, transform:MIRROR\n"
                           "b = type:Sprite, container:s, x:0, y:0, texture:wide.bmp, transform:MIRROR\n"
                           "c = type:Sprite, container:s, x:0, y:0, texture:wide.bmp, transform:FLIP\n");
  // Refusals of files are reset by a free function and not by opening a canvas. They are cleared
  // here and again at the end, so that this test and the ones after it start with none.
  resetFileRefusals();
  Canvas* p = canvas();
  load(u"p.properties");
  EXPECT_EQ(boxes(), (std::vector<std::string>{"The file \"\\pages\\wide.bmp\" cannot be used: with its 1572864 "
                                               "pixels the pictures of the page would hold more than the game shows "
                                               "on one page (4194304 pixels at most)."}));
  EXPECT_NE(spriteOf(p, u"a")->texture, nullptr);
  EXPECT_EQ(spriteOf(p, u"b")->texture, spriteOf(p, u"a")->texture);
  EXPECT_EQ(spriteOf(p, u"c")->texture, nullptr);
  // Asks for room for 0 more pixels, so the answer depends only on what is already held.
  EXPECT_TRUE(p->getTextures()->makeRoom(nullptr, 0)) << "within the bound";
  resetFileRefusals();
}

TEST_F(PageTest, GetSelectedReadsTheGroupsChoice) {
  // Neither key has a type, so no object is made; the choice is read from the stored attributes. A
  // group without "selected" and a name that is not on the page both give -1.
  page("p.properties", "speed = GUIType:checkboxGroup, selected:2\nsize = GUIType:checkboxGroup\n");
  Canvas* p = canvas();
  load(u"p.properties");
  EXPECT_EQ(p->getSelected(u"speed"), 2);
  EXPECT_EQ(p->getSelected(u"size"), -1);
  EXPECT_EQ(p->getSelected(u"absent"), -1);
}

TEST_F(PageTest, APageThatCannotBeReadIsRefusedAndTheShownPageStays) {
  page("good.properties", std::string(kSceneLine) + "a = type:Sprite, container:s, x:1, y:1, width:4, height:4\n");
  std::string zero = std::string(kSceneLine) + "b = type:Sprite, container:s, x:1";
  // Added as a single character, because a string literal would end at the zero when it is
  // converted.
  zero += '\0';
  zero += ", y:1\n";
  page("zero.properties", zero);
  RecordingCanvas* p = canvas();
  load(u"good.properties");
  // The log of the good page is emptied, so that an entry found later can only come from a refused
  // load.
  p->log.clear();
  for (LPCWSTR bad : {u"zero.properties", u"missing.properties"}) {
    SCOPED_TRACE(orv::base::wideToUtf8(bad));
    load(bad);
    const std::vector<std::string> shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    // rfind from position 0 tests the beginning only; the reason that follows the colon is left
    // open.
    EXPECT_EQ(shown[0].rfind("The page \"" + orv::base::wideToUtf8(bad) + "\" cannot be loaded: ", 0), 0u) << shown[0];
    EXPECT_TRUE(p->log.empty());  // neither unloaded nor loaded
    EXPECT_EQ(std::u16string(p->pageName), u"good.properties");
    EXPECT_NE(p->findSprite(u"a"), nullptr);
    EXPECT_EQ(p->findSprite(u"b"), nullptr);
  }
}

// A page is made from its one reading, taken before the page shown goes: what becomes of its file after
// that (here in the unload of the page shown, which runs once the file has been read) changes nothing. A
// page that replaces itself is read after its unload, which may have written it.
TEST_F(PageTest, APageIsMadeFromItsOneReadingWhateverBecomesOfItsFileMeanwhile) {
  const std::string good = std::string(kSceneLine) + "a = type:Sprite, container:s, x:1, y:1, width:4, height:4\n";
  const std::string next = std::string(kSceneLine) + "n = type:Sprite, container:s, x:1, y:1, width:4, height:4\n";
  const std::string again = std::string(kSceneLine) + "g = type:Sprite, container:s, x:1, y:1, width:4, height:4\n";
  struct Case {
    const char* what;
    std::u16string load;              // the page asked for, from good.properties
    std::function<void()> unloading;  // what the unload of good.properties does
    const char* shows;                // the sprite made; null: none (the page refused after its unload)
  };
  // Returns an action that deletes the file when it is called and not now. The name is captured by
  // value, since the action outlives this call.
  auto takeAway = [&](const char* name) { return [this, name] { std::remove(host(name).c_str()); }; };
  // The first two cases go on to another page, which was read before the unload, so they show "n"
  // whatever happened to its file. The last two load the shown page again, which is read after the
  // unload, so they see the new text or find no file.
  const Case cases[] = {
      {"the next page taken away", u"next.properties", takeAway("pages/next.properties"), "n"},
      {"the next page changed", u"next.properties", [&] { page("next.properties", again); }, "n"},
      {"the page itself written again", u"good.properties", [&] { page("good.properties", again); }, "g"},
      {"the page itself taken away", u"good.properties", takeAway("pages/good.properties"), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    page("good.properties", good);
    page("next.properties", next);
    RecordingCanvas* p = canvas();
    // Calls loadPage directly, because the helper load() drops its result.
    EXPECT_TRUE(p->loadPage(u"\\pages", u"good.properties", true));
    // Set only after the first load, since that one also calls the unload notification, with no
    // page shown.
    p->unloading = c.unloading;
    EXPECT_EQ(p->loadPage(u"\\pages", c.load.c_str(), true), c.shows != nullptr);
    // Taken away again, so that a later unload of this canvas does not change files once more.
    p->unloading = nullptr;
    const std::vector<std::string> shown = boxes();
    EXPECT_EQ(p->findSprite(u"a"), nullptr);  // the page shown went
    if (c.shows) {
      EXPECT_EQ(shown, std::vector<std::string>{});
      EXPECT_NE(p->findSprite(orv::base::utf8ToWide(c.shows).c_str()), nullptr);
    } else {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(
          shown[0].rfind("The page \"good.properties\" cannot be loaded: cannot open '\\pages\\good.properties'", 0),
          0u)
          << shown[0];
      // The old page was already gone when the reading failed, so the canvas is left empty and not
      // with half a page.
      EXPECT_EQ(p->getScenes().count(), 0);
    }
  }
  // Refused at its reading, the page shown is not told to go.
  RecordingCanvas* p = canvas();
  page("good.properties", good);
  EXPECT_TRUE(p->loadPage(u"\\pages", u"good.properties", true));
  p->log.clear();
  EXPECT_FALSE(p->loadPage(u"\\pages", u"missing.properties", true));
  EXPECT_TRUE(p->log.empty());
  EXPECT_NE(p->findSprite(u"a"), nullptr);
  EXPECT_EQ(boxes().size(), 1u);
}

// The objects whose making was refused, a box saying why, are known by name until the page goes.
TEST_F(PageTest, AnObjectWhoseMakingWasRefusedIsKnownByNameWithItsPage) {
  model("m.3ds");
  writeHost("pages/junk.3ds", std::string(64, '\x5A'));
  // "junk" has a file that is no model, "gone" has no file, and "bare" lacks its radius: three
  // ways to be refused with a box. "lost" is complete, but its container does not exist.
  page("p.properties", std::string("w = type:Scene3D, x:0, y:0, width:240, height:100\n") +
                           "node = type:Group3D, container:w, model:m.3ds, radius:1\n" +
                           "junk = type:Group3D, container:w, model:junk.3ds, radius:1\n" +
                           "gone = type:Group3D, container:w, model:gone.3ds, radius:1\n" +
                           "bare = type:Group3D, container:w, model:m.3ds\n" +
                           "lost = type:Group3D, container:nowhere, model:m.3ds, radius:1\n");
  page("q.properties", kSceneLine);
  RecordingCanvas* p = canvas();
  load(u"p.properties");
  // The boxes come in the order of the keys, and there is none for "lost".
  EXPECT_EQ(boxes(), (std::vector<std::string>{"Error: this is not a valid 3DS file: '\\pages\\junk.3ds'.",
                                               "Error: can not find the 3DS file '\\pages\\gone.3ds'",
                                               "The radius of Group3D is absent."}));
  for (LPCWSTR refused : {u"junk", u"gone", u"bare"}) EXPECT_TRUE(p->refusedObject(refused));
  // Made, or made and not placed (no box): not refused.
  for (LPCWSTR made : {u"node", u"lost", u"w", u"other"}) EXPECT_FALSE(p->refusedObject(made));
  // A replacing load clears the list of refused names along with the page.
  load(u"q.properties");
  EXPECT_FALSE(p->refusedObject(u"junk"));
}

TEST_F(PageTest, AFileCutMidLineLoadsWhatItHoldsAndTheCutObjectGetsItsBox) {
  // The text ends inside the name "y", without colon, value or line end. The last line is still
  // read as an object, and its "y" counts as absent.
  page("cut.properties", std::string(kSceneLine) + "a = type:Sprite, container:s, x:1, y:1, width:4, height:4\n" +
                             "b = type:Sprite, container:s, x:5, y");
  RecordingCanvas* p = canvas();
  load(u"cut.properties");
  EXPECT_EQ(boxes(), std::vector<std::string>{"The y of Sprite is absent."});
  EXPECT_NE(p->findSprite(u"a"), nullptr);
  EXPECT_EQ(p->findSprite(u"b"), nullptr);
  // A box for one object does not stop the page from being announced as loaded.
  EXPECT_EQ(p->log, (std::vector<std::string>{"unload ", "loaded cut.properties"}));
}

TEST_F(PageTest, ADamagedArchiveIsDroppedAndPagesStillLoadFromPlainFiles) {
  // The first four bytes are the signature of a zip entry, so a look at the beginning alone would
  // accept the file.
  writeHost("pages/broken.zip", "PK\x03\x04 this is not an archive");
  picture("pic.bmp", 8, 8);
  page("p.properties", std::string(kSceneLine) + "a = type:Sprite, container:s, x:1, y:1, texture:pic.bmp\n");
  registerArchive(u"broken.zip", u"\\pages");
  // The archive is dropped when it is registered and not at the first load, so later searches do
  // not meet it.
  EXPECT_EQ(registeredArchiveCount(), 0);
  Canvas* p = canvas();
  load(u"p.properties");
  EXPECT_EQ(boxes(), std::vector<std::string>{});
  ASSERT_NE(p->findSprite(u"a"), nullptr);
  EXPECT_EQ(spriteOf(p, u"a")->width, 8);
}

TEST_F(PageTest, PicturesAndModelsComeOutOfARegisteredArchive) {
  resgen::Model3DS m;
  m.meshes.push_back(resgen::cubeMesh("box", ""));
  std::string error;
  // The picture and the model are put into the zip only. If the archive were not searched, both
  // would be missing and boxes would appear.
  ASSERT_TRUE(resgen::writeZip(host("pages/media.zip"),
                               {{"pic.bmp", resgen::bmpFile(resgen::Picture(6, 3))}, {"m.3ds", resgen::write3ds(m)}},
                               error))
      << error;
  page("p.properties", std::string(kSceneLine) + "a = type:Sprite, container:s, x:1, y:1, texture:pic.bmp\n" +
                           "w = type:Scene3D, x:0, y:0, width:10, height:10\n" +
                           "n = type:Group3D, container:w, model:m.3ds, radius:1\n");
  // Registered for the folder the page is loaded from, since the page names its files relative to
  // that folder.
  registerArchive(u"media.zip", u"\\pages");
  Canvas* p = canvas();
  load(u"p.properties");
  EXPECT_EQ(boxes(), std::vector<std::string>{});
  // The picture is 6x3 and the sprite gives no size, so the width of 6 must come from the picture
  // in the archive.
  EXPECT_EQ(spriteOf(p, u"a")->width, 6);
  EXPECT_NE(p->findNode3D(u"n"), nullptr);
  EXPECT_FALSE(existsHost("pages/pic.bmp"));  // the extracted copies are gone again
  EXPECT_FALSE(existsHost("pages/m.3ds"));
}

}  // namespace
