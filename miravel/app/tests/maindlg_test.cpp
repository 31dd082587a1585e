// The application object and the main dialog, run modally with a script as a person would use them.
#include <algorithm>
#include <deque>
#include <functional>

#include "compat/aygshell/aygshell.h"
#include "compat/gx/gx.h"
#include "compat/soundlib/fake.h"
#include "compat/ui/host.h"
#include "compat/ui/script.h"
#include "compat/wave/keep_output.h"
#include "compat/wave/wave.h"
#include "miravel/app/demo.h"
#include "miravel/app/playerdlg.h"
#include "miravel/app/playlist.h"
#include "miravel/app/speechfake.h"
#include "testroot.h"
#include "testsupport/ui.h"

namespace fake = orv::soundlib::fake;
using orv::testsupport::screenAt;

namespace {

std::size_t countOf(const std::vector<std::string>& calls, const std::string& prefix) {
  return static_cast<std::size_t>(
      std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

bool has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The main dialog with the dialogs of its menu commands played by the test.
class TestDlg : public CPlayerDlg {
 public:
  TestDlg() {
    trace = [this](const std::string& line) { lines.push_back(line); };
    Player().sleep = [](DWORD) {};
  }
  // Sees each key-up before the dialog does (tests use it to wait for work of other threads).
  std::function<void(const MSG&)> beforeKeyUp;
  BOOL PreTranslateMessage(MSG* msg) override {
    if (beforeKeyUp && msg->message == WM_KEYUP) beforeKeyUp(*msg);
    return CPlayerDlg::PreTranslateMessage(msg);
  }
  INT_PTR RunCommandListDialog(int& choice) override {
    if (commandList.empty()) return IDCANCEL;
    auto [result, chosen] = commandList.front();
    commandList.pop_front();
    choice = chosen;
    return result;
  }
  INT_PTR RunOptionsDialog(CSettings& settings) override {
    ++optionsRuns;
    settings.sVoiceTypeOption = u"`v2";  // as the dialog does on OK (and as a cancelled one may leave)
    return optionsResult;
  }
  INT_PTR RunAboutDialog(const CString& directory) override {
    aboutDirectories.push_back(directory);
    if (atAbout) atAbout(*this);
    return IDOK;
  }

  std::vector<std::string> lines;
  std::deque<std::pair<INT_PTR, int>> commandList;
  INT_PTR optionsResult = IDCANCEL;
  int optionsRuns = 0;
  std::vector<CString> aboutDirectories;
  std::function<void(TestDlg&)> atAbout;
};

class MainDialog : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    fake::reset();
    miravel::app::speechfake::reset();
    orv::ui::resetRecords();
    orv::ui::setScriptErrorHandler([this](const std::string& e) { errors_.push_back(e); });
    orv::aygshell::reset();
    // The ready prompt before each listening is heard at once, not on the script's clock.
    orv::wave::useMemoryOutput();
    orv::wave::keepMemoryOutput();
    orv::wave::setPace(orv::wave::Pace::Fast);
    orv::wave::clearMemoryOutput();
    createSettingsKey();
    RegisterPlayerResources();
  }
  void TearDown() override {
    orv::ui::stopScript();
    // The script's end posts a quit; it belongs to this test alone.
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    orv::ui::useRealClock();
    orv::wave::setPace(orv::wave::Pace::RealTime);
    orv::ui::setScriptErrorHandler(nullptr);
    EXPECT_TRUE(errors_.empty());
    fake::reset();
    DeviceRootTest::TearDown();
  }
  void addSong(const std::string& name, int ms) {
    touch(name);
    fake::addStream("\\" + name, ms);
  }
  // The install directory is the root (no InstallDir value): the skin and the speech data there.
  void installSkinAndSpeech(bool speech = true) {
    ASSERT_TRUE(miravel::app::demo::writeSkin(u"\\"));
    if (speech) {
      ASSERT_TRUE(miravel::app::demo::writeSpeechData(u"\\"));
    }
  }
  // Three songs, the skin and the speech data; a browse step listens for 20 ms.
  void threeSongsToBrowse() {
    addSong("a.mp3", 5000);
    addSong("b.mp3", 5000);
    addSong("c.mp3", 5000);
    installSkinAndSpeech();
    CSettings().WriteRegString(u"sTimeout", u"20");
  }
  void run(const std::string& script) {
    std::string error;
    ASSERT_TRUE(orv::ui::startScriptText(script, "maindlg.script", &error)) << error;
  }
  std::vector<std::string> errors_;
};

}  // namespace

