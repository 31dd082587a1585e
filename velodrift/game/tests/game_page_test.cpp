// The menu page: the page table, the first page of each argument, the choices and their lists, the
// commands, the name editor, the textures a change of track or bike lets go, the scoreboard, and the
// memory check.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "compat/base/wtext.h"
#include "game_fixture.h"
#include "velodrift/engine/properties.h"
#include "velodrift/engine/scene3d.h"
#include "velodrift/engine/shape2d.h"
#include "velodrift/engine/sound.h"
#include "velodrift/engine/strings.h"
#include "velodrift/engine/texture.h"
#include "velodrift/game/settings.h"

using namespace velodrift::game;

using namespace velodrift::engine;

namespace {

class PageTest : public GameTest {};

TEST_F(PageTest, EachArgumentShowsItsFirstPage) {
  struct Case {
    const char16_t* argument;
    const char* page;
  };
  const Case cases[] = {
      {nullptr, "cover.properties"},
      {u"intro", "intro.properties"},
      {u"gsetting", "gsetting.properties"},
      {u"scoreboard/-1.000000,Ring", "scoreboard.properties"},
      {u"../GUI/gsetting", "cover.properties"},
      {u"manual\\index", "cover.properties"},
      {u"noSuchPage", "cover.properties"},  // a page that cannot be read: its box, then the cover
      {u"goNow/0,x", "intro.properties"},   // a race argument that does not parse
      {u"exerciseNow/5,0,0,1,Al", "intro.properties"},
  };
  for (const Case& c : cases) {
    ASSERT_NE(open(c.argument), nullptr);
    EXPECT_EQ(pageName(), c.page) << (c.argument ? orv::base::wideToUtf8(c.argument) : "none");
    EXPECT_EQ(page()->getWidth(), 240);
    EXPECT_EQ(frame_->raceCanvas, nullptr);
  }
}

TEST_F(PageTest, ARaceStartsWithItsChoicesHeldToTheLists) {
  struct Case {
    const char16_t* argument;
    const char* track;
    const char* painting;
    int laps;
    float top;
  };
  const Case cases[] = {
      {u"goNow/0,0,1,1,Al", "Ring", "SBPaint_Blue", 2, 120.0f},
      {u"goNow/0,9,-3,0,Al", "Hills", "SBPaint_Red", 2, 120.0f},  // beyond the lists: the last and the first entry
      {u"exerciseNow/1,1,7,1,Al", "Dunes", "CBPaint_Orange", 1, 60.0f},
  };
  for (const Case& c : cases) {
    ASSERT_NE(open(c.argument), nullptr);
    ASSERT_NE(frame_->raceCanvas, nullptr) << orv::base::wideToUtf8(c.argument);
    EXPECT_EQ(orv::base::wideToUtf8(frame_->raceCanvas->trackName), c.track);
    EXPECT_EQ(orv::base::wideToUtf8(frame_->raceCanvas->paintingName), c.painting);
    EXPECT_EQ(frame_->raceCanvas->laps, c.laps);
    EXPECT_EQ(page()->getWidth(), 0);
    EXPECT_FLOAT_EQ(topSpeed, c.top);
  }
}

TEST_F(PageTest, AKindWithoutTracksOrPaintingsShowsTheIntroPage) {
  DeleteFile(u"\\Program Files\\Velodrift\\resources\\scenes\\CB_Dunes.properties");
  ASSERT_NE(open(u"goNow/1,0,0,1,Al"), nullptr);
  EXPECT_EQ(pageName(), "intro.properties");
  EXPECT_EQ(frame_->raceCanvas, nullptr);
  EXPECT_EQ(page()->getWidth(), 240);
}

TEST_F(PageTest, TheMainMenuKeepsEachKindsChoicesAndTheNameInItsFile) {
  // Stored choices beyond the lists are held to the last entry.
  Properties menu;
  ASSERT_TRUE(menu.load(u"\\Program Files\\Velodrift\\resources\\GUI", u"MainMenu.properties"));
  freeString(menu.put(newString(u"SB_sceneSelected"), newString(u"7")));
  freeString(menu.put(newString(u"SB_vehicleSelected"), newString(u"-4")));
  ASSERT_TRUE(menu.save());
  ASSERT_NE(open(u"intro"), nullptr);
  press(u"cmdEnterGameSuperbike");
  EXPECT_EQ(pageName(), "MainMenu.properties");
  EXPECT_EQ(page()->trackIndex, 1);
  EXPECT_EQ(page()->vehicleIndex, 0);
  EXPECT_EQ(text(u"txtTrackName"), "Ring\n\rFlat and fast");
  EXPECT_EQ(text(u"txtPaintingName"), "Blue");
  // Next and last stop at the ends of the lists.
  press(u"cmdNextTrack");
  EXPECT_EQ(page()->trackIndex, 1);
  press(u"cmdLastTrack");
  EXPECT_EQ(page()->trackIndex, 0);
  EXPECT_EQ(text(u"txtTrackName"), "Hills\n\rClimbs and drops");
  press(u"cmdNextVehicle");
  EXPECT_EQ(text(u"txtPaintingName"), "Red");
  // The name editor: at most 32 characters, and nothing that would break the page's line.
  press(u"cmdChangeName");
  Window* editor = page()->findChild(GamePage::kNameEditorId);
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(IsWindowVisible(editor->getHandle()));
  EXPECT_EQ(sprite(u"cmdEditNameOK")->visible, 1);
  SetWindowText(editor->getHandle(), u"Al,ice: the//{fastest} of them all, really");
  press(u"cmdEditNameOK");
  EXPECT_FALSE(IsWindowVisible(editor->getHandle()));
  EXPECT_EQ(sprite(u"cmdEditNameOK")->visible, 0);
  EXPECT_EQ(text(u"txtPlayerName"), "Al ice  the   fastest  of them a");
  press(u"btnEnterIntro");
  EXPECT_EQ(pageName(), "intro.properties");
  Properties saved;
  ASSERT_TRUE(saved.load(u"\\Program Files\\Velodrift\\resources\\GUI", u"MainMenu.properties"));
  EXPECT_EQ(orv::base::wideToUtf8(saved.getString(u"SB_sceneSelected")), "0");
  EXPECT_EQ(orv::base::wideToUtf8(saved.getString(u"SB_vehicleSelected")), "1");
  EXPECT_EQ(orv::base::wideToUtf8(saved.getString(u"CB_sceneSelected")), "0");
  LPWSTR name = saved.getAttribute(u"txtPlayerName", u"text");
  EXPECT_EQ(orv::base::wideToUtf8(name), "Al ice  the   fastest  of them a");
  freeString(name);
  // The crossbike's choices are its own.
  press(u"cmdEnterGameMotocross");
  EXPECT_EQ(text(u"txtTrackName"), "Dunes\n\rSand and jumps");
  EXPECT_EQ(text(u"txtPaintingName"), "Green");
  press(u"cmdVehicleO");  // the letter after the "_": Orange
  EXPECT_EQ(page()->vehicleIndex, 1);
  EXPECT_EQ(text(u"txtPaintingName"), "Orange");
  press(u"cmdVehicleR");  // no red crossbike: nothing changes
  EXPECT_EQ(page()->vehicleIndex, 1);
}

TEST_F(PageTest, AChangeOfTrackOrPaintingLetsATextureGoOnlyWhenNothingElseShowsIt) {
  ASSERT_NE(open(u"MainMenu"), nullptr);
  auto* rect = static_cast<Group2D*>(page()->findGroup2D(u"RectTrack"));
  ASSERT_NE(rect, nullptr);
  Texture* hills = rect->findMaterial(u"rectMtl")->texture;
  ASSERT_NE(hills, nullptr);
  EXPECT_EQ(hills->width, 256);
  // Another element shows the same panorama: it stays in the cache.
  Sprite* label = sprite(u"txtTrackName");
  label->texture = hills;
  const int cached = page()->getTextures()->count();
  page()->showTrack(1);
  EXPECT_EQ(page()->getTextures()->count(), cached + 1);  // Ring's came, Hills' stayed
  Texture* ring = rect->findMaterial(u"rectMtl")->texture;
  EXPECT_NE(ring, hills);
  // Alone, it goes.
  label->texture = nullptr;
  page()->showTrack(0);
  EXPECT_EQ(page()->getTextures()->count(), cached);  // Ring's went
  page()->showTrack(5);
  EXPECT_EQ(rect->findMaterial(u"rectMtl")->texture, nullptr);
  EXPECT_EQ(page()->trackMissing, 1);
  EXPECT_EQ(text(u"txtTrackName"), "");
  // The painting of the bike shown, and the body's reflection of the sky.
  auto* scene = static_cast<Scene3D*>(page()->findScene(u"sceneVehicle"));
  Group3D* bike = scene->findGroup(u"vehicle");
  ASSERT_NE(bike, nullptr);
  Material3D* body = bike->findMaterial(u"body");
  EXPECT_EQ(body->shadingMode, 5);
  EXPECT_NE(body->environmentMap, nullptr);
  Texture* blue = body->texture;
  page()->showPainting(1);
  EXPECT_NE(body->texture, blue);
  for (int i = 0; i < bike->meshCount(); ++i)
    EXPECT_EQ(bike->meshAt(i)->visible,
              orv::base::wideToUtf8(bike->meshAt(i)->name).find("racer") == std::string::npos);
  // Leaving for the playing menu with something missing is refused.
  press(u"btnToPlaying");
  EXPECT_EQ(pageName(), "MainMenu.properties");
  ASSERT_EQ(orv::ui::messageBoxLog().size(), 1u);
  EXPECT_EQ(orv::base::wideToUtf8(orv::ui::messageBoxLog()[0].text), "The vehicle/track you select is missing!");
}

TEST_F(PageTest, TheScoreboardShowsTheNewestAndTheKeptRecordsOfItsTrackOnly) {
  writeHost(gui("racescore.properties"),
            "-1=track:Ring, racer:Newest, vehicle:SBPaint Red, date:2026/05/06, time: 150.400, speed:88\n"
            "0=track:Ring, racer:R0, vehicle:SBPaint Red, date:2026/01/01, time:  61.000, speed:120\n"
            "1=track:Hills, racer:H0, vehicle:SBPaint Red, date:2026/01/01, time:  70.000, speed:100\n"
            "2=track:Ring, racer:R1, vehicle:SBPaint Blue, date:2026/01/02, time:  62.000, speed:119\n"
            "3=track:Ring, racer:R2, vehicle:SBPaint Blue, date:2026/01/03, time:  63.000, speed:118\n"
            "4=track:Ring, racer:R3, vehicle:SBPaint Blue, date:2026/01/04, time:  64.000, speed:117\n"
            "5=track:Ring, racer:R4, vehicle:SBPaint Blue, date:2026/01/05, time:  65.000, speed:116\n");
  ASSERT_NE(open(u"scoreboard/-1.000000,Ring"), nullptr);
  EXPECT_EQ(text(u"track"), "Ring");
  EXPECT_EQ(text(u"trackSD"), "Ring");
  EXPECT_EQ(text(u"txtFPS"), "");  // no frame rate
  EXPECT_EQ(text(u"racer-1"), "Newest");
  EXPECT_EQ(text(u"score-1"), "02:30 /\n\r88km/h");
  EXPECT_EQ(text(u"date-1"), "2026/05/06");
  const char* racers[] = {"R0", "R1", "R2", "R3", "R4"};
  for (int row = 0; row < 5; ++row)
    EXPECT_EQ(text((u"racer" + orv::base::utf8ToWide(std::to_string(row))).c_str()), racers[row]);
  EXPECT_EQ(text(u"score0"), "01:01 /\n\r120km/h");
  ASSERT_NE(open(u"scoreboard/23.456,Hills"), nullptr);
  EXPECT_EQ(text(u"txtFPS"), "Average FPS:23.5");
  EXPECT_EQ(text(u"racer-1"), "H0");  // the newest is of another track: the first of Hills takes its row
  EXPECT_EQ(text(u"racer0"), "");
}

TEST_F(PageTest, CommandsGoToTheirPagesAndRelaunches) {
  struct Step {
    const char16_t* element;
    const char* page;
    std::vector<std::string> relaunches;
  };
  const Step steps[] = {
      {u"btnEnterIntro", "intro.properties", {}},
      {u"cmdGSetting", "gsetting.properties", {}},
      {u"btnEnterIntro", "intro.properties", {}},
      {u"cmdManual", "manual\\index.properties", {}},
      {u"btnQuitManual", "manual\\index.properties", {"ARG:intro"}},
  };
  ASSERT_NE(open(nullptr), nullptr);
  for (const Step& s : steps) {
    press(s.element);
    EXPECT_EQ(pageName(), s.page) << orv::base::wideToUtf8(s.element);
    EXPECT_EQ(relaunches(), s.relaunches) << orv::base::wideToUtf8(s.element);
  }
  // No copy extracted from the manual's archive is left in the GUI folder.
  EXPECT_FALSE(existsHost(gui("manual/index.properties")));
  EXPECT_FALSE(existsHost(gui("manual/keys.bmp")));

  forgetRecords();
  ASSERT_NE(open(u"PlayingMenu"), nullptr);
  page()->playerName = u"Zoe";
  press(u"cmdRace");
  EXPECT_EQ(relaunches(), std::vector<std::string>{"ARG:goNow/0,0,0,0,Zoe"});

  forgetRecords();
  ASSERT_NE(open(u"back"), nullptr);
  press(u"cmdExit");
  EXPECT_FALSE(IsWindow(frame_->getHandle()));
  EXPECT_TRUE(relaunches().empty());
}

TEST_F(PageTest, APageThatCannotBeReadLeavesTheShownPageAsItWas) {
  ASSERT_NE(open(u"intro"), nullptr);
  DeleteFile(u"\\Program Files\\Velodrift\\resources\\GUI\\gsetting.properties");
  const int cached = page()->getTextures()->count();
  press(u"cmdGSetting");
  EXPECT_EQ(pageName(), "intro.properties");
  EXPECT_EQ(page()->getTextures()->count(), cached);  // the intro's textures are still there to draw
  ASSERT_EQ(orv::ui::messageBoxLog().size(), 1u);
  EXPECT_NE(orv::base::wideToUtf8(orv::ui::messageBoxLog()[0].text).find("gsetting.properties"), std::string::npos);
}

// A command's leaving (stopping the page, fading, letting go of its textures and sounds) runs once the
// engine holds the next page, while the page shown is still whole; a page refused at the engine's reading
// leaves the page shown as it was, nothing of it stopped or let go, with the engine's one box.
TEST_F(PageTest, ACommandLeavesThePageShownOnlyOnceTheEngineHoldsTheNextPage) {
  ASSERT_NE(open(u"intro"), nullptr);
  ASSERT_TRUE(page()->isAnimating());
  const int textures = page()->getTextures()->count(), sounds = page()->getSoundTable()->count();
  ASSERT_GT(textures, 0);
  ASSERT_GT(sounds, 0);
  std::vector<std::string> left;  // the page shown when the leaving ran, and what it held
  auto leaving = [&] {
    left.push_back(pageName() + " " + std::to_string(page()->getScenes().count() > 0));
    page()->stopAnimation();
    page()->getTextures()->clear();
    page()->getSoundTable()->clear();
  };
  EXPECT_FALSE(page()->leaveFor(u"missing.properties", leaving));
  EXPECT_TRUE(left.empty());
  EXPECT_EQ(pageName(), "intro.properties");
  EXPECT_TRUE(page()->isAnimating());
  EXPECT_EQ(page()->getTextures()->count(), textures);
  EXPECT_EQ(page()->getSoundTable()->count(), sounds);
  ASSERT_EQ(orv::ui::messageBoxLog().size(), 1u);
  EXPECT_EQ(orv::base::wideToUtf8(orv::ui::messageBoxLog()[0].text)
                .rfind("The page \"missing.properties\" cannot be loaded: ", 0),
            0u);
  page()->frameStep();  // the intro draws what it holds
  EXPECT_TRUE(page()->leaveFor(u"gsetting.properties", leaving));
  EXPECT_EQ(left, std::vector<std::string>{"intro.properties 1"});
  EXPECT_EQ(pageName(), "gsetting.properties");
  // The leaving is the command's alone: a later page change (a hyperlink's, say) does not run it again.
  EXPECT_TRUE(page()->loadGamePage(u"cover.properties"));
  EXPECT_EQ(left.size(), 1u);
}

// A page cut at any point inside its last element is damaged, and one box names its file: the main
// menu asked for from the intro (the intro stays), and the intro as the first page of a start (which
// then ends). No box of the page loader ("The y of Sprite is absent") and no button without its label.
TEST_F(PageTest, APageCutInsideItsLastElementIsNamedWithItsFile) {
  for (const char* name : {"MainMenu.properties", "intro.properties"}) {
    SCOPED_TRACE(name);
    const std::string path = host(gui(name));
    std::string whole;
    {
      std::ifstream in(path, std::ios::binary);
      whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_EQ(whole.back(), '\n');
    const size_t lastLine = whole.rfind('\n', whole.size() - 2) + 1;
    const bool menu = std::string(name) == "MainMenu.properties";
    int cuts = 0;
    for (size_t cut = lastLine + 1; cut < whole.size() - 1; ++cut) {
      SCOPED_TRACE(cut - lastLine);
      std::ofstream(path, std::ios::binary | std::ios::trunc) << whole.substr(0, cut);
      if (menu) {
        ASSERT_NE(open(u"intro"), nullptr);
        forgetRecords();
        press(u"cmdEnterGameSuperbike");
        EXPECT_EQ(pageName(), "intro.properties");
      } else {
        forgetRecords();
        open(u"intro");
      }
      const auto boxes = orv::ui::messageBoxLog();
      ASSERT_EQ(boxes.size(), 1u);
      const std::string text = orv::base::wideToUtf8(boxes[0].text);
      EXPECT_NE(text.find(std::string("\"resources\\GUI\\") + name + "\" is damaged"), std::string::npos) << text;
      ++cuts;
    }
    EXPECT_GT(cuts, 40);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << whole;
  }
}

TEST_F(PageTest, TheSoundSwitchFollowsItsOptionGroup) {
  ASSERT_NE(open(u"gsetting"), nullptr);
  page()->properties->setAttribute(u"soundEffect", u"selected", u"1");
  press(u"rdoSoundOff");
  EXPECT_FALSE(isSoundEnabled());
  page()->properties->setAttribute(u"soundEffect", u"selected", u"0");
  press(u"rdoSoundOn");
  EXPECT_TRUE(isSoundEnabled());
}

// Each page of the table is a page file the resources hold, each file and each menu page in one row.
TEST(PageTableTest, EachPageIsAFileOfTheResourcesInARowOfItsOwn) {
  std::set<std::string> files;
  for (const resgen::GameFile& f : resgen::gameFiles()) files.insert(f.path);
  std::set<velodrift::game::MenuPage> pages;
  for (size_t i = 0; i < GamePage::kPageTable.size(); ++i) {
    const GamePage::PageRow& row = GamePage::kPageTable[i];
    std::string path = "GUI/" + orv::base::wideToUtf8(row.file);
    std::replace(path.begin(), path.end(), '\\', '/');
    EXPECT_EQ(files.count(path), 1u) << path;
    EXPECT_TRUE(pages.insert(row.page).second) << path;
    EXPECT_EQ(orv::base::wideToUtf8(GamePage::pageFile(row.page)), orv::base::wideToUtf8(row.file));
    for (size_t k = 0; k < i; ++k) EXPECT_NE(orv::base::wstrCmp(row.file, GamePage::kPageTable[k].file), 0) << path;
  }
}

// A page is told by its whole file name: a copy of the intro under a name that merely holds "intro"
// is a page of elements alone (no wireframe bike, no animation), as the intro itself is not.
TEST_F(PageTest, APageIsToldByItsExactFileName) {
  writeHost(gui("myintro.properties"), readHost(gui("intro.properties")));
  const struct {
    const char16_t* argument;
    bool intro;
  } cases[] = {{u"intro", true}, {u"myintro", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(orv::base::wideToUtf8(c.argument));
    open(c.argument);
    auto* scene = static_cast<Scene3D*>(page()->findScene(u"sceneVehicle"));
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->findGroup(u"vehicle") != nullptr, c.intro);
    EXPECT_EQ(page()->isAnimating(), c.intro);
  }
}

TEST(SettingsTest, ValuesOutsideTheirOptionsFallBackToTheUsualOnes) {
  struct Case {
    const char16_t* text;
    bool sound;
    float zoom;
    int inset;
    bool decor;
    float sensitivity;
  };
  const Case cases[] = {
      {u"", false, 1.0f, 0, true, 1.0f},  // nothing stored
      {u"soundEffect=selected:0\nrenderingQuality=selected:1\nwindowSize=selected:0\ntrackDecor=selected:1\n"
       u"strSensitivity=selected:0\n",
       true, 0.5f, 1, false, 0.5f},
      {u"windowSize=selected:2\nstrSensitivity=selected:2\n", false, 1.0f, 3, true, 2.0f},
      {u"windowSize=selected:3\n", false, 1.0f, 0, true, 1.0f},  // the page's "Full"
      {u"windowSize=selected:9\nstrSensitivity=selected:3\nsoundEffect=selected:2\n", false, 1.0f, 3, true, 1.0f},
      {u"windowSize=selected:-7\nstrSensitivity=selected:-1\n", false, 1.0f, 0, true, 1.0f},
  };
  for (const Case& c : cases) {
    Properties store;
    // Lines as the file holds them.
    std::u16string text = c.text;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find(u'\n', start);
      std::u16string line = text.substr(start, end - start);
      size_t eq = line.find(u'=');
      store.put(newString(line.substr(0, eq).c_str()), newString(line.substr(eq + 1).c_str()));
      start = end + 1;
    }
    const velodrift::game::GameSettings s = velodrift::game::readSettings(store);
    EXPECT_EQ(s.soundEffects, c.sound) << orv::base::wideToUtf8(c.text);
    EXPECT_FLOAT_EQ(s.zoom, c.zoom);
    EXPECT_EQ(s.insetSteps, c.inset) << orv::base::wideToUtf8(c.text);
    EXPECT_EQ(s.decorOn, c.decor);
    EXPECT_FLOAT_EQ(s.sensitivity, c.sensitivity) << orv::base::wideToUtf8(c.text);
  }
}

// A close of the frame that comes while the frame is still being made (a signal's, taken by the loop of the
// box of a first page that cannot be read) waits for the frame's message loop: the page under construction
// is not destroyed under the start (which then said "No error." in a box of its own), and the instance ends
// with the one box and exit code 1.
TEST_F(PageTest, ACloseWhileTheFrameIsMadeWaitsForItsLoop) {
  std::filesystem::remove(host(gui("intro.properties")));
  std::filesystem::create_directory(host(gui("intro.properties")));
  bool closed = false;
  orv::ui::setIdleHook([&] {
    HWND box = FindWindow(u"#32770", nullptr);
    if (!box || !IsWindowVisible(box)) return false;
    if (!closed) {
      closed = true;
      PostMessage(FindWindow(u"Dorvel_WINDOW", u"Velodrift"), WM_CLOSE, 0, 0);
    } else {
      PostMessage(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
    return true;
  });
  std::u16string line = u"ARG:intro";
  EXPECT_EQ(WinMain(nullptr, nullptr, line.data(), SW_SHOW), 1);
  orv::ui::setIdleHook(nullptr);
  EXPECT_TRUE(closed);
  const auto boxes = orv::ui::messageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(orv::base::wideToUtf8(boxes[0].text).rfind("The page \"intro.properties\" cannot be loaded: ", 0), 0u)
      << orv::base::wideToUtf8(boxes[0].text);
}

TEST_F(PageTest, TooLittleFreeMemoryAsksWhetherToGoOn) {
  orv::kernel::setAvailablePhysicalMemory(4u << 20);
  orv::ui::queueMessageBoxAnswer(IDNO);
  EXPECT_EQ(checkMemory(nullptr, u"Velodrift", 6.0f), IDNO);
  const auto boxes = orv::ui::messageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(orv::base::wideToUtf8(boxes[0].caption), "Memory Warning");
  EXPECT_EQ(boxes[0].type, 0x34u);
  EXPECT_EQ(orv::base::wideToUtf8(boxes[0].text),
            "Velodrift needs   6.0MB memory.\nFree memory is now   4.0MB.\nSystem will adjust memory distribution to "
            "meet this requirement.\n\nIngore warning and continue to run Velodrift?");
  // A user's start that is told No ends with 1 before any window; an "ARG:" start is not checked.
  orv::ui::queueMessageBoxAnswer(IDNO);
  std::u16string line = u"";
  EXPECT_EQ(WinMain(nullptr, nullptr, line.data(), SW_SHOW), 1);
  EXPECT_EQ(orv::ui::messageBoxLog().size(), 2u);
  orv::kernel::setAvailablePhysicalMemory(64u << 20);
  EXPECT_EQ(checkMemory(nullptr, u"Velodrift", 6.0f), IDYES);
  EXPECT_EQ(orv::ui::messageBoxLog().size(), 2u);
}

}  // namespace
