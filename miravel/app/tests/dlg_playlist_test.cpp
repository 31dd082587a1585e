/*
 * Exercises the playlist manager against real files below root_. Before DoModal a test sets the
 * folder for new playlists and the current name; the dialog then lists an all-songs entry followed
 * by the playlists it finds, and a script picks, adds, deletes or edits them. Select ends it with
 * OK and leaves the chosen name and songs in its members. The tests compare those members with the
 * files on disk, since changes to a playlist are written while the dialog is still open.
 */
#include "miravel/app/dlg_playlist.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "dlg_testing.h"

namespace {

namespace pm = miravel::app::playlistdlg;
namespace pe = miravel::app::playlisteditdlg;
const UINT T = pm::kTemplate;

// Produces file content with the program's own writer, both for the starting files and for
// expected results.
std::string asxOf(const std::vector<std::u16string>& entries) {
  CStringArray list;
  for (const auto& e : entries) list.Add(CString(e));
  return AsxText(list);
}

// A device with five songs in two folders and three playlists: Rock.asx and Songs 1.asx in the
// install folder, Songs 3.asx on the storage card.
class PlaylistManager : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    for (const char* song : {"Music/A.mp3", "Music/B.mp3", "Music/C.mp3", "Music/Live/D.mp3", "Storage Card/E.mp3"})
      touch(song);
    touch("Program Files/Miravel/Rock.asx", asxOf({u"\\Music\\A.mp3", u"\\Music\\B.mp3", u"\\Music\\C.mp3",
                                                   u"\\Music\\Live\\D.mp3", u"\\Storage Card\\E.mp3"}));
    touch("Program Files/Miravel/Songs 1.asx", asxOf({u"\\Music\\B.mp3"}));
    touch("Storage Card/Songs 3.asx", asxOf({}));
  }
  static std::vector<std::u16string> allSongs() {
    return {u"\\Music\\A.mp3", u"\\Music\\B.mp3", u"\\Music\\C.mp3", u"\\Music\\Live\\D.mp3", u"\\Storage Card\\E.mp3"};
  }
  void open(CPlaylistDlg& dlg, LPCTSTR current) {
    // Sets the inputs without running the dialog; this must happen before DoModal, which reads
    // them to fill the combo.
    dlg.m_newPlaylistDirectory = u"\\Program Files\\Miravel\\";
    dlg.m_currentPlaylistName = current;
  }
  static std::vector<std::u16string> pathsOf(const CPlaylistDlg& dlg) {
    std::vector<std::u16string> out;
    // Follows the combo's order. The all-songs entry has an empty path, so the first element is ""
    // until DropAllSongsEntry removes it.
    for (int i = 0; i < dlg.m_playlists.GetSize(); ++i) out.push_back(dlg.GetPlaylist(i)->Path().Str());
    return out;
  }
  std::vector<std::u16string> entriesOf(const std::string& file) { return textsOf(AsxEntries(slurp(file))); }
  // The combo: the blank all-songs entry, then Rock.asx, Songs 1.asx, Songs 3.asx.
  static std::string choose(int entry, int count = 4) { return pick(T, pm::kPlaylists, entry, count); }
  static std::string select() { return tap(T, pm::kSelectPlaylist); }
};

TEST_F(PlaylistManager, TheCurrentPlaylistIsSelectedAndOkHandsBackItsSongs) {
  // The current playlist is matched by file name alone, ignoring case and folder: "\\my
  // documents\\rock.asx" selects the Rock.asx of the install folder. A name that matches nothing,
  // or an empty one, falls back to the all-songs entry, whose name is a single blank.
  struct Case {
    const char16_t* current;
    std::u16string chosen;
    std::vector<std::u16string> songs;
  } cases[] = {
      {u"\\my documents\\rock.asx", u"Rock.asx", allSongs()},
      {u"\\Program Files\\Miravel\\SONGS 1.ASX", u"Songs 1.asx", {u"\\Music\\B.mp3"}},
      {u"\\nowhere\\jazz.asx", u" ", allSongs()},
      {u"", u" ", allSongs()},
  };
  for (const Case& c : cases) {
    CPlaylistDlg dlg;
    open(dlg, c.current);
    runScript(select());
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_currentPlaylistName.Str(), c.chosen);
    EXPECT_EQ(textsOf(dlg.m_chosenSongs), c.songs);
    EXPECT_EQ(dlg.m_noSongs, 0);
    EXPECT_EQ(dlg.m_allSongsIndex, 0);
    EXPECT_EQ(pathsOf(dlg),
              (std::vector<std::u16string>{u"", u"\\Program Files\\Miravel\\Rock.asx",
                                           u"\\Program Files\\Miravel\\Songs 1.asx", u"\\Storage Card\\Songs 3.asx"}));
    EXPECT_EQ(textsOf(dlg.GetPlaylist(0)->Entries()), allSongs()) << "all songs, in the order of the walk";
    // Leaves just the three real playlists.
    dlg.DropAllSongsEntry();
    EXPECT_EQ(dlg.m_playlists.GetSize(), 3);
  }
}

