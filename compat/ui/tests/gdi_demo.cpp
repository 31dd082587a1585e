// Draws a fixed picture with the drawing calls and checks it against a golden PNG.
//   gdi_demo --write FILE            draw headless and write the picture
//   gdi_demo --compare FILE          draw headless and compare the screen with FILE
//   gdi_demo --compare-window FILE   draw in the real window and compare a screenshot of it with FILE
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "compat/ui/host.h"
#include "compat/ui/ui.h"

namespace {

// Paints the whole picture on the screen's context in a fixed order. Later steps combine with what
// is already there, so moving or changing one alters pixels and calls for a new golden file.
void drawPicture() {
  HDC screen = GetDC(nullptr);
  RECT all{0, 0, 240, 320};
  HBRUSH navy = CreateSolidBrush(RGB(0, 0, 128));
  FillRect(screen, &all, navy);

  // Filled rectangles and outlines.
  HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 0));
  HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  HGDIOBJ oldBrush = SelectObject(screen, yellow);
  HGDIOBJ oldPen = SelectObject(screen, red);
  Rectangle(screen, 10, 10, 70, 50);
  // The null brush leaves the inside navy, so only the red outline is drawn.
  SelectObject(screen, GetStockObject(NULL_BRUSH));
  Rectangle(screen, 80, 10, 140, 50);
  HPEN thick = CreatePen(PS_SOLID, 3, RGB(0, 255, 0));
  SelectObject(screen, thick);
  MoveToEx(screen, 150, 10, nullptr);
  LineTo(screen, 230, 50);
  LineTo(screen, 150, 50);
  SelectObject(screen, red);
  POINT zig[] = {{10, 60}, {30, 80}, {50, 60}, {70, 80}, {90, 60}};
  Polyline(screen, zig, 5);
  // Puts back the context's own brush and pen, so that yellow and red are no longer selected here
  // when they are deleted at the end.
  SelectObject(screen, oldBrush);
  SelectObject(screen, oldPen);

  // Text, opaque and transparent.
  SetTextColor(screen, RGB(255, 255, 255));
  SetBkColor(screen, RGB(128, 0, 0));
  TextOut(screen, 100, 62, u"Opaque text", 11);
  SetBkMode(screen, TRANSPARENT);
  SetTextColor(screen, RGB(0, 255, 255));
  RECT box{10, 90, 230, 120};
  // The length -1 means the text ends at its null; DT_VCENTER works only together with
  // DT_SINGLELINE.
  DrawText(screen, u"Centred: 0123456789 ABC xyz!?", -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE);

  // A 32-bit bottom-up section with a gradient, copied and stretched.
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = 32;
  bi.bmiHeader.biHeight = 32;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP grad = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  auto* px = static_cast<std::uint32_t*>(bits);
  for (int y = 0; y < 32; ++y)  // stored bottom-up: row 0 of memory is the bottom row
    for (int x = 0; x < 32; ++x) px[y * 32 + x] = (static_cast<std::uint32_t>(x * 8) << 16) | (y * 8) << 8 | 0x40;
  HDC mem = CreateCompatibleDC(screen);
  // The context's first bitmap is kept to be put back before the clean-up.
  HGDIOBJ oldBmp = SelectObject(mem, grad);
  BitBlt(screen, 10, 130, 32, 32, mem, 0, 0, SRCCOPY);
  // Doubles the width but makes the height only one and a half times as large, so the two
  // directions scale differently.
  StretchBlt(screen, 50, 130, 64, 48, mem, 0, 0, 32, 32, SRCCOPY);
  BitBlt(screen, 120, 130, 32, 32, mem, 0, 0, NOTSRCCOPY);

  // A 16-bit top-down section (RGB 565) and the bit-wise raster operations.
  struct {
    // BI_BITFIELDS expects three colour masks right behind the header, and BITMAPINFO itself has
    // room for just one entry there.
    BITMAPINFOHEADER h;
    DWORD masks[3];
  } bi16{};
  bi16.h.biSize = sizeof(BITMAPINFOHEADER);
  bi16.h.biWidth = 24;
  bi16.h.biHeight = -24;
  bi16.h.biPlanes = 1;
  bi16.h.biBitCount = 16;
  bi16.h.biCompression = BI_BITFIELDS;
  bi16.masks[0] = 0xF800;
  bi16.masks[1] = 0x07E0;
  bi16.masks[2] = 0x001F;
  HBITMAP checker = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&bi16), DIB_RGB_COLORS, &bits, nullptr, 0);
  auto* p16 = static_cast<std::uint16_t*>(bits);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) p16[y * 24 + x] = ((x / 6 + y / 6) & 1) ? 0xF81F : 0x07E0;
  SelectObject(mem, checker);
  BitBlt(screen, 160, 130, 24, 24, mem, 0, 0, SRCCOPY);
  BitBlt(screen, 190, 130, 24, 24, mem, 0, 0, SRCINVERT);
  // Over navy, the "and" leaves navy in the magenta squares and black in the green ones.
  BitBlt(screen, 160, 160, 24, 24, mem, 0, 0, SRCAND);
  BitBlt(screen, 190, 160, 24, 24, mem, 0, 0, SRCPAINT);

  // A compatible bitmap drawn into off screen, then shown; a pattern fill and the fixed raster ops.
  HBITMAP off = CreateCompatibleBitmap(screen, 100, 60);
  SelectObject(mem, off);
  RECT offAll{0, 0, 100, 60};
  // A new compatible bitmap has no defined contents, so it is filled before anything is drawn on
  // it.
  FillRect(mem, &offAll, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetTextColor(mem, RGB(0, 0, 0));
  SetBkMode(mem, TRANSPARENT);
  TextOut(mem, 4, 4, u"Off screen", 10);
  SelectObject(mem, navy);
  PatBlt(mem, 4, 20, 40, 20, PATCOPY);
  PatBlt(mem, 50, 20, 40, 20, BLACKNESS);
  // The square straddles the lower edge of the black block: rows 30 to 39 turn from black to
  // white, rows 40 to 49 from white to black.
  PatBlt(mem, 60, 30, 20, 20, DSTINVERT);
  SelectObject(mem, red);
  MoveToEx(mem, 0, 59, nullptr);
  // LineTo leaves out its end point, so 100 is needed to reach column 99.
  LineTo(mem, 100, 59);
  BitBlt(screen, 10, 200, 100, 60, mem, 0, 0, SRCCOPY);
  for (int i = 0; i < 40; ++i) SetPixel(screen, 120 + i, 200 + i, RGB(255, 128, i * 6));

  // The bitmap is deselected and the context deleted first, because navy and red are still
  // selected into it.
  SelectObject(mem, oldBmp);
  DeleteDC(mem);
  DeleteObject(off);
  DeleteObject(checker);
  DeleteObject(grad);
  DeleteObject(thick);
  DeleteObject(red);
  DeleteObject(yellow);
  DeleteObject(navy);
  ReleaseDC(nullptr, screen);
}

