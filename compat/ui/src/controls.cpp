// The built-in controls: button (push, check box, radio button, group box), static and edit, and the
// registration of every built-in window class. Each keeps its state with its window and draws itself
// with the built-in font, in the colours its parent answers to WM_CTLCOLOR*.
#include "controls_internal.h"

namespace orv::ui {

namespace {

// --- Button ---
struct ButtonState {
  // Holds BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE; BM_SETCHECK stores its value here
  // without checking its range.
  UINT check = BST_UNCHECKED;
  // True from a press until its release, or as BM_SETSTATE last set it; a push button is drawn
  // grey meanwhile.
  bool pressed = false;
  HBITMAP image = nullptr;
};

// The type is a number in the low four bits, not a set of flags, so it must be compared whole:
// BS_AUTOCHECKBOX (3) contains the bits of both BS_DEFPUSHBUTTON (1) and BS_CHECKBOX (2).
UINT buttonType(HWND hwnd) { return styleOf(hwnd) & BS_TYPEMASK; }

// The common end of a mouse click, the space key and BM_CLICK. Only the automatic types change
// their own check here; the plain check box, three-state and radio types just notify, and their
// owner sets the check with BM_SETCHECK.
void buttonClick(HWND hwnd) {
  ButtonState* s = stateOf<ButtonState>(hwnd);
  switch (buttonType(hwnd)) {
    case BS_AUTOCHECKBOX: s->check = s->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED; break;
    // Cycles unchecked 0, checked 1, indeterminate 2 and back to 0.
    case BS_AUTO3STATE: s->check = (s->check + 1) % 3; break;
    case BS_AUTORADIOBUTTON: {
      // Clears the other automatic radio buttons of the same group (up to the next WS_GROUP).
      HWND parent = GetParent(hwnd);
      std::vector<HWND> sibs = childWindows(parent);
      auto me = std::find(sibs.begin(), sibs.end(), hwnd);
      if (me != sibs.end()) {
        // Walks back to the nearest sibling with WS_GROUP, which may be this button itself, or to
        // the first child when there is none. With A (group), B, C, D (group), a click on C starts
        // at A, clears A and B and stops at D.
        auto first = me;
        while (first != sibs.begin() && !(styleOf(*first) & WS_GROUP)) --first;
        for (auto it = first; it != sibs.end(); ++it) {
          // The first one usually carries WS_GROUP itself, so without the exception for it the
          // loop would end before clearing anything.
          if (it != first && (styleOf(*it) & WS_GROUP)) break;
          // The low style bits mean other things in other classes: a list box with LBS_NOTIFY and
          // LBS_MULTIPLESEL also gives 1 + 8 = 9, the value of BS_AUTORADIOBUTTON. Hence the class
          // name is compared too.
          if (*it != hwnd && (styleOf(*it) & BS_TYPEMASK) == BS_AUTORADIOBUTTON &&
              std::u16string(u"button") == lower(windowData(*it)->className))
            SendMessage(*it, BM_SETCHECK, BST_UNCHECKED, 0);
        }
      }
      s->check = BST_CHECKED;
      break;
    }
    default: break;
  }
  repaint(hwnd);
  // Comes last, so that a parent asking for BM_GETCHECK in its handler gets the new state. The
  // button's state is not touched after it.
  notify(hwnd, BN_CLICKED);
}

// A mouse click takes two messages: the press sets pressed and takes the capture, the release
// undoes both and calls buttonClick if the pointer is still inside. Space and BM_CLICK go to
// buttonClick directly.
LRESULT CALLBACK buttonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ButtonState* s = stateOf<ButtonState>(hwnd);
  UINT type = buttonType(hwnd);
  switch (msg) {
    case BM_GETCHECK: return s->check;
    case BM_SETCHECK:
      s->check = static_cast<UINT>(wParam);
      repaint(hwnd);
      return 0;
    // The check value and the pushed bit share one result: a checked button held down answers 1 |
    // 4 = 5.
    case BM_GETSTATE: return s->check | (s->pressed ? BST_PUSHED : 0);
    case BM_SETSTATE:
      s->pressed = wParam != 0;
      repaint(hwnd);
      return 0;
    case BM_CLICK: buttonClick(hwnd); return 0;
    case BM_SETIMAGE: {
      // The previous picture goes back to the sender; nothing is deleted here, so the sender stays
      // responsible for both.
      HBITMAP old = s->image;
      s->image = reinterpret_cast<HBITMAP>(lParam);
      repaint(hwnd);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_LBUTTONDOWN:
      if (type == BS_GROUPBOX) return 0;
      s->pressed = true;
      // With the capture the release arrives here even when the pointer has left the button;
      // otherwise pressed could stay set.
      SetCapture(hwnd);
      repaint(hwnd);
      return 0;
    case WM_LBUTTONUP: {
      // A release whose press began elsewhere is not a click.
      if (!s->pressed) return 0;
      s->pressed = false;
      ReleaseCapture();
      RECT r;
      GetClientRect(hwnd, &r);
      // Read as signed numbers, since under capture the pointer can be left of or above the
      // button: a low word of 0xFFFB is -5, not 65531.
      int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
      repaint(hwnd);
      // Letting go outside cancels the click. The right and bottom edges are exclusive, as in any
      // RECT.
      if (x >= 0 && y >= 0 && x < r.right && y < r.bottom) buttonClick(hwnd);
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_SPACE && type != BS_GROUPBOX) buttonClick(hwnd);
      return 0;
    case WM_SETFOCUS: notify(hwnd, BN_SETFOCUS); return 0;
    case WM_KILLFOCUS: notify(hwnd, BN_KILLFOCUS); return 0;
    case WM_SETTEXT: {
      LRESULT r = DefWindowProc(hwnd, msg, wParam, lParam);
      repaint(hwnd);
      return r;
    }
    case WM_PAINT: {
      const std::u16string text = shownText(windowText(hwnd));
      // Push buttons ask the parent for button colours; the other types ask for the colours of a
      // static, as their labels stand on the parent's background.
      paint(hwnd, type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC,
            [&](HDC dc, RECT r) {
              COLORREF ink = GetTextColor(dc);
              if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE ||
                  type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
                // The box is 9 pixels square and centred vertically. In a control 20 high, top is
                // (20 - 9) / 2 = 5: the box covers rows 5 to 13, the check mark rows 7 to 11 and
                // the indeterminate bar row 9.
                int top = (r.bottom - 9) / 2;
                RECT box{0, top, 9, top + 9};
                frame(dc, box, ink);
                if (s->check == BST_CHECKED) fill(dc, RECT{2, top + 2, 7, top + 7}, ink);
                if (s->check == BST_INDETERMINATE) fill(dc, RECT{2, top + 4, 7, top + 5}, ink);
                RECT tr{12, 0, r.right, r.bottom};
                DrawText(dc, text.c_str(), -1, &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
              } else if (type == BS_GROUPBOX) {
                // The frame starts half a character down, so that its top line meets the middle of
                // the caption.
                frame(dc, RECT{0, kCharHeight / 2, r.right, r.bottom}, ink);
                // The caption's opaque background covers the piece of the frame line behind it.
                SetBkMode(dc, OPAQUE);
                TextOut(dc, 6, 0, text.c_str(), static_cast<int>(text.size()));
              } else {
                if (s->pressed) fill(dc, r, 0x808080);
                frame(dc, r, ink);
                if (type == BS_DEFPUSHBUTTON) frame(dc, RECT{1, 1, r.right - 1, r.bottom - 1}, ink);
                UINT fmt = DT_CENTER | ((styleOf(hwnd) & BS_MULTILINE) ? DT_WORDBREAK : DT_VCENTER | DT_SINGLELINE);
                RECT tr = r;
                // DT_VCENTER works for a single line only, so wrapped text is measured first and
                // moved down by hand: text 22 high in a button 40 high starts at (40 - 22) / 2 =
                // 9.
                if (fmt & DT_WORDBREAK) {
                  RECT calc{0, 0, r.right, 0};
                  DrawText(dc, text.c_str(), -1, &calc, fmt | DT_CALCRECT);
                  tr.top = (r.bottom - calc.bottom) / 2;
                }
                DrawText(dc, text.c_str(), -1, &tr, fmt);
              }
            });
      return 0;
    }
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

// --- Static ---
struct StaticState {
  HBITMAP image = nullptr;
};

LRESULT CALLBACK staticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  StaticState* s = stateOf<StaticState>(hwnd);
  switch (msg) {
    case STM_SETIMAGE: {
      HBITMAP old = s->image;
      s->image = reinterpret_cast<HBITMAP>(lParam);
      // A picture control takes its picture's size unless it centres the picture in itself.
      BITMAP bm;
      DWORD style = styleOf(hwnd);
      // The tests run in order: GetObject fills bm only when there is a picture, and the size is
      // used only if that succeeded. The low five bits hold the static's type.
      if ((style & 0x1F) == SS_BITMAP && !(style & SS_CENTERIMAGE) && s->image && GetObject(s->image, sizeof bm, &bm))
        SetWindowPos(hwnd, nullptr, 0, 0, bm.bmWidth, bm.bmHeight, SWP_NOMOVE | SWP_NOZORDER);
      repaint(hwnd);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETIMAGE: return reinterpret_cast<LRESULT>(s->image);
    case WM_SETTEXT: {
      LRESULT r = DefWindowProc(hwnd, msg, wParam, lParam);
      repaint(hwnd);
      return r;
    }
    case WM_LBUTTONUP:
      // Without SS_NOTIFY a static does not report clicks to its parent.
      if (styleOf(hwnd) & SS_NOTIFY) notify(hwnd, 0);
      return 0;
    case WM_PAINT: {
      DWORD style = styleOf(hwnd);
      paint(hwnd, WM_CTLCOLORSTATIC, [&](HDC dc, RECT r) {
        if ((style & 0x1F) == SS_BITMAP) {
          BITMAP bm;
          if (s->image && GetObject(s->image, sizeof(bm), &bm)) {
            HDC mem = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(mem, s->image);
            // A picture larger than the control gets a negative offset and is cropped on both
            // sides: 140 wide in 100 gives x = -20.
            int x = (style & SS_CENTERIMAGE) ? (r.right - bm.bmWidth) / 2 : 0;
            int y = (style & SS_CENTERIMAGE) ? (r.bottom - bm.bmHeight) / 2 : 0;
            if (GetWindowLong(hwnd, GWL_EXSTYLE) & WS_EX_TRANSPARENT) {
              // The colour of the picture's top-left pixel is its background: the window shows through.
              COLORREF key = GetPixel(mem, 0, 0);
              // Copies pixel by pixel, leaving out the key colour wherever it occurs, also inside
              // the picture, not just around its edge.
              for (int py = 0; py < bm.bmHeight; ++py)
                for (int px = 0; px < bm.bmWidth; ++px)
                  if (COLORREF c = GetPixel(mem, px, py); c != key) SetPixel(dc, x + px, y + py, c);
            } else {
              BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
            }
            // The bitmap must be out of the memory DC before that is deleted, since it lives on
            // and is selected again at the next paint.
            SelectObject(mem, old);
            DeleteDC(mem);
          }
          return;
        }
        // A label's "&" marks the key of the control after it; a text that shows names or other data
        // the user gave says SS_NOPREFIX and keeps its "&" as written.
        const std::u16string text = (style & SS_NOPREFIX) ? windowText(hwnd) : shownText(windowText(hwnd));
        // The low two bits give the alignment: 0 left, 1 centre, 2 right.
        UINT fmt = (style & 3) == SS_CENTER ? DT_CENTER : (style & 3) == SS_RIGHT ? DT_RIGHT : DT_LEFT;
        // A text centred on its image's axis is one line, centred vertically.
        fmt |= (style & SS_CENTERIMAGE) ? DT_SINGLELINE | DT_VCENTER : DT_WORDBREAK;
        DrawText(dc, text.c_str(), -1, &r, fmt);
      });
      return 0;
    }
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

// --- Edit ---
struct EditState {
  // Counted in UTF-16 units. It bounds what editReplaceSelection inserts; WM_SETTEXT may set a
  // longer text.
  int limit = 30000;
  // Either end may be the larger one, so users of the range take min and max; equal ends mean a
  // bare caret.
  int selStart = 0, selEnd = 0;  // caret at selEnd
  // Index of the first character shown, brought up to date while painting.
  int scroll = 0;
};

// Stores the text through DefWindowProc, not by sending WM_SETTEXT, because editProc answers that
// message by calling this function and would recurse. EN_CHANGE is sent for edits, not for a text
// the program sets.
void editSetText(HWND hwnd, const std::u16string& text, bool changed) {
  DefWindowProc(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  repaint(hwnd);
  if (changed) notify(hwnd, EN_CHANGE);
}

// Typing, backspace, delete and EM_REPLACESEL all come through here. An empty replacement deletes
// the selection.
void editReplaceSelection(HWND hwnd, const std::u16string& with) {
  EditState* s = stateOf<EditState>(hwnd);
  std::u16string text = windowText(hwnd);
  int a = std::clamp(std::min(s->selStart, s->selEnd), 0, static_cast<int>(text.size()));
  int b = std::clamp(std::max(s->selStart, s->selEnd), 0, static_cast<int>(text.size()));
  std::u16string insert = with;
  // The selected part frees its own space: limit 10, length 8 and 3 selected leave 10 - (8 - 3) =
  // 5, so an insert of 7 is cut to 5. If the text is already over the limit, room can be negative
  // and counts as 0.
  int room = s->limit - (static_cast<int>(text.size()) - (b - a));
  if (room < static_cast<int>(insert.size())) insert.resize(static_cast<std::size_t>(std::max(0, room)));
  text.replace(static_cast<std::size_t>(a), static_cast<std::size_t>(b - a), insert);
  // The caret is placed before the text is stored, because that step notifies the parent, which
  // may ask for the selection.
  s->selStart = s->selEnd = a + static_cast<int>(insert.size());
  editSetText(hwnd, text, true);
}

LRESULT CALLBACK editProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  EditState* s = stateOf<EditState>(hwnd);
  bool readOnly = (styleOf(hwnd) & ES_READONLY) != 0;
  switch (msg) {
    // Zero restores the default limit.
    case EM_LIMITTEXT: s->limit = wParam ? static_cast<int>(wParam) : 30000; return 0;
    case EM_SETSEL: {
      int len = GetWindowTextLength(hwnd);
      // Narrowing to LONG first makes a start passed as 0xFFFFFFFF into -1 although WPARAM may be
      // wider.
      int a = static_cast<int>(static_cast<LONG>(wParam)), b = static_cast<int>(lParam);
      if (a < 0) {
        s->selStart = s->selEnd;
        return 0;
      }
      // A negative end means the end of the text, so 0 and -1 select everything.
      if (b < 0 || b > len) b = len;
      s->selStart = std::min(a, len);
      s->selEnd = b;
      repaint(hwnd);
      return 0;
    }
    case EM_GETSEL: {
      auto* pa = reinterpret_cast<DWORD*>(wParam);
      auto* pb = reinterpret_cast<DWORD*>(lParam);
      int a = std::min(s->selStart, s->selEnd), b = std::max(s->selStart, s->selEnd);
      if (pa) *pa = static_cast<DWORD>(a);
      if (pb) *pb = static_cast<DWORD>(b);
      // The packed result has 16 bits for each end; larger positions come whole only through the
      // two pointers, either of which may be null.
      return MAKELONG(a, b);
    }
    // Read-only stops the keyboard, not the program: this path does not test it.
    case EM_REPLACESEL: editReplaceSelection(hwnd, textOf(reinterpret_cast<LPCWSTR>(lParam), -1)); return 0;
    case EM_SETREADONLY: {
      DWORD st = styleOf(hwnd);
      // The flag is kept in the window style, from which each later message reads readOnly afresh.
      SetWindowLong(hwnd, GWL_STYLE, wParam ? (st | ES_READONLY) : (st & ~static_cast<DWORD>(ES_READONLY)));
      return TRUE;
    }
    case EM_SCROLLCARET: return TRUE;
    case WM_SETTEXT: {
      std::u16string t = textOf(reinterpret_cast<LPCWSTR>(lParam), -1);
      s->selStart = s->selEnd = 0;
      editSetText(hwnd, t, false);
      return TRUE;
    }
    case WM_CHAR: {
      if (readOnly) return 0;
      char16_t c = static_cast<char16_t>(wParam);
      if (c == u'\b') {
        // With no selection, backspace selects the character before the caret, then deletes it
        // like any selection: caret 5 becomes the range 4 to 5.
        if (s->selStart == s->selEnd && s->selEnd > 0) s->selStart = s->selEnd - 1;
        editReplaceSelection(hwnd, u"");
      } else if (c == u'\r') {
        if (styleOf(hwnd) & ES_MULTILINE) editReplaceSelection(hwnd, u"\r\n");
      } else if (c >= 0x20) {
        editReplaceSelection(hwnd, std::u16string(1, c));
      }
      return 0;
    }
    case WM_KEYDOWN: {
      int len = GetWindowTextLength(hwnd);
      switch (wParam) {
        case VK_LEFT:
          // A selection collapses to its left edge without a further step: 2 to 5 gives 2, while a
          // bare caret at 5 moves to 4. Right does the same towards the other edge.
          s->selStart = s->selEnd = std::max(0, std::min(s->selStart, s->selEnd) - (s->selStart == s->selEnd ? 1 : 0));
          break;
        case VK_RIGHT:
          s->selStart = s->selEnd =
              std::min(len, std::max(s->selStart, s->selEnd) + (s->selStart == s->selEnd ? 1 : 0));
          break;
        case VK_HOME: s->selStart = s->selEnd = 0; break;
        case VK_END: s->selStart = s->selEnd = len; break;
        case VK_DELETE:
          if (readOnly) break;
          // Mirrors backspace: a bare caret at 3 becomes the range 3 to 4, and at the end of the
          // text nothing is selected.
          if (s->selStart == s->selEnd && s->selEnd < len) s->selEnd = s->selStart + 1;
          editReplaceSelection(hwnd, u"");
          break;
        default: return 0;
      }
      repaint(hwnd);
      return 0;
    }
    case WM_LBUTTONDOWN:
      SetFocus(hwnd);
      s->selStart = s->selEnd = GetWindowTextLength(hwnd);
      return 0;
    case WM_SETFOCUS:
      notify(hwnd, EN_SETFOCUS);
      // The caret is drawn only while the edit has the focus, so gaining and losing it both need a
      // repaint.
      repaint(hwnd);
      return 0;
    case WM_KILLFOCUS:
      notify(hwnd, EN_KILLFOCUS);
      repaint(hwnd);
      return 0;
    case WM_PAINT: {
      paint(hwnd, readOnly ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT, [&](HDC dc, RECT r) {
        if (GetWindowLong(hwnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE || styleOf(hwnd) & WS_BORDER) frame(dc, r, 0x000000);
        std::u16string text = windowText(hwnd);
        // Two pixels are left free at each side; at least one column is assumed even in a very
        // narrow control.
        int visible = std::max(1, (r.right - 4) / kCharWidth);
        int caret = s->selEnd;
        // Scrolls just far enough to bring the caret into the last column: with 10 visible and the
        // caret at 15, scroll becomes 6 and the caret stands in column 9. The next line handles a
        // caret left of the view.
        if (caret - s->scroll >= visible) s->scroll = caret - visible + 1;
        if (caret < s->scroll) s->scroll = caret;
        // The bound matters because substr throws when its start lies past the end.
        std::u16string shown = text.substr(std::min<std::size_t>(static_cast<std::size_t>(s->scroll), text.size()));
        RECT tr{2, 0, r.right - 2, r.bottom};
        DrawText(dc, shown.c_str(), -1, &tr,
                 (styleOf(hwnd) & ES_MULTILINE) ? DT_WORDBREAK : DT_VCENTER | DT_SINGLELINE);
        if (GetFocus() == hwnd) {
          // Counting columns works because each character of the built-in font is taken to be
          // kCharWidth wide.
          int cx = 2 + (caret - s->scroll) * kCharWidth;
          int cy = (styleOf(hwnd) & ES_MULTILINE) ? 0 : (r.bottom - kCharHeight) / 2;
          fill(dc, RECT{cx, cy, cx + 1, cy + kCharHeight}, GetTextColor(dc));
        }
      });
      return 0;
    }
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace

void registerDialogClass();

void registerBuiltinClasses() {
  static std::once_flag once;
  // Threads that call at the same time wait here until the first has finished, so on return the
  // registration has been carried out.
  std::call_once(once, [] {
    struct {
      const char16_t* name;
      WNDPROC proc;
    } classes[] = {{WC_BUTTON, buttonProc},       {WC_STATIC, staticProc},  {WC_EDIT, editProc},
                   {WC_LISTBOX, listboxProc},     {WC_COMBOBOX, comboProc}, {WC_LISTVIEW, listviewProc},
                   {u"OrvDropList", droplistProc}};
    for (auto& c : classes) {
      WNDCLASS wc{};
      // A global class can be used from any module's instance, which is why no hInstance is set.
      wc.style = CS_GLOBALCLASS;
      wc.lpfnWndProc = c.proc;
      wc.lpszClassName = c.name;
      RegisterClass(&wc);
    }
    registerDialogClass();
  });
}

}  // namespace orv::ui
