// Windows, message queues, timers, dialogs and controls, message boxes, keys, display and process start.
// One message queue per thread; timers run on the clock of compat/ui/host.h. Drawing is in gdi.h.
#pragma once

#include "compat/base/types.h"
#include "compat/kernel/sync.h"  // waits, INFINITE, WAIT_* results
#include "compat/ui/gdi.h"

using ATOM = WORD;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = BOOL (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

#define MAKEINTRESOURCE(i) (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)
#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define GET_X_LPARAM(lp) (static_cast<int>(static_cast<short>(LOWORD(lp))))
#define GET_Y_LPARAM(lp) (static_cast<int>(static_cast<short>(HIWORD(lp))))

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
using LPMSG = MSG*;

struct WNDCLASS {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
};

struct CREATESTRUCT {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};

struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};

struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};

// --- Messages ---
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_SETCURSOR 0x0020
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NOTIFY 0x004E
#define WM_HELP 0x0053
#define WM_SETICON 0x0080
#define WM_NCDESTROY 0x0082
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_INITMENUPOPUP 0x0117
#define WM_CTLCOLORMSGBOX 0x0132
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSCROLLBAR 0x0137
#define WM_CTLCOLORSTATIC 0x0138
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSEWHEEL 0x020A
#define WHEEL_DELTA 120
#define GET_WHEEL_DELTA_WPARAM(w) (static_cast<short>(HIWORD(w)))
#define WM_DEVICECHANGE 0x0219
#define WM_HOTKEY 0x0312
#define WM_USER 0x0400
#define WM_APP 0x8000

#define SC_MINIMIZE 0xF020
#define SC_CLOSE 0xF060
#define SC_RESTORE 0xF120
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define MK_LBUTTON 0x0001

// --- Peek, wait ---
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002
#define QS_KEY 0x0001
#define QS_MOUSEMOVE 0x0002
#define QS_MOUSEBUTTON 0x0004
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_POSTMESSAGE 0x0008
#define QS_TIMER 0x0010
#define QS_PAINT 0x0020
#define QS_SENDMESSAGE 0x0040
#define QS_HOTKEY 0x0080
#define QS_INPUT (QS_MOUSE | QS_KEY)
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
#define QS_ALLINPUT (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_SENDMESSAGE)

// --- Window styles ---
#define WS_OVERLAPPED 0x00000000u
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_MINIMIZE 0x20000000u
#define WS_VISIBLE 0x10000000u
#define WS_DISABLED 0x08000000u
#define WS_CLIPSIBLINGS 0x04000000u
#define WS_CLIPCHILDREN 0x02000000u
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_DLGFRAME 0x00400000u
#define WS_VSCROLL 0x00200000u
#define WS_HSCROLL 0x00100000u
#define WS_SYSMENU 0x00080000u
#define WS_THICKFRAME 0x00040000u
#define WS_GROUP 0x00020000u
#define WS_TABSTOP 0x00010000u
#define WS_OVERLAPPEDWINDOW (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME)
#define WS_EX_TOPMOST 0x00000008u
#define WS_EX_TRANSPARENT 0x00000020u  // a static picture: its background colour is not drawn
#define WS_EX_CLIENTEDGE 0x00000200u
#define WS_EX_WINDOWEDGE 0x00000100u
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_GLOBALCLASS 0x4000
#define CW_USEDEFAULT (static_cast<int>(0x80000000u))

#define GWL_WNDPROC (-4)
#define GWL_HINSTANCE (-6)
#define GWL_HWNDPARENT (-8)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define GWL_ID (-12)
#define GWLP_WNDPROC GWL_WNDPROC
#define GWLP_USERDATA GWL_USERDATA
#define GWLP_ID GWL_ID
#define DWL_MSGRESULT 0
#define DWL_DLGPROC 4
#define DWL_USER 8

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWNA 8
#define SW_RESTORE 9

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define HWND_TOP (reinterpret_cast<HWND>(0))
#define HWND_TOPMOST (reinterpret_cast<HWND>(-1))

#define GW_HWNDFIRST 0
#define GW_HWNDNEXT 2
#define GW_OWNER 4
#define GW_CHILD 5

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SPI_GETWORKAREA 48

#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_WINDOW 5
#define COLOR_WINDOWTEXT 8
#define COLOR_BTNFACE 15
#define COLOR_BTNTEXT 18
#define COLOR_STATIC 25
#define COLOR_STATICTEXT 26

