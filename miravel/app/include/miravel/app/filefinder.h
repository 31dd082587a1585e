// Enumerates the entries of one folder that match a wildcard pattern, one entry behind: after
// FindFirst the first entry waits; each FindNext makes it current and fetches the following one.
#pragma once

#include <sys/types.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "compat/kernel/file.h"
#include "compat/kernel/listing.h"
#include "compat/mfc/cstring.h"
#include "compat/mfc/timevalue.h"

class CFileFinder {
 public:
  CFileFinder() = default;
  virtual ~CFileFinder() { CloseFind(); }

  bool FindFirst(LPCTSTR pattern);
  bool FindNext();
  void CloseFind();

  CString GetFoundName() const;
  CString GetFoundPath() const;
  CString GetRoot() const { return root_; }
  // Whether the folder's listing left entries out: it holds the first orv::kernel::kMostFolderEntries
  // matching entries by name.
  bool ListingCut() const { return search_ && orv::kernel::listingCut(search_); }
  DWORD GetFoundLength() const;

  bool MatchesMask(DWORD mask) const;
  bool IsDirectory() const { return MatchesMask(FILE_ATTRIBUTE_DIRECTORY); }
  bool IsHidden() const { return MatchesMask(0x2); }
  bool IsReadOnly() const { return MatchesMask(0x1); }
  bool IsSystem() const { return MatchesMask(0x4); }
  bool IsNormal() const { return MatchesMask(0x80); }
  bool IsTemporary() const { return MatchesMask(0x100); }
  bool IsArchiveOnly() const { return found_ && found_->dwFileAttributes == FILE_ATTRIBUTE_ARCHIVE; }
  bool IsCompressedOnly() const { return found_ && found_->dwFileAttributes == FILE_ATTRIBUTE_COMPRESSED; }
  bool IsDots() const;
  // The current entry's times: as the file time, or as a time value in local time. False before the first
  // step or for no destination.
  bool GetCreationTime(FILETIME* time) const;
  bool GetLastAccessTime(FILETIME* time) const;
  bool GetLastWriteTime(FILETIME* time) const;
  bool GetCreationTime(CTime& time) const;
  bool GetLastAccessTime(CTime& time) const;
  bool GetLastWriteTime(CTime& time) const;

 private:
  bool FoundTime(FILETIME WIN32_FIND_DATAW::*which, FILETIME* time) const;
  bool FoundTime(FILETIME WIN32_FIND_DATAW::*which, CTime& time) const;
  std::unique_ptr<WIN32_FIND_DATAW> found_;
  std::unique_ptr<WIN32_FIND_DATAW> next_;
  CString root_;
  HANDLE search_ = nullptr;
};

// Whether the name the finder found can be part of a device path. A name that holds '\\' cannot (a path
// holding it names another file, or none): it is told once on standard error and passed over.
bool DeviceCanName(const CFileFinder& found);

// The search of the device's folders takes folders at most 64 levels below where it starts and at
// most a given number of files: a device's music sits a few folders deep, and the player lists at most
// 100,000 songs and 10,000 playlists (each a name to be made speakable). A deeper folder is passed over;
// the search ends at the last file it may take. Each is told on standard error, once while the player runs.
inline constexpr int kDeepestFolder = 64;
// What the player says where the search found no song but passed over a folder or a song it could not
// read: never that there is no music.
inline constexpr TCHAR kSongsPassedOverText[] = u"No song was found in the folders that could be read";
inline constexpr int kMostSongsFound = 100000;
inline constexpr int kMostPlaylistsFound = 10000;

namespace miravel::app::walk {

struct Search {
  int most = 0;   // the files it may take
  int taken = 0;  // past `most` once a file more was found
  bool toldDeep = false;
  std::string passedOver;                     // the first folder or file passed over, with why ("" for none)
  std::set<std::pair<dev_t, ino_t>> visited;  // the folders searched, each once however many links lead to it
};

// Tells, once while the player runs, each folder whose listing (the last FindFirst of this thread, of
// `pattern` in `folder`) could not be made and each entry it passed over (a symbolic link that is not
// followed or leads nowhere, a name that cannot be looked at, past a link what a read would refuse): of a
// listing of folders (`folders`), only those that may be folders; what other users keep in the folder, as
// the folder. The first is kept in the search. True when the folder itself was not listed.
bool tellLeftOut(Search& search, const CString& folder, bool folders);
// Whether the folder (a device path) is searched for the first time in this search: false for one already
// searched (a link to a folder the search has met, or a loop of links). One that cannot be opened is left
// to its listing, which tells why.
bool firstVisit(Search& search, const CString& folder);

// The search has taken what it may; told with the pattern it searched for.
void tellFull(const Search& search, LPCTSTR pattern);
// A folder too deep to search: the first a search meets is told.
void tellDeep(Search& search, const CString& folder);
// A folder whose listing holds only its first entries by name: the folders after them are not searched,
// and each such folder is told.
void tellListingCut(const CString& folder);

template <typename Take>
void walkFolder(const CString& folder, LPCTSTR pattern, int depth, Search& search, Take& take) {
  CFileFinder files;
  const bool listed = files.FindFirst(folder + pattern);
  if (tellLeftOut(search, folder, false)) return;
  if (listed) {
    bool more;
    do {
      more = files.FindNext();
      if (!files.IsDirectory() && files.GetFoundName().GetLength() > 1 && DeviceCanName(files)) {
        if (search.taken == search.most) {
          tellFull(search, pattern);
          search.taken = search.most + 1;  // full: nothing more is looked at
          return;
        }
        ++search.taken;
        take(files.GetFoundPath(), files.GetFoundName());
      }
    } while (more);
  }
  CFileFinder dirs;
  const bool found = dirs.FindFirst(folder + u"*.*");
  tellLeftOut(search, folder, true);
  if (found) {
    bool more;
    do {
      more = dirs.FindNext();
      if (search.taken > search.most) return;
      if (!dirs.IsDirectory() || dirs.IsDots() || !DeviceCanName(dirs)) continue;
      if (depth == kDeepestFolder) tellDeep(search, dirs.GetFoundPath());
      else if (firstVisit(search, dirs.GetFoundPath()))
        walkFolder(dirs.GetFoundPath() + u"\\", pattern, depth + 1, search, take);
    } while (more);
    if (dirs.ListingCut() && search.taken <= search.most) tellListingCut(folder);
  }
}

}  // namespace miravel::app::walk

// Walks the tree under `folder`, depth first: calls `take` with the full path of every file (name longer
// than one character) that matches `pattern`, the files of a folder before those of its subfolders, in
// the order the folder lists them, up to `most` files and kDeepestFolder levels down. The user's own
// symbolic links are followed (as every read follows them), each folder searched once however many
// links lead to it. Names no device path can hold are passed over, and so are folders that cannot be
// listed and links that are not followed, each told on standard error. Returns the first folder or file
// passed over with why ("" when none was).
template <typename Take>
std::string WalkTree(CString folder, LPCTSTR pattern, int most, Take&& take) {
  if (folder.IsEmpty() || folder[folder.GetLength() - 1] != u'\\') folder += u'\\';
  miravel::app::walk::Search search;
  search.most = most;
  if (miravel::app::walk::firstVisit(search, folder)) miravel::app::walk::walkFolder(folder, pattern, 0, search, take);
  return search.passedOver;
}
