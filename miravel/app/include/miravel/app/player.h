// The player proper: the song list and its shuffled twin, loading and playing songs through the
// sound library, next/previous, automatic advance, shuffle, volume, playlist loads, browse mode,
// the start-up stages, the timers, the skin taps and the close. The dialog that shows it is a
// PlayerView.
#pragma once

#include <functional>
#include <string>

#include "compat/mfc/cstring.h"
#include "compat/soundlib/soundlib.h"
#include "compat/ui/ui.h"
#include "miravel/app/playlist.h"
#include "miravel/app/settings.h"
#include "miravel/app/skin.h"
#include "miravel/app/voice_commands.h"

// One run of the playlist manager: what the player gives it and what it gives back.
struct PlaylistDialogRun {
  PlaylistDialogRun() = default;
  PlaylistDialogRun(const PlaylistDialogRun&) = delete;
  PlaylistDialogRun& operator=(const PlaylistDialogRun&) = delete;
  ~PlaylistDialogRun() {
    for (CObject* p : playlists) delete p;
  }
  CString newPlaylistDirectory;  // in: where new playlists are made
  CString currentPlaylist;       // in and out: the playlist's name
  CStringArray chosenSongs;      // out: the chosen list's song paths
  CObArray playlists;            // out: CPlaylist objects, the all-songs entry first (owned here)
  bool noSongs = false;          // out: the device holds no song
};

// What the player asks of the dialog around it and of the speech side.
class PlayerView {
 public:
  virtual ~PlayerView() = default;
  // The song list box (control 1020).
  virtual void ListReset() = 0;
  virtual void ListAdd(const CString& line) = 0;
  virtual int ListCount() const = 0;
  virtual CString ListLine(int index) const = 0;
  virtual int ListSelection() const = 0;
  virtual void ListSelect(int index) = 0;
  virtual void ListRedraw() {}
  virtual void FitListWidth() {}
  // The status text (control 1030) and the whole dialog.
  virtual void SetStatus(const CString& text) = 0;
  virtual CString Status() const = 0;
  virtual void Repaint() {}
  virtual void StartTimer(UINT id, UINT milliseconds) = 0;
  virtual void StopTimer(UINT id) = 0;
  virtual void MessageBox(const CString& text, const CString& title = CString()) = 0;
  // Sets the check mark of the shuffle item; false when the menu bar has no "&Tools" menu.
  virtual bool CheckShuffleItem(bool checked) = 0;
  virtual void StartHelp(LPCTSTR page) = 0;
  virtual bool DisplayPowerSupported() = 0;
  virtual void SetDisplayPower(bool on) = 0;
  virtual void HideInputPanel() {}
  virtual void KeepAwake() {}
  virtual void PostQuit() {}
  // Start-up and close steps of the dialog around the player.
  virtual void SetTitleAndIcon() {}
  virtual void OpenInput() {}
  virtual void CloseInput() {}
  virtual void CreateMenuBar() {}
  // Draws the status text and the list at once rather than when the dialog is next idle.
  virtual void RedrawNow() {}
  // The dialogs of the menu commands; each runs modally and returns its result. One that cannot be
  // shown returns IDCANCEL.
  virtual INT_PTR RunPlaylistDialog(PlaylistDialogRun&) { return IDCANCEL; }
  virtual INT_PTR RunOptionsDialog(CSettings&) { return IDCANCEL; }
  virtual INT_PTR RunAboutDialog(const CString& /*pictureDirectory*/) { return IDCANCEL; }
  // The voice command list: the command chosen (1 to 11, or -1 for none) in `choice`.
  virtual INT_PTR RunCommandListDialog(int& /*choice*/) { return IDCANCEL; }
  // The speech side.
  virtual void Say(const CString& text) = 0;
  virtual CString Listen() { return CString(); }  // the phrase heard, trimmed
  virtual void RemoveSongNames(const CStringArray& names) = 0;
  virtual void AddSongNames(const CStringArray& names) = 0;
  virtual void SetVoiceAnnotation(const CString&) {}
  virtual bool SpeechInitialize(const CString& /*dataDirectory*/) { return true; }
  // Why SpeechInitialize failed, when it can say (a speech data file that is missing); else empty.
  virtual CString SpeechFailure() const { return CString(); }
  virtual bool RecoInitialize() { return true; }
  virtual bool RecoUninitialize() { return true; }
  virtual bool SpeechUninitialize() { return true; }
};

// Timer ids of the main dialog.
constexpr UINT kTimerAdvance = 1;
constexpr UINT kTimerKeepAwake = 333333;
constexpr UINT kTimerBrowse = 9876;
constexpr UINT kTimerBrowseGuard = 6789;
constexpr UINT kTimerPlaylistLoad = 12345;

extern const TCHAR kLoadingText[];

class CPlayer {
 public:
  // `heard` is where the speech side leaves each utterance's command word and phrase; without it the
  // player keeps its own.
  explicit CPlayer(PlayerView& view) : view_(view), heard_(ownHeard_) {}
  CPlayer(PlayerView& view, Utterance& heard) : view_(view), heard_(heard) {}
  virtual ~CPlayer() = default;

  // Start-up: the install directory and the settings, the speech side, the menu bar, the sound
  // library (11 attempts 100 ms apart, then a message box) and the timers (OnInitDialog); the rest
  // runs on the first timer tick.
  void StartUp();
  bool StartSoundLibrary();
  void FirstTick();
  void OnTimer(UINT id);
  void OnClose();

