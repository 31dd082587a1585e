// Dialogs built from templates written as tables, the modal loop, dialog items and message boxes.
#include <algorithm>
#include <map>
#include <mutex>

#include "window_internal.h"

namespace orv::ui {

namespace {

// Kept in the window's control-data slot. EndDialog writes `ended` and `result`, and the modal
// loop in DialogBoxIndirectParam reads them before each wait for a message.
struct DialogState {
  bool ended = false;
  INT_PTR result = 0;
  HWND defaultFocus = nullptr;
};

constexpr const char16_t* kDialogClass = u"#32770";

// The class is checked before the cast because other controls keep records of their own types in
// the same slot. The record is made on first request. DefDlgProc and the modal loop take a null
// answer to mean that the dialog is gone.
DialogState* dialogState(HWND dlg) {
  WindowData* w = windowData(dlg);
  if (!w || w->className != kDialogClass) return nullptr;
  auto& p = windowControlData(dlg);
  if (!p) p = std::make_shared<DialogState>();
  return static_cast<DialogState*>(p.get());
}

// Guards the map below, which is built on first use, so a template can be registered during static
// initialisation whatever the order of the source files.
std::mutex g_templatesMutex;
std::map<WORD, const DLGTEMPLATE_ORV*>& templates() {
  static std::map<WORD, const DLGTEMPLATE_ORV*> t;
  return t;
}

// Dialog units to pixels: 4 horizontal units make one character width and 8 vertical units one
// character height. Integer division drops the fraction, so duX(148) is exactly 37 * kCharWidth,
// while duX(1) is a quarter of a width rounded down.
int duX(int v) { return v * kCharWidth / 4; }
int duY(int v) { return v * kCharHeight / 8; }

// Message boxes are dialogs of our own.
struct BoxSpec {
  std::u16string caption, text;
  UINT type;
};

}  // namespace

LRESULT CALLBACK dialogWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefDlgProc(hwnd, msg, wParam, lParam);
}

void registerDialogClass() {
  WNDCLASS wc{};
  wc.style = CS_GLOBALCLASS;
  wc.lpfnWndProc = dialogWindowProc;
  wc.lpszClassName = kDialogClass;
  // Room for the dialog's own slots, among them DWL_DLGPROC and DWL_MSGRESULT, which DefDlgProc
  // reads and writes.
  wc.cbWndExtra = 3 * sizeof(LONG_PTR);
  RegisterClass(&wc);
}

}  // namespace orv::ui

using namespace orv::ui;

// Keeps the pointer, not a copy, so the template must outlive its last use. A second template with
// the same id replaces the first.
void RegisterDialogTemplate(HINSTANCE, const DLGTEMPLATE_ORV* tmpl) {
  if (!tmpl) return;
  std::lock_guard<std::mutex> lock(g_templatesMutex);
  templates()[tmpl->id] = tmpl;
}

// Finds templates by integer id, as MAKEINTRESOURCE makes them. A string name gives null, which
// DialogBoxParam turns into -1 and CreateDialogParam into a null window.
const DLGTEMPLATE_ORV* FindDialogTemplate(HINSTANCE, LPCWSTR name) {
  if (!name || !IS_INTRESOURCE(name)) return nullptr;
  std::lock_guard<std::mutex> lock(g_templatesMutex);
  auto it = templates().find(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)));
  return it == templates().end() ? nullptr : it->second;
}

