/*
 * Runs the player's main window: it turns stylus taps, timers and hardware keys into calls on
 * player_, and carries out what the player needs from the screen, the menu, the speech engine and
 * the other dialogs. InitInstance builds the dialog and DoModal pumps its messages until it ends;
 * OnInitDialog installs the callbacks and only then starts the player. Keys are sorted out in
 * PreTranslateMessage before they are dispatched, and OnWndMsg writes pending list changes to the
 * trace once a message is handled. Closing goes through OnCancel, which shuts the player down
 * before the dialog ends.
 */
#include "miravel/app/playerdlg.h"

#include <algorithm>

#include "compat/aygshell/aygshell.h"
#include "compat/gx/gx.h"
#include "compat/ui/host.h"
#include "miravel/app/device.h"
#include "miravel/app/dlg_about.h"
#include "miravel/app/dlg_command_demo.h"
#include "miravel/app/dlg_options.h"
#include "miravel/app/dlg_playlist.h"

namespace {

std::string utf8(const CString& s) { return miravel::app::device::toUtf8(s.Str()); }

// A reply as it is heard: the speech output's annotations ("`v1 ", "`4 ") choose its voice and stress
// and are not said.
std::string heardText(const CString& reply) {
  // For "`4 Next song" the inner loop stops on the 4, the step after it lands on the blank, and
  // the outer loop goes on at N, which gives "Next song". An annotation with no blank after it
  // swallows the rest of the text.
  std::string text = utf8(reply), heard;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '`') {
      heard += text[i];
      continue;
    }
    while (i + 1 < text.size() && text[i + 1] != ' ') ++i;
    if (i + 1 < text.size()) ++i;  // the blank after it
  }
  return heard;
}

// The main dialog, for the message boxes of the speech dialogue and the playlist code.
CPlayerDlg* g_dialog = nullptr;

// A free function, so that code that knows nothing of the dialog can hold it as a callback. While
// no dialog is registered the text is dropped.
void dialogMessageBox(LPCTSTR text) {
  if (g_dialog) g_dialog->MessageBox(text);
}

// Copies a surface into a device context at (0, 0).
void drawSurface(HDC dc, const Surface& s) {
  HDC memory = CreateCompatibleDC(dc);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = s.Width();
  info.bmiHeader.biHeight = -s.Height();  // top-down, as the surface
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // If the bitmap could not be made nothing is drawn, but the memory context is still released
  // below.
  if (bitmap && bits) {
    // At 32 bits a pixel the rows of a DIB have no padding, so the whole surface can be copied in
    // one run instead of row by row.
    std::copy(s.Pixels().begin(), s.Pixels().end(), static_cast<std::uint32_t*>(bits));
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(dc, 0, 0, s.Width(), s.Height(), memory, 0, 0, SRCCOPY);
    // A bitmap cannot be deleted while it is selected into a context, so the old one goes back
    // first.
    SelectObject(memory, old);
  }
  if (bitmap) DeleteObject(bitmap);
  DeleteDC(memory);
}

}  // namespace

// ---- CModalDialog ----

