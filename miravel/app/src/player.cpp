// The player proper: start-up, timers and close, the song list, loading and playing songs, shuffle,
// volume, playlist loads, browse mode, the stylus on the skin and the hardware keys.
#include "miravel/app/player.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "compat/base/codepage.h"
#include "compat/base/devpath.h"
#include "compat/base/hosttext.h"
#include "compat/base/ticks.h"
#include "compat/kernel/sync.h"
#include "miravel/app/device.h"
#include "miravel/app/failedsaves.h"
#include "miravel/app/filefinder.h"

const TCHAR kLoadingText[] = u"Please wait, Loading...";

namespace {

constexpr unsigned kStreamMode = 0x202029;
// The sound library takes a song's device path as UTF-8 text, so that every character of the device's
// 16-bit names arrives (the device's code page would turn a CJK name or an em dash into '?' and lose the
// song); at most 256 bytes of it.
constexpr std::size_t kLongestSoundPath = 256;
constexpr TCHAR kSpeechError[] = u"Speech Recognition Error.  Please restart Miravel";

// A thread the system refused is the likely cause of a speech start that failed: the line that names it,
// empty while none was refused.
CString ThreadRefusal() {
  const std::string why = orv::kernel::threadRefusal();
  if (why.empty()) return CString();
  const bool memory = why == std::strerror(ENOMEM);
  return CString(
      orv::base::utf8ToWide("A thread could not be started (" + why + "): the system " +
                            (memory ? "has no memory left for it." : "allows no more threads to this user.")));
}
constexpr TCHAR kNoMusicText[] = u"Could not find any music files";
constexpr TCHAR kSoundOutputLostText[] = u"The sound device went away: the song is paused";

// Why the playlist's path (an ".asx" name) is passed over by the walk over the device, which lists files
// and folders only (and links the user's own that lead to one), when something else is there; empty
// otherwise.
std::string notAFile(const CString& path) {
  CString extension = path.Right(4);
  if (extension.MakeLower() != u".asx") return std::string();
  const orv::base::DeviceFile f = orv::base::openDeviceFile(path.Str(), O_RDONLY);
  if (f.status == orv::base::DevicePathStatus::SymbolicLink) return f.error;
  if (f.status != orv::base::DevicePathStatus::NotAFile) return std::string();
  return (f.lastNameIsLink ? "it is a symbolic link to " : "it is ") + orv::base::fileKindText(f.kind) + ", not a file";
}

}  // namespace

void CPlayer::Sleep(DWORD ms) {
  if (sleep) sleep(ms);
  else ::Sleep(ms);
}

int CPlayer::Wrap(int index) const {
  int n = CurrentList().GetSize();
  if (index >= n) return 0;
  if (index < 0) return n - 1;
  return index;
}

void CPlayer::StopTimer(UINT id, int& timerId) {
  view_.StopTimer(id);
  timerId = -1;
}

void CPlayer::StartAdvanceTimer() {
  if (advanceTimer_ != -1) return;
  view_.StartTimer(kTimerAdvance, 1500);
  advanceTimer_ = static_cast<int>(kTimerAdvance);
}

bool CPlayer::StartSoundLibrary() {
  FSOUND_SetBufferSize(150);
  FSOUND_SetMixer(0);
  for (int attempt = 0; attempt < 11; ++attempt) {
    if (attempt > 0) Sleep(100);
    if (FSOUND_Init(22050, 32, 2)) return true;
  }
  // The sound library's own text for its last error.
  view_.MessageBox(CString(std::u16string(miravel::app::device::fromUtf8(FSOUND_ErrorString(FSOUND_GetError())))));
  return false;
}