TEST_F(MainDialog, ShowsTheSkinAndTheSongsInItsRealControlsAndClosesInOrder) {
  addSong("a.mp3", 5000);
  addSong("b.mp3", 5000);
  installSkinAndSpeech();
  ASSERT_FALSE(HasFatalFailure());
  TestDlg dlg;
  struct Seen {
    std::vector<CString> lines;
    CString status;
    BOOL visible = FALSE;
    HWND hwnd = nullptr;
    std::uint32_t listBackground = 1, listInk = 0, skin = 0, statusBackground = 1;
  } seen;
  dlg.atAbout = [&](TestDlg& d) {
    for (int i = 0; i < d.SongListBox().GetCount(); ++i) {
      CString line;
      d.SongListBox().GetText(i, line);
      seen.lines.push_back(line);
    }
    d.StatusText().GetWindowText(seen.status);
    seen.visible = d.IsWindowVisible();
    seen.hwnd = d.m_hWnd;
    RECT list;
    ::GetWindowRect(d.SongListBox().m_hWnd, &list);
    seen.listBackground = screenAt(list.right - 3, list.bottom - 3);
    // The second line (not selected) in white text: some pixel of its row is white.
    seen.listInk = 0;
    for (int y = list.top + 15; y < list.top + 27; ++y)
      for (int x = list.left + 2; x < list.left + 30; ++x) seen.listInk = std::max(seen.listInk, screenAt(x, y));
    RECT status;
    ::GetWindowRect(d.StatusText().m_hWnd, &status);
    seen.statusBackground = screenAt(status.right - 2, status.bottom - 2);
    seen.skin = screenAt(0, 160);
  };
  run("wait 100\ntap 60 180\nwait 100\ncommand 32774\nclose\n");
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);  // closing ends the dialog as Cancel does

  // Start-up in order: the title, the input library, the speech side (no box: its data is there),
  // the loading text, then the first tick's list.
  std::vector<std::string> want = {"title: Orvane Miravel", "input: open", "status: Please wait, Loading..."};
  ASSERT_GE(dlg.lines.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(dlg.lines.begin(), dlg.lines.begin() + 3), want);
  EXPECT_TRUE(has(dlg.lines, "list: a.mp3|b.mp3"));
  EXPECT_EQ(countOf(dlg.lines, "box:"), 0u);
  EXPECT_EQ(orv::aygshell::state().navBarWindow, seen.hwnd);

  // While it ran: the real list box held the songs, the skin and the controls were on the screen.
  EXPECT_EQ(seen.lines, (std::vector<CString>{u"a.mp3", u"b.mp3"}));
  EXPECT_EQ(seen.status, u"");
  EXPECT_TRUE(seen.visible);
  EXPECT_EQ(seen.listBackground, 0u);  // black
  EXPECT_EQ(seen.listInk, 0xF8FCF8u);  // white text
  EXPECT_EQ(seen.statusBackground, 0u);
  EXPECT_EQ(seen.skin, miravel::app::demo::skinColour(u"previous.bmp") & 0xF8FCF8);
  EXPECT_EQ(dlg.aboutDirectories, (std::vector<CString>{u"\\"}));  // InstallDir (none) plus a backslash

  // The close: the song released, the speech side closed once, the input library closed; then the
  // dialog and its owner window are gone.
  const std::vector<std::string>& calls = fake::calls();
  EXPECT_EQ(countOf(calls, "FSOUND_Close"), 1u);
  EXPECT_EQ(countOf(miravel::app::speechfake::calls(), "esrRecoUninitialize"), 1u);
  EXPECT_EQ(countOf(miravel::app::speechfake::calls(), "esrDestroy"), 1u);
  EXPECT_FALSE(orv::gx::inputOpen());
  EXPECT_FALSE(::IsWindow(seen.hwnd));
  EXPECT_EQ(dlg.m_hWnd, nullptr);
  EXPECT_EQ(::FindWindow(AfxRegisterWndClass(0), nullptr), nullptr);
}

TEST_F(MainDialog, WithoutSpeechDataOrSongsItSaysSoAndStaysUsable) {
  installSkinAndSpeech(false);
  ASSERT_FALSE(HasFatalFailure());
  TestDlg dlg;
  run("answer OK\nanswer OK\nwait 100\ncommand 1002\ncommand 1012\nclose\n");
  dlg.DoModal();
  // The speech dialogue's start fails and says which file is missing; the recognition that cannot start
  // without it fails at the first tick and says so too; start-up goes on.
  std::vector<std::u16string> texts;
  for (const auto& box : orv::ui::messageBoxLog()) texts.push_back(box.text);
  EXPECT_EQ(texts,
            (std::vector<std::u16string>{
                u"Speech Recognition Error.  Please restart Miravel\nThe speech data file \\engdata.bin is missing.",
                u"Speech Recognition Error.  Please restart Miravel"}));
  EXPECT_TRUE(has(dlg.lines, "say: Could not find any music files"));
  // Play and next on an empty list do nothing; closing with nothing loaded releases nothing but
  // still closes the speech side once.
  EXPECT_EQ(countOf(fake::calls(), "FSOUND_Stream_Play"), 0u);
  EXPECT_EQ(countOf(fake::calls(), "FSOUND_Close"), 0u);
  EXPECT_EQ(countOf(miravel::app::speechfake::calls(), "esrRecoUninitialize"), 1u);
  EXPECT_EQ(countOf(miravel::app::speechfake::calls(), "esrDestroy"), 1u);
}

TEST_F(MainDialog, MenuCommandsFromTheBarAndAsCommands) {
  addSong("a.mp3", 5000);
  addSong("b.mp3", 5000);
  addSong("c.mp3", 5000);
  installSkinAndSpeech();
  ASSERT_FALSE(HasFatalFailure());
  TestDlg dlg;
  dlg.optionsResult = IDOK;
  dlg.commandList = {{IDOK, 1}, {IDOK, 11}};
  UINT shuffleChecked = 0;
  dlg.atAbout = [&](TestDlg& d) { shuffleChecked = GetMenuState(d.MenuBar(), 32782, MF_BYCOMMAND) & MF_CHECKED; };
  // "&Tools" on the bar, then its first item ("&Shuffle"), which lies in the menu above the bar.
  run("wait 100\ntap 80 310\ntap 80 238\ncommand 32774\n"
      "command 32786\ncommand 32783\ncommand 32785\nclose\n");
  dlg.DoModal();
  EXPECT_EQ(shuffleChecked, static_cast<UINT>(MF_CHECKED));
  EXPECT_TRUE(has(dlg.lines, "menu: shuffle checked"));
  // Options with OK: saved, and the replies take the new voice.
  EXPECT_EQ(dlg.optionsRuns, 1);
  EXPECT_EQ(CSettings().ReadRegString(u"sVoiceTypeOption"), u"`v2");
  EXPECT_EQ(dlg.speech.voiceAnnotation, u"`v2");
  // The command list: "Play" demonstrated, then the command list help, which ends the loop.
  EXPECT_TRUE(has(dlg.lines, "say: Play"));
  EXPECT_TRUE(dlg.commandList.empty());
  auto starts = orv::ui::processStartLog();
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0].commandLine, u"Miravelhelp.htm#AllCommands");
  EXPECT_EQ(starts[1].program, u"PegHelp.exe");
  EXPECT_EQ(starts[1].commandLine, u"Miravelhelp.htm#Main_Contents");
}

