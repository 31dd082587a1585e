#include "miravel/app/player.h"

#include <cstdlib>
#include <ctime>

#include "compat/base/ticks.h"
#include "miravel/app/device.h"
#include "miravel/app/filefinder.h"

const TCHAR kLoadingText[] = u"Please wait, Loading...";

namespace {
constexpr unsigned kStreamMode = 0x202029;
}

void CPlayer::Sleep(DWORD ms) {
  if (sleep)
    sleep(ms);
  else
    ::Sleep(ms);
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
  CString text(u"The sound system could not be started: ");
  text += CString(std::u16string(miravel::device::FromUtf8(FSOUND_ErrorString(FSOUND_GetError()))));
  view_.MessageBox(text);
  return false;
}

void CPlayer::StartUp() {
  started_ = initialised_ = false;
  view_.SetTitleAndIcon();
  shuffle_ = voiceStop_ = displayOff_ = false;
  autoAdvance_ = true;
  installDir_ = settings_.ReadRegString(u"InstallDir") + u"\\";
  settings_.LoadSettings();
  view_.SetVoiceAnnotation(settings_.sVoiceTypeOption);
  view_.OpenInput();
  if (!view_.SpeechInitialize(installDir_)) view_.MessageBox(u"Speech Recognition Error.  Please restart Miravel");
  view_.CreateMenuBar();
  current_ = marker_ = 0;
  StartSoundLibrary();
  view_.SetStatus(kLoadingText);
  view_.StartTimer(kTimerAdvance, 50);
  advanceTimer_ = static_cast<int>(kTimerAdvance);
  view_.StartTimer(kTimerKeepAwake, 60000);
  skin.SetSkinVolume(128, nullptr);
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
  if (!view_.RecoInitialize()) view_.MessageBox(u"Speech Recognition Error.  Please restart Miravel");
  library_.ScanPlaylists();
  // A name of blanks only (how "all songs" may have been saved) means all songs, like no name.
  CString last = settings_.sLastPlaylist;
  last.Trim();
  const CStringArray* found = nullptr;
  if (!last.IsEmpty()) found = library_.FindPlaylistByName(settings_.sLastPlaylist);
  if (!found) {
    BuildSongList();
    if (songs_.IsEmpty())
      view_.Say(u"Could not find any music files");
    else
      LoadPlaylistSongs(&songs_, nullptr);
  } else {
    LoadPlaylistSongs(found, nullptr);
  }
  CStringArray names;
  names.Copy(library_.GetPlaylistNames());
  names.Append(library_.GetSongNames());
  view_.AddSongNames(names);
  view_.SetStatus(CString());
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
      settings_.SaveSettings();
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
    // A module counts as playing until its end, like a stream.
    if (autoAdvance_ && !FSOUND_IsPlaying(channel_) && !FMUSIC_GetPaused(module_) && !FMUSIC_IsPlaying(module_))
      PlayNextSong();
  }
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
  std::string path = miravel::device::ToCodePage(CurrentList()[index].Str());
  if (path.size() > 256) path.resize(256);
  stream_ = nullptr;
  module_ = FMUSIC_LoadSong(path.c_str());
  if (!module_) stream_ = FSOUND_Stream_OpenFile(path.c_str(), kStreamMode, 0);
  if (!module_ && !stream_) {
    autoAdvance_ = false;
    view_.Say(u"This song can not be loaded");
    return;
  }
  if (module_) {
    int type = FMUSIC_GetType(module_);
    if (type != FMUSIC_TYPE_IT) FMUSIC_SetMasterVolume(module_, 128);
    if (type == FMUSIC_TYPE_MOD || type == FMUSIC_TYPE_S3M) FMUSIC_SetPanSeperation(module_, 0.85f);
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
    skin.playIcon = 0;
    FMUSIC_PlaySong(module_);
    channel_ = FSOUND_Stream_Play(FSOUND_FREE, stream_);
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
  StartAdvanceTimer();
}

void CPlayer::FreeSong() {
  FMUSIC_FreeSong(module_);
  FSOUND_Stream_Close(stream_);
  module_ = nullptr;
  stream_ = nullptr;
  channel_ = -1;
}

void CPlayer::StartLoadedSong() {
  FMUSIC_PlaySong(module_);
  channel_ = FSOUND_Stream_Play(FSOUND_FREE, stream_);
  FSOUND_SetVolumeAbsolute(channel_, skin.GetSkinVolume());
}