void CPlayer::StartUp() {
  started_ = initialised_ = false;
  view_.SetTitleAndIcon();
  // What the start could not do before the window was there (the demo device's songs) comes first: it is
  // why what follows may be missing.
  for (const CString& text : miravel::app::takeNotesForStart()) view_.MessageBox(text);
  shuffle_ = voiceStop_ = displayOff_ = false;
  autoAdvance_ = true;
  installDir_ = settings_.ReadRegString(u"InstallDir") + u"\\";
  bool defaultsKept = settings_.LoadSettings();
  std::string unreadable = CSettings::StoreProblem();
  if (!unreadable.empty()) {
    // The defaults stay in memory and the file is left as it is; the data is where it is installed.
    installDir_ = CString(kDefaultInstallDir) + u"\\";
    view_.MessageBox(u"The settings could not be read: " + CString(miravel::app::device::fromUtf8(unreadable)) +
                     u". Miravel runs on its default settings and leaves the file as it is.");
  } else if (!defaultsKept) {
    TellUnsavedSettings();
  }
  view_.SetVoiceAnnotation(settings_.sVoiceTypeOption);
  view_.OpenInput();
  if (!view_.SpeechInitialize(installDir_)) {
    CString why = view_.SpeechFailure();
    if (why.IsEmpty()) why = ThreadRefusal();
    view_.MessageBox(CString(kSpeechError) + (why.IsEmpty() ? CString() : u"\n" + why));
  }
  view_.CreateMenuBar();
  current_ = marker_ = 0;
  StartSoundLibrary();
  view_.SetStatus(kLoadingText);
  view_.StartTimer(kTimerAdvance, 50);
  advanceTimer_ = static_cast<int>(kTimerAdvance);
  view_.StartTimer(kTimerKeepAwake, 60000);
  skin.SetSkinVolume(128, nullptr);
  volume_ = skin.GetSkinVolume();
  skin.SetSkinDirectory(installDir_);
  skin.playIcon = 1;
  playlistTimer_ = -1;
  pendingPlaylist_.Empty();
  browseArmed_ = browseActive_ = false;
}

void CPlayer::FirstTick() {
  view_.SetStatus(kLoadingText);
  view_.Repaint();
  view_.HideInputPanel();
  StopTimer(kTimerAdvance, advanceTimer_);
  initialised_ = true;
  if (!view_.RecoInitialize()) {
    const CString why = ThreadRefusal();
    view_.MessageBox(CString(kSpeechError) + (why.IsEmpty() ? CString() : u"\n" + why));
  }
  library_.ScanPlaylists();
  // A name of blanks only (how "all songs" may have been saved) means all songs, like no name.
  CString last = settings_.sLastPlaylist;
  last.Trim();
  const CStringArray* found = nullptr;
  if (!last.IsEmpty()) found = library_.FindPlaylistByName(settings_.sLastPlaylist);
  // A last playlist that something other than a file has replaced is not left to vanish without a word.
  if (const std::string what = found ? std::string() : notAFile(last); !what.empty())
    std::fprintf(stderr, "miravel: the last playlist %s is passed over: %s; every song is listed\n",
                 orv::base::shownText(miravel::app::device::namedOnDevice(last.Str())).c_str(),
                 orv::base::shownText(what).c_str());
  CString emptyText = kNoMusicText;
  if (!found) {
    const std::string passedOver = BuildSongList();
    if (songs_.IsEmpty()) {
      if (!passedOver.empty()) emptyText = kSongsPassedOverText;
      view_.Say(emptyText);
      // Where songs go, and what could not be searched, for whoever started the player from a terminal.
      std::fprintf(
          stderr, "miravel: %s: %sthe songs are the .mp3 files anywhere in the device root, %s\n",
          miravel::app::device::toUtf8(emptyText.Str()).c_str(),
          passedOver.empty() ? "" : ("the search passed over " + orv::base::shownText(passedOver) + "; ").c_str(),
          orv::base::shownText(miravel::app::device::root()).c_str());
    } else {
      LoadPlaylistSongs(&songs_, nullptr);
    }
  } else {
    // A last playlist that lists no song (another program's file, or one emptied) leaves the list empty;
    // whoever started the player from a terminal is told why. One passed over unread has been told for
    // what it is when it was read.
    if (found->IsEmpty() && !library_.FoundPassedOver())
      std::fprintf(stderr,
                   "miravel: the last playlist %s lists no song (no playlist entry is in it); the list stays empty "
                   "until another playlist, or all songs, is chosen\n",
                   orv::base::shownText(miravel::app::device::namedOnDevice(settings_.sLastPlaylist.Str())).c_str());
    LoadPlaylistSongs(found, nullptr);
  }
  // The playlists' names once more (the song names came with the list): those the list load added
  // are accepted as present.
  view_.AddSongNames(library_.GetPlaylistNames());
  // An empty list is not left to speak for itself: the status line says why it is empty.
  view_.SetStatus(songs_.IsEmpty() && !found ? emptyText : CString());
  view_.Repaint();
}

