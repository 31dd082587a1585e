// The player's menu commands: the command dispatch, the display switch and the dialogs the menu opens.
#include "compat/soundlib/soundlib.h"
#include "miravel/app/player.h"

// displayOff_ changes only when the display can be switched, because OnClose and WakeDisplay go by
// it to decide whether to turn the display on again.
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
      // This command only turns the display off. 32784 switches it either way, since displayOff_
      // is just the power state wanted next: true while the display is off.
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
    KeepSettings();
    if (!run.playlists.IsEmpty()) {  // the all-songs entry
      // The array holds bare pointers, so the entry is deleted before its slot goes.
      delete run.playlists[0];
      run.playlists.RemoveAt(0);
    }
    view_.SetStatus(kLoadingText);
    view_.RedrawNow();
    if (!run.noSongs) {
      LoadPlaylistSongs(&run.chosenSongs, &run.playlists);
      // LoadPlaylistSongs loads the first song without starting it; TogglePlayPause does that, or
      // returns at once when the list is empty.
      started_ = false;
      TogglePlayPause();
    }
  }
  view_.ListSelect(current_);
  FSOUND_SetVolumeAbsolute(channel_, volume_);
  view_.SetStatus(CString());
  view_.RedrawNow();
}

void CPlayer::ShowOptionsDialog() {
  INT_PTR result = view_.RunOptionsDialog(settings_);
  if (result == IDOK) {
    // KeepSettings reports a failed save itself, so the chosen voice takes effect for this run
    // either way.
    KeepSettings();
    view_.SetVoiceAnnotation(settings_.sVoiceTypeOption);
  }
  if (result != IDCANCEL) view_.Repaint();
}

void CPlayer::ShowAboutBox() { view_.RunAboutDialog(settings_.ReadRegString(u"InstallDir") + u"\\"); }

void CPlayer::ShowCommandDemo() {
  struct Demo {
    const char16_t* spoken;
    EsrCommandCode command;  // the command it demonstrates
  };
  // Choice N of the list is row N - 1, so choice 5 says "volume `4 up". The codes are those of
  // voice commands, not the ids of OnCommand: 1002 is "stop" here and play or pause there.
  static const Demo kDemos[] = {
      {u"Play", 1001},         {u"stop", 1002},           {u"next", 1003},         {u"back", 1004},
      {u"volume `4 up", 1013}, {u"volume `4 down", 1014}, {u"`4 Song Name", 1015}, {u"browse `4 songs", 1021},
      {u"repeat", 1010},       {u"shuffle", 1005},
  };
  for (;;) {
    int choice = -1;
    INT_PTR result = view_.RunCommandListDialog(choice);
    if (result == IDCANCEL) break;
    // A sounding song is paused before the phrase is spoken; -1 and 11 speak no phrase and leave
    // it playing.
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
      heard_.commandWord = CommandWordForCode(demo.command);
      PerformVoiceCommand();
      // Emptied so that the demonstrated word is not left behind as one heard.
      heard_.commandWord.Empty();
    } else if (choice == 11) {
      heard_.commandWord.Empty();
      view_.StartHelp(u"Miravelhelp.htm#AllCommands");
    }
    // Whatever text it held before, the setting comes back as one of the two flags.
    settings_.sSpeechConfirm = confirm ? u"TRUE" : u"FALSE";
    view_.Repaint();
    // After any other choice the list is shown again, until it is cancelled.
    if (choice == -1 || choice == 11) break;
  }
}