INT_PTR CModalDialog::DoModal() {
  // The owner: a window of a class of our own, out of sight.
  CWnd owner;
  owner.CreateEx(0, AfxRegisterWndClass(0), AfxGetAppName(), WS_VISIBLE, -1, -1, 0, 0, nullptr, nullptr);
  // A template found by name wins; the one given by pointer is the fallback. With neither, -1 is
  // returned before any window has been disabled.
  LPCDLGTEMPLATE tmpl = m_lpszTemplateName ? FindDialogTemplate(AfxGetResourceHandle(), m_lpszTemplateName) : nullptr;
  if (!tmpl) tmpl = m_lpDialogTemplate;
  if (!tmpl) {
    owner.DestroyWindow();
    return -1;
  }
  HWND parent = ModalParent();
  bool enableParent = false;
  // Only a parent that was enabled is disabled, and only then is it enabled again at the end. A
  // parent that someone else had already disabled stays that way.
  if (parent && ::IsWindowEnabled(parent)) {
    ::EnableWindow(parent, FALSE);
    enableParent = true;
  }
  // The dialog shows when its loop first finds nothing to do.
  DLGTEMPLATE_ORV hidden = *tmpl;
  // The style is changed in a copy, so the template itself keeps WS_VISIBLE for the next run.
  hidden.style &= ~static_cast<DWORD>(WS_VISIBLE);
  // This stays the result if the dialog cannot be created.
  m_nModalResult = -1;
  continueModal_ = true;
  // ContinueModal() is asked before the loop starts, because the dialog may already have been
  // ended while it was being initialised.
  if (CreateDlgIndirect(&hidden, &owner) && ContinueModal()) {
    DWORD flags = MLF_SHOWONIDLE;
    if (tmpl->style & DS_NOIDLEMSG) flags |= MLF_NOIDLEMSG;
    RunModalLoop(flags);
  }
  // Noted before the window is hidden, since hiding it can hand the activation to another window.
  bool wasActive = m_hWnd && ::GetActiveWindow() == m_hWnd;
  if (m_hWnd)
    SetWindowPos(nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  delete m_pWndEmptyCB;
  m_pWndEmptyCB = nullptr;
  // The parent must be enabled before the dialog is destroyed; otherwise Windows finds it unable
  // to take the activation and may bring another program's window to the front.
  if (enableParent) ::EnableWindow(parent, TRUE);
  if (parent && wasActive) ::SetActiveWindow(parent);
  DestroyWindow();
  PostModal();
  continueModal_ = false;
  owner.DestroyWindow();
  return m_nModalResult;
}

// ---- CPlayerDlg ----

BEGIN_MESSAGE_MAP(CPlayerDlg, CModalDialog)
ON_WM_TIMER()
ON_WM_CLOSE()
ON_COMMAND(1002, OnPlayPause)
ON_COMMAND(1012, OnNextSong)
ON_COMMAND(1013, OnPreviousSong)
ON_LBN_SELCHANGE(kSongListBox, OnSelectSong)
ON_COMMAND(1017, OnDisplayOff)
ON_COMMAND(32774, OnAbout)
ON_COMMAND(32778, OnEditPlaylist)
ON_COMMAND(32782, OnShuffle)
ON_COMMAND(32783, OnCommandList)
ON_COMMAND(32784, OnScreen)
ON_COMMAND(32785, OnHelpContents)
ON_COMMAND(32786, OnOptions)
ON_WM_PAINT()
ON_WM_CTLCOLOR()
ON_WM_LBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_MESSAGE(WM_HELP, OnHelp)
END_MESSAGE_MAP()

CPlayerDlg::CPlayerDlg(CWnd* parent) : CModalDialog(kMainDialogTemplate, parent) {
  // The brush and the font are made once here and kept as members, because OnCtlColor uses them at
  // each repaint of the list and the status text.
  blackBrush_.CreateSolidBrush(RGB(0, 0, 0));
  LOGFONT font{};
  font.lfHeight = 12;
  font.lfWeight = FW_NORMAL;
  const char16_t face[] = u"System";
  // The count includes the terminating null: six letters and the null make seven elements.
  std::copy(face, face + sizeof face / sizeof face[0], font.lfFaceName);
  listFont_.CreateFontIndirect(&font);
  m_hIcon = LoadIcon(AfxGetInstanceHandle(), MAKEINTRESOURCE(kIconResource));
}

CPlayerDlg::~CPlayerDlg() {
  // Only the dialog that is registered takes the callbacks back, so destroying another instance
  // leaves them in place.
  if (g_dialog == this) {
    g_dialog = nullptr;
    g_playlistMessageBox = nullptr;
    speech.messageBox = nullptr;
  }
}

void CPlayerDlg::DoDataExchange(CDataExchange* dx) {
  CModalDialog::DoDataExchange(dx);
  DDX_Control(dx, kStatusText, m_status);
  DDX_Control(dx, kSongListBox, m_songList);
}

BOOL CPlayerDlg::OnInitDialog() {
  // The base class binds m_status and m_songList through DoDataExchange, so it has to run before
  // StartUp() can use them.
  CModalDialog::OnInitDialog();
  g_dialog = this;
  g_playlistMessageBox = dialogMessageBox;
  speech.messageBox = dialogMessageBox;
  // A close asked for by a signal waits for this thread: the names being made are left at the next one.
  speech.closing = orv::ui::closeAsked;
  // Every reply, also those of the other dialogs (the options' Test), is printed as it is heard.
  speech.onSay = [this](const CString& text) { Trace("say: " + heardText(text)); };
  // Comes after the callbacks are set, so that message boxes and replies during start-up already
  // reach this dialog.
  player_.StartUp();
  FlushList();
  return TRUE;
}

bool CPlayerDlg::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  bool handled = CModalDialog::OnWndMsg(msg, wParam, lParam, result);
  // Flushing after the handler lets a reset followed by many additions show up as one line with
  // the finished list, not one line for each entry.
  FlushList();
  return handled;
}

