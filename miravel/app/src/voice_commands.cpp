// The player's spoken commands: the table of commands, and carrying out the command word with its
// spoken replies.
#include "miravel/app/voice_commands.h"

#include <vector>

#include "compat/base/hosttext.h"
#include "compat/soundlib/soundlib.h"
#include "miravel/app/filefinder.h"
#include "miravel/app/player.h"

namespace {

// How the player says a song's or a playlist's name: its file name in lower case, without its extension and
// brackets.
CString spokenName(CString fileName, const char16_t* extension) {
  fileName.MakeLower();
  fileName.Replace(extension, u"");
  fileName.Remove(u'(');
  fileName.Remove(u')');
  return fileName;
}

}  // namespace

CString CPlayer::SpokenSongName(int index) const {
  return spokenName(index >= 0 && index < view_.ListCount() ? view_.ListLine(index) : CString(), u".mp3");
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
// them as words when the pronunciation is made, so nothing of the name is matched by sound. A name's byte
// that is no UTF-8 was given to the recognizer as the code page's character (readableText), and is
// compared so.
void CPlayer::LoadSpecificSong(const CString& phrase) {
  CString request = phrase;
  request.Trim();
  // Only the command word in front goes, the one the phrase begins with: a title may hold "load " or
  // "open " itself, at its start too ("load open road").
  for (const char16_t* command : {u"load ", u"open "})
    if (request.Find(command) == 0) {
      request = request.Mid(CString(command).GetLength());
      break;
    }
  request.Trim();
  if (request.Find(u"play list") >= 0) {
    view_.SetStatus(kLoadingText);
    skin.expanded = 0;
    view_.Repaint();
    RequestPlaylist(request);
    return;
  }
  const CStringArray& list = CurrentList();
  const std::u16string heard = orv::base::readableText(request.Str());
  for (int i = 0; i < list.GetSize(); ++i) {
    if (orv::base::readableText(MakeSpokenName(list[i]).Str()) != heard) continue;
    current_ = marker_ = i;
    if (advanceTimer_ == -1) started_ = true;  // the start also starts the timer that moves on
    FreeSong();
    LoadSongByIndex(current_);
    StartLoadedSong();
    view_.ListSelect(current_);
    view_.ListRedraw();
    skin.playIcon = NothingLoaded();  // silence is not shown as playing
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
  CString word = heard_.commandWord;
  word.Trim();
  if (word.IsEmpty()) {
    view_.Say(settings_.sTryAgainText);
  } else {
    if (settings_.sSpeechConfirm == u"TRUE") view_.Say(heard_.phraseText);
    const VoiceCommand* command = VoiceCommandForWord(word);
    if (command && command->perform) resume = command->perform(*this, HeardCommand{command->code, heard_.phraseText});
  }
  heard_.commandWord.Empty();
  if (resume && (FMUSIC_GetPaused(module_) || FSOUND_GetPaused(channel_)) && !voiceStop_) TogglePlayPause();
}

// One row a command, in the order a result's codes are looked for. A handler returns false when the
// command leaves playback as it is (the talk key paused it; the commands that play or stop decide).
std::span<const VoiceCommand> CPlayer::CommandTable() {
  using P = CPlayer;
  using H = const HeardCommand&;
  static const VoiceCommand table[] = {
      {50004, u"goodbye",
       [](P& p, H) {
         p.view_.PostQuit();
         return true;
       }},
      {kCodeTryAgain, nullptr, nullptr},
      {1000, u"showplaylist",
       [](P& p, H) {
         p.ShowPlaylistDialog();
         return true;
       }},
      {1001, u"play",
       [](P& p, H) {
         p.PlayMarkerSong();
         return false;
       }},
      {1002, u"stop",
       [](P& p, H) {
         p.skin.playIcon = 1;
         p.skin.expanded = 0;
         p.view_.SetStatus(CString());
         p.view_.Repaint();
         p.voiceStop_ = true;
         return false;
       }},
      {1003, u"next", [](P& p, H) { return p.StepSong(1); }},
      {1004, u"back", [](P& p, H) { return p.StepSong(-1); }},
      {1005, u"shuffle",
       [](P& p, H) {
         p.ToggleShuffle();
         return true;
       }},
      {1008, u"turnoffscreen",
       [](P& p, H) {
         if (!p.displayOff_) p.SetDisplayPower(false);
         return true;
       }},
      {1009, u"turnonscreen",
       [](P& p, H) {
         if (p.displayOff_) p.SetDisplayPower(true);
         return true;
       }},
      {1010, u"repeat",
       [](P& p, H) {
         // The current song again from its beginning.
         if (p.current_ > 0) {
           --p.current_;
           p.PlayNextSong();
         } else {
           p.current_ = 1;
           p.PlayPreviousSong();
         }
         p.voiceStop_ = false;
         return false;
       }},
      {1011, u"volumemax",
       [](P& p, H) {
         p.SetVolume(255);
         return true;
       }},
      {1012, u"volumemin",
       [](P& p, H) {
         p.SetVolume(0);
         return true;
       }},
      {1013, u"volumeup",
       [](P& p, H) {
         p.VolumeUp();
         return true;
       }},
      {1014, u"volumedown",
       [](P& p, H) {
         p.VolumeDown();
         return true;
       }},
      {1015, u"filename",
       [](P& p, H) {
         p.view_.Say(p.SpokenSongName(p.current_));
         return true;
       }},
      {1016, u"nextfile",
       [](P& p, H) {
         p.MoveMarker(1);
         return true;
       }},
      {1017, u"previousfile",
       [](P& p, H) {
         p.MoveMarker(-1);
         return true;
       }},
      {1018, u"cancel",
       [](P& p, H) {
         p.marker_ = p.current_;
         p.view_.SetStatus(CString());
         p.skin.expanded = 0;
         p.view_.Repaint();
         return true;
       }},
      {1019, u"markername",
       [](P& p, H) {
         p.view_.Say(p.SpokenSongName(p.marker_));
         return true;
       }},
      {2000, u"loadspecificsong",
       [](P& p, H heard) {
         p.LoadSpecificSong(heard.phrase);
         return true;
       }},
      {1020, u"browseplaylist",
       [](P& p, H) {
         p.StartBrowse();
         return true;
       }},
      {1021, u"browsesongs",
       [](P& p, H) {
         p.StartBrowse();
         return true;
       }},
      {1022, u"playlistname",
       [](P& p, H) {
         p.SayPlaylistName();
         return true;
       }},
  };
  return table;
}

bool CPlayer::StepSong(int step) {
  if (!started_) TogglePlayPause();
  if (step > 0) PlayNextSong();
  else PlayPreviousSong();
  voiceStop_ = false;
  return false;
}

void CPlayer::SayPlaylistName() {
  if (settings_.sLastPlaylist.IsEmpty()) {
    view_.Say(u"not loaded");
    return;
  }
  view_.Say(spokenName(FileNamePart(settings_.sLastPlaylist), u".asx"));
}

std::span<const VoiceCommand> VoiceCommands() { return CPlayer::CommandTable(); }

std::span<const EsrCommandCode> CommandSearchList() {
  static const std::vector<EsrCommandCode> codes = [] {
    std::vector<EsrCommandCode> list;
    for (const VoiceCommand& command : VoiceCommands()) list.push_back(command.code);
    return list;
  }();
  return codes;
}

const VoiceCommand* VoiceCommandForWord(const CString& word) {
  CString trimmed = word;
  trimmed.Trim();
  for (const VoiceCommand& command : VoiceCommands())
    if (command.word && trimmed.CompareNoCase(command.word) == 0) return &command;
  return nullptr;
}