// The tap that closes an open menu ends on the next button without pressing it, also after a tap
// that pressed it: only a tap that went down on the dialog acts when it comes up. The next tap does.
TEST_F(MainDialog, TheTapThatClosesAMenuPressesNoSkinButton) {
  addSong("a.mp3", 5000);
  addSong("b.mp3", 5000);
  addSong("c.mp3", 5000);
  installSkinAndSpeech();
  ASSERT_FALSE(HasFatalFailure());
  TestDlg dlg;
  std::size_t afterMenu = 0;
  dlg.atAbout = [&](TestDlg& d) { afterMenu = d.lines.size(); };
  run("wait 100\ntap 105 180\nwait 100\ntap 80 310\ntap 105 180\nwait 100\ncommand 32774\n"
      "tap 105 180\nwait 100\nclose\n");
  dlg.DoModal();
  ASSERT_GT(afterMenu, 0u);
  const std::vector<std::string> before(dlg.lines.begin(), dlg.lines.begin() + static_cast<std::ptrdiff_t>(afterMenu));
  const std::vector<std::string> after(dlg.lines.begin() + static_cast<std::ptrdiff_t>(afterMenu), dlg.lines.end());
  EXPECT_TRUE(has(before, "select: 1"));
  EXPECT_FALSE(has(before, "select: 2")) << "the tap that closed the menu pressed Next";
  EXPECT_TRUE(has(after, "select: 2"));
}

TEST_F(MainDialog, BrowsingShowsTheMarkersSongInTheStatusLineOverTheExpandedPanel) {
  addSong("a.mp3", 5000);
  addSong("b.mp3", 5000);
  installSkinAndSpeech();
  ASSERT_FALSE(HasFatalFailure());
  TestDlg dlg;
  dlg.commandList = {{IDOK, 8}};  // "Browse songs"
  CString status;
  std::uint32_t panel = 0, ink = 0, ground = 1;
  dlg.atAbout = [&](TestDlg& d) {
    // A browse step changes the panel's flag without a repaint; the next paint shows it, with the
    // status text drawn again over it.
    d.Repaint();
    ::UpdateWindow(d.m_hWnd);
    ::UpdateWindow(d.StatusText().m_hWnd);
    d.StatusText().GetWindowText(status);
    panel = screenAt(1, 212);
    RECT r;
    ::GetWindowRect(d.StatusText().m_hWnd, &r);
    ground = screenAt(r.right - 2, r.bottom - 2);
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.left + 40; ++x) ink = std::max(ink, screenAt(x, y));
  };
  run("wait 100\ncommand 32783\nwait 250\ncommand 32774\nclose\n");
  dlg.DoModal();
  EXPECT_TRUE(has(dlg.lines, "say: browse songs"));
  EXPECT_TRUE(has(dlg.lines, "say: b"));  // the first browse step's song
  EXPECT_EQ(status, u"b.mp3");
  EXPECT_EQ(panel, miravel::app::demo::skinColour(u"mid.bmp") & 0xF8FCF8);  // the expanded panel
  EXPECT_EQ(ink, 0xF8FCF8u);                                                // the status text over it
  EXPECT_EQ(ground, 0u);
}

TEST_F(MainDialog, ControlColoursAreWhiteOnBlackInTheSystemFont) {
  addSong("a.mp3", 5000);
  installSkinAndSpeech();
  ASSERT_FALSE(HasFatalFailure());
  TestDlg dlg;
  struct Answer {
    HBRUSH brush = nullptr;
    COLORREF text = 0, back = 0, fill = 0;
    LOGFONT font{};
  };
  std::vector<Answer> answers;
  dlg.atAbout = [&](TestDlg& d) {
    HDC screen = ::GetDC(nullptr);
    CWnd* controls[] = {&d.SongListBox(), &d.StatusText(), &d.SongListBox(), &d};
    for (CWnd* control : controls) {
      HDC memory = CreateCompatibleDC(screen);
      HBITMAP bitmap = CreateBitmap(240, 320, 1, 32, nullptr);
      HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
      RECT all{0, 0, 240, 320};
      HBRUSH grey = CreateSolidBrush(RGB(128, 128, 128));
      FillRect(memory, &all, grey);
      DeleteObject(grey);
      HGDIOBJ stockFont = GetStockObject(SYSTEM_FONT);
      SelectObject(memory, stockFont);
      CDC dc(memory);
      Answer a;
      a.brush = d.OnCtlColor(&dc, control, control == &d ? CTLCOLOR_DLG : CTLCOLOR_LISTBOX);
      a.text = GetTextColor(memory);
      a.back = GetBkColor(memory);
      a.fill = GetPixel(memory, 1, 1);  // the control's client area was filled
      HGDIOBJ selected = SelectObject(memory, stockFont);
      if (selected != stockFont) GetObject(selected, sizeof a.font, &a.font);
      answers.push_back(a);
      SelectObject(memory, oldBitmap);
      DeleteObject(bitmap);
      DeleteDC(memory);
    }
    ::ReleaseDC(nullptr, screen);
  };
  run("wait 100\ncommand 32774\nclose\n");
  dlg.DoModal();
  ASSERT_EQ(answers.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(answers[i].text, RGB(255, 255, 255)) << i;
    EXPECT_EQ(answers[i].back, RGB(0, 0, 0)) << i;
    EXPECT_EQ(answers[i].fill, RGB(0, 0, 0)) << i;
    EXPECT_EQ(answers[i].font.lfHeight, 12) << i;
    EXPECT_EQ(std::u16string(answers[i].font.lfFaceName), u"System") << i;
  }
  EXPECT_EQ(answers[0].brush, answers[1].brush);  // one black brush for the dialog's life
  EXPECT_EQ(answers[0].brush, answers[2].brush);
  // Anything else gets the class library's colours: black on white, nothing filled by the dialog.
  EXPECT_NE(answers[3].brush, answers[0].brush);
  EXPECT_EQ(answers[3].text, RGB(0, 0, 0));
  EXPECT_EQ(answers[3].fill, RGB(128, 128, 128));
}

