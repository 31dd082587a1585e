// libFuzzer target for ASX playlists: the input is a playlist file found by the library's scan; its
// entries get their spoken names and are searched by name, and a playlist whose songs the file format
// can hold, written back, reads back to the same songs. Run by tools/reader-fuzz.sh.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "miravel/app/playlist.h"
#include "testsupport/fuzz_root.h"

namespace {
void noBox(LPCTSTR) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  g_playlistMessageBox = noBox;
  orv::testsupport::writeFuzzFile("Lists/Fuzz (Mix).asx", data, size);
  CSongLibrary library;
  library.ScanDirectoryTree(u"\\Lists", u"*.asx");
  if (library.GetPlaylistCount() != 1) std::abort();
  CPlaylist* read = library.GetPlaylist(0);
  library.AppendSpokenNames(read->Entries());
  for (int i = 0; i < read->PlaylistEntryCount() && i < 16; ++i) {
    CString name = MakeSpokenName(read->PlaylistEntryPath(i));
    library.FindPlaylistByName(name);
    read->PlaylistEntryTitle(i);
  }
  CString mix = u"fuzz mix";
  library.FindPlaylistByName(mix);

  for (const CString& entry : read->Entries()) {
    char16_t refused;
    if (!AsxCanHold(entry, refused)) return 0;
  }
  CPlaylist copy(u"\\Lists\\Copy.txt", read->Entries());
  if (!copy.PlaylistWriteAsx()) std::abort();
  CPlaylist again(u"\\Lists\\Copy.txt");
  if (again.PlaylistEntryCount() != read->PlaylistEntryCount()) std::abort();
  for (int i = 0; i < read->PlaylistEntryCount(); ++i)
    if (again.PlaylistEntryPath(i) != read->PlaylistEntryPath(i)) std::abort();
  return 0;
}
