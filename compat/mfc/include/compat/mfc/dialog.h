// The class library's windows on compat/ui: the application object, windows and message maps,
// modal dialogs with data exchange, the control wrappers and AfxMessageBox.
#pragma once

#include <memory>
#include <vector>

#include "compat/mfc/cstring.h"
#include "compat/ui/ui.h"

class CWnd;

// --- Message maps -------------------------------------------------------------------------------
// An entry handles a message (and for WM_COMMAND a notification code and control id); `call` runs
// the member function on the window and fills the result.
struct AFX_MSGMAP_ENTRY {
  UINT message;
  UINT code;
  UINT id;
  LRESULT (*call)(CWnd* wnd, WPARAM wParam, LPARAM lParam);
};
struct AFX_MSGMAP {
  const AFX_MSGMAP* (*base)();
  const AFX_MSGMAP_ENTRY* entries;
};

#define DECLARE_MESSAGE_MAP()                       \
 public:                                            \
  static const AFX_MSGMAP* GetThisMessageMap();     \
  const AFX_MSGMAP* GetMessageMap() const override; \
                                                    \
 private:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                      \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
    using ThisClass = theClass;                                                     \
    using TheBaseClass = baseClass;                                                 \
    static const AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                    \
  { 0, 0, 0, nullptr }                                                       \
  }                                                                          \
  ;                                                                          \
  static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries}; \
  return &map;                                                               \
  }

#define AFX_MSG_CALL(body)                                  \
  [](CWnd* w_, WPARAM wParam_, LPARAM lParam_) -> LRESULT { \
    auto* self_ = static_cast<ThisClass*>(w_);              \
    (void)self_;                                            \
    (void)wParam_;                                          \
    (void)lParam_;                                          \
    body;                                                   \
    return 0;                                               \
  }
#define ON_COMMAND(id, fn) {WM_COMMAND, 0, static_cast<UINT>(id), AFX_MSG_CALL(self_->fn())},
#define ON_CONTROL(code, id, fn) \
  {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), AFX_MSG_CALL(self_->fn())},
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_LBN_DBLCLK(id, fn) ON_CONTROL(LBN_DBLCLK, id, fn)
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(LBN_SELCHANGE, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_WM_TIMER() {WM_TIMER, 0, 0, AFX_MSG_CALL(self_->OnTimer(static_cast<UINT>(wParam_)))},
#define ON_WM_PAINT() {WM_PAINT, 0, 0, AFX_MSG_CALL(self_->OnPaint())},
#define ON_WM_CLOSE() {WM_CLOSE, 0, 0, AFX_MSG_CALL(self_->OnClose())},
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, AFX_MSG_CALL(self_->OnDestroy())},
#define AFX_MOUSE_CALL(fn) \
  AFX_MSG_CALL(self_->fn(static_cast<UINT>(wParam_), CPoint(GET_X_LPARAM(lParam_), GET_Y_LPARAM(lParam_))))
#define ON_WM_LBUTTONDOWN() {WM_LBUTTONDOWN, 0, 0, AFX_MOUSE_CALL(OnLButtonDown)},
#define ON_WM_LBUTTONUP() {WM_LBUTTONUP, 0, 0, AFX_MOUSE_CALL(OnLButtonUp)},
#define ON_WM_MOUSEMOVE() {WM_MOUSEMOVE, 0, 0, AFX_MOUSE_CALL(OnMouseMove)},
// Every WM_CTLCOLOR* message goes to OnCtlColor(CDC*, CWnd*, UINT) with its CTLCOLOR_* kind.
#define AFX_CTLCOLOR_ENTRY(message, kind)                                                    \
  {static_cast<UINT>(message), 0, 0, [](CWnd* w_, WPARAM wp, LPARAM lp) -> LRESULT {         \
     CDC dc_(reinterpret_cast<HDC>(wp));                                                     \
     auto* self_ = static_cast<ThisClass*>(w_);                                              \
     return reinterpret_cast<LRESULT>(                                                       \
         self_->OnCtlColor(&dc_, self_->WindowOfMessage(reinterpret_cast<HWND>(lp)), kind)); \
   }},