#define IDC_ARROW MAKEINTRESOURCE(32512)
#define IDC_WAIT MAKEINTRESOURCE(32514)
#define IDI_APPLICATION MAKEINTRESOURCE(32512)

// --- Dialogs and controls ---
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

#define DS_MODALFRAME 0x80L
#define DS_SETFONT 0x40L
#define DS_CENTER 0x0800L
#define DS_NOIDLEMSG 0x100L
#define DS_CONTROL 0x0400L

#define BS_PUSHBUTTON 0x0
#define BS_DEFPUSHBUTTON 0x1
#define BS_CHECKBOX 0x2
#define BS_AUTOCHECKBOX 0x3
#define BS_RADIOBUTTON 0x4
#define BS_3STATE 0x5
#define BS_AUTO3STATE 0x6
#define BS_GROUPBOX 0x7
#define BS_AUTORADIOBUTTON 0x9
#define BS_OWNERDRAW 0xB
#define BS_TYPEMASK 0xF
#define BS_CENTER 0x300
#define BS_MULTILINE 0x2000
#define BST_UNCHECKED 0
#define BST_CHECKED 1
#define BST_INDETERMINATE 2
#define BST_PUSHED 4
#define BST_FOCUS 8

#define ES_LEFT 0x0
#define ES_MULTILINE 0x4
#define ES_AUTOVSCROLL 0x40
#define ES_AUTOHSCROLL 0x80
#define ES_READONLY 0x800
#define ES_WANTRETURN 0x1000

#define SS_LEFT 0x0
#define SS_CENTER 0x1
#define SS_RIGHT 0x2
#define SS_BITMAP 0xE
#define SS_NOPREFIX 0x80  // the text is shown as written: no "&" marks a key
#define SS_CENTERIMAGE 0x200
#define SS_NOTIFY 0x100

#define LBS_NOTIFY 0x1
#define LBS_SORT 0x2
#define LBS_MULTIPLESEL 0x8
#define LBS_HASSTRINGS 0x40
#define LBS_EXTENDEDSEL 0x800
#define LBS_STANDARD (LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER)

#define CBS_SIMPLE 0x1
#define CBS_DROPDOWN 0x2
#define CBS_DROPDOWNLIST 0x3
#define CBS_SORT 0x100
#define CBS_HASSTRINGS 0x200

#define LVS_ICON 0x0
#define LVS_REPORT 0x1
#define LVS_SMALLICON 0x2
#define LVS_LIST 0x3
#define LVS_SINGLESEL 0x4
#define LVS_SHOWSELALWAYS 0x8
#define LVS_AUTOARRANGE 0x100
#define LVS_NOLABELWRAP 0x80
#define LVS_NOCOLUMNHEADER 0x4000

#define BN_CLICKED 0
#define BN_SETFOCUS 6
#define BN_KILLFOCUS 7
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
#define CBN_SELCHANGE 1
#define CBN_DBLCLK 2
#define CBN_SETFOCUS 3
#define CBN_KILLFOCUS 4
#define CBN_DROPDOWN 7
#define CBN_CLOSEUP 8
#define CBN_SELENDOK 9
#define CBN_SELENDCANCEL 10

#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5
#define BM_SETIMAGE 0x00F7
#define STM_SETIMAGE 0x0172
#define STM_GETIMAGE 0x0173
#define IMAGE_BITMAP 0

#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1
#define EM_SCROLLCARET 0x00B7
#define EM_REPLACESEL 0x00C2
#define EM_LIMITTEXT 0x00C5
#define EM_SETLIMITTEXT EM_LIMITTEXT
#define EM_SETREADONLY 0x00CF

#define LB_OKAY 0
#define LB_ERR (-1)
#define LB_ERRSPACE (-2)
#define LB_ADDSTRING 0x0180
#define LB_INSERTSTRING 0x0181
#define LB_DELETESTRING 0x0182
#define LB_RESETCONTENT 0x0184
#define LB_SETSEL 0x0185
#define LB_SETCURSEL 0x0186
#define LB_GETSEL 0x0187
#define LB_GETCURSEL 0x0188
#define LB_GETTEXT 0x0189
#define LB_GETTEXTLEN 0x018A
#define LB_GETCOUNT 0x018B
#define LB_SELECTSTRING 0x018C
#define LB_GETTOPINDEX 0x018E
#define LB_FINDSTRING 0x018F
#define LB_GETSELCOUNT 0x0190
#define LB_GETSELITEMS 0x0191
#define LB_GETHORIZONTALEXTENT 0x0193
#define LB_SETHORIZONTALEXTENT 0x0194
#define LB_SETTOPINDEX 0x0197
#define LB_GETITEMDATA 0x0199
#define LB_SETITEMDATA 0x019A
#define LB_SELITEMRANGE 0x019B
#define LB_FINDSTRINGEXACT 0x01A2

