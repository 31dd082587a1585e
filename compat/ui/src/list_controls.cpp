// The list controls: list box, combo box with its drop-down list, and list view with check boxes, over
// one list model.
#include "controls_internal.h"

#include <algorithm>

namespace orv::ui {

namespace {

// --- List model shared by list box, combo box and list view ---
struct Item {
  std::u16string text;
  // The caller's own value, set through LB_SETITEMDATA or a list view's LVIF_PARAM; nothing here
  // interprets it.
  LPARAM data = 0;
  // Used by multiple-selection list boxes and by the list view; a single-selection list box and a
  // combo box go by ListState::current alone.
  bool selected = false;
  UINT checkState = 1;  // list view state image: 1 unchecked, 2 checked
};

// One of these belongs to each list box, combo box and list view, and the window procedures fetch
// it with stateOf. The drop-down fields serve only the combo box and extStyle only the list view.
// The drop-down list's window has no items of its own: it reads those of its combo box.
struct ListState {
  std::vector<Item> items;
  int current = -1;  // selection (single) or caret (multiple)
  // Index of the first item drawn; a press in a list box or list view is turned into an item by
  // adding it to the row that was hit.
  int top = 0;
  int extent = 0;
  bool dropped = false;
  HWND dropWindow = nullptr;
  DWORD extStyle = 0;
};

// Whether `a` sorts before `b`, the case of their letters aside (as lower() makes them), without a copy.
bool sortsBefore(const std::u16string& a, const std::u16string& b) {
  // Only A to Z are folded. Any other character is compared by its 16-bit code, and a text that is
  // the beginning of a longer one sorts before it.
  auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char16_t x, char16_t y) { return fold(x) < fold(y); });
}

// Returns the index where the item really landed, which callers need because the one asked for may
// not be used: a sorted insert ignores it, and an unsorted one takes anything out of range, such
// as -1, as the end. With "Ant", "bee", "Cat" in a sorted list, "BEE" goes in at 2.
int insertItem(ListState* s, int index, const std::u16string& text, bool sorted) {
  if (sorted) {
    // After the items that sort with it or before it: the list is in order, so its place is found by
    // halving, not by a look at every item (a list of thousands is filled one item at a time).
    const auto at =
        std::upper_bound(s->items.begin(), s->items.end(), text,
                         [](const std::u16string& key, const Item& item) { return sortsBefore(key, item.text); });
    index = static_cast<int>(at - s->items.begin());
  } else if (index < 0 || index > static_cast<int>(s->items.size())) {
    index = static_cast<int>(s->items.size());
  }
  s->items.insert(s->items.begin() + index, Item{text});
  // Keeps the same item current when a new one goes in at or before it: with current 2, an insert
  // at 1 makes it 3 and an insert at 3 leaves it. No selection (-1) stays so, since index is never
  // negative here.
  if (s->current >= index) ++s->current;
  return index;
}

// Looks at every item once, starting behind `after` and wrapping round, so `after` itself comes
// last: with 3 items and after 1 the order is 2, 0, 1. A negative `after` starts at 0. Unless
// `exact` is set, an item matches when it begins with the text, so an empty text matches the first
// item looked at. In an empty list the loop never runs, which also keeps the remainder by n from
// dividing by zero.
int findItem(ListState* s, int after, const std::u16string& text, bool exact) {
  int n = static_cast<int>(s->items.size());
  std::u16string key = lower(text);
  for (int k = 1; k <= n; ++k) {
    int i = (after + k) % n;
    if (after < 0) i = k - 1;
    std::u16string t = lower(s->items[static_cast<std::size_t>(i)].text);
    if (exact ? t == key : t.compare(0, key.size(), key) == 0) return i;
  }
  return -1;
}

// The up and down arrows move the current line by one, within the list; true when it moved.
bool stepWithArrow(ListState* s, WPARAM key) {
  if (s->items.empty() || (key != VK_DOWN && key != VK_UP)) return false;
  // From no selection (-1) both arrows lead to item 0. At either end the index stays the same and
  // the function returns false, so callers neither repaint nor notify.
  int i =
      key == VK_DOWN ? std::min(static_cast<int>(s->items.size()) - 1, s->current + 1) : std::max(0, s->current - 1);
  if (i == s->current) return false;
  s->current = i;
  return true;
}