void CPlayerDlg::OnTimer(UINT id) { player_.OnTimer(id); }

void CPlayerDlg::OnClose() { OnCancel(); }

// Cancel (the Escape key) ends the player the way its close does: with the teardown, never by ending
// the dialog alone.
void CPlayerDlg::OnCancel() {
  // The flag is set before the teardown runs, so a second close arriving meanwhile or later does
  // not tear the player down again.
  if (!closed_) {
    closed_ = true;
    Trace("close");
    player_.OnClose();
  }
  CModalDialog::OnCancel();
}

void CPlayerDlg::OnPaint() {
  PAINTSTRUCT ps;
  HDC dc = ::BeginPaint(m_hWnd, &ps);
  RECT client;
  GetClientRect(&client);
  // The picture is composed off screen at the size of the client area and copied in one go, which
  // avoids flicker.
  Surface s(client.right, client.bottom, 0x000000);
  player_.Paint(s);
  drawSurface(dc, s);
  ::EndPaint(m_hWnd, &ps);
  // The lower panel is expanded: the status text is drawn again over it.
  if (player_.skin.expanded) {
    CString text;
    m_status.GetWindowText(text);
    // Setting the unchanged text makes the control redraw itself. SetStatus() is not needed here,
    // as nothing new is shown.
    m_status.SetWindowText(text);
  }
}

HBRUSH CPlayerDlg::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  int id = wnd ? wnd->GetDlgCtrlID() : 0;
  // Only the song list and the status text get white on black; other controls keep the base
  // class's colours. The returned brush stays owned by the dialog, since Windows uses it after
  // this method has returned.
  if (wnd && wnd != this && (id == kSongListBox || id == kStatusText)) {
    RECT r;
    ::GetClientRect(wnd->m_hWnd, &r);
    dc->FillRect(&r, &blackBrush_);
    dc->SetTextColor(RGB(255, 255, 255));
    dc->SetBkColor(RGB(0, 0, 0));
    dc->SelectObject(&listFont_);
    return blackBrush_;
  }
  return CModalDialog::OnCtlColor(dc, wnd, ctlColor);
}

void CPlayerDlg::OnLButtonDown(UINT, CPoint point) {
  ::SetCapture(m_hWnd);
  // With the capture taken, moves and the release arrive even when the stylus slides off the
  // dialog.
  player_.OnLButtonDown(point.x, point.y);
}

void CPlayerDlg::OnMouseMove(UINT, CPoint point) {
  // Moves count only during a press that began on the dialog.
  if (::GetCapture() == m_hWnd) player_.OnMouseMove(point.x, point.y);
}

void CPlayerDlg::OnLButtonUp(UINT, CPoint point) {
  // Only a tap that went down on the dialog ends on it (not one that closed a menu).
  if (::GetCapture() != m_hWnd) return;
  ::ReleaseCapture();
  // The capture is given up before the player acts, so it is no longer held by this dialog when
  // the tap opens something else.
  player_.OnLButtonUp(point.x, point.y);
}

LRESULT CPlayerDlg::OnHelp(WPARAM wParam, LPARAM lParam) {
  StartHelp(u"Miravelhelp.htm#Main_Contents");
  return ::DefWindowProc(m_hWnd, WM_HELP, wParam, lParam);
}

// ---- The player's view ----

void CPlayerDlg::ListReset() {
  m_songList.ResetContent();
  // Changes only raise the flag; FlushList() writes the list out later.
  listChanged_ = true;
}

void CPlayerDlg::ListAdd(const CString& line) {
  m_songList.AddString(line);
  listChanged_ = true;
}

// Without a window the list counts as empty, so loops over ListCount() do nothing then.
int CPlayerDlg::ListCount() const { return m_songList.m_hWnd ? m_songList.GetCount() : 0; }

CString CPlayerDlg::ListLine(int index) const {
  CString text;
  m_songList.GetText(index, text);
  return text;
}

int CPlayerDlg::ListSelection() const { return m_songList.GetCurSel(); }

void CPlayerDlg::ListSelect(int index) {
  // Selecting from code sends no LBN_SELCHANGE, so OnSelectSong does not run. The trace reads the
  // selection back from the list; clearing it with -1 is traced as "select: -1".
  m_songList.SetCurSel(index);
  Trace("select: " + std::to_string(m_songList.GetCurSel()));
}

