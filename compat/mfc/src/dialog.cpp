// The class library's windows, dialogs, data exchange, controls and application object.
#include "compat/mfc/dialog.h"

#include <cstdlib>
#include <map>

namespace {

// The window objects of live handles (the user-interface thread's).
std::map<HWND, CWnd*>& permanentMap() {
  // Built at the first call, so it does not depend on the order in which static objects are
  // initialised.
  static std::map<HWND, CWnd*> map;
  return map;
}

// The application object constructed last, or null when there is none; the code below tests it
// before use.
CWinApp* g_app = nullptr;

// Asks for the length, then reads with room for the terminator. The string is cut to the count
// really copied, which may be less than the length announced; a failed read gives an empty string.
CString textOf(HWND hwnd) {
  int n = ::GetWindowTextLength(hwnd);
  std::u16string text(static_cast<std::size_t>(n) + 1, u'\0');
  int got = ::GetWindowText(hwnd, text.data(), n + 1);
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return CString(text);
}

}  // namespace

// --- CWnd ---------------------------------------------------------------------------------------

CWnd::~CWnd() { Detach(); }

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
  auto it = permanentMap().find(hwnd);
  return it == permanentMap().end() ? nullptr : it->second;
}

BOOL CWnd::Attach(HWND hwnd) {
  // An object holds one handle at a time, so a second Attach fails until Detach. A handle that
  // another object already holds is accepted, and the map then points to this object.
  if (!hwnd || m_hWnd) return FALSE;
  m_hWnd = hwnd;
  permanentMap()[hwnd] = this;
  return TRUE;
}

HWND CWnd::Detach() {
  HWND hwnd = m_hWnd;
  if (hwnd) {
    auto it = permanentMap().find(hwnd);
    // The entry may belong to an object attached later to the same handle, and that one must stay
    // findable. The window itself is not destroyed.
    if (it != permanentMap().end() && it->second == this) permanentMap().erase(it);
  }
  m_hWnd = nullptr;
  return hwnd;
}

CWnd* CWnd::GetDlgItem(int id) const {
  HWND item = ::GetDlgItem(m_hWnd, id);
  if (!item) return nullptr;
  // A control already bound to a member, or wrapped by an earlier call, gives that same object; a
  // new wrapper is made only for an unknown handle. The unique_ptr keeps its address stable while
  // items_ grows.
  if (CWnd* known = FromHandlePermanent(item)) return known;
  items_.push_back(std::make_unique<CWnd>());
  items_.back()->Attach(item);
  return items_.back().get();
}

void CWnd::GetWindowText(CString& text) const { text = textOf(m_hWnd); }

int CWnd::MessageBox(LPCTSTR text, LPCTSTR caption, UINT type) {
  return ::MessageBox(m_hWnd, text, caption ? caption : (g_app ? g_app->m_pszAppName.Str().c_str() : u""), type);
}

BOOL CWnd::DestroyWindow() {
  // The handle is not cleared here: a dialog lets go of it in DialogProc on WM_DESTROY, other
  // objects at Detach or in PostModal's sweep.
  HWND hwnd = m_hWnd;
  return hwnd ? ::DestroyWindow(hwnd) : FALSE;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU idOrMenu, LPVOID param) {
  if (m_hWnd) return FALSE;
  HWND hwnd = ::CreateWindowEx(exStyle, className, windowName, style, x, y, width, height, parent, idOrMenu,
                               AfxGetInstanceHandle(), param);
  // Attached only after creation has returned, so messages sent during creation do not find this
  // object in the map.
  return hwnd ? Attach(hwnd) : FALSE;
}

HBRUSH CWnd::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  // The seven colour messages follow one another in the order of the CTLCOLOR_ kinds, so the sum
  // restores the message: CTLCOLOR_STATIC, 6, gives WM_CTLCOLORSTATIC.
  return reinterpret_cast<HBRUSH>(::DefWindowProc(m_hWnd, WM_CTLCOLORMSGBOX + ctlColor,
                                                  reinterpret_cast<WPARAM>(dc ? dc->m_hDC : nullptr),
                                                  reinterpret_cast<LPARAM>(wnd ? wnd->m_hWnd : nullptr)));
}

