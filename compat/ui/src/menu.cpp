// Menus built from the program's tables and the command bar that shows a menu bar along the bottom
// of a window, with pop-up lists of items that post WM_COMMAND to the window.
#include <algorithm>
#include <map>

#include "window_internal.h"

namespace orv::ui {

namespace {

// Builds menus as lists of entries in one mutex-guarded table and shows them through two window
// classes, a bar and its pop-up. LoadMenu turns a registered template into a menu tree, and
// CommandBar_InsertMenubarEx hands that tree to a bar, which owns it from then on. A button
// release on the bar opens a pop-up that captures the mouse; a release over an item closes it and
// posts WM_COMMAND to the bar's parent. The window procedures work on copies of the entries, so
// they draw and send messages without holding the table's lock.
struct MenuEntry {
  UINT flags = MF_STRING;
  UINT id = 0;
  std::u16string text;
  HMENU popup = nullptr;
};

struct MenuData {
  std::vector<MenuEntry> entries;
};

struct Menus {
  // Not recursive: the functions ending in Locked expect the caller to hold it, while the public
  // menu calls take it themselves and so must not be called with it held.
  std::mutex m;
  std::map<std::uintptr_t, MenuData> menus;
  // Handles are table keys, not addresses. They go up by 4 and are not handed out again after a
  // menu is destroyed, so an old handle is simply not found.
  std::uintptr_t next = 0x4000;
  // Only the pointer is kept, so a registered template has to outlive every LoadMenu that names
  // it.
  std::map<WORD, const MENUTEMPLATE_ORV*> templates;
};

// Built at the first call, so templates can be registered from static initializers in whatever
// order those run.
Menus& menus() {
  static Menus s;
  return s;
}

// The pointer stays good while the lock is held and this menu is not erased; adding other menus
// does not move it. A null handle is never a key, so it gives nullptr.
MenuData* findLocked(HMENU menu) {
  auto it = menus().menus.find(reinterpret_cast<std::uintptr_t>(menu));
  return it == menus().menus.end() ? nullptr : &it->second;
}

// The entry named by position or by command id (searched in the pop-ups too).
MenuEntry* entryLocked(HMENU menu, UINT item, UINT flags) {
  MenuData* d = findLocked(menu);
  if (!d) return nullptr;
  // A position counts within this menu alone; only the search by id goes down into pop-ups.
  if (flags & MF_BYPOSITION) return item < d->entries.size() ? &d->entries[item] : nullptr;
  for (MenuEntry& e : d->entries) {
    // An entry that opens a pop-up is never matched by id itself. The search is depth first, so
    // with duplicate ids the first in display order wins.
    if (e.popup) {
      if (MenuEntry* inner = entryLocked(e.popup, item, flags)) return inner;
    } else if (!(e.flags & MF_SEPARATOR) && e.id == item) {
      return &e;
    }
  }
  return nullptr;
}

void destroyLocked(HMENU menu) {
  MenuData* d = findLocked(menu);
  if (!d) return;
  // The pop-up handles are copied out first because the erase below frees the entries that hold
  // them. Erasing before the recursion also ends it when a pop-up is listed twice: the second
  // visit finds nothing.
  std::vector<HMENU> popups;
  for (const MenuEntry& e : d->entries)
    if (e.popup) popups.push_back(e.popup);
  menus().menus.erase(reinterpret_cast<std::uintptr_t>(menu));
  for (HMENU p : popups) destroyLocked(p);
}

HMENU newMenu() {
  std::lock_guard<std::mutex> lock(menus().m);
  std::uintptr_t h = menus().next;
  menus().next += 4;
  menus().menus[h] = MenuData{};
  return reinterpret_cast<HMENU>(h);
}

// Returns a copy, so the caller can go on after the lock is released even if the menu changes or
// goes. An unknown handle gives an empty list.
std::vector<MenuEntry> entriesOf(HMENU menu) {
  std::lock_guard<std::mutex> lock(menus().m);
  MenuData* d = findLocked(menu);
  return d ? d->entries : std::vector<MenuEntry>{};
}

// --- The command bar ---
constexpr int kBarHeight = 26;
// Text is drawn 2 pixels below the top of its row, which leaves 2 below it as well.
constexpr int kItemHeight = kCharHeight + 4;
constexpr int kSeparatorHeight = 5;
constexpr int kPadding = 8;

struct BarState {
  // Owned by the bar: replaced by CommandBar_InsertMenubarEx and destroyed with the window.
  HMENU menu = nullptr;
  HWND popup = nullptr;
  int open = -1;  // the top-level menu whose items are shown
};

// Has to be checked before barState on a handle from outside, since barState casts whatever
// control data the window has without looking at its class.
bool isBar(HWND hwnd) {
  WindowData* w = windowData(hwnd);
  return w && !w->destroyed && w->className == u"OrvCommandBar";
}

BarState* barState(HWND bar) {
  // A reference, so the state made here on first use is stored with the window.
  auto& p = windowControlData(bar);
  if (!p) p = std::make_shared<BarState>();
  return static_cast<BarState*>(p.get());
}

// The x range of each top-level menu name on the bar.
std::vector<std::pair<int, int>> barSlots(const std::vector<MenuEntry>& top) {
  std::vector<std::pair<int, int>> slots;
  // Names follow each other from x = 2. A name of 4 characters covers 4 * kCharWidth + 16 pixels,
  // and the next starts at the x where it ends, which belongs to the next one only.
  int x = 2;
  for (const MenuEntry& e : top) {
    int w = static_cast<int>(shownText(e.text).size()) * kCharWidth + 2 * kPadding;
    slots.emplace_back(x, x + w);
    x += w;
  }
  return slots;
}

void fill(HDC dc, const RECT& r, COLORREF color) {
  HBRUSH b = CreateSolidBrush(color);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

void line(HDC dc, int x0, int y0, int x1, int y1, COLORREF color) {
  HPEN pen = CreatePen(PS_SOLID, 1, color);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
  // The pen must be out of the device context before it is deleted.
  SelectObject(dc, old);
  DeleteObject(pen);
}

void closePopup(HWND bar) {
  BarState* s = barState(bar);
  HWND popup = s->popup;
  // The state is cleared before the window is destroyed, so messages handled during the
  // destruction already see the menu as closed.
  s->popup = nullptr;
  s->open = -1;
  if (popup) {
    if (GetCapture() == popup) ReleaseCapture();
    DestroyWindow(popup);
  }
  InvalidateRect(bar, nullptr, TRUE);
}

int popupWidth(const std::vector<MenuEntry>& items) {
  int widest = 0;
  for (const MenuEntry& e : items) widest = std::max(widest, static_cast<int>(shownText(e.text).size()));
  // The extra 12 pixels are the check mark's column at the left. Ten characters give 10 *
  // kCharWidth + 28: text starts at 16, and 12 pixels remain after it.
  return widest * kCharWidth + 2 * kPadding + 12;
}

int popupHeight(const std::vector<MenuEntry>& items) {
  // One pixel of border above the rows and one below. The row heights here, in popupItemAt and in
  // the pop-up's painting have to agree, or taps land on the wrong item.
  int h = 2;
  for (const MenuEntry& e : items) h += (e.flags & MF_SEPARATOR) ? kSeparatorHeight : kItemHeight;
  return h;
}

// The item under a point of the pop-up (-1: none or a separator).
int popupItemAt(const std::vector<MenuEntry>& items, int x, int y, int width) {
  if (x < 0 || x >= width) return -1;
  int top = 1;
  for (std::size_t i = 0; i < items.size(); ++i) {
    int h = (items[i].flags & MF_SEPARATOR) ? kSeparatorHeight : kItemHeight;
    // With an item, a separator and an item, y from 1 to kItemHeight gives 0, the next 5 pixels
    // give -1, and the row after them gives 2.
    if (y >= top && y < top + h) return (items[i].flags & MF_SEPARATOR) ? -1 : static_cast<int>(i);
    top += h;
  }
  return -1;
}

void openPopup(HWND bar, int index) {
  BarState* s = barState(bar);
  std::vector<MenuEntry> top = entriesOf(s->menu);
  // A top-level entry without a pop-up opens nothing, and its id is not sent.
  if (index < 0 || index >= static_cast<int>(top.size()) || !top[static_cast<std::size_t>(index)].popup) return;
  std::vector<MenuEntry> items = entriesOf(top[static_cast<std::size_t>(index)].popup);
  RECT br;
  GetWindowRect(bar, &br);
  int w = popupWidth(items), h = popupHeight(items);
  // Moved left when it would pass the right edge: on a screen 240 wide, a pop-up 100 wide whose
  // name starts at 180 goes to 140.
  int x = std::min<int>(br.left + barSlots(top)[static_cast<std::size_t>(index)].first, screenWidth() - w);
  // The pop-up stands on top of the bar: with the bar at 214 and a height of 60 it starts at 154.
  // One taller than the space above starts at 0 and reaches down over the bar.
  int y = std::max<int>(0, br.top - h);
  // popupProc finds its items through this index, so it is set before the window exists and can be
  // painted.
  s->open = index;
  // Shown without taking the activation from the window the commands go to.
  s->popup = CreateWindowEx(WS_EX_TOPMOST, u"OrvMenuPopup", u"", WS_POPUP, std::max(0, x), y, w, h, nullptr, nullptr,
                            nullptr, bar);
  if (s->popup) {
    ShowWindow(s->popup, SW_SHOWNA);
    // With the capture, taps outside the pop-up reach popupProc too, which is how they close the
    // menu; closeOpenMenu also finds the pop-up by it.
    SetCapture(s->popup);
  }
  InvalidateRect(bar, nullptr, TRUE);
}

LRESULT CALLBACK popupProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Null until WM_CREATE has stored the bar passed as the creation parameter.
  HWND bar = reinterpret_cast<HWND>(GetWindowLong(hwnd, GWL_USERDATA));
  auto itemsShown = [&]() {
    BarState* s = barState(bar);
    std::vector<MenuEntry> top = entriesOf(s->menu);
    if (s->open < 0 || s->open >= static_cast<int>(top.size())) return std::vector<MenuEntry>{};
    return entriesOf(top[static_cast<std::size_t>(s->open)].popup);
  };
  RECT r;
  GetClientRect(hwnd, &r);
  // Captured mouse messages carry points outside the window, negative ones included, so each side
  // is checked.
  auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < r.right && y < r.bottom; };
  auto onBar = [&](int x, int y) {
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    RECT br;
    return GetWindowRect(bar, &br) && p.x >= br.left && p.x < br.right && p.y >= br.top && p.y < br.bottom;
  };
  switch (msg) {
    case WM_CREATE:
      SetWindowLong(hwnd, GWL_USERDATA,
                    reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCT*>(lParam)->lpCreateParams));
      return 0;
    case WM_LBUTTONDOWN:
      // A tap outside the items and the bar closes the menu; one on the bar is the bar's.
      if (!inside(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)) && !onBar(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)))
        closePopup(bar);
      return 0;
    case WM_LBUTTONUP: {
      int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
      if (onBar(x, y)) {
        // From the pop-up's coordinates to the bar's by way of the screen: with the pop-up at (0,
        // 154) and the bar at (0, 214), (30, 70) becomes (30, 224) and then (30, 10). The bar
        // closes this pop-up while handling the message, so nothing here may use the window
        // afterwards.
        POINT p{x, y};
        ClientToScreen(hwnd, &p);
        ScreenToClient(bar, &p);
        SendMessage(bar, WM_LBUTTONUP, wParam, MAKELPARAM(p.x, p.y));
        return 0;
      }
      std::vector<MenuEntry> items = itemsShown();
      int i = popupItemAt(items, x, y, r.right);
      // A release on a separator or the border leaves the menu open.
      if (i < 0) return 0;
      // The id and the owner are read before closePopup, which resets the open index and destroys
      // this very window.
      UINT id = items[static_cast<std::size_t>(i)].id;
      HWND owner = GetParent(bar);
      closePopup(bar);
      // Posted rather than sent, so the command runs from the message loop after this handler has
      // returned.
      if (owner) PostMessage(owner, WM_COMMAND, MAKEWPARAM(id, 0), 0);
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      fill(dc, r, 0xFFFFFF);
      HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
      HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
      Rectangle(dc, 0, 0, r.right, r.bottom);
      SelectObject(dc, oldPen);
      SelectObject(dc, oldBrush);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, 0x000000);
      int top = 1;
      for (const MenuEntry& e : itemsShown()) {
        if (e.flags & MF_SEPARATOR) {
          line(dc, 3, top + kSeparatorHeight / 2, r.right - 3, top + kSeparatorHeight / 2, 0x808080);
          top += kSeparatorHeight;
          continue;
        }
        if (e.flags & MF_CHECKED) {
          int cy = top + kItemHeight / 2;
          line(dc, 3, cy, 6, cy + 3, 0x000000);
          line(dc, 6, cy + 3, 11, cy - 3, 0x000000);
        }
        std::u16string text = shownText(e.text);
        TextOut(dc, 12 + kPadding / 2, top + 2, text.c_str(), static_cast<int>(text.size()));
        top += kItemHeight;
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

LRESULT CALLBACK barProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  BarState* s = barState(hwnd);
  switch (msg) {
    case WM_LBUTTONUP: {
      int x = GET_X_LPARAM(lParam);
      std::vector<MenuEntry> top = entriesOf(s->menu);
      std::vector<std::pair<int, int>> slots = barSlots(top);
      int hit = -1;
      for (std::size_t i = 0; i < slots.size(); ++i)
        if (x >= slots[i].first && x < slots[i].second) hit = static_cast<int>(i);
      // Read before closePopup resets it to -1. With menu 1 open, a tap on 1 only closes it, a tap
      // on 2 closes it and opens 2, and a tap beside the names just closes it.
      int wasOpen = s->open;
      if (s->popup) closePopup(hwnd);
      if (hit >= 0 && hit != wasOpen) openPopup(hwnd, hit);
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT r;
      GetClientRect(hwnd, &r);
      fill(dc, r, 0xC0C0C0);
      line(dc, 0, 0, r.right, 0, 0x000000);
      SetBkMode(dc, TRANSPARENT);
      std::vector<MenuEntry> top = entriesOf(s->menu);
      std::vector<std::pair<int, int>> slots = barSlots(top);
      for (std::size_t i = 0; i < top.size(); ++i) {
        bool open = static_cast<int>(i) == s->open;
        // COLORREF holds blue in its high byte, so this is dark blue behind white text.
        if (open) fill(dc, RECT{slots[i].first, 2, slots[i].second, r.bottom}, 0x800000);
        SetTextColor(dc, open ? 0xFFFFFF : 0x000000);
        std::u16string text = shownText(top[i].text);
        TextOut(dc, slots[i].first + kPadding, (r.bottom - kCharHeight) / 2, text.c_str(),
                static_cast<int>(text.size()));
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_DESTROY: {
      // Done before taking the lock: destroying the pop-up runs window procedures, and popupProc
      // takes the same lock when it looks up its items.
      if (s->popup) closePopup(hwnd);
      std::lock_guard<std::mutex> lock(menus().m);
      destroyLocked(s->menu);
      s->menu = nullptr;
      return 0;
    }
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

void registerBarClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASS wc{};
    // A global class is found whatever instance is given, which matters because openPopup passes
    // none while CommandBar_Create passes its caller's.
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = barProc;
    wc.lpszClassName = u"OrvCommandBar";
    RegisterClass(&wc);
    wc.lpfnWndProc = popupProc;
    wc.lpszClassName = u"OrvMenuPopup";
    RegisterClass(&wc);
  });
}

}  // namespace

