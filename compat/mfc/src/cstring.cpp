/*
 * Carries out the longer CString operations on s_, a UTF-16 string, so lengths and positions count
 * code units. Searches give -1 when nothing matches, and positions out of range are clamped or
 * leave the string alone. Editing methods change s_ and return this object, a count or the new
 * length; Mid, Left and Right give new strings and share Mid's clipping. Format and the substring
 * Replace build their result aside and move it into s_ at the end.
 */
#include <cstdarg>

#include "compat/mfc/cstring.h"

#include "compat/base/wtext.h"

TCHAR ToLowerChar(TCHAR c) { return orv::base::wcharLower(c); }
TCHAR ToUpperChar(TCHAR c) { return orv::base::wcharUpper(c); }
bool IsSpaceChar(TCHAR c) { return orv::base::wcharIsSpace(c); }

int CString::Compare(LPCTSTR other) const { return s_.compare(other ? other : u""); }

// Lowers two copies, so neither operand changes; the order is that of code units, not of a
// language.
int CString::CompareNoCase(LPCTSTR other) const {
  CString a(*this), b(other);
  return a.MakeLower().s_.compare(b.MakeLower().s_);
}

int CString::Find(TCHAR c, int start) const {
  if (start < 0 || start > GetLength()) return -1;
  auto at = s_.find(c, static_cast<std::size_t>(start));
  return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(LPCTSTR sub, int start) const {
  // A start equal to the length is accepted: an empty or null substring is found at that very
  // position.
  if (start < 0 || start > GetLength()) return -1;
  auto at = s_.find(sub ? sub : u"", static_cast<std::size_t>(start));
  return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(TCHAR c) const {
  auto at = s_.rfind(c);
  return at == std::u16string::npos ? -1 : static_cast<int>(at);
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
  if (first < 0) first = 0;
  if (first >= GetLength() || count <= 0) return CString();
  // substr cuts a count that runs past the end, which lets Mid(first) pass the whole length as its
  // count.
  return CString(s_.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
}

CString CString::Left(int count) const { return Mid(0, count); }

CString CString::Right(int count) const {
  if (count <= 0) return CString();
  if (count >= GetLength()) return *this;
  return Mid(GetLength() - count);
}

CString& CString::MakeLower() {
  for (auto& c : s_) c = ToLowerChar(c);
  return *this;
}

CString& CString::MakeUpper() {
  for (auto& c : s_) c = ToUpperChar(c);
  return *this;
}

CString& CString::TrimLeft() {
  std::size_t i = 0;
  while (i < s_.size() && IsSpaceChar(s_[i])) ++i;
  s_.erase(0, i);
  return *this;
}

CString& CString::TrimRight() {
  while (!s_.empty() && IsSpaceChar(s_.back())) s_.pop_back();
  return *this;
}

int CString::Replace(LPCTSTR from, LPCTSTR to) {
  std::u16string f = from ? from : u"", t = to ? to : u"";
  if (f.empty()) return 0;
  int count = 0;
  std::u16string out;
  std::size_t at = 0;
  for (;;) {
    std::size_t hit = s_.find(f, at);
    if (hit == std::u16string::npos) break;
    out.append(s_, at, hit - at);
    out += t;
    // The search resumes behind the match and never looks at inserted text: replacing "aa" by "b"
    // in "aaa" gives "ba" and returns 1.
    at = hit + f.size();
    ++count;
  }
  out.append(s_, at, std::u16string::npos);
  s_ = std::move(out);
  return count;
}

int CString::Replace(TCHAR from, TCHAR to) {
  int count = 0;
  for (auto& c : s_)
    if (c == from) {
      c = to;
      ++count;
    }
  return count;
}

int CString::Remove(TCHAR c) {
  std::size_t before = s_.size();
  std::erase(s_, c);
  return static_cast<int>(before - s_.size());
}

int CString::Delete(int index, int count) {
  if (index >= 0 && index < GetLength() && count > 0)
    s_.erase(static_cast<std::size_t>(index), static_cast<std::size_t>(count));
  return GetLength();
}

int CString::Insert(int index, LPCTSTR text) {
  if (index < 0) index = 0;
  if (index > GetLength()) index = GetLength();
  s_.insert(static_cast<std::size_t>(index), text ? text : u"");
  return GetLength();
}

// An argument may point into this string, because s_ is replaced only after the arguments have
// been read.
void CString::Format(LPCTSTR format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string out;
  for (LPCTSTR p = format ? format : u""; *p; ++p) {
    if (*p != u'%') {
      out += *p;
      continue;
    }
    ++p;
    if (*p == u'%') {
      out += u'%';
      continue;
    }
    bool left = false, zero = false;
    // Flags come before the width: %-08d sets both flags and has width 8, while the 0 in %10d
    // belongs to the width.
    for (; *p == u'-' || *p == u'0'; ++p) (*p == u'-' ? left : zero) = true;
    int width = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p) width = width * 10 + (*p - u'0');
    while (*p == u'l' || *p == u'h') ++p;
    std::u16string field;
    switch (*p) {
      case u's': {
        LPCTSTR s = va_arg(args, LPCTSTR);
        field = s ? s : u"(null)";
        break;
      }
      case u'c': field = static_cast<TCHAR>(va_arg(args, int)); break;
      case u'd':
      case u'i': {
        long long v = va_arg(args, int);
        for (char ch : std::to_string(v)) field += static_cast<TCHAR>(ch);
        break;
      }
      case u'u': {
        unsigned v = va_arg(args, unsigned);
        for (char ch : std::to_string(v)) field += static_cast<TCHAR>(ch);
        break;
      }
      case u'x':
      case u'X': {
        unsigned v = va_arg(args, unsigned);
        const char* digits = *p == u'x' ? "0123456789abcdef" : "0123456789ABCDEF";
        // Runs at least once so that zero prints as 0. The lowest digit comes first and later ones
        // go in front: 31 gives f, then 1f.
        do {
          field.insert(field.begin(), static_cast<TCHAR>(digits[v & 15]));
          v >>= 4;
        } while (v);
        break;
      }
      // Another conversion letter prints nothing and takes no argument.
      default:
        if (!*p) --p;  // a lone '%' at the end is dropped
        continue;
    }
    if (static_cast<int>(field.size()) < width) {
      // Zeros go behind a minus sign: -42 with %05d lacks 2 characters and becomes -0042. The -
      // flag wins over 0, and s and c are padded with blanks only.
      std::size_t pad = static_cast<std::size_t>(width) - field.size();
      if (left) field.append(pad, u' ');
      else if (zero && *p != u's' && *p != u'c') field.insert(field[0] == u'-' ? 1 : 0, pad, u'0');
      else field.insert(0, pad, u' ');
    }
    out += field;
  }
  va_end(args);
  s_ = std::move(out);
}