CWnd* CWnd::WindowOfMessage(HWND hwnd) const {
  if (!hwnd) return nullptr;
  if (hwnd == m_hWnd) return const_cast<CWnd*>(this);
  if (CWnd* known = FromHandlePermanent(hwnd)) return known;
  if (m_hWnd && ::GetParent(hwnd) == m_hWnd) {
    CWnd* item = GetDlgItem(::GetDlgCtrlID(hwnd));
    // Several controls may share an id, and the lookup by id finds just one of them; the handle is
    // compared so that a wrong control is never returned.
    if (item && item->m_hWnd == hwnd) return item;
  }
  return nullptr;
}

// continueModal_ must be set before the call: it is not set here, and when false the stored result
// comes back at once. The loop fetches messages for all windows of the thread, not just this one.
// Of the flags, only MLF_SHOWONIDLE is looked at.
int CWnd::RunModalLoop(DWORD flags) {
  bool shown = !(flags & MLF_SHOWONIDLE);
  MSG msg;
  while (continueModal_) {
    // The window shows once everything that was waiting has been handled.
    if (!shown && !::PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      ShowWindow(SW_SHOWNORMAL);
      UpdateWindow();
      shown = true;
    }
    if (!::GetMessage(&msg, nullptr, 0, 0)) {
      ::PostQuitMessage(static_cast<int>(msg.wParam));  // the quit belongs to the loop outside
      m_nModalResult = -1;
      continueModal_ = false;
      break;
    }
    bool handled = false;
    // Offers the message to the window objects from the target upwards, for example an edit
    // control and then its dialog. The walk ends when one handles it, after this window, or after
    // a window that is not a child.
    for (HWND h = msg.hwnd; h && !handled; h = (::GetWindowLong(h, GWL_STYLE) & WS_CHILD) ? ::GetParent(h) : nullptr) {
      if (CWnd* wnd = FromHandlePermanent(h)) handled = wnd->PreTranslateMessage(&msg) != FALSE;
      if (h == m_hWnd) break;
    }
    if (handled) continue;
    // IsDialogMessage dispatches what it accepts, such as Tab and Enter, so such a message must
    // not be dispatched again. The handle is null when a handler has destroyed the dialog and the
    // loop is still running.
    if (!m_hWnd || !::IsDialogMessage(m_hWnd, &msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessage(&msg);
    }
  }
  return m_nModalResult;
}

void CWnd::EndModalLoop(int result) {
  // The loop tests the flag only between messages and otherwise waits in GetMessage, hence the
  // posted message. The window is neither hidden nor destroyed here.
  m_nModalResult = result;
  continueModal_ = false;
  if (m_hWnd) ::PostMessage(m_hWnd, WM_NULL, 0, 0);  // wakes the loop
}

// The root of each chain of maps: its null base ends the walk in OnWndMsg, and its only entry is
// the end marker.
const AFX_MSGMAP* CWnd::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
  static const AFX_MSGMAP map = {nullptr, entries};
  return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

bool CWnd::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // Goes from the most derived map to the base maps and stops at the first match, so a derived
  // class's entry replaces a base one for the same message. Without a match, result is left as it
  // was.
  for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->base ? map->base() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->entries; e->call; ++e) {
      if (e->message != msg) continue;
      // The high word holds the notification code and the low word the id. A click on button 1
      // arrives as 0x00000001 and matches code 0, id 1; a notification with code 1 from that
      // control arrives as 0x00010001 and does not.
      if (msg == WM_COMMAND && (e->code != HIWORD(wParam) || e->id != LOWORD(wParam))) continue;
      *result = e->call(this, wParam, lParam);
      return true;
    }
  }
  return false;
}

// --- Data exchange ------------------------------------------------------------------------------

