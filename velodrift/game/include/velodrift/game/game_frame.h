// The game's frame: the one top-level window of velodrift, which holds either the menu page or, in an
// instance started for a race, the race canvas. Beside it stand the program entry, the memory check,
// the score records with their file, and the values the game's parts share. Page changes happen in
// the page; a race, its end, leaving the manual and a restart start the program again ("relaunch")
// with an "ARG:" command line, and only the files written before that survive into the new instance.
#pragma once

#include <string>

#include "compat/base/types.h"
#include "velodrift/engine/containers.h"
#include "velodrift/engine/window.h"

namespace velodrift::game {

class GameCanvas;
class GamePage;

// One race result. Its three texts are copies of their own; ",", ":", "{", "}", "//" and control
// characters in them become blanks (they would change the record's line in the score file).
struct ScoreRecord {
  ScoreRecord(LPCWSTR track, LPCWSTR racer, LPCWSTR vehicle, LPCWSTR date, float time, int speed);
  ~ScoreRecord();
  ScoreRecord(const ScoreRecord&) = delete;
  ScoreRecord& operator=(const ScoreRecord&) = delete;

  LPWSTR track;    // the track's name
  LPWSTR racer;    // the player's name
  LPWSTR vehicle;  // the painting's name with every "_" a blank
  WCHAR date[12];  // "yyyy/mm/dd"
  float time;      // seconds
  int speed;       // average km/h
};

// Deletes every record of a list of ScoreRecord and empties it.
void freeScores(velodrift::engine::PtrVector* list);

class GameFrame : public velodrift::engine::Window {
 public:
  GameFrame(LPCWSTR title, HINSTANCE instance);
  ~GameFrame() override;

  // The framework's activation, then the focus to the race canvas or else the page, and the screen
  // made the frame's alone.
  void onActivate(bool active) override;
  // A close that comes while the frame is still being made (a signal's, taken by the loop of a box of
  // the start) waits for the frame's message loop: the page under construction is not destroyed under it.
  bool onClose() override;

  // The page hands over the screen to a race of these choices (the lists are the page's).
  void startRace(int kind, int vehicleIndex, int trackIndex, LPCWSTR playerName, int exercise);
  // The race is over: outcome 1 is a race run to its end whose result is recorded (the next
  // instance shows the scoreboard), any other value records nothing (the intro page).
  void endRace(int outcome);
  // Destroys the frame window, which ends this instance, and starts the program again with the
  // command line argument ("ARG:...").
  void relaunch(LPCWSTR argument);

  // The score file. loadScores appends the kept records in key order to list and gives the newest
  // (key "-1") or null; false when the file exists but cannot be taken, with *refused set when it could
  // not be opened or read (no access, no descriptor left, no file), clear when it was read and found
  // damaged, and why. addScore keeps the five fastest of the record's track and makes it the newest; it
  // takes the record. A damaged file is first kept aside under a free name of its own (every earlier one
  // kept); a refused one is left as it is, and the race's score then not saved: said in a box, as when
  // the file cannot be written. saveScores writes the whole file (or leaves the old one, with why).
  bool loadScores(velodrift::engine::PtrVector* list, ScoreRecord** newest, bool* refused = nullptr,
                  std::u16string* why = nullptr);
  void addScore(ScoreRecord* record);
  bool saveScores(velodrift::engine::PtrVector* list, ScoreRecord* newest, std::u16string* why = nullptr);
  // The box of a scoreboard whose score file could not be taken (why, as loadScores gives it), unless a
  // box of this run has said so already (the race's score that could not be saved for it).
  void sayScoresUnreadable(const std::u16string& why);

