// The main dialog's menu bar (menu resource 147) as a table, and the lookup of a top-level menu.
#pragma once

#include <vector>

#include "compat/mfc/cstring.h"

struct MenuItem {
  UINT id;        // 0 for a separator
  LPCTSTR text;
};

struct Menu {
  LPCTSTR text;
  std::vector<MenuItem> items;
};

constexpr UINT kMenuBarResource = 147;
const std::vector<Menu>& MainMenuBar();
// The index of the top-level menu with this text (ignoring case), or -1.
int FindMenuBarItem(const std::vector<Menu>& bar, LPCTSTR text);
