#include "miravel/app/playlist.h"

#include "compat/mfc/file.h"
#include "miravel/app/device.h"
#include "miravel/app/filefinder.h"

void (*g_playlistMessageBox)(LPCTSTR text) = nullptr;

namespace {

void Message(LPCTSTR text) {
  if (g_playlistMessageBox) g_playlistMessageBox(text);
}

const char kAsxHeader[] =
    "<ASX version = \"3.0\">\n"
    "      <PARAM NAME = \"Last Entry\" VALUE = \"-1\" />\n"
    "      <PARAM NAME = \"Last Entry Time\" VALUE = \"0\" />\n"
    "      <PARAM NAME = \"Custom Playlist Version\" VALUE = \"V1.0 WMP8 for CE\" />\n";

// The path of a ref tag ("<ref href = "...""), or false when the tag is not one.
bool RefPath(const CString& tag, CString& path) {
  if (tag.Find(u"<ref ") != 0) return false;
  int at = tag.Find(u" href = ", 4);
  if (at < 0) return false;
  CString rest = tag.Mid(at + 8);
  int start = 0;
  while (start < rest.GetLength() && (rest[start] == u'\n' || rest[start] == u' ' || rest[start] == u'"')) ++start;
  rest = rest.Mid(start);
  int quote = rest.Find(u'"');
  if (quote < 0) return false;
  path = rest.Left(quote);
  path.TrimRight();
  return true;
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
    out += miravel::device::ToCodePage(e.Str());
    out += "\" />\n   </ENTRY>\n";
  }
  out += "</ASX>\n";
  return out;
}

// Tags are read whole, however long: a path the writer saved is always read back.
CStringArray AsxEntries(const std::string& bytes) {
  CStringArray entries;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] != '<') {
      ++i;
      continue;
    }
    std::size_t close = bytes.find('>', i);
    if (close == std::string::npos) break;  // the file ends inside a tag
    CString tag(miravel::device::FromCodePage(bytes.substr(i, close - i + 1)));
    CString path;
    if (RefPath(tag, path)) entries.Add(path);
    i = close + 1;
  }
  return entries;
}

CPlaylist::CPlaylist(const CString& path) {
  SetPathText(path);
  PlaylistReadAsx();
}

CPlaylist::CPlaylist(const CString& path, const CStringArray& entries) {
  SetPathText(path);
  entries_.Copy(entries);
}

void CPlaylist::SetPathText(const CString& path) {
  path_ = path;
  name_.Format(u"%s", static_cast<LPCTSTR>(path));
}

void CPlaylist::PlaylistSetPath(const CString& path) {
  CString p = path;
  if (!p.IsEmpty() && p[0] != u'\\') p = u"\\" + p;
  SetPathText(p);
}

CString CPlaylist::PlaylistEntryTitle(int index) const { return FileNamePart(entries_[index]); }

CString CPlaylist::PlaylistFileName() const { return FileNamePart(path_); }

void CPlaylist::PlaylistReadAsx() {
  entries_.RemoveAll();
  std::string bytes;
  if (CFile::ReadAll(path_, bytes)) entries_ = AsxEntries(bytes);
}

void CPlaylist::PlaylistWriteAsx() const {
  CFile file;
  if (!file.Open(path_, CFile::modeCreate | CFile::modeWrite)) return;
  std::string text = AsxText(entries_);
  file.Write(text.data(), static_cast<UINT>(text.size()));
}

bool CPlaylist::PlaylistDelete() {
  if (path_.IsEmpty()) {
    Message(u"select a playlist to delete");
    return false;
  }
  bool removed = CFile::Remove(path_);
  SetPathText(CString());
  if (!removed) Message(u"file couldn't be deleted");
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
  WalkTree(directory, pattern, [this](const CString& path, const CString& name) {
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

const CStringArray* CSongLibrary::FindPlaylistByName(CString& name) {
  CString key = MakeSpokenName(name);
  key.Replace(u"play list", u"");
  key.Trim();
  songPaths_.RemoveAll();
  for (int i = 0; i < playlists_.GetSize(); ++i) {
    CString candidate = GetPlaylist(i)->Name();
    candidate.MakeLower();
    if (candidate.Find(key) < 0) continue;
    songPaths_.Copy(GetPlaylist(i)->Entries());
    name = candidate;
    return &songPaths_;
  }
  return nullptr;
}

const CStringArray& CSongLibrary::AppendSpokenNames(const CStringArray& paths) {
  // Emptied first: the caller takes exactly these names out of the vocabulary.
  nameScratch_.RemoveAll();
  for (const CString& p : paths) nameScratch_.Add(MakeSpokenName(p));
  return nameScratch_;
}
