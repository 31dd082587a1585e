#include "miravel/app/dlg_options.h"

#include "miravel/app/dlg_templates.h"

namespace op = miravel::app::optionsdlg;

namespace {

constexpr UINT kFillTimer = 1;
constexpr int kVoiceCount = 10;
// The speech output's voice annotation for each entry of the voice list, in list order, as it is stored:
// each ends with the blank that parts it from a reply's text.
const LPCTSTR kVoiceAnnotations[kVoiceCount] = {u"`v1 ", u"`v4 ", u"`v5 ", u"`v2 ",      u"`v6 ",
                                                u"`v3 ", u"`v7 ", u"`v8 ", u"`v1 `vf0 ", u"`v8 `vy100 "};
constexpr int kTimeoutCount = 6;  // "1000" to "6000"
constexpr int kTextLimit = 100;
constexpr int kSpokenLimit = 199;

}  // namespace

BEGIN_MESSAGE_MAP(COptionsDlg, CDialog)
ON_WM_TIMER()
ON_BN_CLICKED(op::kHold, OnHold)
ON_BN_CLICKED(op::kRelease, OnRelease)
ON_BN_CLICKED(op::kTest, OnTest)
ON_BN_CLICKED(op::kShowPlaylist, OnShowPlaylist)
END_MESSAGE_MAP()

COptionsDlg::COptionsDlg(CSettings& settings, CSpeechContext& speech, CWnd* parent)
    : CDialog(op::kTemplate, parent), m_settings(settings), m_speech(speech) {
  miravel::app::registerDialogTemplates();
}

CString COptionsDlg::VoiceAnnotation(int index) {
  return index >= 0 && index < kVoiceCount ? kVoiceAnnotations[index] : u"`v1 ";
}

void COptionsDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, op::kHold, m_hold);
  DDX_Control(dx, op::kRelease, m_release);
  DDX_Control(dx, op::kListenFor, m_listenFor);
  DDX_Control(dx, op::kTryAgain, m_tryAgain);
  DDX_Control(dx, op::kVoiceType, m_voiceType);
  DDX_Control(dx, op::kConfirm, m_confirm);
  DDX_Control(dx, op::kShowPlaylist, m_showPlaylist);
  DDX_Control(dx, op::kLoadLastPlaylist, m_loadLastPlaylist);
}

BOOL COptionsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetTimer(kFillTimer, 500);
  return TRUE;
}

void COptionsDlg::OnTimer(UINT id) {
  if (id != kFillTimer) return;
  KillTimer(kFillTimer);
  FillControls();
}

void COptionsDlg::FillControls() {
  filled_ = true;
  m_confirm.SetCheck(m_settings.sSpeechConfirm == u"TRUE" ? BST_CHECKED : BST_UNCHECKED);
  m_tryAgain.SendMessage(EM_LIMITTEXT, kTextLimit);
  m_tryAgain.SetWindowText(m_settings.sTryAgainText);
  m_voiceType.SetCurSel(0);
  // Only the whole annotation, its blank included, finds its entry: the default "`v1" leaves the first.
  for (int i = 0; i < kVoiceCount; ++i)
    if (m_settings.sVoiceTypeOption == kVoiceAnnotations[i]) m_voiceType.SetCurSel(i);
  for (int i = 0; i < kTimeoutCount; ++i) {
    CString ms;
    ms.Format(u"%d", (i + 1) * 1000);
    if (m_settings.sTimeout == ms) m_listenFor.SetCurSel(i);
  }
  bool hold = m_settings.sClickRecognition == u"Hold";
  m_hold.SetCheck(hold ? BST_CHECKED : BST_UNCHECKED);
  m_release.SetCheck(hold ? BST_UNCHECKED : BST_CHECKED);
}

// The listening mode takes effect at once, whatever way the dialog is left.
void COptionsDlg::OnHold() {
  m_hold.SetCheck(BST_CHECKED);
  m_release.SetCheck(BST_UNCHECKED);
  m_settings.sClickRecognition = u"Hold";
}

void COptionsDlg::OnRelease() {
  m_release.SetCheck(BST_CHECKED);
  m_hold.SetCheck(BST_UNCHECKED);
  m_settings.sClickRecognition = u"Release";
}

void COptionsDlg::OnTest() {
  CString text;
  m_tryAgain.GetWindowText(text);
  CString spoken = VoiceAnnotation(m_voiceType.GetCurSel()) + text;
  if (spoken.GetLength() > kSpokenLimit) spoken = spoken.Left(kSpokenLimit);
  m_speech.SayText(spoken);
}

void COptionsDlg::OnShowPlaylist() { m_loadLastPlaylist.EnableWindow(m_showPlaylist.GetCheck() ? FALSE : TRUE); }

void COptionsDlg::OnOK() {
  // OK before the controls were filled would store their blank state over the settings.
  if (!filled_) {
    KillTimer(kFillTimer);
    FillControls();
  }
  m_settings.sSpeechConfirm = m_confirm.GetCheck() == BST_CHECKED ? u"TRUE" : u"FALSE";
  m_tryAgain.GetWindowText(m_settings.sTryAgainText);
  m_settings.sVoiceTypeOption = VoiceAnnotation(m_voiceType.GetCurSel());
  int timeout = m_listenFor.GetCurSel();
  if (timeout >= 0 && timeout < kTimeoutCount) m_settings.sTimeout.Format(u"%d", (timeout + 1) * 1000);
  CDialog::OnOK();
}
