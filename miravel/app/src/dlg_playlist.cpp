#include "miravel/app/dlg_playlist.h"

#include <algorithm>
#include <vector>

#include "miravel/app/device.h"
#include "miravel/app/dlg_playlist_edit.h"
#include "miravel/app/dlg_templates.h"
#include "miravel/app/filefinder.h"

namespace pm = miravel::app::playlistdlg;

namespace {

// The playlist code's own messages (a failed deletion) go to a message box while this dialog
// runs, unless the main dialog already shows them.
void showPlaylistMessage(LPCTSTR text) { AfxMessageBox(text); }

class PlaylistMessages {
 public:
  PlaylistMessages() : saved_(g_playlistMessageBox) {
    if (!saved_) g_playlistMessageBox = &showPlaylistMessage;
  }
  ~PlaylistMessages() { g_playlistMessageBox = saved_; }

 private:
  void (*saved_)(LPCTSTR);
};

// Writes a playlist's file; what the playlist code says of a failure is shown in a box.
bool writeShown(CPlaylist& playlist) {
  PlaylistMessages messages;
  return playlist.PlaylistWriteAsx();
}

}  // namespace

BEGIN_MESSAGE_MAP(CPlaylistDlg, CDialog)
ON_BN_CLICKED(pm::kSelectPlaylist, OnSelectPlaylist)
ON_BN_CLICKED(pm::kClose, OnCancel)
ON_BN_CLICKED(pm::kSelectAllSongs, SelectAllSongs)
ON_CBN_SELCHANGE(pm::kPlaylists, OnPlaylistChanged)
ON_BN_CLICKED(pm::kDeletePlaylist, OnDeletePlaylist)
ON_BN_CLICKED(pm::kAddPlaylist, OnAddPlaylist)
ON_BN_CLICKED(pm::kDeleteSongs, OnDeleteSongs)
ON_BN_CLICKED(pm::kAddSongs, OnAddSongs)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CPlaylistDlg::CPlaylistDlg(CWnd* parent) : CDialog(pm::kTemplate, parent) { miravel::app::registerDialogTemplates(); }

CPlaylistDlg::~CPlaylistDlg() {
  for (CObject* p : m_playlists) delete p;
}

void CPlaylistDlg::DropAllSongsEntry() {
  if (m_playlists.IsEmpty()) return;
  delete m_playlists[0];
  m_playlists.RemoveAt(0);
}

void CPlaylistDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Control(dx, pm::kStatus, m_status);
  DDX_Control(dx, pm::kDeletePlaylist, m_deletePlaylist);
  DDX_Control(dx, pm::kDeleteSongs, m_deleteSongs);
  DDX_Control(dx, pm::kAddSongs, m_addSongs);
  DDX_Control(dx, pm::kPlaylists, m_playlistCombo);
  DDX_Control(dx, pm::kSongs, m_songList);
}

BOOL CPlaylistDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_playlistCombo.ResetContent();
  const std::string passedOver = ScanSongsAndPlaylists(u"\\", u"*.mp3", u"*.asx");

  m_allSongsIndex = m_playlistCombo.AddString(u" ");
  m_playlists.InsertAt(m_allSongsIndex, new CPlaylist(CString(), m_songPaths));
  m_playlistCombo.SetCurSel(m_allSongsIndex);
  FitSongListWidth();

  if (m_songList.GetCount() == 0) {
    // A search that passed over what it could not read tells that, as the player has, never that the
    // device holds no music.
    if (passedOver.empty()) Message(u"Could not find any MP3s\nin any directory...\nPlease upload a music file.");
    else
      Message(CString(kSongsPassedOverText) + u":\nthe search passed over " +
              CString(miravel::app::device::fromUtf8(passedOver)));
    m_noSongs = 1;
    OnSelectPlaylist();
  } else {
    m_noSongs = 0;
  }
  for (CWnd* c : {static_cast<CWnd*>(&m_addSongs), static_cast<CWnd*>(&m_deleteSongs),
                  static_cast<CWnd*>(&m_deletePlaylist), static_cast<CWnd*>(&m_songList)})
    c->EnableWindow(FALSE);
  m_status.SetWindowText(u"Select or Create a Playlist");

  m_playlistCombo.SetCurSel(FindCurrentPlaylistIndex());
  OnPlaylistChanged();
  return TRUE;
}

