// The playlist editor: the user ticks songs of a source playlist and either names a new playlist
// (which the editor creates on OK and the caller takes over) or adds them to an existing one. The
// soft input panel is up while the name field has the focus.
#pragma once

#include <functional>

#include "compat/mfc/dialog.h"
#include "miravel/app/playlist.h"

class CPlaylistEditDlg : public CDialog {
 public:
  explicit CPlaylistEditDlg(CWnd* parent = nullptr);

  // The songs offered; also makes this a new playlist (no target).
  void SetEditorSource(CPlaylist* source);
  // An existing playlist to add to; its file name becomes the (fixed) name.
  void SetEditorTarget(CPlaylist* target);
  void SetEditorName(const CString& name);
  // The name after its last '\', trimmed at both ends (also kept in m_fileName).
  CString GetPlaylistFileName();

  // The text of the name field; after OK the playlist's full path (directory, name, ".asx").
  CString m_name;
  CString m_fileName;
  // Null for a new playlist until OK creates it; the editor owns neither target nor source.
  CPlaylist* m_target = nullptr;
  // Where a new playlist goes; ends in '\'.
  CString m_directory;
  // The file names of the playlists already on the device (in any folder): a new playlist takes
  // none of them, whatever their case, so that no two playlists show under one name.
  CStringArray m_takenNames;
  // Saves the target with the ticked songs added, once its full path is set, before the editor closes
  // (none: the caller saves it). One that fails has said why: the editor stays open with the name and
  // the ticks as they were, and the target as it was before OK.
  std::function<bool(CPlaylist& target)> m_save;
  CEdit m_nameEdit;
  CListCtrl m_songList;
  CPlaylist* m_source = nullptr;

  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;

 private:
  void OnTimer(UINT id);
  void OnNameFocus();
  void OnNameFocusLost();
  void OnSelectAll() { CheckAll(0); }
  void OnSelectNone() { CheckAll(1); }
  void OnSelectInvert() { CheckAll(2); }
  void CheckAll(int how);  // 0 tick, 1 clear, 2 invert
  void FocusName();
  void OnDestroy();
  DECLARE_MESSAGE_MAP()
};