HWND CDataExchange::PrepareCtrl(int id) {
  HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
  // Only the flag is set: the calling DDX function returns without touching its variable, the
  // later ones still run, and UpdateData returns FALSE at the end.
  if (!control) failed = true;
  return control;
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  // Binds once, whatever the direction of the exchange, so repeated UpdateData calls are harmless
  // to the binding. PostModal clears the handle, which lets the next run bind the new control.
  if (control.m_hWnd) return;
  if (HWND hwnd = dx->PrepareCtrl(id)) control.Attach(hwnd);
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  HWND hwnd = dx->PrepareCtrl(id);
  if (!hwnd) return;
  if (dx->m_bSaveAndValidate) value = textOf(hwnd);
  else ::SetWindowText(hwnd, value);
}

void DDX_Text(CDataExchange* dx, int id, int& value) {
  HWND hwnd = dx->PrepareCtrl(id);
  if (!hwnd) return;
  if (!dx->m_bSaveAndValidate) {
    std::string n = std::to_string(value);
    ::SetWindowText(hwnd, std::u16string(n.begin(), n.end()).c_str());
    return;
  }
  std::u16string text = textOf(hwnd).Str();
  std::string narrow(text.begin(), text.end());
  char* end = nullptr;
  long v = std::strtol(narrow.c_str(), &end, 10);
  // The whole text must be a number: " 12" passes because strtol skips leading blanks, while "12 "
  // and an empty text are refused. On refusal the variable keeps its old value.
  if (narrow.empty() || *end) {
    ::MessageBox(dx->m_pDlgWnd->m_hWnd, u"Please enter an integer.", u"", MB_OK);
    dx->Fail();
    return;
  }
  value = static_cast<int>(v);
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
  HWND hwnd = dx->PrepareCtrl(id);
  if (!hwnd) return;
  if (dx->m_bSaveAndValidate) value = static_cast<int>(::SendMessage(hwnd, BM_GETCHECK, 0, 0));
  else ::SendMessage(hwnd, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

void DDX_Radio(CDataExchange* dx, int id, int& value) {
  HWND first = dx->PrepareCtrl(id);
  if (!first) return;
  // Stays -1 when no button of the group is checked.
  if (dx->m_bSaveAndValidate) value = -1;
  int index = 0;
  for (HWND b = first; b; b = ::GetWindow(b, GW_HWNDNEXT), ++index) {
    LONG_PTR style = ::GetWindowLong(b, GWL_STYLE);
    // The group reaches up to the next control with WS_GROUP; the first control is exempt because
    // it normally carries that style itself. Writing value 1 to three radio buttons clears the
    // first, checks the second and clears the third; -1 clears them all.
    if (b != first && (style & WS_GROUP)) break;
    UINT type = static_cast<UINT>(style) & BS_TYPEMASK;
    if (type != BS_RADIOBUTTON && type != BS_AUTORADIOBUTTON) continue;
    if (dx->m_bSaveAndValidate) {
      if (::SendMessage(b, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
    } else {
      ::SendMessage(b, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
    }
  }
}

// An index of -1 means no selection in both directions: reading gives it, and writing it clears
// the selection. DDX_CBIndex works the same way.
void DDX_LBIndex(CDataExchange* dx, int id, int& index) {
  HWND hwnd = dx->PrepareCtrl(id);
  if (!hwnd) return;
  if (dx->m_bSaveAndValidate) index = static_cast<int>(::SendMessage(hwnd, LB_GETCURSEL, 0, 0));
  else ::SendMessage(hwnd, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void DDX_CBIndex(CDataExchange* dx, int id, int& index) {
  HWND hwnd = dx->PrepareCtrl(id);
  if (!hwnd) return;
  if (dx->m_bSaveAndValidate) index = static_cast<int>(::SendMessage(hwnd, CB_GETCURSEL, 0, 0));
  else ::SendMessage(hwnd, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void DDX_CBString(CDataExchange* dx, int id, CString& value) {
  HWND hwnd = dx->PrepareCtrl(id);
  if (!hwnd) return;
  if (dx->m_bSaveAndValidate) {
    value = textOf(hwnd);
  } else {
    // A start of -1 searches the list from its first entry. A match is selected, so that the
    // current index agrees with the text; otherwise the text is just set.
    LRESULT i =
        ::SendMessage(hwnd, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(LPCTSTR(value)));
    if (i != CB_ERR) ::SendMessage(hwnd, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
    else ::SetWindowText(hwnd, value);
  }
}

// --- Drawing objects ----------------------------------------------------------------------------

BOOL CGdiObject::DeleteObject() {
  if (!m_hObject) return FALSE;
  BOOL ok = ::DeleteObject(m_hObject);
  // Cleared so that a later call, such as the destructor's, does not delete the handle twice.
  m_hObject = nullptr;
  return ok;
}

BOOL CBrush::CreateSolidBrush(COLORREF color) {
  // Frees the old brush first, so one object can be reused; if creation then fails, the object is
  // left empty. CreateFontIndirect does the same.
  DeleteObject();
  m_hObject = ::CreateSolidBrush(color);
  return m_hObject ? TRUE : FALSE;
}

BOOL CFont::CreateFontIndirect(const LOGFONT* font) {
  DeleteObject();
  m_hObject = ::CreateFontIndirect(font);
  return m_hObject ? TRUE : FALSE;
}

// --- CDialog ------------------------------------------------------------------------------------

CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_lpszTemplateName(templateId ? MAKEINTRESOURCE(templateId) : nullptr), m_pParentWnd(parent) {}

CDialog::~CDialog() { delete m_pWndEmptyCB; }

HWND CDialog::ModalParent() const {
  if (m_pParentWnd) return m_pParentWnd->m_hWnd;
  // The main window may be this very dialog, which cannot be its own parent, or may already be
  // destroyed.
  if (g_app && g_app->m_pMainWnd && g_app->m_pMainWnd != this && ::IsWindow(g_app->m_pMainWnd->m_hWnd))
    return g_app->m_pMainWnd->m_hWnd;
  return nullptr;
}

void CDialog::PostModal() {
  // Sweeps the whole map, not only this dialog's controls. A member that kept a dead handle would
  // be skipped by DDX_Control in the next run, and the system may give the same handle value to
  // another window.
  for (auto it = permanentMap().begin(); it != permanentMap().end();) {
    CWnd* wnd = it->second;
    bool gone = !::IsWindow(it->first);
    // Advanced before Detach, which erases the entry the iterator stood on.
    ++it;
    if (gone) wnd->Detach();
  }
  Detach();
}

INT_PTR CDialog::DoModal() {
  const DLGTEMPLATE_ORV* tmpl =
      m_lpszTemplateName ? ::FindDialogTemplate(AfxGetResourceHandle(), m_lpszTemplateName) : m_lpDialogTemplate;
  // Blocks while the system's own dialog loop runs. The object travels as the init parameter,
  // through which DialogProc attaches it.
  INT_PTR result =
      ::DialogBoxIndirectParam(AfxGetInstanceHandle(), tmpl, ModalParent(), DialogProc, reinterpret_cast<LPARAM>(this));
  PostModal();
  return result;
}

BOOL CDialog::CreateDlgIndirect(LPCDLGTEMPLATE tmpl, CWnd* parent) {
  HWND hwnd = ::CreateDialogIndirectParam(AfxGetInstanceHandle(), tmpl, parent ? parent->m_hWnd : nullptr, DialogProc,
                                          reinterpret_cast<LPARAM>(this));
  // WM_INITDIALOG attaches the object during creation. The handles differ when the object already
  // had a window, or when OnInitDialog destroyed the new one, and the result is then FALSE.
  return hwnd && m_hWnd == hwnd ? TRUE : FALSE;
}

void CDialog::EndDialog(int result) {
  // In the class library's own loop the loop ends and hides the dialog; otherwise the system's does.
  if (continueModal_) EndModalLoop(result);
  else ::EndDialog(m_hWnd, result);
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  // A failure undoes nothing: variables exchanged before it keep their new values.
  CDataExchange dx(this, saveAndValidate);
  DoDataExchange(&dx);
  return dx.failed ? FALSE : TRUE;
}

BOOL CDialog::OnInitDialog() {
  // Fills the controls and binds the members named in DDX_Control, so an override calls this
  // before it uses them.
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  // When validation fails the dialog stays open for the user to correct the input.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CALLBACK CDialog::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    auto* dlg = reinterpret_cast<CDialog*>(lParam);
    // Must come before OnInitDialog, which needs m_hWnd for its data exchange.
    dlg->Attach(hwnd);
    return dlg->OnInitDialog();
  }
  CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
  auto* dlg = dynamic_cast<CDialog*>(wnd);
  // Messages that arrive before WM_INITDIALOG or after the detach at WM_DESTROY have no object and
  // get the default handling.
  if (!dlg) return FALSE;
  LRESULT result = 0;
  bool handled = dlg->OnWndMsg(msg, wParam, lParam, &result);
  // Comes after the message map, so an OnDestroy handler can still use the window handle.
  if (msg == WM_DESTROY) dlg->Detach();
  if (handled) {
    // Colour messages answer with the brush itself; the others through the dialog's result word.
    if (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC) return static_cast<BOOL>(result);
    ::SetWindowLong(hwnd, DWL_MSGRESULT, static_cast<LONG_PTR>(result));
    return TRUE;
  }
  // Reached only when no map entry took the message, so a class that maps IDOK itself does not
  // have OnOK run a second time.
  if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    if (LOWORD(wParam) == IDOK) {
      dlg->OnOK();
      return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL) {
      dlg->OnCancel();
      return TRUE;
    }
  }
  if (msg == WM_CLOSE) {
    dlg->OnCancel();
    return TRUE;
  }
  return FALSE;
}

// --- Controls -----------------------------------------------------------------------------------

int CListBox::GetText(int index, CString& text) const {
  // The length excludes the terminator, so the buffer gets one unit more. A bad index returns
  // LB_ERR and leaves text unchanged; GetLBText follows the same steps with CB_ERR.
  int n = Send(LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (n < 0) return LB_ERR;
  std::u16string buffer(static_cast<std::size_t>(n) + 1, u'\0');
  n = Send(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
  if (n < 0) return LB_ERR;
  buffer.resize(static_cast<std::size_t>(n));
  text = CString(buffer);
  return n;
}

int CComboBox::GetLBText(int index, CString& text) const {
  int n = Send(CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (n < 0) return CB_ERR;
  std::u16string buffer(static_cast<std::size_t>(n) + 1, u'\0');
  n = Send(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer.data()));
  if (n < 0) return CB_ERR;
  buffer.resize(static_cast<std::size_t>(n));
  text = CString(buffer);
  return n;
}

int CListCtrl::InsertItem(int index, LPCTSTR text) {
  LVITEM item{};
  item.mask = LVIF_TEXT;
  item.iItem = index;
  // The structure serves reading and writing alike and so wants a mutable pointer; inserting only
  // reads the text.
  item.pszText = const_cast<LPWSTR>(text);
  return static_cast<int>(::SendMessage(m_hWnd, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item)));
}

CString CListCtrl::GetItemText(int index, int subItem) const {
  // The size includes the terminator, so at most 259 units of the text come back; longer text is
  // cut.
  std::u16string buffer(260, u'\0');
  LVITEM item{};
  item.iSubItem = subItem;
  item.pszText = buffer.data();
  item.cchTextMax = static_cast<int>(buffer.size());
  LRESULT n = ::SendMessage(m_hWnd, LVM_GETITEMTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  buffer.resize(static_cast<std::size_t>(n > 0 ? n : 0));
  return CString(buffer);
}

BOOL CListCtrl::GetCheck(int index) const {
  UINT state =
      static_cast<UINT>(::SendMessage(m_hWnd, LVM_GETITEMSTATE, static_cast<WPARAM>(index), LVIS_STATEIMAGEMASK));
  // The state image index sits in bits 12 to 15: a checked item gives 0x2000, shifted 2, an
  // unchecked one 0x1000, shifted 1, and an item without a box 0.
  return (state >> 12) == 2 ? TRUE : FALSE;
}

BOOL CListCtrl::SetCheck(int index, BOOL check) {
  LVITEM item{};
  // The mask limits the change to the state image, so selection and focus stay as they are.
  item.stateMask = LVIS_STATEIMAGEMASK;
  item.state = INDEXTOSTATEIMAGEMASK(check ? 2 : 1);
  return static_cast<BOOL>(
      ::SendMessage(m_hWnd, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
}

BOOL CCommandBar::Create(CWnd* parent, UINT id) {
  if (m_hWnd || !parent) return FALSE;
  HWND bar = ::CommandBar_Create(AfxGetInstanceHandle(), parent->m_hWnd, static_cast<int>(id));
  return bar ? Attach(bar) : FALSE;
}

HMENU CCommandBar::InsertMenuBar(UINT menuId, int button) {
  if (!::CommandBar_InsertMenubarEx(m_hWnd, AfxGetResourceHandle(), MAKEINTRESOURCE(menuId), static_cast<WORD>(button)))
    return nullptr;
  return GetMenu(button);
}

// --- The application ----------------------------------------------------------------------------

CWinApp::CWinApp(LPCTSTR appName) : m_pszAppName(appName) { g_app = this; }

CWinApp::~CWinApp() {
  // An application object constructed later may have taken the place, and its pointer must
  // survive.
  if (g_app == this) g_app = nullptr;
}

int CWinApp::Run(int argc, char** argv) {
  m_argc = argc;
  m_argv = argv;
  std::u16string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += u' ';
    // Each byte becomes one unit; going through unsigned char keeps 0xE9 at 0x00E9 instead of
    // extending its sign. Arguments "a" and "b c" give "a b c", so the exact boundaries remain
    // only in m_argv.
    for (const char* c = argv[i]; *c; ++c) line += static_cast<char16_t>(static_cast<unsigned char>(*c));
  }
  m_lpCmdLine = CString(line);
  if (!InitInstance()) return ExitInstance();
  MSG msg;
  // Serves programs whose InitInstance returned TRUE, until WM_QUIT. Unlike RunModalLoop, it calls
  // neither PreTranslateMessage nor IsDialogMessage.
  while (::GetMessage(&msg, nullptr, 0, 0)) {
    ::TranslateMessage(&msg);
    ::DispatchMessage(&msg);
  }
  return ExitInstance();
}

CWinApp* AfxGetApp() { return g_app; }

HINSTANCE AfxGetInstanceHandle() { return g_app ? g_app->m_hInstance : nullptr; }

HINSTANCE AfxGetResourceHandle() { return AfxGetInstanceHandle(); }

LPCTSTR AfxGetAppName() { return g_app ? g_app->m_pszAppName.Str().c_str() : u""; }

LPCTSTR AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
  // The name is made from all four arguments, so equal arguments share one class: style 3 with the
  // rest null gives "Afx:3:0:0:0".
  std::string n = "Afx:" + std::to_string(classStyle) + ":" + std::to_string(reinterpret_cast<std::uintptr_t>(cursor)) +
                  ":" + std::to_string(reinterpret_cast<std::uintptr_t>(background)) + ":" +
                  std::to_string(reinterpret_cast<std::uintptr_t>(icon));
  static std::map<std::string, std::u16string> classes;
  auto it = classes.find(n);
  if (it != classes.end()) return it->second.c_str();
  // Entries of a std::map do not move, so the returned pointer stays valid after further classes
  // are added.
  std::u16string& name = classes[n];
  name.assign(n.begin(), n.end());
  WNDCLASS wc{};
  wc.style = classStyle;
  wc.lpfnWndProc = ::DefWindowProc;
  wc.hInstance = AfxGetInstanceHandle();
  wc.hIcon = icon;
  wc.hCursor = cursor;
  wc.hbrBackground = background;
  wc.lpszClassName = name.c_str();
  ::RegisterClass(&wc);
  return name.c_str();
}

int AfxMessageBox(LPCTSTR text, UINT type, UINT) {
  // Without a main window the box has no owner. The help id is ignored.
  HWND owner = g_app && g_app->m_pMainWnd ? g_app->m_pMainWnd->m_hWnd : nullptr;
  return ::MessageBox(owner, text, g_app ? g_app->m_pszAppName.Str().c_str() : u"", type);
}
