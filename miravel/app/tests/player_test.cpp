#include <algorithm>
#include <iterator>
#include <set>

#include "compat/kernel/resource.h"
#include "compat/soundlib/fake.h"
#include "miravel/app/demo.h"
#include "miravel/app/player.h"
#include "miravel/app/resources.h"
#include "recording_view.h"
#include "testroot.h"

namespace fake = orv::soundlib::fake;

namespace {

// A device with three songs in two folders, a music module and a playlist; the player started and
// its first tick done.
class Player : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    fake::reset();
    createSettingsKey();
  }
  void TearDown() override {
    fake::reset();
    DeviceRootTest::TearDown();
  }
  void addSong(const std::string& relative, int ms) {
    touch(relative);
    std::string device = "\\" + relative;
    std::replace(device.begin(), device.end(), '/', '\\');
    fake::addStream(device, ms);
  }
  void start() {
    player.sleep = [](DWORD) {};
    player.StartUp();
    player.OnTimer(kTimerAdvance);  // the first tick
  }
  std::vector<std::string> callsOf(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& c : fake::calls())
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
  RecordingView view;
  CPlayer player{view};
};

}  // namespace

TEST_F(Player, SoundLibraryStartingOnTheLastRetryShowsNoBox) {
  struct Case {
    int failures;
    std::size_t boxes;
    std::size_t inits;
  } cases[] = {{0, 0, 1}, {10, 0, 11}, {11, 1, 11}};
  for (const Case& c : cases) {
    fake::reset();
    fake::failInits(c.failures);
    RecordingView v;
    CPlayer p(v);
    int sleeps = 0;
    p.sleep = [&](DWORD ms) { sleeps += ms == 100; };
    p.StartUp();
    EXPECT_EQ(v.boxes.size(), c.boxes) << c.failures;
    // The box shows the sound library's own text for its last error.
    for (const std::string& box : v.boxes) EXPECT_EQ(box, "The sound output could not be opened");
    EXPECT_EQ(callsOf("FSOUND_Init(22050, 32, 2)").size(), c.inits) << c.failures;
    EXPECT_EQ(static_cast<std::size_t>(sleeps), c.inits - 1) << c.failures;
    EXPECT_EQ(v.status, u"Please wait, Loading...");
  }
}

TEST_F(Player, FirstTickListsEverySongInScanOrder) {
  addSong("Storage Card/b.mp3", 1000);
  addSong("My Documents/Music/Song (Live).mp3", 1000);
  addSong("a.mp3", 1000);
  touch("z");  // one character: never a song
  start();
  EXPECT_TRUE(player.Initialised());
  EXPECT_EQ(view.listLines(), (std::vector<std::string>{"a.mp3", "Song (Live).mp3", "b.mp3"}));
  EXPECT_EQ(view.status, u"");
  std::multiset<std::u16string> a, b;
  for (const CString& s : player.Songs()) a.insert(s.Str());
  for (const CString& s : player.Shuffled()) b.insert(s.Str());
  EXPECT_EQ(a, b);  // the shuffled twin holds the same paths
  EXPECT_EQ(player.Library().GetSongNames()[1], u"song live");
  EXPECT_TRUE(view.said.empty());
  // The list's load gives the recognizer the songs' names; then the playlists' names once more, and the
  // songs' names not again.
  using Names = std::vector<std::string>;
  EXPECT_EQ(view.added, (std::vector<Names>{{"a", "song live", "b"}, {}}));
}

// Every start sets the slider to 128, which it shows as 126, whatever the volume was at the last close.
TEST_F(Player, EveryStartBeginsAtTheSameVolume) {
  for (int steps : {-4, 0, 3}) {
    SCOPED_TRACE(steps);
    RecordingView firstView;
    CPlayer first{firstView};
    first.sleep = [](DWORD) {};
    first.StartUp();
    EXPECT_EQ(first.skin.GetSkinVolume(), 126);
    for (int i = 0; i < steps; ++i) first.VolumeUp();
    for (int i = 0; i > steps; --i) first.VolumeDown();
    first.OnClose();
    RecordingView nextView;
    CPlayer next{nextView};
    next.sleep = [](DWORD) {};
    next.StartUp();
    EXPECT_EQ(next.skin.GetSkinVolume(), 126);
    next.OnClose();
  }
}

TEST_F(Player, NoSongsSaysSoAndStaysUsable) {
  start();
  EXPECT_EQ(view.said, (std::vector<std::string>{"Could not find any music files"}));
  EXPECT_EQ(view.Status(), u"Could not find any music files");  // and the status line shows it
  player.TogglePlayPause();
  player.PlayNextSong();
  EXPECT_TRUE(callsOf("FSOUND_Stream_Play").empty());
}

