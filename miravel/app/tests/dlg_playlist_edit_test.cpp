/*
 * Covers the editor that turns a typed name and ticked songs into a playlist. It takes a source
 * list and either a proposed name, for which it creates a playlist in m_target, or an existing
 * target, to which it appends. Inputs are set first, a script types, ticks and closes, and the
 * name, the target's entries and any message boxes are checked after DoModal. A playlist the
 * editor created belongs to the caller, hence the deletes and unique_ptrs.
 */
#include "miravel/app/dlg_playlist_edit.h"

#include <gtest/gtest.h>

#include <memory>

#include "dlg_testing.h"

namespace {

namespace pe = miravel::app::playlisteditdlg;
const UINT T = pe::kTemplate;

class PlaylistEditor : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    CStringArray songs;
    for (LPCTSTR s : {u"\\Music\\One.mp3", u"\\Music\\Two.mp3", u"\\Storage Card\\Three.mp3"}) songs.Add(s);
    source = std::make_unique<CPlaylist>(CString(), songs);
  }
  // A new playlist editor over the three songs, proposing `name`.
  void newPlaylist(CPlaylistEditDlg& editor, LPCTSTR name) {
    // The editor gets a bare pointer; the fixture keeps ownership, so the source outlives each
    // editor.
    editor.SetEditorSource(source.get());
    editor.SetEditorName(name);
    // The full path is this folder, the name and the extension put together, so the trailing
    // backslash is needed.
    editor.m_directory = u"\\Program Files\\Miravel\\";
  }
  // Waits for the name field to take the focus with its text selected, then types over it.
  static std::string typeName(const std::string& name) { return "wait 600\ntype " + name + "\n"; }

  std::unique_ptr<CPlaylist> source;
};

TEST_F(PlaylistEditor, TypedNamesBecomeFullPathsWithTheExtensionAddedAsWritten) {
  // Outer blanks are trimmed and inner ones kept. The check for an existing extension is
  // case-sensitive: "mix.asx" stays as typed, whereas "Mix.ASX" gets a second extension.
  struct Case {
    std::string typed;
    std::u16string path, fileName;
  } cases[] = {
      {"Party", u"\\Program Files\\Miravel\\Party.asx", u"Party.asx"},
      {"mix.asx", u"\\Program Files\\Miravel\\mix.asx", u"mix.asx"},
      {"Mix.ASX", u"\\Program Files\\Miravel\\Mix.ASX.asx", u"Mix.ASX.asx"},
      {"  Road trip ", u"\\Program Files\\Miravel\\Road trip.asx", u"Road trip.asx"},
  };
  for (const Case& c : cases) {
    CPlaylistEditDlg editor;
    newPlaylist(editor, u"Songs 1.asx");
    runScript(typeName(c.typed) + tap(T, IDOK));
    EXPECT_EQ(editor.DoModal(), IDOK) << c.typed;
    EXPECT_EQ(editor.m_name.Str(), c.path) << c.typed;
    EXPECT_EQ(editor.GetPlaylistFileName().Str(), c.fileName) << c.typed;
    // Stops here on null, before the entry count below would go through the pointer.
    ASSERT_NE(editor.m_target, nullptr);
    EXPECT_EQ(editor.m_target->PlaylistEntryCount(), 0) << "nothing ticked, nothing in it";
    delete editor.m_target;
  }
}

TEST_F(PlaylistEditor, TicksChooseTheSongsInListOrder) {
  struct Case {
    const char* name;
    std::string taps;
    std::vector<std::u16string> entries;
  } cases[] = {
      {"ticked one by one",
       tapLine(T, pe::kSongs, 2, true) + tapLine(T, pe::kSongs, 0, true),
       {u"\\Music\\One.mp3", u"\\Storage Card\\Three.mp3"}},
      {"tick, untick", tapLine(T, pe::kSongs, 1, true) + tapLine(T, pe::kSongs, 1, true), {}},
      {"the label alone ticks nothing", tapLine(T, pe::kSongs, 1), {}},
      {"invert the first",
       tapLine(T, pe::kSongs, 0, true) + tap(T, pe::kSelectInvert),
       {u"\\Music\\Two.mp3", u"\\Storage Card\\Three.mp3"}},
      {"all", tap(T, pe::kSelectAll), {u"\\Music\\One.mp3", u"\\Music\\Two.mp3", u"\\Storage Card\\Three.mp3"}},
      {"all, then none", tap(T, pe::kSelectAll) + tap(T, pe::kSelectNone), {}},
  };
  for (const Case& c : cases) {
    CPlaylistEditDlg editor;
    newPlaylist(editor, u"Songs 1.asx");
    runScript(c.taps + tap(T, IDOK));
    ASSERT_EQ(editor.DoModal(), IDOK) << c.name;
    // Takes over the created playlist at once, so a failing assertion further down does not leak
    // it.
    std::unique_ptr<CPlaylist> made(editor.m_target);
    ASSERT_NE(made, nullptr) << c.name;
    EXPECT_EQ(textsOf(made->Entries()), c.entries) << c.name;
  }
}

