#include <gtest/gtest.h>

#include <vector>

#include "compat/ui/host.h"
#include "compat/ui/ui.h"
#include "testsupport/ui.h"

using namespace orv::ui;
using orv::testsupport::drain;

namespace {

const MENUITEM_ORV kFile[] = {{101, u"&Open..."}};
const MENUITEM_ORV kTools[] = {{201, u"&Shuffle"}, {202, u"Turn Off Screen"}, {0, nullptr}, {203, u"&Options..."}};
const MENUPOPUP_ORV kPopups[] = {{u"&File", kFile, 1}, {u"&Tools", kTools, 4}};
const MENUTEMPLATE_ORV kBar = {77, kPopups, 2};

std::vector<UINT> g_commands;

LRESULT CALLBACK ownerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND) {
    g_commands.push_back(LOWORD(wParam));
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

HWND makeOwner() {
  WNDCLASS wc{};
  wc.lpfnWndProc = ownerProc;
  wc.lpszClassName = u"MenuTestOwner";
  RegisterClass(&wc);
  return CreateWindow(u"MenuTestOwner", u"owner", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr,
                      nullptr);
}

std::u16string textAt(HMENU menu, UINT item, UINT flags) {
  char16_t buf[64] = {};
  GetMenuString(menu, item, buf, 64, flags);
  return buf;
}

}  // namespace

