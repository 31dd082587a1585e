// The menu commands' logic around their dialogs, and the spoken commands they demonstrate.
#include <algorithm>

#include "compat/soundlib/fake.h"
#include "miravel/app/player.h"
#include "recording_view.h"
#include "testroot.h"

namespace fake = orv::soundlib::fake;

namespace {

class Commands : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    fake::reset();
    createSettingsKey();
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"}) {
      touch(name);
      fake::addStream(std::string("\\") + name, 5000);
    }
  }
  void TearDown() override {
    fake::reset();
    DeviceRootTest::TearDown();
  }
  void start() {
    player.sleep = [](DWORD) {};
    player.StartUp();
    player.OnTimer(kTimerAdvance);  // the first tick
    view.said.clear();
    view.events.clear();
  }
  bool paused() { return fake::playingPath().empty(); }
  // Says the command word as the recogniser would have mapped it.
  void perform(const char16_t* word, const char16_t* phrase = u"") {
    player.Heard() = Utterance{word, phrase};
    player.PerformVoiceCommand();
  }
  RecordingView view;
  CPlayer player{view};
};

}  // namespace

TEST_F(Commands, CommandListDemonstratesEachChoiceUntilClosed) {
  start();
  player.TogglePlayPause();
  ASSERT_EQ(fake::playingPath(), "\\a.mp3");
  view.commandList = {{IDOK, 3}, {IDOK, 5}, {IDOK, -1}};  // "next", "volume up", then the hidden OK
  player.ShowCommandDemo();
  EXPECT_EQ(view.said, (std::vector<std::string>{"next", "volume `4 up"}));
  EXPECT_EQ(fake::playingPath(), "\\b.mp3");
  EXPECT_EQ(player.skin.GetSkinVolume(), 165);  // 126 + 40, as the slider holds it
  EXPECT_TRUE(player.Heard().commandWord.IsEmpty());
  // Three runs, each with no choice made beforehand.
  EXPECT_EQ(std::count(view.events.begin(), view.events.end(), "command list, choice -1"), 3);
}

TEST_F(Commands, CommandListPausesForTheDemonstrationAndStopLeavesItPaused) {
  start();
  player.TogglePlayPause();
  view.commandList = {{IDOK, 7}};  // "song name": paused, the name said, playback resumes
  player.ShowCommandDemo();
  EXPECT_EQ(view.said, (std::vector<std::string>{"`4 Song Name", "a"}));
  EXPECT_EQ(fake::playingPath(), "\\a.mp3");
  view.commandList = {{IDOK, 2}};  // "stop": paused, and it stays so
  player.ShowCommandDemo();
  EXPECT_TRUE(paused());
  EXPECT_TRUE(player.VoiceStop());
  EXPECT_EQ(player.skin.playIcon, 1);
}

TEST_F(Commands, AfterTheCommandListTheConfirmationSettingIsOneOfTheTwoFlags) {
  struct Case {
    const char16_t* before;
    std::deque<std::pair<INT_PTR, int>> runs;
    const char16_t* after;
    std::string help;
  } cases[] = {
      {u"TRUE", {{IDOK, 9}, {IDCANCEL, -1}}, u"TRUE", ""},
      {u"FALSE", {{IDOK, 10}, {IDCANCEL, -1}}, u"FALSE", ""},
      {u"maybe", {{IDOK, 1}, {IDCANCEL, -1}}, u"FALSE", ""},
      {u"true", {{IDOK, 11}}, u"FALSE", "help Miravelhelp.htm#AllCommands"},  // the help ends the loop
      {u"TRUE", {{IDOK, 11}}, u"TRUE", "help Miravelhelp.htm#AllCommands"},
      {u"maybe", {{IDCANCEL, 4}}, u"maybe", ""},  // cancelled at once: nothing done
  };
  for (const Case& c : cases) {
    start();
    player.Settings().sSpeechConfirm = c.before;
    view.commandList = c.runs;
    player.ShowCommandDemo();
    EXPECT_EQ(player.Settings().sSpeechConfirm, c.after) << miravel::app::device::toUtf8(c.before);
    EXPECT_TRUE(view.commandList.empty());
    bool helped = std::find(view.events.begin(), view.events.end(), c.help) != view.events.end();
    EXPECT_EQ(helped, !c.help.empty()) << miravel::app::device::toUtf8(c.before);
    // No spoken confirmation during the demonstration, whatever the setting.
    EXPECT_EQ(std::count(view.said.begin(), view.said.end(), ""), 0);
  }
}