#define CB_OKAY 0
#define CB_ERR (-1)
#define CB_ADDSTRING 0x0143
#define CB_DELETESTRING 0x0144
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_INSERTSTRING 0x014A
#define CB_RESETCONTENT 0x014B
#define CB_FINDSTRING 0x014C
#define CB_SELECTSTRING 0x014D
#define CB_SETCURSEL 0x014E
#define CB_SHOWDROPDOWN 0x014F
#define CB_GETITEMDATA 0x0150
#define CB_SETITEMDATA 0x0151
#define CB_GETDROPPEDSTATE 0x0157
#define CB_FINDSTRINGEXACT 0x0158

// List view (check boxes, small icons, one column of labels).
#define LVM_FIRST 0x1000
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_DELETEITEM (LVM_FIRST + 8)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
#define LVM_SETITEMSTATE (LVM_FIRST + 43)
#define LVM_GETITEMSTATE (LVM_FIRST + 44)
#define LVM_SETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 54)
#define LVM_GETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 55)
#define LVM_INSERTITEM (LVM_FIRST + 77)
#define LVM_GETITEMTEXT (LVM_FIRST + 115)
#define LVM_SETITEMTEXT (LVM_FIRST + 116)
#define LVM_GETNEXTITEM (LVM_FIRST + 12)
#define LVS_EX_CHECKBOXES 0x00000004
#define LVIF_TEXT 0x0001
#define LVIF_PARAM 0x0004
#define LVIF_STATE 0x0008
#define LVIS_FOCUSED 0x0001
#define LVIS_SELECTED 0x0002
#define LVIS_STATEIMAGEMASK 0xF000
#define LVNI_ALL 0x0000
#define LVNI_SELECTED 0x0002
#define INDEXTOSTATEIMAGEMASK(i) (static_cast<UINT>(i) << 12)
struct LVITEM {
  UINT mask;
  int iItem;
  int iSubItem;
  UINT state;
  UINT stateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
  int iIndent;
};
#define ListView_SetExtendedListViewStyle(hwnd, ex) \
  SendMessage((hwnd), LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(ex))
#define ListView_GetItemCount(hwnd) static_cast<int>(SendMessage((hwnd), LVM_GETITEMCOUNT, 0, 0))
#define ListView_GetCheckState(hwnd, i) \
  static_cast<BOOL>(((static_cast<UINT>(SendMessage((hwnd), LVM_GETITEMSTATE, (i), LVIS_STATEIMAGEMASK)) >> 12) - 1))
#define ListView_SetCheckState(hwnd, i, check)                                                      \
  do {                                                                                              \
    LVITEM lvi_{};                                                                                  \
    lvi_.stateMask = LVIS_STATEIMAGEMASK;                                                           \
    lvi_.state = INDEXTOSTATEIMAGEMASK((check) ? 2 : 1);                                            \
    SendMessage((hwnd), LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&lvi_)); \
  } while (0)

// Control classes.
#define WC_BUTTON u"BUTTON"
#define WC_EDIT u"EDIT"
#define WC_STATIC u"STATIC"
#define WC_LISTBOX u"LISTBOX"
#define WC_COMBOBOX u"COMBOBOX"
#define WC_LISTVIEW u"SysListView32"

// Dialog templates are tables in the program's own code. Sizes are dialog units (a quarter of the
// character width horizontally, an eighth of the character height vertically).
struct DLGITEMTEMPLATE_ORV {
  WORD id;
  LPCWSTR className;  // one of the control classes above
  DWORD style;        // WS_CHILD and WS_VISIBLE are added unless hidden is set
  DWORD exStyle;
  short x, y, cx, cy;
  LPCWSTR text;
  const LPCWSTR* items = nullptr;  // list box / combo box entries, null-terminated
  bool hidden = false;
};
struct DLGTEMPLATE_ORV {
  WORD id;
  LPCWSTR title;
  DWORD style;
  short x, y, cx, cy;
  LPCWSTR fontFace;
  WORD fontPoints;
  const DLGITEMTEMPLATE_ORV* items;
  int itemCount;
};
using LPCDLGTEMPLATE = const DLGTEMPLATE_ORV*;