void CPlayer::OnTimer(UINT id) {
  if (id == kTimerBrowse) {
    if (browseArmed_ && browseActive_) BrowseStep();
    return;
  }
  if (id == kTimerBrowseGuard) {
    if (!browseActive_) {
      browseArmed_ = false;
      StopTimer(kTimerBrowseGuard, browseGuardTimer_);
    } else {
      browseArmed_ = true;
    }
    return;
  }
  if (id == kTimerPlaylistLoad) {
    view_.SetStatus(kLoadingText);
    const CStringArray* found = library_.FindPlaylistByName(pendingPlaylist_);
    if (found) {
      LoadPlaylistSongs(found, nullptr);
      settings_.sLastPlaylist = pendingPlaylist_;
      KeepSettings();
    }
    view_.ListSelect(current_);
    view_.SetStatus(CString());
    StopTimer(kTimerPlaylistLoad, playlistTimer_);
    if (found) TogglePlayPause();
    return;
  }
  if (!initialised_) {
    FirstTick();
    return;
  }
  if (id == kTimerKeepAwake) {
    view_.KeepAwake();
  } else if (id == kTimerAdvance) {
    FollowSoundOutput();
    // A song whose file failed a read as it played did not end: it could not be read.
    if (stream_ && !FSOUND_IsPlaying(channel_)) {
      if (const int error = orv::soundlib::readFailure(stream_)) {
        FreeSong();
        RefuseSong(current_, error);
        skin.playIcon = 1;
        view_.Repaint();
      }
    }
    // A module counts as playing until its end, like a stream.
    if (autoAdvance_ && !FSOUND_IsPlaying(channel_) && !FMUSIC_GetPaused(module_) && !FMUSIC_IsPlaying(module_))
      PlayNextSong();
  }
}

void CPlayer::KeepSettings() {
  if (!settings_.SaveSettings()) TellUnsavedSettings();
}

void CPlayer::TellUnsavedSettings() {
  CString text = u"The settings could not be saved: " +
                 CString(miravel::app::device::fromUtf8(CSettings::SaveProblem())) +
                 u". They hold until Miravel closes.";
  if (orv::base::boxForFailedSave()) view_.MessageBox(text);
  miravel::app::noteFailedSave(text);
}

void CPlayer::OnClose() {
  if (displayOff_) SetDisplayPower(true);
  Sleep(500);
  if (module_ || stream_) {
    FMUSIC_FreeSong(module_);
    FSOUND_Stream_Close(stream_);
    module_ = nullptr;
    stream_ = nullptr;
    FSOUND_Close();
  }
  view_.PostQuit();
  StopTimer(kTimerAdvance, advanceTimer_);
  view_.StopTimer(kTimerKeepAwake);
  if (!view_.RecoUninitialize()) view_.MessageBox(u"Error UnInitialize Verbona Reco");
  if (!view_.SpeechUninitialize()) view_.MessageBox(u"Error UnInitializing Verbona");
  view_.CloseInput();
}

