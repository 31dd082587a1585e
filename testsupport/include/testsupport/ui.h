// What the tests of windows and dialogs share: the messages that are ready delivered, a dialog template
// over a table of items, and the colour the screen shows at a point.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compat/ui/host.h"
#include "compat/ui/ui.h"

namespace orv::testsupport {

// Delivers every message that is ready now, key presses translated into characters as a message loop
// translates them.
inline void drain() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

// A template of the items at the top left of the screen, in the 8-point "System" font; the item count
// is the table's.
template <std::size_t N>
constexpr DLGTEMPLATE_ORV dialogTemplate(WORD id, LPCWSTR title, DWORD style, short cx, short cy,
                                         const DLGITEMTEMPLATE_ORV (&items)[N]) {
  return DLGTEMPLATE_ORV{id, title, style, 0, 0, cx, cy, u"System", 8, items, static_cast<int>(N)};
}

// The screen's colour at a point, 0x00RRGGBB.
inline std::uint32_t screenAt(int x, int y) {
  return orv::ui::rgbFromScreen(orv::ui::screenPixels())[static_cast<std::size_t>(y) * orv::ui::screenWidth() + x];
}

}  // namespace orv::testsupport