TEST_F(PlaylistManager, ChoosingAnotherEntryShowsItsSongs) {
  CPlaylistDlg dlg;
  open(dlg, u"");
  runScript(choose(2) + select());
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_currentPlaylistName, u"Songs 1.asx");
  EXPECT_EQ(textsOf(dlg.m_chosenSongs), std::vector<std::u16string>{u"\\Music\\B.mp3"});
}

TEST_F(PlaylistManager, CloseIsACancel) {
  CPlaylistDlg dlg;
  open(dlg, u"");
  runScript(tap(T, pm::kClose));
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(PlaylistManager, WithoutSongsItSaysSoAndEndsAtOnce) {
  // Rock.asx stays in the install folder, so a playlist exists and is current while there is no
  // song on the device.
  std::filesystem::remove_all(root_ / "Music");
  std::filesystem::remove_all(root_ / "Storage Card");
  CPlaylistDlg dlg;
  open(dlg, u"\\Program Files\\Miravel\\Rock.asx");
  runScript("answer OK\n");
  // The result is OK here too, so a caller has to look at m_noSongs to tell this from a real
  // choice.
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_noSongs, 1);
  EXPECT_EQ(boxTexts(),
            std::vector<std::u16string>{u"Could not find any MP3s\nin any directory...\nPlease upload a music file."});
  EXPECT_TRUE(dlg.m_chosenSongs.IsEmpty());
  EXPECT_EQ(dlg.m_currentPlaylistName, u"\\program files\\miravel\\rock.asx") << "left as it was (lower-cased)";
}

TEST_F(PlaylistManager, AddProposesTheFirstFreeNameAndSavesTheNewPlaylist) {
  CPlaylistDlg dlg;
  open(dlg, u"");
  runScript(tap(T, pm::kAddPlaylist) + "wait 600\n" + tapLine(pe::kTemplate, pe::kSongs, 0, true) +
            tapLine(pe::kTemplate, pe::kSongs, 3, true) + tap(pe::kTemplate, IDOK) + select());
  ASSERT_EQ(dlg.DoModal(), IDOK);
  // Songs 1.asx and Songs 3.asx are taken; the editor proposed Songs 2.asx.
  EXPECT_EQ(dlg.m_currentPlaylistName, u"Songs 2.asx");
  std::vector<std::u16string> two = {u"\\Music\\A.mp3", u"\\Music\\Live\\D.mp3"};
  EXPECT_EQ(textsOf(dlg.m_chosenSongs), two);
  EXPECT_EQ(entriesOf("Program Files/Miravel/Songs 2.asx"), two);
  // The combo is now blank, Rock, Songs 1, Songs 2, Songs 3, which puts the new one at index 3
  // instead of at the end.
  EXPECT_EQ(pathsOf(dlg)[3], u"\\Program Files\\Miravel\\Songs 2.asx") << "at its place in the sorted combo";
  EXPECT_EQ(dlg.m_allSongsIndex, 0);
}

TEST_F(PlaylistManager, ATypedNameThatClashesIsRefusedAndAnEmptyOneAsked) {
  CPlaylistDlg dlg;
  open(dlg, u"");
  // Three attempts in one editor: "rock" clashes with Rock.asx, DELETE removes the selected text
  // so that the name is empty, and "Party" is accepted. Each refusal has its answer placed ahead
  // of the tap that causes it.
  runScript(tap(T, pm::kAddPlaylist) + "wait 600\ntype rock\nanswer OK\n" + tap(pe::kTemplate, IDOK) +
            "key DELETE\nanswer OK\n" + tap(pe::kTemplate, IDOK) + "type Party\n" + tap(pe::kTemplate, IDOK) +
            select());
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(boxTexts(), (std::vector<std::u16string>{u"A playlist with this name already exists",
                                                     u"Please enter a playlist name"}));
  EXPECT_EQ(dlg.m_currentPlaylistName, u"Party.asx");
  EXPECT_TRUE(dlg.m_chosenSongs.IsEmpty());
  // No song was ticked, yet the file is written, as a playlist without entries.
  EXPECT_EQ(slurp("Program Files/Miravel/Party.asx"), asxOf({}));
  EXPECT_EQ(entriesOf("Program Files/Miravel/Rock.asx").size(), 5u) << "the old playlist is untouched";
}

