#include "miravel/app/playlist.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "compat/base/codepage.h"
#include "compat/base/devpath.h"
#include "compat/base/hosttext.h"
#include "compat/base/wtext.h"
#include "compat/kernel/file.h"
#include "compat/mfc/file.h"
#include "miravel/app/device.h"
#include "miravel/app/failedsaves.h"
#include "miravel/app/filefinder.h"

void (*g_playlistMessageBox)(LPCTSTR text) = nullptr;

namespace {

void showMessage(LPCTSTR text) {
  if (g_playlistMessageBox) g_playlistMessageBox(text);
}

const char kAsxHeader[] =
    "<ASX version = \"3.0\">\n"
    "      <PARAM NAME = \"Last Entry\" VALUE = \"-1\" />\n"
    "      <PARAM NAME = \"Last Entry Time\" VALUE = \"0\" />\n"
    "      <PARAM NAME = \"Custom Playlist Version\" VALUE = \"V1.0 WMP8 for CE\" />\n";

// Whether `text` holds `s` at `at`.
template <class Text>
bool holds(const Text& text, std::size_t at, std::u16string_view s) {
  if (at > text.size() || text.size() - at < s.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (text[at + i] != s[i]) return false;
  return true;
}

bool asciiAlphanumeric(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// A character reference at `at` (which holds '&'): a named one ("&quot;" ...) or a numeric one ("&#32;",
// "&#x20;"), `length` long. One that names a character gives it in `character`; so do two that name the
// halves of a character beyond 16 bits, one after the other ("&#55356;&#57269;", as programs that keep
// 16-bit text write it), and one of the units that stand for a byte of a name that is no UTF-8
// (0xDC80..0xDCFF, which the writer puts so) gives that unit. A numeric one that names none is told apart,
// as no path can hold what it stands for: 0, a half of a character without the other, beyond U+10FFFF,
// and one whose number is missing or no number ("&#;", "&#x;", "&#-5;", "&#12a;").
enum class Reference { kNone, kCharacter, kNoCharacter, kHalf };

constexpr std::uint32_t kBeyond = 0x110000;

bool highHalf(std::uint32_t value) { return value >= 0xD800 && value <= 0xDBFF; }
bool lowHalf(std::uint32_t value) { return value >= 0xDC00 && value <= 0xDFFF; }

// The numeric reference at `at` ("&#...;"): kNone when there is none, kNoCharacter when its number is
// missing or no number; else its number (at most kBeyond) in `value`.
template <class Text>
Reference numericAt(const Text& text, std::size_t at, std::uint32_t& value, std::size_t& length) {
  if (!holds(text, at, u"&#")) return Reference::kNone;
  const bool hex = at + 2 < text.size() && (text[at + 2] == u'x' || text[at + 2] == u'X');
  std::size_t i = at + (hex ? 3 : 2), digits = 0;
  value = 0;
  for (; i < text.size(); ++i, ++digits) {
    char16_t d = text[i];
    int v = d >= u'0' && d <= u'9'          ? d - u'0'
            : hex && d >= u'a' && d <= u'f' ? d - u'a' + 10
            : hex && d >= u'A' && d <= u'F' ? d - u'A' + 10
                                            : -1;
    if (v < 0) break;
    value = std::min(kBeyond, value * (hex ? 16 : 10) + static_cast<std::uint32_t>(v));
  }
  // What a number might be written with, up to the ';': a reference all the same, to no character.
  std::size_t end = i;
  while (end < text.size() && (asciiAlphanumeric(text[end]) || text[end] == u'-' || text[end] == u'+')) ++end;
  if (end >= text.size() || text[end] != u';') return Reference::kNone;
  length = end + 1 - at;
  return digits == 0 || end != i ? Reference::kNoCharacter : Reference::kCharacter;
}

template <class Text>
Reference referenceAt(const Text& text, std::size_t at, std::u16string& character, std::size_t& length) {
  static const struct {
    const char16_t* name;
    char16_t c;
  } kNamed[] = {{u"&quot;", u'"'}, {u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&apos;", u'\''}};
  for (const auto& n : kNamed) {
    std::u16string_view name(n.name);
    if (holds(text, at, name)) {
      character.assign(1, n.c);
      length = name.size();
      return Reference::kCharacter;
    }
  }
  std::uint32_t value = 0;
  const Reference number = numericAt(text, at, value, length);
  if (number != Reference::kCharacter) return number;
  if (value == 0 || value >= kBeyond) return Reference::kNoCharacter;
  if (highHalf(value)) {
    std::uint32_t low = 0;
    std::size_t lowLength = 0;
    if (numericAt(text, at + length, low, lowLength) != Reference::kCharacter || !lowHalf(low)) return Reference::kHalf;
    character = {static_cast<char16_t>(value), static_cast<char16_t>(low)};
    length += lowLength;
    return Reference::kCharacter;
  }
  // A low half alone is a byte of a name that is no UTF-8, or half of a character without the other.
  if (lowHalf(value) && !orv::base::isEscapedByte(static_cast<char16_t>(value))) return Reference::kHalf;
  if (value < 0x10000) {
    character.assign(1, static_cast<char16_t>(value));
  } else {
    value -= 0x10000;
    character = {static_cast<char16_t>(0xD800 + (value >> 10)), static_cast<char16_t>(0xDC00 + (value & 0x3FF))};
  }
  return Reference::kCharacter;
}

// A path as the ref tag holds it: what the reader would cut or change is written as a character
// reference (a quote, a '>' that would end the tag, a leading blank or line feed, trailing white space, an
// '&' that would read as a reference), and so is what the file's code page cannot hold: a character
// outside it ("&#1052;" for a Cyrillic capital M, "&#127925;" for a character beyond 16 bits), and a byte of a name
// that is no UTF-8 (the code page would read it back as a character, another name). Other paths are
// written as they are.
std::u16string escapedPath(const std::u16string& path) {
  std::u16string out;
  std::u16string character;
  for (std::size_t i = 0; i < path.size(); ++i) {
    char16_t c = path[i];
    std::size_t length;
    bool leading = i == 0 && (c == u' ' || c == u'\n');
    bool trailing = i + 1 == path.size() && orv::base::wcharIsSpace(c);
    std::uint32_t value = c;
    if (highHalf(c) && i + 1 < path.size() && lowHalf(path[i + 1]))
      value = 0x10000 + ((value - 0xD800) << 10) + (path[++i] - 0xDC00);
    if (c == u'"') out += u"&quot;";
    else if (c == u'>') out += u"&gt;";
    else if (c == u'&' && referenceAt(path, i, character, length) != Reference::kNone) out += u"&amp;";
    else if (leading || trailing || !orv::base::codePageHolds(c)) {
      std::string number = std::to_string(value);
      out += u"&#";
      out.append(number.begin(), number.end());
      out += u';';
    } else out += c;
  }
  return out;
}

}  // namespace

CString FileNamePart(const CString& path) {
  int slash = path.ReverseFind(u'\\');
  return slash < 0 ? path : path.Mid(slash + 1);
}

std::string AsxText(const CStringArray& entries) {
  std::string out = kAsxHeader;
  for (const CString& e : entries) {
    out += "   <ENTRY>\n      <ref href = \"";
    out += miravel::app::device::toCodePage(escapedPath(e.Str()));
    out += "\" />\n   </ENTRY>\n";
  }
  out += "</ASX>\n";
  return out;
}

namespace {

// The file's characters, read where they lie (a playlist may be as large as the disk allows): 8-bit text
// in the code page, or UTF-16 text that starts with its byte-order mark (as other programs save
// playlists), the mark left out.
class AsxChars {
 public:
  explicit AsxChars(std::string_view bytes)
      : little_(bytes.starts_with("\xFF\xFE")), wide_(little_ || bytes.starts_with("\xFE\xFF")) {
    bytes_ = wide_ ? bytes.substr(2) : bytes;
    size_ = wide_ ? bytes_.size() / 2 : bytes_.size();
  }
  std::size_t size() const { return size_; }
  char16_t operator[](std::size_t i) const {
    if (!wide_) return orv::base::codePageCharToWide(static_cast<unsigned char>(bytes_[i]));
    const auto first = static_cast<unsigned char>(bytes_[2 * i]),
               second = static_cast<unsigned char>(bytes_[2 * i + 1]);
    return static_cast<char16_t>(little_ ? first | second << 8 : first << 8 | second);
  }
  // Where `c` stands next in [from, end), or `end`.
  std::size_t find(char16_t c, std::size_t from, std::size_t end) const {
    while (from < end && (*this)[from] != c) ++from;
    return from;
  }

 private:
  std::string_view bytes_;
  bool little_, wide_;
  std::size_t size_;
};

// A path no file can have: a name longer than a path (a host file's name holds at most 255 bytes), or
// the whole longer than any path the host opens.
constexpr std::size_t kLongestName = MAX_PATH;
constexpr std::size_t kLongestPath = 4096;

// The path text[begin, end) with its character references turned into their characters, built only as
// far as a file's path can go. False when a reference names no character or the path can be no file's,
// and then `why` says which.
bool decodePath(const AsxChars& text, std::size_t begin, std::size_t end, CString& path, std::string& why) {
  std::u16string out, character;
  std::size_t name = 0;  // the length of the name being read
  for (std::size_t i = begin; i < end;) {
    std::size_t length = 0;
    Reference r = text[i] == u'&' ? referenceAt(text, i, character, length) : Reference::kNone;
    if (r == Reference::kNoCharacter || r == Reference::kHalf) {
      std::string written;
      for (std::size_t k = i; k < i + length; ++k) written += static_cast<char>(text[k]);  // ASCII: "&#", digits, ';'
      why = "\"" + written +
            (r == Reference::kHalf ? "\" names half of a character, without the other half after it"
                                   : "\" names no character");
      return false;
    }
    if (r == Reference::kNone) {
      character.assign(1, text[i]);
      length = 1;
    }
    for (char16_t c : character) {
      name = c == u'\\' || c == u'/' ? 0 : name + 1;
      if (name > kLongestName) {
        why = "a name longer than " + std::to_string(kLongestName) + " characters, which no file has";
        return false;
      }
      out += c;
    }
    if (out.size() > kLongestPath) {
      why = "a path longer than " + std::to_string(kLongestPath) + " characters, which no file has";
      return false;
    }
    i += length;
  }
  path = CString(out);
  return true;
}

bool blankAt(const AsxChars& text, std::size_t i, std::size_t end) {
  return i < end && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n');
}

// Where the value of the tag text[begin, end)'s href attribute starts (after "=" and the blanks around
// it), or `end`. The writer puts one blank on each side of "="; files written by other programs often
// put none.
std::size_t hrefValue(const AsxChars& text, std::size_t begin, std::size_t end) {
  for (std::size_t at = begin + 4; at + 4 <= end; ++at) {
    if (!holds(text, at, u"href") || !blankAt(text, at - 1, end)) continue;
    std::size_t i = at + 4;
    while (blankAt(text, i, end)) ++i;
    if (i >= end || text[i] != u'=') continue;
    ++i;
    while (blankAt(text, i, end)) ++i;
    return i;
  }
  return end;
}

// The path of the ref tag text[begin, end) ("<ref href = "..."", also "<ref href="..."") without copying
// the tag; false when the tag is none, or its path none a file can have (then `why` says why: else it is
// left empty).
bool refPath(const AsxChars& text, std::size_t begin, std::size_t end, CString& path, std::string& why) {
  if (!holds(text, begin, u"<ref ")) return false;
  std::size_t start = hrefValue(text, begin, end);
  while (start < end && (text[start] == u'\n' || text[start] == u' ' || text[start] == u'"')) ++start;
  const std::size_t quote = text.find(u'"', start, end);
  if (quote >= end) return false;
  // A path is a zero-ended text wherever it goes: it ends at a zero byte.
  std::size_t stop = text.find(u'\0', start, quote);
  while (stop > start && orv::base::wcharIsSpace(text[stop - 1])) --stop;
  // Nothing left names no song, and no saved playlist could hold it; nor does a reference to no character.
  return stop > start && decodePath(text, start, stop, path, why);
}

}  // namespace

// Tags are read whole, however long: a path the writer saved is always read back.
CStringArray AsxEntries(std::string_view bytes, int most, AsxRead* read) {
  CStringArray entries;
  AsxRead met;
  const AsxChars text(bytes);
  for (std::size_t i = text.find(u'<', 0, text.size()); i < text.size(); i = text.find(u'<', i, text.size())) {
    const std::size_t close = text.find(u'>', i, text.size());
    if (close >= text.size()) break;  // the file ends inside a tag
    CString path;
    std::string why;
    if (refPath(text, i, close + 1, path, why)) {
      if (entries.GetSize() >= most) {
        met.more = true;
        break;
      }
      entries.Add(path);
    } else if (!why.empty() && met.noFile++ == 0) {
      met.firstNoFile = why;
    }
    i = close + 1;
  }
  if (read) *read = met;
  return entries;
}

namespace {

// A playlist's file that cannot be taken whole is told once, on standard error, with why.
void tellPlaylist(const CString& path, const std::string& what) {
  static std::set<std::pair<std::u16string, std::string>> told;
  if (!told.emplace(path.Str(), what).second) return;
  std::fprintf(stderr, "miravel: the playlist %s %s\n", orv::base::shownText(path.Str()).c_str(),
               orv::base::shownText(what).c_str());
}

}  // namespace

CPlaylist::CPlaylist(const CString& path) : unread_(true) { SetPathText(path); }

CPlaylist::CPlaylist(const CString& path, const CStringArray& entries) {
  SetPathText(path);
  entries_.Copy(entries);
}

void CPlaylist::SetPathText(const CString& path) {
  path_ = path;
  name_.Format(u"%s", static_cast<LPCTSTR>(path));
}

void CPlaylist::PlaylistSetPath(const CString& path) {
  Read();  // the entries are the old file's
  CString p = path;
  if (!p.IsEmpty() && p[0] != u'\\') p = u"\\" + p;
  SetPathText(p);
}

CString CPlaylist::PlaylistEntryTitle(int index) const { return FileNamePart(Read()[index]); }

CString CPlaylist::PlaylistFileName() const { return FileNamePart(path_); }

CStringArray& CPlaylist::Read() const {
  if (unread_) Load();
  return entries_;
}

void CPlaylist::PlaylistReadAsx() { Load(); }

void CPlaylist::Load() const {
  unread_ = passedOver_ = false;
  entries_.RemoveAll();
  CFile file;
  if (!file.Open(path_, CFile::modeRead | CFile::shareDenyNone)) {
    // A playlist that is there and cannot be read is never taken for one that lists no song.
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return;
    passedOver_ = true;
    const orv::base::DeviceFile refused = orv::base::openDeviceFile(path_.Str(), O_RDONLY);
    tellPlaylist(path_, "is passed over: it cannot be read: " +
                            (refused.error.empty() ? "error " + std::to_string(err) : refused.error));
    return;
  }
  const std::string most = miravel::app::device::countText(kMostPlaylistEntries);
  auto tooLarge = [&] {
    passedOver_ = true;
    tellPlaylist(path_, "is passed over: it is larger than " + std::to_string(kLargestPlaylist >> 20) +
                            " MB, more than any playlist of " + most + " songs needs");
  };
  const ULONGLONG length = file.GetLength();
  if (length > kLargestPlaylist) return tooLarge();
  // Read no further than the bound, whatever length the file gave: it may grow while it is read.
  std::string bytes;
  char buffer[65536];
  bytes.reserve(static_cast<std::size_t>(length) + sizeof buffer);
  int failed = 0;
  for (UINT n; bytes.size() <= kLargestPlaylist &&
               (n = miravel::app::device::readFile(file, buffer, sizeof buffer, failed)) > 0;)
    bytes.append(buffer, n);
  if (failed) {
    // What was read before the place that failed is not the playlist: it is passed over whole, as one that
    // cannot be opened, never taken for a shorter one (which a save would then write over the rest).
    passedOver_ = true;
    tellPlaylist(path_, std::string("is passed over: it cannot be read: ") + std::strerror(failed));
    return;
  }
  if (bytes.size() > kLargestPlaylist) return tooLarge();
  AsxRead read;
  entries_ = AsxEntries(bytes, kMostPlaylistEntries, &read);
  if (read.more) tellPlaylist(path_, "lists more than " + most + " songs; the first " + most + " are taken");
  if (read.noFile == 1) tellPlaylist(path_, "leaves out an entry that names no file: " + read.firstNoFile);
  if (read.noFile > 1)
    tellPlaylist(path_, "leaves out " + miravel::app::device::countText(read.noFile) +
                            " entries that name no file; the first: " + read.firstNoFile);
}

bool AsxCanHold(const CString& path, char16_t& refused) {
  const std::u16string& text = path.Str();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (highHalf(text[i]) && i + 1 < text.size() && lowHalf(text[i + 1])) {
      ++i;  // a character beyond 16 bits, written as one reference
    } else if ((highHalf(text[i]) || lowHalf(text[i])) && !orv::base::isEscapedByte(text[i])) {
      refused = text[i];
      return false;
    }
  }
  return true;
}

bool CPlaylist::PlaylistWriteAsx() const {
  // A playlist that had no file yet is not made; one that had is unchanged.
  std::string host;
  const bool existed = miravel::app::device::toHostPath(path_.Str(), host) && std::filesystem::exists(host);
  CString unchanged = u"playlist couldn't be saved: " + path_ + (existed ? u" is unchanged" : u" was not made");
  for (const CString& e : Read()) {
    char16_t refused;
    if (!AsxCanHold(e, refused)) {
      char number[8];
      std::snprintf(number, sizeof number, "%04X", static_cast<unsigned>(refused));
      CString text = unchanged + u" (the song " + e + u" holds half of a character, U+" +
                     CString(miravel::app::device::fromUtf8(number)) +
                     u", without its other half, which no file's name holds)";
      if (orv::base::boxForFailedSave()) showMessage(text);
      miravel::app::noteFailedSave(text);
      return false;
    }
  }
  // Written beside the old file and put in its place whole: a crash or a full disk at any moment
  // leaves the old playlist or the new one.
  std::string error;
  if (orv::kernel::saveFile(path_, AsxText(entries_), &error)) return true;
  CString text = unchanged + u" (" + CString(miravel::app::device::fromUtf8(error)) + u")";
  if (orv::base::boxForFailedSave()) showMessage(text);
  miravel::app::noteFailedSave(text);
  return false;
}

bool CPlaylist::PlaylistDelete() {
  if (path_.IsEmpty()) {
    showMessage(u"select a playlist to delete");
    return false;
  }
  Read();  // the entries stay what the file held
  bool removed = CFile::Remove(path_);
  if (!removed) {
    // The box says what the player says; why, as the device says it, goes to standard error: a playlist in
    // a folder reached through a link is never deleted through it, anything else as the system refused it.
    const DWORD err = GetLastError();
    const orv::base::DeviceEntry entry = orv::base::findDeviceEntry(path_.Str());
    std::string why = entry ? std::string() : entry.error;
    WCHAR text[256] = {};
    if (why.empty() && FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, err, 0, text, 256, nullptr) > 0)
      why = miravel::app::device::toUtf8(text);
    std::fprintf(stderr, "miravel: the playlist %s could not be deleted: %s\n",
                 orv::base::shownText(path_.Str()).c_str(), orv::base::shownText(why).c_str());
    // Asked for by the user, a delete is told whenever it fails: it is no save, of which a root that takes
    // no file shows the first alone.
    showMessage(u"file couldn't be deleted");
  }
  SetPathText(CString());
  return removed;
}

CString MakeSpokenName(const CString& path) {
  CString text = FileNamePart(path);
  if (path.Find(u".asx") > 0) text = u"play list " + text;
  text.MakeLower();
  text.Replace(u".asx", u"");
  text.Replace(u".mp3", u"");
  text.Remove(u'(');
  text.Remove(u')');
  text.Trim();
  return text;
}

CSongLibrary::~CSongLibrary() { ClearPlaylists(); }

void CSongLibrary::ClearPlaylists() {
  for (CObject* p : playlists_) delete p;
  playlists_.RemoveAll();
  playlistNames_.RemoveAll();
}

void CSongLibrary::ScanPlaylists() { ScanDirectoryTree(u"\\", u"*.asx"); }

void CSongLibrary::ScanDirectoryTree(const CString& directory, LPCTSTR pattern) {
  WalkTree(directory, pattern, kMostPlaylistsFound, [this](const CString& path, const CString& name) {
    CString spoken = u"Play list " + name;
    spoken.MakeLower();
    spoken.Replace(u".asx", u"");
    spoken.Remove(u'(');
    spoken.Remove(u')');
    playlistNames_.Add(spoken);
    playlists_.Add(new CPlaylist(path));
  });
}

void CSongLibrary::ReplaceLists(const CObArray* playlists, const CStringArray* songPaths) {
  if (songPaths && !songPaths->IsEmpty()) {
    CStringArray copy;
    copy.Copy(*songPaths);  // the caller may hand in our own list
    songPaths_.RemoveAll();
    songNames_.RemoveAll();
    for (const CString& p : copy) {
      songPaths_.Add(p);
      songNames_.Add(MakeSpokenName(p));
    }
  }
  if (playlists && !playlists->IsEmpty()) {
    CObArray fresh;
    CStringArray names;
    for (CObject* o : *playlists) {
      auto* given = static_cast<CPlaylist*>(o);
      CString lower = given->Name();
      names.Add(MakeSpokenName(lower.MakeLower()));
      fresh.Add(new CPlaylist(given->Path()));
    }
    ClearPlaylists();
    playlists_.Copy(fresh);
    playlistNames_.Copy(names);
  }
}

namespace {

// What names a playlist when it is asked for: its spoken name without "play list".
CString playlistKey(const CString& name) {
  CString key = MakeSpokenName(name);
  key.Replace(u"play list", u"");
  key.Trim();
  return key;
}

}  // namespace

// A spoken request carries a playlist's spoken name as the recognizer was given it: the playlist whose
// spoken name says the same wins, brackets and all. Else (a saved name, a part of a name) the first
// playlist whose lower-case path holds the key. A saved name is matched as it is first; a name's byte
// that is no UTF-8 was given to the recognizer as the code page's character (readableText), and a spoken
// request is matched so.
const CStringArray* CSongLibrary::FindPlaylistByName(CString& name) {
  const CString key = playlistKey(name);
  const std::u16string heard = orv::base::readableText(key.Str());
  songPaths_.RemoveAll();
  foundPassedOver_ = false;
  int found = -1;
  for (int i = 0; i < playlists_.GetSize() && found < 0; ++i)
    if (playlistKey(playlistNames_[i]) == key) found = i;
  for (int i = 0; i < playlists_.GetSize() && found < 0; ++i)
    if (orv::base::readableText(playlistKey(playlistNames_[i]).Str()) == heard) found = i;
  for (int i = 0; i < playlists_.GetSize() && found < 0; ++i) {
    CString path = GetPlaylist(i)->Name();
    if (path.MakeLower().Find(key) >= 0) found = i;
  }
  if (found < 0) return nullptr;
  songPaths_.Copy(GetPlaylist(found)->Entries());
  foundPassedOver_ = GetPlaylist(found)->PassedOver();
  name = GetPlaylist(found)->Name();
  name.MakeLower();
  return &songPaths_;
}

const CStringArray& CSongLibrary::AppendSpokenNames(const CStringArray& paths) {
  // Emptied first: the caller takes exactly these names out of the vocabulary.
  nameScratch_.RemoveAll();
  for (const CString& p : paths) nameScratch_.Add(MakeSpokenName(p));
  return nameScratch_;
}