void CPlayer::LoadSongByIndex(int index) {
  if (index < 0 || index >= CurrentList().GetSize()) return;
  std::string path = miravel::app::device::toUtf8(CurrentList()[index].Str());
  stream_ = nullptr;
  if (path.size() > kLongestSoundPath) {
    // The sound library would get the path cut short and find nothing: the song is refused for what it is.
    autoAdvance_ = false;
    view_.Say(u"This song can not be loaded, its path is too long");
    return;
  }
  module_ = FMUSIC_LoadSong(path.c_str());
  if (!module_) stream_ = FSOUND_Stream_OpenFile(path.c_str(), kStreamMode, 0);
  if (!module_ && !stream_) {
    RefuseSong(index, FSOUND_GetError() == FSOUND_ERR_FILE_READ ? orv::soundlib::readFailure(nullptr) : 0);
    return;
  }
  if (module_) {
    int type = FMUSIC_GetType(module_);
    if (type != FMUSIC_TYPE_IT) FMUSIC_SetMasterVolume(module_, 128);
    if (type == FMUSIC_TYPE_MOD || type == FMUSIC_TYPE_S3M) FMUSIC_SetPanSeperation(module_, 0.85f);
  }
}

void CPlayer::RefuseSong(int index, int readError) {
  autoAdvance_ = false;
  // The cause for whoever started the player from a terminal: the words said name the song, not why.
  if (readError)
    std::fprintf(stderr, "miravel: the song %s cannot be read: %s\n",
                 orv::base::shownText(miravel::app::device::namedOnDevice(CurrentList()[index].Str())).c_str(),
                 std::strerror(readError));
  // Named, so that whoever hears it knows which file to replace.
  view_.Say(u"This song can not be loaded: " + SpokenSongName(index));
}

void CPlayer::FollowSoundOutput() {
  const bool lost = !orv::soundlib::outputLost().empty();
  const bool told = soundOutputLost_;
  soundOutputLost_ = lost;
  if (lost && (!told || (SongPlaying() && !FMUSIC_GetPaused(module_) && !FSOUND_GetPaused(channel_)))) {
    // The song waits where it was, paused as a spoken "stop" leaves it (nothing resumes it but a key or a
    // tap), and paused again if it is played before the device is back: nothing would be heard.
    PauseIfPlaying();
    voiceStop_ = true;
    skin.playIcon = 1;
    skin.expanded = 0;
    if (!told) view_.SetStatus(kSoundOutputLostText);
    view_.Repaint();
  } else if (!lost && told && view_.Status() == kSoundOutputLostText) {
    view_.SetStatus(CString());
    view_.Repaint();
  }
}

bool CPlayer::SongPlaying() { return FSOUND_IsPlaying(channel_) || FMUSIC_IsPlaying(module_); }

void CPlayer::PauseIfPlaying() {
  if (!SongPlaying()) return;
  FMUSIC_SetPaused(module_, true);
  FSOUND_SetPaused(channel_, true);
}

void CPlayer::TogglePlayPause() {
  if (view_.ListCount() == 0) return;
  if (!SongPlaying()) {
    skin.playIcon = NothingLoaded();  // silence is not shown as playing
    StartLoadedSong();
    started_ = true;
  } else {
    FMUSIC_SetPaused(module_, !FMUSIC_GetPaused(module_));
    FSOUND_SetPaused(channel_, !FSOUND_GetPaused(channel_));
    skin.playIcon = FMUSIC_GetPaused(module_) || FSOUND_GetPaused(channel_);
    if (voiceStop_) {
      skin.expanded = 0;
      view_.SetStatus(CString());
    }
    started_ = false;
  }
  view_.ListSelect(current_);
  view_.ListRedraw();
  view_.Repaint();  // the play button shows the new state, whoever asked for it
  StartAdvanceTimer();
}

void CPlayer::FreeSong() {
  FMUSIC_FreeSong(module_);
  FSOUND_Stream_Close(stream_);
  module_ = nullptr;
  stream_ = nullptr;
  channel_ = -1;
}

