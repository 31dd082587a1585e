// The options dialog: listening mode and time, the try-again text, the voice of the replies and
// spoken confirmations. It edits the settings object in place (the listening mode at once, the rest
// on OK); saving is the caller's business.
#pragma once

#include "compat/mfc/dialog.h"
#include "miravel/app/settings.h"
#include "miravel/app/speech.h"

class COptionsDlg : public CDialog {
 public:
  COptionsDlg(CSettings& settings, CSpeechContext& speech, CWnd* parent = nullptr);

  // The voice annotation of a voice-list index ("`v1 " for any index outside the list).
  static CString VoiceAnnotation(int index);

  CSettings& m_settings;
  CSpeechContext& m_speech;

  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;

 private:
  void OnTimer(UINT id);
  // Shows the settings in the controls (once, on the first timer tick).
  void FillControls();
  void OnHold();
  void OnRelease();
  void OnTest();
  void OnShowPlaylist();

  CButton m_hold;
  CButton m_release;
  CComboBox m_listenFor;
  CEdit m_tryAgain;
  CComboBox m_voiceType;
  CButton m_confirm;
  CButton m_showPlaylist;
  CButton m_loadLastPlaylist;
  bool filled_ = false;
  DECLARE_MESSAGE_MAP()
};
