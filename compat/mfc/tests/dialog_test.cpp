/*
 * Drives dialogs, an application object and a command bar with scripted input and checks what
 * reaches the C++ objects. Two dialog classes share template 170: one runs through DoModal and
 * exchanges control values with its members, the other is created modeless and run by
 * RunModalLoop. A script has to be started before the modal call, since that call returns only
 * when the dialog has ended. The fixture registers the template and collects script errors, which
 * fail the test at teardown.
 */
#include "compat/mfc/dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compat/ui/host.h"
#include "compat/ui/script.h"
#include "testsupport/ui.h"

using orv::testsupport::screenAt;

namespace {

constexpr int kConfirm = 101, kHold = 102, kRelease = 103, kName = 104, kLetters = 105, kFruit = 106, kSongs = 107,
              kAdd = 108;
// The null entry marks the end of the list, as the array carries no count.
const LPCWSTR kLetterItems[] = {u"a", u"b", u"c", u"d", nullptr};
const LPCWSTR kFruitItems[] = {u"apple", u"fig", u"pear", nullptr};
// Dialog units: 6/4 pixels across and 10/8 pixels down.
const DLGITEMTEMPLATE_ORV kItems[] = {
    {kConfirm, WC_BUTTON, BS_AUTOCHECKBOX | WS_TABSTOP, 0, 4, 4, 80, 10, u"Confirm"},
    {kHold, WC_BUTTON, BS_AUTORADIOBUTTON | WS_GROUP, 0, 4, 16, 80, 10, u"Hold"},
    {kRelease, WC_BUTTON, BS_AUTORADIOBUTTON, 0, 4, 28, 80, 10, u"Release"},
    {kName, WC_EDIT, ES_AUTOHSCROLL | WS_BORDER | WS_GROUP, 0, 4, 40, 80, 12, u""},
    {kLetters, WC_LISTBOX, LBS_NOTIFY | WS_BORDER, 0, 4, 56, 80, 40, nullptr, kLetterItems},
    {kFruit, WC_COMBOBOX, CBS_DROPDOWNLIST, 0, 90, 4, 60, 12, nullptr, kFruitItems},
    {kSongs, WC_LISTVIEW, LVS_SMALLICON | LVS_SINGLESEL, 0, 90, 24, 60, 40, nullptr},
    {kAdd, WC_BUTTON, BS_PUSHBUTTON, 0, 90, 70, 60, 12, u"Add"},
    {IDOK, WC_BUTTON, BS_DEFPUSHBUTTON, 0, 4, 100, 40, 14, u"OK"},
    {IDCANCEL, WC_BUTTON, BS_PUSHBUTTON, 0, 50, 100, 40, 14, u"Cancel"},
};
const DLGTEMPLATE_ORV kTemplate = orv::testsupport::dialogTemplate(170, u"Options", WS_POPUP, 160, 120, kItems);

// Its members start with values that differ from an empty dialog, such as letter 2 and fig, so the
// test can see them arrive in the controls before the script changes anything.
class COptionsDlg : public CDialog {
 public:
  COptionsDlg() : CDialog(170) {}
  int m_confirm = 0;
  int m_mode = 0;
  CString m_name;
  int m_letter = 2;
  CString m_fruit = u"fig";
  CListBox m_letters;
  CListCtrl m_songs;
  // What the dialog showed when it opened and what it held when OK was pressed.
  int holdShown = -1, letterShown = -1;
  CString fruitShown;
  int adds = 0;
  std::vector<BOOL> songChecks;