void CPlayerDlg::ListRedraw() {
  m_songList.Invalidate(FALSE);
  // Writes the list out now rather than at the end of the current message.
  FlushList();
}

// A list box does not work out its own scroll width, so the widest line is measured and set. Lines
// of 80, 240 and 120 pixels give 240; an empty list gives 0.
void CPlayerDlg::FitListWidth() {
  HDC dc = ::GetDC(m_songList.m_hWnd);
  int widest = 0;
  for (int i = 0; i < ListCount(); ++i) {
    CString line = ListLine(i);
    SIZE size{0, 0};
    ::GetTextExtentPoint32(dc, line, line.GetLength(), &size);
    widest = std::max<int>(widest, size.cx);
  }
  ::ReleaseDC(m_songList.m_hWnd, dc);
  m_songList.SetHorizontalExtent(widest);
}

void CPlayerDlg::SetStatus(const CString& text) {
  m_status.SetWindowText(text);
  // The control is set each time, but a repeated text leaves no second line in the trace.
  if (text == shownStatus_) return;
  shownStatus_ = text;
  Trace("status: " + utf8(text));
}

CString CPlayerDlg::Status() const {
  CString text;
  m_status.GetWindowText(text);
  return text;
}

void CPlayerDlg::Repaint() { Invalidate(FALSE); }

void CPlayerDlg::RedrawNow() {
  // UpdateWindow paints what is already invalid at once instead of waiting for the message loop,
  // so a change is visible before longer work begins.
  m_status.UpdateWindow();
  m_songList.UpdateWindow();
}

void CPlayerDlg::StartTimer(UINT id, UINT milliseconds) { SetTimer(id, milliseconds); }

void CPlayerDlg::StopTimer(UINT id) { KillTimer(id); }

void CPlayerDlg::MessageBox(const CString& text, const CString& title) {
  // Traced first, because the box blocks until it is dismissed.
  Trace("box: " + utf8(text));
  ::MessageBox(m_hWnd, text, title.IsEmpty() ? AfxGetAppName() : LPCTSTR(title), MB_OK);
}

bool CPlayerDlg::CheckShuffleItem(bool checked) {
  // The menu is found by its caption, so changing "&Tools" in the resource makes this return false
  // and leaves the check mark alone. 32782 is the command mapped to OnShuffle.
  int tools = FindMenuBarItem(m_hMenuBar, u"&Tools");
  if (tools < 0) return false;
  ::CheckMenuItem(GetSubMenu(m_hMenuBar, tools), 32782, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
  Trace(std::string("menu: shuffle ") + (checked ? "checked" : "unchecked"));
  return true;
}

// The help viewer runs as a process of its own; the player does not wait for it.
void CPlayerDlg::StartHelp(LPCTSTR page) {
  Trace("help: " + miravel::app::device::toUtf8(page));
  CreateProcess(u"PegHelp.exe", page, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, nullptr);
}

// The display driver's power-management escape.
bool CPlayerDlg::DisplayPowerSupported() {
  HDC dc = ::GetDC(nullptr);
  int escape = SETPOWERMANAGEMENT;
  // QUERYESCSUPPORT only asks whether the driver knows the escape and switches nothing; a result
  // above 0 means that it does.
  int supported = ExtEscape(dc, QUERYESCSUPPORT, sizeof escape, reinterpret_cast<LPCSTR>(&escape), 0, nullptr);
  ::ReleaseDC(nullptr, dc);
  return supported > 0;
}

void CPlayerDlg::SetDisplayPower(bool on) {
  VIDEO_POWER_MANAGEMENT power{sizeof(VIDEO_POWER_MANAGEMENT), 1, on ? DWORD{VideoPowerOn} : DWORD{VideoPowerOff}};
  HDC dc = ::GetDC(nullptr);
  ExtEscape(dc, SETPOWERMANAGEMENT, sizeof power, reinterpret_cast<LPCSTR>(&power), 0, nullptr);
  ::ReleaseDC(nullptr, dc);
  // The trace gives the state read back from the display, not the one asked for.
  Trace(std::string("display: ") + (orv::ui::displayIsOn() ? "on" : "off"));
}

void CPlayerDlg::HideInputPanel() { SipShowIM(SIPF_OFF); }

// A silent key-up of key 0x87 keeps the device's idle timer from switching it off.
void CPlayerDlg::KeepAwake() { keybd_event(0x87, 0, 6, 0); }

void CPlayerDlg::PostQuit() { PostQuitMessage(0); }

void CPlayerDlg::SetTitleAndIcon() {
  SHSetNavBarText(m_hWnd, u"Orvane Miravel");
  Trace("title: " + miravel::app::device::toUtf8(orv::aygshell::state().navBarText));
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);
}

