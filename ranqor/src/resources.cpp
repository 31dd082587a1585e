#include "ranqor/resources.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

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

void label(CGapiSurface& s, int x, int y, const char16_t* text, DWORD colour, bool centred = true) {
  s.DrawLettering(x, y, text, colour, centred);
}

// A font strip: the 95 printable characters in equal cells, drawn with the library's lettering on the
// colour key; `bold` draws each glyph twice, one pixel apart.
void fontStrip(CGapiSurface& s, int width, int height, DWORD colour, bool bold) {
  s.CreateSurface(width, height);
  s.FillRect(nullptr, kKey, 0, nullptr);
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

struct StyleColours {
  DWORD light, dark, player, computer, hidden;
};
constexpr StyleColours kStyles[3] = {
    {0x4E7A3A, 0x3B5E2B, 0x2050C0, 0xB02020, 0x802020},  // PIECES: field green
    {0xC89B62, 0x8A5A2B, 0x3A2410, 0xE8D0A0, 0x6A4020},  // WOOD
    {0xD8D8D0, 0x8C8C90, 0x303048, 0xF0F0F0, 0x606070},  // MARBLE
};

const char16_t* const kShortNames[16] = {u"FLG", u"PVT", u"CPL", u"SGT", u"LT",  u"CPT", u"MAJ", u"COL",
                                         u"GEN", u"BMB", u"SAT", u"NUK", u"SPY", u"TNK", u"BSP", u"MSL"};

void piece(CGapiSurface& s, int style, std::int32_t code, bool hidden) {
  const bool player = code <= 16;
  const int size = code == kPlayerFlag ? 29 : 30;
  const StyleColours& c = kStyles[style];
  s.CreateSurface(size, size);
  s.FillRect(nullptr, c.dark, 0, nullptr);
  const DWORD body = player ? c.player : hidden ? c.hidden : c.computer;
  const DWORD ink = (style == 0 || player) ? kWhite : 0x202020;
  box(s, 3, 3, size - 3, size - 3, body);
  frame(s, 3, 3, size - 3, size - 3, ink);
  label(s, size / 2, size / 2 - 3, hidden ? u"?" : kShortNames[rankOf(code) - 1], ink);
}

void button(CGapiSurface& s, int l, int t, int r, int b, const char16_t* text) {
  box(s, l, t, r, b, 0x303A48);
  frame(s, l, t, r, b, kFrameColour);
  label(s, (l + r) / 2, t + (b - t - 7) / 2, text, kWhite);
}

void board(CGapiSurface& s, int style) {
  const StyleColours& c = kStyles[style];
  s.CreateSurface(240, 320);
  s.FillRect(nullptr, 0x101418, 0, nullptr);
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

void helpPage(CGapiSurface& s, int page) {
  static const char16_t* const kPages[5][6] = {
      {u"HOW TO PLAY (1/5)", u"Both armies hide their ranks.", u"Capture the enemy FLAG, or leave",
       u"the enemy nothing but its FLAG.", u"", u""},
      {u"HOW TO PLAY (2/5)", u"Deploy your 24 pieces on the", u"first three rows: tap two pieces",
       u"to swap them, then tap START.", u"", u""},
      {u"HOW TO PLAY (3/5)", u"Tap a piece, then a square next", u"to it: up, down, left or right.",
       u"Moving onto an enemy piece is", u"a challenge settled by rank.", u""},
      {u"HOW TO PLAY (4/5)", u"Officers beat lower ranks. The", u"NUKE beats all but the PRIVATE.",
       u"TANK and BATTLESHIP fall together.", u"Equal ranks remove each other.", u""},
      {u"HOW TO PLAY (5/5)", u"TRAINING shows the enemy pieces.", u"EXPERT hides them. BLITZKRIEG",
       u"hides them and limits your moves.", u"Tap [?] for help on a piece.", u""},
  };
  titledPage(s, kPages[page][0]);
  button(s, 175, 0, 195, 25, u"<");
  button(s, 195, 0, 215, 25, u">");
  button(s, 215, 0, 240, 25, u"X");
  for (int i = 1; i < 6; ++i) label(s, 12, 40 + 16 * i, kPages[page][i], kWhite, false);
}

void build(int id, const std::u16string& type, CGapiSurface& s) {
  if (type == u"PIECES" || type == u"WOOD" || type == u"MARBLE") {
    const int style = type == u"PIECES" ? 0 : type == u"WOOD" ? 1 : 2;
    for (std::int32_t code = 1; code <= 36; ++code) {
      if (code > 16 && code < 21) continue;
      if (pieceResourceId(code, style) == id) return piece(s, style, code, false);
    }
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
  if (!type) return {};
  const std::u16string key(type);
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
  orv::gd104::setResourceLoader([](HINSTANCE, int id, const char16_t* type) { return loadResource(id, type); });
}

}  // namespace ranqor
