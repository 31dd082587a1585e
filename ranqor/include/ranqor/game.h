// The game object's state and behaviour apart from drawing: screens, tap targets, settings, the per-frame
// work of the play screen. Taps arrive on the user-interface thread and frames on the frame thread; every
// entry point takes the game's lock, so a tap cannot interleave with the computer's move.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "ranqor/opponent.h"
#include "ranqor/rules.h"

namespace ranqor {

enum ScreenState : std::int32_t {
  Title = 1,
  Deployment = 2,
  Play = 3,
  HowToPlay = 4,
  Settings = 5,
  About = 6,
  Quit = 7,
  Results = 8,
};

enum BoardStyle : std::int32_t { Pieces = 0, Wood = 1, Marble = 2 };

struct HitRect {
  int left, top, right, bottom;
  bool contains(int x, int y) const { return left <= x && x < right && top <= y && y < bottom; }
};

// Tap rectangles in logical pixels of the 240 x 320 screen.
namespace hit {
constexpr HitRect titleStart{50, 110, 200, 135};
constexpr HitRect titleHowToPlay{50, 136, 200, 160};
constexpr HitRect titleSettings{50, 161, 200, 185};
constexpr HitRect titleAbout{50, 186, 200, 210};
constexpr HitRect titleQuit{50, 211, 200, 235};
constexpr HitRect start{10, 270, 70, 285};
constexpr HitRect abort{70, 270, 130, 285};
constexpr HitRect helpToggle{170, 270, 190, 285};
constexpr HitRect soundToggle{190, 270, 210, 285};
constexpr HitRect minimise{210, 270, 230, 285};
constexpr HitRect pagePrevious{175, 0, 195, 25};
constexpr HitRect pageNext{195, 0, 215, 25};
constexpr HitRect pageBack{215, 0, 240, 25};
constexpr HitRect limitMinus{20, 126, 40, 146};
constexpr HitRect limitPlus{50, 126, 70, 146};
constexpr HitRect skillTraining{70, 83, 175, 104};
constexpr HitRect skillExpert{70, 104, 175, 125};
constexpr HitRect skillBlitzkrieg{70, 125, 175, 145};
constexpr HitRect style0{70, 180, 175, 200};
constexpr HitRect style1{70, 200, 175, 223};
constexpr HitRect style2{70, 223, 175, 245};
constexpr HitRect settingsAccept{195, 0, 215, 25};
constexpr HitRect settingsCancel{215, 0, 240, 25};
constexpr HitRect aboutBack{215, 0, 240, 25};
constexpr HitRect resultsBanner{10, 45, 230, 105};
inline HitRect square(int n) { return {30 * (n % 8), 30 * (n / 8), 30 * (n % 8) + 30, 30 * (n / 8) + 30}; }
}  // namespace hit

// The five settings as stored; a value is present only when it was read as a 32-bit number.
struct StoredSettings {
  std::optional<std::uint32_t> onlineHelp, soundFX, skills, board, blitz;
};

// The five settings as the game keeps them (the flags 1 or 0).
struct SettingValues {
  std::uint32_t onlineHelp = 0, soundFX = 0, skills = 0, board = 0, blitz = 0;
};

// Where the settings live between runs (the registry key HKEY_CURRENT_USER\Software\Ranqor\Settings).
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  virtual StoredSettings load() = 0;
  // Writes all five values; answers 0 or the store's error.
  virtual long save(const SettingValues& values) = 0;
  // After `load`: why the stored settings cannot be read ("" when they can); they cannot be kept then
  // either. Names the file and the fault.
  virtual std::string readProblem() const { return {}; }
  // Why the last `save` failed ("" when it wrote all five values). Names the file and the fault.
  virtual std::string saveProblem() const { return {}; }
};

// What the game asks of the application around it.
class GameHost {
 public:
  virtual ~GameHost() = default;
  virtual void requestQuit() = 0;
  virtual void requestSuspend() = 0;
  // The platform's millisecond tick count, which seeds the random generator for each deployment and
  // for each random move of the computer.
  virtual std::uint32_t tickMilliseconds() = 0;
};

constexpr std::int32_t kBlitzMin = 10;
constexpr std::int32_t kBlitzMax = 50;

class Game {
 public:
  Game(SoundService& sounds, GameHost& host, SettingsStore* store);

  // Initial state, then the stored settings. Out-of-range stored values keep their defaults.
  void init();
  void loadSettings();
  long saveSettings();

  // User-interface thread: a tap at logical (x, y), and the 100 ms timer's tick.
  void onStylusDown(int x, int y);
  void onTick() { tickCount.fetch_add(1); }

  // Frame thread, once per frame after drawing: the end test and the computer's answer on the play
  // screen, saving and quitting on the quit screen.
  void frameStep();

  // True when the thinking delay is running and more than ten times `seconds` ticks have passed; it
  // then ends the delay.
  bool thinkDelayElapsed(int seconds);
  // What the quit screen does, from any screen and any thread: saves the settings, stops the sound and
  // asks the framework to end; once only (a later call does nothing).
  void quit();
  // The last quit could not save the settings (the store says why).
  bool saveFailed() const { return saveFailed_.load(); }
  // The quit has begun (its save may still wait for the registry): the game is ending. Any thread.
  bool quitting() const { return quitting_.load(); }
  GameEnd checkGameEnd();
  void deployAtRandom();

  // Held by every entry point above; the drawing code holds it while it reads the state.
  std::recursive_mutex& lock() { return mutex_; }

  // The state (read by the drawing code under the lock; written by tests to set up positions).
  Board b;
  ScreenState screen = Title;
  std::int32_t helpPage = 0;
  bool pieceSelected = false;
  bool computerToMove = false;
  bool soundOn = true;
  bool onlineHelp = true;
  bool bannerShown = true;
  bool thinkPending = false;
  std::int32_t selectedSquare = 0;
  std::int32_t gameResult = 0;
  std::int32_t movesLeft = 10;
  std::int32_t blitzLimit = 10;
  std::int32_t skill = Training;
  std::int32_t boardStyle = Pieces;
  // The skill and board style the settings screen's cancel restores: the last accepted or stored.
  std::int32_t savedSkill = Training;
  std::int32_t savedBoardStyle = Pieces;
  std::atomic<std::int32_t> tickCount{0};
  Random random;

 private:
  struct GatedSounds : SoundService {
    Game* game;
    void playSound(int id, bool loop) override { game->playSound(id, loop); }
    void stopSound() override { game->stopSound(); }
  };

  void playSound(int id, bool loop);
  void stopSound();
  void click() { playSound(kSoundClick, false); }
  void titleMusic() { playSound(kSoundTitleMusic, true); }
  void toggleSound(bool withMusic);
  void minimise();
  void resetMoves() { movesLeft = blitzLimit; }
  void newGame();

  void tapTitle(int x, int y);
  void tapDeployment(int x, int y);
  void tapPlay(int x, int y);
  void tapHowToPlay(int x, int y);
  void tapSettings(int x, int y);
  void tapAbout(int x, int y);
  void tapResults(int x, int y);
  bool tapCommonButtons(int x, int y);

  SoundService& sounds_;
  GameHost& host_;
  SettingsStore* store_;
  GatedSounds gated_;
  std::recursive_mutex mutex_;
  std::atomic<bool> saveFailed_{false};
  std::atomic<bool> quitting_{false};  // quit() has begun (set under mutex_)
  SettingValues settingValues() const;
};

}  // namespace ranqor