TEST_F(Commands, PlaylistManagerChoiceIsSavedLoadedAndPlayed) {
  CStringArray fav;
  fav.Add(u"\\c.mp3");
  fav.Add(u"\\a.mp3");
  CPlaylist(u"\\Fav.asx", fav).PlaylistWriteAsx();
  orv::kernel::registrySeedString(kSettingsPath, u"InstallDir", u"\\Program Files\\Miravel");
  start();
  player.Settings().sLastPlaylist = u"";
  CString givenDirectory, givenName;
  view.playlistDialog = [&](PlaylistDialogRun& run) {
    givenDirectory = run.newPlaylistDirectory;
    givenName = run.currentPlaylist;
    run.currentPlaylist = u"Fav.asx";
    run.chosenSongs.Copy(fav);
    CStringArray all;
    all.Copy(player.Songs());
    run.playlists.Add(new CPlaylist(u"", all));  // the all-songs entry comes first
    run.playlists.Add(new CPlaylist(u"\\Fav.asx"));
    return IDOK;
  };
  player.ShowPlaylistDialog();
  EXPECT_EQ(givenDirectory, u"\\Program Files\\Miravel\\");
  EXPECT_EQ(givenName, u"");
  EXPECT_EQ(player.Settings().ReadRegString(u"sLastPlaylist"), u"Fav.asx");
  EXPECT_EQ(view.listLines(), (std::vector<std::string>{"c.mp3", "a.mp3"}));
  EXPECT_EQ(fake::playingPath(), "\\c.mp3");  // the playlist's first song, at once
  EXPECT_EQ(view.status, u"");
  ASSERT_EQ(player.Library().GetPlaylistCount(), 1);  // without the all-songs entry
  EXPECT_EQ(player.Library().GetPlaylistNames()[0], u"play list fav");

  // No songs on the device: the name is kept, nothing is loaded.
  view.playlistDialog = [&](PlaylistDialogRun& run) {
    run.currentPlaylist = u" ";
    run.noSongs = true;
    return IDOK;
  };
  player.ShowPlaylistDialog();
  EXPECT_EQ(player.Settings().ReadRegString(u"sLastPlaylist"), u" ");
  EXPECT_EQ(view.listLines(), (std::vector<std::string>{"c.mp3", "a.mp3"}));

  // Cancel: only the status text is emptied.
  view.status = u"Please wait, Loading...";
  view.playlistDialog = [&](PlaylistDialogRun& run) {
    run.currentPlaylist = u"other";
    return IDCANCEL;
  };
  player.ShowPlaylistDialog();
  EXPECT_EQ(player.Settings().ReadRegString(u"sLastPlaylist"), u" ");
  EXPECT_EQ(view.status, u"");
}