// Finds the menu through the mouse capture, so it needs no bar handle. True means that a menu was
// open and is now closed.
bool closeOpenMenu() {
  HWND popup = GetCapture();
  WindowData* w = popup ? windowData(popup) : nullptr;
  if (!w || w->destroyed || w->className != u"OrvMenuPopup") return false;
  closePopup(reinterpret_cast<HWND>(GetWindowLong(popup, GWL_USERDATA)));
  return true;
}

}  // namespace orv::ui

using namespace orv::ui;

void RegisterMenuTemplate(HINSTANCE, const MENUTEMPLATE_ORV* tmpl) {
  if (!tmpl) return;
  std::lock_guard<std::mutex> lock(menus().m);
  // Registering an id again replaces its template; menus already loaded from the old one keep
  // their entries.
  menus().templates[tmpl->id] = tmpl;
}

HMENU LoadMenu(HINSTANCE, LPCWSTR name) {
  // Only integer resource names are looked up; a string name gives no menu.
  if (!name || !IS_INTRESOURCE(name)) return nullptr;
  const MENUTEMPLATE_ORV* t = nullptr;
  {
    // Held for the lookup alone, since CreateMenu and AppendMenu below lock the table themselves.
    std::lock_guard<std::mutex> lock(menus().m);
    auto it = menus().templates.find(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)));
    if (it == menus().templates.end()) return nullptr;
    t = it->second;
  }
  HMENU bar = CreateMenu();
  for (int p = 0; p < t->popupCount; ++p) {
    const MENUPOPUP_ORV& popup = t->popups[p];
    HMENU sub = CreatePopupMenu();
    for (int i = 0; i < popup.itemCount; ++i) {
      const MENUITEM_ORV& item = popup.items[i];
      // A template item with neither id nor text stands for a separator.
      if (item.id == 0 && !item.text) AppendMenu(sub, MF_SEPARATOR, 0, nullptr);
      else AppendMenu(sub, MF_STRING, item.id, item.text);
    }
    AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), popup.text);
  }
  return bar;
}

