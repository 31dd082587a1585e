// What the built-in controls share: their state records, notifications to the parent, and painting
// in the colours the parent answers to WM_CTLCOLOR*.
#pragma once

#include <algorithm>

#include "window_internal.h"

namespace orv::ui {

inline constexpr int kRow = kCharHeight + 2;

inline std::u16string lower(std::u16string s) {
  for (auto& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return s;
}

template <class T>
inline T* stateOf(HWND hwnd) {
  auto& p = windowControlData(hwnd);
  if (!p) p = std::make_shared<T>();
  return static_cast<T*>(p.get());
}

inline DWORD styleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)); }

inline void notify(HWND hwnd, WORD code) {
  HWND parent = GetParent(hwnd);
  if (parent) SendMessage(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), code), reinterpret_cast<LPARAM>(hwnd));
}

inline std::u16string windowText(HWND hwnd) {
  int n = GetWindowTextLength(hwnd);
  std::u16string s(static_cast<std::size_t>(n) + 1, u'\0');
  GetWindowText(hwnd, s.data(), n + 1);
  s.resize(static_cast<std::size_t>(n));
  return s;
}

// Paints a control: background from the parent's colour answer, then the control's own drawing.
template <class F>
inline void paint(HWND hwnd, UINT colorMsg, F draw) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  SetTextColor(dc, 0x000000);
  SetBkColor(dc, 0xFFFFFF);
  HBRUSH brush = nullptr;
  if (HWND parent = GetParent(hwnd))
    brush = reinterpret_cast<HBRUSH>(
        SendMessage(parent, colorMsg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd)));
  if (!brush) brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  RECT r;
  GetClientRect(hwnd, &r);
  FillRect(dc, &r, brush);
  SetBkMode(dc, TRANSPARENT);
  bool disabled = !IsWindowEnabled(hwnd);
  if (disabled) SetTextColor(dc, 0x808080);
  draw(dc, r);
  EndPaint(hwnd, &ps);
}

inline void frame(HDC dc, const RECT& r, COLORREF color) {
  HPEN pen = CreatePen(PS_SOLID, 1, color);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, r.left, r.top, r.right, r.bottom);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(pen);
}

inline void fill(HDC dc, const RECT& r, COLORREF color) {
  HBRUSH b = CreateSolidBrush(color);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

inline void repaint(HWND hwnd) { InvalidateRect(hwnd, nullptr, TRUE); }

// The window procedures of the list controls (list box, combo box, its drop-down list, list view).
LRESULT CALLBACK listboxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK comboProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK droplistProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK listviewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace orv::ui