#define ON_WM_CTLCOLOR()                                       \
  AFX_CTLCOLOR_ENTRY(WM_CTLCOLORMSGBOX, CTLCOLOR_MSGBOX)       \
  AFX_CTLCOLOR_ENTRY(WM_CTLCOLOREDIT, CTLCOLOR_EDIT)           \
  AFX_CTLCOLOR_ENTRY(WM_CTLCOLORLISTBOX, CTLCOLOR_LISTBOX)     \
  AFX_CTLCOLOR_ENTRY(WM_CTLCOLORBTN, CTLCOLOR_BTN)             \
  AFX_CTLCOLOR_ENTRY(WM_CTLCOLORDLG, CTLCOLOR_DLG)             \
  AFX_CTLCOLOR_ENTRY(WM_CTLCOLORSCROLLBAR, CTLCOLOR_SCROLLBAR) \
  AFX_CTLCOLOR_ENTRY(WM_CTLCOLORSTATIC, CTLCOLOR_STATIC)
#define ON_MESSAGE(message, fn)      \
  {static_cast<UINT>(message), 0, 0, \
   [](CWnd* w_, WPARAM wp, LPARAM lp) -> LRESULT { return static_cast<ThisClass*>(w_)->fn(wp, lp); }},

struct CPoint : POINT {
  CPoint(int px = 0, int py = 0) : POINT{px, py} {}
};

#define CTLCOLOR_MSGBOX 0
#define CTLCOLOR_EDIT 1
#define CTLCOLOR_LISTBOX 2
#define CTLCOLOR_BTN 3
#define CTLCOLOR_DLG 4
#define CTLCOLOR_SCROLLBAR 5
#define CTLCOLOR_STATIC 6

// Flags of CWnd::RunModalLoop.
#define MLF_NOIDLEMSG 0x0001
#define MLF_SHOWONIDLE 0x0004

// --- Drawing objects ----------------------------------------------------------------------------
class CGdiObject {
 public:
  CGdiObject() = default;
  virtual ~CGdiObject() { DeleteObject(); }
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;
  HGDIOBJ m_hObject = nullptr;
  HGDIOBJ GetSafeHandle() const { return m_hObject; }
  BOOL DeleteObject();
};

class CBrush : public CGdiObject {
 public:
  CBrush() = default;
  explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
  BOOL CreateSolidBrush(COLORREF color);
  operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
};

class CFont : public CGdiObject {
 public:
  BOOL CreateFontIndirect(const LOGFONT* font);
  operator HFONT() const { return static_cast<HFONT>(m_hObject); }
};

// A device context the caller owns (or borrows: the destructor releases nothing).
class CDC {
 public:
  explicit CDC(HDC dc = nullptr) : m_hDC(dc) {}
  HDC m_hDC;
  HDC GetSafeHdc() const { return m_hDC; }
  COLORREF SetTextColor(COLORREF color) { return ::SetTextColor(m_hDC, color); }
  COLORREF SetBkColor(COLORREF color) { return ::SetBkColor(m_hDC, color); }
  int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
  HGDIOBJ SelectObject(CGdiObject* object) { return ::SelectObject(m_hDC, object->m_hObject); }
  void FillRect(const RECT* rect, CBrush* brush) { ::FillRect(m_hDC, rect, *brush); }
};

// --- Windows ------------------------------------------------------------------------------------
class CWnd {
 public:
  CWnd() = default;
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd = nullptr;
  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }

  // The window object of a handle this library made or attached; null for others.
  static CWnd* FromHandlePermanent(HWND hwnd);
  BOOL Attach(HWND hwnd);
  HWND Detach();

  // The control with this id, as a window object that lives as long as this window object.
  CWnd* GetDlgItem(int id) const;
  void SetWindowText(LPCTSTR text) { ::SetWindowText(m_hWnd, text); }
  void GetWindowText(CString& text) const;
  int GetWindowTextLength() const { return ::GetWindowTextLength(m_hWnd); }
  void SetDlgItemText(int id, LPCTSTR text) { ::SetDlgItemText(m_hWnd, id, text); }
  BOOL EnableWindow(BOOL enable = TRUE) { return ::EnableWindow(m_hWnd, enable); }
  BOOL ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
  void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(m_hWnd, nullptr, erase); }
  UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr) { return ::SetTimer(m_hWnd, id, elapse, proc); }
  BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
  LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) {
    return ::SendMessage(m_hWnd, msg, wParam, lParam);
  }
  BOOL PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) {
    return ::PostMessage(m_hWnd, msg, wParam, lParam);
  }
  int MessageBox(LPCTSTR text, LPCTSTR caption = nullptr, UINT type = MB_OK);
  BOOL DestroyWindow();
  int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
  // Creates a window of a registered class and attaches it to this object.
  BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y, int width, int height,
                HWND parent, HMENU idOrMenu, LPVOID param = nullptr);
  BOOL SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags) {
    return ::SetWindowPos(m_hWnd, after ? after->m_hWnd : nullptr, x, y, cx, cy, flags);
  }
  BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
  BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
  void UpdateWindow() { ::UpdateWindow(m_hWnd); }
  void GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }
  HICON SetIcon(HICON icon, BOOL big) {
    return reinterpret_cast<HICON>(::SendMessage(m_hWnd, WM_SETICON, big ? 1 : 0, reinterpret_cast<LPARAM>(icon)));
  }

  // A message given to the window before it is dispatched (by the modal loop); true when it was
  // handled and must not be dispatched.
  virtual BOOL PreTranslateMessage(MSG*) { return FALSE; }
  // The class library's colours: black text on white.
  virtual HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
  // The window object of a message's window handle: this one, a permanent one, or a control of this
  // window (its object lives as long as this one); null for others.
  CWnd* WindowOfMessage(HWND hwnd) const;

  // Runs messages until EndModalLoop; the result given there (-1 when WM_QUIT ended the loop, which
  // is then posted again for the loop outside).
  int RunModalLoop(DWORD flags = 0);
  BOOL ContinueModal() const { return continueModal_ ? TRUE : FALSE; }
  void EndModalLoop(int result);

  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
  // Looks the message up in the message maps, the class's own first; false when none handles it.
  virtual bool OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);

 protected:
  bool continueModal_ = false;
  int m_nModalResult = -1;

 private:
  mutable std::vector<std::unique_ptr<CWnd>> items_;
};

