/*
 * Runs real modal dialogs and message boxes on the test's own thread and feeds them input from a
 * script, an idle hook or another thread. DialogBoxParam and MessageBox return only when the box
 * is answered, so the input has to be arranged before the call. The dialog procedure copies the
 * controls' states into one global record when OK arrives, and the test reads that record after
 * the call has returned. Script errors gather in the fixture, where the scripted dialog tests
 * check that there were none.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "compat/ui/host.h"
#include "compat/ui/script.h"
#include "compat/ui/ui.h"
#include "testsupport/ui.h"

using orv::testsupport::drain;

namespace {

// The null entry ends each list, as no count is passed. The fruit is out of order on purpose:
// "pear" is first here but last in the sorted combo box.
const LPCWSTR kFruit[] = {u"pear", u"apple", u"fig", nullptr};
const LPCWSTR kLetters[] = {u"a", u"b", u"c", u"d", nullptr};
// Dialog units: 6/4 pixels across and 10/8 pixels down.
const DLGITEMTEMPLATE_ORV kItems[] = {
    {1001, WC_BUTTON, BS_AUTOCHECKBOX | WS_TABSTOP, 0, 4, 4, 80, 10, u"Confirm"},
    {1002, WC_BUTTON, BS_AUTORADIOBUTTON | WS_GROUP, 0, 4, 16, 80, 10, u"Hold"},
    {1003, WC_BUTTON, BS_AUTORADIOBUTTON, 0, 4, 28, 80, 10, u"Release"},
    {1004, WC_EDIT, ES_AUTOHSCROLL | WS_BORDER | WS_GROUP, 0, 4, 40, 80, 12, u""},
    {1005, WC_LISTBOX, LBS_MULTIPLESEL | LBS_NOTIFY | WS_BORDER, 0, 4, 56, 80, 40, nullptr, kLetters},
    {1006, WC_COMBOBOX, CBS_DROPDOWNLIST | CBS_SORT, 0, 90, 4, 60, 12, nullptr, kFruit},
    {1007, WC_LISTVIEW, LVS_SMALLICON | LVS_SINGLESEL, 0, 90, 24, 60, 40, nullptr},
    {1008, WC_BUTTON, BS_PUSHBUTTON, 0, 90, 70, 60, 12, u"Hidden", nullptr, true},
    {IDOK, WC_BUTTON, BS_DEFPUSHBUTTON, 0, 4, 100, 40, 14, u"OK"},
    {IDCANCEL, WC_BUTTON, BS_PUSHBUTTON, 0, 50, 100, 40, 14, u"Cancel"},
};
// The number 169 is the one the tests pass to MAKEINTRESOURCE. The template has static storage, so
// the pointer given to RegisterDialogTemplate stays good between tests.
const DLGTEMPLATE_ORV kTemplate = orv::testsupport::dialogTemplate(169, u"Options", WS_POPUP, 160, 120, kItems);

// The starting values are ones a correct run replaces: 9 is no BST_ state and hiddenVisible starts
// true, so a field that OK did not fill fails its check.
struct Result {
  UINT confirm = 9, hold = 9, release = 9;
  std::u16string name;
  std::vector<int> letters;
  std::u16string fruit;
  std::vector<int> checked;
  bool hiddenVisible = true;
  std::vector<std::string> notes;
};
Result g_result;

// Sets the controls up on WM_INITDIALOG, notes selection changes as they come, and on OK reads the
// controls before ending the dialog.
BOOL CALLBACK optionsProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG: {
      CheckRadioButton(dlg, 1002, 1003, 1002);
      HWND lv = GetDlgItem(dlg, 1007);
      ListView_SetExtendedListViewStyle(lv, LVS_EX_CHECKBOXES);
      const char16_t* songs[] = {u"one.mp3", u"two.mp3", u"three.mp3"};
      for (int i = 0; i < 3; ++i) {
        LVITEM it{};
        it.mask = LVIF_TEXT;
        it.iItem = i;
        it.pszText = const_cast<LPWSTR>(songs[i]);
        SendMessage(lv, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&it));
      }
      // With this limit "Partying" stops at "Party".
      SendDlgItemMessage(dlg, 1004, EM_LIMITTEXT, 5, 0);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == 1006 && HIWORD(wParam) == CBN_SELCHANGE) g_result.notes.push_back("fruit changed");
      if (LOWORD(wParam) == 1005 && HIWORD(wParam) == LBN_SELCHANGE) g_result.notes.push_back("letters changed");
      // The states are read before EndDialog, because the caller gets back only the button's id
      // and the controls go with the dialog.
      if (LOWORD(wParam) == IDOK) {
        g_result.confirm = IsDlgButtonChecked(dlg, 1001);
        g_result.hold = IsDlgButtonChecked(dlg, 1002);
        g_result.release = IsDlgButtonChecked(dlg, 1003);
        char16_t buf[64];
        GetDlgItemText(dlg, 1004, buf, 64);
        g_result.name = buf;
        int sel[8];
        int n = static_cast<int>(SendDlgItemMessage(dlg, 1005, LB_GETSELITEMS, 8, reinterpret_cast<LPARAM>(sel)));
        // LB_GETSELITEMS returns a negative value on an error; the clamp to 0 then gives an empty
        // list instead of a reversed range.
        g_result.letters.assign(sel, sel + std::max(0, n));
        int fruit = static_cast<int>(SendDlgItemMessage(dlg, 1006, CB_GETCURSEL, 0, 0));
        SendDlgItemMessage(dlg, 1006, CB_GETLBTEXT, fruit, reinterpret_cast<LPARAM>(buf));
        g_result.fruit = buf;
        HWND lv = GetDlgItem(dlg, 1007);
        for (int i = 0; i < ListView_GetItemCount(lv); ++i)
          if (ListView_GetCheckState(lv, i)) g_result.checked.push_back(i);
        g_result.hiddenVisible = IsWindowVisible(GetDlgItem(dlg, 1008));
        EndDialog(dlg, IDOK);
      } else if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dlg, IDCANCEL);
      }
      return TRUE;
    default: return FALSE;
  }
}

class DialogTest : public testing::Test {
 protected:
  void SetUp() override {
    orv::ui::resetRecords();
    g_result = Result{};
    // The handler captures the fixture, so TearDown has to remove it before errors_ is gone.
    orv::ui::setScriptErrorHandler([this](const std::string& e) { errors_.push_back(e); });
    RegisterDialogTemplate(nullptr, &kTemplate);
  }
  void TearDown() override {
    // The script is stopped before the queue is drained, so that it puts no new input behind the
    // drain, and the handler is removed last.
    orv::ui::stopScript();
    drain();
    orv::ui::useRealClock();
    orv::ui::setScriptErrorHandler(nullptr);
  }
  std::vector<std::string> errors_;
};

TEST_F(DialogTest, ScriptDrivesAModalDialogToOkWithTheExpectedControlStates) {
  // Taps are in pixels, the template in dialog units. Release at (4, 28) starts at pixel (6, 35),
  // since 4 * 6/4 = 6 and 28 * 10/8 = 35, so "tap 10 40" hits it. The taps at y 89 and 113 fall on
  // the second and fourth letters. The one at (150, 50) picks the third fruit from the open list,
  // which lies over the list view there; (138, 48) then reaches the check box of the second song.
  const char* script =
      "# tick the box, choose the second radio button, type a name that is too long\n"
      "tap 10 10\n"
      "tap 10 40\n"
      "tap 20 57\n"
      "type Partying\n"
      "tap 20 89\n"
      "tap 20 113\n"
      "tap 150 10\n"
      "wait 20\n"
      "tap 150 50\n"
      "tap 138 48\n"
      "tap 30 130\n";
  std::string error;
  ASSERT_TRUE(orv::ui::startScriptText(script, "dialog.script", &error)) << error;
  INT_PTR r = DialogBoxParam(nullptr, MAKEINTRESOURCE(169), nullptr, optionsProc, 0);
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(r, IDOK);
  EXPECT_EQ(g_result.confirm, static_cast<UINT>(BST_CHECKED));
  // WM_INITDIALOG had checked Hold; tapping Release clears it, as both belong to the group that
  // starts at 1002 and ends before the edit's WS_GROUP.
  EXPECT_EQ(g_result.hold, static_cast<UINT>(BST_UNCHECKED));
  EXPECT_EQ(g_result.release, static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(g_result.name, u"Party");  // the edit keeps its limit of 5 characters
  EXPECT_EQ(g_result.letters, (std::vector<int>{1, 3}));
  EXPECT_EQ(g_result.fruit, u"pear");  // sorted: apple, fig, pear
  EXPECT_EQ(g_result.checked, (std::vector<int>{1}));
  EXPECT_FALSE(g_result.hiddenVisible);
  EXPECT_EQ(std::count(g_result.notes.begin(), g_result.notes.end(), "fruit changed"), 1);
  EXPECT_EQ(std::count(g_result.notes.begin(), g_result.notes.end(), "letters changed"), 2);
}

TEST_F(DialogTest, AComboBoxsOpenListLeavesTheDialogActiveForTheScriptsCommands) {
  // Open the fruit list, choose its first entry, then OK by command: the command goes to the dialog.
  std::string error;
  // The combo box covers pixel rows 5 to 19, so y 22 is in the first row of the list opened below
  // it. Command 1 is IDOK.
  ASSERT_TRUE(orv::ui::startScriptText("tap 150 10\ntap 150 22\ncommand 1\n", "combo.script", &error)) << error;
  INT_PTR r = DialogBoxParam(nullptr, MAKEINTRESOURCE(169), nullptr, optionsProc, 0);
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(r, IDOK);
  EXPECT_EQ(g_result.fruit, u"apple");
}

TEST_F(DialogTest, MissingTemplateGivesMinusOne) {
  // No template 4242 is registered here, and -1 cannot be mistaken for a button's id.
  EXPECT_EQ(DialogBoxParam(nullptr, MAKEINTRESOURCE(4242), nullptr, optionsProc, 0), -1);
}

TEST_F(DialogTest, MessageBoxTakesItsAnswerFromTheScript) {
  std::string error;
  ASSERT_TRUE(orv::ui::startScriptText("wait 5\nanswer NO\n", "box.script", &error)) << error;
  int r = MessageBox(nullptr, u"Delete Playlist?", u"Playlists", MB_YESNO);
  EXPECT_EQ(r, IDNO);
  // An answer given before the box appears is used by the next box.
  orv::ui::queueMessageBoxAnswer(IDYES);
  EXPECT_EQ(MessageBox(nullptr, u"Again?", u"Playlists", MB_YESNO), IDYES);
  auto log = orv::ui::messageBoxLog();
  // The exact count needs a log without boxes from earlier tests; SetUp calls resetRecords before
  // each one.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].text, u"Delete Playlist?");
  EXPECT_EQ(log[0].answer, IDNO);
  EXPECT_EQ(log[1].answer, IDYES);
}

TEST_F(DialogTest, HeadlessMessageBoxWithoutScriptTakesTheDefaultButton) {
  // The second button of a Yes/No box is No. Below, a null caption is shown as "Error".
  EXPECT_EQ(MessageBox(nullptr, u"Sure?", u"Q", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(MessageBox(nullptr, u"Fine", nullptr, MB_OK), IDOK);
  EXPECT_EQ(orv::ui::messageBoxLog().back().caption, u"Error");
}

// Escape, the close button and a close from another thread (as a signal's) answer a box as its Cancel
// would: OK where OK is its one button, Cancel where it has one; a Yes/No box has neither answer and stays
// up until one of its buttons is chosen.
TEST_F(DialogTest, EscapeAndCloseAnswerABoxAsItsCancelWould) {
  EXPECT_FALSE(orv::ui::closeMessageBox()) << "no box is up";
  // The last way joins its thread inside the idle hook, so the box's own thread is blocked
  // meanwhile: closeMessageBox must return without waiting for that thread to handle the close.
  const struct {
    const char* how;
    std::function<void(HWND)> close;
  } ways[] = {
      {"Escape", [](HWND) { orv::ui::keyEvent(VK_ESCAPE, true); }},
      {"the close button", [](HWND box) { PostMessage(box, WM_CLOSE, 0, 0); }},
      {"another thread", [](HWND) { std::thread([] { EXPECT_TRUE(orv::ui::closeMessageBox()); }).join(); }},
  };
  const struct {
    UINT type;
    int answer;  // 0: the box stays up
    int chosen;  // the button chosen when it stays
  } boxes[] = {
      {MB_OK, IDOK, 0},
      {MB_OK | MB_ICONSTOP, IDOK, 0},
      {MB_OKCANCEL, IDCANCEL, 0},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, IDCANCEL, 0},
      {MB_RETRYCANCEL, IDCANCEL, 0},
      {MB_YESNO, 0, IDNO},
      {MB_ABORTRETRYIGNORE, 0, IDIGNORE},
  };
  for (const auto& way : ways)
    for (const auto& box : boxes) {
      SCOPED_TRACE(std::string(way.how) + ", box type " + std::to_string(box.type));
      bool closed = false, stayed = false;
      // The first call that sees the box closes it in the chosen way. A second call sees it only
      // if it stayed up, and then presses a button. A box that stays up wrongly is pressed too, so
      // the test fails on `stayed` instead of hanging.
      orv::ui::setIdleHook([&] {
        HWND shown = FindWindow(nullptr, u"Closing");
        if (!shown || !IsWindowVisible(shown)) return false;
        if (!closed) {
          closed = true;
          way.close(shown);
        } else if (!stayed) {
          stayed = true;
          PostMessage(shown, WM_COMMAND, MAKEWPARAM(box.answer ? box.answer : box.chosen, BN_CLICKED), 0);
        }
        return true;
      });
      const int answer = MessageBox(nullptr, u"Close me", u"Closing", box.type);
      // The hook refers to locals of this round and must not outlive it.
      orv::ui::setIdleHook(nullptr);
      EXPECT_TRUE(closed);
      EXPECT_EQ(stayed, box.answer == 0);
      EXPECT_EQ(answer, box.answer ? box.answer : box.chosen);
    }
}

// The screen while a message box with this text is up; the box is then closed with OK.
std::vector<std::uint16_t> screenWithBox(const char16_t* text) {
  std::vector<std::uint16_t> shown;
  orv::ui::setIdleHook([&shown] {
    HWND box = FindWindow(nullptr, u"Songs");
    // Once the pixels are taken the hook does nothing more, so the screen is copied once and OK is
    // posted once.
    if (!box || !shown.empty()) return false;
    shown = orv::ui::screenPixels();
    PostMessage(box, WM_COMMAND, IDOK, 0);
    return true;
  });
  MessageBox(nullptr, text, u"Songs", MB_OK);
  orv::ui::setIdleHook(nullptr);
  return shown;
}

// A message box shows its text as written: the "&" of a name is drawn, not taken as a key mark.
TEST_F(DialogTest, AMessageBoxShowsAnAmpersandInItsText) {
  // Taken as a key mark, "&" would vanish and the first text would look like the second; "&&"
  // would shrink to one "&" and the third would look like the first. Both comparisons are needed
  // to rule that out.
  const auto written = screenWithBox(u"Cannot play Rock & Roll.mp3");
  const auto lost = screenWithBox(u"Cannot play Rock  Roll.mp3");
  const auto marked = screenWithBox(u"Cannot play Rock && Roll.mp3");
  ASSERT_FALSE(written.empty());
  ASSERT_FALSE(lost.empty());
  EXPECT_NE(written, lost);
  EXPECT_NE(written, marked) << "\"&&\" stays two characters";
}

}  // namespace
