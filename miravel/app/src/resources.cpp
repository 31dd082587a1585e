#include "miravel/app/resources.h"

namespace {

// Dialog units (even across, multiples of four down, so that they give whole pixels); the song list lies between the skin's sides, the status line in the lower panel.
const DLGITEMTEMPLATE_ORV kMainDialogItems[] = {
    {kSongListBox, WC_LISTBOX, LBS_NOTIFY | WS_VSCROLL | WS_TABSTOP, 0, 8, 28, 144, 100, nullptr},
    {kStatusText, WC_STATIC, SS_LEFT, 0, 2, 168, 124, 12, u""},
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

const std::vector<Menu>& MainMenuBar() {
  static const std::vector<Menu> bar = {
      {u"&Playlist", {{32778, u"&Edit Playlist..."}}},
      {u"&Tools",
       {{32782, u"&Shuffle"},
        {32784, u"Turn Off Screen"},
        {0, nullptr},
        {32783, u"&Voice Command List..."},
        {32786, u"&Options..."}}},
      {u"&Help", {{32785, u"&Content"}, {0, nullptr}, {32774, u"&About Miravel"}}},
  };
  return bar;
}

int FindMenuBarItem(const std::vector<Menu>& bar, LPCTSTR text) {
  for (std::size_t i = 0; i < bar.size(); ++i)
    if (CString(bar[i].text).CompareNoCase(text) == 0) return static_cast<int>(i);
  return -1;
}