// The index is compared as a signed int, so a -1 sent as a WPARAM is refused as negative and not
// taken for a huge number. In an empty list no index is valid.
bool valid(ListState* s, WPARAM i) {
  return static_cast<int>(i) >= 0 && static_cast<int>(i) < static_cast<int>(s->items.size());
}

// Messages common to list boxes and combo boxes (the combo ones are mapped onto these).
LRESULT listMessage(HWND hwnd, ListState* s, UINT msg, WPARAM wParam, LPARAM lParam, bool multi, bool sorted) {
  int n = static_cast<int>(s->items.size());
  switch (msg) {
    // The -1 means the end of the list; with `sorted` set, insertItem finds the place itself.
    case LB_ADDSTRING: repaint(hwnd); return insertItem(s, -1, textOf(reinterpret_cast<LPCWSTR>(lParam), -1), sorted);
    // The place asked for is kept even in a list with the sort style. The halving search of later
    // LB_ADDSTRING calls relies on the order, so a caller that mixes the two has to insert in
    // order.
    case LB_INSERTSTRING:
      repaint(hwnd);
      return insertItem(s, static_cast<int>(static_cast<LONG>(wParam)), textOf(reinterpret_cast<LPCWSTR>(lParam), -1),
                        false);
    case LB_DELETESTRING:
      if (!valid(s, wParam)) return LB_ERR;
      s->items.erase(s->items.begin() + static_cast<int>(wParam));
      // The current line follows its item: deleting that item leaves no selection, and deleting an
      // earlier one moves the index down by one.
      if (s->current == static_cast<int>(wParam)) s->current = -1;
      else if (s->current > static_cast<int>(wParam)) --s->current;
      repaint(hwnd);
      return static_cast<LRESULT>(s->items.size());
    case LB_RESETCONTENT:
      s->items.clear();
      s->current = -1;
      s->top = 0;
      repaint(hwnd);
      return 0;
    case LB_GETCOUNT: return n;
    // No buffer size comes with this message, so the buffer must hold the text and its terminator:
    // "abc" writes 4 units and returns 3. Callers size it with LB_GETTEXTLEN; a null buffer gets
    // only the length.
    case LB_GETTEXT: {
      if (!valid(s, wParam)) return LB_ERR;
      const std::u16string& t = s->items[wParam].text;
      if (auto* buf = reinterpret_cast<LPWSTR>(lParam)) {
        std::copy(t.begin(), t.end(), buf);
        buf[t.size()] = 0;
      }
      return static_cast<LRESULT>(t.size());
    }
    case LB_GETTEXTLEN: return valid(s, wParam) ? static_cast<LRESULT>(s->items[wParam].text.size()) : LB_ERR;
    // LB_ERR is -1, so an item whose data is itself -1 reads the same as a bad index.
    case LB_GETITEMDATA: return valid(s, wParam) ? s->items[wParam].data : LB_ERR;
    case LB_SETITEMDATA:
      if (!valid(s, wParam)) return LB_ERR;
      s->items[wParam].data = lParam;
      return 0;
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
      return findItem(s, static_cast<int>(static_cast<LONG>(wParam)), textOf(reinterpret_cast<LPCWSTR>(lParam), -1),
                      msg == LB_FINDSTRINGEXACT);
    case LB_SELECTSTRING: {
      int i = findItem(s, static_cast<int>(static_cast<LONG>(wParam)), textOf(reinterpret_cast<LPCWSTR>(lParam), -1),
                       false);
      // A search that finds nothing leaves the selection as it was.
      if (i >= 0) s->current = i;
      repaint(hwnd);
      return i;
    }
    case LB_SETCURSEL: {
      if (multi) return LB_ERR;
      int i = static_cast<int>(static_cast<LONG>(wParam));
      // An index out of range clears the selection, just as -1 does.
      s->current = valid(s, wParam) ? i : -1;
      repaint(hwnd);
      return s->current == -1 && i != -1 ? LB_ERR : s->current;
    }
    case LB_GETCURSEL: return s->current;
    // Here the index is in lParam and the new state in wParam. Index -1 sets every item and leaves
    // the caret where it is; a single index also moves the caret there.
    case LB_SETSEL: {
      if (!multi) return LB_ERR;
      int i = static_cast<int>(lParam);
      if (i == -1) {
        for (auto& it : s->items) it.selected = wParam != 0;
      } else {
        if (!valid(s, static_cast<WPARAM>(i))) return LB_ERR;
        s->items[static_cast<std::size_t>(i)].selected = wParam != 0;
        s->current = i;
      }
      repaint(hwnd);
      return 0;
    }
    case LB_SELITEMRANGE: {
      if (!multi) return LB_ERR;
      int a = LOWORD(lParam), b = HIWORD(lParam);
      // Both ends belong to the range, and it is cut to the items there are. A first index above
      // the last changes nothing.
      for (int i = std::max(0, a); i <= b && i < n; ++i) s->items[static_cast<std::size_t>(i)].selected = wParam != 0;
      repaint(hwnd);
      return 0;
    }
    case LB_GETSEL:
      if (!valid(s, wParam)) return LB_ERR;
      return multi ? (s->items[wParam].selected ? 1 : 0) : (static_cast<int>(wParam) == s->current ? 1 : 0);
    case LB_GETSELCOUNT: {
      if (!multi) return LB_ERR;
      return std::count_if(s->items.begin(), s->items.end(), [](const Item& i) { return i.selected; });
    }
    // wParam is how many indices the caller's array holds. They are written in rising order, and
    // the result is the number found up to that limit.
    case LB_GETSELITEMS: {
      if (!multi) return LB_ERR;
      auto* out = reinterpret_cast<int*>(lParam);
      int count = 0;
      for (int i = 0; i < n && count < static_cast<int>(wParam); ++i)
        if (s->items[static_cast<std::size_t>(i)].selected) {
          if (out) out[count] = i;
          ++count;
        }
      return count;
    }
    case LB_GETTOPINDEX: return s->top;
    case LB_SETTOPINDEX:
      if (!valid(s, wParam)) return LB_ERR;
      s->top = static_cast<int>(wParam);
      repaint(hwnd);
      return 0;
    case LB_GETHORIZONTALEXTENT: return s->extent;
    case LB_SETHORIZONTALEXTENT: s->extent = static_cast<int>(wParam); return 0;
    // Messages in the list box range that are not handled above end here and never reach
    // DefWindowProc.
    default: return LB_ERR;
  }
}

