// The application object and the main dialog: miravel runs as one modal dialog whose controls are
// the song list box and the status line, drawn over the skin, with a menu bar at the bottom.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "compat/gx/gx.h"
#include "compat/mfc/dialog.h"
#include "miravel/app/player.h"
#include "miravel/app/resources.h"
#include "miravel/app/speech.h"

// A dialog run modally under an owner window of its own, so that the dialog is never the owner of
// itself and the program's windows go away with it.
class CModalDialog : public CDialog {
 public:
  explicit CModalDialog(UINT templateId, CWnd* parent = nullptr) : CDialog(templateId, parent) {}
  // The dialog's result, or -1 when there is no template or the dialog cannot be created.
  INT_PTR DoModal() override;
};

class CPlayerDlg : public CModalDialog, public PlayerView {
 public:
  explicit CPlayerDlg(CWnd* parent = nullptr);
  ~CPlayerDlg() override;

  void DoDataExchange(CDataExchange* dx) override;
  // The hardware keys: the application buttons are the talk key, the direction pad and action keys
  // control playback.
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnInitDialog() override;
  // Each message ends by writing the list box's new lines to the trace, if it changed.
  bool OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

  // Message handlers.
  void OnTimer(UINT id);
  void OnClose();
  void OnCancel() override;
  void OnPaint();
  HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override;
  void OnLButtonDown(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  LRESULT OnHelp(WPARAM wParam, LPARAM lParam);
  void OnPlayPause() { player_.OnCommand(1002); }
  void OnNextSong() { player_.OnCommand(1012); }
  void OnPreviousSong() { player_.OnCommand(1013); }
  void OnSelectSong() { player_.PlaySelectedSong(); }
  void OnDisplayOff() { player_.OnCommand(1017); }
  void OnAbout() { player_.OnCommand(32774); }
  void OnEditPlaylist() { player_.OnCommand(32778); }
  void OnShuffle() { player_.OnCommand(32782); }
  void OnCommandList() { player_.OnCommand(32783); }
  void OnScreen() { player_.OnCommand(32784); }
  void OnHelpContents() { player_.OnCommand(32785); }
  void OnOptions() { player_.OnCommand(32786); }

  // PlayerView: the real controls, timers and speech side.
  void ListReset() override;
  void ListAdd(const CString& line) override;
  int ListCount() const override;
  CString ListLine(int index) const override;
  int ListSelection() const override;
  void ListSelect(int index) override;
  void ListRedraw() override;
  void FitListWidth() override;
  void SetStatus(const CString& text) override;
  CString Status() const override;
  void Repaint() override;
  void RedrawNow() override;
  void StartTimer(UINT id, UINT milliseconds) override;
  void StopTimer(UINT id) override;
  void MessageBox(const CString& text, const CString& title = CString()) override;
  bool CheckShuffleItem(bool checked) override;
  void StartHelp(LPCTSTR page) override;
  bool DisplayPowerSupported() override;
  void SetDisplayPower(bool on) override;
  void HideInputPanel() override;
  void KeepAwake() override;
  void PostQuit() override;
  void SetTitleAndIcon() override;
  void OpenInput() override;
  void CloseInput() override;
  void CreateMenuBar() override;
  void Say(const CString& text) override;
  // A browse step's listening: the ready prompt, `sTimeout` ms of listening, the result awaited; the
  // phrase heard, trimmed (empty when listening failed). The command word it mapped to stays with the
  // player.
  CString Listen() override;
  void RemoveSongNames(const CStringArray& names) override;
  void AddSongNames(const CStringArray& names) override;
  void SetVoiceAnnotation(const CString& annotation) override { speech.voiceAnnotation = annotation; }
  bool SpeechInitialize(const CString& dataDirectory) override;
  CString SpeechFailure() const override { return speech.startProblem; }
  // The menu commands' dialogs: the playlist manager, the options, About and the voice-command list.
  INT_PTR RunPlaylistDialog(PlaylistDialogRun& run) override;
  INT_PTR RunOptionsDialog(CSettings& settings) override;
  INT_PTR RunAboutDialog(const CString& pictureDirectory) override;
  INT_PTR RunCommandListDialog(int& choice) override;
  bool RecoInitialize() override;
  bool RecoUninitialize() override;
  bool SpeechUninitialize() override;

  CPlayer& Player() { return player_; }
  HMENU MenuBar() const { return m_hMenuBar; }
  CListBox& SongListBox() { return m_songList; }
  CStatic& StatusText() { return m_status; }

  CSpeechContext speech;
  // Everything the player says and shows, one line each ("say: ...", "list: a|b", "status: ...",
  // "select: N", "box: ...", "help: ...", "display: on", "menu: shuffle checked", "title: ...",
  // "input: open"); set by the program to print them.
  std::function<void(const std::string&)> trace;

  DECLARE_MESSAGE_MAP()

 private:
  void Trace(const std::string& line) {
    if (trace) trace(line);
  }
  void FlushList();
  // Traces what kept the last listening from being heard whole (sound lost, a result that came late).
  void TellListening();

  bool talkKeyDown_ = false;
  GXKeyList keys_ = GXGetDefaultKeys(GX_NORMALKEYS);

  HMENU m_hMenuBar = nullptr;
  CPlayer player_{*this, speech.heard};  // what the speech side hears, the player carries out
  CStatic m_status;
  CListBox m_songList;
  HICON m_hIcon;
  CBrush blackBrush_;
  CFont listFont_;
  CString shownStatus_;
  bool listChanged_ = false;
  bool closed_ = false;
};

// The application object: runs the main dialog modally and ends the program when it closes.
class CPlayerApp : public CWinApp {
 public:
  CPlayerApp();
  BOOL InitInstance() override;
  // Set by the program before it runs: called with the main dialog before the dialog starts.
  std::function<void(CPlayerDlg&)> prepareDialog;
};