// A new playlist takes no name that a playlist in another folder has, whatever its case: the combo
// would show two entries of one name.
TEST_F(PlaylistManager, ANameThatAPlaylistInAnotherFolderHasIsRefused) {
  CPlaylistDlg dlg;
  open(dlg, u"");
  // The clash is with Songs 3.asx on the storage card, while the new file would go to the install
  // folder. A check of that folder alone would let the name through.
  runScript(tap(T, pm::kAddPlaylist) + "wait 600\ntype SONGS 3\nanswer OK\n" + tap(pe::kTemplate, IDOK) +
            "key DELETE\ntype Party\n" + tap(pe::kTemplate, IDOK) + select());
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(boxTexts(), std::vector<std::u16string>{u"A playlist with this name already exists"});
  EXPECT_EQ(dlg.m_currentPlaylistName, u"Party.asx");
  EXPECT_FALSE(std::filesystem::exists(root_ / "Program Files/Miravel/SONGS 3.asx"));
  // The all-songs entry, the three playlists from SetUp and Party.asx.
  EXPECT_EQ(pathsOf(dlg).size(), 5u);
}

// The status texts seen while the dialog runs, each new one written down by a timer.
std::vector<std::u16string> g_statusSeen;
void CALLBACK noteStatus(HWND, UINT, UINT_PTR, DWORD) {
  char16_t text[64] = {};
  ::GetWindowText(::GetDlgItem(::GetActiveWindow(), pm::kStatus), text, 64);
  // Notes changes, not samples: a text that stays for many ticks is recorded once, and one that
  // comes back later is recorded again.
  if (g_statusSeen.empty() || g_statusSeen.back() != text) g_statusSeen.push_back(text);
}

// A playlist that yields no songs (here one written with no entries, and one whose ref tags the reader
// does not take) shows an empty list, its status line as empty as for one that has songs.
TEST_F(PlaylistManager, APlaylistWithoutSongsShowsAnEmptyList) {
  touch("Program Files/Miravel/Songs 1.asx", "<ASX><ENTRY><REF HREF = \"\\Music\\B.mp3\"/></ENTRY></ASX>\n");
  g_statusSeen.clear();
  // A timer without a window is served by whichever message loop runs, here the dialog's own. At
  // 10 ms against pauses of 100 ms, it samples each state several times.
  UINT_PTR timer = ::SetTimer(nullptr, 0, 10, noteStatus);
  CPlaylistDlg dlg;
  open(dlg, u"");
  const std::string settle = "wait 100\n";
  // Switches between Rock.asx, which has songs, and the two playlists that yield none, so a status
  // text left over from either kind would be noted.
  runScript(settle + choose(1) + settle + choose(2) + settle + choose(1) + settle + choose(3) + settle + select());
  ASSERT_EQ(dlg.DoModal(), IDOK);
  ::KillTimer(nullptr, timer);
  // Keeps at most the first five texts. A shorter list keeps its length, so the comparison below
  // still sees each change.
  g_statusSeen.resize(std::min<std::size_t>(g_statusSeen.size(), 5));
  EXPECT_EQ(g_statusSeen, (std::vector<std::u16string>{u"Select or Create a Playlist", u""}));
}

TEST_F(PlaylistManager, CancelledAddLeavesEverythingAsItWas) {
  CPlaylistDlg dlg;
  open(dlg, u"rock.asx");
  runScript(tap(T, pm::kAddPlaylist) + tap(pe::kTemplate, IDCANCEL) + select());
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_playlists.GetSize(), 4);
  EXPECT_EQ(dlg.m_currentPlaylistName, u"Rock.asx");
  EXPECT_FALSE(std::filesystem::exists(root_ / "Program Files/Miravel/Songs 2.asx"));
}

TEST_F(PlaylistManager, DeletingAPlaylistAsksFirst) {
  {
    CPlaylistDlg dlg;
    // The bare file name is enough to select the playlist.
    open(dlg, u"rock.asx");
    runScript("answer NO\n" + tap(T, pm::kDeletePlaylist) + select());
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_currentPlaylistName, u"Rock.asx");
    EXPECT_TRUE(std::filesystem::exists(root_ / "Program Files/Miravel/Rock.asx"));
  }
  // The refused deletion above asked the same question; clearing the log leaves the second
  // dialog's box alone to be checked.
  orv::ui::clearMessageBoxLog();
  CPlaylistDlg dlg;
  open(dlg, u"rock.asx");
  runScript("answer YES\n" + tap(T, pm::kDeletePlaylist) + select());
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(boxTexts(), std::vector<std::u16string>{u"Delete Playlist?"});
  EXPECT_FALSE(std::filesystem::exists(root_ / "Program Files/Miravel/Rock.asx"));
  EXPECT_EQ(dlg.m_currentPlaylistName, u" ") << "the all-songs entry is selected afterwards";
  EXPECT_EQ(textsOf(dlg.m_chosenSongs), allSongs());
  // The deleted playlist is gone from the list as well as from the disk, and the others move up.
  EXPECT_EQ(pathsOf(dlg), (std::vector<std::u16string>{u"", u"\\Program Files\\Miravel\\Songs 1.asx",
                                                       u"\\Storage Card\\Songs 3.asx"}));
}