  // Loads the song at the index of the current list. One that cannot be loaded clears auto-advance and
  // is named in the reply that says so.
  void LoadSongByIndex(int index);
  void TogglePlayPause();
  void PlaySongByIndex(int index);
  void PlayNextSong() { PlaySongByIndex(++current_); }
  void PlayPreviousSong() { PlaySongByIndex(--current_); }
  void PlaySelectedSong();
  void PlayMarkerSong();  // the spoken "play": the song under the marker
  // Lists every song on the device; returns the first folder or song that its search passed over, with
  // why ("" when none was).
  std::string BuildSongList();
  void LoadPlaylistSongs(const CStringArray* songs, const CObArray* playlists);
  void ToggleShuffle();
  void SetVolume(int volume);
  void VolumeUp() { SetVolume(std::min(255, volume_ + 40)); }
  void VolumeDown() { SetVolume(std::max(0, volume_ - 40)); }
  int Volume() const { return volume_; }      // what the songs play at, 0 to 255
  void RequestPlaylist(const CString& name);  // a spoken playlist request, loaded on a timer
  void StartBrowse();
  void BrowseStep();
  void OnCommand(UINT id);
  void SetDisplayPower(bool on);
  void StartHelp(LPCTSTR page) { view_.StartHelp(page); }

  // The menu commands' dialogs.
  void ShowPlaylistDialog();
  void ShowOptionsDialog();
  void ShowAboutBox();
  void ShowCommandDemo();
  // Carries out the command word (and clears it), with the spoken replies.
  virtual void PerformVoiceCommand();

  // Hardware keys. A key pressed during browse mode plays the marked song and ends browsing; its
  // release ends browse mode. Returns whether browse mode saw the key.
  bool BrowseKey(bool down);
  // The talk key went down: the skin shows that it listens and playback pauses.
  void TalkKeyDown();
  // Switches the display back on if it is off.
  void WakeDisplay();
  // A player key released: volume, previous, next, play/pause (the key list's roles).
  enum class PlayerKey { Up, Down, Left, Right, Start };
  void OnPlayerKey(PlayerKey key);

  // Stylus on the dialog's client area.
  void OnLButtonDown(int x, int y);
  void OnMouseMove(int x, int y);
  void OnLButtonUp(int x, int y);
  void Paint(Surface& target);

  const CString& InstallDirectory() const { return installDir_; }
  const CStringArray& Songs() const { return songs_; }
  const CStringArray& Shuffled() const { return shuffled_; }
  const CStringArray& CurrentList() const { return shuffle_ ? shuffled_ : songs_; }
  int Current() const { return current_; }
  int Marker() const { return marker_; }
  bool Initialised() const { return initialised_; }
  bool ShuffleOn() const { return shuffle_; }
  bool AutoAdvance() const { return autoAdvance_; }
  bool DisplayOff() const { return displayOff_; }
  bool VoiceStop() const { return voiceStop_; }
  int Channel() const { return channel_; }
  CSongLibrary& Library() { return library_; }
  CSettings& Settings() { return settings_; }

  CSkinWnd skin;
  // The command word the next PerformVoiceCommand carries out and the phrase heard.
  Utterance& Heard() { return heard_; }
  // Replaced by tests so that the retries and the close take no time.
  std::function<void(DWORD)> sleep;

 private:
  int Wrap(int index) const;
  void SetCurrent(int index) { current_ = marker_ = Wrap(index); }
  void FillListBox();
  void Shuffle();
  void FreeSong();
  void StartLoadedSong();
  bool NothingLoaded() const { return !module_ && !stream_; }
  // The song at the index could not be loaded (or read: `readError`, an errno value, told on standard
  // error): said, and nothing moves on from it by itself.
  void RefuseSong(int index, int readError);
  // The sound output went away or came back: a song that plays is paused while it is away, and the status
  // line says so.
  void FollowSoundOutput();
  bool SongPlaying();
  void PauseIfPlaying();
  void StartAdvanceTimer();
  void StopTimer(UINT id, int& timerId);
  void Sleep(DWORD ms);
  CString SpokenSongName(int index) const;
  void MoveMarker(int step);
  void LoadSpecificSong(const CString& phrase);
  // "next" (step 1) and "back" (-1); false: playback is as the step left it.
  bool StepSong(int step);
  void SayPlaylistName();
  // The spoken commands, each with what it does here (VoiceCommands() hands them out).
  static std::span<const VoiceCommand> CommandTable();
  friend std::span<const VoiceCommand> VoiceCommands();
  // Saves the settings; settings that cannot be saved are told (a box, standard error).
  void KeepSettings();
  void TellUnsavedSettings();

  Utterance ownHeard_;
  PlayerView& view_;
  Utterance& heard_;
  CSongLibrary library_;
  CSettings settings_;
  CStringArray songs_;
  CStringArray shuffled_;
  int advanceTimer_ = -1;
  int playlistTimer_ = -1;
  int browseTimer_ = -1;
  int browseGuardTimer_ = -1;
  int current_ = 0;
  int marker_ = 0;
  bool shuffle_ = false;
  bool displayOff_ = false;
  bool started_ = false;
  bool voiceStop_ = false;
  bool initialised_ = false;
  bool autoAdvance_ = true;
  bool browseArmed_ = false;
  bool browseActive_ = false;
  bool soundOutputLost_ = false;
  int volume_ = 0;
  CString pendingPlaylist_;
  CString installDir_;

  FMUSIC_MODULE* module_ = nullptr;
  FSOUND_STREAM* stream_ = nullptr;
  int channel_ = -1;
  FMUSIC_MODULE* previousModule_ = nullptr;
  FSOUND_STREAM* previousStream_ = nullptr;
};
