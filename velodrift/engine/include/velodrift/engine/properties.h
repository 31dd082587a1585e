// Properties: the key-value text files through which pages, scenes, tracks, vehicles, settings and
// scores are described. A file is read into an insertion-ordered table that keeps its comment and
// empty lines too, so that it can be changed and written back with its layout. Values may refer to
// other keys with {name}; many values are attribute lists "name:value, name:value".
//
// Files are 8-bit text in the device's code page; "\r\n" line ends are read as "\n" and "\n" is
// written. A file that cannot be read whole or holds a zero byte is refused (lastError() says why)
// and changes nothing; save writes a new copy beside the file and puts it in place only when the
// whole of it was written.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "compat/base/types.h"
#include "velodrift/engine/containers.h"

namespace velodrift::engine {

// The most a properties file may be, so that reading one keeps to a bound of memory and time: its bytes,
// its lines and the characters of one line (joined lines counted together). The game's files are a few
// kilobytes of at most 150 lines, none longer than a few hundred characters; a file beyond a bound is
// refused whole, as one that cannot be read. The expansions of one store's references together read and
// make at most kMaxExpansionWork characters; past it the values stay as written (expansionBeyond says
// so: the page loader refuses such a page as damaged).
inline constexpr std::size_t kMaxPropertiesBytes = 1 << 20;
inline constexpr std::size_t kMaxPropertiesLines = 16384;
inline constexpr std::size_t kMaxPropertiesLine = 65536;
inline constexpr std::size_t kMaxExpansionWork = std::size_t{1} << 22;

// A properties file read whole and checked as a load reads it, nothing of it stored yet: what one reading
// gives to every store that takes it, so that they hold the same file however it changes meanwhile.
struct PropertiesText {
  WCHAR path[MAX_PATH] = {};  // the file, up-level steps folded
  std::string bytes;
};

class Properties : public Hashtable {
 public:
  Properties(WCHAR keyValueSeparator = u'=', WCHAR itemSeparator = u',', WCHAR attributeSeparator = u':');
  ~Properties();

  // Reads folder + "\" (unless the folder ends in "\" or "/") + fileName. keyList, when given,
  // receives every key stored from this file, in file order.
  bool load(LPCWSTR folder, LPCWSTR fileName, PtrVector* keyList = nullptr);
  // Reads the file at path (up-level steps folded) as a resource file (it may come from an archive).
  bool parse(LPCWSTR path, PtrVector* keyList = nullptr);
  // The two halves of load: read reads and checks the file as load does and stores nothing (false, with
  // lastError saying why, where load would refuse it); take stores what was read, as load then does.
  bool read(LPCWSTR folder, LPCWSTR fileName, PropertiesText& text);
  void take(const PropertiesText& text, PtrVector* keyList = nullptr);
  // Writes every entry in order to the file of the last load or setFile.
  bool save();
  // file = folder followed directly by fileName, up-level steps folded.
  void setFile(LPCWSTR folder, LPCWSTR fileName);
  LPCWSTR getFile() const { return file; }
  // Frees every key and value, forgets the file and restarts the line counters.
  void clear();

  // Stores the pair and takes both strings (new[] heap strings). An existing key keeps its place and
  // its stored key text (the given key is then freed); the replaced value is returned and belongs to
  // the caller. With a null key or value nothing is stored and the strings stay the caller's.
  LPWSTR put(LPWSTR key, LPWSTR value);
  // The value with {references} expanded (the expanded text is kept as the new value); null when
  // absent. A value whose references lead back to it, or to another such value, is given as written.
  // The result belongs to the store.
  LPCWSTR getString(LPCWSTR key);
  // A new null-terminated array (free it with delete[], not the strings) of the keys in order,
  // without the comment and empty lines; size() is its length.
  LPCWSTR* keys();
  int size() const;

  // A new copy of one attribute of the key's attribute list (free with freeString), or null.
  LPWSTR getAttribute(LPCWSTR key, LPCWSTR name);
  int getAttributeInt(LPCWSTR key, LPCWSTR name);      // -1 when absent
  bool getAttributeBool(LPCWSTR key, LPCWSTR name);    // false when absent
  float getAttributeFloat(LPCWSTR key, LPCWSTR name);  // 0.0 when absent
  // Rebuilds the key's attribute list with the named attribute set (appended when new); nothing
  // when the key is absent.
  void setAttribute(LPCWSTR key, LPCWSTR name, LPCWSTR value);

  // Why the last load, parse or save failed.
  LPCWSTR lastError() const { return error_.c_str(); }
  // How the last load or parse failed: nothing is at the path, the file could not be opened or read (the
  // store refused it, or it is no file: lastError says which), or it was read and holds what no
  // properties file holds (beyond a bound, a zero byte).
  enum class Failure { None, Absent, Refused, Damaged };
  Failure lastFailure() const { return failure_; }
  // Why values were left as written for the bound of the expansions' work ("its references expand to
  // more than 4194304 characters ..."), or empty while they are within it.
  std::u16string expansionBeyond() const;
  // The key of the last load's final line (or what there is of one) when that line has no line end
  // (the file may have been cut inside it), else empty.
  const std::u16string& unendedKey() const { return unendedKey_; }

  WCHAR file[MAX_PATH] = {};
  int commentLines = 0;
  int emptyLines = 0;
  WCHAR keyValueSeparator;
  WCHAR itemSeparator;
  WCHAR attributeSeparator;

 private:
  // `looped` is set when a reference leads back to a name in `active`.
  LPCWSTR expand(LPCWSTR key, int depth, std::vector<std::u16string>& active, bool& looped);
  void store(const std::u16string& key, const std::u16string& value, PtrVector* keyList);
  void freeAll();
  bool readPath(LPCWSTR path, PropertiesText& text);

  std::u16string error_;
  Failure failure_ = Failure::None;
  std::u16string unendedKey_;
  std::vector<LPWSTR> retired_;    // values replaced by their expansion, kept for earlier readers
  std::size_t expansionWork_ = 0;  // characters the store's expansions have read and made
};

// Attribute lists: a new string-keyed table of new strings. The text is split at every item
// separator; a segment without an attribute separator joins the item before it (so "color:1,2,3,
// size:4" gives color "1,2,3"), a first one is dropped; each item is split at its first attribute
// separator into a name and a value, both trimmed of spaces and tabs (a later name replaces the
// value of an earlier one).
Hashtable* parseAttributes(LPCWSTR text, WCHAR itemSeparator, WCHAR attributeSeparator);
LPCWSTR getAttribute(Hashtable* attributes, LPCWSTR name);
void freeAttributes(Hashtable* attributes);

}  // namespace velodrift::engine