void CPlayerDlg::OpenInput() {
  // From here the hardware buttons are delivered to this program until CloseInput() gives them
  // back.
  GXOpenInput();
  Trace(std::string("input: ") + (orv::gx::inputOpen() ? "open" : "closed"));
}

void CPlayerDlg::CloseInput() { GXCloseInput(); }

void CPlayerDlg::CreateMenuBar() {
  // The dialog owns the bar: an earlier one is deleted here, the last one in DoModal. The menu
  // handle kept below is the one CheckShuffleItem() searches.
  delete m_pWndEmptyCB;
  m_pWndEmptyCB = new CCommandBar;
  if (m_pWndEmptyCB->Create(this)) m_hMenuBar = m_pWndEmptyCB->InsertMenuBar(kMenuBarResource);
}

void CPlayerDlg::Say(const CString& text) { speech.SayText(text); }

void CPlayerDlg::TellListening() {
  // Called after a listening has ended; if no sound was lost and the result came in time, nothing
  // is written.
  if (const std::uint32_t lost = AudioSoundLostMs())
    Trace("listen: " + std::to_string(lost) + " ms of the microphone's sound lost: the recognizer fell behind it");
  if (speech.ResultCameLate())
    Trace("listen: the recognizer's result did not come within " + std::to_string(CSpeechContext::kResultWaitMs) +
          " ms of the end of listening: nothing was heard");
}

CString CPlayerDlg::Listen() {
  // A result of 0 becomes an empty string, as does a phrase made only of blanks, so callers have a
  // single case for nothing heard.
  int heard = speech.ProcessUserInputTimed(player_.Settings().sTimeout);
  TellListening();
  // A listening that failed or ran out heard nothing: the phrase of an earlier utterance is not this one's.
  if (!heard) return CString();
  CString phrase = speech.heard.phraseText;
  phrase.Trim();
  return phrase;
}

void CPlayerDlg::RemoveSongNames(const CStringArray& names) {
  Trace("vocabulary: remove " + std::to_string(names.GetSize()));
  // The names go in first, because the removal takes no argument and works on the list set here.
  speech.SetSongList(names);
  speech.RemoveSongNamesFromVocabulary();
}

void CPlayerDlg::AddSongNames(const CStringArray& names) {
  Trace("vocabulary: add " + std::to_string(names.GetSize()));
  speech.SetSongList(names);
  // Adding can take long enough for a close to arrive; the closing callback set in OnInitDialog is
  // what lets it stop between names, and false then comes back.
  Trace(speech.AddSongNamesToVocabulary() ? "vocabulary: all in" : "vocabulary: cut short, the player closes");
}

bool CPlayerDlg::SpeechInitialize(const CString& dataDirectory) {
  // Set before AppInitialize(), which takes no directory of its own. The speech calls report
  // success as 0, turned into true here and in the three methods below.
  speech.dataDirectory = dataDirectory;
  return speech.AppInitialize() == 0;
}
bool CPlayerDlg::RecoInitialize() { return speech.AppRecoInitialize() == 0; }
bool CPlayerDlg::RecoUninitialize() { return speech.AppRecoUninitialize() == 0; }
bool CPlayerDlg::SpeechUninitialize() { return speech.AppUninitialize() == 0; }

INT_PTR CPlayerDlg::RunPlaylistDialog(PlaylistDialogRun& run) {
  CPlaylistDlg manager(this);
  manager.m_newPlaylistDirectory = run.newPlaylistDirectory;
  manager.m_currentPlaylistName = run.currentPlaylist;
  INT_PTR result = manager.DoModal();
  // The fields are copied back whatever the result, so a caller that cares how the dialog was
  // closed must look at the returned value.
  run.currentPlaylist = manager.m_currentPlaylistName;
  run.chosenSongs.Copy(manager.m_chosenSongs);
  run.noSongs = manager.m_noSongs != 0;
  // The playlists move to the run, which owns them from here.
  run.playlists.Copy(manager.m_playlists);
  // Emptied before the manager goes out of scope, so that only the run still holds the playlists.
  manager.m_playlists.RemoveAll();
  return result;
}

INT_PTR CPlayerDlg::RunOptionsDialog(CSettings& settings) {
  COptionsDlg options(settings, speech, this);
  return options.DoModal();
}