// The dialog procedure sees each message first, and the switch below handles what it declines. A
// window that is not a dialog goes straight to DefWindowProc.
LRESULT DefDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  DialogState* s = dialogState(dlg);
  if (!s) return DefWindowProc(dlg, msg, wParam, lParam);
  auto proc = reinterpret_cast<DLGPROC>(GetWindowLong(dlg, DWL_DLGPROC));
  if (proc) {
    // Cleared before the call, so a procedure that handles the message without setting a result
    // answers 0 and not the value left by an earlier message.
    SetWindowLong(dlg, DWL_MSGRESULT, 0);
    BOOL handled = proc(dlg, msg, wParam, lParam);
    // The procedure may have destroyed the dialog, and then there is no DWL_MSGRESULT left to
    // read.
    if (!dialogState(dlg)) return handled;
    if (handled) {
      // These messages answer with the procedure's own result; the rest with DWL_MSGRESULT.
      if (isCtlColorMessage(msg) || msg == WM_INITDIALOG) return handled;
      return GetWindowLong(dlg, DWL_MSGRESULT);
    }
  }
  switch (msg) {
    // Closing becomes a posted Cancel command, so the dialog procedure decides whether the dialog
    // ends.
    case WM_CLOSE: PostMessage(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); return 0;
    case WM_ERASEBKGND: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      // The dialog asks itself for its colour, which lets its procedure supply the brush; with no
      // brush the background is white.
      auto brush = reinterpret_cast<HBRUSH>(SendMessage(dlg, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(dlg)));
      RECT r;
      GetClientRect(dlg, &r);
      FillRect(dc, &r, brush ? brush : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      return 1;
    }
    case WM_INITDIALOG: return TRUE;
    case WM_COMMAND: return 0;  // the dialog procedure decides; nothing ends a dialog by default
    default: return DefWindowProc(dlg, msg, wParam, lParam);
  }
}