// ---- The modal run of a dialog under its own owner window ----

namespace {

constexpr int kStepTemplate = 4322;
const DLGITEMTEMPLATE_ORV kStepItems[] = {{IDOK, WC_BUTTON, BS_DEFPUSHBUTTON, 0, 4, 4, 40, 14, u"OK"}};
const DLGTEMPLATE_ORV kStepDialog = {kStepTemplate, u"Steps", WS_POPUP | WS_VISIBLE, 0, 0, 100, 60, u"System", 8,
                                     kStepItems,    1};

class StepDlg : public CModalDialog {
 public:
  StepDlg(UINT id, CWnd* parent) : CModalDialog(id, parent) {}
  BOOL OnInitDialog() override {
    CModalDialog::OnInitDialog();
    visibleAtInit = IsWindowVisible();
    owner = ::GetWindow(m_hWnd, GW_OWNER);
    if (owner) {
      char16_t cls[64] = {}, title[64] = {};
      ::GetClassName(owner, cls, 64);
      ::GetWindowText(owner, title, 64);
      ownerClass = cls;
      ownerTitle = title;
      ::GetWindowRect(owner, &ownerRect);
      ownerVisible = ::IsWindowVisible(owner);
    }
    m_pWndEmptyCB = new CCommandBar;
    m_pWndEmptyCB->Create(this);
    if (endAtInit) EndDialog(9);
    return TRUE;
  }
  void OnSeven() {
    parentEnabledWhileRunning = m_pParentWnd ? m_pParentWnd->IsWindowEnabled() : TRUE;
    visibleWhileRunning = IsWindowVisible();
    EndDialog(5);
  }
  bool endAtInit = false;
  BOOL visibleAtInit = TRUE, visibleWhileRunning = FALSE, parentEnabledWhileRunning = TRUE, ownerVisible = FALSE;
  HWND owner = nullptr;
  std::u16string ownerClass, ownerTitle;
  RECT ownerRect{};
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(StepDlg, CModalDialog)
ON_COMMAND(7, OnSeven)
END_MESSAGE_MAP()

class TestApp : public CWinApp {
 public:
  TestApp() : CWinApp(u"Steps App") {}
};

}  // namespace

TEST_F(MainDialog, ModalRunUnderItsOwnOwnerWindow) {
  TestApp app;
  RegisterDialogTemplate(nullptr, &kStepDialog);
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, AfxRegisterWndClass(0), u"parent", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr));
  StepDlg dlg(kStepTemplate, &parent);
  run("command 7\n");
  EXPECT_EQ(dlg.DoModal(), 5);
  // The owner: a visible window of a registered class, titled with the application's name, at
  // (-1, -1) with no size; gone afterwards with the dialog.
  EXPECT_EQ(dlg.ownerClass, std::u16string(AfxRegisterWndClass(0)));
  EXPECT_EQ(dlg.ownerTitle, u"Steps App");
  EXPECT_EQ(dlg.ownerRect.left, -1);
  EXPECT_EQ(dlg.ownerRect.top, -1);
  EXPECT_EQ(dlg.ownerRect.right, -1);
  EXPECT_EQ(dlg.ownerRect.bottom, -1);
  EXPECT_TRUE(dlg.ownerVisible);
  EXPECT_FALSE(::IsWindow(dlg.owner));
  // Hidden until its loop runs; the parent disabled while it runs and enabled again after.
  EXPECT_FALSE(dlg.visibleAtInit);
  EXPECT_TRUE(dlg.visibleWhileRunning);
  EXPECT_FALSE(dlg.parentEnabledWhileRunning);
  EXPECT_TRUE(parent.IsWindowEnabled());
  EXPECT_EQ(::GetActiveWindow(), parent.m_hWnd);
  // The command bar object is destroyed and forgotten, the dialog window destroyed.
  EXPECT_EQ(dlg.m_pWndEmptyCB, nullptr);
  EXPECT_EQ(dlg.m_hWnd, nullptr);

  // A dialog that ends in its initialisation never runs its loop.
  StepDlg early(kStepTemplate, &parent);
  early.endAtInit = true;
  EXPECT_EQ(early.DoModal(), 9);
  EXPECT_FALSE(early.visibleWhileRunning);
  EXPECT_TRUE(parent.IsWindowEnabled());
  parent.DestroyWindow();
}

TEST_F(MainDialog, WithoutATemplateDoModalGivesMinusOneAndLeavesNoWindow) {
  StepDlg dlg(4399, nullptr);
  EXPECT_EQ(dlg.DoModal(), -1);
  EXPECT_EQ(dlg.owner, nullptr);  // never initialised
  EXPECT_EQ(::FindWindow(AfxRegisterWndClass(0), nullptr), nullptr);
}