// Depth first: the songs of a folder, its playlists, then its subfolders. Songs go to the list and
// the song paths; each playlist is read and kept at the index its file name takes in the combo.
std::string CPlaylistDlg::ScanSongsAndPlaylists(const CString& directory, LPCTSTR songPattern,
                                                LPCTSTR playlistPattern) {
  const std::string passedOver =
      WalkTree(directory, songPattern, kMostSongsFound, [this](const CString& path, const CString& name) {
        m_songPaths.Add(path);
        m_songList.AddString(name);
      });
  WalkTree(directory, playlistPattern, kMostPlaylistsFound, [this](const CString& path, const CString& name) {
    int index = m_playlistCombo.AddString(name);
    m_playlists.InsertAt(index, new CPlaylist(path));
  });
  return passedOver;
}

void CPlaylistDlg::FitSongListWidth() {
  HDC dc = ::GetDC(m_songList);
  int widest = 0;
  for (int i = 0; i < m_songList.GetCount(); ++i) {
    CString line;
    m_songList.GetText(i, line);
    SIZE size{0, 0};
    ::GetTextExtentPoint32(dc, line, line.GetLength(), &size);
    widest = std::max<int>(widest, size.cx);
  }
  ::ReleaseDC(m_songList, dc);
  m_songList.SendMessage(LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest));
}

// The first entry after the all-songs one whose text (trimmed, lower case) occurs in the current
// name; 0 when none does.
int CPlaylistDlg::FindCurrentPlaylistIndex() {
  m_currentPlaylistName.MakeLower();
  for (int i = 1; i < m_playlistCombo.GetCount(); ++i) {
    CString text;
    m_playlistCombo.GetLBText(i, text);
    text.Trim();
    text.MakeLower();
    if (m_currentPlaylistName.Find(text) >= 0) return i;
  }
  return 0;
}

bool CPlaylistDlg::NoPlaylistSelected() const {
  int selected = m_playlistCombo.GetCurSel();
  return selected < 0 || selected == m_allSongsIndex;
}

void CPlaylistDlg::OnPlaylistChanged() {
  m_songList.ResetContent();
  m_chosenSongs.RemoveAll();
  m_songPaths.RemoveAll();
  int selected = m_playlistCombo.GetCurSel();
  if (selected >= 0) {
    CPlaylist* playlist = GetPlaylist(selected);
    for (int i = 0; i < playlist->PlaylistEntryCount(); ++i) {
      m_songList.AddString(playlist->PlaylistEntryTitle(i));
      m_songPaths.Add(playlist->PlaylistEntryPath(i));
    }
  }
  bool allSongs = selected == 0;
  for (CWnd* c : {static_cast<CWnd*>(&m_addSongs), static_cast<CWnd*>(&m_deleteSongs),
                  static_cast<CWnd*>(&m_deletePlaylist), static_cast<CWnd*>(&m_songList)})
    c->EnableWindow(allSongs ? FALSE : TRUE);
  m_status.SetWindowText(allSongs ? u"Select or Create a Playlist" : u"");
}

void CPlaylistDlg::OnDeletePlaylist() {
  if (MessageBox(u"Delete Playlist?", nullptr, MB_YESNO) != IDYES) return;
  if (NoPlaylistSelected()) {
    Message(u"select a playlist to delete");
    return;
  }
  int selected = m_playlistCombo.GetCurSel();
  CPlaylist* playlist = GetPlaylist(selected);
  {
    PlaylistMessages messages;
    if (!playlist->PlaylistDelete()) return;  // it stays in the list, with its path emptied
  }
  m_playlists.RemoveAt(selected);
  delete playlist;
  m_playlistCombo.DeleteString(selected);
  if (selected < m_allSongsIndex) --m_allSongsIndex;
  m_playlistCombo.SetCurSel(m_allSongsIndex);
  OnPlaylistChanged();
}

