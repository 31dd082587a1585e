#include "miravel/app/dlg_playlist_edit.h"

#include "compat/aygshell/aygshell.h"
#include "compat/base/devpath.h"
#include "compat/base/winname.h"
#include "compat/kernel/file.h"
#include "miravel/app/device.h"
#include "miravel/app/dlg_templates.h"

namespace pe = miravel::app::playlisteditdlg;

namespace {

constexpr UINT kFocusTimer = 1;
constexpr std::size_t kLongestFileName = 255;  // bytes of a host file name

// Why a playlist file of this name (with its extension) at this device path cannot be saved; empty
// when it can. A new playlist's name is one the device's file systems hold (Windows names, as on its
// FAT cards), whatever the device root's own file system would take.
CString playlistNameRefusal(const CString& name, const CString& path, bool made) {
  if (miravel::app::device::toUtf8(name.Str()).size() > kLongestFileName) return u"This playlist name is too long";
  if (const std::string fault = made ? orv::base::windowsNameFault(name.Str()) : std::string(); !fault.empty())
    return CString(miravel::app::device::fromUtf8("A playlist name " + fault));
  if (name.Find(u'\\') >= 0 || name.Find(u'/') >= 0) return u"A playlist name cannot hold \\ or /";
  orv::base::HostPath mapped = orv::base::mapDevicePath(path.Str());
  if (!mapped) return CString(miravel::app::device::fromUtf8("This playlist cannot be saved: " + mapped.error));
  return CString();
}

}  // namespace

BEGIN_MESSAGE_MAP(CPlaylistEditDlg, CDialog)
ON_WM_TIMER()
ON_CONTROL(EN_SETFOCUS, pe::kName, OnNameFocus)
ON_CONTROL(EN_KILLFOCUS, pe::kName, OnNameFocusLost)
ON_BN_CLICKED(pe::kSelectAll, OnSelectAll)
ON_BN_CLICKED(pe::kSelectNone, OnSelectNone)
ON_BN_CLICKED(pe::kSelectInvert, OnSelectInvert)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CPlaylistEditDlg::CPlaylistEditDlg(CWnd* parent) : CDialog(pe::kTemplate, parent) {
  miravel::app::registerDialogTemplates();
}

void CPlaylistEditDlg::SetEditorSource(CPlaylist* source) {
  m_source = source;
  m_target = nullptr;
}

void CPlaylistEditDlg::SetEditorTarget(CPlaylist* target) {
  m_target = target;
  m_name = target ? target->PlaylistFileName() : CString();
}

void CPlaylistEditDlg::SetEditorName(const CString& name) { m_name = name; }

CString CPlaylistEditDlg::GetPlaylistFileName() {
  m_fileName = FileNamePart(m_name);
  m_fileName.Trim();
  return m_fileName;
}

void CPlaylistEditDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, pe::kName, m_nameEdit);
  DDX_Control(dx, pe::kSongs, m_songList);
}

BOOL CPlaylistEditDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_songList.SetExtendedStyle(LVS_EX_CHECKBOXES);
  if (!m_source) return TRUE;
  for (int i = 0; i < m_source->PlaylistEntryCount(); ++i) m_songList.InsertItem(i, m_source->PlaylistEntryTitle(i));
  ::SetFocus(m_nameEdit);
  m_nameEdit.SetWindowText(m_name);
  if (!m_target) SetTimer(kFocusTimer, 500);
  else m_nameEdit.SendMessage(EM_SETREADONLY, TRUE);
  return FALSE;  // the name field has the focus
}

void CPlaylistEditDlg::OnTimer(UINT id) {
  if (id != kFocusTimer) return;
  FocusName();
  KillTimer(kFocusTimer);
}

// The name field with its whole text selected, and the input panel up to type a new one.
void CPlaylistEditDlg::FocusName() {
  ::SetFocus(m_nameEdit);
  m_nameEdit.SendMessage(EM_SETSEL, 0, -1);
  m_nameEdit.SendMessage(EM_SCROLLCARET);
  SipShowIM(SIPF_ON);
}

void CPlaylistEditDlg::OnNameFocus() { SipShowIM(SIPF_ON); }

void CPlaylistEditDlg::OnNameFocusLost() { SipShowIM(SIPF_OFF); }

// Closing the dialog takes the focus from the name field, and with it the input panel.
void CPlaylistEditDlg::OnDestroy() {
  if (m_nameEdit.m_hWnd && ::GetFocus() == m_nameEdit.m_hWnd) SipShowIM(SIPF_OFF);
}

void CPlaylistEditDlg::CheckAll(int how) {
  for (int i = 0; i < m_songList.GetItemCount(); ++i)
    m_songList.SetCheck(i, how == 0 ? TRUE : how == 1 ? FALSE : !m_songList.GetCheck(i));
}

void CPlaylistEditDlg::OnOK() {
  CString name;
  m_nameEdit.GetWindowText(name);
  name.Trim();
  if (name.IsEmpty()) {
    MessageBox(u"Please enter a playlist name");
    FocusName();
    return;
  }
  if (name.Find(u".asx") < 0) name += u".asx";  // as written: "Mix.ASX" gets one more
  CString path;
  path.Format(u"%s%s", static_cast<LPCTSTR>(m_directory), static_cast<LPCTSTR>(name));
  // A name that cannot become a file in the playlist folder would show as created and be gone after a
  // restart.
  CString refusal = playlistNameRefusal(name, path, !m_target);
  if (!refusal.IsEmpty()) {
    MessageBox(refusal);
    FocusName();
    return;
  }
  // A new playlist never takes the place of a file that is already there: writing it would wipe
  // out the playlist that file holds.
  bool taken = GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES;
  for (const CString& other : m_takenNames) taken = taken || other.CompareNoCase(name) == 0;
  if (!m_target && taken) {
    MessageBox(u"A playlist with this name already exists");
    FocusName();
    return;
  }
  const bool made = !m_target;
  if (made) m_target = new CPlaylist();
  const CStringArray before = m_target->Entries();
  for (int i = 0; i < m_songList.GetItemCount(); ++i)
    if (m_songList.GetCheck(i) && m_source && i < m_source->PlaylistEntryCount())
      m_target->PlaylistAddEntry(m_source->PlaylistEntryPath(i));
  if (m_save) {
    if (made) m_target->PlaylistSetPath(path);
    if (!m_save(*m_target)) {  // it said why; the name and the ticks stay for another try
      if (made) {
        delete m_target;
        m_target = nullptr;
      } else {
        m_target->PlaylistClearEntries();
        for (const CString& entry : before) m_target->PlaylistAddEntry(entry);
      }
      FocusName();
      return;
    }
  }
  m_name = path;
  SipShowIM(SIPF_OFF);
  EndDialog(IDOK);
}
