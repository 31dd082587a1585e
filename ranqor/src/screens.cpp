/*
 * Paints one frame of the game into a back surface, and loads the images and fonts that it needs.
 * drawScreen clears the surface, then picks the helpers for the current screen and runs them from
 * back to front, so later calls paint over earlier ones. The helpers read Game and take their
 * pictures from Artwork, which has to be filled by Artwork::load before the first frame. Piece
 * codes 1 to 16 are the player's and 21 to 36 the computer's, and the resource lookup and image
 * lookup both split on those ranges. Date and battery values are gathered separately by
 * currentStatus and passed in as a StatusInfo.
 */
#include "ranqor/screens.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>

namespace ranqor {

namespace {

constexpr DWORD kLeft = GDDRAWTEXT_LEFT | GDDRAWTEXT_TRANSPARENT;
constexpr DWORD kCentre = GDDRAWTEXT_CENTER | GDDRAWTEXT_TRANSPARENT;

// Resource ids of the "PIECES" set; "WOOD" is 33 further on and "MARBLE" 66.
constexpr int kPlayerPieceIds[16] = {201, 207, 200, 209, 203, 198, 204, 199, 202, 197, 208, 206, 210, 211, 196, 205};
// Indexed by code - 21, as the player table is by code - 1. The two tables and kHiddenPieceId
// together use each id from 196 to 228 once, which is why one style spans 33 ids.
constexpr int kComputerPieceIds[16] = {217, 224, 216, 226, 220, 214, 221, 215, 218, 213, 225, 223, 227, 228, 212, 222};
constexpr int kHiddenPieceId = 219;

// Indexed by board style, so the order has to match the style numbers 0 to 2.
constexpr int kPlayBackgroundIds[3] = {147, 153, 154};
constexpr int kHelpPageIds[5] = {138, 134, 135, 139, 137};

// lines[0] is the heading, drawn in the label font; the other four are body lines in the small
// font. Text is not wrapped, so each line has to fit the panel as written.
struct PieceHelp {
  const char16_t* lines[5];
};
// The order of rows is the order of ranks: drawPieceHelp reads row rank - 1, so rank 1 gets THE
// FLAG and rank 16 THE MISSILE.
const PieceHelp kPieceHelp[16] = {
    {{u"THE FLAG", u"The FLAG is the most important piece.", u"It can be eliminated by any pieces",
      u"including the opponent's FLAG.", u""}},
    {{u"THE PRIVATE", u"The PRIVATE is the most special piece.", u"It is the only piece that can detonate",
      u"the NUKE, eliminate the SPY, MISSILE,", u"SATELLITE and the FLAG."}},
    {{u"THE CORPORAL", u"The CORPORAL can eliminate the SPY,", u"PRIVATE, MISSILE, SATELLITE, BOMBER", u"and the FLAG.",
      u""}},
    {{u"THE SERGEANT", u"The SERGEANT can eliminate any lower", u"ranking soldiers, MISSILE, SATELLITE,",
      u"BOMBER, SPY and the FLAG. These are", u"CORPORAL and PRIVATE"}},
    {{u"THE LIEUTENANT", u"The LIEUTENANT can eliminate any lower", u"ranking soldiers, SPY, MISSILE, SATELLITE,",
      u"BOMBER and the FLAG. That is from", u"SERGEANT to PRIVATE."}},
    {{u"THE CAPTAIN", u"The CAPTAIN can eliminate any lower", u"ranking soldiers, SPY, MISSILE, SATELLITE,",
      u"BOMBER and the FLAG. That is from", u"LIEUTENANT to PRIVATE."}},
    {{u"THE MAJOR", u"The MAJOR can eliminate any lower", u"ranking soldiers, SPY, MISSILE, SATELLITE,",
      u"BOMBER and the FLAG. That is from", u"CAPTAIN to PRIVATE."}},
    {{u"THE COLONEL", u"The COLONEL can eliminate any lower", u"ranking soldiers, MISSILE, SATELLITE,",
      u"BOMBER, SPY and the FLAG. That is from", u"MAJOR to PRIVATE."}},
    {{u"THE GENERAL", u"The GENERAL can eliminate any lower", u"ranking soldiers, MISSILE, SATELLITE,",
      u"BOMBER, SPY and the FLAG. That is from", u"COLONEL to PRIVATE."}},
    {{u"THE BOMBER", u"The BOMBER can eliminate the PRIVATE,", u"BATTLESHIP, TANK and the FLAG.", u"", u""}},
    {{u"THE SATELLITE", u"The SATELLITE can eliminate the BOMBER,", u"BATTLESHIP, TANK and the FLAG.", u"", u""}},
    {{u"THE NUKE", u"The NUKE is the most powerful piece.", u"It can eliminate all pieces except the", u"PRIVATE.",
      u""}},
    {{u"THE SPY", u"The SPY has a special function. It can", u"eliminate the SATELLITE, BATTLESHIP,",
      u"MISSILE, TANK, BOMBER and the FLAG.", u""}},
    {{u"THE TANK", u"The TANK can eliminate any ranking", u"soldiers and the FLAG.",
      u"NOTE: If it attacks the BATTLESHIP,", u"both are eliminated."}},
    {{u"THE BATTLESHIP", u"The BATTLESHIP can eliminate any ranking", u"soldiers and the FLAG. ",
      u"NOTE: If it attacks the TANK, both are", u"eliminated."}},
    {{u"THE MISSILE", u"The MISSILE can eliminate the BOMBER,", u"BATTLESHIP, SATELLITE, TANK and the", u"FLAG.", u""}},
};

// Copies each byte to one UTF-16 unit without decoding, so it is right for ASCII text only.
std::u16string widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The pattern is a printf pattern, so the arguments have to match its conversions exactly; the
// template does not check them.
template <typename... Args>
std::u16string format(const char* pattern, Args... args) {
  char buffer[128];
  // snprintf cuts the result at 127 characters and still terminates it, so a long text is
  // shortened and the buffer is not overrun.
  std::snprintf(buffer, sizeof buffer, pattern, args...);
  return widen(buffer);
}

void text(CGapiSurface& back, int x, int y, const std::u16string& s, CGapiBitmapFont& font, DWORD flags) {
  back.DrawTextW(x, y, s.c_str(), &font, flags);
}

void blt(CGapiSurface& back, int x, int y, CGapiSurface& image) {
  // The null source rectangle means the whole image, and KEYSRC leaves out pixels in the image's
  // key colour so the background shows through.
  back.BltFast(x, y, &image, nullptr, GDBLTFAST_KEYSRC, nullptr);
}

void fill(CGapiSurface& back, RECT r, DWORD colour, DWORD opacity) {
  GDFILLRECTFX fx{opacity};
  back.FillRect(&r, colour, GDFILLRECT_OPACITY, &fx);
}

void drawIcons(CGapiSurface& back, const Game& game, Artwork& art, bool withHelp) {
  // The help icon is optional because the title screen leaves it out; the other two keep their
  // places either way.
  if (withHelp) blt(back, 170, 268, game.onlineHelp ? art.helpOnIcon : art.helpOffIcon);
  blt(back, 190, 268, game.soundOn ? art.soundOnIcon : art.soundOffIcon);
  blt(back, 210, 268, art.minimiseIcon);
}

void drawPlayBackground(CGapiSurface& back, const Game& game, Artwork& art, int W, int H) {
  // boardStyle indexes the array directly, so it has to be 0 to 2 by the time a frame is drawn.
  blt(back, 0, 0, art.playBackground[game.boardStyle]);
  if (game.screen == Deployment)
    text(back, W - 120, H - 75, u"Tap START To Begin The Battle !", art.valueFont, kCentre);
  drawIcons(back, game, art, true);
}

// With shown false, the computer's pieces are drawn with the common hidden image; the player's own
// pieces look the same either way.
void drawBoard(CGapiSurface& back, const Game& game, Artwork& art, bool shown) {
  for (int n = 0; n < kSquares; ++n) {
    CGapiSurface* image = art.pieceImage(game.b.board[n], shown, game.boardStyle);
    // Squares are numbered row by row, eight to a row, and are 30 pixels wide and high. Square 35
    // is column 3, row 4, so its image goes to x 90, y 120. Empty squares give a null image and
    // are skipped.
    if (image) blt(back, 30 * (n % 8), 30 * (n / 8), *image);
  }
}

void drawSelection(CGapiSurface& back, const Game& game) {
  // selectedSquare is used for the frame only while pieceSelected is set.
  if (!game.pieceSelected) return;
  const int n = game.selectedSquare;
  RECT r{30 * (n % 8), 30 * (n / 8), 30 * (n % 8) + 30, 30 * (n / 8) + 30};
  GDDRAWRECTFX fx{255};
  back.DrawRect(&r, kTextColour, GDDRAWRECT_OPACITY, &fx);
}

void drawDeploymentInstructions(CGapiSurface& back, const Game& game, Artwork& art, int W, int H) {
  // The panel covers y 0 to 150, the upper five rows of the board, and leaves rows 5 to 7 clear.
  // At opacity 180 the pieces underneath still show faintly, so the panel has to be drawn after
  // the board.
  fill(back, RECT{0, 0, 240, 150}, kBackgroundColour, 180);
  back.DrawTextW(W - 120, H - 310, u"HOW TO DEPLOY THE PIECES", &art.labelFont, GDDRAWTEXT_CENTER);
  text(back, W - 230, H - 290, u"1] Select by tapping any of the piece you want", art.smallFont, kLeft);
  text(back, W - 230, H - 270, u"2] Then tap the other piece you want to swap.", art.smallFont, kLeft);
  text(back, W - 230, H - 250, u"REMINDER: You're only allowed to arrange the", art.smallFont, kLeft);
  text(back, W - 230, H - 235, u"pieces in the first three (3) rows of the board!", art.smallFont, kLeft);
  // The last case stands for any skill other than Training and Expert, and is the one that shows a
  // move count.
  std::u16string skillText = game.skill == Training ? u"SKILL LEVEL: TRAINING"
                             : game.skill == Expert ? u"SKILL LEVEL: EXPERT"
                                                    : format("SKILL LEVEL: BLITZKRIEG ( %d ) MOVES", game.movesLeft);
  text(back, W - 120, H - 215, skillText, art.labelFont, kCentre);
  text(back, W - 120, H - 195, u"GOODLUCK !", art.valueFont, kCentre);
}

void drawSidePanel(CGapiSurface& back, const Game& game, Artwork& art, int W, int H) {
  const int y = H - 75;
  if (game.computerToMove) {
    text(back, W - 225, y, u"Computer :", art.labelFont, kLeft);
    std::u16string thinking = u"THINKING";
    // Adds zero to three dots from the tick counter, so the text changes as ticks pass: tick 6
    // gives two dots, tick 8 none.
    thinking.append(static_cast<std::size_t>(game.tickCount.load() % 4), u'.');
    text(back, W - 165, y, thinking, art.valueFont, kLeft);
    // While the computer thinks, neither the move count nor the last result is shown.
    return;
  }
  if (game.skill == Blitzkrieg) {
    text(back, W - 225, y, format("Move(s) Left : %d", game.movesLeft), art.labelFont, kLeft);
  } else {
    text(back, W - 225, y, u"Player :", art.labelFont, kLeft);
    const std::int32_t code = game.b.at(game.selectedSquare);
    // Only the player's own codes are turned into a name. An empty square or a computer piece
    // gives YOUR TURN, so this line does not give away a hidden piece.
    const char16_t* name = code >= 1 && code <= 16 ? rankName(code) : u"YOUR TURN";
    text(back, W - 180, y, name, art.valueFont, kLeft);
  }
  text(back, W - 115, y, u"Killed :", art.labelFont, kLeft);
  const std::int32_t killed = game.b.lastKilled;
  // A computer piece is named once it has been killed, even if it was hidden on the board. Values
  // that are neither a computer code nor kFailedAttack leave the space after the label blank.
  if (killed >= 21 && killed <= 36) text(back, W - 72, y, rankName(killed), art.valueFont, kLeft);
  else if (killed == kFailedAttack) text(back, W - 72, y, u"FAILED", art.valueFont, kLeft);
}

void drawPieceHelp(CGapiSurface& back, const Game& game, Artwork& art, int W, int H) {
  // The panel needs help switched on, a selected piece and the player's turn; otherwise the board
  // stays uncovered.
  if (!game.onlineHelp || !game.pieceSelected || game.computerToMove) return;
  const int rank = rankOf(game.b.at(game.selectedSquare));
  // Rank 0 has no help row, and rank - 1 below would index before the table.
  if (rank == 0) return;
  // Here lower means that the panel goes low. Squares below 32 end at y 120, so the panel sits at
  // 140 to 220; the others start at y 120, so it sits at 20 to 100. The selected piece is
  // therefore never covered.
  const bool lower = game.selectedSquare < 32;
  const int top = lower ? 140 : 20, bottom = lower ? 220 : 100, divider = lower ? 155 : 35;
  // Moves the text by the same 120 pixels as the frame. The frame has fixed coordinates while the
  // text hangs from H, and the two line up for a height of 320: the heading is then at y 139 or
  // 19, against frame tops of 140 and 20.
  const int b = lower ? H + 120 : H;
  fill(back, RECT{10, top, 230, bottom}, kBackgroundColour, 230);
  back.DrawLine(10, top, 230, top, kFrameColour, 0);
  back.DrawLine(10, divider, 230, divider, kFrameColour, 0);
  back.DrawLine(10, bottom, 230, bottom, kFrameColour, 0);
  back.DrawLine(10, top, 10, bottom, kFrameColour, 0);
  back.DrawLine(230, top, 230, bottom, kFrameColour, 0);
  const PieceHelp& help = kPieceHelp[rank - 1];
  text(back, W - 220, b - 301, help.lines[0], art.labelFont, kLeft);
  const int lineY[4] = {b - 281, b - 270, b - 259, b - 248};
  for (int i = 0; i < 4; ++i) text(back, W - 220, lineY[i], help.lines[i + 1], art.smallFont, kLeft);
  back.DrawTextW(W - 120, b - 230, u"TAP [?] TO TURN OFF THIS HELP", kFrameColour, kCentre, nullptr);
}

void drawStatusLine(CGapiSurface& back, const Game& game, const StatusInfo& status, int W, int H) {
  // The date and battery line belongs to the online help and disappears with it.
  if (!game.onlineHelp) return;
  GDDRAWTEXTFX fx{0};
  back.DrawTextW(W - 230, H - 57, statusDateText(status).c_str(), kTextColour, kLeft, &fx);
  back.DrawTextW(W - 105, H - 57, statusBatteryText(status).c_str(), kTextColour, kLeft, &fx);
}

void drawSettings(CGapiSurface& back, const Game& game, Artwork& art, int W, int H) {
  blt(back, 0, 0, art.settingsBackground);
  switch (game.skill) {
    case Training:
      blt(back, 72, 82, art.marker);
      text(back, W - 120, H - 55, u"Play With Both Player's Pieces Shown", art.labelFont, kCentre);
      break;
    case Expert:
      blt(back, 72, 104, art.marker);
      text(back, W - 120, H - 55, u"Play With Computer's Pieces Hidden", art.labelFont, kCentre);
      break;
    // Blitzkrieg is the default case, and the only one with a number and the buttons to change it.
    default:
      text(back, W - 200, H - 194, format("%d", game.movesLeft), art.valueFont, kLeft);
      blt(back, 72, 125, art.marker);
      blt(back, 20, 126, art.limitMinus);
      blt(back, 50, 126, art.limitPlus);
      text(back, W - 120, H - 65, u"Play With Computer's Pieces Hidden", art.labelFont, kCentre);
      text(back, W - 120, H - 53, u"And Limited Number Of Moves", art.labelFont, kCentre);
      break;
  }
  // One marker height for each board style, in the order of the style numbers; boardStyle has to
  // be 0 to 2 here as well.
  const int styleY[3] = {180, 201, 224};
  blt(back, 72, styleY[game.boardStyle], art.marker);
}

void drawResults(CGapiSurface& back, const Game& game, Artwork& art, int W, int H) {
  std::u16string message;
  // A gameResult of 0 is the player's win, and any other value is shown as a failure.
  if (game.gameResult == 0) {
    message = game.skill == Blitzkrieg
                  ? format("Success, You Beat The Computer In %d Moves", game.blitzLimit - game.movesLeft)
                  : u"Success, Tap START To Play Again !";
  } else {
    message = u"Failure, Tap START To Play Again !";
  }
  // The banner depends on bannerShown, while the message below it is drawn in every frame.
  if (game.bannerShown) blt(back, 10, 45, game.gameResult == 0 ? art.bannerSuccess : art.bannerFailure);
  text(back, W - 120, H - 75, message, art.valueFont, kCentre);
}

int readInt(const char* path, int fallback) {
  std::ifstream in(path);
  int value;
  // A missing file and text that is not a number both make the extraction fail, and both give the
  // fallback.
  return in >> value ? value : fallback;
}

}  // namespace

// Returns 0 for an empty square, an unknown code or a style outside 0 to 2. Code 21 in style 2
// gives 217 + 66 = 283; hidden, it gives 219 + 66 = 285, as does every other computer code.
int pieceResourceId(std::int32_t code, std::int32_t style, bool hidden) {
  if (style < 0 || style > 2) return 0;
  const int offset = 33 * style;
  if (code >= 1 && code <= 16) return kPlayerPieceIds[code - 1] + offset;
  if (code >= 21 && code <= 36) return (hidden ? kHiddenPieceId : kComputerPieceIds[code - 21]) + offset;
  return 0;
}

// The type has to go with the id from pieceResourceId, since each style keeps its images under its
// own resource type. Unknown styles fall back to PIECES.
const char16_t* pieceResourceType(std::int32_t style) {
  return style == Wood ? u"WOOD" : style == Marble ? u"MARBLE" : u"PIECES";
}

// Each style has 33 slots: 0 to 15 for the player, 16 to 31 for the computer and 32 for the hidden
// image. Code 25 shown is slot 20. The pointer refers to a surface inside this Artwork, so the
// caller must not free it; null means that there is nothing to draw.
CGapiSurface* Artwork::pieceImage(std::int32_t code, bool shown, std::int32_t style) {
  if (style < 0 || style > 2) style = Pieces;
  if (code >= 1 && code <= 16) return &pieces[style][code - 1];
  if (code >= 21 && code <= 36) return shown ? &pieces[style][16 + code - 21] : &pieces[style][32];
  return nullptr;
}

void Artwork::drawLoadingPanel(CGapiDisplay& display) {
  display.BltFast(0, 80, &loadingPanel, nullptr, GDBLTFAST_KEYSRC, nullptr);
  // Ten cells, one for each progress step that load reports. If the number of steps changes, this
  // count has to change too.
  for (int i = 0; i < 10; ++i) display.BltFast(20 + 20 * i, 170, &emptyCell, nullptr, GDBLTFAST_KEYSRC, nullptr);
}

void Artwork::drawProgress(CGapiDisplay& display, int steps) {
  // Repaints the row from the first cell, so a call does not depend on what earlier calls left on
  // the display.
  for (int i = 0; i < steps; ++i) display.BltFast(20 + 20 * i, 170, &marker, nullptr, GDBLTFAST_KEYSRC, nullptr);
}

// Loads everything in one pass and draws straight to the display in between, so the player sees
// progress. The ids and types name resources in the given instance.
void Artwork::load(CGapiDisplay& display, HINSTANCE instance) {
  auto image = [&](CGapiSurface& s, int id, const char16_t* type = u"PNG") { s.CreateSurface(instance, id, type); };
  // A font is an image first: the surface is created, then its key colour is set, and CreateFont
  // comes last because it works on that surface.
  auto font = [&](CGapiBitmapFont& f, int id) {
    f.CreateSurface(instance, id, u"PNG");
    f.SetColorKey(kFontColourKey);
    f.CreateFont(0, nullptr);
  };
  font(valueFont, 346);
  font(labelFont, 347);
  font(font348, 348);
  font(font349, 349);
  font(smallFont, 350);

  // These three images come ahead of the other pictures because the loading panel and the progress
  // row are drawn with them.
  image(loadingPanel, 356, u"ADS");
  image(marker, 184);
  image(emptyCell, 355);
  drawLoadingPanel(display);

  image(soundOnIcon, 179);
  image(soundOffIcon, 180);
  image(helpOnIcon, 336);
  image(helpOffIcon, 338);
  image(minimiseIcon, 394);
  image(limitMinus, 426);
  image(limitPlus, 427);
  image(bannerSuccess, 373);
  image(bannerFailure, 374);
  drawLoadingPanel(display);

  // Two steps for each of the three styles make six, and the four groups of full-screen images
  // after the loop bring the count to ten.
  int step = 0;
  for (int style = 0; style < 3; ++style) {
    const char16_t* type = pieceResourceType(style);
    for (int code = 1; code <= 16; ++code) image(pieces[style][code - 1], pieceResourceId(code, style), type);
    drawProgress(display, ++step);
    // Any computer code would do here, because the hidden flag replaces the id taken from it.
    image(pieces[style][32], pieceResourceId(21, style, true), type);
    for (int code = 21; code <= 36; ++code) image(pieces[style][16 + code - 21], pieceResourceId(code, style), type);
    drawProgress(display, ++step);
  }
  image(titleBackground, 126);
  image(playBackground[0], kPlayBackgroundIds[0]);
  image(playBackground[1], kPlayBackgroundIds[1]);
  drawProgress(display, ++step);
  image(playBackground[2], kPlayBackgroundIds[2]);
  image(helpPages[0], kHelpPageIds[0]);
  image(helpPages[1], kHelpPageIds[1]);
  drawProgress(display, ++step);
  image(helpPages[2], kHelpPageIds[2]);
  image(helpPages[3], kHelpPageIds[3]);
  image(helpPages[4], kHelpPageIds[4]);
  drawProgress(display, ++step);
  image(settingsBackground, 128);
  image(aboutPage, 124);
  drawProgress(display, ++step);
}

StatusInfo currentStatus() {
  StatusInfo status;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  status.day = local.tm_mday;
  // tm_mon counts from 0 and tm_year from 1900, so both are shifted to calendar values.
  status.month = local.tm_mon + 1;
  status.year = local.tm_year + 1900;
  status.hour = local.tm_hour;
  status.minute = local.tm_min;
  // The battery is asked once every few seconds, not for every frame: reading it can make the machine's
  // firmware measure it, and it changes slowly.
  static std::mutex batteryMutex;
  static std::chrono::steady_clock::time_point batteryRead;
  static int batteryPercent = -1, batteryFlag = 0;
  // The battery values are shared by all callers, so the lock covers both the check of their age
  // and the update.
  std::lock_guard<std::mutex> lock(batteryMutex);
  const auto asked = std::chrono::steady_clock::now();
  // A default time point means that the battery was not asked yet, which forces a reading on the
  // first call.
  if (batteryRead == std::chrono::steady_clock::time_point{} || asked - batteryRead >= std::chrono::seconds(5)) {
    // Set before reading, so a machine without this battery is also asked only once in five
    // seconds.
    batteryRead = asked;
    const int capacity = readInt("/sys/class/power_supply/BAT0/capacity", -1);
    batteryPercent = capacity;
    if (capacity >= 0) {
      std::ifstream in("/sys/class/power_supply/BAT0/status");
      std::string state;
      in >> state;
      // Charging wins over the level. Otherwise up to 5 is critical, up to 33 low and the rest
      // high: 20 percent while discharging gives flag 2.
      batteryFlag = state == "Charging" ? 8 : capacity <= 5 ? 4 : capacity <= 33 ? 2 : 1;
    }
  }
  // Without a reading, the fields of StatusInfo keep their defaults.
  if (batteryPercent >= 0) {
    status.batteryPercent = batteryPercent;
    status.batteryFlag = batteryFlag;
  }
  return status;
}

std::u16string statusDateText(const StatusInfo& s) {
  static const char* const kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  // A month outside 1 to 12 is shown as JAN, which keeps the index inside the table.
  const char* month = kMonths[(s.month >= 1 && s.month <= 12) ? s.month - 1 : 0];
  // The year has its four digits (a fixed "0" before the last digits of the year would show 2026 as 026).
  char buffer[96];
  // Only the minutes are padded, so five past nine reads 9:05.
  std::snprintf(buffer, sizeof buffer, "DATE: %d-%s-%04d TIME: %d:%02d", s.day, month, s.year, s.hour, s.minute);
  return widen(buffer);
}

std::u16string statusBatteryText(const StatusInfo& s) {
  // The flag is compared as a whole, not bit by bit: 9, for example, matches no case and gives the
  // plain PERCENT text.
  switch (s.batteryFlag) {
    case 1: return format("BATTERY: %d HIGH", s.batteryPercent);
    case 2: return format("BATTERY: %d LOW", s.batteryPercent);
    case 4: return format("BATTERY: %d CRITICAL", s.batteryPercent);
    case 8: return format("BATTERY: %d CHARGING", s.batteryPercent);
    case 0x80:
    case 0xFF: return u"BATTERY: UNKNOWN";
    default: return format("BATTERY: %d PERCENT", s.batteryPercent);
  }
}

void drawScreen(CGapiSurface& back, const Game& game, Artwork& art, const StatusInfo& status) {
  const int W = static_cast<int>(back.GetWidth()), H = static_cast<int>(back.GetHeight());
  // Clears the whole surface first, since not every screen covers it; Quit draws nothing more.
  back.FillRect(nullptr, kBackgroundColour, 0, nullptr);
  switch (game.screen) {
    case Title:
      blt(back, 0, 0, art.titleBackground);
      drawIcons(back, game, art, false);
      break;
    case Deployment:
      drawPlayBackground(back, game, art, W, H);
      // The computer's pieces stay hidden while the player deploys, at any skill, even Training.
      drawBoard(back, game, art, false);
      drawSelection(back, game);
      drawDeploymentInstructions(back, game, art, W, H);
      drawStatusLine(back, game, status, W, H);
      break;
    case Play:
      drawPlayBackground(back, game, art, W, H);
      // Training is the only skill that shows the computer's pieces during play.
      drawBoard(back, game, art, game.skill == Training);
      drawSelection(back, game);
      drawSidePanel(back, game, art, W, H);
      drawPieceHelp(back, game, art, W, H);
      drawStatusLine(back, game, status, W, H);
      break;
    // A page number outside 0 to 4 shows the first page.
    case HowToPlay: blt(back, 0, 0, art.helpPages[game.helpPage >= 0 && game.helpPage <= 4 ? game.helpPage : 0]); break;
    case Settings: drawSettings(back, game, art, W, H); break;
    case About: blt(back, 0, 0, art.aboutPage); break;
    case Results:
      drawPlayBackground(back, game, art, W, H);
      // Once the game is over, all remaining pieces are revealed.
      drawBoard(back, game, art, true);
      drawResults(back, game, art, W, H);
      drawStatusLine(back, game, status, W, H);
      break;
    case Quit: break;
  }
}

}  // namespace ranqor
