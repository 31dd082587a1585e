#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "compat/base/codepage.h"
#include "compat/ui/host.h"
#include "compat/ui/ui.h"

namespace {

// A memory context holding a fresh DIB section of the given depth and orientation.
struct Section {
  HDC dc = nullptr;
  HBITMAP bmp = nullptr;
  void* bits = nullptr;
  HGDIOBJ old = nullptr;
  Section(int w, int h, int bpp, bool topDown) {
    struct {
      BITMAPINFOHEADER h;
      DWORD masks[3];
    } bi{};
    bi.h.biSize = sizeof(BITMAPINFOHEADER);
    bi.h.biWidth = w;
    bi.h.biHeight = topDown ? -h : h;
    bi.h.biPlanes = 1;
    bi.h.biBitCount = static_cast<WORD>(bpp);
    bi.h.biCompression = bpp == 16 ? BI_BITFIELDS : BI_RGB;
    bi.masks[0] = 0xF800;
    bi.masks[1] = 0x07E0;
    bi.masks[2] = 0x001F;
    dc = CreateCompatibleDC(nullptr);
    bmp = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &bits, nullptr, 0);
    old = SelectObject(dc, bmp);
  }
  ~Section() {
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
};

TEST(Gdi, RasterOperationsCombineSourceDestinationAndPattern) {
  struct Case {
    DWORD rop;
    COLORREF expected;
  };
  // Destination 0x00FF00-ish (green), source red, brush blue; 32-bit pixels keep every bit.
  const Case cases[] = {
      {SRCCOPY, RGB(255, 0, 0)},       {SRCPAINT, RGB(255, 255, 0)},   {SRCAND, RGB(0, 0, 0)},
      {SRCINVERT, RGB(255, 255, 0)},   {NOTSRCCOPY, RGB(0, 255, 255)}, {BLACKNESS, RGB(0, 0, 0)},
      {WHITENESS, RGB(255, 255, 255)}, {DSTINVERT, RGB(255, 0, 255)},  {PATCOPY, RGB(0, 0, 255)},
      {PATINVERT, RGB(0, 255, 255)},
  };
  for (const Case& c : cases) {
    Section src(4, 4, 32, true), dst(4, 4, 32, true);
    RECT r{0, 0, 4, 4};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), green = CreateSolidBrush(RGB(0, 255, 0));
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    FillRect(src.dc, &r, red);
    FillRect(dst.dc, &r, green);
    SelectObject(dst.dc, blue);
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, c.rop));
    EXPECT_EQ(GetPixel(dst.dc, 2, 2), c.expected) << std::hex << c.rop;
    SelectObject(dst.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(red);
    DeleteObject(green);
    DeleteObject(blue);
  }
}

