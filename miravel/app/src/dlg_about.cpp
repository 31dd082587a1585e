/*
 * Shows a small dialog and paints a JPEG straight onto the screen. Each paint loads the file again
 * into a screen-sized Surface, then copies the visible part through a 32-bit DIB to the screen DC.
 * Nothing decoded is kept between paints; picture_ alone records how the latest attempt ended.
 */
#include "miravel/app/dlg_about.h"

#include <algorithm>
#include <cstdint>

#include "miravel/app/dlg_templates.h"
#include "miravel/app/skin.h"

namespace {
constexpr int kPictureTop = 25;
}  // namespace

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
ON_WM_PAINT()
ON_BN_CLICKED(miravel::app::aboutdlg::kContinue, OnOK)
END_MESSAGE_MAP()

CAboutDlg::CAboutDlg(CWnd* parent) : CDialog(miravel::app::aboutdlg::kTemplate, parent) {
  miravel::app::registerDialogTemplates();
}

void CAboutDlg::DoDataExchange(CDataExchange* dx) { DDX_Control(dx, miravel::app::aboutdlg::kText, m_text); }

void CAboutDlg::OnPaint() {
  // The BeginPaint and EndPaint pair validates the update region; without it Windows would keep
  // sending WM_PAINT. Nothing is drawn through ps, as DrawPicture uses its own DC.
  PAINTSTRUCT ps;
  ::BeginPaint(m_hWnd, &ps);
  ::EndPaint(m_hWnd, &ps);
  DrawPicture();
}

// The picture goes onto the whole screen, not only the dialog, read from its file at every paint.
void CAboutDlg::DrawPicture() {
  Surface screen(::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN));
  CDecodedImage image;
  if (!image.LoadImageFile(screen, m_directory + u"about.jpg")) {
    picture_ = Picture::Missing;
    return;
  }
  if (!image.HasImage()) {
    picture_ = Picture::Unreadable;
    return;
  }
  image.DrawImage(screen, 0, kPictureTop);
  const int width = std::min(image.Width(), screen.Width());
  // The top offset comes off the screen height first: on a 320-row screen a 300-row picture is cut
  // to 295.
  const int height = std::min(image.Height(), screen.Height() - kPictureTop);
  picture_ = Picture::Shown;
  if (width <= 0 || height <= 0) return;

  HDC screenDc = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screenDc);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap && bits) {
    auto* pixels = static_cast<std::uint32_t*>(bits);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) pixels[y * width + x] = screen.Pixel(x, kPictureTop + y);
    // The old bitmap is selected back after the copy, since GDI cannot delete a bitmap still
    // selected into a DC.
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(screenDc, 0, kPictureTop, width, height, memory, 0, 0, SRCCOPY);
    ::SelectObject(memory, old);
  }
  if (bitmap) ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screenDc);
}