TEST_F(PlaylistEditor, AnEmptyOrBlankNameIsRefusedAndTheDialogStaysOpen) {
  for (LPCTSTR proposed : {u"", u"   "}) {
    // The log spans dialogs; without clearing it, the second round would also see the first
    // round's message.
    orv::ui::clearMessageBoxLog();
    CPlaylistEditDlg editor;
    newPlaylist(editor, proposed);
    // The answer stands before the tap that raises the message box. The same dialog then accepts
    // the new name, so DoModal returns once, with OK.
    runScript("wait 600\nanswer OK\n" + tap(T, IDOK) + "type Kept\n" + tap(T, IDOK));
    ASSERT_EQ(editor.DoModal(), IDOK);
    std::unique_ptr<CPlaylist> made(editor.m_target);
    EXPECT_EQ(boxTexts(), std::vector<std::u16string>{u"Please enter a playlist name"});
    EXPECT_EQ(editor.m_name, u"\\Program Files\\Miravel\\Kept.asx");
  }
}

TEST_F(PlaylistEditor, ANewNameThatIsAlreadyAFileIsRefused) {
  // The content lets the test tell an untouched file from one that was rewritten.
  touch("Program Files/Miravel/rock.asx", "keep me");
  CPlaylistEditDlg editor;
  newPlaylist(editor, u"Songs 1.asx");
  // The device's names ignore case: "Rock" is the file rock.asx.
  runScript(typeName("Rock") + "answer OK\n" + tap(T, IDOK) + "key DELETE\ntype Rock 2\n" + tap(T, IDOK));
  ASSERT_EQ(editor.DoModal(), IDOK);
  std::unique_ptr<CPlaylist> made(editor.m_target);
  EXPECT_EQ(boxTexts(), std::vector<std::u16string>{u"A playlist with this name already exists"});
  EXPECT_EQ(editor.m_name, u"\\Program Files\\Miravel\\Rock 2.asx");
  EXPECT_EQ(slurp("Program Files/Miravel/rock.asx"), "keep me");
}

// A name that cannot become a file in the playlist folder is refused with a message that says why, and
// the dialog stays open for another name. The longest name that fits a file name is taken.
TEST_F(PlaylistEditor, NamesThatCannotBeSavedAreRefused) {
  // The length limit is 255 bytes of UTF-8, extension included. The last case shows that bytes
  // count, not characters: its first letter takes three bytes, so 3 + 249 + 4 is 256 and refused,
  // although it has just 254 characters.
  struct Case {
    std::string typed;
    std::u16string box;  // empty: taken
  } cases[] = {
      {"../../../escape", u"A playlist name cannot hold /"},
      {"..\\..\\escape", u"A playlist name cannot hold \\"},
      {"Music\\Rock", u"A playlist name cannot hold \\"},
      // Names a Windows file system (the device's FAT cards) cannot hold, whatever the root's own takes.
      {"Rock: 80s?", u"A playlist name cannot hold : or ?"},
      {"a|b*c", u"A playlist name cannot hold | or *"},
      {"CON", u"A playlist name cannot be CON, which the system keeps for a device"},
      {"mix.asx.", u"A playlist name cannot end in a dot"},
      {std::string(252, 'a'), u"This playlist name is too long"},                   // 256 bytes with ".asx"
      {std::string(251, 'b'), u""},                                                 // 255 bytes
      {"\xe9\x9f\xb3" + std::string(249, 'c'), u"This playlist name is too long"},  // 3 + 249 + 4 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.substr(0, 20));
    orv::ui::clearMessageBoxLog();
    CPlaylistEditDlg editor;
    newPlaylist(editor, u"Songs 1.asx");
    // A refused name is left selected, so typing replaces it and the result is plain "Kept". An
    // accepted name needs no second attempt, and one would run after the dialog has closed.
    std::string retry = c.box.empty() ? "" : "answer OK\n" + tap(T, IDOK) + "type Kept\n";
    runScript(typeName(c.typed) + retry + tap(T, IDOK));
    ASSERT_EQ(editor.DoModal(), IDOK);
    std::unique_ptr<CPlaylist> made(editor.m_target);
    if (c.box.empty()) {
      EXPECT_TRUE(boxTexts().empty());
      // 251 letters and the 4 of ".asx", exactly at the limit.
      EXPECT_EQ(editor.GetPlaylistFileName().GetLength(), 255);
    } else {
      EXPECT_EQ(boxTexts(), std::vector<std::u16string>{c.box});
      EXPECT_EQ(editor.m_name, u"\\Program Files\\Miravel\\Kept.asx");
    }
  }
}