// The manager's choice becomes the playlist loaded last only when it is taken ("Select Playlist"); left
// with Close, the one loaded last stays, deleted or not (the next start then finds no playlist of its
// name and lists all songs).
TEST_F(Commands, TheManagersChoiceIsKeptOnlyWhenItIsTaken) {
  CStringArray fav;
  fav.Add(u"\\a.mp3");
  CPlaylist(u"\\Fav.asx", fav).PlaylistWriteAsx();
  start();
  const struct {
    const char* what;
    bool kept;  // the manager still lists the playlist
    INT_PTR result;
    const char16_t* saved;
  } cases[] = {
      {"deleted, then closed", false, IDCANCEL, u"\\fav.asx"},
      {"kept, then closed", true, IDCANCEL, u"\\fav.asx"},
      {"deleted, then all songs chosen", false, IDOK, u" "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    player.Settings().sLastPlaylist = u"\\fav.asx";
    player.Settings().SaveSettings();
    view.playlistDialog = [&](PlaylistDialogRun& run) {
      CStringArray all;
      all.Copy(player.Songs());
      run.playlists.Add(new CPlaylist(u"", all));
      if (c.kept) run.playlists.Add(new CPlaylist(u"\\Fav.asx"));
      run.currentPlaylist = u" ";
      run.chosenSongs.Copy(all);
      return c.result;
    };
    player.ShowPlaylistDialog();
    EXPECT_EQ(player.Settings().ReadRegString(u"sLastPlaylist"), c.saved);
  }
}

TEST_F(Commands, OptionsAreSavedOnlyAfterOkAndAboutGetsTheInstallDirectory) {
  orv::kernel::registrySeedString(kSettingsPath, u"InstallDir", u"\\Program Files\\Miravel");
  start();
  view.optionsDialog = [](CSettings& s) {
    s.sClickRecognition = u"Release";  // takes effect at once, even when cancelled
    return IDCANCEL;
  };
  int repaints = view.repaints;
  player.OnCommand(32786);
  EXPECT_EQ(player.Settings().sClickRecognition, u"Release");
  EXPECT_EQ(player.Settings().ReadRegString(u"sClickRecognition"), u"Hold");
  EXPECT_EQ(view.repaints, repaints);
  view.optionsDialog = [](CSettings& s) {
    s.sVoiceTypeOption = u"`v8 `vy100 ";
    return IDOK;
  };
  player.OnCommand(32786);
  EXPECT_EQ(player.Settings().ReadRegString(u"sVoiceTypeOption"), u"`v8 `vy100 ");
  EXPECT_EQ(player.Settings().ReadRegString(u"sClickRecognition"), u"Release");
  EXPECT_EQ(view.voice, u"`v8 `vy100 ");
  EXPECT_GT(view.repaints, repaints);

  player.OnCommand(32774);
  EXPECT_EQ(view.events.back(), "about \\Program Files\\Miravel\\");
}

TEST_F(Commands, SpokenCommands) {
  start();
  player.TogglePlayPause();
  // Nothing recognised: the try-again text, then playback resumes (the talk key had paused it).
  player.TogglePlayPause();
  ASSERT_TRUE(paused());
  perform(u"");
  EXPECT_EQ(view.said, (std::vector<std::string>{"Try Again"}));
  EXPECT_EQ(fake::playingPath(), "\\a.mp3");
  // "stop" then "volumeup" stays paused; "stop" then "next" plays the next song.
  player.TogglePlayPause();
  perform(u"stop");
  perform(u"volumeup");
  EXPECT_TRUE(paused());
  perform(u" NEXT ");
  EXPECT_EQ(fake::playingPath(), "\\b.mp3");
  EXPECT_FALSE(player.VoiceStop());
  // "repeat" on the first song plays the first again.
  player.PlaySongByIndex(0);
  perform(u"repeat");
  EXPECT_EQ(player.Current(), 0);
  EXPECT_EQ(fake::playingPath(), "\\a.mp3");
  // "previousfile" with the marker on the first moves it to the last; "play" with the marker two
  // songs ahead plays the marker's song.
  view.said.clear();
  perform(u"previousfile");
  EXPECT_EQ(player.Marker(), 3);
  EXPECT_EQ(player.skin.expanded, 1);
  EXPECT_EQ(view.said.back(), "d");
  player.PlaySongByIndex(1);
  perform(u"nextfile");
  perform(u"nextfile");
  EXPECT_EQ(player.Marker(), 3);
  perform(u"play");
  EXPECT_EQ(player.Current(), 3);
  EXPECT_EQ(fake::playingPath(), "\\d.mp3");
  EXPECT_TRUE(player.Heard().commandWord.IsEmpty());
  // Confirmation says the phrase heard; "goodbye" posts the quit.
  player.Settings().sSpeechConfirm = u"TRUE";
  view.said.clear();
  perform(u"goodbye", u"good bye");
  EXPECT_EQ(view.said, (std::vector<std::string>{"good bye"}));
  EXPECT_EQ(view.events.back(), "quit");
}

TEST_F(Commands, ATapOnTheShownMarkerPlaysItsSong) {
  start();
  player.TogglePlayPause();
  perform(u"nextfile");  // the marker on the second song, the lower panel expanded
  ASSERT_EQ(player.skin.expanded, 1);
  player.OnLButtonDown(220, 220);  // hides the marker; nothing counts as pressed
  EXPECT_EQ(player.skin.expanded, 0);
  EXPECT_EQ(player.skin.markerPressed, 0);
  player.OnLButtonUp(220, 220);
  EXPECT_EQ(player.Current(), 1);
  EXPECT_EQ(fake::playingPath(), "\\b.mp3");
  EXPECT_TRUE(std::find(view.events.begin(), view.events.end(), "help Miravelhelp.htm#Main_Contents") ==
              view.events.end());
}

TEST_F(Commands, SpokenRequestsForSongsAndPlaylists) {
  CStringArray fav;
  fav.Add(u"\\c.mp3");
  CPlaylist(u"\\Fav.asx", fav).PlaylistWriteAsx();
  start();
  perform(u"loadspecificsong", u"load play list fav");
  EXPECT_EQ(view.events.back(), "timer 12345 500");
  EXPECT_EQ(view.status, u"Please wait, Loading...");
  player.OnTimer(kTimerPlaylistLoad);
  EXPECT_EQ(view.listLines(), (std::vector<std::string>{"c.mp3"}));

  player.LoadPlaylistSongs(&player.Library().GetSongPaths(), nullptr);
  view.said.clear();
  perform(u"loadspecificsong", u"open c");
  EXPECT_EQ(fake::playingPath(), "\\c.mp3");
  perform(u"loadspecificsong", u"load zz");
  // Confirmation is on: each phrase is said back first.
  EXPECT_EQ(view.said, (std::vector<std::string>{"open c", "load zz", "Can not find the song you requested"}));
}

// A spoken song request carries the song's spoken name as the recognizer was given it: the song whose
// spoken name it is plays, brackets, signs and all; a title that holds "load " or "open " itself keeps
// it; and a name that is only the end of another song's name finds its own song.
TEST_F(Commands, ASpokenSongRequestFindsTheSongWhoseSpokenNameItIs) {
  for (const char* name : {"Download Song.mp3", "Low Hum (Live).mp3", "Morning Tone.mp3", "Rock & Roll #2.mp3",
                           "Z/Open Road.mp3", "Z/Tone.mp3"}) {
    touch(name);
    std::string device = std::string("\\") + name;
    std::replace(device.begin(), device.end(), '/', '\\');
    fake::addStream(device, 5000);
  }
  start();
  struct Case {
    const char16_t* phrase;
    const char* plays;  // empty: not found, the song before plays on
  } cases[] = {
      {u"load low hum live", "\\Low Hum (Live).mp3"},
      {u"load download song", "\\Download Song.mp3"},
      {u"open open road", "\\Z\\Open Road.mp3"},
      {u"load open road", "\\Z\\Open Road.mp3"},
      {u"load tone", "\\Z\\Tone.mp3"},
      {u"load morning tone", "\\Morning Tone.mp3"},
      {u"load rock & roll #2", "\\Rock & Roll #2.mp3"},
      {u"load low hum", ""},
      {u"load hum live", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(miravel::app::device::toUtf8(c.phrase));
    const std::string before = fake::playingPath();
    view.said.clear();
    perform(u"loadspecificsong", c.phrase);
    EXPECT_EQ(fake::playingPath(), *c.plays ? c.plays : before);
    if (*c.plays) {
      EXPECT_EQ(view.said, (std::vector<std::string>{miravel::app::device::toUtf8(c.phrase)}));
      EXPECT_EQ(MakeSpokenName(player.CurrentList()[player.Current()]), std::u16string(c.phrase).substr(5));
    } else {
      EXPECT_EQ(view.said.back(), "Can not find the song you requested");
    }
  }
}

// Only a tap that pauses keeps spoken commands from resuming the song: after a tap that starts or
// resumes it, the talk key's pause ends with the command.
TEST_F(Commands, ATapThatStartsOrResumesASongLetsCommandsResumeIt) {
  start();
  auto tapPlay = [&] {
    player.OnLButtonDown(60, 180);
    player.OnLButtonUp(60, 180);
  };
  auto command = [&](const char16_t* word) {
    player.TalkKeyDown();
    ASSERT_TRUE(paused());
    perform(word);
  };
  tapPlay();  // starts the first song
  EXPECT_FALSE(player.VoiceStop());
  command(u"volumeup");
  EXPECT_EQ(fake::playingPath(), "\\a.mp3");
  tapPlay();  // pauses it
  EXPECT_TRUE(player.VoiceStop());
  player.TalkKeyDown();
  perform(u"volumeup");
  EXPECT_TRUE(paused());
  tapPlay();  // resumes it
  EXPECT_FALSE(player.VoiceStop());
  command(u"filename");
  EXPECT_EQ(fake::playingPath(), "\\a.mp3");
}