// Menus. Menu resources are tables in the program's own code, registered by id like dialog
// templates: a menu bar of pop-up menus, each a list of items (an item with id 0 and no text is a
// separator).
#define MF_STRING 0x0000
#define MF_BYCOMMAND 0x0000
#define MF_UNCHECKED 0x0000
#define MF_CHECKED 0x0008
#define MF_POPUP 0x0010
#define MF_BYPOSITION 0x0400
#define MF_SEPARATOR 0x0800
struct MENUITEM_ORV {
  UINT id;
  LPCWSTR text;
};
struct MENUPOPUP_ORV {
  LPCWSTR text;
  const MENUITEM_ORV* items;
  int itemCount;
};
struct MENUTEMPLATE_ORV {
  WORD id;
  const MENUPOPUP_ORV* popups;
  int popupCount;
};

// Message boxes.
#define MB_OK 0x0
#define MB_OKCANCEL 0x1
#define MB_ABORTRETRYIGNORE 0x2
#define MB_YESNOCANCEL 0x3
#define MB_YESNO 0x4
#define MB_RETRYCANCEL 0x5
#define MB_TYPEMASK 0xF
#define MB_ICONHAND 0x10
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x20
#define MB_ICONEXCLAMATION 0x30
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION 0x40
#define MB_DEFBUTTON1 0x0
#define MB_DEFBUTTON2 0x100
#define MB_DEFBUTTON3 0x200
#define MB_DEFMASK 0xF00
#define MB_APPLMODAL 0x0
#define MB_SETFOREGROUND 0x10000
#define MB_TOPMOST 0x40000

// Keys.
#define VK_LBUTTON 0x01
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_F1 0x70
#define KEYEVENTF_EXTENDEDKEY 0x1
#define KEYEVENTF_KEYUP 0x2
#define KEYEVENTF_SILENT 0x4

// Processes.
struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
struct STARTUPINFO {
  DWORD cb;
};

// --- Window classes and windows ---
ORV_UI_API ATOM RegisterClass(const WNDCLASS* wc);
ORV_UI_API BOOL UnregisterClass(LPCWSTR className, HINSTANCE instance);
ORV_UI_API BOOL GetClassInfo(HINSTANCE instance, LPCWSTR className, WNDCLASS* wc);
ORV_UI_API HWND CreateWindowEx(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width,
                               int height, HWND parent, HMENU menuOrId, HINSTANCE instance, LPVOID param);
ORV_UI_API HWND CreateWindow(LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width, int height,
                             HWND parent, HMENU menuOrId, HINSTANCE instance, LPVOID param);
ORV_UI_API BOOL DestroyWindow(HWND hwnd);
ORV_UI_API BOOL IsWindow(HWND hwnd);
ORV_UI_API LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
ORV_UI_API LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
ORV_UI_API LONG_PTR GetWindowLong(HWND hwnd, int index);
ORV_UI_API LONG_PTR SetWindowLong(HWND hwnd, int index, LONG_PTR value);
ORV_UI_API LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
ORV_UI_API LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);
ORV_UI_API int GetClassName(HWND hwnd, LPWSTR buffer, int max);
ORV_UI_API HWND FindWindow(LPCWSTR className, LPCWSTR title);
ORV_UI_API HWND GetParent(HWND hwnd);
ORV_UI_API HWND GetWindow(HWND hwnd, UINT relation);
ORV_UI_API DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);
ORV_UI_API BOOL ShowWindow(HWND hwnd, int command);
ORV_UI_API BOOL IsWindowVisible(HWND hwnd);
ORV_UI_API BOOL EnableWindow(HWND hwnd, BOOL enable);
ORV_UI_API BOOL IsWindowEnabled(HWND hwnd);
ORV_UI_API BOOL UpdateWindow(HWND hwnd);
ORV_UI_API BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
ORV_UI_API BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags);
ORV_UI_API BOOL GetWindowRect(HWND hwnd, RECT* rect);
ORV_UI_API BOOL GetClientRect(HWND hwnd, RECT* rect);
ORV_UI_API BOOL ClientToScreen(HWND hwnd, POINT* pt);
ORV_UI_API BOOL ScreenToClient(HWND hwnd, POINT* pt);
ORV_UI_API BOOL SetWindowText(HWND hwnd, LPCWSTR text);
ORV_UI_API int GetWindowText(HWND hwnd, LPWSTR buffer, int max);
ORV_UI_API int GetWindowTextLength(HWND hwnd);
ORV_UI_API HWND SetFocus(HWND hwnd);
ORV_UI_API HWND GetFocus();
ORV_UI_API HWND SetActiveWindow(HWND hwnd);
ORV_UI_API HWND GetActiveWindow();
ORV_UI_API BOOL SetForegroundWindow(HWND hwnd);
ORV_UI_API HWND GetForegroundWindow();
ORV_UI_API BOOL BringWindowToTop(HWND hwnd);
ORV_UI_API HWND SetCapture(HWND hwnd);
ORV_UI_API BOOL ReleaseCapture();
ORV_UI_API HWND GetCapture();
ORV_UI_API HWND WindowFromPoint(POINT pt);