TEST_F(MainDialog, TheApplicationRunsTheMainDialogAndReturnsFalse) {
  addSong("a.mp3", 5000);
  installSkinAndSpeech();
  ASSERT_FALSE(HasFatalFailure());
  CPlayerApp app;
  std::vector<std::string> lines;
  CWnd* mainWindow = nullptr;
  app.prepareDialog = [&](CPlayerDlg& d) {
    d.Player().sleep = [](DWORD) {};
    d.trace = [&](const std::string& line) {
      lines.push_back(line);
      if (!mainWindow) mainWindow = AfxGetApp()->m_pMainWnd;
    };
  };
  run("wait 100\nclose\n");
  char name[] = "miravel";
  char* argv[] = {name};
  EXPECT_EQ(app.Run(1, argv), 0);
  EXPECT_TRUE(has(lines, "list: a.mp3"));
  EXPECT_NE(mainWindow, nullptr);  // the dialog was the main window while it ran
  EXPECT_EQ(app.m_pMainWnd, nullptr);
}

// ---- Hardware keys and listening ----

namespace {

// What the dialog looked like at each About command of a key script.
struct Snapshot {
  std::size_t starts = 0, stops = 0;
  std::string playing;
  int volume = 0;
  bool displayOff = false;
};

void snapshotAtAbout(TestDlg& dlg, std::vector<Snapshot>& seen) {
  dlg.atAbout = [&seen](TestDlg& d) {
    seen.push_back(Snapshot{countOf(miravel::app::speechfake::calls(), "esrRecoStartListening"),
                            countOf(miravel::app::speechfake::calls(), "esrRecoStopListening"), fake::playingPath(),
                            d.Player().skin.GetSkinVolume(), d.Player().DisplayOff()});
  };
}

}  // namespace

struct ListeningMode {
  const char16_t* click;
  std::size_t startsWhileHeld;  // listening already started while the key is held
};
class TalkKey : public MainDialog, public ::testing::WithParamInterface<ListeningMode> {
 protected:
  // Two songs, the listening mode of the case with 20 ms of timed listening, and "next" to be heard.
  void SetUp() override {
    MainDialog::SetUp();
    addSong("a.mp3", 5000);
    addSong("b.mp3", 5000);
    installSkinAndSpeech();
    CSettings().WriteRegString(u"sClickRecognition", GetParam().click);
    CSettings().WriteRegString(u"sTimeout", u"20");
    miravel::app::speechfake::nextResult("next", {1003});
  }
};