TEST_F(Player, NextOnTheLastGivesTheFirstAndPreviousOnTheFirstGivesTheLast) {
  addSong("a.mp3", 1000);
  addSong("b.mp3", 1000);
  addSong("c.mp3", 1000);
  start();
  player.TogglePlayPause();
  EXPECT_EQ(fake::playingPath(), "\\a.mp3");
  player.PlayPreviousSong();
  EXPECT_EQ(player.Current(), 2);
  EXPECT_EQ(fake::playingPath(), "\\c.mp3");
  EXPECT_EQ(view.selection, 2);
  player.PlayNextSong();
  EXPECT_EQ(player.Current(), 0);
  EXPECT_EQ(player.Marker(), 0);
  EXPECT_EQ(fake::playingPath(), "\\a.mp3");
  EXPECT_EQ(fake::volume(player.Channel()), 126);  // the skin's volume: 128 stored as 3 x 42
}

TEST_F(Player, PlayPauseTogglesAndAutoAdvanceWaitsForTheEnd) {
  addSong("a.mp3", 1000);
  addSong("b.mp3", 2000);
  start();
  player.TogglePlayPause();
  EXPECT_EQ(player.skin.playIcon, 0);
  player.TogglePlayPause();  // pause
  EXPECT_EQ(player.skin.playIcon, 1);
  fake::advance(5000);
  player.OnTimer(kTimerAdvance);
  EXPECT_EQ(player.Current(), 0);  // a paused stream is still playing
  player.TogglePlayPause();
  fake::advance(1000);
  player.OnTimer(kTimerAdvance);
  EXPECT_EQ(player.Current(), 1);
  EXPECT_EQ(fake::playingPath(), "\\b.mp3");
  fake::advance(2000);
  player.OnTimer(kTimerAdvance);
  EXPECT_EQ(player.Current(), 0);  // the last song wraps to the first
}

TEST_F(Player, AutoAdvanceWaitsForAModuleToEnd) {
  touch("m.mod");
  fake::addModule("\\m.mod", 5000, FMUSIC_TYPE_MOD);
  addSong("x.mp3", 1000);
  CStringArray songs;
  songs.Add(u"\\m.mod");
  songs.Add(u"\\x.mp3");
  start();
  player.LoadPlaylistSongs(&songs, nullptr);
  ASSERT_EQ(view.listLines(), (std::vector<std::string>{"m.mod", "x.mp3"}));
  EXPECT_EQ(callsOf("FMUSIC_SetMasterVolume").back(), "FMUSIC_SetMasterVolume(\\m.mod, 128) = true");
  EXPECT_EQ(callsOf("FMUSIC_SetPanSeperation").back(), "FMUSIC_SetPanSeperation(\\m.mod, 0.85) = true");
  player.TogglePlayPause();
  EXPECT_EQ(fake::playingPath(), "\\m.mod");
  for (int t = 0; t < 3; ++t) {
    fake::advance(1500);
    player.OnTimer(kTimerAdvance);
  }
  EXPECT_EQ(fake::playingPath(), "\\m.mod");
  player.TogglePlayPause();  // pauses the module rather than starting it again
  EXPECT_EQ(fake::playingPath(), "");
  player.TogglePlayPause();
  fake::advance(1500);
  player.OnTimer(kTimerAdvance);
  EXPECT_EQ(fake::playingPath(), "\\x.mp3");
}

// A song the sound library cannot load is named whenever it is loaded (the first tick loads the first
// song once, as the list of all songs is taken), and the player stops there: play
// starts nothing and the button keeps its play image, auto-advance stays off until a song that loads is
// played, and next and previous reach the songs that load.
TEST_F(Player, AnUnloadableSongIsNamedWhenLoadedAndThePlayerStopsThere) {
  touch("a.mp3");  // on the device, but the sound library cannot load it
  addSong("b.mp3", 1000);
  touch("c.mp3");
  start();
  EXPECT_EQ(view.said, (std::vector<std::string>{"This song can not be loaded: a"}));
  EXPECT_FALSE(player.AutoAdvance());
  view.said.clear();

  player.TogglePlayPause();
  EXPECT_TRUE(view.said.empty());
  EXPECT_EQ(fake::playingPath(), "");
  EXPECT_EQ(player.skin.playIcon, 1);
  player.OnTimer(kTimerAdvance);  // the advance does not move on
  EXPECT_EQ(player.Current(), 0);
  EXPECT_TRUE(view.said.empty());

  struct Case {
    const char* what;
    void (CPlayer::*step)();
    int current;
    std::string playing;
    std::vector<std::string> said;
  } cases[] = {{"next to b", &CPlayer::PlayNextSong, 1, "\\b.mp3", {}},
               {"next to c", &CPlayer::PlayNextSong, 2, "", {"This song can not be loaded: c"}},
               {"previous to b", &CPlayer::PlayPreviousSong, 1, "\\b.mp3", {}}};
  for (const Case& c : cases) {
    view.said.clear();
    (player.*c.step)();
    EXPECT_EQ(player.Current(), c.current) << c.what;
    EXPECT_EQ(fake::playingPath(), c.playing) << c.what;
    EXPECT_EQ(player.skin.playIcon, c.playing.empty() ? 1 : 0) << c.what;
    EXPECT_EQ(player.AutoAdvance(), !c.playing.empty()) << c.what;
    EXPECT_EQ(view.said, c.said) << c.what;
  }
}

