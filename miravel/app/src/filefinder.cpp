/*
 * Steps through the entries of a device folder and tells on standard error what a search of the
 * device passes over. CFileFinder stays one entry ahead: FindFirst fetches into next_, FindNext
 * moves that entry to found_, and the getters read found_, so they have nothing to give before the
 * first FindNext. The functions that tell keep their own locks and sets of what was told in this
 * run, while a Search, where one is passed, carries what belongs to one walk.
 */
#include "miravel/app/filefinder.h"

#include <sys/stat.h>

#include <cstdio>
#include <mutex>
#include <set>

#include "compat/base/devpath.h"
#include "compat/base/hosttext.h"
#include "miravel/app/device.h"

// A null pattern lists the device root. root_ is the pattern up to its last backslash:
// "\Music\*.mp3" has it at 6 and gives "\Music", "\*.*" has it at 0 and keeps "\", and a pattern
// without one leaves root_ empty.
bool CFileFinder::FindFirst(LPCTSTR pattern) {
  CloseFind();
  CString p;
  if (!pattern) {
    root_ = u"\\";
    p = u"\\*.*";
  } else {
    p = pattern;
    int slash = p.ReverseFind(u'\\');
    root_ = slash == 0 ? CString(u"\\") : slash < 0 ? CString() : p.Left(slash);
  }
  next_ = std::make_unique<WIN32_FIND_DATAW>();
  search_ = FindFirstFileW(p, next_.get());
  if (search_ == INVALID_HANDLE_VALUE) {
    // Cleared first, as CloseFind would otherwise hand the invalid handle to FindClose.
    search_ = nullptr;
    CloseFind();
    return false;
  }
  return true;
}

// The result says whether another entry follows, not whether one was found: with files a and b the
// first call returns true with a in found_, the second false with b there. A caller uses the entry
// before it acts on the result, and stops after a false.
bool CFileFinder::FindNext() {
  if (!search_) return false;
  if (!found_) found_ = std::make_unique<WIN32_FIND_DATAW>();
  std::swap(found_, next_);
  return FindNextFileW(search_, next_.get()) != 0;
}

void CFileFinder::CloseFind() {
  found_.reset();
  next_.reset();
  if (search_) FindClose(search_);
  search_ = nullptr;
}

CString CFileFinder::GetFoundName() const { return found_ ? CString(found_->cFileName) : CString(); }

CString CFileFinder::GetFoundPath() const {
  CString path = root_;
  // An empty root_ gets the backslash too, which places a name found by a bare pattern in the
  // device root; a root_ of "\" is not doubled.
  if (path.IsEmpty() || path[path.GetLength() - 1] != u'\\') path += u'\\';
  return path + GetFoundName();
}

DWORD CFileFinder::GetFoundLength() const { return found_ ? found_->nFileSizeLow : 0; }

bool CFileFinder::MatchesMask(DWORD mask) const { return found_ && (found_->dwFileAttributes & mask) != 0; }

bool CFileFinder::IsDots() const {
  return IsDirectory() && (CString(found_->cFileName) == u"." || CString(found_->cFileName) == u"..");
}

// The member pointer picks which time of the entry is copied, so the getters below share two
// bodies; `time` stays untouched on false.
bool CFileFinder::FoundTime(FILETIME WIN32_FIND_DATAW::*which, FILETIME* time) const {
  if (!found_ || !time) return false;
  *time = (*found_).*which;
  return true;
}

bool CFileFinder::FoundTime(FILETIME WIN32_FIND_DATAW::*which, CTime& time) const {
  if (!found_) return false;
  time = CTime((*found_).*which);
  return true;
}

bool CFileFinder::GetCreationTime(FILETIME* time) const { return FoundTime(&WIN32_FIND_DATAW::ftCreationTime, time); }
bool CFileFinder::GetLastAccessTime(FILETIME* time) const {
  return FoundTime(&WIN32_FIND_DATAW::ftLastAccessTime, time);
}
bool CFileFinder::GetLastWriteTime(FILETIME* time) const { return FoundTime(&WIN32_FIND_DATAW::ftLastWriteTime, time); }
bool CFileFinder::GetCreationTime(CTime& time) const { return FoundTime(&WIN32_FIND_DATAW::ftCreationTime, time); }
bool CFileFinder::GetLastAccessTime(CTime& time) const { return FoundTime(&WIN32_FIND_DATAW::ftLastAccessTime, time); }
bool CFileFinder::GetLastWriteTime(CTime& time) const { return FoundTime(&WIN32_FIND_DATAW::ftLastWriteTime, time); }