TEST(Menu, LoadedFromItsTableWithPopupsSeparatorsAndCheckMarks) {
  RegisterMenuTemplate(nullptr, &kBar);
  EXPECT_EQ(LoadMenu(nullptr, MAKEINTRESOURCE(78)), nullptr);
  HMENU bar = LoadMenu(nullptr, MAKEINTRESOURCE(77));
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(GetMenuItemCount(bar), 2);
  EXPECT_EQ(textAt(bar, 1, MF_BYPOSITION), u"&Tools");
  EXPECT_EQ(GetMenuItemID(bar, 1), static_cast<UINT>(-1));  // a pop-up
  HMENU tools = GetSubMenu(bar, 1);
  ASSERT_EQ(GetMenuItemCount(tools), 4);
  EXPECT_EQ(GetMenuItemID(tools, 3), 203u);
  EXPECT_EQ(GetMenuState(tools, 2, MF_BYPOSITION), static_cast<UINT>(MF_SEPARATOR));
  EXPECT_EQ(textAt(bar, 202, MF_BYCOMMAND), u"Turn Off Screen");  // found in the pop-up

  EXPECT_EQ(CheckMenuItem(bar, 201, MF_BYCOMMAND | MF_CHECKED), static_cast<DWORD>(MF_UNCHECKED));
  EXPECT_EQ(GetMenuState(bar, 201, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
  EXPECT_EQ(CheckMenuItem(bar, 201, MF_BYCOMMAND | MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
  EXPECT_EQ(GetMenuState(bar, 201, MF_BYCOMMAND) & MF_CHECKED, 0u);
  EXPECT_EQ(CheckMenuItem(bar, 999, MF_BYCOMMAND | MF_CHECKED), static_cast<DWORD>(-1));
  EXPECT_EQ(GetMenuState(bar, 999, MF_BYCOMMAND), static_cast<UINT>(-1));

  EXPECT_TRUE(DestroyMenu(bar));
  EXPECT_FALSE(IsMenu(tools));  // went with its menu bar
}

TEST(CommandBar, TapsOpenAMenuAndAnItemSendsItsCommand) {
  resetRecords();
  RegisterMenuTemplate(nullptr, &kBar);
  HWND owner = makeOwner();
  ASSERT_NE(owner, nullptr);
  HWND bar = CommandBar_Create(nullptr, owner, 1);
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(CommandBar_InsertMenubarEx(bar, nullptr, MAKEINTRESOURCE(77), 0));
  EXPECT_FALSE(CommandBar_InsertMenubarEx(owner, nullptr, MAKEINTRESOURCE(77), 0));  // not a bar
  EXPECT_EQ(CommandBar_Height(bar), 26);
  RECT r;
  GetWindowRect(bar, &r);
  EXPECT_EQ(r.bottom, 320);  // along the bottom of the screen
  EXPECT_EQ(r.right - r.left, 240);
  HMENU menu = CommandBar_GetMenu(bar, 0);
  ASSERT_NE(menu, nullptr);
  CheckMenuItem(menu, 201, MF_BYCOMMAND | MF_CHECKED);
  drain();

  // "&File" is 4 letters wide plus padding: it spans x 2..42, "&Tools" starts at 42.
  g_commands.clear();
  stylusDown(60, 310);
  stylusUp(60, 310);
  drain();
  HWND popup = FindWindow(u"OrvMenuPopup", nullptr);
  ASSERT_NE(popup, nullptr);
  RECT pr;
  GetWindowRect(popup, &pr);
  EXPECT_EQ(pr.bottom, r.top);  // above the bar
  // The checked item carries its mark, in black on the white list.
  std::vector<std::uint32_t> rgb = rgbFromScreen(screenPixels());
  bool mark = false;
  for (int y = pr.top + 1; y < pr.top + 15; ++y)
    for (int x = pr.left + 2; x < pr.left + 12; ++x) mark |= rgb[static_cast<std::size_t>(y) * 240 + x] == 0;
  EXPECT_TRUE(mark);

  // The second item ("Turn Off Screen") lies 14 pixels under the first.
  stylusDown(pr.left + 20, pr.top + 1 + 14 + 5);
  stylusUp(pr.left + 20, pr.top + 1 + 14 + 5);
  drain();
  EXPECT_EQ(g_commands, (std::vector<UINT>{202}));
  EXPECT_EQ(FindWindow(u"OrvMenuPopup", nullptr), nullptr);

  // Opened again and closed by a tap elsewhere: no command; the separator sends none either.
  stylusDown(60, 310);
  stylusUp(60, 310);
  drain();
  popup = FindWindow(u"OrvMenuPopup", nullptr);
  ASSERT_NE(popup, nullptr);
  GetWindowRect(popup, &pr);
  stylusDown(pr.left + 20, pr.top + 1 + 28 + 2);
  stylusUp(pr.left + 20, pr.top + 1 + 28 + 2);
  drain();
  EXPECT_NE(FindWindow(u"OrvMenuPopup", nullptr), nullptr);
  stylusDown(200, 100);
  stylusUp(200, 100);
  drain();
  EXPECT_EQ(FindWindow(u"OrvMenuPopup", nullptr), nullptr);
  EXPECT_EQ(g_commands, (std::vector<UINT>{202}));
  // A second tap on the open menu's name closes it; the owner stays the active window throughout.
  stylusDown(60, 310);
  stylusUp(60, 310);
  drain();
  EXPECT_NE(FindWindow(u"OrvMenuPopup", nullptr), nullptr);
  EXPECT_EQ(GetActiveWindow(), owner);
  stylusDown(60, 310);
  stylusUp(60, 310);
  drain();
  EXPECT_EQ(FindWindow(u"OrvMenuPopup", nullptr), nullptr);
  // A tap on the other menu's name while one is open switches to it.
  stylusDown(60, 310);
  stylusUp(60, 310);
  stylusDown(10, 310);
  stylusUp(10, 310);
  drain();
  popup = FindWindow(u"OrvMenuPopup", nullptr);
  ASSERT_NE(popup, nullptr);
  GetWindowRect(popup, &pr);
  stylusDown(pr.left + 20, pr.top + 5);
  stylusUp(pr.left + 20, pr.top + 5);
  drain();
  EXPECT_EQ(g_commands, (std::vector<UINT>{202, 101}));

  DestroyWindow(owner);  // the bar, and the menu it owns, go with it
  EXPECT_FALSE(IsMenu(menu));
}
