// The menu pages' text, each the page file of the GUI folder that its name says; the manual's pages
// go into manual.zip.
#pragma once

#include <string>

namespace velodrift::resgen {

std::string coverPage();
std::string introPage();
std::string mainMenuPage();
std::string playingMenuPage();
std::string backPage();
std::string scoreboardPage();
std::string settingsPage();
std::string manualIndexPage();
std::string manualControlsPage();
std::string manualMenusPage();

}  // namespace velodrift::resgen