TEST(Gdi, BottomUpAndTopDownSectionsStoreRowsInTheirOrder) {
  Section up(3, 2, 32, false), down(3, 2, 32, true);
  SetPixel(up.dc, 1, 0, RGB(1, 2, 3));
  SetPixel(down.dc, 1, 0, RGB(1, 2, 3));
  auto* u = static_cast<std::uint32_t*>(up.bits);
  auto* d = static_cast<std::uint32_t*>(down.bits);
  EXPECT_EQ(u[3 + 1], 0x010203u);  // bottom-up: the top row is the last row in memory
  EXPECT_EQ(d[1], 0x010203u);
  // Copying between the two keeps the picture upright.
  BitBlt(down.dc, 0, 0, 3, 2, up.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(GetPixel(down.dc, 1, 0), RGB(1, 2, 3));
}

TEST(Gdi, SixteenBitPixelsAreRgb565AndConvertTo32Bit) {
  Section s16(2, 1, 16, true), s32(2, 1, 32, true);
  SetPixel(s16.dc, 0, 0, RGB(0xFF, 0x84, 0x10));
  EXPECT_EQ(static_cast<std::uint16_t*>(s16.bits)[0], 0xFC22);
  EXPECT_EQ(GetPixel(s16.dc, 0, 0), RGB(0xF8, 0x84, 0x10));
  BitBlt(s32.dc, 0, 0, 2, 1, s16.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(static_cast<std::uint32_t*>(s32.bits)[0], 0xF88410u);
}

// A copy placed far outside any surface (a damaged page's coordinates) draws nothing, on the row copy's
// path and on the general one, and its arithmetic does not overflow.
TEST(Gdi, ACopyAtTheEdgeOfTheCoordinateRangeDrawsNothing) {
  for (int bpp : {16, 32}) {
    Section src(4, 4, bpp, true), dst(4, 4, bpp, true);
    RECT r{0, 0, 4, 4};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(src.dc, &r, red);
    DeleteObject(red);
    for (DWORD rop : {SRCCOPY, SRCPAINT}) {
      EXPECT_TRUE(BitBlt(dst.dc, INT32_MAX - 1, 0, 4, 4, src.dc, 0, 0, rop));
      EXPECT_TRUE(BitBlt(dst.dc, 0, INT32_MAX - 1, 4, 4, src.dc, 0, 0, rop));
      EXPECT_TRUE(StretchBlt(dst.dc, INT32_MAX - 1, INT32_MAX - 1, 4, 4, src.dc, 0, 0, 2, 2, rop));
    }
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dst.dc, 3, 3), RGB(0, 0, 0));
  }
}

TEST(Gdi, StretchBltScalesByNearestNeighbour) {
  Section src(2, 2, 16, true), dst(4, 4, 16, true);
  SetPixel(src.dc, 0, 0, RGB(255, 0, 0));
  SetPixel(src.dc, 1, 1, RGB(0, 0, 255));
  ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, 2, 2, SRCCOPY));
  EXPECT_EQ(GetPixel(dst.dc, 1, 1), RGB(248, 0, 0));
  EXPECT_EQ(GetPixel(dst.dc, 2, 2), RGB(0, 0, 248));
  EXPECT_EQ(GetPixel(dst.dc, 3, 0), RGB(0, 0, 0));
}

// A source rectangle reaching past its bitmap (as far as 32 bits go) is stretched whole over the target:
// the bitmap where it is, black beyond it. Only the bitmap is read, however large the rectangle.
TEST(Gdi, AStretchFromARectangleFarPastItsBitmapIsBlackBeyondIt) {
  struct Case {
    const char* what;
    int sx, sy, sw, sh;
    COLORREF first, second, last;  // at (0, 0), (1, 0) and (15, 15) of the 16 x 16 target
  };
  const COLORREF red = RGB(255, 0, 0), black = RGB(0, 0, 0);
  const Case cases[] = {
      {"twice the bitmap", 0, 0, 16, 16, red, red, black},
      {"a hundred thousand a side", 0, 0, 100000, 100000, red, black, black},
      {"as far as 32 bits go", 0, 0, INT32_MAX, INT32_MAX, red, black, black},
      {"from beyond the bitmap", 8, 0, 100000, 100000, black, black, black},
      {"from the far end of 32 bits", INT32_MAX - 1, INT32_MAX - 1, INT32_MAX, INT32_MAX, black, black, black},
  };
  for (int bpp : {16, 32}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(bpp) + " bits");
      Section src(8, 8, bpp, true), dst(16, 16, bpp, true);
      RECT all{0, 0, 16, 16};
      HBRUSH r = CreateSolidBrush(red), g = CreateSolidBrush(RGB(0, 255, 0));
      FillRect(src.dc, &all, r);
      FillRect(dst.dc, &all, g);
      ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 16, 16, src.dc, c.sx, c.sy, c.sw, c.sh, SRCCOPY));
      auto full = [bpp](COLORREF v) { return bpp == 16 && v == RGB(255, 0, 0) ? RGB(248, 0, 0) : v; };
      EXPECT_EQ(GetPixel(dst.dc, 0, 0), full(c.first));
      EXPECT_EQ(GetPixel(dst.dc, 1, 0), full(c.second));
      EXPECT_EQ(GetPixel(dst.dc, 15, 15), full(c.last));
      // Beyond the bitmap the source is black: an exclusive or leaves the target as it was there.
      FillRect(dst.dc, &all, g);
      const COLORREF before = GetPixel(dst.dc, 15, 15);
      ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 16, 16, src.dc, c.sx, c.sy, c.sw, c.sh, SRCINVERT));
      EXPECT_EQ(GetPixel(dst.dc, 15, 15), before);
      DeleteObject(r);
      DeleteObject(g);
    }
  }
}