HMENU CreateMenu() { return newMenu(); }
HMENU CreatePopupMenu() { return newMenu(); }

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
  std::lock_guard<std::mutex> lock(menus().m);
  MenuData* d = findLocked(menu);
  if (!d) return FALSE;
  MenuEntry e;
  e.flags = flags;
  if (flags & MF_POPUP) {
    e.popup = reinterpret_cast<HMENU>(idOrPopup);
    // The pop-up must already exist. On failure nothing has been added to the menu.
    if (!findLocked(e.popup)) return FALSE;
  } else {
    e.id = static_cast<UINT>(idOrPopup);
  }
  if (text && !(flags & MF_SEPARATOR)) e.text = textOf(text, -1);
  d->entries.push_back(std::move(e));
  return TRUE;
}

BOOL DestroyMenu(HMENU menu) {
  std::lock_guard<std::mutex> lock(menus().m);
  if (!findLocked(menu)) return FALSE;
  // Takes the attached pop-ups along, so their handles end here too.
  destroyLocked(menu);
  return TRUE;
}

BOOL IsMenu(HMENU menu) {
  std::lock_guard<std::mutex> lock(menus().m);
  return findLocked(menu) ? TRUE : FALSE;
}

int GetMenuItemCount(HMENU menu) {
  std::lock_guard<std::mutex> lock(menus().m);
  MenuData* d = findLocked(menu);
  // An empty menu gives 0, an unknown one -1.
  return d ? static_cast<int>(d->entries.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
  std::lock_guard<std::mutex> lock(menus().m);
  // A negative position is refused before the cast would turn it into a large unsigned one.
  MenuEntry* e = position < 0 ? nullptr : entryLocked(menu, static_cast<UINT>(position), MF_BYPOSITION);
  return e && !e->popup ? e->id : static_cast<UINT>(-1);
}

HMENU GetSubMenu(HMENU menu, int position) {
  std::lock_guard<std::mutex> lock(menus().m);
  MenuEntry* e = position < 0 ? nullptr : entryLocked(menu, static_cast<UINT>(position), MF_BYPOSITION);
  return e ? e->popup : nullptr;
}

int GetMenuString(HMENU menu, UINT item, LPWSTR buffer, int max, UINT flags) {
  std::lock_guard<std::mutex> lock(menus().m);
  MenuEntry* e = entryLocked(menu, item, flags);
  if (!e) return 0;
  int n = static_cast<int>(e->text.size());
  // Without a buffer the result is the full length, not counting the terminator, so a caller can
  // size one.
  if (!buffer || max <= 0) return n;
  // Leaves room for the terminator: a text of 7 characters with max 5 copies 4, ends them with a
  // zero and returns 4.
  n = std::min(n, max - 1);
  std::copy(e->text.begin(), e->text.begin() + n, buffer);
  buffer[n] = 0;
  return n;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
  std::lock_guard<std::mutex> lock(menus().m);
  // Only the position bit is passed on, as check also carries the new check state.
  MenuEntry* e = entryLocked(menu, item, check & MF_BYPOSITION);
  if (!e) return static_cast<DWORD>(-1);
  DWORD before = e->flags & MF_CHECKED;
  // Replaces the check bit and keeps the others. The caller gets the earlier bit, MF_CHECKED or 0,
  // which differs from the -1 for an entry not found.
  e->flags = (e->flags & ~static_cast<UINT>(MF_CHECKED)) | (check & MF_CHECKED);
  return before;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  std::lock_guard<std::mutex> lock(menus().m);
  MenuEntry* e = entryLocked(menu, item, flags);
  if (!e) return static_cast<UINT>(-1);
  // The pop-up bit can only appear in a lookup by position, because the search by id skips entries
  // that have one.
  return (e->flags & (MF_CHECKED | MF_SEPARATOR)) | (e->popup ? MF_POPUP : 0);
}

HWND CommandBar_Create(HINSTANCE instance, HWND parent, int id) {
  registerBarClasses();
  if (!IsWindow(parent)) return nullptr;
  RECT r;
  GetClientRect(parent, &r);
  // Placed along the bottom of the client area as it is now: with a height of 320 the bar starts
  // at 294.
  return CreateWindowEx(0, u"OrvCommandBar", u"", WS_CHILD | WS_VISIBLE, 0, r.bottom - kBarHeight, r.right, kBarHeight,
                        parent, reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(id)), instance, nullptr);
}

BOOL CommandBar_InsertMenubarEx(HWND bar, HINSTANCE instance, LPCWSTR menuName, WORD) {
  if (!isBar(bar)) return FALSE;
  // Loaded before the old menu is destroyed, so a failed load leaves the bar as it was.
  HMENU menu = LoadMenu(instance, menuName);
  if (!menu) return FALSE;
  BarState* s = barState(bar);
  if (s->menu) DestroyMenu(s->menu);
  s->menu = menu;
  InvalidateRect(bar, nullptr, TRUE);
  return TRUE;
}

// The bar keeps ownership: the handle ends when another menu is inserted or the bar is destroyed.
HMENU CommandBar_GetMenu(HWND bar, WORD) { return isBar(bar) ? barState(bar)->menu : nullptr; }

int CommandBar_Height(HWND bar) {
  RECT r;
  return GetWindowRect(bar, &r) ? static_cast<int>(r.bottom - r.top) : 0;
}

// The menu goes as well, through WM_DESTROY in barProc.
BOOL CommandBar_Destroy(HWND bar) { return DestroyWindow(bar); }
