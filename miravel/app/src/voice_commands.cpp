// The player's spoken commands: carrying out the command word with its spoken replies.
#include "compat/soundlib/soundlib.h"
#include "miravel/app/filefinder.h"
#include "miravel/app/player.h"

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

// The recognizer hands back a song-name word with the very text the player gave it (the song's spoken
// name, MakeSpokenName): the request is matched against that name, whole. Signs in a file name stay in
// that text (brackets go; digits, "&", "#", "+" and the rest stay) and the speech output's rules say
// them as words when the pronunciation is made, so nothing of the name is matched by sound.
void CPlayer::LoadSpecificSong() {
  CString request = phraseText;
  request.Trim();
  // Only the command word in front goes: a title may hold "load " or "open " itself.
  for (const char16_t* command : {u"load ", u"open "})
    if (request.Find(command) == 0) request = request.Mid(CString(command).GetLength());
  request.Trim();
  if (request.Find(u"play list") >= 0) {
    view_.SetStatus(kLoadingText);
    skin.expanded = 0;
    view_.Repaint();
    RequestPlaylist(request);
    return;
  }
  const CStringArray& list = CurrentList();
  for (int i = 0; i < list.GetSize(); ++i) {
    if (MakeSpokenName(list[i]) != request) continue;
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
    if (is(u"goodbye")) {
      SaveVolume();  // the program ends without its close
      view_.PostQuit();
    }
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
      if (is(u"next")) PlayNextSong();
      else PlayPreviousSong();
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