// Every start of a song gives its stream's channel (a new one at each start) the volume the slider shows,
// and has the next song follow it when it ends, however it was started: the timer that moves on runs.
void CPlayer::StartLoadedSong() {
  FMUSIC_PlaySong(module_);
  channel_ = FSOUND_Stream_Play(FSOUND_FREE, stream_);
  FSOUND_SetVolumeAbsolute(channel_, volume_);
  if (!NothingLoaded()) autoAdvance_ = true;
  StartAdvanceTimer();
}

void CPlayer::PlaySongByIndex(int index) {
  if (view_.ListCount() == 0) return;
  skin.playIcon = 0;
  skin.expanded = 0;
  view_.SetStatus(CString());
  view_.Repaint();
  SetCurrent(index);
  FreeSong();
  // One that cannot be loaded clears auto-advance, so the player stops there.
  LoadSongByIndex(current_);
  StartLoadedSong();
  skin.playIcon = NothingLoaded();  // silence is not shown as playing
  view_.ListSelect(current_);
  view_.ListRedraw();
}

void CPlayer::PlaySelectedSong() {
  int selected = view_.ListSelection();
  int n = CurrentList().GetSize();
  current_ = marker_ = (selected < 0 || selected >= n) ? 0 : selected;
  FreeSong();
  LoadSongByIndex(current_);
  StartLoadedSong();
  skin.playIcon = NothingLoaded();  // silence is not shown as playing
  skin.expanded = 0;
  view_.SetStatus(CString());
  view_.ListRedraw();
  voiceStop_ = false;
}

void CPlayer::PlayMarkerSong() {
  if (marker_ == current_) {
    TogglePlayPause();
  } else {
    bool before = marker_ < current_;
    current_ = before ? marker_ + 1 : marker_ - 1;
    if (!started_) TogglePlayPause();
    if (before) PlayPreviousSong();
    else PlayNextSong();
    skin.playIcon = NothingLoaded();  // silence is not shown as playing
    skin.expanded = 0;
    view_.SetStatus(CString());
  }
  view_.Repaint();
  voiceStop_ = false;
}

void CPlayer::FillListBox() {
  view_.ListReset();
  for (const CString& path : CurrentList()) view_.ListAdd(FileNamePart(path));
  view_.FitListWidth();
}

void CPlayer::Shuffle() {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  int n = shuffled_.GetSize();
  for (int i = 0; i < n; ++i) std::swap(shuffled_[i], shuffled_[std::rand() % n]);
}

std::string CPlayer::BuildSongList() {
  current_ = marker_ = 0;
  previousModule_ = module_;
  previousStream_ = stream_;
  songs_.RemoveAll();
  shuffled_.RemoveAll();
  const std::string passedOver =
      WalkTree(u"\\", u"*.mp3", kMostSongsFound, [this](const CString& path, const CString&) {
        songs_.Add(path);
        shuffled_.Add(path);
      });
  if (songs_.IsEmpty()) return passedOver;
  FillListBox();
  Shuffle();
  // The first song is loaded when the list is taken, right after (LoadPlaylistSongs): loaded here too, it
  // was freed at once, and one that cannot be loaded was named twice, each time said in full.
  view_.ListSelect(current_);
  return passedOver;
}