// Returns the program's exit code: 0 when each pixel is equal, with no tolerance, otherwise 1.
int compare(const std::vector<std::uint32_t>& got, const std::string& golden) {
  int w, h;
  std::vector<std::uint32_t> want;
  std::string error;
  if (!orv::ui::readPng(golden, &w, &h, &want, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // The sizes must agree before the loop, which indexes `got` by the length of `want`.
  if (w != orv::ui::kScreenWidth || h != orv::ui::kScreenHeight || want.size() != got.size()) {
    std::fprintf(stderr, "golden image has size %dx%d\n", w, h);
    return 1;
  }
  int differ = 0;
  for (std::size_t i = 0; i < want.size(); ++i)
    if (want[i] != got[i]) {
      // Only the first five differences are printed, but the rest are counted. Index 24010 is
      // column 10 of row 100.
      if (differ < 5) std::fprintf(stderr, "pixel (%zu,%zu): got %06x want %06x\n", i % 240, i / 240, got[i], want[i]);
      ++differ;
    }
  if (differ) {
    std::fprintf(stderr, "%d pixels differ\n", differ);
    // Leaves the drawn picture in the working directory for a look beside the golden one.
    orv::ui::writePng("gdi_demo_actual.png", 240, 320, got, nullptr);
    return 1;
  }
  std::printf("picture matches %s\n", golden.c_str());
  return 0;
}

}  // namespace

// Exits with 0 on success, 1 on a failure or a difference, and 2 on a wrong number of arguments.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s --write|--compare|--compare-window FILE\n", argv[0]);
    return 2;
  }
  std::string mode = argv[1], file = argv[2];
  orv::ui::Face face = orv::ui::startFace();
  if (mode == "--compare-window" && face != orv::ui::Face::Window) {
    std::fprintf(stderr, "the window face did not start\n");
    return 1;
  }
  drawPicture();
  int rc;
  if (mode == "--write") {
    std::string error;
    rc = orv::ui::writeScreenPng(file, &error) ? 0 : 1;
    if (rc) std::fprintf(stderr, "%s\n", error.c_str());
  } else if (mode == "--compare") {
    // The screen holds 16-bit pixels, so they are widened to the 32-bit form that readPng gives.
    rc = compare(orv::ui::rgbFromScreen(orv::ui::screenPixels()), file);
  } else {
    std::vector<std::uint32_t> shot;
    std::string error;
    // This picture comes from the window itself, so the way from the screen's pixels to the window
    // is checked too.
    if (!orv::ui::windowScreenshot(&shot, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      rc = 1;
    } else {
      rc = compare(shot, file);
    }
  }
  orv::ui::stopFace();
  return rc;
}