// Songs reach the sound library with every character of their names (as UTF-8), whether or not the
// device's code page holds them; a path longer than the 256 bytes it takes is refused, and said to be too
// long, rather than cut and not found.
TEST_F(Player, SongNamesOutsideTheCodePagePlay) {
  auto cjk = [](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "\xe9\x9f\xb3";
    return text;
  };
  const std::string names[] = {"Bj\xc3\xb6rk.mp3", "Em \xe2\x80\x94 dash.mp3", "\xe6\xa5\xbd\xe9\x9f\xb3.mp3",
                               "\xf0\x9f\x8e\xb5 note.mp3"};
  for (const std::string& name : names) addSong(name, 1000);
  // "\", 180 bytes of folder, "\", 90 bytes of name and ".mp3": 276 bytes.
  touch(cjk(60) + "/" + cjk(30) + ".mp3");
  start();
  ASSERT_EQ(view.listLines().size(), 5u);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(view.listLines()[static_cast<std::size_t>(i)]);
    player.PlaySongByIndex(i);
    EXPECT_EQ(fake::playingPath(), "\\" + view.listLines()[static_cast<std::size_t>(i)]);
  }
  fake::clearCalls();
  view.said.clear();
  player.PlaySongByIndex(4);
  EXPECT_EQ(view.said, (std::vector<std::string>{"This song can not be loaded, its path is too long"}));
  for (const std::string& call : callsOf("FMUSIC_LoadSong")) EXPECT_EQ(call.find(cjk(30)), std::string::npos) << call;
  EXPECT_EQ(fake::playingPath(), "");
}

TEST_F(Player, ShuffleRefillsTheListAndKeepsTheIndexNumber) {
  for (char c = 'a'; c <= 'h'; ++c) addSong(std::string(1, c) + "1.mp3", 1000);
  start();
  player.PlaySongByIndex(2);
  player.ToggleShuffle();
  EXPECT_TRUE(player.ShuffleOn());
  EXPECT_EQ(view.events.back(), "check shuffle on");
  std::vector<std::string> shuffled;
  for (const CString& s : player.Shuffled()) shuffled.push_back(miravel::app::device::toUtf8(FileNamePart(s).Str()));
  EXPECT_EQ(view.listLines(), shuffled);
  EXPECT_EQ(player.Current(), 2);
  EXPECT_EQ(fake::playingPath(), "\\c1.mp3");  // still playing
  player.PlayNextSong();
  EXPECT_EQ(fake::playingPath(), "\\" + shuffled[3]);
  // Toggling once the song has ended loads the song now current, releasing the one loaded before.
  fake::advance(1000);
  fake::clearCalls();
  player.ToggleShuffle();
  ASSERT_GE(callsOf("FSOUND_Stream_Close").size(), 1u);
  EXPECT_EQ(callsOf("FSOUND_Stream_Close")[0], "FSOUND_Stream_Close(\\" + shuffled[3] + ") = true");
  EXPECT_EQ(callsOf("FSOUND_Stream_OpenFile")[0], "FSOUND_Stream_OpenFile(\\d1.mp3, 0x202029, 0) = stream");
  player.ToggleShuffle();
  view.hasToolsMenu = false;
  std::vector<std::string> before = view.listLines();
  player.ToggleShuffle();
  EXPECT_FALSE(player.ShuffleOn());
  EXPECT_EQ(view.listLines(), before);  // without the menu nothing more happens
}

TEST_F(Player, LastPlaylistComesBackAndABlankNameMeansAllSongs) {
  addSong("a.mp3", 1000);
  addSong("b.mp3", 1000);
  CStringArray fav;
  fav.Add(u"\\b.mp3");
  CPlaylist(u"\\Fav.asx", fav).PlaylistWriteAsx();
  struct Case {
    const char16_t* last;
    std::vector<std::string> lines;
  } cases[] = {{u"", {"a.mp3", "b.mp3"}},
               {u" ", {"a.mp3", "b.mp3"}},  // "all songs" saved as a blank
               {u"\\fav.asx", {"b.mp3"}},
               {u"gone", {"a.mp3", "b.mp3"}}};
  for (const Case& c : cases) {
    CSettings s;
    s.LoadSettings();
    s.sLastPlaylist = c.last;
    s.SaveSettings();
    fake::reset();
    fake::addStream("\\a.mp3", 1000);
    fake::addStream("\\b.mp3", 1000);
    RecordingView v;
    CPlayer p(v);
    p.sleep = [](DWORD) {};
    p.StartUp();
    p.OnTimer(kTimerAdvance);
    EXPECT_EQ(v.listLines(), c.lines) << std::u16string(c.last).size();
  }
}