 protected:
  // One routine serves both directions: dx decides whether members go to the controls or come back
  // from them. DDX_Radio is given the first button of the group and exchanges an index, so Hold is
  // 0 and Release is 1.
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, kLetters, m_letters);
    DDX_Control(dx, kSongs, m_songs);
    DDX_Check(dx, kConfirm, m_confirm);
    DDX_Radio(dx, kHold, m_mode);
    DDX_Text(dx, kName, m_name);
    DDX_LBIndex(dx, kLetters, m_letter);
    DDX_CBString(dx, kFruit, m_fruit);
  }
  BOOL OnInitDialog() override {
    // The base call comes first because it runs the exchange that attaches m_letters and m_songs
    // and fills the controls read below.
    CDialog::OnInitDialog();
    holdShown = static_cast<int>(::SendMessage(GetDlgItem(kHold)->m_hWnd, BM_GETCHECK, 0, 0));
    letterShown = m_letters.GetCurSel();
    GetDlgItem(kFruit)->GetWindowText(fruitShown);
    m_songs.SetExtendedStyle(LVS_EX_CHECKBOXES);
    // Inserting at the current count appends, so the songs keep this order and SetCheck(2) marks
    // three.mp3.
    for (LPCTSTR song : {u"one.mp3", u"two.mp3", u"three.mp3"}) m_songs.InsertItem(m_songs.GetItemCount(), song);
    m_songs.SetCheck(2);
    return TRUE;
  }
  void OnOK() override {
    // The checks are read before the base call ends the dialog, while the list still has its
    // window.
    for (int i = 0; i < m_songs.GetItemCount(); ++i) songChecks.push_back(m_songs.GetCheck(i));
    CDialog::OnOK();
  }
  void OnAdd() {
    ++adds;
    m_letters.AddString(u"e");
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(COptionsDlg, CDialog)
ON_BN_CLICKED(kAdd, OnAdd)
END_MESSAGE_MAP()

class MfcDialog : public testing::Test {
 protected:
  void SetUp() override {
    orv::ui::resetRecords();
    // The handler captures this fixture, so TearDown has to take it out again before the fixture
    // goes away.
    orv::ui::setScriptErrorHandler([this](const std::string& e) { errors_.push_back(e); });
    RegisterDialogTemplate(nullptr, &kTemplate);
  }
  void TearDown() override {
    orv::ui::stopScript();
    orv::ui::useRealClock();
    orv::ui::setScriptErrorHandler(nullptr);
    EXPECT_TRUE(errors_.empty());
  }
  // A failed assertion here leaves only run, not the test that called it.
  void run(const std::string& script) {
    std::string error;
    ASSERT_TRUE(orv::ui::startScriptText(script + "wait 100000\n", "mfc.script", &error)) << error;
  }
  std::vector<std::string> errors_;
};

TEST_F(MfcDialog, OkExchangesTheControlsIntoTheMembers) {
  COptionsDlg dlg;
  // Taps are in pixels, so template units are scaled first: Release starts at 28 units, which is
  // 35 pixels down, and is 12.5 high, so a tap at 40 hits it. Add starts at 90 by 70 units, or 135
  // by 87.5 pixels, and is hit at 150 by 95.
  run("tap 10 10\n"  // confirm
      "tap 10 40\n"  // release
      "tap 20 57\n"  // the name
      "type Kim\n"
      "tap 20 89\n"     // the second letter
      "tap 150 95\n"    // add, through the message map
      "command 108\n"   // add again, as a command
      "tap 30 130\n");  // OK
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.holdShown, BST_CHECKED);
  EXPECT_EQ(dlg.letterShown, 2);
  EXPECT_EQ(dlg.fruitShown, u"fig");
  EXPECT_EQ(dlg.m_confirm, 1);
  EXPECT_EQ(dlg.m_mode, 1);
  EXPECT_EQ(dlg.m_name, u"Kim");
  EXPECT_EQ(dlg.m_letter, 1);
  EXPECT_EQ(dlg.m_fruit, u"fig");
  // One click and one command both reach OnAdd through the same map entry.
  EXPECT_EQ(dlg.adds, 2);
  EXPECT_EQ(dlg.songChecks, (std::vector<BOOL>{FALSE, FALSE, TRUE}));
  EXPECT_EQ(dlg.m_letters.m_hWnd, nullptr);  // the dialog's controls are let go with it
}

