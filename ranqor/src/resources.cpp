/*
 * Draws the game's pictures in code when they are asked for and hands them out as PNG bytes.
 * installResources registers loadResource with the drawing library; a request carries a number and
 * a type, build picks the matching drawing routine, and the encoded result is kept in a cache
 * under a mutex, so that a picture is drawn once. The routines share small helpers for boxes,
 * frames and lettering, and they create the surface at its final size before drawing on it.
 */
#include "ranqor/resources.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "compat/gd104/gd104.h"
#include "ranqor/rules.h"
#include "ranqor/screens.h"

namespace ranqor {

namespace {

constexpr DWORD kWhite = 0xFFFFFF;
constexpr DWORD kKey = 0xFF00FF;

void box(CGapiSurface& s, int l, int t, int r, int b, DWORD colour) {
  RECT rect{l, t, r, b};
  s.FillRect(&rect, colour, 0, nullptr);
}

void frame(CGapiSurface& s, int l, int t, int r, int b, DWORD colour) {
  RECT rect{l, t, r, b};
  s.DrawRect(&rect, colour, 0, nullptr);
}

// With centred left on, x is the middle of the text; callers that need a fixed left edge, such as
// page titles and help lines, pass false.
void label(CGapiSurface& s, int x, int y, const char16_t* text, DWORD colour, bool centred = true) {
  s.DrawLettering(x, y, text, colour, centred);
}

// A font strip: the 95 printable characters in equal cells, drawn with the library's lettering on the
// colour key; `bold` draws each glyph twice, one pixel apart.
void fontStrip(CGapiSurface& s, int width, int height, DWORD colour, bool bold) {
  s.CreateSurface(width, height);
  s.FillRect(nullptr, kKey, 0, nullptr);
  // Integer division leaves unused columns at the right: 1090 / 95 gives 11-pixel cells and 45
  // spare pixels, 1036 / 95 gives 10 and 86. Code that cuts glyphs out of the strip has to use the
  // same cell width.
  const int cell = width / 95;
  const int top = (height - 7) / 2;
  for (int i = 0; i < 95; ++i) {
    const char16_t glyph[2] = {static_cast<char16_t>(32 + i), 0};
    s.DrawLettering(i * cell, top, glyph, colour, false);
    if (bold) s.DrawLettering(i * cell + 1, top, glyph, colour, false);
  }
}

// The small font: the library's narrow 3x5 lettering in 8-pixel cells, so that the longest lines of the
// deployment instructions and of the piece help stay inside their boxes at the places they are drawn.
void smallFontStrip(CGapiSurface& s, DWORD colour) {
  const int cell = 8, height = 15;
  s.CreateSurface(95 * cell, height);
  s.FillRect(nullptr, kKey, 0, nullptr);
  for (int i = 0; i < 95; ++i) {
    const char16_t glyph[2] = {static_cast<char16_t>(32 + i), 0};
    s.DrawTextW(i * cell, (height - 5) / 2, glyph, colour, GDDRAWTEXT_LEFT | GDDRAWTEXT_TRANSPARENT, nullptr);
  }
}

// Each side keeps one body colour that stands apart from both square colours of its board, and every
// body has a white frame and white lettering, so that no piece is light on a light square.
struct StyleColours {
  DWORD light, dark, player, computer, hidden;
};
// Indexed by style, so the order has to match the numbers used in build: 0 for PIECES and board
// 147, 1 for WOOD and board 153, 2 for MARBLE and board 154.
constexpr StyleColours kStyles[3] = {
    {0x6E9A52, 0x4E7A3A, 0x1A3A9A, 0x8A1414, 0x401414},  // PIECES: field green, blue and red
    {0xD8AE72, 0xA06A38, 0x2A1A0E, 0x7A1410, 0x3C1A10},  // WOOD: ebony and cherry
    {0xD8D8D0, 0x8C8C90, 0x24305A, 0x7A1428, 0x32262C},  // MARBLE: navy and burgundy
};

const char16_t* const kShortNames[16] = {u"FLG", u"PVT", u"CPL", u"SGT", u"LT",  u"CPT", u"MAJ", u"COL",
                                         u"GEN", u"BMB", u"SAT", u"NUK", u"SPY", u"TNK", u"BSP", u"MSL"};

// Halfway between two colours.
DWORD mix(DWORD a, DWORD b) {
  DWORD out = 0;
  // Averages the three 8-bit channels apart, so that no carry spills from one into the next.
  // Halves round down: 0xFF and 0x00 give 0x7F.
  for (int shift = 0; shift < 24; shift += 8) out |= ((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) / 2) << shift;
  return out;
}

// A soldier's marks under its label: one for the PRIVATE up to eight for the GENERAL, in rows of four,
// so that the order of the ranks shows on the board.
void rankMarks(CGapiSurface& s, int size, int rank, DWORD colour) {
  const int marks = rank >= 2 && rank <= 9 ? rank - 1 : 0;
  for (int i = 0; i < marks; ++i) {
    // Marks in the current row, at most four. A MAJOR, rank 7, has six: i = 0 to 3 gives 4, then i
    // = 4 gives 6 - 4 = 2.
    const int inRow = std::min(4, marks - i / 4 * 4);
    // A mark is 2 pixels wide with a gap of 1, and the last one needs no gap. On a 30-pixel piece
    // a row of four is 11 wide and starts at 15 - 5 = 10; a row of two starts at 15 - 2 = 13.
    const int left = size / 2 - (inRow * 3 - 1) / 2;
    const int x = left + (i % 4) * 3, y = 19 + (i / 4) * 3;
    box(s, x, y, x + 2, y + 2, colour);
  }
}

// Expects a code from 1 to 16 or 21 to 36: for others rankOf gives 0, and the name lookup of an
// open piece would read before its array.
void piece(CGapiSurface& s, int style, std::int32_t code, bool hidden) {
  const bool player = code <= 16;
  const int size = code == kPlayerFlag ? 29 : 30;
  const StyleColours& c = kStyles[style];
  s.CreateSurface(size, size);
  // Fills the whole picture with the dark square colour, so the 3-pixel margin around the body
  // stays dark on light squares as well.
  s.FillRect(nullptr, c.dark, 0, nullptr);
  const DWORD body = player ? c.player : hidden ? c.hidden : c.computer;
  box(s, 3, 3, size - 3, size - 3, body);
  if (hidden) {
    // The back of a hidden piece is quiet, so that texts drawn over the shaded computer half stay legible.
    const DWORD dim = mix(body, kFrameColour);
    frame(s, 3, 3, size - 3, size - 3, dim);
    label(s, size / 2, size / 2 - 3, u"?", dim);
    return;
  }
  frame(s, 3, 3, size - 3, size - 3, kWhite);
  const int rank = rankOf(code);
  const bool soldier = rank >= 2 && rank <= 9;
  // A soldier's name moves up to row 8 to leave room for the marks, which begin at row 19; other
  // names sit in the middle.
  label(s, size / 2, soldier ? 8 : size / 2 - 3, kShortNames[rank - 1], kWhite);
  if (soldier) rankMarks(s, size, rank, kWhite);
}

void button(CGapiSurface& s, int l, int t, int r, int b, const char16_t* text) {
  box(s, l, t, r, b, 0x303A48);
  frame(s, l, t, r, b, kFrameColour);
  // Centres a line taken as 7 pixels high: a button from 270 to 285 puts its text at 270 + (15 -
  // 7) / 2 = 274.
  label(s, (l + r) / 2, t + (b - t - 7) / 2, text, kWhite);
}

void board(CGapiSurface& s, int style) {
  const StyleColours& c = kStyles[style];
  s.CreateSurface(240, 320);
  s.FillRect(nullptr, 0x101418, 0, nullptr);
  // The 64 squares of 30 pixels fill the top 240 rows, numbered as in Board: square n has column n
  // % 8 and row n / 8. The 80 rows below them hold the buttons.
  for (int n = 0; n < 64; ++n) {
    const int x = 30 * (n % 8), y = 30 * (n / 8);
    box(s, x, y, x + 30, y + 30, (n % 8 + n / 8) % 2 ? c.dark : c.light);
  }
  button(s, 10, 270, 70, 285, u"START");
  button(s, 70, 270, 130, 285, u"ABORT");
}

void titledPage(CGapiSurface& s, const char16_t* title) {
  s.CreateSurface(240, 320);
  s.FillRect(nullptr, 0x141C28, 0, nullptr);
  box(s, 0, 0, 240, 25, 0x243044);
  label(s, 8, 9, title, kWhite, false);
}

// The how-to-play pages: a title, then lines; a line starting with '#' is a heading.
void helpPage(CGapiSurface& s, int page) {
  // Built once, on the first call, and then shared; page must be 0 to 4. The pages repeat the
  // rules in words, so a change to the challenge table or the deployment has to be made here too.
  static const std::vector<const char16_t*> kPages[5] = {
      {u"HOW TO PLAY (1/5)",
       u"#THE GAME",
       u"You and the computer each have 24",
       u"hidden pieces on an 8 x 8 board:",
       u"yours below, the computer's above.",
       u"You win when you take its FLAG, or",
       u"when it has nothing left but its",
       u"FLAG. You lose the same way.",
       u"",
       u"#TITLE SCREEN",
       u"START GAME  a new game",
       u"HOW TO PLAY these pages (< > X)",
       u"SETTINGS    skill and board",
       u"QUIT        keeps the settings, ends",
       u"",
       u"#BELOW THE BOARD",
       u"START  play; later a new game",
       u"ABORT  give up; back to the title",
       u"?      piece help, date and battery",
       u"S      sound on and off",
       u"_      minimise the game"},
      {u"HOW TO PLAY (2/5)", u"#DEPLOYMENT", u"Both armies are dealt at random on",
       u"their first three rows, each FLAG", u"on its back row.", u"", u"Tap one of your pieces, then another",
       u"one: the two change places. Keep", u"your FLAG safe, and put strong", u"pieces where they can strike.", u"",
       u"The computer's pieces stay hidden", u"until the game is over (TRAINING", u"shows them once the game begins).",
       u"", u"Tap START to begin the battle."},
      {u"HOW TO PLAY (3/5)", u"#MOVES AND CHALLENGES", u"Tap one of your pieces, then a",
       u"square next to it: up, down, left", u"or right. Every piece moves one", u"square a turn, the FLAG too.", u"",
       u"Moving onto a computer piece is a", u"challenge, and the ranks decide:", u"the winner stands on the square,",
       u"the loser leaves the board, and", u"equal pieces both leave.", u"", u"The computer answers every move",
       u"after a short think. With [?] on,", u"a tapped piece tells what it beats."},
      {u"HOW TO PLAY (4/5)", u"#RANKS, HIGHEST FIRST", u"GEN  GENERAL", u"COL  COLONEL", u"MAJ  MAJOR", u"CPT  CAPTAIN",
       u"LT   LIEUTENANT", u"SGT  SERGEANT", u"CPL  CORPORAL", u"PVT  PRIVATE (six of them)", u"",
       u"A soldier beats every soldier below", u"it; its marks count its rank, from",
       u"one (PVT) to eight (GEN). From the", u"CPL up they beat BMB, SAT, SPY and",
       u"MSL too. Equal pieces both leave.", u"Every piece takes the FLAG (FLG)."},
      {u"HOW TO PLAY (5/5)", u"#THE OTHER PIECES", u"NUK NUKE beats all but the PVT",
       u"PVT PRIVATE beats NUK SPY SAT MSL", u"SPY SPY (2) beats BMB SAT MSL TNK BSP",
       u"TNK TANK and BSP BATTLESHIP beat", u"    every soldier; they both leave", u"    when one meets the other",
       u"BMB BOMBER beats PVT TNK BSP", u"SAT SATELLITE (2) beats BMB TNK BSP",
       u"MSL MISSILE (2) beats BMB SAT TNK BSP", u"", u"#SKILL, IN SETTINGS", u"TRAINING   the computer's pieces",
       u"           shown", u"EXPERT     hidden", u"BLITZKRIEG hidden, and a limit of",
       u"           moves (10 to 50) to win"},
  };
  const std::vector<const char16_t*>& lines = kPages[page];
  titledPage(s, lines[0]);
  button(s, 175, 0, 195, 25, u"<");
  button(s, 195, 0, 215, 25, u">");
  button(s, 215, 0, 240, 25, u"X");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const bool heading = lines[i][0] == u'#';
    // The first line starts at 22 + 13 = 35, below the title bar. At 13 pixels a line, index 22
    // starts at 308 and is the last to fit the 320-pixel page. A heading is drawn without its '#'.
    label(s, 8, 22 + 13 * static_cast<int>(i), lines[i] + (heading ? 1 : 0), heading ? 0xF0D060 : kWhite, false);
  }
}

// An id that matches nothing returns with the surface not created, and loadResource then encodes
// it as it is.
void build(int id, const std::u16string& type, CGapiSurface& s) {
  if (type == u"PIECES" || type == u"WOOD" || type == u"MARBLE") {
    const int style = type == u"PIECES" ? 0 : type == u"WOOD" ? 1 : 2;
    for (std::int32_t code = 1; code <= 36; ++code) {
      if (code > 16 && code < 21) continue;
      // Finds the piece by trying codes until pieceResourceId gives the wanted number, so the
      // numbering stays in one place.
      if (pieceResourceId(code, style) == id) return piece(s, style, code, false);
    }
    // The back shows no rank, so code 21 can stand for the computer's whole army and one picture
    // per style is enough.
    if (pieceResourceId(21, style, true) == id) piece(s, style, 21, true);
    return;
  }
  if (type == u"ADS") {
    if (id != 356) return;
    s.CreateSurface(240, 80);
    s.FillRect(nullptr, 0x141C28, 0, nullptr);
    label(s, 120, 20, u"RANQOR", kWhite);
    label(s, 120, 40, u"LOADING...", kFrameColour);
    return;
  }
  if (type != u"PNG") return;
  switch (id) {
    case 346: return fontStrip(s, 1090, 17, kWhite, false);
    case 347: return fontStrip(s, 1090, 17, 0xF0D060, false);
    case 348: return fontStrip(s, 1036, 17, kWhite, false);
    case 349: return fontStrip(s, 1036, 17, 0xC0C0C0, false);
    case 350: return smallFontStrip(s, 0xE0E0E0);
    case 126: {
      s.CreateSurface(240, 320);
      s.FillRect(nullptr, 0x141C28, 0, nullptr);
      label(s, 120, 50, u"R A N Q O R", 0xF0D060);
      label(s, 120, 70, u"the hidden army", kFrameColour);
      const char16_t* items[5] = {u"START GAME", u"HOW TO PLAY", u"SETTINGS", u"ABOUT", u"QUIT"};
      for (int i = 0; i < 5; ++i) button(s, 50, 110 + 25 * i, 200, 110 + 25 * i + 24, items[i]);
      return;
    }
    case 147: return board(s, 0);
    case 153: return board(s, 1);
    case 154: return board(s, 2);
    // The ids do not rise with the page numbers: in reading order they are 138, 134, 135, 139,
    // 137.
    case 138: return helpPage(s, 0);
    case 134: return helpPage(s, 1);
    case 135: return helpPage(s, 2);
    case 139: return helpPage(s, 3);
    case 137: return helpPage(s, 4);
    case 128: {
      titledPage(s, u"SETTINGS");
      button(s, 195, 0, 215, 25, u"OK");
      button(s, 215, 0, 240, 25, u"X");
      label(s, 100, 90, u"TRAINING", kWhite, false);
      label(s, 100, 111, u"EXPERT", kWhite, false);
      label(s, 100, 132, u"BLITZKRIEG", kWhite, false);
      label(s, 100, 187, u"PLAIN", kWhite, false);
      label(s, 100, 208, u"WOOD", kWhite, false);
      label(s, 100, 231, u"MARBLE", kWhite, false);
      return;
    }
    case 124: {
      titledPage(s, u"ABOUT");
      button(s, 215, 0, 240, 25, u"X");
      label(s, 120, 120, u"RANQOR", 0xF0D060);
      label(s, 120, 140, u"A board game of hidden ranks", kWhite);
      return;
    }
    // These two marks use the background colour of the titled pages, so they can lie on one
    // without a visible edge: 184 is a filled square, 355 an outline.
    case 184:
      s.CreateSurface(20, 20);
      s.FillRect(nullptr, 0x141C28, 0, nullptr);
      box(s, 4, 4, 16, 16, 0xF0D060);
      return;
    case 355:
      s.CreateSurface(20, 20);
      s.FillRect(nullptr, 0x141C28, 0, nullptr);
      frame(s, 4, 4, 16, 16, kFrameColour);
      return;
    case 373:
    case 374:
      s.CreateSurface(220, 60);
      s.FillRect(nullptr, id == 373 ? 0x205020 : 0x502020, 0, nullptr);
      frame(s, 0, 0, 220, 60, kWhite);
      label(s, 110, 26, id == 373 ? u"VICTORY" : u"DEFEAT", kWhite);
      return;
    case 179:
    case 180:
    case 336:
    case 338:
    case 426:
    case 427:
    case 394: {
      s.CreateSurface(20, 20);
      s.FillRect(nullptr, 0x303A48, 0, nullptr);
      frame(s, 0, 0, 20, 20, kFrameColour);
      const char16_t* text = id == 179   ? u"S"
                             : id == 180 ? u"s"
                             : id == 336 ? u"?"
                             : id == 338 ? u"."
                             : id == 426 ? u"-"
                             : id == 427 ? u"+"
                                         : u"_";
      label(s, 10, 6, text, id == 180 || id == 338 ? kFrameColour : kWhite);
      return;
    }
    default: return;
  }
}

}  // namespace

std::vector<std::uint8_t> loadResource(int id, const char16_t* type) {
  static std::mutex mutex;
  static std::map<std::pair<int, std::u16string>, std::vector<std::uint8_t>> cache;
  // Has to come before the key is built, since constructing a std::u16string from a null pointer
  // is undefined.
  if (!type) return {};
  const std::u16string key(type);
  // Held while drawing as well, so two threads asking for the same picture do not both build it; a
  // slow build makes the others wait.
  std::lock_guard<std::mutex> lock(mutex);
  auto it = cache.find({id, key});
  if (it != cache.end()) return it->second;
  CGapiSurface surface;
  build(id, key, surface);
  std::vector<std::uint8_t> png = surface.EncodePng();
  cache[{id, key}] = png;
  return png;
}

void installResources() {
  // The module handle is ignored, since the pictures come from code.
  orv::gd104::setResourceLoader([](HINSTANCE, int id, const char16_t* type) { return loadResource(id, type); });
}

}  // namespace ranqor
