// The page table: every menu page of the game, its page file and its behaviour. Adding a page: see
// "Adding a menu page" in velodrift/README.md.
#include "velodrift/game/game_page.h"

using velodrift::game::MenuPage;

// The order decides which row runs a handler for a file name that holds two of the words: the first
// that has the handler.
const std::array<GamePage::PageRow, 8> GamePage::kPageTable = {{
    // page, word, page file, loaded, unload, update, fpsReport
    {MenuPage::MainMenu, u"MainMenu", u"MainMenu.properties", &GamePage::mainMenuLoaded, &GamePage::mainMenuUnload,
     &GamePage::mainMenuUpdate, nullptr},
    {MenuPage::Back, u"back", u"back.properties", nullptr, nullptr, &GamePage::backUpdate, nullptr},
    {MenuPage::Intro, u"intro", u"intro.properties", &GamePage::introLoaded, nullptr, &GamePage::introUpdate, nullptr},
    {MenuPage::Scoreboard, u"scoreboard", u"scoreboard.properties", &GamePage::fillScoreboard, nullptr, nullptr,
     nullptr},
    {MenuPage::PlayingMenu, u"PlayingMenu", u"PlayingMenu.properties", nullptr, nullptr, nullptr,
     &GamePage::playingMenuBlink},
    // Pages of elements alone: what their elements do is in GamePage::onStylus.
    {MenuPage::Cover, u"cover", u"cover.properties", nullptr, nullptr, nullptr, nullptr},
    {MenuPage::Settings, u"gsetting", u"gsetting.properties", nullptr, nullptr, nullptr, nullptr},
    {MenuPage::Manual, u"manual", u"manual\\index.properties", nullptr, nullptr, nullptr, nullptr},
}};