TEST_F(Player, SpokenPlaylistRequestLoadsSavesAndPlays) {
  addSong("a.mp3", 1000);
  addSong("b.mp3", 1000);
  CStringArray fav;
  fav.Add(u"\\b.mp3");
  CPlaylist(u"\\Fav.asx", fav).PlaylistWriteAsx();
  start();
  int removedBefore = static_cast<int>(view.removed.size());
  player.RequestPlaylist(u"play list fav");
  EXPECT_EQ(view.events.back(), "timer 12345 500");
  player.OnTimer(kTimerPlaylistLoad);
  EXPECT_EQ(view.listLines(), (std::vector<std::string>{"b.mp3"}));
  EXPECT_EQ(fake::playingPath(), "\\b.mp3");
  EXPECT_EQ(player.Settings().ReadRegString(u"sLastPlaylist"), u"\\fav.asx");
  // The old names go, exactly the new list's come.
  using Names = std::vector<std::string>;
  EXPECT_EQ(static_cast<int>(view.removed.size()), removedBefore + 1);
  EXPECT_EQ(view.removed.back(), (Names{"play list fav", "a", "b"}));
  EXPECT_EQ(view.added.back(), (Names{"play list fav", "b"}));
}

TEST_F(Player, ASpokenRequestForNoPlaylistKeepsTheList) {
  addSong("a.mp3", 1000);
  start();
  player.RequestPlaylist(u"play list jazz");
  player.OnTimer(kTimerPlaylistLoad);
  EXPECT_EQ(view.listLines(), (std::vector<std::string>{"a.mp3"}));
  EXPECT_EQ(player.Settings().ReadRegString(u"sLastPlaylist"), u"");
  EXPECT_EQ(view.events.back(), "kill 12345");
  EXPECT_EQ(fake::playingPath(), "");
}

TEST_F(Player, BrowseSpeaksEachSongAndStopLeavesTheMarkerThere) {
  addSong("a.mp3", 5000);
  addSong("B (Live).mp3", 5000);
  addSong("c.mp3", 5000);
  start();
  player.TogglePlayPause();
  player.StartBrowse();
  EXPECT_EQ(view.said.back(), "say `4 play, or `4 stop, between songs");
  view.heard = {u"next", u" stop "};
  const std::size_t events = view.events.size();
  player.OnTimer(kTimerBrowse);  // marker on the second song: its name is spoken, "next" does nothing here
  // The timer goes on ticking: the step neither stops nor starts it again.
  for (std::size_t i = events; i < view.events.size(); ++i)
    EXPECT_EQ(view.events[i].find("9876"), std::string::npos) << view.events[i];
  EXPECT_EQ(player.Marker(), 1);
  EXPECT_EQ(player.skin.expanded, 1);
  EXPECT_EQ(view.status, u"B (Live).mp3");
  EXPECT_EQ(view.said.back(), "b live");
  EXPECT_EQ(fake::playingPath(), "");  // paused while browsing
  player.OnTimer(kTimerBrowse);
  EXPECT_EQ(player.Marker(), 2);
  EXPECT_EQ(player.Current(), 0);
  EXPECT_EQ(fake::playingPath(), "");  // the current song stays paused
  std::vector<std::string> tail(view.said.end() - 3, view.said.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"Stop browsing, marker is now set on", "c", "Returning to current song"}));
  std::size_t said = view.said.size();
  player.OnTimer(kTimerBrowse);  // browsing has ended
  EXPECT_EQ(view.said.size(), said);
  EXPECT_EQ(view.events.back(), "kill 9876");
}

TEST_F(Player, BrowsePlayAndATapPlayTheMarkersSong) {
  addSong("a.mp3", 5000);
  addSong("b.mp3", 5000);
  addSong("c.mp3", 5000);
  start();
  player.Settings().sSpeechConfirm = u"FALSE";
  player.TogglePlayPause();
  player.StartBrowse();
  EXPECT_TRUE(view.said.empty());  // no prompt without confirmation
  view.heard = {u"PLAY"};
  player.OnTimer(kTimerBrowse);
  EXPECT_EQ(player.Current(), 1);
  EXPECT_EQ(fake::playingPath(), "\\b.mp3");
  player.StartBrowse();
  view.heard = {u""};
  player.OnTimer(kTimerBrowse);  // marker on c
  player.OnLButtonDown(5, 5);    // a tap anywhere plays it
  player.OnLButtonUp(5, 5);
  EXPECT_EQ(player.Current(), 2);
  EXPECT_EQ(fake::playingPath(), "\\c.mp3");
  player.OnTimer(kTimerBrowseGuard);  // browse-active is clear: the guard disarms and stops
  EXPECT_EQ(view.events.back(), "kill 6789");
}

