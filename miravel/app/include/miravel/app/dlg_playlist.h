// The playlist manager: walks the device for songs and playlists, lets the user choose the list to
// play, create and delete playlists and add songs to or remove them from a playlist.
//
// The caller sets the new-playlist directory and the name of the list now playing, runs the dialog
// and, on IDOK, reads the chosen name, the chosen songs, the no-songs flag and the playlists (the
// all-songs entry first). The dialog owns the playlists it holds.
#pragma once

#include <string>

#include "compat/mfc/dialog.h"
#include "miravel/app/playlist.h"

class CPlaylistDlg : public CDialog {
 public:
  explicit CPlaylistDlg(CWnd* parent = nullptr);
  ~CPlaylistDlg() override;

  // One playlist per combo entry, in the combo's (sorted) order.
  CObArray m_playlists;
  // Where new playlists are created; ends in '\'.
  CString m_newPlaylistDirectory;
  // In: the list now playing. Out: the text of the chosen entry (" " for all songs).
  CString m_currentPlaylistName;
  BYTE m_noSongs = 0;
  CStatic m_status;
  CButton m_deletePlaylist;
  CButton m_deleteSongs;
  CButton m_addSongs;
  CComboBox m_playlistCombo;
  CListBox m_songList;
  // The full paths of the songs shown, in list order.
  CStringArray m_songPaths;
  // The result: the full paths of the chosen list's songs.
  CStringArray m_chosenSongs;
  // The combo index of the blank all-songs entry.
  int m_allSongsIndex = 0;

  CPlaylist* GetPlaylist(int index) const { return static_cast<CPlaylist*>(m_playlists[index]); }
  // Takes the all-songs entry (the first playlist) out and deletes it, leaving the playlists of
  // files; nothing when there are none.
  void DropAllSongsEntry();

  BOOL OnInitDialog() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;

 private:
  // Returns the first folder or song the search for songs passed over, with why ("" when none was).
  std::string ScanSongsAndPlaylists(const CString& directory, LPCTSTR songPattern, LPCTSTR playlistPattern);
  void FitSongListWidth();
  int FindCurrentPlaylistIndex();
  // True when no entry or the all-songs entry is selected.
  bool NoPlaylistSelected() const;
  void OnPlaylistChanged();
  void OnDeletePlaylist();
  void OnAddPlaylist();
  void OnDeleteSongs();
  void OnAddSongs();
  // Writes the playlist's file; when it cannot (the box says why), the playlist is read back from its
  // file and the list shows what the file holds. Returns whether it was saved.
  bool SavePlaylist(CPlaylist& playlist);
  void OnSelectPlaylist();
  void SelectAllSongs();
  void OnDestroy();
  void Message(LPCTSTR text) { MessageBox(text, nullptr, MB_OK); }
  DECLARE_MESSAGE_MAP()
};
