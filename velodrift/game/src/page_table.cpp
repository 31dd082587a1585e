// The page table: every menu page of the game, its page file and its behaviour. Adding a page: see
// "Adding a menu page" in velodrift/README.md.
#include "velodrift/game/game_page.h"

namespace velodrift::game {

const std::vector<GamePage::PageRow> GamePage::kPageTable = {
    // page, page file, needed elements, loaded, unload, update, fpsReport
    {MenuPage::MainMenu, u"MainMenu.properties", u"btnToPlaying btnEnterIntro", &GamePage::mainMenuLoaded,
     &GamePage::mainMenuUnload, &GamePage::mainMenuUpdate, nullptr},
    {MenuPage::Back, u"back.properties", u"cmdRestartGame cmdExit", nullptr, nullptr, &GamePage::backUpdate, nullptr},
    {MenuPage::Intro, u"intro.properties", u"cmdEnterGameSuperbike cmdEnterGameMotocross cmdQuitGame",
     &GamePage::introLoaded, nullptr, &GamePage::introUpdate, nullptr},
    {MenuPage::Scoreboard, u"scoreboard.properties", u"btnEnterIntro", &GamePage::fillScoreboard, nullptr, nullptr,
     nullptr},
    {MenuPage::PlayingMenu, u"PlayingMenu.properties", u"cmdRace cmdExercise cmdBackToMainMenu", nullptr, nullptr,
     nullptr, &GamePage::playingMenuBlink},
    // Pages of elements alone: what their elements do is in GamePage::onStylus.
    {MenuPage::Cover, u"cover.properties", u"btnEnterIntro", nullptr, nullptr, nullptr, nullptr},
    {MenuPage::Settings, u"gsetting.properties", u"btnEnterIntro", nullptr, nullptr, nullptr, nullptr},
    {MenuPage::Manual, u"manual\\index.properties", u"btnQuitManual", nullptr, nullptr, nullptr, nullptr},
};

}  // namespace velodrift::game