void CPlayer::LoadPlaylistSongs(const CStringArray* given, const CObArray* playlists) {
  CStringArray songs;
  if (given) songs.Copy(*given);  // the list given may be one of ours, emptied below
  if (FSOUND_IsPlaying(channel_)) {
    FMUSIC_SetPaused(module_, true);
    FSOUND_SetPaused(channel_, true);
  }
  CStringArray oldNames;
  oldNames.Copy(library_.GetPlaylistNames());
  oldNames.Append(library_.AppendSpokenNames(songs_));
  view_.RemoveSongNames(oldNames);

  current_ = marker_ = 0;
  previousModule_ = module_;
  previousStream_ = stream_;
  songs_.RemoveAll();
  shuffled_.RemoveAll();
  view_.ListReset();
  for (const CString& p : songs) {
    songs_.Add(p);
    shuffled_.Add(p);
  }
  Shuffle();
  FillListBox();
  if (!songs_.IsEmpty()) {
    LoadSongByIndex(current_);
    FMUSIC_FreeSong(previousModule_);
    FSOUND_Stream_Close(previousStream_);
    previousModule_ = nullptr;
    previousStream_ = nullptr;
  }
  if (songs.IsEmpty()) view_.Say(u"No music files are available");
  library_.ReplaceLists(playlists, &songs);

  CStringArray newNames;
  newNames.Copy(library_.GetPlaylistNames());
  newNames.Append(library_.GetSongNames());
  view_.AddSongNames(newNames);
  view_.SetStatus(CString());
  view_.Repaint();
}

void CPlayer::ToggleShuffle() {
  shuffle_ = !shuffle_;
  if (!view_.CheckShuffleItem(shuffle_)) return;
  if (songs_.IsEmpty()) return;
  FillListBox();
  if (!FSOUND_IsPlaying(channel_)) {
    FreeSong();  // the song loaded before is released, not left behind
    LoadSongByIndex(current_);
  }
  view_.ListRedraw();
}

// The volume goes to the skin, which shows it to its step, and to the channel; every song started later
// plays at it too, the lowest step above silence included.
void CPlayer::SetVolume(int volume) {
  volume_ = volume;
  skin.SetSkinVolume(volume, nullptr);
  FSOUND_SetVolumeAbsolute(channel_, volume_);
  view_.Repaint();
}

void CPlayer::RequestPlaylist(const CString& name) {
  pendingPlaylist_ = name;
  view_.StartTimer(kTimerPlaylistLoad, 500);
  playlistTimer_ = static_cast<int>(kTimerPlaylistLoad);
}

void CPlayer::StartBrowse() {
  if (settings_.sSpeechConfirm == u"TRUE") view_.Say(u"say `4 play, or `4 stop, between songs");
  browseArmed_ = browseActive_ = true;
  view_.StartTimer(kTimerBrowse, 200);
  browseTimer_ = static_cast<int>(kTimerBrowse);
  view_.StartTimer(kTimerBrowseGuard, 1000);
  browseGuardTimer_ = static_cast<int>(kTimerBrowseGuard);
}

void CPlayer::BrowseStep() {
  if (FSOUND_IsPlaying(channel_)) {
    FMUSIC_SetPaused(module_, true);
    FSOUND_SetPaused(channel_, true);
  }
  int n = CurrentList().GetSize();
  marker_ = n == 0 || marker_ + 1 >= n ? 0 : marker_ + 1;
  if (marker_ != current_) skin.expanded = 1;
  view_.SetStatus(marker_ < view_.ListCount() ? view_.ListLine(marker_) : CString());
  const CString name = SpokenSongName(marker_);
  view_.Say(name);
  CString phrase = view_.Listen();
  phrase.Trim();
  bool confirm = settings_.sSpeechConfirm == u"TRUE";
  if (phrase.CompareNoCase(u"play") == 0) {
    if (confirm) {
      view_.Say(u"Play");
      view_.Say(name);
    }
    current_ = marker_;
    PlaySongByIndex(marker_);
  } else if (phrase.CompareNoCase(u"stop") == 0) {
    if (confirm) {
      view_.Say(u"Stop browsing, marker is now set on");
      view_.Say(name);
      view_.Say(u"Returning to current song");
    }
    voiceStop_ = false;
    TogglePlayPause();
  } else {
    return;  // any other phrase: the next tick steps on
  }
  browseArmed_ = browseActive_ = false;
  heard_.commandWord.Empty();
  StopTimer(kTimerBrowse, browseTimer_);
  if (phrase.CompareNoCase(u"stop") == 0 && FSOUND_IsPlaying(channel_)) {
    FMUSIC_SetPaused(module_, true);
    FSOUND_SetPaused(channel_, true);
  }
}