TEST(Menus, MenuBarTableAndLookup) {
  RegisterPlayerResources();
  HMENU bar = LoadMenu(nullptr, MAKEINTRESOURCE(kMenuBarResource));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(FindMenuBarItem(bar, u"&Playlist"), 0);
  EXPECT_EQ(FindMenuBarItem(bar, u"&Tools"), 1);
  EXPECT_EQ(FindMenuBarItem(bar, u"&TOOLS"), 1);
  EXPECT_EQ(FindMenuBarItem(bar, u"Tools"), -1);
  EXPECT_EQ(FindMenuBarItem(bar, u"&Help"), 2);
  EXPECT_EQ(FindMenuBarItem(nullptr, u"&Tools"), -1);
  // Every item's id and text, separators as 0.
  struct Item {
    int menu, position;
    UINT id;
    const char16_t* text;
  } items[] = {{0, 0, 32778, u"&Edit Playlist..."},
               {1, 0, 32782, u"&Shuffle"},
               {1, 1, 32784, u"Turn Off Screen"},
               {1, 2, 0, u""},
               {1, 3, 32783, u"&Voice Command List..."},
               {1, 4, 32786, u"&Options..."},
               {2, 0, 32785, u"&Content"},
               {2, 1, 0, u""},
               {2, 2, 32774, u"&About Miravel"}};
  for (const Item& it : items) {
    HMENU menu = GetSubMenu(bar, it.menu);
    char16_t text[64] = {};
    GetMenuString(menu, static_cast<UINT>(it.position), text, 64, MF_BYPOSITION);
    EXPECT_EQ(CString(text), it.text) << it.menu << "," << it.position;
    if (it.id) EXPECT_EQ(GetMenuItemID(menu, it.position), it.id);
    else EXPECT_EQ(GetMenuState(menu, static_cast<UINT>(it.position), MF_BYPOSITION), static_cast<UINT>(MF_SEPARATOR));
  }
  EXPECT_EQ(GetMenuItemCount(GetSubMenu(bar, 0)), 1);
  EXPECT_EQ(GetMenuItemCount(GetSubMenu(bar, 1)), 5);
  EXPECT_EQ(GetMenuItemCount(GetSubMenu(bar, 2)), 3);
  DestroyMenu(bar);
  const DLGTEMPLATE_ORV& dialog = MainDialog();
  EXPECT_EQ(dialog.id, 102);
  EXPECT_EQ(CString(dialog.title), u"Orvane Miravel");
  ASSERT_NE(FindControl(dialog, 1020), nullptr);
  ASSERT_NE(FindControl(dialog, 1030), nullptr);
  EXPECT_EQ(FindControl(dialog, 1040), nullptr);
}

BOOL CALLBACK quietDialogProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

CString classOf(HWND hwnd) {
  char16_t name[64] = {};
  GetClassName(hwnd, name, 64);
  return CString(name);
}

RECT clientRectOf(HWND dlg, HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  POINT tl{r.left, r.top}, br{r.right, r.bottom};
  ScreenToClient(dlg, &tl);
  ScreenToClient(dlg, &br);
  return RECT{tl.x, tl.y, br.x, br.y};
}

TEST(MainDialogTemplate, RegisteredTemplateMakesARealListBoxAndStatusLine) {
  RegisterDialogTemplate(nullptr, &MainDialog());
  const DLGTEMPLATE_ORV* found = FindDialogTemplate(nullptr, MAKEINTRESOURCE(kMainDialogTemplate));
  ASSERT_EQ(found, &MainDialog());
  HWND dlg = CreateDialogIndirectParam(nullptr, found, nullptr, quietDialogProc, 0);
  ASSERT_NE(dlg, nullptr);
  char16_t title[64] = {};
  GetWindowText(dlg, title, 64);
  EXPECT_EQ(CString(title), u"Orvane Miravel");
  RECT client;
  GetClientRect(dlg, &client);
  EXPECT_EQ(client.right - client.left, 240);  // the whole screen
  EXPECT_EQ(client.bottom - client.top, 320);

  HWND list = GetDlgItem(dlg, kSongListBox);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(classOf(list), u"LISTBOX");
  SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Alpha.mp3"));
  SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Beta.mp3"));
  EXPECT_EQ(SendMessage(list, LB_GETCOUNT, 0, 0), 2);
  const RECT listRect = ControlRect(kSongListBox);
  const RECT listShown = clientRectOf(dlg, list);
  EXPECT_EQ(listShown.left, listRect.left);
  EXPECT_EQ(listShown.top, listRect.top);
  EXPECT_EQ(listShown.right, listRect.right);
  EXPECT_EQ(listShown.bottom, listRect.bottom);
  // Between the skin's sides and above its buttons.
  EXPECT_EQ(listRect.left, 12);
  EXPECT_EQ(listRect.top, 35);
  EXPECT_EQ(listRect.right, 228);
  EXPECT_EQ(listRect.bottom, 160);

  HWND status = GetDlgItem(dlg, kStatusText);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(classOf(status), u"STATIC");
  SetDlgItemText(dlg, kStatusText, u"Please wait, Loading...");
  char16_t text[64] = {};
  GetDlgItemText(dlg, kStatusText, text, 64);
  EXPECT_EQ(CString(text), u"Please wait, Loading...");
  const RECT statusRect = ControlRect(kStatusText);
  const RECT statusShown = clientRectOf(dlg, status);
  EXPECT_EQ(statusShown.left, statusRect.left);
  EXPECT_EQ(statusShown.top, statusRect.top);
  EXPECT_EQ(statusShown.right, statusRect.right);
  EXPECT_EQ(statusShown.bottom, statusRect.bottom);
  EXPECT_GE(statusRect.top, listRect.bottom);  // the status line lies under the list
  DestroyWindow(dlg);
}

