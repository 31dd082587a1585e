// The game's images and fonts (loaded with the loading screen) and the drawing of every screen.
#pragma once

#include <cstdint>

#include "compat/gd104/gd104.h"
#include "ranqor/game.h"

namespace ranqor {

constexpr DWORD kTextColour = 0xFFFFFF;
constexpr DWORD kBackgroundColour = 0x000000;
constexpr DWORD kFrameColour = 0x758699;
constexpr DWORD kFontColourKey = 0xFF00FF;

// Resource id of the image of a piece code (player 1-16, computer 21-36) in a board style; the hidden
// computer piece is asked for with `hidden` set. 0 for anything else.
int pieceResourceId(std::int32_t code, std::int32_t style, bool hidden = false);
// Resource type of the piece images of a board style: "PIECES", "WOOD" or "MARBLE".
const char16_t* pieceResourceType(std::int32_t style);

class Artwork {
 public:
  // Loads every font and image while drawing the loading screen on the display itself. Missing
  // resources leave their surfaces empty.
  void load(CGapiDisplay& display, HINSTANCE instance);

  CGapiSurface* pieceImage(std::int32_t code, bool shown, std::int32_t style);

  CGapiBitmapFont valueFont, labelFont, font348, font349, smallFont;
  CGapiSurface loadingPanel, marker, emptyCell;
  CGapiSurface soundOnIcon, soundOffIcon, helpOnIcon, helpOffIcon, limitMinus, limitPlus, minimiseIcon;
  CGapiSurface bannerSuccess, bannerFailure;
  CGapiSurface titleBackground, settingsBackground, aboutPage;
  CGapiSurface playBackground[3];
  CGapiSurface helpPages[5];
  // Per style: [0..15] player codes 1-16, [16..31] computer codes 21-36, [32] the hidden piece.
  CGapiSurface pieces[3][33];

 private:
  void drawLoadingPanel(CGapiDisplay& display);
  void drawProgress(CGapiDisplay& display, int steps);
};

// What the status line shows: the local date and time and the battery.
struct StatusInfo {
  int day = 1, month = 1, year = 2000, hour = 0, minute = 0;
  int batteryFlag = 0xFF;  // 1 high, 2 low, 4 critical, 8 charging, 0x80/0xFF unknown
  int batteryPercent = 0;
};
StatusInfo currentStatus();

// The status line's two texts.
std::u16string statusDateText(const StatusInfo& status);
std::u16string statusBatteryText(const StatusInfo& status);

// Draws the current screen of the game into the back buffer. The caller holds the game's lock.
void drawScreen(CGapiSurface& back, const Game& game, Artwork& art, const StatusInfo& status);

}  // namespace ranqor