// Notes whether the input panel was up when the dialog was left.
class WatchedEditor : public CPlaylistEditDlg {
 public:
  void OnOK() override {
    // Read before the base class ends the dialog, because leaving puts the panel away.
    panelUpAtTheEnd = orv::aygshell::state().sipShown;
    CPlaylistEditDlg::OnOK();
  }
  void OnCancel() override {
    panelUpAtTheEnd = orv::aygshell::state().sipShown;
    CPlaylistEditDlg::OnCancel();
  }
  bool panelUpAtTheEnd = false;
};

TEST_F(PlaylistEditor, TheInputPanelIsUpWhileTheNameFieldHasTheFocus) {
  for (int button : {IDOK, IDCANCEL}) {
    // Puts the panel state back to its start, so the second round does not inherit it from the
    // first.
    orv::aygshell::reset();
    WatchedEditor editor;
    newPlaylist(editor, u"Songs 1.asx");
    runScript("wait 600\n" + tap(T, button));
    EXPECT_EQ(editor.DoModal(), button);
    // OK leaves a new playlist here and Cancel leaves null, for which delete does nothing.
    delete editor.m_target;
    EXPECT_TRUE(editor.panelUpAtTheEnd) << button;
    EXPECT_FALSE(orv::aygshell::state().sipShown) << "leaving with " << button << " puts the panel away";
  }
}

TEST_F(PlaylistEditor, AnExistingPlaylistKeepsItsNameAndGetsTheTickedSongsAppended) {
  // Owned by the test, not created by the editor, so it is not deleted afterwards.
  CPlaylist target(u"\\My Documents\\Rock.asx", CStringArray());
  target.PlaylistAddEntry(u"\\Music\\Two.mp3");
  CPlaylistEditDlg editor;
  editor.SetEditorSource(source.get());
  editor.SetEditorTarget(&target);
  editor.m_directory = u"\\Program Files\\Miravel\\";
  // Setting the target already fills in the name, before the dialog runs, and without the folder.
  EXPECT_EQ(editor.m_name, u"Rock.asx");
  // The typed text has no effect. Song Two is ticked although the target holds it already, and it
  // is appended again: the editor does not filter duplicates.
  runScript("wait 600\ntype Other\n" + tapLine(T, pe::kSongs, 1, true) + tapLine(T, pe::kSongs, 2, true) +
            tap(T, IDOK));
  ASSERT_EQ(editor.DoModal(), IDOK);
  EXPECT_EQ(editor.m_target, &target);
  EXPECT_EQ(editor.GetPlaylistFileName(), u"Rock.asx") << "the name field is read-only";
  EXPECT_EQ(textsOf(target.Entries()),
            (std::vector<std::u16string>{u"\\Music\\Two.mp3", u"\\Music\\Two.mp3", u"\\Storage Card\\Three.mp3"}));
}

TEST_F(PlaylistEditor, CancelChangesNothing) {
  CPlaylist target(u"\\Rock.asx", CStringArray());
  CPlaylistEditDlg editor;
  editor.SetEditorSource(source.get());
  editor.SetEditorTarget(&target);
  // Everything is ticked before the cancel, so an append made at tick time would show in the
  // count.
  runScript(tap(T, pe::kSelectAll) + tap(T, IDCANCEL));
  EXPECT_EQ(editor.DoModal(), IDCANCEL);
  EXPECT_EQ(target.PlaylistEntryCount(), 0);

  CPlaylistEditDlg fresh;
  newPlaylist(fresh, u"Songs 1.asx");
  // Closing the window counts as a cancel, and no playlist is created that the caller would have
  // to delete.
  runScript(tap(T, pe::kSelectAll) + "close\n");
  EXPECT_EQ(fresh.DoModal(), IDCANCEL);
  EXPECT_EQ(fresh.m_target, nullptr);
}

}  // namespace
