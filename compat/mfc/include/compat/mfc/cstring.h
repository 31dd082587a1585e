// CString: the class library's string of 16-bit text, and its string and object arrays.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "compat/base/types.h"

class CString {
 public:
  CString() = default;
  // A null pointer becomes an empty string, because std::u16string must not be built from null.
  CString(LPCTSTR text) : s_(text ? text : u"") {}
  CString(const std::u16string& text) : s_(text) {}
  CString(std::u16string_view text) : s_(text) {}
  // A negative count gives an empty string; converted to an unsigned size it would ask for an
  // enormous one.
  CString(TCHAR c, int count = 1) : s_(count > 0 ? count : 0, c) {}

  // Counts 16-bit units, so a character written as a surrogate pair counts as 2.
  int GetLength() const { return static_cast<int>(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  // Throws std::out_of_range for a bad index. A negative one becomes a huge unsigned value and is
  // caught too, and so is an index equal to the length.
  TCHAR GetAt(int index) const { return s_.at(static_cast<std::size_t>(index)); }
  void SetAt(int index, TCHAR c) { s_.at(static_cast<std::size_t>(index)) = c; }
  TCHAR operator[](int index) const { return GetAt(index); }
  // The pointer holds only until the string is changed or destroyed.
  operator LPCTSTR() const { return s_.c_str(); }
  const std::u16string& Str() const { return s_; }

  CString& operator=(LPCTSTR text) {
    s_ = text ? text : u"";
    return *this;
  }
  CString& operator+=(const CString& other) {
    s_ += other.s_;
    return *this;
  }
  CString& operator+=(LPCTSTR text) {
    s_ += text ? text : u"";
    return *this;
  }
  CString& operator+=(TCHAR c) {
    s_ += c;
    return *this;
  }
  friend CString operator+(const CString& a, const CString& b) { return CString(a.s_ + b.s_); }
  // Going through CString lets a null operand count as empty text.
  friend CString operator+(const CString& a, LPCTSTR b) { return a + CString(b); }
  friend CString operator+(LPCTSTR a, const CString& b) { return CString(a) + b; }
  friend CString operator+(const CString& a, TCHAR b) { return CString(a.s_ + b); }
  friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
  // A null pointer equals an empty string, in line with the constructor.
  friend bool operator==(const CString& a, LPCTSTR b) { return a.s_ == (b ? b : u""); }
  friend bool operator<(const CString& a, const CString& b) { return a.s_ < b.s_; }

  int Compare(LPCTSTR other) const;        // <0, 0, >0 by code unit
  int CompareNoCase(LPCTSTR other) const;  // the same after lower-casing

  // Index of the first occurrence at or after `start`, or -1.
  int Find(TCHAR c, int start = 0) const;
  int Find(LPCTSTR sub, int start = 0) const;
  int ReverseFind(TCHAR c) const;
  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  CString Left(int count) const;
  CString Right(int count) const;

  CString& MakeLower();
  CString& MakeUpper();
  CString& TrimLeft();
  CString& TrimRight();
  CString& Trim() {
    TrimRight();
    return TrimLeft();
  }
  // Replaces every non-overlapping occurrence, left to right; returns how many were replaced.
  int Replace(LPCTSTR from, LPCTSTR to);
  int Replace(TCHAR from, TCHAR to);
  int Remove(TCHAR c);
  int Delete(int index, int count = 1);
  int Insert(int index, LPCTSTR text);

  // printf-style: %s (16-bit text), %d %i %u %x %X %c %% with width, '-' and '0' flags and l/h.
  void Format(LPCTSTR format, ...);

 private:
  std::u16string s_;
};

TCHAR ToLowerChar(TCHAR c);
TCHAR ToUpperChar(TCHAR c);
bool IsSpaceChar(TCHAR c);

// The class library's root object: a virtual destructor, nothing else used here.
class CObject {
 public:
  // Being virtual, it lets an object be deleted correctly through a CObject pointer, the element
  // type of CObArray.
  virtual ~CObject() = default;
};

// Growable arrays with the class library's interface.
template <typename T, typename ARG = const T&>
class CArray {
 public:
  int GetSize() const { return static_cast<int>(v_.size()); }
  int GetCount() const { return GetSize(); }
  // Gives -1 for an empty array, so a loop up to and including this bound does not run.
  int GetUpperBound() const { return GetSize() - 1; }
  bool IsEmpty() const { return v_.empty(); }
  const T& GetAt(int i) const { return v_.at(static_cast<std::size_t>(i)); }
  T& ElementAt(int i) { return v_.at(static_cast<std::size_t>(i)); }
  const T& operator[](int i) const { return GetAt(i); }
  T& operator[](int i) { return ElementAt(i); }
  void SetAt(int i, ARG value) { ElementAt(i) = value; }
  // Returns the index of the new element, 0 for the first. In a CStringArray the LPCTSTR becomes a
  // CString here, so null adds an empty string.
  int Add(ARG value) {
    v_.push_back(value);
    return GetSize() - 1;
  }
  // Takes i from 0 to GetSize(), the latter appending. Unlike GetAt, it does not check the range.
  void InsertAt(int i, ARG value) { v_.insert(v_.begin() + i, value); }
  // The whole range must exist: i + count may not exceed GetSize().
  void RemoveAt(int i, int count = 1) { v_.erase(v_.begin() + i, v_.begin() + i + count); }
  // In a CObArray this drops the pointers only; the objects stay alive and remain the caller's to
  // delete.
  void RemoveAll() { v_.clear(); }
  void Copy(const CArray& other) { v_ = other.v_; }
  // Returns where the added part begins: appending 2 elements to 3 gives 3.
  int Append(const CArray& other) {
    int at = GetSize();
    v_.insert(v_.end(), other.v_.begin(), other.v_.end());
    return at;
  }
  // Shrinking drops elements from the end; growing adds empty strings in a CStringArray and null
  // pointers in a CObArray.
  void SetSize(int size) { v_.resize(static_cast<std::size_t>(size)); }
  auto begin() const { return v_.begin(); }
  auto end() const { return v_.end(); }

 private:
  std::vector<T> v_;
};

using CStringArray = CArray<CString, LPCTSTR>;
using CObArray = CArray<CObject*, CObject*>;