std::filesystem::path g_vanishing;
void removeVanishing(HWND, UINT, UINT_PTR id, DWORD) {
  // Makes the timer fire once. For a timer without a window, the id passed in is the one that
  // SetTimer returned.
  KillTimer(nullptr, id);
  std::filesystem::remove(g_vanishing);
}

TEST_F(PlaylistManager, APlaylistThatCannotBeDeletedStays) {
  // The file goes away behind the dialog's back once it is open, so that its removal fails.
  g_vanishing = root_ / "Program Files/Miravel/Rock.asx";
  // The wait of 20 ms outlasts the 10 ms timer, so the file is gone before the delete is tapped.
  // YES answers the question, OK the message about the failure.
  runScript("wait 20\nanswer YES\nanswer OK\n" + tap(T, pm::kDeletePlaylist) + select());
  // Although set before DoModal, the timer cannot fire until the dialog's message loop dispatches
  // it.
  SetTimer(nullptr, 0, 10, removeVanishing);
  CPlaylistDlg dlg;
  open(dlg, u"rock.asx");
  ASSERT_EQ(dlg.DoModal(), IDOK);
  ASSERT_FALSE(std::filesystem::exists(g_vanishing));
  EXPECT_EQ(boxTexts(), (std::vector<std::u16string>{u"Delete Playlist?", u"file couldn't be deleted"}));
  EXPECT_EQ(dlg.m_currentPlaylistName, u"Rock.asx");
  // The songs come from the entries held in memory, so losing the file does not empty the selected
  // playlist.
  EXPECT_EQ(textsOf(dlg.m_chosenSongs), allSongs());
  ASSERT_EQ(dlg.m_playlists.GetSize(), 4);
  // Index 1 is Rock.asx, right after the all-songs entry.
  EXPECT_EQ(dlg.GetPlaylist(1)->Path(), u"") << "kept, without its file";
}

TEST_F(PlaylistManager, CommandsThatNeedAPlaylistSayWhenTheAllSongsEntryIsSelected) {
  CPlaylistDlg dlg;
  open(dlg, u"");
  // The commands are sent by number instead of by tapping buttons. The first one raises two boxes,
  // because the question comes before the check for a selected playlist, so it has two answers
  // ahead of it; the others need one each.
  runScript("answer YES\nanswer OK\ncommand 1042\nanswer OK\ncommand 1044\nanswer OK\ncommand 1045\n" + select());
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(boxTexts(), (std::vector<std::u16string>{u"Delete Playlist?", u"select a playlist to delete",
                                                     u"select a playlist to delete a song from",
                                                     u"select a playlist to add a song to"}));
  EXPECT_EQ(dlg.m_playlists.GetSize(), 4);
}

TEST_F(PlaylistManager, RemovingSongsRewritesThePlaylistEachTime) {
  CPlaylistDlg dlg;
  open(dlg, u"rock.asx");
  runScript(tapLine(T, pm::kSongs, 1) + tapLine(T, pm::kSongs, 3) + tap(T, pm::kDeleteSongs) + select());
  ASSERT_EQ(dlg.DoModal(), IDOK);
  std::vector<std::u16string> left = {u"\\Music\\A.mp3", u"\\Music\\C.mp3", u"\\Storage Card\\E.mp3"};
  EXPECT_EQ(textsOf(dlg.m_chosenSongs), left);
  // File and memory must agree, since the dialog rewrites the playlist on removal instead of
  // waiting for Select.
  EXPECT_EQ(entriesOf("Program Files/Miravel/Rock.asx"), left);
  EXPECT_EQ(textsOf(dlg.GetPlaylist(1)->Entries()), left);
}

TEST_F(PlaylistManager, AddingSongsAppendsThemToTheSelectedPlaylist) {
  CPlaylistDlg dlg;
  open(dlg, u"songs 1.asx");
  runScript(tap(T, pm::kAddSongs) + tapLine(pe::kTemplate, pe::kSongs, 1, true) +
            tapLine(pe::kTemplate, pe::kSongs, 4, true) + tap(pe::kTemplate, IDOK) + select());
  ASSERT_EQ(dlg.DoModal(), IDOK);
  std::vector<std::u16string> now = {u"\\Music\\B.mp3", u"\\Music\\B.mp3", u"\\Storage Card\\E.mp3"};
  EXPECT_EQ(textsOf(dlg.m_chosenSongs), now);
  // The appended songs have reached the file as well, in the same order as in the returned list.
  EXPECT_EQ(entriesOf("Program Files/Miravel/Songs 1.asx"), now);
}

}  // namespace
