// The main dialog's resources as tables: its dialog template (102) and its menu bar (147), with the
// lookup of a top-level menu.
#pragma once

#include <vector>

#include "compat/mfc/cstring.h"
#include "compat/ui/ui.h"

struct MenuItem {
  UINT id;        // 0 for a separator
  LPCTSTR text;
};

struct Menu {
  LPCTSTR text;
  std::vector<MenuItem> items;
};

constexpr int kMainDialogTemplate = 102;
constexpr int kSongListBox = 1020;
constexpr int kStatusText = 1030;
// The main dialog's template: the song list box and the status line under it.
const DLGTEMPLATE_ORV& MainDialog();
// The template's control with this id, or null.
const DLGITEMTEMPLATE_ORV* FindControl(const DLGTEMPLATE_ORV& dialog, int id);
// Where the main dialog's control with this id lies, in the dialog's client pixels.
RECT ControlRect(int id);

constexpr UINT kMenuBarResource = 147;
const std::vector<Menu>& MainMenuBar();
// The index of the top-level menu with this text (ignoring case), or -1.
int FindMenuBarItem(const std::vector<Menu>& bar, LPCTSTR text);