TEST_F(Player, TapsOnTheSkin) {
  addSong("a.mp3", 1000);
  addSong("b.mp3", 1000);
  start();
  player.OnLButtonDown(60, 180);  // play
  EXPECT_EQ(player.skin.playPressed, 1);
  player.OnLButtonUp(60, 180);
  EXPECT_EQ(fake::playingPath(), "\\a.mp3");
  EXPECT_EQ(player.skin.playPressed, 0);
  player.OnLButtonDown(100, 180);  // next, released over previous: nothing
  player.OnLButtonUp(20, 180);
  EXPECT_EQ(player.Current(), 0);
  EXPECT_EQ(player.skin.nextPressed, 0);
  player.OnLButtonDown(100, 180);
  player.OnLButtonUp(100, 180);
  EXPECT_EQ(fake::playingPath(), "\\b.mp3");
  player.OnLButtonDown(60, 180);  // a tap that pauses sets the voice-stop flag
  player.OnLButtonUp(60, 180);
  EXPECT_TRUE(player.VoiceStop());
  EXPECT_EQ(fake::playingPath(), "");
  player.OnLButtonDown(220, 220);  // the marker zone with the panel collapsed: help
  player.OnLButtonUp(220, 220);
  EXPECT_EQ(view.events.back(), "help Miravelhelp.htm#Main_Contents");
  player.skin.expanded = 1;  // the marker shown on the current song: hidden, nothing else
  int repaints = view.repaints;
  player.OnLButtonDown(220, 220);
  player.OnLButtonUp(220, 220);
  EXPECT_EQ(player.skin.expanded, 0);
  EXPECT_EQ(view.repaints, repaints + 1);
}

TEST_F(Player, VolumeDragFollowsThePen) {
  addSong("a.mp3", 1000);
  start();
  player.TogglePlayPause();
  player.OnLButtonDown(150, 160);
  player.OnMouseMove(200, 160);
  EXPECT_EQ(player.skin.GetSkinVolume(), 180);
  EXPECT_EQ(fake::volume(player.Channel()), 180);
  player.OnMouseMove(300, 0);
  EXPECT_EQ(fake::volume(player.Channel()), 255);
  player.OnLButtonUp(300, 0);
  player.OnMouseMove(150, 160);  // no longer dragging
  EXPECT_EQ(player.skin.GetSkinVolume(), 255);
  player.VolumeUp();
  EXPECT_EQ(fake::volume(player.Channel()), 255);
  player.VolumeDown();
  // A step from the level the songs play at (255), which the slider shows to its step of three (252).
  EXPECT_EQ(fake::volume(player.Channel()), 215);
  EXPECT_EQ(player.skin.GetSkinVolume(), 213);
}

TEST_F(Player, DisplayPowerAndClose) {
  start();
  view.powerSupported = false;
  player.OnCommand(32784);
  EXPECT_FALSE(player.DisplayOff());
  EXPECT_EQ(view.boxes.back(), "Sorry, your Pocket PC does not support DisplayOff");
  view.powerSupported = true;
  player.OnCommand(1017);
  EXPECT_TRUE(player.DisplayOff());
  player.OnCommand(1017);  // only switches off
  player.OnCommand(32784);
  EXPECT_FALSE(player.DisplayOff());
  player.OnCommand(32784);
  view.events.clear();
  fake::clearCalls();
  player.OnClose();  // nothing loaded: no release, speech closed once
  EXPECT_TRUE(callsOf("FSOUND_Close").empty());
  EXPECT_EQ(view.events,
            (std::vector<std::string>{"display on", "quit", "kill 1", "kill 333333", "reco uninit", "speech uninit"}));
}

// A registry file that cannot be read: one message that names it, the defaults in memory, the data
// looked for where the installer puts it, and the file left byte for byte as it was.
TEST_F(Player, AnUnreadableRegistryGivesOneMessageAndDefaultsAndStaysAsItIs) {
  orv::kernel::registrySeedString(kSettingsPath, u"sTimeout", u"4000");
  const std::string broken = slurp(".registry") + "not a registry line\n";
  touch(".registry", broken);
  orv::kernel::registryReload();
  start();
  ASSERT_EQ(view.boxes.size(), 1u);
  const std::string& box = view.boxes[0];
  EXPECT_EQ(
      box.rfind("The settings could not be read: registry file \"" + (root_ / ".registry").string() + "\" is corrupt",
                0),
      0u)
      << box;
  EXPECT_NE(box.find("Miravel runs on its default settings and leaves the file as it is."), std::string::npos) << box;
  EXPECT_EQ(player.Settings().sTimeout, u"2000");
  EXPECT_EQ(player.Settings().sVoiceTypeOption, u"`v1");
  EXPECT_EQ(player.InstallDirectory(), u"\\Program Files\\Miravel\\");
  player.Settings().SaveSettings();
  player.OnClose();
  EXPECT_EQ(view.boxes.size(), 1u);
  EXPECT_EQ(slurp(".registry"), broken);
}