// --- Painting ---
ORV_UI_API HDC GetDC(HWND hwnd);
ORV_UI_API HDC GetWindowDC(HWND hwnd);
ORV_UI_API int ReleaseDC(HWND hwnd, HDC dc);
ORV_UI_API HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
ORV_UI_API BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
ORV_UI_API BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
ORV_UI_API BOOL ValidateRect(HWND hwnd, const RECT* rect);
ORV_UI_API BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);
ORV_UI_API COLORREF GetSysColor(int index);
ORV_UI_API HBRUSH GetSysColorBrush(int index);

// --- Messages ---
ORV_UI_API LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
ORV_UI_API BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
ORV_UI_API BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
ORV_UI_API BOOL GetMessage(MSG* msg, HWND hwnd, UINT first, UINT last);
ORV_UI_API BOOL PeekMessage(MSG* msg, HWND hwnd, UINT first, UINT last, UINT remove);
ORV_UI_API BOOL TranslateMessage(const MSG* msg);
ORV_UI_API LRESULT DispatchMessage(const MSG* msg);
ORV_UI_API void PostQuitMessage(int exitCode);
ORV_UI_API BOOL WaitMessage();
ORV_UI_API DWORD GetQueueStatus(UINT flags);
ORV_UI_API DWORD GetMessagePos();
ORV_UI_API LONG GetMessageTime();
// Waits for kernel objects (compat/kernel handles) or for input of the given kinds; WAIT_OBJECT_0 + count
// means input. A sent message is answered while waiting.
ORV_UI_API DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms, DWORD wakeMask);
ORV_UI_API DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD ms, DWORD wakeMask, DWORD flags);

// --- Timers ---
ORV_UI_API UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
ORV_UI_API BOOL KillTimer(HWND hwnd, UINT_PTR id);

// --- Dialogs ---
// Templates are found by id: register the program's tables once (or pass one directly to the
// ...Indirect calls).
ORV_UI_API void RegisterDialogTemplate(HINSTANCE instance, const DLGTEMPLATE_ORV* tmpl);
ORV_UI_API const DLGTEMPLATE_ORV* FindDialogTemplate(HINSTANCE instance, LPCWSTR name);
ORV_UI_API INT_PTR DialogBoxParam(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param);
ORV_UI_API INT_PTR DialogBoxIndirectParam(HINSTANCE instance, LPCDLGTEMPLATE tmpl, HWND parent, DLGPROC proc,
                                          LPARAM param);
ORV_UI_API HWND CreateDialogParam(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param);
ORV_UI_API HWND CreateDialogIndirectParam(HINSTANCE instance, LPCDLGTEMPLATE tmpl, HWND parent, DLGPROC proc,
                                          LPARAM param);
ORV_UI_API BOOL EndDialog(HWND dlg, INT_PTR result);
ORV_UI_API BOOL IsDialogMessage(HWND dlg, MSG* msg);
ORV_UI_API LRESULT DefDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
ORV_UI_API HWND GetDlgItem(HWND dlg, int id);
ORV_UI_API int GetDlgCtrlID(HWND hwnd);
ORV_UI_API LRESULT SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam);
ORV_UI_API BOOL SetDlgItemText(HWND dlg, int id, LPCWSTR text);
ORV_UI_API UINT GetDlgItemText(HWND dlg, int id, LPWSTR buffer, int max);
ORV_UI_API BOOL SetDlgItemInt(HWND dlg, int id, UINT value, BOOL isSigned);
ORV_UI_API UINT GetDlgItemInt(HWND dlg, int id, BOOL* ok, BOOL isSigned);
ORV_UI_API BOOL CheckDlgButton(HWND dlg, int id, UINT check);
ORV_UI_API UINT IsDlgButtonChecked(HWND dlg, int id);
ORV_UI_API BOOL CheckRadioButton(HWND dlg, int first, int last, int check);
ORV_UI_API BOOL MapDialogRect(HWND dlg, RECT* rect);
ORV_UI_API LONG GetDialogBaseUnits();
ORV_UI_API int MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
ORV_UI_API BOOL MessageBeep(UINT type);