TEST_F(MfcDialog, CancelAndCloseLeaveTheMembersAlone) {
  // Both ways out follow the same two taps, which change the controls but must not reach the
  // members.
  for (const char* end : {"tap 80 130\n", "close\n"}) {
    COptionsDlg dlg;
    run(std::string("tap 10 10\ntap 10 40\n") + end);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL) << end;
    EXPECT_EQ(dlg.m_confirm, 0) << end;
    EXPECT_EQ(dlg.m_mode, 0) << end;
    // The loop starts another script in its next round, so this one is stopped first.
    orv::ui::stopScript();
  }
}

TEST_F(MfcDialog, AnUnknownTemplateGivesMinusOne) {
  CDialog dlg(4243);
  EXPECT_EQ(dlg.DoModal(), -1);
}

// InitInstance returns FALSE, so Run goes on to ExitInstance without a message loop and returns
// its 7.
class TestApp : public CWinApp {
 public:
  TestApp() : CWinApp(u"Tester") {}
  BOOL InitInstance() override {
    answer = AfxMessageBox(u"Go on?", MB_YESNO);
    return FALSE;
  }
  int ExitInstance() override { return 7; }
  int answer = 0;
};

TEST_F(MfcDialog, TheApplicationRunsInitInstanceAndAfxMessageBoxAsksUnderItsName) {
  TestApp app;
  EXPECT_EQ(AfxGetApp(), &app);
  // The answer is queued beforehand because the box is asked inside Run, where the test can't step
  // in.
  orv::ui::queueMessageBoxAnswer(IDNO);
  char name[] = "tester", a[] = "a", b[] = "b";
  char* argv[] = {name, a, b};
  EXPECT_EQ(app.Run(3, argv), 7);
  // The program's own name is left out and the other arguments are joined by a space.
  EXPECT_EQ(app.m_lpCmdLine, u"a b");
  EXPECT_EQ(app.answer, IDNO);
  auto log = orv::ui::messageBoxLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].caption, u"Tester");
  EXPECT_EQ(log[0].text, u"Go on?");
}

// A dialog run by hand: created modeless from its template and run in the class library's modal
// loop, with colours and commands from its message map.
class CColourDlg : public CDialog {
 public:
  CColourDlg() : CDialog(170) {}
  BOOL Create(CWnd* parent) {
    // DoModal is not used here, so the modal state is set by hand for RunModalLoop.
    continueModal_ = true;
    return CreateDlgIndirect(FindDialogTemplate(nullptr, MAKEINTRESOURCE(170)), parent);
  }
  using CDialog::PostModal;
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    visibleAtInit = IsWindowVisible();
    return TRUE;
  }
  BOOL PreTranslateMessage(MSG* msg) override {
    // Returning TRUE marks the message as handled, so command 999 is counted here and goes no
    // further.
    if (msg->message == WM_COMMAND && LOWORD(msg->wParam) == 999) {
      ++swallowed;
      return TRUE;
    }
    return FALSE;
  }
  // The returned brush paints the background. It is a member, so it outlives the call and is still
  // valid when the painting is done.
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override {
    if (ctlColor == CTLCOLOR_LISTBOX && wnd && wnd->GetDlgCtrlID() == kLetters) {
      dc->SetTextColor(RGB(255, 255, 0));
      return red;
    }
    return CDialog::OnCtlColor(dc, wnd, ctlColor);
  }
  void OnAdd() {
    ++adds;
    shownWhenAdded = IsWindowVisible();
  }
  void OnStop();
  CBrush red{RGB(255, 0, 0)};
  std::uint32_t listPixel = 0;
  // Both flags start as the opposite of what the test expects, so a handler that never ran fails
  // the check.
  BOOL visibleAtInit = TRUE, shownWhenAdded = FALSE;
  int adds = 0, swallowed = 0;
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CColourDlg, CDialog)
ON_BN_CLICKED(kAdd, OnAdd)
ON_COMMAND(IDOK, OnStop)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

// Notes the list box's colour as shown, then ends the dialog.
void CColourDlg::OnStop() {
  // The pixel is read before EndDialog, while the list is still on the screen.
  RECT r;
  ::GetWindowRect(GetDlgItem(kLetters)->m_hWnd, &r);
  listPixel = screenAt(r.left + 2, r.bottom - 3);
  EndDialog(42);
}