// Shared by all three controls. `multi` chooses what marks a row: the item's own `selected` flag,
// or being the current line.
void drawRows(HDC dc, const RECT& r, ListState* s, bool multi, int rowHeight, bool checks) {
  COLORREF ink = GetTextColor(dc);
  int visibleRows = std::max(1, (r.bottom - 2) / rowHeight);
  // Painting changes the state here: top is moved just far enough to show the current line, so the
  // code that changes the selection need not scroll. With 5 visible rows, top 0 and current 7, top
  // becomes 3 and rows 3 to 7 are drawn.
  if (s->current >= 0 && !multi) {
    if (s->current < s->top) s->top = s->current;
    if (s->current >= s->top + visibleRows) s->top = s->current - visibleRows + 1;
  }
  for (int i = s->top, row = 0; i < static_cast<int>(s->items.size()) && row < visibleRows; ++i, ++row) {
    const Item& it = s->items[static_cast<std::size_t>(i)];
    int y = 1 + row * rowHeight;
    bool sel = multi ? it.selected : i == s->current;
    if (sel) fill(dc, RECT{1, y, r.right - 1, y + rowHeight}, 0x800000);
    SetTextColor(dc, sel ? 0xFFFFFF : ink);
    int x = 2;
    if (checks) {
      // The check box is 9 pixels square and centred in the row, taking x from 2 to 10; the text
      // then starts at 14 to clear it. The press test in listviewProc depends on this layout.
      int top = y + (rowHeight - 9) / 2;
      frame(dc, RECT{2, top, 11, top + 9}, sel ? 0xFFFFFF : ink);
      if (it.checkState == 2) fill(dc, RECT{4, top + 2, 9, top + 7}, sel ? 0xFFFFFF : ink);
      x = 14;
    }
    TextOut(dc, x, y + (rowHeight - kCharHeight) / 2, it.text.c_str(), static_cast<int>(it.text.size()));
  }
  // Selected rows switch the text to white, so the caller's colour is put back for whatever it
  // draws next.
  SetTextColor(dc, ink);
}