  // Set when the instance ends because what it was to show is damaged: the program's exit code is then 1.
  bool failed = false;
  // Set until the frame's message loop runs; closeWaiting when a close came meanwhile.
  bool starting = true;
  bool closeWaiting = false;
  int vehicleKind = 0;  // 0 superbike, 1 crossbike
  BYTE exercise = 0;
  BYTE musicOn = 0;
  float raceTime = 0.0f;
  GamePage* page = nullptr;
  GameCanvas* raceCanvas = nullptr;
  HICON icon = nullptr;
  HINSTANCE instance;
};

// The program entry: the memory check of a start by the user, the frame, the first page or the
// race, and the message loop; returns the exit code.
int WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);

// The start-up after the memory check: the frame window over the whole screen, shown, with the page
// of the argument (which starts the race of a race argument). Null when the window could not be
// made (another instance has it, which then comes to the front).
GameFrame* openGameFrame(HINSTANCE instance, LPCWSTR argument);

// 6 (Yes) when `need` megabytes are free or the user chose to go on anyway, else the box's answer.
int checkMemory(HWND owner, LPCWSTR programName, float need);

// The top speed of the race's vehicle kind (60 crossbike, 120 superbike), set at race start.
extern float topSpeed;
// The program's folder followed by "..\resources\GUI\", folded: settings, scores and menu pages.
LPCWSTR guiFolder();
// The program's folder followed by "..\resources\", folded.
LPCWSTR resourcesFolder();
// Whether anything of that name lies in guiFolder on the store: a file, readable or not, or what stands
// in its place (a folder, a pipe, a symbolic link ...).
bool onGuiStore(const std::u16string& fileName);

// The settings page and store, the score file, and where an unreadable score file is kept.
inline constexpr LPCWSTR kSettingsFile = u"gsetting.properties";
inline constexpr LPCWSTR kScoreFile = u"racescore.properties";
// A damaged score file is kept aside as the first of these names that is free: kBadScoreFile, then
// kBadScoreFile followed by "-2", "-3" ... up to kMostBadScoreFiles.
inline constexpr LPCWSTR kBadScoreFile = u"racescore.properties.bad";
inline constexpr int kMostBadScoreFiles = 100;
// One score line's text, as the file keeps it ("%d = track:%s, racer:%s, ...").
std::u16string scoreLine(int key, const ScoreRecord& record);
// The text with the characters that would change a properties line made blanks: "," and ":" (the
// attribute separators), "{" and "}" (references to other keys), "//" (a comment) and control
// characters (line ends). Used for every text the user or a command line gives that a file keeps.
std::u16string plainText(LPCWSTR text);
// Text of plain ASCII characters (numbers formatted with snprintf) as wide text.
std::u16string asciiText(const char* text);
// "%04d/%02d/%02d" of the system clock's date.
std::u16string todaysDate();
// A file of the game's the game cannot use, or a folder on the way to its files.
struct FileFault {
  // As it lies below the program's install folder ("resources\..."), or from the device's root when it
  // lies above it ("\Program Files"); empty: none.
  std::u16string file;
  std::u16string why;    // "it is not a whole zip archive", "it is a symbolic link, ..."
  bool damaged = false;  // its bytes are wrong; else something other than a file the game reads is there
  bool folder = false;   // a folder (a symbolic link where a folder of the game's should be)
  // Whether deleting it is what mends the game (the player's own thing at the name); else the box names
  // the cause alone.
  bool deletable = true;
};
// The one box for a file (or folder) the game cannot use: it names it, says that it is damaged or cannot
// be used and why, and tells the player to delete it (when it is `deletable`), since the game makes every
// missing file anew when it starts.
void reportFileFault(HWND owner, const FileFault& fault);
void reportDamagedFile(HWND owner, const std::u16string& file, const std::u16string& why);
// The first of the game's resource archives that is there but damaged (cut short, a member that does not
// read back, beyond what an archive may hold: checkArchive says which), or that is no file the game reads
// (a symbolic link, never followed; a folder; a pipe), or the folder on the way to it that is a symbolic
// link; `file` empty when every archive is whole or missing.
FileFault faultyArchive();

}  // namespace velodrift::game