TEST_P(TalkKey, ListensAndPerformsWhatWasHeard) {
  ASSERT_FALSE(HasFatalFailure());
  TestDlg dlg;
  std::vector<Snapshot> seen;
  snapshotAtAbout(dlg, seen);
  // The first song plays; the key goes down, repeats while held, and is let go.
  run("wait 100\ncommand 1002\ncommand 32774\nkey app1 down\nkey app1 down\nkey app1 down\ncommand 32774\n"
      "key app1 up\ncommand 32774\nclose\n");
  dlg.DoModal();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].playing, "\\a.mp3");
  // Held: playback paused, listening started once in hold-to-talk, not yet in timed mode.
  EXPECT_EQ(seen[1].playing, "");
  EXPECT_EQ(seen[1].starts, GetParam().startsWhileHeld);
  EXPECT_EQ(seen[1].stops, 0u);
  // Released: one utterance heard and its command ("next") carried out.
  EXPECT_EQ(seen[2].starts, 1u);
  EXPECT_EQ(seen[2].stops, 1u);
  EXPECT_EQ(seen[2].playing, "\\b.mp3");
  EXPECT_TRUE(has(dlg.lines, "say: next"));  // the phrase confirmed
  EXPECT_EQ(countOf(dlg.lines, "say: Try Again"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, TalkKey,
                         ::testing::Values(ListeningMode{u"Hold", 1}, ListeningMode{u"Click", 0},
                                           ListeningMode{u"hold", 0}));  // exactly "Hold" holds

// A script that presses the talk key from its first line, as soon as the dialog runs: its press comes
// once the first tick has ended the start-up (recognition is up and the song names are words), as a
// person's would, and the player listens and carries out what it heard, in either listening mode.
TEST_P(TalkKey, AScriptsFirstPressComesAfterTheFirstTickAndIsHeard) {
  ASSERT_FALSE(HasFatalFailure());
  TestDlg dlg;
  run("key app1 down\nkey app1 up\nwait 100\nclose\n");
  dlg.DoModal();
  const std::vector<std::string> calls = miravel::app::speechfake::calls();
  auto first = [&](const std::string& prefix) {
    return std::find_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
  };
  ASSERT_NE(first("esrRecoStartListening"), calls.end());
  EXPECT_LT(first("esrRecoInitialize"), first("esrRecoStartListening"));
  EXPECT_LT(first("esrVmgrCommitBaseformChanges"), first("esrRecoStartListening"));
  EXPECT_TRUE(has(dlg.lines, "say: next"));
  EXPECT_EQ(countOf(dlg.lines, "say: Try Again"), 0u);
  EXPECT_EQ(countOf(calls, "esrRecoInitialize"), 1u);  // the first tick ran once
}

struct Unheard {
  const char* name;
  void (*script)();
};
class UnheardResult : public MainDialog, public ::testing::WithParamInterface<Unheard> {};

TEST_P(UnheardResult, AsksToTryAgain) {
  addSong("a.mp3", 5000);
  addSong("b.mp3", 5000);
  installSkinAndSpeech();
  ASSERT_FALSE(HasFatalFailure());
  GetParam().script();
  TestDlg dlg;
  run("wait 100\nkey app3 down\nkey app3 up\nclose\n");
  dlg.DoModal();
  EXPECT_EQ(countOf(dlg.lines, "say: Try Again"), 1u);
  EXPECT_EQ(countOf(fake::calls(), "FSOUND_Stream_Play"), 0u);  // nothing started
}

INSTANTIATE_TEST_SUITE_P(
    Codes, UnheardResult,
    ::testing::Values(Unheard{"NoCode", [] { miravel::app::speechfake::nextResult("la la", {}); }},
                      Unheard{"SongWordsOnly", [] { miravel::app::speechfake::nextResult("la la", {}, false, {"a"}); }},
                      Unheard{"Rejected", [] { miravel::app::speechfake::nextResult("next", {1003}, true); }},
                      Unheard{"RecognitionError", [] { miravel::app::speechfake::nextRecoError(12); }},
                      Unheard{"TryAgainCode", [] { miravel::app::speechfake::nextResult("what", {70000}); }},
                      Unheard{"NothingDelivered", [] {}}),
    [](const ::testing::TestParamInfo<Unheard>& info) { return std::string(info.param.name); });

TEST_F(MainDialog, HeardCommandCodesLeadToTheirCommands) {
  addSong("a.mp3", 5000);
  addSong("b.mp3", 5000);
  addSong("c.mp3", 5000);
  installSkinAndSpeech();
  ASSERT_FALSE(HasFatalFailure());
  TestDlg dlg;
  // Each utterance is scripted just before its key goes up (the About command runs first).
  std::deque<std::function<void()>> next = {
      [] { miravel::app::speechfake::nextResult("shuffle", {1005}); },
      [] {
        miravel::app::speechfake::nextResult("turn off screen", {1008, 2000});
      },
      [] {
        miravel::app::speechfake::nextResult("goodbye", {1001, 50004});
      },
  };
  dlg.atAbout = [&](TestDlg&) {
    if (!next.empty()) {
      next.front()();
      next.pop_front();
    }
  };
  run("wait 100\ncommand 32774\nkey app1\ncommand 32774\nkey app2\ncommand 32774\nkey app5\nwait 5000\n");
  EXPECT_EQ(dlg.DoModal(), -1);  // goodbye ends the program: the script's wait is not needed
  EXPECT_TRUE(next.empty());
  EXPECT_TRUE(has(dlg.lines, "say: goodbye"));
  EXPECT_TRUE(has(dlg.lines, "menu: shuffle checked"));
  EXPECT_TRUE(dlg.Player().DisplayOff());
  EXPECT_EQ(countOf(dlg.lines, "say: Try Again"), 0u);
}

// A list left for another takes its names out of the song-name list with the records they were added
// with: each name is made (a run of the speech output's rules) once, when it comes in, never to go.
TEST_F(MainDialog, LeavingAListMakesNoNameAgain) {
  addSong("a.mp3", 5000);
  addSong("b.mp3", 5000);
  addSong("c.mp3", 5000);
  CStringArray fav;
  fav.Add(u"\\b.mp3");
  CPlaylist(u"\\Fav.asx", fav).PlaylistWriteAsx();
  installSkinAndSpeech();
  ASSERT_FALSE(HasFatalFailure());
  miravel::app::speechfake::nextResult("load play list fav", {2000});
  TestDlg dlg;
  run("wait 100\nkey app1\nwait 1000\nclose\n");
  dlg.DoModal();
  EXPECT_TRUE(has(dlg.lines, "list: b.mp3"));
  const std::vector<std::string>& calls = miravel::app::speechfake::calls();
  // In at the start: "a", "b", "c" and "play list fav"; out as the playlist loads: the same four; in
  // again: "play list fav" and "b".
  EXPECT_EQ(countOf(calls, "esrVmgrRemoveBaseformFromList"), 4u);
  EXPECT_EQ(countOf(calls, "esrVmgrAddBaseformToList"), 6u);
  EXPECT_EQ(countOf(calls, "createBaseform"), 6u) << "a name made again to take it out";
}

TEST_F(MainDialog, PlayerKeysActOnReleaseAndTheTalkKeyWakesTheDisplay) {
  addSong("a.mp3", 5000);
  addSong("b.mp3", 5000);
  addSong("c.mp3", 5000);
  installSkinAndSpeech();
  ASSERT_FALSE(HasFatalFailure());
  TestDlg dlg;
  std::vector<Snapshot> seen;
  snapshotAtAbout(dlg, seen);
  run("wait 100\ncommand 1002\n"
      "key right down\ncommand 32774\nkey right up\ncommand 32774\n"       // 0, 1: next on release
      "key left\ncommand 32774\n"                                          // 2: previous
      "key up\ncommand 32774\n"                                            // 3: louder
      "key down\nkey down\nkey down\nkey down\nkey down\ncommand 32774\n"  // 4: silent, not below 0
      "key action\ncommand 32774\n"                                        // 5: paused
      "key action\ncommand 32774\n"                                        // 6: playing again
      "key return\ncommand 32774\n"                                        // 7: Enter does nothing
      "command 1017\nkey up\ncommand 32774\n"                              // 8: display off: Up is no player key
      "key app5\ncommand 32774\n"                                          // 9: app5 leaves it off
      "key app2\ncommand 32774\n"                                          // 10: the others wake it
      "close\n");
  dlg.DoModal();
  ASSERT_EQ(seen.size(), 11u);
  EXPECT_EQ(seen[0].playing, "\\a.mp3");
  EXPECT_EQ(seen[1].playing, "\\b.mp3");
  EXPECT_EQ(seen[2].playing, "\\a.mp3");
  EXPECT_GT(seen[3].volume, seen[2].volume);
  EXPECT_EQ(seen[4].volume, 0);
  EXPECT_EQ(seen[5].playing, "");
  EXPECT_EQ(seen[6].playing, "\\a.mp3");
  EXPECT_EQ(seen[7].playing, "\\a.mp3");
  EXPECT_EQ(seen[7].volume, 0);
  EXPECT_TRUE(seen[8].displayOff);
  EXPECT_EQ(seen[8].volume, 0);
  EXPECT_TRUE(seen[9].displayOff);
  EXPECT_FALSE(seen[10].displayOff);
  EXPECT_EQ(seen[10].starts, 2u);  // both talk keys listened
}

// The keys' numbers are looked for in every message: one that is not a key but carries a talk key's number
// switches the display on and listens to nothing; one that carries a player key's number is taken and does
// nothing; a key's own press and release still act.
TEST_F(MainDialog, OtherMessagesCarryingAKeysNumberWakeTheDisplayButDoNotAct) {
  addSong("a.mp3", 5000);
  installSkinAndSpeech();
  ASSERT_FALSE(HasFatalFailure());
  TestDlg dlg;
  std::vector<Snapshot> seen;
  snapshotAtAbout(dlg, seen);
  // Commands whose ids are a talk key's number and the Up key's (0x26).
  run("wait 100\ncommand 1017\ncommand 193\ncommand 38\ncommand 32774\nkey UP\ncommand 32774\nclose\n");
  dlg.DoModal();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_FALSE(seen[0].displayOff);
  EXPECT_EQ(seen[0].starts, 0u);
  EXPECT_EQ(seen[0].volume, 126);
  EXPECT_EQ(seen[1].volume, 165);
  EXPECT_EQ(countOf(dlg.lines, "say: Try Again"), 0u);
}

TEST_F(MainDialog, AKeyDuringBrowsingPlaysTheMarkedSong) {
  threeSongsToBrowse();
  ASSERT_FALSE(HasFatalFailure());
  TestDlg dlg;
  dlg.commandList = {{IDOK, 8}};  // "Browse songs"
  std::vector<Snapshot> seen;
  snapshotAtAbout(dlg, seen);
  run("wait 100\ncommand 32783\nwait 250\nkey app1\nwait 300\ncommand 32774\nclose\n");
  dlg.DoModal();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].playing, "\\b.mp3");        // the marker's song
  EXPECT_EQ(seen[0].starts, 1u);                // the first step's listening; the key only ended browsing
  EXPECT_EQ(countOf(dlg.lines, "say: c"), 0u);  // browsing moved on no further
}

