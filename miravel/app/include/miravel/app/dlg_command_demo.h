// The voice-command list: the user picks one of ten commands to have it demonstrated, or "More
// Commands..." for the help's command list. The caller sets m_chosenCommand to -1, runs the dialog
// and reads the choice: 1 to 11 (IDOK), or -1 after "&Close" (IDCANCEL).
#pragma once

#include <cstdint>

#include "compat/mfc/dialog.h"

class CCommandDemoDlg : public CDialog {
 public:
  explicit CCommandDemoDlg(CWnd* parent = nullptr);

  // The command code a button of the list stands for (its control id), or 0 for none.
  static int CommandCode(int controlId);

  std::int32_t m_chosenCommand = -1;

  void OnCancel() override;

 private:
  void Choose(int controlId);
  DECLARE_MESSAGE_MAP()
};
