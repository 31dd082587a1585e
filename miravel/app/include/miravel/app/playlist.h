// Playlists as ASX files, and the song library: the playlists found on the device, the current
// song list and the spoken names the speech side turns into words.
#pragma once

#include <string>
#include <string_view>

#include "compat/mfc/cstring.h"

// The most a playlist holds: 100,000 entries, in a file of at most 64 MiB (100,000 of the longest
// device paths, in UTF-16 text). A larger file is passed over unread; the entries past the first
// 100,000 are left out. Either is told once on standard error, naming the playlist.
inline constexpr std::size_t kLargestPlaylist = 64u << 20;
inline constexpr int kMostPlaylistEntries = 100000;

class CPlaylist : public CObject {
 public:
  CPlaylist() = default;
  // The entries are read from the file when they are first asked for: the playlists found on the
  // device each cost their name until one is chosen, not all their songs at once.
  explicit CPlaylist(const CString& path);
  CPlaylist(const CString& path, const CStringArray& entries);
  ~CPlaylist() override = default;

  void PlaylistSetPath(const CString& path);  // a path not starting with '\' gets one put in front
  const CString& Path() const { return path_; }
  const CString& Name() const { return name_; }

  void PlaylistAddEntry(const CString& path) { Read().Add(path); }
  void PlaylistRemoveEntry(int index) { Read().RemoveAt(index); }
  void PlaylistClearEntries() { Read().RemoveAll(); }
  int PlaylistEntryCount() const { return Read().GetSize(); }
  CString PlaylistEntryPath(int index) const { return Read()[index]; }
  CString PlaylistEntryTitle(int index) const;
  const CStringArray& Entries() const { return Read(); }
  CString PlaylistFileName() const;
  // Whether its file was passed over unread, being larger than a playlist may be (which standard error
  // has told): its entries are empty for that, not for want of any in the file.
  bool PassedOver() const {
    Read();
    return passedOver_;
  }

  void PlaylistReadAsx();
  // Saves the whole playlist in place of the file, or (after a message box saying why) leaves the
  // file as it was and returns false: a song path with half of a character alone (no file's name), a path
  // that cannot be written.
  bool PlaylistWriteAsx() const;
  // Deletes the file; false (after a message box) for an empty path or a failed removal. The path
  // is emptied whenever a removal was tried.
  bool PlaylistDelete();

 private:
  void SetPathText(const CString& path);
  CStringArray& Read() const;  // the entries, read from the file first when they are still unread
  void Load() const;
  CString path_;
  CString name_;
  mutable CStringArray entries_;
  mutable bool unread_ = false;
  mutable bool passedOver_ = false;
};

// ASX text of a playlist's entries, and the entries found in ASX text. A path that the reader would
// cut or change (quotes, '>', leading blanks, trailing white space, a character outside the file's code
// page, the bytes of a name that is no UTF-8) is written with character references, which the reader turns
// back. An entry whose path no file can have (a reference to no character or to half of one, a name longer
// than a path, the whole longer than a host path) is left out as it is read. At most `most` entries are
// taken; `read` (when given) says what else the text held.
struct AsxRead {
  bool more = false;        // entries past the `most` taken
  int noFile = 0;           // entries left out as naming no file
  std::string firstNoFile;  // why the first of them names none
};
std::string AsxText(const CStringArray& entries);
CStringArray AsxEntries(std::string_view bytes, int most = kMostPlaylistEntries, AsxRead* read = nullptr);
// Whether a song path can be written in a playlist: false for a half of a character without its other half
// (no file's name holds one), which is then in `refused`.
bool AsxCanHold(const CString& path, char16_t& refused);

// The lower-case name by which a song or playlist is spoken: "\Storage Card\Hits (Live).mp3"
// gives "hits live", "\My Documents\Rock.asx" gives "play list rock".
CString MakeSpokenName(const CString& path);
// The text after the last backslash (the whole text when there is none).
CString FileNamePart(const CString& path);

class CSongLibrary {
 public:
  virtual ~CSongLibrary();

  void ScanPlaylists();
  void ScanDirectoryTree(const CString& directory, LPCTSTR pattern);
  void ReplaceLists(const CObArray* playlists, const CStringArray* songPaths);
  // Finds the first playlist whose lower-case name holds the spoken key of `name`; its entries
  // become the song paths and `name` its lower-case name. Null when none matches (song paths are
  // empty then).
  const CStringArray* FindPlaylistByName(CString& name);
  // Whether the playlist the last FindPlaylistByName found was passed over unread (see
  // CPlaylist::PassedOver); false when it found none.
  bool FoundPassedOver() const { return foundPassedOver_; }
  // The spoken names of the given paths (the list returned holds only these).
  const CStringArray& AppendSpokenNames(const CStringArray& paths);

  const CStringArray& GetPlaylistNames() const { return playlistNames_; }
  int GetPlaylistCount() const { return playlistNames_.GetSize(); }
  const CStringArray& GetSongPaths() const { return songPaths_; }
  const CStringArray& GetSongNames() const { return songNames_; }
  CPlaylist* GetPlaylist(int index) const { return static_cast<CPlaylist*>(playlists_[index]); }

 private:
  void ClearPlaylists();
  CObArray playlists_;
  CStringArray playlistNames_;
  CStringArray songPaths_;
  CStringArray songNames_;
  CStringArray nameScratch_;
  bool foundPassedOver_ = false;
};

// Message boxes of the playlist code go through this hook (set by the main dialog; tests record).
extern void (*g_playlistMessageBox)(LPCTSTR text);
