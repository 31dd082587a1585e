// Bitmap and string resources, the screen size a program chooses, and the static control's centred
// text and see-through pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "compat/kernel/resource.h"
#include "compat/ui/host.h"
#include "compat/ui/ui.h"
#include "testsupport/ui.h"

using orv::testsupport::drain;

namespace {

// A 16x16 picture at 8 bits: palette 0 white (its background), 1 red; a red square from 4 to 11.
std::vector<std::uint8_t> pictureBytes() {
  std::vector<std::uint8_t> dib(sizeof(BITMAPINFOHEADER) + 2 * sizeof(RGBQUAD) + 16 * 16);
  BITMAPINFOHEADER h{};
  h.biSize = sizeof h;
  h.biWidth = 16;
  // A negative height stores the rows top down, so row y starts at y * 16 in the pixel bytes. At
  // 16 bytes a row is already a multiple of four and needs no padding.
  h.biHeight = -16;
  h.biPlanes = 1;
  h.biBitCount = 8;
  h.biCompression = BI_RGB;
  h.biClrUsed = 2;
  std::memcpy(dib.data(), &h, sizeof h);
  // RGBQUAD lists blue, green, red, so the second entry is pure red. biClrUsed has to match the
  // number of entries here, as the pixels start right after them: 40 + 8 = 48 bytes in.
  RGBQUAD colors[2] = {{255, 255, 255, 0}, {0, 0, 255, 0}};
  std::memcpy(dib.data() + sizeof h, colors, sizeof colors);
  std::uint8_t* pixels = dib.data() + sizeof h + sizeof colors;
  for (int y = 4; y < 12; ++y)
    for (int x = 4; x < 12; ++x) pixels[y * 16 + x] = 1;
  return dib;
}

// Stays above kTable, whose entries take this vector's pointer and size while they are
// initialized, and must not change size afterwards.
const std::vector<std::uint8_t> kPicture = pictureBytes();
const char16_t kUnits[] = u"kbps.";
// The string's 10 bytes are its five UTF-16 units without the terminator. The entry of 100 bytes
// has room for the 48 bytes of header and palette but only 52 of the 256 pixels.
const orv::kernel::ResourceEntry kTable[] = {
    {2, 104, kPicture.data(), static_cast<DWORD>(kPicture.size())},
    {2, 105, kPicture.data(), 100},  // cut short: its rows lie beyond the resource
    {6, 1, kUnits, 10},
};

HINSTANCE testModule() {
  // The static's initializer runs once, so the table is registered a single time however many
  // tests ask for the module.
  static HINSTANCE module = [] {
    HINSTANCE m = orv::kernel::moduleOfAddress(&kTable);
    orv::kernel::registerResources(m, kTable, 3);
    return m;
  }();
  return module;
}

TEST(Resources, BitmapsKeepTheirSizeAndDepthAndStringsAreCut) {
  HBITMAP picture = LoadBitmap(testModule(), MAKEINTRESOURCE(104));
  ASSERT_NE(picture, nullptr);
  BITMAP bm{};
  ASSERT_TRUE(GetObject(picture, sizeof bm, &bm));
  EXPECT_EQ(bm.bmWidth, 16);
  EXPECT_EQ(bm.bmHeight, 16);
  EXPECT_EQ(bm.bmBitsPixel, 8);
  HDC mem = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mem, picture);
  EXPECT_EQ(GetPixel(mem, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(GetPixel(mem, 5, 5), 0x0000FFu);  // COLORREF: red in the low byte
  // A bitmap still selected into a DC cannot be deleted, so the old one goes back in first.
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(picture);

  EXPECT_EQ(LoadBitmap(testModule(), MAKEINTRESOURCE(105)), nullptr) << "damaged";
  EXPECT_EQ(LoadBitmap(testModule(), MAKEINTRESOURCE(106)), nullptr) << "missing";

  char16_t text[8] = {};
  EXPECT_EQ(LoadString(testModule(), 1, text, 8), 5);
  EXPECT_EQ(std::u16string(text), u"kbps.");
  // A buffer of 3 holds two characters and the terminator, and the result does not count the
  // terminator.
  EXPECT_EQ(LoadString(testModule(), 1, text, 3), 2);
  EXPECT_EQ(std::u16string(text), u"kb");
  // The buffer still holds "kb" here, so the next check proves that a missing string empties it.
  EXPECT_EQ(LoadString(testModule(), 2, text, 8), 0);
  EXPECT_EQ(text[0], 0);
}

TEST(ScreenSize, AProgramMayChooseALargerScreen) {
  orv::ui::setScreenSize(800, 600);
  EXPECT_EQ(orv::ui::screenPixels().size(), 800u * 600u);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);
  const DLGITEMTEMPLATE_ORV items[] = {{IDOK, WC_BUTTON, BS_DEFPUSHBUTTON, 0, 4, 4, 40, 14, u"OK"}};
  const DLGTEMPLATE_ORV wide = orv::testsupport::dialogTemplate(300, u"Wide", WS_POPUP | DS_CENTER, 400, 100, items);
  HWND dlg = CreateDialogIndirectParam(nullptr, &wide, nullptr, nullptr, 0);
  ASSERT_NE(dlg, nullptr);
  RECT r;
  GetWindowRect(dlg, &r);
  EXPECT_EQ(r.right - r.left, 600);  // 400 dialog units of 6/4 pixels
  EXPECT_EQ(r.left, 100);
  // 100 dialog units of 10/8 pixels are 125 pixels.
  EXPECT_EQ(r.top, (600 - 125) / 2);
  DestroyWindow(dlg);
  // The screen size outlives the test, and others count on 240 by 320.
  orv::ui::setScreenSize(orv::ui::kScreenWidth, orv::ui::kScreenHeight);
  EXPECT_EQ(orv::ui::screenPixels().size(), 240u * 320u);
}

TEST(StaticControl, CentredTextAndSeeThroughPictures) {
  const DLGITEMTEMPLATE_ORV items[] = {
      {10, WC_STATIC, SS_LEFT | SS_CENTERIMAGE, 0, 0, 0, 80, 32, u"Middle"},
      {11, WC_STATIC, SS_BITMAP, WS_EX_TRANSPARENT, 0, 40, 16, 16, nullptr},
      {12, WC_STATIC, SS_BITMAP, 0, 40, 40, 16, 16, nullptr},
  };
  const DLGTEMPLATE_ORV t = orv::testsupport::dialogTemplate(301, u"Pane", WS_POPUP | WS_VISIBLE, 120, 80, items);
  // The window and its controls are grey.
  static HBRUSH grey = CreateSolidBrush(0x808080);
  // Only a lambda without captures converts to a DLGPROC; it can still use the brush because that
  // is static.
  DLGPROC proc = [](HWND, UINT msg, WPARAM, LPARAM) -> BOOL {
    if (msg == WM_CTLCOLORSTATIC || msg == WM_CTLCOLORDLG) return static_cast<BOOL>(reinterpret_cast<LONG_PTR>(grey));
    return FALSE;
  };
  HWND dlg = CreateDialogIndirectParam(nullptr, &t, nullptr, proc, 0);
  ASSERT_NE(dlg, nullptr);
  HBITMAP picture = LoadBitmap(testModule(), MAKEINTRESOURCE(104));
  SendDlgItemMessage(dlg, 11, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture));
  SendDlgItemMessage(dlg, 12, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture));
  RECT size;
  // The template's 16 by 16 dialog units would be 24 by 20 pixels.
  GetClientRect(GetDlgItem(dlg, 11), &size);
  EXPECT_EQ(size.right, 16) << "a picture control takes its picture's size";
  EXPECT_EQ(size.bottom, 16);
  drain();
  UpdateWindow(dlg);
  drain();
  auto rgb = orv::ui::rgbFromScreen(orv::ui::screenPixels());
  auto at = [&](int x, int y) { return rgb[static_cast<std::size_t>(y) * orv::ui::screenWidth() + x]; };
  // The text's rows: 32 dialog units are 40 pixels, its 10-pixel line starts at 15.
  int firstInk = -1, lastInk = -1;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x)
      if (at(x, y) != 0x808080) {
        if (firstInk < 0) firstInk = y;
        lastInk = y;
      }
  // Also fails when no text was drawn, as firstInk is then still -1.
  EXPECT_GE(firstInk, 15);
  EXPECT_LT(lastInk, 25);
  // The pictures start at (0, 50) and (60, 50), since 40 units are 60 pixels across and 50 down.
  // Both points are therefore the picture's own (5, 5), inside the square.
  EXPECT_EQ(at(5, 55), 0xF80000u);  // the red square in both (565 pixels)
  EXPECT_EQ(at(65, 55), 0xF80000u);
  EXPECT_EQ(at(1, 51), 0x808080u) << "the window shows through the see-through picture";
  EXPECT_EQ(at(61, 51), 0xF8FCF8u) << "the other keeps its background";
  // The controls use the bitmap, so they go before it is deleted.
  DestroyWindow(dlg);
  DeleteObject(picture);
}

}  // namespace