TEST(Gdi, ShapesExcludeTheirRightAndBottomEdges) {
  Section s(10, 10, 32, true);
  RECT r{2, 2, 5, 5};
  FillRect(s.dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(GetPixel(s.dc, 4, 4), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(s.dc, 5, 4), RGB(0, 0, 0));
  MoveToEx(s.dc, 0, 8, nullptr);
  SelectObject(s.dc, GetStockObject(WHITE_PEN));
  LineTo(s.dc, 6, 8);
  EXPECT_EQ(GetPixel(s.dc, 5, 8), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(s.dc, 6, 8), RGB(0, 0, 0));
  // Drawing outside the bitmap is clipped, not written past its end.
  EXPECT_EQ(SetPixel(s.dc, 10, 0, RGB(1, 1, 1)), CLR_INVALID);
  RECT big{-5, -5, 50, 50};
  EXPECT_TRUE(FillRect(s.dc, &big, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
}

TEST(Gdi, TextHasFixedMetricsWhateverFontIsSelected) {
  Section s(100, 30, 16, true);
  HFONT f = CreateFont(24, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  SelectObject(s.dc, f);
  SIZE size;
  ASSERT_TRUE(GetTextExtentPoint32(s.dc, u"Hello", 5, &size));
  EXPECT_EQ(size.cx, 30);
  EXPECT_EQ(size.cy, 10);
  TEXTMETRIC tm;
  ASSERT_TRUE(GetTextMetrics(s.dc, &tm));
  EXPECT_EQ(tm.tmHeight, 10);
  EXPECT_EQ(tm.tmAveCharWidth, 6);
  RECT r{0, 0, 100, 0};
  EXPECT_EQ(DrawText(s.dc, u"one\ntwo three", -1, &r, DT_CALCRECT), 20);
  EXPECT_EQ(r.right, 54);
  SelectObject(s.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

// Broken into lines, a text loses the blanks at each break: a centred line is as wide as its words.
TEST(Gdi, WordBreakingDropsTheBlanksAtTheBreak) {
  Section s(60, 30, 16, true);
  const struct {
    const char16_t* text;
    int width;
    int lines;
    int widest;  // in characters
  } cases[] = {
      {u"Select    All", 49, 2, 6},
      {u"Select  None", 49, 2, 6},
      {u"one two", 100, 1, 7},
      {u"Select Invert", 49, 2, 6},
  };
  for (const auto& c : cases) {
    RECT r{0, 0, c.width, 0};
    EXPECT_EQ(DrawText(s.dc, c.text, -1, &r, DT_WORDBREAK | DT_CENTER | DT_CALCRECT), 10 * c.lines);
    EXPECT_EQ(r.right, 6 * c.widest);
  }
}

// What the built-in font draws for one character: its cell's ten rows (bit 5 the leftmost of its six
// columns), and whether anything was drawn around the cell.
struct Drawn {
  std::uint8_t rows[10] = {};
  bool outside = false;
  bool operator==(const Drawn&) const = default;
};

Drawn drawnAlone(char16_t c) {
  Section s(18, 30, 32, true);
  RECT all{0, 0, 18, 30};
  FillRect(s.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetBkMode(s.dc, TRANSPARENT);
  SetTextColor(s.dc, RGB(0, 0, 0));
  TextOut(s.dc, 6, 10, &c, 1);
  Drawn d;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 18; ++x) {
      if (GetPixel(s.dc, x, y) == RGB(255, 255, 255)) continue;
      if (x >= 6 && x < 12 && y >= 10 && y < 20) d.rows[y - 10] |= static_cast<std::uint8_t>(0x20 >> (x - 6));
      else d.outside = true;
    }
  return d;
}

// Whether every pixel of `part` in rows first..9 is drawn in `whole` too.
bool inkKept(const Drawn& part, const Drawn& whole, int first) {
  for (int r = first; r < 10; ++r)
    if ((part.rows[r] & whole.rows[r]) != part.rows[r]) return false;
  return true;
}

// Whether the capital's rows are its letter's with one row left out (the room for a mark over it).
bool oneRowShorter(const Drawn& letter, const Drawn& capital) {
  for (int left = 1; left <= 7; ++left) {
    bool same = true;
    for (int r = 2, from = 1; r <= 7; ++r, ++from) {
      if (from == left) ++from;
      same = same && capital.rows[r] == letter.rows[from];
    }
    if (same) return true;
  }
  return false;
}

// Each accented letter of the code page is its letter with a mark, inside its cell: a small letter keeps its
// ink from its top down, a capital its whole ink under a mark across or below it, or its rows less one
// under a mark above. Every other printable character of the code page has a glyph of its own, and what
// lies outside it (a C1 control, a lone surrogate half as an undecodable name byte gives, Cyrillic) is
// the box, as is the font's default character.
TEST(Gdi, TheFontDrawsEveryPrintableCharacterOfTheCodePageAndTheBoxForTheRest) {
  const Drawn box = drawnAlone(u'\x7F');
  const struct {
    const char16_t* accented;
    char16_t letter;
  } letters[] = {
      {u"ÀÁÂÃÄÅ", u'A'}, {u"Ç", u'C'},    {u"ÈÉÊË", u'E'}, {u"ÌÍÎÏ", u'I'}, {u"Ñ", u'N'},
      {u"ÒÓÔÕÖØ", u'O'}, {u"ÙÚÛÜ", u'U'}, {u"ÝŸ", u'Y'},   {u"Š", u'S'},    {u"Ž", u'Z'},
      {u"àáâãäå", u'a'}, {u"ç", u'c'},    {u"èéêë", u'e'}, {u"ìíîï", u'i'}, {u"ñ", u'n'},
      {u"òóôõöø", u'o'}, {u"ùúûü", u'u'}, {u"ýÿ", u'y'},   {u"š", u's'},    {u"ž", u'z'},
  };
  for (const auto& group : letters) {
    const Drawn letter = drawnAlone(group.letter);
    const bool capital = group.letter < u'a';
    for (const char16_t* a = group.accented; *a; ++a) {
      SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<int>(*a));
      const Drawn d = drawnAlone(*a);
      EXPECT_FALSE(d.outside);
      EXPECT_NE(d, box);
      EXPECT_NE(d, letter);
      if (capital) EXPECT_TRUE(inkKept(letter, d, 0) || oneRowShorter(letter, d));
      else EXPECT_TRUE(inkKept(letter, d, 3));
    }
  }
  // Each accent tells its letter apart from the other accented forms of it.
  for (const char16_t* forms : {u"AÀÁÂÃÄÅ", u"aàáâãäå", u"OÒÓÔÕÖØ", u"oòóôõöø", u"iìíîï", u"EÈÉÊË", u"uùúûü"})
    for (const char16_t* a = forms; *a; ++a)
      for (const char16_t* b = a + 1; *b; ++b)
        EXPECT_NE(drawnAlone(*a), drawnAlone(*b)) << std::hex << int(*a) << " " << int(*b);
  for (int byte = 0x21; byte <= 0xFF; ++byte) {
    const char16_t c = orv::base::codePageCharToWide(static_cast<unsigned char>(byte));
    // DEL and the bytes the code page leaves undefined have none; the no-break space is blank.
    if (c == 0x7F || (c >= 0x80 && c <= 0xA0)) continue;
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << byte);
    const Drawn d = drawnAlone(c);
    EXPECT_FALSE(d.outside);
    EXPECT_NE(d, box);
    EXPECT_NE(d, Drawn{}) << "nothing drawn";
  }
  EXPECT_EQ(drawnAlone(u'\xA0'), drawnAlone(u' '));
  for (char16_t other : {u'\x80', u'\x81', u'\x9D', u'\xDCE9', u'\xD83D', u'Ж', u'Ł'}) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<int>(other));
    EXPECT_EQ(drawnAlone(other), box);
  }
  EXPECT_NE(box, Drawn{}) << "the box is drawn";
  Section s(1, 1, 32, true);
  TEXTMETRIC tm;
  ASSERT_TRUE(GetTextMetrics(s.dc, &tm));
  EXPECT_EQ(drawnAlone(tm.tmDefaultChar), box);
  EXPECT_NE(drawnAlone(tm.tmLastChar), box);
  EXPECT_EQ(drawnAlone(static_cast<char16_t>(tm.tmLastChar + 1)), box);
}

TEST(Gdi, ObjectsSelectedIntoAContextCannotBeDeletedOrSharedAndStockObjectsSurvive) {
  Section s(2, 2, 16, true);
  HDC other = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SelectObject(other, s.bmp), nullptr);
  EXPECT_FALSE(DeleteObject(s.bmp));
  HGDIOBJ white = GetStockObject(WHITE_BRUSH);
  EXPECT_TRUE(DeleteObject(white));
  EXPECT_EQ(GetStockObject(WHITE_BRUSH), white);
  BITMAP bm;
  ASSERT_EQ(GetObject(s.bmp, sizeof(bm), &bm), static_cast<int>(sizeof(BITMAP)));
  EXPECT_EQ(bm.bmBitsPixel, 16);
  EXPECT_EQ(bm.bmWidthBytes, 4);
  EXPECT_EQ(bm.bmBits, s.bits);
  DeleteDC(other);
}

TEST(Gdi, DisplayPowerEscapeAnswersOrSaysNotSupported) {
  orv::ui::resetRecords();
  HDC dc = GetDC(nullptr);
  DWORD code = SETPOWERMANAGEMENT;
  EXPECT_GT(ExtEscape(dc, QUERYESCSUPPORT, 4, reinterpret_cast<LPCSTR>(&code), 0, nullptr), 0);
  VIDEO_POWER_MANAGEMENT off{12, 1, VideoPowerOff};
  EXPECT_GT(ExtEscape(dc, SETPOWERMANAGEMENT, 12, reinterpret_cast<LPCSTR>(&off), 0, nullptr), 0);
  EXPECT_FALSE(orv::ui::displayIsOn());
  orv::ui::setDisplayPowerSupported(false);
  EXPECT_EQ(ExtEscape(dc, QUERYESCSUPPORT, 4, reinterpret_cast<LPCSTR>(&code), 0, nullptr), 0);
  ReleaseDC(nullptr, dc);
  orv::ui::resetRecords();
}

TEST(Png, WritesAndReadsBackAndRefusesBrokenFiles) {
  std::string path = testing::TempDir() + "/roundtrip.png";
  std::vector<std::uint32_t> rgb = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFFFFFF};
  std::string error;
  ASSERT_TRUE(orv::ui::writePng(path, 3, 2, rgb, &error)) << error;
  int w = 0, h = 0;
  std::vector<std::uint32_t> back;
  ASSERT_TRUE(orv::ui::readPng(path, &w, &h, &back, &error)) << error;
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(back, rgb);
  // A truncated file gives an error, not a picture.
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  std::ofstream(path, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  EXPECT_FALSE(orv::ui::readPng(path, &w, &h, &back, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