// Zero means that the message has no list box counterpart, and comboProc then handles it itself. A
// combo message added here is answered by listMessage with `multi` false.
UINT lbFromCb(UINT msg) {
  switch (msg) {
    case CB_ADDSTRING: return LB_ADDSTRING;
    case CB_DELETESTRING: return LB_DELETESTRING;
    case CB_GETCOUNT: return LB_GETCOUNT;
    case CB_GETCURSEL: return LB_GETCURSEL;
    case CB_GETLBTEXT: return LB_GETTEXT;
    case CB_GETLBTEXTLEN: return LB_GETTEXTLEN;
    case CB_INSERTSTRING: return LB_INSERTSTRING;
    case CB_RESETCONTENT: return LB_RESETCONTENT;
    case CB_FINDSTRING: return LB_FINDSTRING;
    case CB_SELECTSTRING: return LB_SELECTSTRING;
    case CB_SETCURSEL: return LB_SETCURSEL;
    case CB_GETITEMDATA: return LB_GETITEMDATA;
    case CB_SETITEMDATA: return LB_SETITEMDATA;
    case CB_FINDSTRINGEXACT: return LB_FINDSTRINGEXACT;
    default: return 0;
  }
}

void comboClose(HWND combo, bool chosen);

}  // namespace

// --- List box ---
LRESULT CALLBACK listboxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ListState* s = stateOf<ListState>(hwnd);
  DWORD style = styleOf(hwnd);
  bool multi = (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0;
  // Relies on the list box messages being numbered without other messages between these two.
  if (msg >= LB_ADDSTRING && msg <= LB_FINDSTRINGEXACT)
    return listMessage(hwnd, s, msg, wParam, lParam, multi, (style & LBS_SORT) != 0);
  switch (msg) {
    case WM_LBUTTONDOWN: {
      // The 1 is the border line above the first row. With top 3, a press at y = 1 + 2 * kRow is
      // on row 2 and so hits item 5. A press below the last item is ignored without a
      // notification.
      int i = s->top + (GET_Y_LPARAM(lParam) - 1) / kRow;
      if (i < 0 || i >= static_cast<int>(s->items.size())) return 0;
      if (multi) {
        s->items[static_cast<std::size_t>(i)].selected = !s->items[static_cast<std::size_t>(i)].selected;
        s->current = i;
      } else {
        s->current = i;
      }
      repaint(hwnd);
      // Sent for each press on an item, even when the selection stays the same; the drop-down
      // list, by contrast, notifies only of a change.
      if (style & LBS_NOTIFY) notify(hwnd, LBN_SELCHANGE);
      return 0;
    }
    case WM_KEYDOWN:
      if (!multi && stepWithArrow(s, wParam)) {
        repaint(hwnd);
        if (style & LBS_NOTIFY) notify(hwnd, LBN_SELCHANGE);
      }
      return 0;
    case WM_PAINT:
      paint(hwnd, WM_CTLCOLORLISTBOX, [&](HDC dc, RECT r) {
        if (style & WS_BORDER || GetWindowLong(hwnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) frame(dc, r, GetTextColor(dc));
        drawRows(dc, r, s, multi, kRow, false);
      });
      return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

// --- Combo box ---
LRESULT CALLBACK droplistProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND combo = reinterpret_cast<HWND>(GetWindowLong(hwnd, GWL_USERDATA));
  switch (msg) {
    case WM_CREATE:
      // comboOpen passes the combo box as the creation parameter. It is stored here because every
      // later message of this window finds its combo box, and through it the items, this way.
      SetWindowLong(hwnd, GWL_USERDATA,
                    reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCT*>(lParam)->lpCreateParams));
      return 0;
    case WM_LBUTTONUP: {
      ListState* s = stateOf<ListState>(combo);
      int i = (GET_Y_LPARAM(lParam) - 1) / kRow;
      if (i >= 0 && i < static_cast<int>(s->items.size())) {
        bool changed = s->current != i;
        s->current = i;
        // The new selection is stored first, so that handlers of the closing notifications already
        // read it. They come in the order CBN_SELENDOK, CBN_CLOSEUP, then CBN_SELCHANGE if the
        // item differs. The close destroys this very window, so only the combo box is used
        // afterwards.
        comboClose(combo, true);
        if (changed) notify(combo, CBN_SELCHANGE);
      } else {
        comboClose(combo, false);
      }
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      frame(dc, r, 0x000000);
      SetBkMode(dc, TRANSPARENT);
      ListState* s = stateOf<ListState>(combo);
      ListState view;
      view.items = s->items;
      view.current = s->current;
      drawRows(dc, r, &view, false, kRow, false);
      EndPaint(hwnd, &ps);
      return 0;
    }
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

namespace {

// The list that openDropList reports, by which the input code closes it on Escape or on a press
// outside it; null when none is open.
HWND g_openDropList = nullptr;

void comboOpen(HWND combo) {
  ListState* s = stateOf<ListState>(combo);
  if (s->dropped) return;
  // Programs commonly fill the list in answer to this notification, so it goes out before the
  // items are counted; sent later, the height would be that of the old contents.
  notify(combo, CBN_DROPDOWN);
  RECT r;
  GetWindowRect(combo, &r);
  // An empty list still gets one row and a long one gets ten at most; the 2 added to the height is
  // the border above and below.
  int rows = std::max<int>(1, std::min<int>(static_cast<int>(s->items.size()), 10));
  int h = rows * kRow + 2;
  // The list opens below the box if it fits there, else above it, but never starts above the
  // screen. On a screen 320 high, a box from 290 to 304 with a list 62 high puts the list at 228.
  int y = r.bottom + h <= screenHeight() ? r.bottom : std::max<int>(0, r.top - h);
  s->dropWindow = CreateWindowEx(WS_EX_TOPMOST, u"OrvDropList", u"", WS_POPUP, r.left, y, r.right - r.left, h, combo,
                                 nullptr, nullptr, combo);
  // The open list never takes the activation from the dialog it belongs to.
  if (s->dropWindow) ShowWindow(s->dropWindow, SW_SHOWNA);
  s->dropped = true;
  g_openDropList = s->dropWindow;
}

// `chosen` only decides which notification goes out; the caller has already stored the selection.
// The state is cleared before the window is destroyed and the parent told, so a nested call
// returns at the first test. The window may be null if its creation failed, hence the check before
// DestroyWindow.
void comboClose(HWND combo, bool chosen) {
  ListState* s = stateOf<ListState>(combo);
  if (!s->dropped) return;
  s->dropped = false;
  HWND w = s->dropWindow;
  s->dropWindow = nullptr;
  if (g_openDropList == w) g_openDropList = nullptr;
  if (w) DestroyWindow(w);
  repaint(combo);
  notify(combo, chosen ? CBN_SELENDOK : CBN_SELENDCANCEL);
  notify(combo, CBN_CLOSEUP);
}

}  // namespace

LRESULT CALLBACK comboProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ListState* s = stateOf<ListState>(hwnd);
  DWORD style = styleOf(hwnd);
  if (UINT lb = lbFromCb(msg)) {
    LRESULT r = listMessage(hwnd, s, lb, wParam, lParam, false, (style & CBS_SORT) != 0);
    if (msg == CB_SETCURSEL && static_cast<int>(static_cast<LONG>(wParam)) == -1) return CB_ERR;
    return r;
  }
  switch (msg) {
    case WM_CREATE: {
      // A drop-down combo box's height in its template is that of its open list: the window itself is
      // only as tall as its box, so that it covers nothing below it.
      auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
      // The low two bits of the style hold the kind as a number (simple 1, drop-down 2, drop-down
      // list 3), not as separate flags, so they are masked and compared as a whole here and below.
      if ((style & 3) != CBS_SIMPLE && cs->cy > kRow + 2)
        SetWindowPos(hwnd, nullptr, 0, 0, cs->cx, kRow + 2, SWP_NOMOVE | SWP_NOZORDER);
      return 0;
    }
    case CB_SHOWDROPDOWN:
      if (wParam) comboOpen(hwnd);
      else comboClose(hwnd, false);
      return TRUE;
    case CB_GETDROPPEDSTATE: return s->dropped ? TRUE : FALSE;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
      // A drop-down list has no text of its own: its text is that of the selected item, or empty
      // without one. The buffer size counts the terminator, so "Monday" into 4 units gives "Mon"
      // and returns 3. The other kinds keep theirs as the window's text.
      if ((style & 3) == CBS_DROPDOWNLIST) {
        std::u16string t = s->current >= 0 ? s->items[static_cast<std::size_t>(s->current)].text : u"";
        if (msg == WM_GETTEXTLENGTH) return static_cast<LRESULT>(t.size());
        auto* buf = reinterpret_cast<LPWSTR>(lParam);
        int max = static_cast<int>(wParam);
        if (!buf || max <= 0) return 0;
        int k = std::min(static_cast<int>(t.size()), max - 1);
        std::copy(t.begin(), t.begin() + k, buf);
        buf[k] = 0;
        return k;
      }
      return DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_LBUTTONDOWN:
      SetFocus(hwnd);
      if (s->dropped) comboClose(hwnd, false);
      else comboOpen(hwnd);
      return 0;
    case WM_KEYDOWN:
      if (stepWithArrow(s, wParam)) {
        repaint(hwnd);
        notify(hwnd, CBN_SELCHANGE);
      }
      return 0;
    case WM_SETFOCUS: notify(hwnd, CBN_SETFOCUS); return 0;
    case WM_KILLFOCUS: notify(hwnd, CBN_KILLFOCUS); return 0;
    case WM_DESTROY:
      if (s->dropWindow) DestroyWindow(s->dropWindow);
      s->dropWindow = nullptr;
      return 0;
    case WM_PAINT:
      paint(hwnd, WM_CTLCOLOREDIT, [&](HDC dc, RECT r) {
        RECT box{0, 0, r.right, std::min<LONG>(r.bottom, kRow + 2)};
        frame(dc, box, GetTextColor(dc));
        std::u16string t = s->current >= 0 ? s->items[static_cast<std::size_t>(s->current)].text : u"";
        if ((style & 3) != CBS_DROPDOWNLIST) t = windowText(hwnd);
        // Leaves 12 pixels at the right for the arrow.
        RECT tr{2, 0, box.right - 12, box.bottom};
        DrawText(dc, t.c_str(), -1, &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        // The arrow.
        int ax = box.right - 9, ay = box.bottom / 2 - 2;
        // Four lines, 7, 5, 3 and 1 pixels wide, make a triangle pointing down.
        for (int k = 0; k < 4; ++k) fill(dc, RECT{ax + k, ay + k, ax + 7 - k, ay + k + 1}, GetTextColor(dc));
      });
      return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

// --- List view ---
LRESULT CALLBACK listviewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ListState* s = stateOf<ListState>(hwnd);
  bool checks = (s->extStyle & LVS_EX_CHECKBOXES) != 0;
  int n = static_cast<int>(s->items.size());
  switch (msg) {
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      DWORD old = s->extStyle;
      // A mask of 0 means that the whole style is replaced; otherwise only the masked bits change.
      // Style 0x24 with mask 0x4 and value 0 becomes 0x20.
      DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
      s->extStyle = (s->extStyle & ~mask) | (static_cast<DWORD>(lParam) & mask);
      repaint(hwnd);
      return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return s->extStyle;
    case LVM_GETITEMCOUNT: return n;
    case LVM_INSERTITEM: {
      auto* item = reinterpret_cast<const LVITEM*>(lParam);
      if (!item) return -1;
      // The mask tells which fields the caller filled in, so the text and the data are read only
      // when their bits are set.
      int i = insertItem(s, item->iItem, (item->mask & LVIF_TEXT) ? textOf(item->pszText, -1) : u"", false);
      if (item->mask & LVIF_PARAM) s->items[static_cast<std::size_t>(i)].data = item->lParam;
      repaint(hwnd);
      return i;
    }
    case LVM_DELETEITEM:
      if (!valid(s, wParam)) return FALSE;
      s->items.erase(s->items.begin() + static_cast<int>(wParam));
      repaint(hwnd);
      return TRUE;
    case LVM_DELETEALLITEMS:
      s->items.clear();
      s->current = -1;
      repaint(hwnd);
      return TRUE;
    case LVM_SETITEMSTATE: {
      auto* item = reinterpret_cast<const LVITEM*>(lParam);
      if (!item) return FALSE;
      int index = static_cast<int>(static_cast<LONG>(wParam));
      for (int i = 0; i < n; ++i) {
        // Index -1 applies the change to every item.
        if (index != -1 && i != index) continue;
        Item& it = s->items[static_cast<std::size_t>(i)];
        // The state image number sits in bits 12 to 15, so 0x2000 gives 2, checked.
        // LVM_GETITEMSTATE shifts it back the same way.
        if (item->stateMask & LVIS_STATEIMAGEMASK) it.checkState = (item->state & LVIS_STATEIMAGEMASK) >> 12;
        if (item->stateMask & LVIS_SELECTED) {
          it.selected = (item->state & LVIS_SELECTED) != 0;
          if (it.selected) {
            // Clearing all the items also clears this one, so its flag is set again afterwards.
            // When index -1 selects every item, each takes the selection from the one before and
            // the last keeps it.
            for (auto& other : s->items) other.selected = false;  // single selection
            s->items[static_cast<std::size_t>(i)].selected = true;
            s->current = i;
          }
        }
      }
      repaint(hwnd);
      return TRUE;
    }
    case LVM_GETITEMSTATE: {
      if (!valid(s, wParam)) return 0;
      const Item& it = s->items[wParam];
      UINT state = INDEXTOSTATEIMAGEMASK(it.checkState) | (it.selected ? LVIS_SELECTED : 0);
      return state & static_cast<UINT>(lParam);
    }
    case LVM_GETITEMTEXT: {
      auto* item = reinterpret_cast<LVITEM*>(lParam);
      if (!valid(s, wParam) || !item || !item->pszText || item->cchTextMax <= 0) return 0;
      const std::u16string& t = s->items[wParam].text;
      // cchTextMax counts the terminator, so a buffer of 5 takes at most 4 characters; the result
      // is the number copied.
      int k = std::min(static_cast<int>(t.size()), item->cchTextMax - 1);
      std::copy(t.begin(), t.begin() + k, item->pszText);
      item->pszText[k] = 0;
      return k;
    }
    case LVM_SETITEMTEXT: {
      auto* item = reinterpret_cast<const LVITEM*>(lParam);
      if (!valid(s, wParam) || !item) return FALSE;
      s->items[wParam].text = textOf(item->pszText, -1);
      repaint(hwnd);
      return TRUE;
    }
    case LVM_GETNEXTITEM: {
      int start = static_cast<int>(static_cast<LONG>(wParam));
      // The search starts behind the given item, so -1 begins at item 0, and passing each result
      // back in walks through the list. Without LVNI_SELECTED the next item is returned whatever
      // its state.
      for (int i = start + 1; i < n; ++i)
        if (!(lParam & LVNI_SELECTED) || s->items[static_cast<std::size_t>(i)].selected) return i;
      return -1;
    }
    case WM_LBUTTONDOWN: {
      int i = s->top + (GET_Y_LPARAM(lParam) - 1) / kRow;
      if (i < 0 || i >= n) return 0;
      for (auto& it : s->items) it.selected = false;
      Item& it = s->items[static_cast<std::size_t>(i)];
      it.selected = true;
      s->current = i;
      // A press left of x = 13, on the box or its margin, toggles the check as well as selecting
      // the row; any state other than 2 becomes checked.
      if (checks && GET_X_LPARAM(lParam) < 13) it.checkState = it.checkState == 2 ? 1 : 2;
      repaint(hwnd);
      return 0;
    }
    case WM_PAINT:
      paint(hwnd, WM_CTLCOLORLISTBOX, [&](HDC dc, RECT r) {
        frame(dc, r, GetTextColor(dc));
        // Passing true for `multi` marks rows by their `selected` flag, which the handlers above
        // keep to one item, and leaves top alone.
        drawRows(dc, r, s, true, kRow, checks);
      });
      return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

HWND openDropList() { return g_openDropList; }
void closeDropList() {
  if (!g_openDropList) return;
  // For a popup window GetParent gives the owner, which is the combo box that comboOpen named. The
  // list closes as cancelled, with the selection unchanged.
  HWND combo = GetParent(g_openDropList);
  if (combo) comboClose(combo, false);
}

}  // namespace orv::ui
