/*
 * Turns a button click in a list of commands into a number the caller reads from m_chosenCommand
 * after the dialog ends. Each mapped button goes through Choose, which looks its id up in
 * kButtons; cancelling stores -1 instead.
 */
#include "miravel/app/dlg_command_demo.h"

#include "miravel/app/dlg_templates.h"

namespace cd = miravel::app::commanddemodlg;

namespace {

struct DemoButton {
  int id;
  int code;
};
const DemoButton kButtons[] = {
    {cd::kPlay, 1},     {cd::kStop, 2},       {cd::kNext, 3},          {cd::kBack, 4},
    {cd::kVolumeUp, 5}, {cd::kVolumeDown, 6}, {cd::kSongName, 7},      {cd::kBrowseSongs, 8},
    {cd::kRepeat, 9},   {cd::kShuffle, 10},   {cd::kMoreCommands, 11},
};

}  // namespace

// Passes on the control id from the low word of wParam_, so one handler serves all the mapped
// buttons.
#define ON_DEMO_BUTTON(id) \
  {WM_COMMAND, BN_CLICKED, static_cast<UINT>(id), AFX_MSG_CALL(self_->Choose(LOWORD(wParam_)))},

BEGIN_MESSAGE_MAP(CCommandDemoDlg, CDialog)
ON_DEMO_BUTTON(cd::kPlay)
ON_DEMO_BUTTON(cd::kStop)
ON_DEMO_BUTTON(cd::kNext)
ON_DEMO_BUTTON(cd::kBack)
ON_DEMO_BUTTON(cd::kVolumeUp)
ON_DEMO_BUTTON(cd::kVolumeDown)
ON_DEMO_BUTTON(cd::kSongName)
ON_DEMO_BUTTON(cd::kBrowseSongs)
ON_DEMO_BUTTON(cd::kRepeat)
ON_DEMO_BUTTON(cd::kShuffle)
ON_DEMO_BUTTON(cd::kMoreCommands)
END_MESSAGE_MAP()

CCommandDemoDlg::CCommandDemoDlg(CWnd* parent) : CDialog(cd::kTemplate, parent) {
  miravel::app::registerDialogTemplates();
}

int CCommandDemoDlg::CommandCode(int controlId) {
  for (const DemoButton& b : kButtons)
    if (b.id == controlId) return b.code;
  // An id without a row gives 0, which differs from every listed code and from the -1 of OnCancel.
  return 0;
}

void CCommandDemoDlg::Choose(int controlId) {
  m_chosenCommand = CommandCode(controlId);
  OnOK();
}

// "&Close" (and closing the window) leaves no choice.
void CCommandDemoDlg::OnCancel() {
  m_chosenCommand = -1;
  CDialog::OnCancel();
}