INT_PTR CPlayerDlg::RunAboutDialog(const CString& pictureDirectory) {
  CAboutDlg about(this);
  about.SetAboutDirectory(pictureDirectory);
  return about.DoModal();
}

INT_PTR CPlayerDlg::RunCommandListDialog(int& choice) {
  CCommandDemoDlg list(this);
  // The choice goes in as the starting value and comes back as the dialog left it, however it was
  // closed.
  list.m_chosenCommand = choice;
  INT_PTR result = list.DoModal();
  choice = list.m_chosenCommand;
  return result;
}

void CPlayerDlg::FlushList() {
  if (!listChanged_) return;
  // Entries A, B and C are traced as "list: A|B|C"; an emptied list gives "list: " with nothing
  // after it.
  listChanged_ = false;
  std::string joined;
  for (int i = 0; i < ListCount(); ++i) joined += (i ? "|" : "") + utf8(ListLine(i));
  Trace("list: " + joined);
}

// ---- CPlayerApp ----

CPlayerApp::CPlayerApp() : CWinApp(u"Orvane Miravel") {}

BOOL CPlayerApp::InitInstance() {
  // Must come before the dialog is built: its constructor loads the icon and DoModal looks up the
  // template by name.
  RegisterPlayerResources();
  CPlayerDlg dialog;
  if (prepareDialog) prepareDialog(dialog);
  m_pMainWnd = &dialog;
  dialog.DoModal();
  // The dialog is a local object, so the pointer must not outlive it.
  m_pMainWnd = nullptr;
  // DoModal has already pumped all the messages; FALSE ends the program instead of starting the
  // application's own loop.
  return FALSE;
}

// ---- Hardware keys and listening ----

BOOL CPlayerDlg::PreTranslateMessage(MSG* msg) {
  const bool down = msg->message == WM_KEYDOWN, up = msg->message == WM_KEYUP;
  // BrowseKey gets the first look at a key. One it takes skips the talk key and player key
  // handling below.
  if ((down || up) && player_.BrowseKey(down)) return CModalDialog::PreTranslateMessage(msg);

  // The keys' numbers are looked for in the parameter of every message, whatever its kind; only a key's
  // press and release listen or act.
  WPARAM vk = msg->wParam;
  if (vk >= 0xC1 && vk <= 0xC5) {
    if (vk != 0xC5) player_.WakeDisplay();
    if (!down && !up) return CModalDialog::PreTranslateMessage(msg);
    // With "Hold" the press starts the listening and the release ends it. With another setting the
    // press does not start it; the release does, and it runs up to the set timeout.
    bool hold = player_.Settings().sClickRecognition == u"Hold";
    if (down) {
      if (!talkKeyDown_) {  // the key's auto-repeat starts nothing
        talkKeyDown_ = true;
        player_.TalkKeyDown();
        if (hold) speech.StartUserInput();
      }
    } else {
      talkKeyDown_ = false;
      if (hold) speech.FinishUserInput();
      else speech.ProcessUserInputTimed(player_.Settings().sTimeout);
      TellListening();
      // Comes last, as the command can only be carried out once the listening above has finished.
      player_.PerformVoiceCommand();
    }
    return CModalDialog::PreTranslateMessage(msg);
  }

  // The button codes are fetched afresh at each press and release; other messages are compared
  // with the codes of the last one.
  if (down || up) keys_ = GXGetDefaultKeys(GX_NORMALKEYS);
  short code = static_cast<short>(vk);
  using Key = CPlayer::PlayerKey;
  struct Role {
    short vk;
    Key key;
  };
  const Role roles[] = {{keys_.vkUp, Key::Up},
                        {keys_.vkDown, Key::Down},
                        {keys_.vkLeft, Key::Left},
                        {keys_.vkRight, Key::Right},
                        {keys_.vkStart, Key::Start}};
  for (const Role& role : roles) {
    // While the display is off the Up button is not matched here, so it falls through to the
    // ordinary handling.
    if (role.vk != code || (role.key == Key::Up && player_.DisplayOff())) continue;
    // The player acts on the release only. The press is swallowed as well, so holding Left, with
    // its auto-repeat, still gives a single OnPlayerKey(Key::Left).
    if (up) player_.OnPlayerKey(role.key);
    return TRUE;
  }
  // 0x0D is Enter. Passed on, the dialog handling would turn it into IDOK, which could end the
  // dialog without the teardown in OnCancel.
  if (vk == 0x0D) return TRUE;
  return CModalDialog::PreTranslateMessage(msg);
}