void CPlayer::OnLButtonDown(int x, int y) {
  if (browseActive_) {
    browseActive_ = false;
    current_ = marker_;
    PlaySongByIndex(marker_);
    heard_.commandWord.Empty();
    StopTimer(kTimerBrowse, browseTimer_);
  }
  skin.zonePressed = skin.SkinHitTest(x, y);
  switch (skin.zonePressed) {
    case kZoneVolume: skin.volumeDrag = 1; break;
    case kZonePrevious: skin.previousPressed = 1; break;
    case kZonePlay: skin.playPressed = 1; break;
    case kZoneNext: skin.nextPressed = 1; break;
    case kZoneMarker:
      if (skin.expanded) skin.expanded = 0;
      else skin.markerPressed = 1;
      break;
    default: break;
  }
  view_.Repaint();
}

void CPlayer::OnMouseMove(int x, int y) {
  if (!skin.volumeDrag) return;
  skin.DrawVolumeSlider(x, y, nullptr);
  volume_ = skin.GetSkinVolume();
  FSOUND_SetVolumeAbsolute(channel_, volume_);
  view_.Repaint();
}

void CPlayer::OnLButtonUp(int x, int y) {
  int zone = skin.SkinHitTest(x, y);
  if (zone == skin.zonePressed) {
    switch (zone) {
      case kZonePrevious: PlayPreviousSong(); break;
      case kZonePlay:
        // Only a tap that pauses a playing song keeps voice commands from resuming it; one that starts
        // or resumes the song clears the flag.
        voiceStop_ = SongPlaying() && !FMUSIC_GetPaused(module_) && !FSOUND_GetPaused(channel_);
        TogglePlayPause();
        break;
      case kZoneNext: PlayNextSong(); break;
      case kZoneMarker:
        if (!skin.markerPressed) {
          if (marker_ == current_) return;  // the marker is hidden and nothing else happens
          PlayMarkerSong();
        } else {
          view_.StartHelp(u"Miravelhelp.htm#Main_Contents");
        }
        break;
      default: break;
    }
  }
  FSOUND_SetVolumeAbsolute(channel_, volume_);
  skin.previousPressed = skin.playPressed = skin.nextPressed = skin.markerPressed = skin.volumeDrag = 0;
  view_.Repaint();
}

void CPlayer::Paint(Surface& target) { skin.PaintSkin(target); }

// ---- Hardware keys ----

bool CPlayer::BrowseKey(bool down) {
  if (!browseActive_) return false;
  if (down) {
    current_ = marker_;
    PlaySongByIndex(marker_);
    heard_.commandWord.Empty();
    StopTimer(kTimerBrowse, browseTimer_);
  } else {
    browseActive_ = false;
  }
  return true;
}

void CPlayer::TalkKeyDown() {
  skin.ready = 0;
  view_.Repaint();
  if (FSOUND_IsPlaying(channel_) && !FMUSIC_GetPaused(module_) && !FSOUND_GetPaused(channel_)) {
    FMUSIC_SetPaused(module_, true);
    FSOUND_SetPaused(channel_, true);
  }
}

void CPlayer::WakeDisplay() {
  if (displayOff_) SetDisplayPower(true);
}

void CPlayer::OnPlayerKey(PlayerKey key) {
  switch (key) {
    case PlayerKey::Up: VolumeUp(); break;
    case PlayerKey::Down: VolumeDown(); break;
    case PlayerKey::Left:
      voiceStop_ = false;
      PlayPreviousSong();
      break;
    case PlayerKey::Right:
      voiceStop_ = false;
      PlayNextSong();
      break;
    case PlayerKey::Start:
      voiceStop_ = false;
      TogglePlayPause();
      break;
  }
}