void CPlayer::PlaySongByIndex(int index) {
  autoAdvance_ = true;
  if (view_.ListCount() == 0) return;
  skin.playIcon = 0;
  skin.expanded = 0;
  view_.SetStatus(CString());
  view_.Repaint();
  SetCurrent(index);
  FreeSong();
  LoadSongByIndex(current_);
  StartLoadedSong();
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
  StartAdvanceTimer();
  skin.playIcon = 0;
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
    if (before)
      PlayPreviousSong();
    else
      PlayNextSong();
    skin.playIcon = 0;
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

void CPlayer::BuildSongList() {
  current_ = marker_ = 0;
  previousModule_ = module_;
  previousStream_ = stream_;
  songs_.RemoveAll();
  shuffled_.RemoveAll();
  WalkTree(u"\\", u"*.mp3", [this](const CString& path, const CString&) {
    songs_.Add(path);
    shuffled_.Add(path);
  });
  if (songs_.IsEmpty()) return;
  FillListBox();
  Shuffle();
  LoadSongByIndex(current_);
  view_.ListSelect(current_);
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

void CPlayer::SetVolume(int volume) {
  skin.SetSkinVolume(volume, nullptr);
  FSOUND_SetVolumeAbsolute(channel_, volume);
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
  CString line = marker_ < view_.ListCount() ? view_.ListLine(marker_) : CString();
  view_.SetStatus(line);
  CString name = line;
  name.MakeLower();
  name.Replace(u".mp3", u"");
  name.Remove(u'(');
  name.Remove(u')');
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
    return;
  }
  browseArmed_ = browseActive_ = false;
  commandWord.Empty();
  StopTimer(kTimerBrowse, browseTimer_);
  if (phrase.CompareNoCase(u"stop") == 0 && FSOUND_IsPlaying(channel_)) {
    FMUSIC_SetPaused(module_, true);
    FSOUND_SetPaused(channel_, true);
  }
}

void CPlayer::SetDisplayPower(bool on) {
  if (!view_.DisplayPowerSupported()) {
    view_.MessageBox(u"Sorry, your Pocket PC does not support DisplayOff", u"Pocket PC Display Off Feature");
    return;
  }
  view_.SetDisplayPower(on);
  displayOff_ = !on;
}

void CPlayer::OnCommand(UINT id) {
  switch (id) {
    case 1002: TogglePlayPause(); break;
    case 1012: PlayNextSong(); break;
    case 1013: PlayPreviousSong(); break;
    case 1017:
      if (!displayOff_) SetDisplayPower(false);
      break;
    case 32774: ShowAboutBox(); break;
    case 32778: ShowPlaylistDialog(); break;
    case 32782: ToggleShuffle(); break;
    case 32783: ShowCommandDemo(); break;
    case 32784: SetDisplayPower(displayOff_); break;
    case 32785: view_.StartHelp(u"Miravelhelp.htm#Main_Contents"); break;
    case 32786: ShowOptionsDialog(); break;
    default: break;
  }
}

void CPlayer::OnLButtonDown(int x, int y) {
  if (browseActive_) {
    browseActive_ = false;
    current_ = marker_;
    PlaySongByIndex(marker_);
    commandWord.Empty();
    StopTimer(kTimerBrowse, browseTimer_);
  }
  skin.zonePressed = skin.SkinHitTest(x, y);
  switch (skin.zonePressed) {
    case kZoneVolume: skin.volumeDrag = 1; break;
    case kZonePrevious: skin.previousPressed = 1; break;
    case kZonePlay: skin.playPressed = 1; break;
    case kZoneNext: skin.nextPressed = 1; break;
    case kZoneMarker:
      if (skin.expanded)
        skin.expanded = 0;
      else
        skin.markerPressed = 1;
      break;
    default: break;
  }
  view_.Repaint();
}

void CPlayer::OnMouseMove(int x, int y) {
  if (!skin.volumeDrag) return;
  skin.DrawVolumeSlider(x, y, nullptr);
  FSOUND_SetVolumeAbsolute(channel_, skin.GetSkinVolume());
  view_.Repaint();
}

void CPlayer::OnLButtonUp(int x, int y) {
  int zone = skin.SkinHitTest(x, y);
  if (zone == skin.zonePressed) {
    switch (zone) {
      case kZonePrevious: PlayPreviousSong(); break;
      case kZonePlay:
        voiceStop_ = !FMUSIC_GetPaused(module_) && !FSOUND_GetPaused(channel_);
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
  FSOUND_SetVolumeAbsolute(channel_, skin.GetSkinVolume());
  skin.previousPressed = skin.playPressed = skin.nextPressed = skin.markerPressed = skin.volumeDrag = 0;
  view_.Repaint();
}

void CPlayer::Paint(Surface& target) { skin.PaintSkin(target); }

// ---- The menu commands' dialogs ----

void CPlayer::ShowPlaylistDialog() {
  PlaylistDialogRun run;
  run.newPlaylistDirectory = installDir_;
  run.currentPlaylist = settings_.sLastPlaylist;
  INT_PTR result = view_.RunPlaylistDialog(run);
  if (result == IDCANCEL) {
    view_.SetStatus(CString());
    return;
  }
  if (result == IDOK) {
    settings_.sLastPlaylist = run.currentPlaylist;
    settings_.SaveSettings();
    if (!run.playlists.IsEmpty()) {  // the all-songs entry
      delete run.playlists[0];
      run.playlists.RemoveAt(0);
    }
    view_.SetStatus(kLoadingText);
    view_.RedrawNow();
    if (!run.noSongs) {
      LoadPlaylistSongs(&run.chosenSongs, &run.playlists);
      started_ = false;
      TogglePlayPause();
    }
  }
  view_.ListSelect(current_);
  FSOUND_SetVolumeAbsolute(channel_, skin.GetSkinVolume());
  view_.SetStatus(CString());
  view_.RedrawNow();
}

void CPlayer::ShowOptionsDialog() {
  INT_PTR result = view_.RunOptionsDialog(settings_);
  if (result == IDOK) {
    settings_.SaveSettings();
    view_.SetVoiceAnnotation(settings_.sVoiceTypeOption);
  }
  if (result != IDCANCEL) view_.Repaint();
}

void CPlayer::ShowAboutBox() { view_.RunAboutDialog(settings_.ReadRegString(u"InstallDir") + u"\\"); }

void CPlayer::ShowCommandDemo() {
  struct Demo {
    const char16_t* spoken;
    const char16_t* word;
  };
  static const Demo kDemos[] = {
      {u"Play", u"play"},
      {u"stop", u"stop"},
      {u"next", u"next"},
      {u"back", u"back"},
      {u"volume `4 up", u"volumeup"},
      {u"volume `4 down", u"volumedown"},
      {u"`4 Song Name", u"filename"},
      {u"browse `4 songs", u"browsesongs"},
      {u"repeat", u"repeat"},
      {u"shuffle", u"shuffle"},
  };
  for (;;) {
    int choice = -1;
    INT_PTR result = view_.RunCommandListDialog(choice);
    if (result == IDCANCEL) break;
    if (result == IDOK && choice != -1 && choice != 11 && FSOUND_IsPlaying(channel_) && !FMUSIC_GetPaused(module_) &&
        !FSOUND_GetPaused(channel_)) {
      FMUSIC_SetPaused(module_, true);
      FSOUND_SetPaused(channel_, true);
    }
    view_.RedrawNow();
    view_.Repaint();
    bool confirm = settings_.sSpeechConfirm == u"TRUE";
    settings_.sSpeechConfirm = u"FALSE";  // the demonstration speaks no confirmation
    if (choice >= 1 && choice <= 10) {
      const Demo& demo = kDemos[choice - 1];
      view_.Say(demo.spoken);
      commandWord = demo.word;
      PerformVoiceCommand();
      commandWord.Empty();
    } else if (choice == 11) {
      commandWord.Empty();
      view_.StartHelp(u"Miravelhelp.htm#AllCommands");
    }
    // Whatever text it held before, the setting comes back as one of the two flags.
    settings_.sSpeechConfirm = confirm ? u"TRUE" : u"FALSE";
    view_.Repaint();
    if (choice == -1 || choice == 11) break;
  }
}

// ---- Spoken commands ----

CString CPlayer::SpokenSongName(int index) const {
  CString name = index >= 0 && index < view_.ListCount() ? view_.ListLine(index) : CString();
  name.MakeLower();
  name.Replace(u".mp3", u"");
  name.Remove(u'(');
  name.Remove(u')');
  return name;
}

void CPlayer::MoveMarker(int step) {
  int n = view_.ListCount();
  if (step > 0) marker_ = n == 0 || marker_ + 1 >= n ? 0 : marker_ + 1;
  else marker_ = marker_ - 1 < 0 ? n - 1 : marker_ - 1;
  if (marker_ != current_) skin.expanded = 1;
  view_.SetStatus(marker_ >= 0 && marker_ < n ? view_.ListLine(marker_) : CString());
  view_.Repaint();
  view_.Say(SpokenSongName(marker_));
}

void CPlayer::LoadSpecificSong() {
  CString request = phraseText;
  request.Replace(u"load ", u"");
  request.Replace(u"open ", u"");
  request.Trim();
  if (request.Find(u"play list") >= 0) {
    view_.SetStatus(kLoadingText);
    skin.expanded = 0;
    view_.Repaint();
    RequestPlaylist(request);
    return;
  }
  request += u".mp3";
  const CStringArray& list = CurrentList();
  for (int i = 0; i < list.GetSize(); ++i) {
    CString path = list[i];
    path.MakeLower();
    if (path.Find(request) < 0) continue;
    current_ = marker_ = i;
    FreeSong();
    LoadSongByIndex(current_);
    FMUSIC_PlaySong(module_);
    channel_ = FSOUND_Stream_Play(FSOUND_FREE, stream_);
    if (advanceTimer_ == -1) {
      StartAdvanceTimer();
      started_ = true;
    }
    FSOUND_SetVolumeAbsolute(channel_, skin.GetSkinVolume());
    view_.ListSelect(current_);
    view_.ListRedraw();
    skin.playIcon = 0;
    skin.expanded = 0;
    view_.SetStatus(CString());
    view_.Repaint();
    voiceStop_ = false;
    return;
  }
  view_.Say(u"Can not find the song you requested");
}

void CPlayer::PerformVoiceCommand() {
  skin.ready = 1;
  view_.Repaint();
  bool resume = true;
  CString word = commandWord;
  word.Trim();
  if (word.IsEmpty()) {
    view_.Say(settings_.sTryAgainText);
  } else {
    if (settings_.sSpeechConfirm == u"TRUE") view_.Say(phraseText);
    auto is = [&](const char16_t* w) { return word.CompareNoCase(w) == 0; };
    // The first five are each tested; of the rest at most one runs.
    if (is(u"showplaylist")) ShowPlaylistDialog();
    if (is(u"shuffle")) ToggleShuffle();
    if (is(u"turnoffscreen") && !displayOff_) SetDisplayPower(false);
    if (is(u"turnonscreen") && displayOff_) SetDisplayPower(true);
    if (is(u"goodbye")) view_.PostQuit();
    if (is(u"play")) {
      PlayMarkerSong();
      resume = false;
    } else if (is(u"stop")) {
      skin.playIcon = 1;
      skin.expanded = 0;
      view_.SetStatus(CString());
      view_.Repaint();
      voiceStop_ = true;
      resume = false;
    } else if (is(u"next") || is(u"back")) {
      if (!started_) TogglePlayPause();
      if (is(u"next"))
        PlayNextSong();
      else
        PlayPreviousSong();
      voiceStop_ = false;
      resume = false;
    } else if (is(u"repeat")) {
      if (current_ > 0) {
        --current_;
        PlayNextSong();
      } else {
        current_ = 1;
        PlayPreviousSong();
      }
      voiceStop_ = false;
      resume = false;
    } else if (is(u"volumemax")) {
      SetVolume(255);
    } else if (is(u"volumemin")) {
      SetVolume(0);
    } else if (is(u"volumeup")) {
      VolumeUp();
    } else if (is(u"volumedown")) {
      int v = skin.GetSkinVolume() - 40;
      SetVolume(v < 1 ? 0 : v);
    } else if (is(u"filename")) {
      view_.Say(SpokenSongName(current_));
    } else if (is(u"markername")) {
      view_.Say(SpokenSongName(marker_));
    } else if (is(u"browseplaylist") || is(u"browsesongs")) {
      StartBrowse();
    } else if (is(u"playlistname")) {
      if (settings_.sLastPlaylist.IsEmpty()) {
        view_.Say(u"not loaded");
      } else {
        CString name = FileNamePart(settings_.sLastPlaylist);
        name.MakeLower();
        name.Replace(u".asx", u"");
        name.Remove(u'(');
        name.Remove(u')');
        view_.Say(name);
      }
    } else if (is(u"nextfile")) {
      MoveMarker(1);
    } else if (is(u"previousfile")) {
      MoveMarker(-1);
    } else if (is(u"cancel")) {
      marker_ = current_;
      view_.SetStatus(CString());
      skin.expanded = 0;
      view_.Repaint();
    } else if (is(u"loadspecificsong")) {
      LoadSpecificSong();
    }
  }
  commandWord.Empty();
  if (resume && (FMUSIC_GetPaused(module_) || FSOUND_GetPaused(channel_)) && !voiceStop_) TogglePlayPause();
}

// ---- Hardware keys ----

bool CPlayer::BrowseKey(bool down) {
  if (!browseActive_) return false;
  if (down) {
    current_ = marker_;
    PlaySongByIndex(marker_);
    commandWord.Empty();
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
    case PlayerKey::Up: SetVolume(std::min(255, skin.GetSkinVolume() + 40)); break;
    case PlayerKey::Down: {
      int volume = skin.GetSkinVolume() - 40;
      SetVolume(volume < 1 ? 0 : volume);
      break;
    }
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
