#include "miravel/app/filefinder.h"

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
  entries_ = miravel::device::List(p.Str());
  if (entries_.empty()) {
    CloseFind();
    return false;
  }
  next_ = std::make_unique<miravel::device::Entry>(entries_[0]);
  nextIndex_ = 1;
  open_ = true;
  return true;
}

bool CFileFinder::FindNext() {
  if (!open_) return false;
  if (!found_) found_ = std::make_unique<miravel::device::Entry>();
  std::swap(found_, next_);
  if (nextIndex_ >= entries_.size()) return false;
  *next_ = entries_[nextIndex_++];
  return true;
}

void CFileFinder::CloseFind() {
  found_.reset();
  next_.reset();
  entries_.clear();
  nextIndex_ = 0;
  open_ = false;
}

CString CFileFinder::GetFoundName() const { return found_ ? CString(found_->name) : CString(); }

CString CFileFinder::GetFoundPath() const {
  CString path = root_;
  if (path.IsEmpty() || path[path.GetLength() - 1] != u'\\') path += u'\\';
  return path + GetFoundName();
}

DWORD CFileFinder::GetFoundLength() const { return found_ ? static_cast<DWORD>(found_->size) : 0; }

bool CFileFinder::MatchesMask(DWORD mask) const { return found_ && (found_->attributes & mask) != 0; }

bool CFileFinder::IsDots() const {
  return IsDirectory() && (found_->name == u"." || found_->name == u"..");
}

bool CFileFinder::GetLastWriteTime(FILETIME* time) const {
  if (!found_ || !time) return false;
  *time = found_->lastWrite;
  return true;
}