// A browse step listens for `sTimeout` ms and acts on the phrase it heard.
struct BrowseHeard {
  const char* name;
  const char* text;
  std::int32_t code;
  std::string playing;        // after the first step
  int marker;                 // after the first step
  bool browsingGoesOn;        // a second step speaks the next song
  const char16_t* wordAfter;  // the player's command word after the first step
};
class BrowseListening : public MainDialog, public ::testing::WithParamInterface<BrowseHeard> {};

TEST_P(BrowseListening, TheFirstStepActsOnThePhraseHeard) {
  threeSongsToBrowse();
  ASSERT_FALSE(HasFatalFailure());
  TestDlg dlg;
  dlg.commandList = {{IDOK, 8}};  // "Browse songs"
  std::vector<Snapshot> seen;
  int marker = -1;
  CString word;
  dlg.atAbout = [&](TestDlg& d) {
    seen.push_back(Snapshot{countOf(miravel::app::speechfake::calls(), "esrRecoStartListening"),
                            countOf(miravel::app::speechfake::calls(), "esrRecoStopListening"), fake::playingPath(), 0,
                            false});
    if (seen.size() == 1) {
      marker = d.Player().Marker();
      word = d.Player().Heard().commandWord;
    }
  };
  // The first step runs 200 ms after "browse songs" and hears the utterance; the next one 200 ms later.
  miravel::app::speechfake::nextResult(GetParam().text, {GetParam().code});
  run("wait 100\ncommand 32783\nwait 250\ncommand 32774\nwait 200\ncommand 32774\nclose\n");
  dlg.DoModal();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].starts, 1u);  // one listening in the step
  EXPECT_EQ(seen[0].stops, 1u);
  EXPECT_EQ(seen[0].playing, GetParam().playing);
  EXPECT_EQ(marker, GetParam().marker);
  EXPECT_EQ(word, GetParam().wordAfter);
  EXPECT_EQ(has(dlg.lines, "say: c"), GetParam().browsingGoesOn);
  EXPECT_EQ(seen[1].starts, GetParam().browsingGoesOn ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Phrases, BrowseListening,
    ::testing::Values(BrowseHeard{"Play", "play", 1001, "\\b.mp3", 1, false, u""},
                      BrowseHeard{"PlayPaddedAndInCapitals", "  PLAY ", 1001, "\\b.mp3", 1, false, u""},
                      // The marker stays on the song named; the current song stays paused.
                      BrowseHeard{"Stop", "stop", 1002, "", 1, false, u""},
                      // Another phrase: browsing goes on and its word stays for the next command.
                      BrowseHeard{"Other", "volume up", 1013, "", 1, true, u"volumeup"}),
    [](const ::testing::TestParamInfo<BrowseHeard>& info) { return std::string(info.param.name); });