// Builds the window hidden, then its controls, then sends WM_INITDIALOG, and shows it last if the
// template has WS_VISIBLE. Returns null if the window or one of its controls can't be made, or if
// the procedure destroys the dialog during set-up.
HWND CreateDialogIndirectParam(HINSTANCE instance, LPCDLGTEMPLATE t, HWND parent, DLGPROC proc, LPARAM param) {
  registerBuiltinClasses();
  if (!t) return nullptr;
  int x = duX(t->x), y = duY(t->y), w = duX(t->cx), h = duY(t->cy);
  DWORD style = t->style & ~static_cast<DWORD>(WS_VISIBLE);
  bool child = (t->style & WS_CHILD) != 0;
  if (!child) {
    // A dialog that is no child is placed from its parent's top left corner, or from the screen's
    // when it has no parent. DS_CENTER overrides both and centres it on the screen, not on the
    // parent.
    RECT pr{0, 0, screenWidth(), screenHeight()};
    if (parent && !(t->style & DS_CENTER)) GetWindowRect(parent, &pr);
    if (t->style & DS_CENTER) {
      x = (screenWidth() - w) / 2;
      y = (screenHeight() - h) / 2;
    } else {
      x += pr.left;
      y += pr.top;
    }
    style |= WS_POPUP;
  }
  HWND dlg = CreateWindowEx(0, kDialogClass, t->title, style, x, y, w, h, parent, nullptr, instance, nullptr);
  if (!dlg) return nullptr;
  dialogState(dlg);
  // Stored after CreateWindowEx, so messages sent during creation get default handling and don't
  // reach the dialog procedure.
  SetWindowLong(dlg, DWL_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  HFONT font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  SendMessage(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  HWND firstFocus = nullptr;
  for (int i = 0; i < t->itemCount; ++i) {
    const DLGITEMTEMPLATE_ORV& it = t->items[i];
    DWORD cs = it.style | WS_CHILD | (it.hidden ? 0 : WS_VISIBLE);
    HWND c = CreateWindowEx(it.exStyle, it.className, it.text ? it.text : u"", cs, duX(it.x), duY(it.y), duX(it.cx),
                            duY(it.cy), dlg, reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(it.id)), instance, nullptr);
    // One control that can't be made gives up the whole dialog. The procedure is already set, so
    // it can get WM_DESTROY without having had WM_INITDIALOG.
    if (!c) {
      DestroyWindow(dlg);
      return nullptr;
    }
    SendMessage(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    std::u16string cls = it.className ? textOf(it.className, -1) : u"";
    // The item list ends at a null pointer. It fills list boxes and combo boxes; for other classes
    // it has no effect.
    for (const LPCWSTR* e = it.items; e && *e; ++e) {
      if (cls == WC_LISTBOX) SendMessage(c, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(*e));
      else if (cls == WC_COMBOBOX) SendMessage(c, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(*e));
    }
    // The first control in template order that is visible, enabled and a tab stop. Without one,
    // the loop below settles for a visible, enabled child that is not static text.
    if (!firstFocus && !it.hidden && !(it.style & WS_DISABLED) && (it.style & WS_TABSTOP)) firstFocus = c;
  }
  if (!firstFocus) {
    for (HWND c : childWindows(dlg))
      if (IsWindowEnabled(c) && (GetWindowLong(c, GWL_STYLE) & WS_VISIBLE) && windowData(c)->className != WC_STATIC) {
        firstFocus = c;
        break;
      }
  }
  if (SendMessage(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstFocus), param) && firstFocus &&
      IsWindow(firstFocus))
    SetFocus(firstFocus);
  if (IsWindow(dlg) && (t->style & WS_VISIBLE)) ShowWindow(dlg, SW_SHOW);
  return IsWindow(dlg) ? dlg : nullptr;
}

HWND CreateDialogParam(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  return CreateDialogIndirectParam(instance, FindDialogTemplate(instance, name), parent, proc, param);
}

// Runs a dialog to its end and returns EndDialog's result, or -1 if it could not be created or was
// destroyed without EndDialog. The template is copied to clear WS_VISIBLE, so a dialog that its
// procedure ends during WM_INITDIALOG is not shown at all.
INT_PTR DialogBoxIndirectParam(HINSTANCE instance, LPCDLGTEMPLATE t, HWND parent, DLGPROC proc, LPARAM param) {
  if (!t) return -1;
  DLGTEMPLATE_ORV visible = *t;
  visible.style &= ~static_cast<DWORD>(WS_VISIBLE);
  HWND dlg = CreateDialogIndirectParam(instance, &visible, parent, proc, param);
  if (!dlg) return -1;
  // Remembers whether the parent was enabled, so a parent that was already disabled, say by an
  // outer dialog, stays so afterwards.
  bool reenable = parent && IsWindowEnabled(parent);
  if (reenable) EnableWindow(parent, FALSE);
  DialogState* s = dialogState(dlg);
  if (s && !s->ended) ShowWindow(dlg, SW_SHOW);
  MSG msg;
  bool quit = false;
  int quitCode = 0;
  // The state is fetched anew on each round because a dispatched message may have ended or
  // destroyed the dialog.
  while ((s = dialogState(dlg)) && !s->ended) {
    if (!GetMessage(&msg, nullptr, 0, 0)) {
      quit = true;
      quitCode = static_cast<int>(msg.wParam);
      break;
    }
    if (!IsDialogMessage(dlg, &msg)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  INT_PTR result = s ? s->result : -1;
  // The parent is enabled before the dialog is destroyed, so that it can take the activation back.
  if (reenable) EnableWindow(parent, TRUE);
  if (IsWindow(dlg)) DestroyWindow(dlg);
  if (parent && IsWindow(parent)) SetActiveWindow(parent);
  if (quit) PostQuitMessage(quitCode);  // the quit belongs to the loop outside
  return result;
}

INT_PTR DialogBoxParam(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
  return DialogBoxIndirectParam(instance, FindDialogTemplate(instance, name), parent, proc, param);
}

// Marks the dialog ended and hides it, but does not destroy it: the modal loop does that once it
// has read the result. It may be called from WM_INITDIALOG, before the loop starts, and the loop
// is then skipped.
BOOL EndDialog(HWND dlg, INT_PTR result) {
  DialogState* s = dialogState(dlg);
  if (!s) return FALSE;
  s->ended = true;
  s->result = result;
  ShowWindow(dlg, SW_HIDE);
  PostMessage(dlg, WM_NULL, 0, 0);  // wakes the modal loop
  return TRUE;
}

// TRUE means the message has been dealt with, dispatching included, so the caller must not
// dispatch it again. Messages for windows other than the dialog and its direct children are left
// to the caller.
BOOL IsDialogMessage(HWND dlg, MSG* msg) {
  if (!msg || !dialogState(dlg)) return FALSE;
  if (msg->hwnd != dlg && !(msg->hwnd && GetParent(msg->hwnd) == dlg)) return FALSE;
  if (msg->message == WM_KEYDOWN) {
    HWND focus = GetFocus();
    // An edit control with ES_WANTRETURN keeps the Return key for its own line breaks.
    bool multilineEdit = focus && windowData(focus) && windowData(focus)->className == WC_EDIT &&
                         (GetWindowLong(focus, GWL_STYLE) & ES_WANTRETURN);
    if (msg->wParam == VK_RETURN && !multilineEdit) {
      SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDOK)));
      return TRUE;
    }
    if (msg->wParam == VK_ESCAPE) {
      SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                  reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDCANCEL)));
      return TRUE;
    }
  }
  TranslateMessage(msg);
  DispatchMessage(msg);
  return TRUE;
}

