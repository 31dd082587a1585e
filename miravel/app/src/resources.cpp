#include "miravel/app/resources.h"

const DialogTemplate& MainDialog() {
  // The song list between the skin's sides, the status line in the lower panel.
  static const DialogTemplate dialog = {kMainDialogTemplate,
                                        u"Orvane Miravel",
                                        {{kSongListBox, u"LISTBOX", {11, 36, 229, 160}},
                                         {kStatusText, u"STATIC", {4, 211, 190, 225}}}};
  return dialog;
}

const DialogControl* FindControl(const DialogTemplate& dialog, int id) {
  for (const DialogControl& c : dialog.controls)
    if (c.id == id) return &c;
  return nullptr;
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