// --- Data exchange ------------------------------------------------------------------------------
class CDataExchange {
 public:
  CDataExchange(CWnd* dlg, BOOL saveAndValidate) : m_pDlgWnd(dlg), m_bSaveAndValidate(saveAndValidate) {}
  // The control's handle; a missing control is a fault of the dialog's code and stops the exchange.
  HWND PrepareCtrl(int id);
  void Fail() { failed = true; }
  CWnd* m_pDlgWnd;
  BOOL m_bSaveAndValidate;
  bool failed = false;
};

void DDX_Control(CDataExchange* dx, int id, CWnd& control);
void DDX_Text(CDataExchange* dx, int id, CString& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
// The index of the checked button in the group that starts at this control (-1: none).
void DDX_Radio(CDataExchange* dx, int id, int& value);
void DDX_LBIndex(CDataExchange* dx, int id, int& index);
void DDX_CBIndex(CDataExchange* dx, int id, int& index);
void DDX_CBString(CDataExchange* dx, int id, CString& value);

// --- Dialogs ------------------------------------------------------------------------------------
class CCommandBar;

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT templateId, CWnd* parent = nullptr);
  ~CDialog() override;
  // Runs the dialog until EndDialog; its result, or -1 when the template is unknown.
  virtual INT_PTR DoModal();
  void EndDialog(int result);
  BOOL UpdateData(BOOL saveAndValidate = TRUE);

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  virtual void DoDataExchange(CDataExchange*) {}
  // WM_CLOSE's default handling: the dialog ends as by Cancel.
  void OnClose() { OnCancel(); }

  // The template: by name (an id), else from memory.
  LPCTSTR m_lpszTemplateName;
  LPCDLGTEMPLATE m_lpDialogTemplate = nullptr;
  CWnd* m_pParentWnd;
  // The dialog's command bar object, if one was made (the dialog deletes it).
  CCommandBar* m_pWndEmptyCB = nullptr;

 protected:
  // Creates the dialog modeless from a template, with this object as its window object.
  BOOL CreateDlgIndirect(LPCDLGTEMPLATE tmpl, CWnd* parent);
  // The parent of a modal run: the parent given, else the application's main window (not this one).
  HWND ModalParent() const;
  // After the dialog's window is gone: the objects of its controls let go of their handles.
  void PostModal();

 private:
  static BOOL CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
};

// The command bar of a window: a bar along its bottom that shows a menu bar.
class CCommandBar : public CWnd {
 public:
  BOOL Create(CWnd* parent, UINT id = 1);
  // Loads the menu resource into the bar; the menu (owned by the bar), or null.
  HMENU InsertMenuBar(UINT menuId, int button = 0);
  HMENU GetMenu(int button = 0) const { return ::CommandBar_GetMenu(m_hWnd, static_cast<WORD>(button)); }
};

// --- Controls -----------------------------------------------------------------------------------
class CStatic : public CWnd {};
class CEdit : public CWnd {};

class CButton : public CWnd {
 public:
  int GetCheck() const { return static_cast<int>(::SendMessage(m_hWnd, BM_GETCHECK, 0, 0)); }
  void SetCheck(int check) { ::SendMessage(m_hWnd, BM_SETCHECK, static_cast<WPARAM>(check), 0); }
};