// Searches direct children and returns the first match, so with duplicate ids the later controls
// can't be reached this way.
HWND GetDlgItem(HWND dlg, int id) {
  for (HWND c : childWindows(dlg))
    if (GetDlgCtrlID(c) == id) return c;
  return nullptr;
}

int GetDlgCtrlID(HWND hwnd) { return static_cast<int>(GetWindowLong(hwnd, GWL_ID)); }

LRESULT SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND c = GetDlgItem(dlg, id);
  return c ? SendMessage(c, msg, wParam, lParam) : 0;
}

BOOL SetDlgItemText(HWND dlg, int id, LPCWSTR text) {
  HWND c = GetDlgItem(dlg, id);
  return c ? SetWindowText(c, text) : FALSE;
}

UINT GetDlgItemText(HWND dlg, int id, LPWSTR buffer, int max) {
  HWND c = GetDlgItem(dlg, id);
  if (!c) {
    // Leaves an empty string, so the caller doesn't read old buffer contents when the control is
    // missing.
    if (buffer && max > 0) buffer[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowText(c, buffer, max));
}

BOOL SetDlgItemInt(HWND dlg, int id, UINT value, BOOL isSigned) {
  // The same bits read two ways: 0xFFFFFFFF is written as "-1" when signed and as "4294967295"
  // when not.
  std::string s = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
  std::u16string w = utf16(s);
  return SetDlgItemText(dlg, id, w.c_str());
}

UINT GetDlgItemInt(HWND dlg, int id, BOOL* ok, BOOL isSigned) {
  char16_t buf[32] = {};
  GetDlgItemText(dlg, id, buf, 32);
  std::string s = utf8(buf);
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  // The whole text must be a number: "12a" and an empty field fail, and "-5" passes only when
  // signed. Failure returns 0, so `ok` is what tells it from a typed 0.
  bool good = !s.empty() && end && *end == 0 && (isSigned || v >= 0);
  if (ok) *ok = good ? TRUE : FALSE;
  return good ? static_cast<UINT>(v) : 0;
}

BOOL CheckDlgButton(HWND dlg, int id, UINT check) {
  HWND c = GetDlgItem(dlg, id);
  if (!c) return FALSE;
  SendMessage(c, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dlg, int id) {
  HWND c = GetDlgItem(dlg, id);
  return c ? static_cast<UINT>(SendMessage(c, BM_GETCHECK, 0, 0)) : 0;
}

// Both ends of the range count, and ids without a control are passed over. A `check` outside the
// range clears the whole group.
BOOL CheckRadioButton(HWND dlg, int first, int last, int check) {
  for (int id = first; id <= last; ++id) CheckDlgButton(dlg, id, id == check ? BST_CHECKED : BST_UNCHECKED);
  return TRUE;
}

LONG GetDialogBaseUnits() { return MAKELONG(kCharWidth, kCharHeight); }

// The four edges are converted one by one, so {0, 0, 4, 8} becomes one character cell.
BOOL MapDialogRect(HWND, RECT* r) {
  if (!r) return FALSE;
  *r = RECT{duX(r->left), duY(r->top), duX(r->right), duY(r->bottom)};
  return TRUE;
}

// --- Message boxes ---
namespace {

struct BoxButtons {
  int ids[3];
  const char16_t* labels[3];
  int count;
};

// The order is the order on screen from left to right, and MessageBox also counts the default
// button by it. An unknown type gets OK alone.
BoxButtons buttonsFor(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, IDCANCEL}, {u"OK", u"Cancel"}, 2};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, IDRETRY, IDIGNORE}, {u"Abort", u"Retry", u"Ignore"}, 3};
    case MB_YESNOCANCEL: return {{IDYES, IDNO, IDCANCEL}, {u"Yes", u"No", u"Cancel"}, 3};
    case MB_YESNO: return {{IDYES, IDNO}, {u"Yes", u"No"}, 2};
    case MB_RETRYCANCEL: return {{IDRETRY, IDCANCEL}, {u"Retry", u"Cancel"}, 2};
    default: return {{IDOK}, {u"OK"}, 1};
  }
}