TEST_F(MfcDialog, TheModalLoopShowsTheDialogWhenIdleAndEndsWithItsResult) {
  CColourDlg dlg;
  ASSERT_TRUE(dlg.Create(nullptr));
  EXPECT_FALSE(dlg.visibleAtInit);  // the template is not visible
  EXPECT_FALSE(dlg.IsWindowVisible());
  // Command 1 is IDOK, which this class's map sends to OnStop, so the loop returns 42 and not
  // IDOK.
  run("command 999\ncommand 108\nwait 10\ncommand 1\n");
  EXPECT_EQ(dlg.RunModalLoop(MLF_SHOWONIDLE), 42);
  EXPECT_EQ(dlg.adds, 1);
  EXPECT_TRUE(dlg.shownWhenAdded);
  EXPECT_EQ(dlg.swallowed, 1);  // taken by PreTranslateMessage, never dispatched
  // The list box was painted in the colours the message map gave it.
  EXPECT_EQ(dlg.listPixel, 0xF80000u);  // red, as the 16-bit screen holds it
  EXPECT_FALSE(dlg.ContinueModal());
  // EndDialog only ended the loop. The window made by Create is destroyed here, and PostModal
  // follows it.
  dlg.DestroyWindow();
  dlg.PostModal();
  EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST_F(MfcDialog, AQuitMessageEndsTheModalLoopAndIsPostedAgain) {
  CColourDlg dlg;
  ASSERT_TRUE(dlg.Create(nullptr));
  ::PostQuitMessage(3);
  EXPECT_EQ(dlg.RunModalLoop(0), -1);
  MSG msg;
  // PM_REMOVE also takes the quit message off the queue, so it can't end a loop in a later test.
  ASSERT_TRUE(::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 3u);
  dlg.DestroyWindow();
  dlg.PostModal();
}

TEST_F(MfcDialog, OwnerWindowsOfARegisteredClassAndACommandBar) {
  TestApp app;
  LPCTSTR cls = AfxRegisterWndClass(0);
  // Comparing as strings tests the class names themselves and not the addresses of their text.
  EXPECT_EQ(std::u16string(cls), std::u16string(AfxRegisterWndClass(0)));  // registered once
  EXPECT_NE(std::u16string(cls), std::u16string(AfxRegisterWndClass(CS_DBLCLKS)));
  CWnd owner;
  ASSERT_TRUE(owner.CreateEx(0, cls, AfxGetAppName(), WS_VISIBLE, -1, -1, 0, 0, nullptr, nullptr));
  // The handle leads back to this very object, not to a temporary wrapper.
  EXPECT_EQ(CWnd::FromHandlePermanent(owner.m_hWnd), &owner);
  CString title;
  owner.GetWindowText(title);
  EXPECT_EQ(title, u"Tester");

  // The tables nest: menu 55 holds one popup, which holds one item with command 7. The lookup
  // below finds it at position 0 of submenu 0.
  const MENUITEM_ORV items[] = {{7, u"&Seven"}};
  const MENUPOPUP_ORV popups[] = {{u"&Numbers", items, 1}};
  const MENUTEMPLATE_ORV menu = {55, popups, 1};
  RegisterMenuTemplate(nullptr, &menu);
  CColourDlg dlg;
  ASSERT_TRUE(dlg.Create(&owner));
  CCommandBar bar;
  ASSERT_TRUE(bar.Create(&dlg));
  EXPECT_EQ(bar.InsertMenuBar(56), nullptr);  // no such menu
  HMENU loaded = bar.InsertMenuBar(55);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(bar.GetMenu(), loaded);
  EXPECT_EQ(GetMenuItemID(GetSubMenu(loaded, 0), 0), 7u);
  EXPECT_EQ(::GetParent(bar.m_hWnd), dlg.m_hWnd);
  dlg.DestroyWindow();
  dlg.PostModal();
  // The bar is a child window of the dialog, so destroying the dialog takes it along; the owner
  // goes last.
  EXPECT_EQ(bar.m_hWnd, nullptr);  // let go with the dialog
  owner.DestroyWindow();
}

}  // namespace