// --- Menus ---
ORV_UI_API void RegisterMenuTemplate(HINSTANCE instance, const MENUTEMPLATE_ORV* tmpl);
// A new menu bar built from the registered template; null when there is none.
ORV_UI_API HMENU LoadMenu(HINSTANCE instance, LPCWSTR name);
ORV_UI_API HMENU CreateMenu();
ORV_UI_API HMENU CreatePopupMenu();
// MF_STRING with a command id, MF_SEPARATOR, or MF_POPUP with the pop-up menu as id (it then belongs
// to this menu and is destroyed with it).
ORV_UI_API BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCWSTR text);
ORV_UI_API BOOL DestroyMenu(HMENU menu);
ORV_UI_API BOOL IsMenu(HMENU menu);
ORV_UI_API int GetMenuItemCount(HMENU menu);
// The command id of the item at a position; (UINT)-1 for a pop-up or a position out of range.
ORV_UI_API UINT GetMenuItemID(HMENU menu, int position);
ORV_UI_API HMENU GetSubMenu(HMENU menu, int position);
// Items are found by position (MF_BYPOSITION) or by command id, in this menu and its pop-ups.
ORV_UI_API int GetMenuString(HMENU menu, UINT item, LPWSTR buffer, int max, UINT flags);
// Returns the item's previous check state, or (DWORD)-1 when there is no such item.
ORV_UI_API DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
// MF_CHECKED, MF_SEPARATOR, MF_POPUP bits of the item; (UINT)-1 when there is no such item.
ORV_UI_API UINT GetMenuState(HMENU menu, UINT item, UINT flags);

// --- Command bar ---
// A bar along the bottom of its parent's client area that shows a menu bar: a tap on a menu's name
// opens its items above the bar, a tap on an item closes them and posts WM_COMMAND with the item's id
// to the parent, a tap elsewhere just closes them. Checked items show a check mark.
ORV_UI_API HWND CommandBar_Create(HINSTANCE instance, HWND parent, int id);
// Loads the menu resource into the bar (which owns it from then on).
ORV_UI_API BOOL CommandBar_InsertMenubarEx(HWND bar, HINSTANCE instance, LPCWSTR menuName, WORD button);
ORV_UI_API HMENU CommandBar_GetMenu(HWND bar, WORD button);
ORV_UI_API int CommandBar_Height(HWND bar);
ORV_UI_API BOOL CommandBar_Destroy(HWND bar);

// --- Resources (compat/kernel/resource.h) ---
// A bitmap resource as a new bitmap in its own depth (16x16 at 8 bits stays so); null when there is
// none or it is damaged.
ORV_UI_API HBITMAP LoadBitmap(HINSTANCE instance, LPCWSTR name);
// A string resource copied into buffer (at most max - 1 characters, terminated); answers the characters
// copied, 0 when there is none.
ORV_UI_API int LoadString(HINSTANCE instance, UINT id, LPWSTR buffer, int max);

// --- Cursors, icons, metrics ---
ORV_UI_API HCURSOR LoadCursor(HINSTANCE instance, LPCWSTR name);
ORV_UI_API HCURSOR SetCursor(HCURSOR cursor);
// The cursor last set (null before any).
ORV_UI_API HCURSOR GetCursor();
ORV_UI_API BOOL GetCursorPos(POINT* pt);
ORV_UI_API HICON LoadIcon(HINSTANCE instance, LPCWSTR name);
ORV_UI_API int GetSystemMetrics(int index);
ORV_UI_API BOOL SystemParametersInfo(UINT action, UINT param, void* out, UINT winIni);

// --- Keys ---
// A synthesised key event; recorded (the keep-awake event of the player is one).
ORV_UI_API void keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR extra);
ORV_UI_API SHORT GetKeyState(int vk);
ORV_UI_API SHORT GetAsyncKeyState(int vk);
ORV_UI_API BOOL RegisterHotKey(HWND hwnd, int id, UINT modifiers, UINT vk);
ORV_UI_API BOOL UnregisterHotKey(HWND hwnd, int id);

// --- Processes ---
ORV_UI_API BOOL CreateProcess(LPCWSTR program, LPCWSTR commandLine, void* processAttrs, void* threadAttrs, BOOL inherit,
                              DWORD flags, LPVOID env, LPCWSTR dir, STARTUPINFO* startup, PROCESS_INFORMATION* info);