// The boxes up, innermost last; a signal's thread closes them too.
std::mutex g_openBoxesMutex;
std::vector<HWND> g_openBoxes;

// The lock is released before the caller acts on the box, since messageBoxProc locks the same
// non-recursive mutex.
HWND innermostBox() {
  std::lock_guard<std::mutex> lock(g_openBoxesMutex);
  return g_openBoxes.empty() ? nullptr : g_openBoxes.back();
}

// Enters the box in g_openBoxes while it is up and ends it with the id of the chosen button as the
// result.
BOOL CALLBACK messageBoxProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  if (msg == WM_INITDIALOG) {
    std::lock_guard<std::mutex> lock(g_openBoxesMutex);
    g_openBoxes.push_back(dlg);
    return TRUE;
  }
  if (msg == WM_DESTROY) {
    std::lock_guard<std::mutex> lock(g_openBoxesMutex);
    g_openBoxes.erase(std::remove(g_openBoxes.begin(), g_openBoxes.end(), dlg), g_openBoxes.end());
    return FALSE;
  }
  if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    int id = LOWORD(wParam);
    // Escape and the close button ask for Cancel: a box with OK alone answers OK, as it has no other
    // answer to give.
    if (id == IDCANCEL && !GetDlgItem(dlg, IDCANCEL) && GetDlgItem(dlg, IDOK)) id = IDOK;
    if (id == IDOK || id == IDCANCEL || id == IDYES || id == IDNO || id == IDABORT || id == IDRETRY || id == IDIGNORE) {
      // A box without that button ignores it (Escape on a Yes/No box).
      if (GetDlgItem(dlg, id)) EndDialog(dlg, id);
    }
    return TRUE;
  }
  return FALSE;
}

}  // namespace

namespace orv::ui {
// False when no box is up or the innermost one has no such button; the box then stays open.
bool answerOpenMessageBox(int answer) {
  HWND box = innermostBox();
  if (!box || !GetDlgItem(box, answer)) return false;
  EndDialog(box, answer);
  return true;
}

// Only posts the request, so the box may still be up on return. It takes the Cancel path: a box
// with OK alone answers OK, and a Yes/No box stays open.
bool closeMessageBox() {
  HWND box = innermostBox();
  return box && PostMessage(box, WM_CLOSE, 0, 0);
}
}  // namespace orv::ui

