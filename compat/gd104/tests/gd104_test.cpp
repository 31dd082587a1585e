/*
 * Checks surfaces, fonts, the display and the frame timer through their public calls, judging them
 * by pixels read back, return codes and recorded draw calls. The PNG images are drawn here on a
 * surface, turned into bytes through a temporary file, and fed back either directly or through a
 * table that serves as the resource loader. Surfaces hold 16-bit pixels, so expected 24-bit
 * colours go through toPixel before they are compared. The timer runs on a clock moved by hand, so
 * its results do not depend on real time.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "compat/gd104/gd104.h"
#include "compat/ui/host.h"

namespace {

// SavePng writes to a path, so the bytes take a detour through a file. The process id keeps test
// processes running side by side apart, but calls within one process share the name and must not
// overlap. A failed save is recorded by EXPECT_TRUE and the function still goes on to return what
// it could read.
std::vector<std::uint8_t> pngBytes(const CGapiSurface& surface) {
  const auto path = std::filesystem::temp_directory_path() / ("gd104_test_" + std::to_string(::getpid()) + ".png");
  EXPECT_TRUE(surface.SavePng(path.string()));
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  return bytes;
}

// A small image: left half red, right half the colour key.
std::vector<std::uint8_t> keyedImage(int w, int h) {
  CGapiSurface s;
  s.CreateSurface(w, h);
  // Right and bottom edges are exclusive, so the halves meet without overlapping: for w = 4,
  // columns 0-1 are red and 2-3 are the key. An odd width gives its extra column to the key half.
  RECT left{0, 0, w / 2, h};
  RECT right{w / 2, 0, w, h};
  s.FillRect(&left, 0xFF0000, 0, nullptr);
  s.FillRect(&right, 0xFF00FF, 0, nullptr);
  return pngBytes(s);
}

// Serves resources from a table keyed by id and type for as long as the object lives. The loader
// captures this, so the destructor has to withdraw it; a load after that point would otherwise
// read a destroyed table.
struct Resources {
  std::map<std::pair<int, std::u16string>, std::vector<std::uint8_t>> table;
  Resources() {
    orv::gd104::setResourceLoader([this](HINSTANCE, int id, const char16_t* type) {
      // The lookup builds a u16string from type, so types match by their text and not by pointer;
      // type must not be null. A miss returns empty bytes, which the tests expect to surface as
      // GDERR_NORESOURCE.
      auto it = table.find({id, type});
      return it == table.end() ? std::vector<std::uint8_t>() : it->second;
    });
  }
  ~Resources() { orv::gd104::setResourceLoader(nullptr); }
};

TEST(Gd104Surface, PngRoundTripKeepsEveryPixel) {
  CGapiSurface s;
  ASSERT_EQ(s.CreateSurface(7, 5), GD_OK);
  for (int i = 0; i < 35; ++i) {
    RECT r{i % 7, i / 7, i % 7 + 1, i / 7 + 1};
    // Each pixel gets its own colour. The largest, 34 * 0x070503 = 0xEEAA66, carries nothing from
    // one channel into the next.
    s.FillRect(&r, static_cast<DWORD>(i * 0x070503), 0, nullptr);
  }
  const auto bytes = pngBytes(s);
  CGapiSurface t;
  ASSERT_EQ(t.CreateSurfaceFromPng(bytes.data(), bytes.size()), GD_OK);
  ASSERT_EQ(t.GetWidth(), 7u);
  ASSERT_EQ(t.GetHeight(), 5u);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(t.pixel(x, y), s.pixel(x, y)) << x << "," << y;
}

TEST(Gd104Surface, MissingTruncatedOrCorruptResourcesFailAndLeaveTheSurfaceEmpty) {
  Resources res;
  auto good = keyedImage(4, 2);
  // Half of a good PNG still begins with a valid signature, so this entry gets further into
  // decoding than the eight wrong bytes of entry 6.
  res.table[{5, u"PNG"}] = std::vector<std::uint8_t>(good.begin(), good.begin() + good.size() / 2);
  res.table[{6, u"PNG"}] = {1, 2, 3, 4, 5, 6, 7, 8};
  res.table[{7, u"PNG"}] = good;
  CGapiSurface missing, truncated, corrupt, ok;
  EXPECT_EQ(missing.CreateSurface(nullptr, 4, u"PNG"), GDERR_NORESOURCE);
  EXPECT_EQ(truncated.CreateSurface(nullptr, 5, u"PNG"), GDERR_BADIMAGE);
  EXPECT_EQ(corrupt.CreateSurface(nullptr, 6, u"PNG"), GDERR_BADIMAGE);
  EXPECT_EQ(ok.CreateSurface(nullptr, 7, u"WOOD"), GDERR_NORESOURCE);  // the type is part of the key
  // The same surface object failed to load just above, so this also shows that a failed load does
  // not spoil a later one.
  EXPECT_EQ(ok.CreateSurface(nullptr, 7, u"PNG"), GD_OK);
  EXPECT_EQ(missing.GetWidth(), 0u);
  EXPECT_EQ(truncated.GetWidth(), 0u);
  EXPECT_EQ(ok.GetWidth(), 4u);
  // Drawing an empty surface does nothing and fails quietly.
  CGapiSurface target;
  target.CreateSurface(4, 4);
  // Only the sign is checked: errors are negative, and which one an empty source gives is left
  // open.
  EXPECT_LT(target.BltFast(0, 0, &missing, nullptr, GDBLTFAST_KEYSRC, nullptr), 0);
}

TEST(Gd104Surface, KeyedBlitLeavesKeyPixelsAndClipsAtTheEdges) {
  Resources res;
  res.table[{184, u"PNG"}] = keyedImage(4, 2);
  CGapiSurface image, target;
  ASSERT_EQ(image.CreateSurface(nullptr, 184, u"PNG"), GD_OK);
  image.SetColorKey(0xFF00FF);
  target.CreateSurface(5, 3);
  target.FillRect(nullptr, 0x0000FF, 0, nullptr);
  // The 4 x 2 image at (2, 1) would cover columns 2-5 of a target 5 wide, so column 5 is cut off.
  // Target (4, 1) is the image's (2, 0), the first key column.
  EXPECT_EQ(target.BltFast(2, 1, &image, nullptr, GDBLTFAST_KEYSRC, nullptr), GD_OK);
  EXPECT_EQ(target.pixel(2, 1), orv::gd104::toPixel(0xFF0000));
  EXPECT_EQ(target.pixel(3, 2), orv::gd104::toPixel(0xFF0000));
  EXPECT_EQ(target.pixel(4, 1), orv::gd104::toPixel(0x0000FF));  // key pixel left out
  EXPECT_EQ(target.pixel(1, 1), orv::gd104::toPixel(0x0000FF));
  // Unkeyed, the key colour is copied.
  target.BltFast(0, 0, &image, nullptr, 0, nullptr);
  EXPECT_EQ(target.pixel(2, 0), orv::gd104::toPixel(0xFF00FF));
  // Over the top left corner only the part that lands on the target is drawn.
  target.FillRect(nullptr, 0x0000FF, 0, nullptr);
  // Partly and wholly clipped blits both count as success; clipping is not reported as an error.
  EXPECT_EQ(target.BltFast(-1, -1, &image, nullptr, GDBLTFAST_KEYSRC, nullptr), GD_OK);
  EXPECT_EQ(target.pixel(0, 0), orv::gd104::toPixel(0xFF0000));  // the image's (1, 1)
  EXPECT_EQ(target.pixel(1, 0), orv::gd104::toPixel(0x0000FF));  // its (2, 1) is a key pixel
  EXPECT_EQ(target.pixel(0, 1), orv::gd104::toPixel(0x0000FF));  // below the image
  // Far outside: nothing breaks.
  EXPECT_EQ(target.BltFast(-100, 500, &image, nullptr, 0, nullptr), GD_OK);
}

// A shaded fill mixes its colour into every pixel as a blit of that colour at the same opacity does.
TEST(Gd104Surface, AShadedFillMixesEveryPixelAsAShadedBlitDoes) {
  CGapiSurface every, paint;
  ASSERT_EQ(every.CreateSurface(256, 256), GD_OK);
  // One pixel for each 16-bit value, so the comparison covers every possible background: v = 515
  // lands at column 3, row 2. This needs toColour to give a colour that FillRect reduces to the
  // same v again.
  for (int v = 0; v < 65536; ++v) {
    RECT r{v % 256, v / 256, v % 256 + 1, v / 256 + 1};
    every.FillRect(&r, orv::gd104::toColour(static_cast<std::uint16_t>(v)), 0, nullptr);
  }
  paint.CreateSurface(256, 256);
  paint.FillRect(nullptr, 0x3C8AE5, 0, nullptr);
  // On the scale of 0 to 255, 1 and 254 are the outermost opacities that still mix two colours.
  for (DWORD opacity : {1u, 77u, 180u, 254u}) {
    SCOPED_TRACE(opacity);
    CGapiSurface filled, blitted;
    filled.CreateSurface(256, 256);
    blitted.CreateSurface(256, 256);
    // Both surfaces start from a fresh copy for each opacity, because a shaded draw overwrites the
    // backgrounds it was mixed with.
    filled.BltFast(0, 0, &every, nullptr, 0, nullptr);
    blitted.BltFast(0, 0, &every, nullptr, 0, nullptr);
    GDFILLRECTFX fill{opacity};
    GDBLTFASTFX blit{opacity};
    filled.FillRect(nullptr, 0x3C8AE5, GDFILLRECT_OPACITY, &fill);
    blitted.BltFast(0, 0, &paint, nullptr, 0, &blit);
    // Differences are counted and checked once, so a mismatch gives one failure per opacity
    // instead of up to 65536.
    int differ = 0;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) differ += filled.pixel(x, y) != blitted.pixel(x, y);
    EXPECT_EQ(differ, 0);
  }
}

TEST(Gd104Surface, FillOpacityBlendsAndRectsDrawOnlyTheirBorder) {
  CGapiSurface s;
  s.CreateSurface(10, 10);
  s.FillRect(nullptr, 0xFFFFFF, 0, nullptr);
  RECT half{0, 0, 10, 5};
  GDFILLRECTFX fx{180};
  s.FillRect(&half, 0x000000, GDFILLRECT_OPACITY, &fx);
  const DWORD shaded = orv::gd104::toColour(s.pixel(3, 3));
  // Black at opacity 180 leaves 255 - 180 = 75 of the white. The margin of 8 allows for the
  // coarser steps of a channel in a 16-bit pixel.
  EXPECT_NEAR(static_cast<int>(shaded & 0xFF), 255 * 75 / 255, 8);
  EXPECT_EQ(s.pixel(3, 7), orv::gd104::toPixel(0xFFFFFF));
  RECT frame{2, 2, 8, 8};
  GDDRAWRECTFX rfx{255};
  s.FillRect(nullptr, 0, 0, nullptr);
  s.DrawRect(&frame, 0x00FF00, GDDRAWRECT_OPACITY, &rfx);
  // The frame's exclusive edge at 8 makes 7 the last row and column drawn, so (7, 7) is border,
  // (8, 8) is outside and (4, 4) is the untouched inside.
  EXPECT_EQ(s.pixel(2, 2), orv::gd104::toPixel(0x00FF00));
  EXPECT_EQ(s.pixel(7, 7), orv::gd104::toPixel(0x00FF00));
  EXPECT_EQ(s.pixel(4, 4), 0);
  EXPECT_EQ(s.pixel(8, 8), 0);
  s.DrawLine(0, 9, 9, 9, 0x758699, 0);
  // Only a middle point is checked; whether the end point (9, 9) belongs to the line is not
  // settled here.
  EXPECT_EQ(s.pixel(5, 9), orv::gd104::toPixel(0x758699));
  // Rectangles that are empty, turned over or off the surface draw nothing.
  CGapiSurface same;
  same.CreateSurface(10, 10);
  // The copy must be taken before the loop, as it is the reference for finding any pixel the loop
  // changes.
  same.BltFast(0, 0, &s, nullptr, 0, nullptr);
  for (RECT nothing : {RECT{5, 5, 2, 8}, RECT{3, 3, 3, 9}, RECT{-10, -10, -5, -5}, RECT{12, 0, 20, 10}}) {
    s.FillRect(&nothing, 0xFFFFFF, 0, nullptr);
    // The shaded fill is tried with the same rectangles, so both ways of filling must reject them.
    s.FillRect(&nothing, 0xFFFFFF, GDFILLRECT_OPACITY, &fx);
  }
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(s.pixel(x, y), same.pixel(x, y)) << x << "," << y;
}

TEST(Gd104Font, BitmapFontTakesItsGlyphsFromTheStripAndCentres) {
  // A strip of 95 cells of 4 x 3 pixels: each glyph is a bar as wide as (index % 3) + 1.
  CGapiSurface strip;
  strip.CreateSurface(95 * 4, 3);
  strip.FillRect(nullptr, 0xFF00FF, 0, nullptr);
  for (int i = 0; i < 95; ++i) {
    if (i == 0) continue;  // space stays empty
    // Bars are 1 to 3 pixels wide in cells of 4, so at least one key column follows every bar and
    // neighbouring glyphs cannot run together.
    RECT bar{i * 4, 0, i * 4 + i % 3 + 1, 3};
    strip.FillRect(&bar, 0xFFFFFF, 0, nullptr);
  }
  Resources res;
  res.table[{346, u"PNG"}] = pngBytes(strip);
  CGapiBitmapFont font;
  ASSERT_EQ(font.CreateSurface(nullptr, 346, u"PNG"), GD_OK);
  // The widths expected below count the bar's columns and not the whole cell, so the key is in
  // place before the font is made from the strip.
  font.SetColorKey(0xFF00FF);
  ASSERT_EQ(font.CreateFont(0, nullptr), GD_OK);
  // 'A' is index 33: width 1, advance 2; 'B' index 34: width 2, advance 3; space: half a cell.
  EXPECT_EQ(font.textWidth(u"AB"), 5);
  EXPECT_EQ(font.textWidth(u" "), 2);
  CGapiSurface target;
  target.CreateSurface(40, 5);
  target.DrawTextW(20, 1, u"AB", &font, GDDRAWTEXT_CENTER | GDDRAWTEXT_TRANSPARENT);
  // Starts at 20 - 5/2 = 18: 'A' at 18, 'B' at 20-21.
  EXPECT_EQ(target.pixel(17, 1), 0);
  EXPECT_EQ(target.pixel(18, 1), orv::gd104::toPixel(0xFFFFFF));
  // Column 19 is the gap left by the advance of 'A', which is its width of 1 plus 1; column 22 is
  // the same gap after 'B'.
  EXPECT_EQ(target.pixel(19, 1), 0);
  EXPECT_EQ(target.pixel(20, 1), orv::gd104::toPixel(0xFFFFFF));
  EXPECT_EQ(target.pixel(21, 3), orv::gd104::toPixel(0xFFFFFF));
  EXPECT_EQ(target.pixel(22, 1), 0);
  // Off the left and top edges only what lands on the surface is drawn: "AB" from x = -1, y = -1.
  target.FillRect(nullptr, 0, 0, nullptr);
  // The centre gives 1 - 5 / 2 = -1 as the left edge. y is the top of the glyphs, so of their
  // three rows only y = 0 and y = 1 remain.
  target.DrawTextW(1, -1, u"AB", &font, GDDRAWTEXT_CENTER | GDDRAWTEXT_TRANSPARENT);
  EXPECT_EQ(target.pixel(0, 0), 0);                              // 'A' lies at x = -1
  EXPECT_EQ(target.pixel(1, 0), orv::gd104::toPixel(0xFFFFFF));  // 'B' at 1-2
  EXPECT_EQ(target.pixel(2, 1), orv::gd104::toPixel(0xFFFFFF));
  EXPECT_EQ(target.pixel(1, 2), 0);  // its third row is y = 1, the last of the glyph
}

TEST(Gd104Font, LibraryFontDrawsInTheGivenColour) {
  CGapiSurface s;
  s.CreateSurface(60, 10);
  // This overload takes a colour where the other takes a bitmap font, so no strip or resource is
  // needed.
  s.DrawTextW(0, 0, u"I", 0x00FF00, GDDRAWTEXT_LEFT | GDDRAWTEXT_TRANSPARENT, nullptr);
  int lit = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 6; ++x) lit += s.pixel(x, y) == orv::gd104::toPixel(0x00FF00);
  // The bound is loose on purpose of shape: it asks for more than 5 lit pixels in the 6 x 8 box
  // and does not fix which ones.
  EXPECT_GT(lit, 5);
}

TEST(Gd104Display, BackBufferShowsOnlyAfterFlipAndEveryCallIsRecorded) {
  CGapiDisplay display;
  CGapiSurface back;
  EXPECT_EQ(display.GetBackBuffer(&back), GDERR_NOTOPEN);
  ASSERT_EQ(display.OpenDisplay(nullptr, GDOPENDISPLAY_FULLSCREEN), GD_OK);
  // Recording starts before the back buffer is drawn on, since the indexes into calls() below
  // count from the first fill.
  display.drawRecord().start();
  ASSERT_EQ(display.GetBackBuffer(&back), GD_OK);
  EXPECT_EQ(back.GetWidth(), 240u);
  EXPECT_EQ(back.GetHeight(), 320u);
  RECT r{0, 0, 240, 150};
  GDFILLRECTFX fx{180};
  back.FillRect(&r, 0xFFFFFF, GDFILLRECT_OPACITY, &fx);
  back.DrawTextW(120, 245, u"GOODLUCK !", 0xFFFFFF, GDDRAWTEXT_CENTER | 0x100, nullptr);
  EXPECT_EQ(display.pixel(10, 10), 0);
  ASSERT_EQ(display.Flip(), GD_OK);
  EXPECT_NE(display.pixel(10, 10), 0);
  // The loss makes just the next Flip fail; the one after it succeeds without the back buffer
  // being fetched again.
  display.loseBackBuffer();
  EXPECT_EQ(display.Flip(), GDERR_BACKBUFFERLOST);
  EXPECT_EQ(display.Flip(), GD_OK);
  // The platform screen shows the flipped frame.
  const std::vector<std::uint16_t> screen = orv::ui::screenPixels();
  ASSERT_EQ(screen.size(), 240u * 320u);
  // The screen is stored row by row, 240 pixels to a row, so (x, y) is at y * 240 + x: (10, 10) is
  // element 2410.
  EXPECT_EQ(screen[10 * 240 + 10], display.pixel(10, 10));
  EXPECT_EQ(screen[300 * 240 + 5], display.pixel(5, 300));

  const auto calls = display.drawRecord().calls();
  // Fill, text and two flips make four. Flip was called three times with the record running, but
  // the expected counts here and in flips() leave out the call that failed.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].op, orv::gd104::DrawCall::Fill);
  EXPECT_EQ(calls[0].target, "backbuffer");
  EXPECT_EQ(calls[0].opacity, 180u);
  EXPECT_EQ(calls[0].y2, 150);
  EXPECT_EQ(calls[1].op, orv::gd104::DrawCall::Text);
  EXPECT_EQ(calls[1].text, u"GOODLUCK !");
  // Flags are recorded as passed: the extra bit 0x100 is still there beside GDDRAWTEXT_CENTER.
  EXPECT_EQ(calls[1].flags, 0x102u);
  EXPECT_EQ(calls[2].op, orv::gd104::DrawCall::Flip);
  EXPECT_EQ(display.flips(), 2);

  // The screen dump is the visible screen.
  const auto bytes = pngBytes(display);
  CGapiSurface dumped;
  ASSERT_EQ(dumped.CreateSurfaceFromPng(bytes.data(), bytes.size()), GD_OK);
  EXPECT_EQ(dumped.pixel(10, 10), display.pixel(10, 10));
}

// A display keeps no record until one is asked for: a game drawing every frame would fill memory.
TEST(Gd104Display, KeepsNoRecordUntilOneIsStarted) {
  CGapiDisplay display;
  CGapiSurface back;
  display.OpenDisplay(nullptr, GDOPENDISPLAY_FULLSCREEN);
  display.GetBackBuffer(&back);
  for (int frame = 0; frame < 100; ++frame) {
    back.FillRect(nullptr, 0x102030, 0, nullptr);
    display.Flip();
  }
  EXPECT_TRUE(display.drawRecord().calls().empty());
  display.drawRecord().start();
  back.FillRect(nullptr, 0x102030, 0, nullptr);
  display.Flip();
  // Only the fill and flip after start() count; the 200 calls of the loop are not added
  // afterwards.
  EXPECT_EQ(display.drawRecord().calls().size(), 2u);
}

TEST(Gd104Display, DrawingOnTheDisplayShowsWithoutAFlip) {
  CGapiDisplay display;
  display.OpenDisplay(nullptr, GDOPENDISPLAY_FULLSCREEN);
  RECT cell{20, 170, 40, 190};
  display.FillRect(&cell, 0x00FF00, 0, nullptr);
  // Element 175 * 240 + 25 is (25, 175), inside the cell. Reading the platform screen rather than
  // the display shows that the fill was passed on at once.
  EXPECT_EQ(orv::ui::screenPixels()[175 * 240 + 25], orv::gd104::toPixel(0x00FF00));
  EXPECT_EQ(display.flips(), 0);
}

TEST(Gd104Display, SuspendedDisplayKeepsTheScreenUntilResumed) {
  CGapiDisplay display;
  CGapiSurface back;
  display.OpenDisplay(nullptr, GDOPENDISPLAY_FULLSCREEN);
  display.GetBackBuffer(&back);
  back.FillRect(nullptr, 0xFFFFFF, 0, nullptr);
  display.SuspendDisplay();
  display.Flip();
  // The back buffer is already white, so a 0 here means the suspended Flip left the visible screen
  // alone.
  EXPECT_EQ(display.pixel(0, 0), 0);
  display.ResumeDisplay();
  display.Flip();
  // Nothing was redrawn since the suspension, so the back buffer must have kept its white through
  // it.
  EXPECT_EQ(display.pixel(0, 0), orv::gd104::toPixel(0xFFFFFF));
  EXPECT_EQ(display.SetDisplayMode(7), GDERR_INVALIDPARAMS);
  EXPECT_EQ(display.SetDisplayMode(GDDISPMODE_NORMAL), GD_OK);
}

// A clock that moves only when told to: a sleep jumps straight to its deadline, and a deadline
// already past leaves the time as it is, so time cannot run backwards. It starts at 1000 rather
// than 0 so that deadlines counted from zero instead of from the timer's start would show.
struct ManualClock : orv::gd104::Clock {
  std::uint64_t now = 1000;
  std::vector<std::uint64_t> sleeps;
  std::uint64_t nowMicros() override { return now; }
  void sleepUntilMicros(std::uint64_t when) override {
    sleeps.push_back(when);
    if (when > now) now = when;
  }
};

TEST(Gd104Timer, PacesFramesAndReportsLateOnes) {
  ManualClock clock;
  CGapiTimer timer(&clock);
  EXPECT_EQ(timer.StartTimer(0), GDERR_INVALIDPARAMS);
  ASSERT_EQ(timer.StartTimer(30), GD_OK);
  EXPECT_EQ(timer.WaitForNextFrame(), GD_OK);
  // At 30 frames a second the period is 1000000 / 30 = 33333 microseconds in whole numbers, which
  // puts the first deadline at 34333.
  EXPECT_EQ(clock.now, 1000u + 33333u);
  clock.now += 5000;
  EXPECT_EQ(timer.WaitForNextFrame(), GD_OK);
  // Deadlines follow from the previous deadline and not from the moment of the call: the 5000
  // spent working shortens the wait, and the frame still ends at 67666.
  EXPECT_EQ(clock.now, 1000u + 2 * 33333u);
  clock.now += 100000;  // a slow frame
  // The clock stands at 167666, past the deadline of 100999, so the frame is reported late.
  EXPECT_EQ(timer.WaitForNextFrame(), GD_FRAMELATE);
  const std::uint64_t late = clock.now;
  EXPECT_EQ(timer.WaitForNextFrame(), GD_OK);
  // After a late frame the schedule starts again from that moment, with a full period to the next
  // deadline, and does not rush through the missed ones.
  EXPECT_EQ(clock.now, late + 33333u);
}

}  // namespace
