#include "miravel/app/resources.h"

namespace {

// Dialog units (even across, multiples of four down, so that they give whole pixels); the song list lies between the
// skin's sides, the status line in the lower panel.
const DLGITEMTEMPLATE_ORV kMainDialogItems[] = {
    {kSongListBox, WC_LISTBOX, LBS_NOTIFY | WS_VSCROLL | WS_TABSTOP, 0, 8, 28, 144, 100, nullptr},
    // The status line shows song names as written ("Rock & Roll"): no "&" in it marks a key.
    {kStatusText, WC_STATIC, SS_LEFT | SS_NOPREFIX, 0, 2, 168, 124, 12, u""},
};
const DLGTEMPLATE_ORV kMainDialogTemplateTable = {
    kMainDialogTemplate,
    u"Orvane Miravel",
    WS_POPUP | WS_VISIBLE,
    0,
    0,
    160,
    256,
    u"Tahoma",
    8,
    kMainDialogItems,
    static_cast<int>(sizeof(kMainDialogItems) / sizeof(kMainDialogItems[0]))};

}  // namespace

const DLGTEMPLATE_ORV& MainDialog() { return kMainDialogTemplateTable; }

const DLGITEMTEMPLATE_ORV* FindControl(const DLGTEMPLATE_ORV& dialog, int id) {
  for (int i = 0; i < dialog.itemCount; ++i)
    if (dialog.items[i].id == id) return &dialog.items[i];
  return nullptr;
}

RECT ControlRect(int id) {
  const DLGITEMTEMPLATE_ORV* item = FindControl(MainDialog(), id);
  if (!item) return RECT{0, 0, 0, 0};
  RECT r{item->x, item->y, item->x + item->cx, item->y + item->cy};
  MapDialogRect(nullptr, &r);
  return r;
}

namespace {

const MENUITEM_ORV kPlaylistMenu[] = {{32778, u"&Edit Playlist..."}};
const MENUITEM_ORV kToolsMenu[] = {{32782, u"&Shuffle"},
                                   {32784, u"Turn Off Screen"},
                                   {0, nullptr},
                                   {32783, u"&Voice Command List..."},
                                   {32786, u"&Options..."}};
const MENUITEM_ORV kHelpMenu[] = {{32785, u"&Content"}, {0, nullptr}, {32774, u"&About Miravel"}};
const MENUPOPUP_ORV kMenus[] = {{u"&Playlist", kPlaylistMenu, 1}, {u"&Tools", kToolsMenu, 5}, {u"&Help", kHelpMenu, 3}};
const MENUTEMPLATE_ORV kMenuBar = {kMenuBarResource, kMenus, 3};

}  // namespace

const MENUTEMPLATE_ORV& MainMenuBar() { return kMenuBar; }

int FindMenuBarItem(HMENU bar, LPCTSTR text) {
  int n = GetMenuItemCount(bar);
  for (int i = 0; i < n; ++i) {
    char16_t name[64] = {};
    GetMenuString(bar, static_cast<UINT>(i), name, 64, MF_BYPOSITION);
    if (CString(name).CompareNoCase(text) == 0) return i;
  }
  return -1;
}

void RegisterPlayerResources() {
  RegisterDialogTemplate(nullptr, &MainDialog());
  RegisterMenuTemplate(nullptr, &MainMenuBar());
}