bool DeviceCanName(const CFileFinder& found) {
  if (found.GetFoundName().Find(u'\\') < 0) return true;
  static std::mutex lock;
  static std::set<std::u16string> told;
  const CString path = found.GetFoundPath();
  std::lock_guard<std::mutex> hold(lock);
  if (told.insert(path.Str()).second)
    std::fprintf(
        stderr, "miravel: \"%s\" in %s is passed over: its name holds a backslash, which no device path can hold\n",
        orv::base::shownText(found.GetFoundName().Str()).c_str(), orv::base::shownText(found.GetRoot().Str()).c_str());
  return false;
}

namespace miravel::app::walk {

// Each is told once while the player runs, however often it searches.
void tellFull(const Search& search, LPCTSTR pattern) {
  static std::mutex lock;
  static std::set<std::u16string> told;
  std::lock_guard<std::mutex> hold(lock);
  if (!told.insert(pattern).second) return;
  std::fprintf(stderr,
               "miravel: the search of the device for %s takes the first %s it finds and passes over the rest\n",
               orv::base::shownText(pattern).c_str(), miravel::app::device::countText(search.most).c_str());
}

void tellDeep(Search& search, const CString& folder) {
  if (search.toldDeep) return;
  // Set even when the folder turns out to be told already: one search names at most its first
  // folder that is too deep.
  search.toldDeep = true;
  static std::mutex lock;
  static std::set<std::u16string> told;
  std::lock_guard<std::mutex> hold(lock);
  if (!told.insert(folder.Str()).second) return;
  std::fprintf(stderr,
               "miravel: the search of the device passes over folders more than %d deep: %s and what it holds\n",
               kDeepestFolder, orv::base::shownText(folder.Str()).c_str());
}

namespace {

// A folder's device path as the player names it: without the backslash that ends it, but for the root.
std::string shownFolder(const CString& folder) {
  std::u16string named = folder.Str();
  if (named.size() > 1 && named.back() == u'\\') named.pop_back();
  return miravel::app::device::toUtf8(named);
}

// Says once while the player runs that the search passes over `what` (a device path) and why, and keeps
// the first such in the search.
void tellPassedOver(Search& search, const std::string& what, const std::string& why) {
  const std::string said = what + ": " + why;
  // Kept before the check of what was told, so a later search still carries its reason when the
  // line is not printed again.
  if (search.passedOver.empty()) search.passedOver = said;
  static std::mutex lock;
  static std::set<std::string> told;
  std::lock_guard<std::mutex> hold(lock);
  if (told.insert(said).second)
    std::fprintf(stderr, "miravel: the search of the device passes over %s\n", orv::base::shownText(said).c_str());
}

}  // namespace

// Reads the record of the last listing, so it belongs right after the listing of `folder`. True
// means the folder itself was refused; false covers both nothing left out and single entries told.
bool tellLeftOut(Search& search, const CString& folder, bool folders) {
  const orv::kernel::ListingLeftOut& left = orv::kernel::lastListingLeftOut();
  if (!left.folderRefusal.empty()) {
    tellPassedOver(search, shownFolder(folder) + " and what it holds", left.folderRefusal);
    return true;
  }
  if (!left.heldRefusal.empty())
    tellPassedOver(search, "what other users keep in " + shownFolder(folder), left.heldRefusal);
  for (const orv::kernel::ListingLeftOut::Entry& entry : left.entries) {
    // A search for folders has no interest in a file left out; kind 0 gives no type, so that entry
    // is told in case it is a folder.
    if (folders && entry.kind != 0 && !S_ISDIR(entry.kind)) continue;
    CString path = folder;
    if (path.IsEmpty() || path[path.GetLength() - 1] != u'\\') path += u'\\';
    tellPassedOver(search, miravel::app::device::toUtf8((path + CString(entry.name.c_str())).Str()), entry.why);
  }
  return false;
}

// Device and inode number together identify a folder whatever path led to it, so the second visit
// gives false and a walk can stop going round. A folder that cannot be opened counts as new, since
// nothing shows that it was visited.
bool firstVisit(Search& search, const CString& folder) {
  const orv::base::DeviceFile opened = orv::base::openDeviceFolder(folder.Str());
  struct stat st {};
  if (!opened || ::fstat(opened.fd.get(), &st) != 0) return true;
  return search.visited.insert({st.st_dev, st.st_ino}).second;
}

void tellListingCut(const CString& folder) {
  static std::mutex lock;
  static std::set<std::u16string> told;
  std::lock_guard<std::mutex> hold(lock);
  if (!told.insert(folder.Str()).second) return;
  std::fprintf(stderr,
               "miravel: the search of the device passes over the folders of %s past the first %s of its "
               "entries by name\n",
               orv::base::shownText(folder.Str()).c_str(),
               miravel::app::device::countText(static_cast<long long>(orv::kernel::kMostFolderEntries)).c_str());
}

}  // namespace miravel::app::walk