// The demo device is made on a first run only: not over a root that has the settings key, and not
// over one whose registry cannot be read (that says nothing about what the root holds).
TEST(DemoRoot, IsMadeOnlyOnAFirstRun) {
  struct Case {
    const char* name;
    std::string registry;  // "" for none
    bool made;
  } cases[] = {
      {"empty root", "", true},
      {"unreadable registry", "not a registry file\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto root = std::filesystem::temp_directory_path() / ("miravel-demo-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    if (!c.registry.empty()) std::ofstream(root / ".registry") << c.registry;
    miravel::app::device::setRoot(root.string());
    orv::kernel::registryReload();
    EXPECT_EQ(miravel::app::demo::createDemoRoot(), c.made);
    EXPECT_EQ(std::filesystem::exists(root / "Program Files" / "Miravel" / "engdata.bin"), c.made);
    if (c.made) {
      // The recognizer's data are the committed trained collections, byte for byte.
      auto bytes = [](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      };
      for (const char* file : {"engdata.bin", "vocabs.bin", "audprmts.bin"}) {
        const std::string committed = bytes(std::filesystem::path(MIRAVEL_DATA_DIR) / file);
        EXPECT_FALSE(committed.empty()) << file;
        EXPECT_TRUE(bytes(root / "Program Files" / "Miravel" / file) == committed) << file;
      }
      EXPECT_FALSE(miravel::app::demo::createDemoRoot());  // the second run finds the key
    }
    std::filesystem::remove_all(root);
  }
}

// ---- skin ----

TEST(Skin, HitTestTable) {
  CSkinWnd skin;
  struct Case {
    int x, y, zone;
  } cases[] = {{45, 180, 0},    {44, 180, 101}, {46, 180, 102},  {100, 199, 103}, {220, 170, 100},
               {220, 200, 104}, {10, 180, 0},   {239, 274, 104}, {131, 143, 100}, {125, 180, 0}};
  for (const Case& c : cases) EXPECT_EQ(skin.SkinHitTest(c.x, c.y), c.zone) << c.x << "," << c.y;
}

TEST(Skin, VolumeSliderTable) {
  struct Case {
    int x, y, volume, ball;
  } cases[] = {{300, 0, 255, 215}, {180, 100, 50, 150},  // y outside the band: unchanged
               {139, 0, 0, 130},   {140, 135, 0, 130},  {225, 175, 255, 215}, {200, 155, 180, 190}};
  for (const Case& c : cases) {
    CSkinWnd skin;
    skin.volume = 50;
    skin.ballX = 150;
    skin.DrawVolumeSlider(c.x, c.y, nullptr);
    EXPECT_EQ(skin.GetSkinVolume(), c.volume) << c.x << "," << c.y;
    EXPECT_EQ(skin.ballX, c.ball) << c.x << "," << c.y;
  }
  CSkinWnd skin;
  skin.SetSkinVolume(128, nullptr);
  EXPECT_EQ(skin.GetSkinVolume(), 126);
  EXPECT_EQ(skin.ballX, 172);
  skin.SetSkinVolume(255, nullptr);
  EXPECT_EQ(skin.GetSkinVolume(), 252);
}

using SkinPaint = DeviceRootTest;

TEST_F(SkinPaint, FramebufferPixelsFollowTheFlags) {
  using miravel::app::demo::skinColour;
  ASSERT_TRUE(miravel::app::demo::writeSkin(u"\\Skin\\"));
  struct Case {
    BYTE playIcon, playPressed, previousPressed, nextPressed, ready, expanded;
    const char16_t *play, *previous, *next, *voice, *panel;
  } cases[] = {
      {1, 0, 0, 0, 1, 0, u"play.bmp", u"previous.bmp", u"next.bmp", u"voiceready.bmp", u"hiddenmarker.bmp"},
      {0, 0, 0, 0, 0, 1, u"pause.bmp", u"previous.bmp", u"next.bmp", u"listening.bmp", u"mid.bmp"},
      {0, 1, 1, 1, 1, 0, u"playd.bmp", u"previousd.bmp", u"nextd.bmp", u"voiceready.bmp", u"hiddenmarker.bmp"},
  };
  for (const Case& c : cases) {
    CSkinWnd skin;
    skin.SetSkinDirectory(u"\\Skin\\");
    skin.playIcon = c.playIcon;
    skin.playPressed = c.playPressed;
    skin.previousPressed = c.previousPressed;
    skin.nextPressed = c.nextPressed;
    skin.ready = c.ready;
    skin.expanded = c.expanded;
    Surface s(240, 320, 0x123456);
    skin.PaintSkin(s);
    EXPECT_EQ(s.Pixel(47, 160), skinColour(c.play));  // top left pixels carry the fill colour
    EXPECT_EQ(s.Pixel(0, 160), skinColour(c.previous));
    EXPECT_EQ(s.Pixel(85, 160), skinColour(c.next));
    EXPECT_EQ(s.Pixel(0, 1), skinColour(c.voice));
    EXPECT_EQ(s.Pixel(0, 209), skinColour(c.panel));
    EXPECT_EQ(s.Pixel(0, 0), 0x123456u);  // the row above the voice indicator is not drawn
    EXPECT_EQ(s.Pixel(239, 36), skinColour(u"side2.bmp"));
    EXPECT_EQ(s.Pixel(100, 300), c.expanded ? skinColour(u"bottomleft.bmp") : 0x123456u);
    EXPECT_EQ(s.Pixel(193, 209), c.expanded ? skinColour(u"marker.bmp") : skinColour(u"hiddenmarker.bmp"));
  }
}

TEST_F(SkinPaint, MissingBitmapsAreSkippedAndImagesReplaceEachOther) {
  ASSERT_TRUE(miravel::app::demo::writeSkin(u"\\Skin\\"));
  std::filesystem::remove(root_ / "Skin" / "side1.bmp");
  CSkinWnd skin;
  skin.SetSkinDirectory(u"\\Skin\\");
  Surface s(240, 320, 0x123456);
  skin.PaintSkin(s);
  EXPECT_EQ(s.Pixel(0, 100), 0x123456u);
  EXPECT_EQ(s.Pixel(239, 100), miravel::app::demo::skinColour(u"side2.bmp"));

  CDecodedImage image;
  EXPECT_FALSE(image.LoadImageFile(s, u"\\Skin\\missing.bmp"));
  EXPECT_EQ(image.DrawImage(s, 0, 0), 1);
  touch("Skin/bad.bmp", "BM truncated");
  EXPECT_TRUE(image.LoadImageFile(s, u"\\Skin\\bad.bmp"));  // opened, but nothing decoded
  EXPECT_FALSE(image.HasImage());
  ASSERT_TRUE(image.LoadImageFile(s, u"\\Skin\\play.bmp"));
  ASSERT_TRUE(image.LoadImageFile(s, u"\\Skin\\volume.bmp"));
  EXPECT_EQ(image.Width(), 110);
  EXPECT_EQ(image.Height(), 40);
  image.DrawImage(s, 0, 0, 50, -1);
  EXPECT_TRUE(CDecodedImage::LastDrawStretched());
  image.DrawImage(s, 0, 0, 20, 10);
  EXPECT_EQ(s.Pixel(19, 9), miravel::app::demo::skinColour(u"volume.bmp"));
  EXPECT_EQ(s.Pixel(20, 9), miravel::app::demo::skinColour(u"volume.bmp"));  // from the draw before
  image.DrawImage(s, 0, 0);
  EXPECT_FALSE(CDecodedImage::LastDrawStretched());
}

// An image file held as a module's resource is decoded from memory as a file is, and the bitmap held can
// be copied out as a bitmap of its own.
TEST(DecodedImage, LoadsFromAResourceAndCopiesItsBitmap) {
  orv::imgdecmp::Image picture;
  picture.width = 3;
  picture.height = 2;
  picture.pixels = {0x102030, 0x405060, 0x708090, 0xa0b0c0, 0xd0e0f0, 0x010203};
  static const std::vector<BYTE> bmp = orv::imgdecmp::encodeBmp24(picture);
  static const char kNotAnImage[] = "not an image";
  constexpr WORD kImageType = 10;  // raw data
  static const orv::kernel::ResourceEntry kTable[] = {{kImageType, 7, bmp.data(), static_cast<DWORD>(bmp.size())},
                                                      {kImageType, 8, kNotAnImage, sizeof kNotAnImage - 1}};
  HMODULE self = orv::kernel::moduleOfAddress(&kTable);
  orv::kernel::registerResources(self, kTable, 2);

  Surface target(8, 8, 0);
  CDecodedImage image;
  EXPECT_EQ(image.CopyBitmap(), nullptr);  // nothing held yet
  ASSERT_TRUE(image.LoadImageResource(target, self, MAKEINTRESOURCE(kImageType), MAKEINTRESOURCE(7)));
  ASSERT_TRUE(image.HasImage());
  EXPECT_EQ(image.Width(), 3);
  EXPECT_EQ(image.Height(), 2);
  image.DrawImage(target, 1, 1);
  EXPECT_EQ(target.Pixel(1, 1), 0x102030u);
  EXPECT_EQ(target.Pixel(3, 2), 0x010203u);

  std::unique_ptr<orv::imgdecmp::Image> copy = image.CopyBitmap();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->width, 3);
  EXPECT_EQ(copy->pixels, picture.pixels);
  // The copy is the caller's: it outlives the image's next load.
  EXPECT_FALSE(image.LoadImageResource(target, self, MAKEINTRESOURCE(kImageType), MAKEINTRESOURCE(9)));
  EXPECT_FALSE(image.HasImage());
  EXPECT_EQ(copy->pixels[5], 0x010203u);
  // A resource that is no image: found, nothing decoded, as a file would be.
  EXPECT_TRUE(image.LoadImageResource(target, self, MAKEINTRESOURCE(kImageType), MAKEINTRESOURCE(8)));
  EXPECT_FALSE(image.HasImage());
  EXPECT_EQ(image.CopyBitmap(), nullptr);
}