class CListBox : public CWnd {
 public:
  int AddString(LPCTSTR text) { return Send(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)); }
  int InsertString(int index, LPCTSTR text) {
    return Send(LB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
  }
  int DeleteString(int index) { return Send(LB_DELETESTRING, static_cast<WPARAM>(index), 0); }
  void ResetContent() { Send(LB_RESETCONTENT, 0, 0); }
  int GetCount() const { return Send(LB_GETCOUNT, 0, 0); }
  int GetCurSel() const { return Send(LB_GETCURSEL, 0, 0); }
  int SetCurSel(int index) { return Send(LB_SETCURSEL, static_cast<WPARAM>(index), 0); }
  int GetText(int index, CString& text) const;
  int FindStringExact(int start, LPCTSTR text) const {
    return Send(LB_FINDSTRINGEXACT, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text));
  }
  int SetItemData(int index, DWORD_PTR data) {
    return Send(LB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data));
  }
  void SetHorizontalExtent(int extent) { Send(LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(extent), 0); }
  int GetHorizontalExtent() const { return Send(LB_GETHORIZONTALEXTENT, 0, 0); }
  DWORD_PTR GetItemData(int index) const {
    return static_cast<DWORD_PTR>(::SendMessage(m_hWnd, LB_GETITEMDATA, static_cast<WPARAM>(index), 0));
  }

 private:
  int Send(UINT msg, WPARAM w, LPARAM l) const { return static_cast<int>(::SendMessage(m_hWnd, msg, w, l)); }
};

class CComboBox : public CWnd {
 public:
  int AddString(LPCTSTR text) { return Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)); }
  int InsertString(int index, LPCTSTR text) {
    return Send(CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
  }
  int DeleteString(int index) { return Send(CB_DELETESTRING, static_cast<WPARAM>(index), 0); }
  void ResetContent() { Send(CB_RESETCONTENT, 0, 0); }
  int GetCount() const { return Send(CB_GETCOUNT, 0, 0); }
  int GetCurSel() const { return Send(CB_GETCURSEL, 0, 0); }
  int SetCurSel(int index) { return Send(CB_SETCURSEL, static_cast<WPARAM>(index), 0); }
  int GetLBText(int index, CString& text) const;
  int FindStringExact(int start, LPCTSTR text) const {
    return Send(CB_FINDSTRINGEXACT, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(text));
  }

 private:
  int Send(UINT msg, WPARAM w, LPARAM l) const { return static_cast<int>(::SendMessage(m_hWnd, msg, w, l)); }
};

class CListCtrl : public CWnd {
 public:
  DWORD SetExtendedStyle(DWORD style) {
    return static_cast<DWORD>(::SendMessage(m_hWnd, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(style)));
  }
  int InsertItem(int index, LPCTSTR text);
  int GetItemCount() const { return static_cast<int>(::SendMessage(m_hWnd, LVM_GETITEMCOUNT, 0, 0)); }
  BOOL DeleteItem(int index) {
    return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_DELETEITEM, static_cast<WPARAM>(index), 0));
  }
  BOOL DeleteAllItems() { return static_cast<BOOL>(::SendMessage(m_hWnd, LVM_DELETEALLITEMS, 0, 0)); }
  CString GetItemText(int index, int subItem) const;
  // The check box of an item (list views with LVS_EX_CHECKBOXES): state image 2 is checked.
  BOOL GetCheck(int index) const;
  BOOL SetCheck(int index, BOOL check = TRUE);
};

// --- The application ----------------------------------------------------------------------------
class CWinApp {
 public:
  explicit CWinApp(LPCTSTR appName = nullptr);
  virtual ~CWinApp();
  virtual BOOL InitInstance() { return FALSE; }
  virtual int ExitInstance() { return 0; }
  // Starts the program: InitInstance, and ExitInstance's result when it returns (a dialog-based
  // program does its work within InitInstance and returns FALSE).
  int Run(int argc, char** argv);

  CString m_pszAppName;
  CString m_lpCmdLine;  // the arguments after the program's name, separated by blanks
  HINSTANCE m_hInstance = nullptr;
  CWnd* m_pMainWnd = nullptr;
  int m_argc = 0;
  char** m_argv = nullptr;
};

CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
LPCTSTR AfxGetAppName();
// Registers (once) a window class of the given style with the default window procedure; its name.
LPCTSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr, HBRUSH background = nullptr,
                            HICON icon = nullptr);
// A message box owned by the main window with the application's name as its caption.
int AfxMessageBox(LPCTSTR text, UINT type = MB_OK, UINT helpId = 0);