// The answer comes from one waiting in takeMessageBoxAnswer, from the default button when headless
// with no idle hook on this thread, or from a real dialog. In all three cases it is logged before
// it is returned.
int MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  MessageBoxRecord rec{textOf(caption ? caption : u"Error", -1), textOf(text, -1), type, 0};
  BoxButtons b = buttonsFor(type);
  // MB_DEFBUTTON2 is 0x100, which gives index 1. The cap keeps the index on a real button:
  // MB_DEFBUTTON3 on an OK/Cancel box gives 2, cut to 1, Cancel.
  int def = std::min<int>(static_cast<int>((type & MB_DEFMASK) >> 8), b.count - 1);
  int answer;
  if (takeMessageBoxAnswer(&answer)) {
    rec.answer = answer;
  } else if (currentFace() == Face::Headless && !idleHookOnThisThread()) {
    rec.answer = b.ids[def];  // nobody to ask: the default button
  } else {
    // A real dialog: a person (or the script's taps and answers) chooses.
    std::u16string body = rec.text;
    int lines = 1;
    {
      RECT calc{0, 0, 200, 0};
      HDC dc = GetDC(nullptr);
      DrawText(dc, body.c_str(), -1, &calc, DT_WORDBREAK | DT_CALCRECT);
      ReleaseDC(nullptr, dc);
      lines = std::max<int>(1, calc.bottom / kCharHeight);
    }
    // Pixels back to dialog units, the reverse of duY: 8 units a line, so three lines give 24.
    short textH = static_cast<short>((lines * kCharHeight * 8 + kCharHeight - 1) / kCharHeight);
    // The items and the template point into `body` and `rec.caption`, so both strings must stay
    // unchanged until the dialog returns.
    std::vector<DLGITEMTEMPLATE_ORV> items;
    // The message is shown as written, "&" and all.
    items.push_back(DLGITEMTEMPLATE_ORV{0xFFFF, WC_STATIC, SS_LEFT | SS_NOPREFIX, 0, 6, 4, 136, textH, body.c_str()});
    items.push_back(DLGITEMTEMPLATE_ORV{0xFFFE, WC_STATIC, SS_LEFT, 0, 6, 0, 0, 0, u""});
    short bw = 40, gap = 4;
    // Centres the row of buttons in the 148 units: three take 3 * 40 + 2 * 4 = 128, so they start
    // at 10, 54 and 98.
    short total = static_cast<short>(b.count * bw + (b.count - 1) * gap);
    for (int i = 0; i < b.count; ++i)
      items.push_back(DLGITEMTEMPLATE_ORV{
          static_cast<WORD>(b.ids[i]), WC_BUTTON,
          static_cast<DWORD>((i == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP), 0,
          static_cast<short>((148 - total) / 2 + i * (bw + gap)), static_cast<short>(textH + 10), bw, 14, b.labels[i]});
    // With one line of text textH is 8: the buttons run from 18 to 32 and the box is 38 high.
    DLGTEMPLATE_ORV t{
        0, rec.caption.c_str(), WS_POPUP | WS_BORDER | DS_CENTER, 0, 0, 148, static_cast<short>(textH + 30), u"System",
        8, items.data(),        static_cast<int>(items.size())};
    // An owner handle that is no longer a window is dropped, and the box then runs without a
    // parent to disable.
    HWND dlgOwner = owner && IsWindow(owner) ? owner : nullptr;
    rec.answer = static_cast<int>(
        DialogBoxIndirectParam(nullptr, &t, dlgOwner, messageBoxProc, static_cast<LPARAM>(b.ids[def])));
    // Button ids are positive, so -1 (no dialog) and 0 (the program quit while the box was up)
    // become the default button.
    if (rec.answer <= 0) rec.answer = b.ids[def];
  }
  logMessageBox(rec);
  return rec.answer;
}

BOOL MessageBeep(UINT) {
  faceBell();
  return TRUE;
}
