// The main dialog's resources as tables: its dialog template (102) and its menu bar (147), with the
// lookup of a top-level menu.
#pragma once

#include <vector>

#include "compat/mfc/cstring.h"
#include "compat/ui/ui.h"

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
constexpr int kIconResource = 144;
const MENUTEMPLATE_ORV& MainMenuBar();
// The index of the top-level menu of a menu bar with this text (ignoring case), or -1.
int FindMenuBarItem(HMENU bar, LPCTSTR text);

// Registers the main dialog's template and its menu bar with the user interface.
void RegisterPlayerResources();