TEST_F(MainDialog, ABrowseStepWhoseListeningFailsHearsNoEarlierPhrase) {
  threeSongsToBrowse();
  ASSERT_FALSE(HasFatalFailure());
  CSettings().WriteRegString(u"sClickRecognition", u"Hold");
  TestDlg dlg;
  dlg.commandList = {{IDOK, 8}};  // "Browse songs"
  // "play" is heard by the talk key, then browsing starts from the command list; the first browse
  // step's stop fails, the second step hears "play".
  miravel::app::speechfake::nextResult("play", {1001});
  dlg.atAbout = [&](TestDlg&) {
    miravel::app::speechfake::failNext("esrRecoStopListening", 5);
    miravel::app::speechfake::nextResult("play", {1001});
  };
  run("wait 100\nkey app1 down\nkey app1 up\ncommand 32774\ncommand 32783\nwait 450\nclose\n");
  dlg.DoModal();
  // The failed step showed its box and took no phrase: it confirmed no "play" of b. Browsing went on
  // to c (the next step runs while the box is open), where "play" was heard.
  auto box = std::find(dlg.lines.begin(), dlg.lines.end(), "box: esrRecoStopListening() ");
  ASSERT_NE(box, dlg.lines.end());
  auto said = std::find_if(box, dlg.lines.end(), [](const std::string& l) { return l.rfind("say: ", 0) == 0; });
  ASSERT_NE(said, dlg.lines.end());
  EXPECT_EQ(*said, "say: c");
  EXPECT_EQ(std::count(dlg.lines.begin(), dlg.lines.end(), "say: b"), 1);  // only the step's own name
  EXPECT_EQ(std::count(dlg.lines.begin(), dlg.lines.end(), "say: Play"), 1);
  EXPECT_EQ(dlg.Player().Current(), 2);
}

TEST_F(MainDialog, WhileTheTalkKeyIsHeldTheMicrophoneFeedsTheRecognizer) {
  addSong("a.mp3", 5000);
  installSkinAndSpeech();
  ASSERT_FALSE(HasFatalFailure());
  // Our own recording: 0.4 s of a stepped ramp, 16-bit mono at 11025 Hz.
  orv::wave::WavData wav;
  for (int i = 0; i < 4410; ++i) {
    auto v = static_cast<std::uint16_t>((i * 37) % 20000);
    wav.data.push_back(static_cast<BYTE>(v & 0xFF));
    wav.data.push_back(static_cast<BYTE>(v >> 8));
  }
  std::string path = (root_ / "voice.wav").string();
  std::string error;
  ASSERT_TRUE(orv::wave::writeWav(path, wav, &error)) << error;
  miravel::app::speechfake::nextResult("stop", {1002});
  TestDlg dlg;
  // The clock has moved 300 ms when the key comes up: the talk key waits until the recording threads
  // have handed those three buffers to the recognizer, however busy the machine is.
  dlg.beforeKeyUp = [](const MSG&) {
    for (int i = 0; i < 10000 && miravel::app::speechfake::enqueuedPCM().size() < 3u * 2204; ++i) Sleep(1);
  };
  run("wait 100\nmic " + path + "\nkey app1 down\nwait 300\nkey app1 up\nclose\n");
  dlg.DoModal();
  orv::wave::useSilenceInput();
  // Full 100 ms buffers were heard while the key was held; what reached the recognizer is the
  // recording from its start.
  std::vector<unsigned char> heard = miravel::app::speechfake::enqueuedPCM();
  ASSERT_GE(heard.size(), 3u * 2204);
  std::size_t n = std::min(heard.size(), wav.data.size());
  EXPECT_TRUE(std::equal(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(n), wav.data.begin()));
  EXPECT_EQ(dlg.speech.Log(), "");
  // The ready prompt was played before listening.
  EXPECT_EQ(orv::wave::memoryOutput(0).size(), 4410u);
}

// The talk key plays the ready prompt through and only then listens, in both talk modes: the microphone is
// not recording while the prompt sounds, so it cannot take the prompt for speech.
class TalkMode : public MainDialog, public ::testing::WithParamInterface<const char*> {};

TEST_P(TalkMode, TheReadyPromptHasPlayedWhenListeningStarts) {
  addSong("a.mp3", 5000);
  installSkinAndSpeech();
  ASSERT_FALSE(HasFatalFailure());
  CSettings().WriteRegString(u"sClickRecognition", std::string(GetParam()) == "Hold" ? u"Hold" : u"Release");
  std::size_t promptPlayed = 0;
  miravel::app::speechfake::atNextCall("esrRecoStartListening",
                                       [&] { promptPlayed = orv::wave::memoryOutput(0).size(); });
  TestDlg dlg;
  run("wait 100\nkey app1 down\nkey app1 up\nclose\n");
  dlg.DoModal();
  EXPECT_EQ(countOf(miravel::app::speechfake::calls(), "esrRecoStartListening"), 1u);
  EXPECT_EQ(promptPlayed, 4410u);
  EXPECT_EQ(orv::wave::memoryOutput(0).size(), 4410u);
}

INSTANTIATE_TEST_SUITE_P(Modes, TalkMode, ::testing::Values("Hold", "Release"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST_F(MainDialog, ATalkKeyReleasedWithoutItsPressStillAnswers) {
  addSong("a.mp3", 5000);
  installSkinAndSpeech();
  ASSERT_FALSE(HasFatalFailure());
  TestDlg dlg;
  run("wait 100\nkey app1 up\nclose\n");  // held when the program started
  dlg.DoModal();
  EXPECT_EQ(countOf(miravel::app::speechfake::calls(), "esrRecoStartListening"), 0u);
  EXPECT_EQ(countOf(miravel::app::speechfake::calls(), "esrRecoStopListening"), 1u);
  EXPECT_EQ(countOf(dlg.lines, "say: Try Again"), 1u);
}
