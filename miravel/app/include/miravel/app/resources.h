// The main dialog's resources as tables: its dialog template (102) and its menu bar (147), with the
// lookup of a top-level menu.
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

struct DialogControl {
  int id;
  LPCTSTR kind;  // "LISTBOX" or "STATIC"
  RECT rect;     // client coordinates
};

struct DialogTemplate {
  int id;
  LPCTSTR title;
  std::vector<DialogControl> controls;
};

constexpr int kMainDialogTemplate = 102;
constexpr int kSongListBox = 1020;
constexpr int kStatusText = 1030;
const DialogTemplate& MainDialog();
const DialogControl* FindControl(const DialogTemplate& dialog, int id);

constexpr UINT kMenuBarResource = 147;
const std::vector<Menu>& MainMenuBar();
// The index of the top-level menu with this text (ignoring case), or -1.
int FindMenuBarItem(const std::vector<Menu>& bar, LPCTSTR text);