void CPlaylistDlg::OnAddPlaylist() {
  CString name;
  for (int n = 1;; ++n) {
    name.Format(u"Songs %i.asx", n);
    bool taken = false;
    for (int i = 0; i < m_playlists.GetSize() && !taken; ++i) taken = GetPlaylist(i)->PlaylistFileName() == name;
    if (!taken) break;
  }
  CPlaylistEditDlg editor(this);
  editor.SetEditorSource(GetPlaylist(m_allSongsIndex));
  editor.SetEditorName(name);
  editor.m_directory = m_newPlaylistDirectory;
  for (int i = 0; i < m_playlists.GetSize(); ++i)
    if (i != m_allSongsIndex) editor.m_takenNames.Add(GetPlaylist(i)->PlaylistFileName());
  // Saved before the editor closes, and listed only once it is: a playlist that could not be saved (the
  // box says why) would be gone at the next start, and the editor keeps the name and the ticked songs.
  editor.m_save = writeShown;
  if (editor.DoModal() != IDOK) return;

  CPlaylist* created = editor.m_target;
  m_songPaths.RemoveAll();
  int index = m_playlistCombo.AddString(editor.GetPlaylistFileName());
  m_playlists.InsertAt(index, created);
  if (index <= m_allSongsIndex) ++m_allSongsIndex;
  m_playlistCombo.SetCurSel(index);
  OnPlaylistChanged();
}

void CPlaylistDlg::OnDeleteSongs() {
  if (NoPlaylistSelected()) {
    Message(u"select a playlist to delete a song from");
    return;
  }
  CPlaylist* playlist = GetPlaylist(m_playlistCombo.GetCurSel());
  m_chosenSongs.RemoveAll();
  int count = static_cast<int>(m_songList.SendMessage(LB_GETSELCOUNT));
  if (count <= 0) return;
  std::vector<int> lines(static_cast<std::size_t>(count));
  count = static_cast<int>(
      m_songList.SendMessage(LB_GETSELITEMS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(lines.data())));
  lines.resize(static_cast<std::size_t>(std::max(count, 0)));
  std::sort(lines.rbegin(), lines.rend());
  for (int line : lines) {
    m_songList.DeleteString(line);
    m_songPaths.RemoveAt(line);
    playlist->PlaylistRemoveEntry(line);
    if (!SavePlaylist(*playlist)) return;
  }
}

void CPlaylistDlg::OnAddSongs() {
  if (NoPlaylistSelected()) {
    Message(u"select a playlist to add a song to");
    return;
  }
  CPlaylist* target = GetPlaylist(m_playlistCombo.GetCurSel());
  CPlaylistEditDlg editor(this);
  editor.SetEditorSource(GetPlaylist(m_allSongsIndex));
  editor.SetEditorTarget(target);
  editor.m_directory = m_newPlaylistDirectory;
  for (int i = 0; i < m_playlists.GetSize(); ++i)
    if (i != m_allSongsIndex) editor.m_takenNames.Add(GetPlaylist(i)->PlaylistFileName());
  editor.m_save = writeShown;
  if (editor.DoModal() == IDOK) OnPlaylistChanged();
}

bool CPlaylistDlg::SavePlaylist(CPlaylist& playlist) {
  if (writeShown(playlist)) return true;
  // What the box said is unchanged is shown as it is.
  playlist.PlaylistReadAsx();
  OnPlaylistChanged();
  return false;
}

void CPlaylistDlg::OnSelectPlaylist() {
  m_status.SetWindowText(u"Loading...");
  EndDialog(IDOK);
}

void CPlaylistDlg::SelectAllSongs() { m_songList.SendMessage(LB_SETSEL, TRUE, -1); }

void CPlaylistDlg::OnDestroy() {
  if (m_noSongs) return;
  int selected = m_playlistCombo.GetCurSel();
  m_currentPlaylistName.Empty();
  if (selected >= 0) m_playlistCombo.GetLBText(selected, m_currentPlaylistName);
  SelectAllSongs();
  m_chosenSongs.RemoveAll();
  for (int i = 0; i < m_songList.GetCount() && i < m_songPaths.GetSize(); ++i)
    if (m_songList.SendMessage(LB_GETSEL, static_cast<WPARAM>(i)) > 0) m_chosenSongs.Add(m_songPaths[i]);
}
