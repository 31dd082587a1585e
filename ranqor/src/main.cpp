// ranqor: the hidden-piece board game against the computer.
//   ranqor [--device-root DIR] [--script FILE] [--help]
// With a script the game is driven as a person would, through the platform's script driver (taps,
// keys, waits, message-box answers, screenshots; see compat/ui/script.h); the program ends after it.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "compat/base/codepage.h"
#include "compat/base/devpath.h"
#include "compat/base/hosttext.h"
#include "compat/base/options.h"
#include "compat/base/savefile.h"
#include "compat/kernel/registry.h"
#include "compat/ui/host.h"
#include "compat/ui/script.h"
#include "ranqor/board_game.h"
#include "ranqor/resources.h"
#include "ranqor/settings_registry.h"
#include "ranqor/wave_sounds.h"

namespace {

const char kUsage[] = "usage: ranqor [--device-root DIR] [--script FILE] [--help]\n";

const char kHelp[] =
    "\n"
    "The board game of hidden ranks, played against the computer. Each side has 24 pieces on an 8 x 8\n"
    "board; you win by taking the computer's FLAG, or by leaving it nothing but its FLAG.\n"
    "\n"
    "  --device-root DIR  the device root, where the settings are kept (default: $DEVICE_ROOT, else\n"
    "                     $XDG_DATA_HOME/ranqor or ~/.local/share/ranqor)\n"
    "  --script FILE      drives the game as a person would and ends after the script; headless without a\n"
    "                     display or with ORV_HEADLESS=1\n"
    "  --help             this text\n"
    "\n"
    "Playing (the mouse is the stylus):\n"
    "  START GAME deals both armies at random on their first three rows. Tap two of your pieces to swap\n"
    "  them, then START. Tap a piece, then a square next to it (up, down, left or right): moving onto a\n"
    "  computer piece is a challenge, settled by the ranks below. The computer answers each move.\n"
    "  ABORT gives up; START deals a new game; [?] turns the piece help and the status line on and off,\n"
    "  [S] the sound; [_] minimises the game (a tap or a key on its window brings it back).\n"
    "\n"
    "Ranks, highest first (the piece's label on the board in brackets). A soldier beats every soldier\n"
    "below it, equal pieces remove each other, and every piece takes the FLAG:\n"
    "  GENERAL (GEN), COLONEL (COL), MAJOR (MAJ), CAPTAIN (CPT), LT, SERGEANT (SGT), CORPORAL (CPL),\n"
    "  PRIVATE (PVT, six a side)\n"
    "The soldiers from the CORPORAL up also beat the BOMBER, SATELLITE, SPY and MISSILE. The others:\n"
    "  NUKE (NUK)         beats every piece but the PRIVATE, which beats it\n"
    "  PRIVATE (PVT)      beats the NUKE, SPY, SATELLITE and MISSILE, and loses to every other piece\n"
    "  SPY (two a side)   beats the BOMBER, SATELLITE, MISSILE, TANK and BATTLESHIP\n"
    "  TANK (TNK), BATTLESHIP (BSP)   beat every soldier; the two remove each other\n"
    "  BOMBER (BMB)       beats the PRIVATE, TANK and BATTLESHIP\n"
    "  SATELLITE (SAT, two a side)    beats the BOMBER, TANK and BATTLESHIP\n"
    "  MISSILE (MSL, two a side)      beats the BOMBER, SATELLITE, TANK and BATTLESHIP\n"
    "  FLAG (FLG)         moves like the others and takes only the FLAG\n"
    "\n"
    "Settings (SETTINGS on the title screen; kept when you QUIT from the title screen): TRAINING shows\n"
    "the computer's pieces, EXPERT hides them, BLITZKRIEG hides them and counts your moves down from a\n"
    "limit of 10 to 50 (- and +): a move made with none left loses unless it wins. The board is PLAIN,\n"
    "WOOD or MARBLE. OK keeps the choices; X puts back the skill and board as last kept (the limit\n"
    "stays as - and + left it).\n"
    "\n"
    "Ctrl-C (SIGTERM, SIGHUP) quits as QUIT does (the settings are saved); a second Ctrl-C ends the game at\n"
    "once.\n"
    "Settings that cannot be read are said in a box at the start (the game then plays with the defaults,\n"
    "cannot keep them and ends with status 1); a quit that cannot save them says so in a box and ends\n"
    "with status 1.\n"
    "\n"
    "Script commands (one a line): tap X Y, down X Y, up X Y, key NAME, wait MS, answer OK,\n"
    "screenshot FILE.png, quit.\n"
    "\n"
    "Environment: DEVICE_ROOT; ORV_HEADLESS=1 (no window; the sound is not played); ORV_AUDIO_OUT=FILE.wav (the\n"
    "sound into a WAV file).\n";

// The game from its command line to its end; its exit status.
int runGame(int argc, char** argv) {
  // Ctrl-C and SIGTERM end the game as its quit button does, once its frames run (a request that comes
  // earlier waits for them; after the game has ended there is nothing left to quit). A box up meanwhile
  // (settings that cannot be read, a start that failed) is closed first, as its close button closes it.
  static std::mutex runningMutex;
  static ranqor::BoardGame* running = nullptr;
  // The same game for another start's request to come to the front, under a lock of its own: the request
  // is answered while the user-interface thread holds the one above and waits for a frame the frame thread,
  // busy with the quit's save, may not draw for a while.
  static std::mutex frontMutex;
  static ranqor::BoardGame* fronted = nullptr;
  orv::ui::closeOnSignals([] {
    std::lock_guard<std::mutex> lock(runningMutex);
    if (!running) {
      orv::ui::closeMessageBox();  // the box of a game that has ended (memory refused it)
      return false;
    }
    if (running->messageBoxOpen()) {
      orv::ui::closeMessageBox();
      return false;
    }
    if (running->display().flips() == 0) return false;
    running->game().quit();
    return true;
  });
  orv::base::setProgramName("ranqor");
  std::string scriptPath, rootPath;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    std::string wrong;
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      return 0;
    } else if (a == "--script" || a == "--device-root") {
      if (i + 1 == argc) wrong = a + " needs " + (a == "--script" ? "a file" : "a folder");
      else if (a == "--script") scriptPath = argv[++i];
      else rootPath = argv[++i];
    } else if (a.rfind("-", 0) == 0) {
      wrong = "unknown option '" + orv::base::shownText(a) + "'";
    } else {
      wrong = "unexpected argument '" + orv::base::shownText(a) + "'";
    }
    if (!wrong.empty()) {
      std::fprintf(stderr, "ranqor: %s\n%sranqor --help tells more.\n", wrong.c_str(), kUsage);
      return 2;
    }
  }
  if (const std::string wrong = orv::base::environmentRefusal(); !wrong.empty()) {
    std::fprintf(stderr, "ranqor: %s\n", wrong.c_str());
    return 2;
  }
  // A script is read and checked whole before anything runs.
  std::string scriptText;
  if (std::string error; !scriptPath.empty() && !orv::ui::readScript(scriptPath, &scriptText, &error)) {
    std::fprintf(stderr, "ranqor: %s\n", error.c_str());
    return 2;
  }
  if (!rootPath.empty()) orv::base::setDeviceRoot(rootPath);
  if (const std::string refused = orv::base::deviceRootRefusal(); !refused.empty()) {
    std::fprintf(stderr, "ranqor: %s\n", orv::base::shownText(refused).c_str());
    return 1;
  }
  ranqor::installResources();
  orv::ui::setWindowTitle("ranqor");
  // A real window when there is a display, else headless, where only a script can play.
  if (orv::ui::startFace() == orv::ui::Face::Headless && scriptPath.empty()) {
    std::fprintf(stderr, "ranqor: no window to play in (headless); drive it with --script FILE\n");
    return 2;
  }
  // A root the user may only read (a card with its lock switch on, a live image) is played on, said once:
  // the settings changed in this run hold until the game ends.
  if (const int refusal = orv::base::rootWriteRefusal(); orv::base::isWriteRefusal(refusal)) {
    std::fprintf(stderr,
                 "ranqor: the device root %s takes no file (%s): the settings changed in this run are not kept\n",
                 orv::base::shownText(orv::base::deviceRoot()).c_str(), std::strerror(refusal));
    orv::base::noteRootTakesNoFile();
    orv::kernel::holdRegistryChanges();
  }
  // A script moves the clock by itself, so sound must not wait for it: the output takes it at once, and
  // the looping music plays one round a start instead of filling memory for as long as the game runs.
  if (!scriptPath.empty()) orv::wave::setPace(orv::wave::Pace::Fast);
  static int module;
  ranqor::WaveSounds sounds(scriptPath.empty());
  ranqor::RegistrySettingsStore store;
  ranqor::BoardGame game(ranqor::boardGameConfig(reinterpret_cast<HINSTANCE>(&module)), sounds, &store);

  // The game is there for a signal's quit and the script while it runs, and gone however its run ends.
  struct Running {
    explicit Running(ranqor::BoardGame* game) { set(game); }
    ~Running() { set(nullptr); }
    static void set(ranqor::BoardGame* game) {
      {
        std::lock_guard<std::mutex> lock(runningMutex);
        running = game;
      }
      std::lock_guard<std::mutex> lock(frontMutex);
      fronted = game;
    }
  };
  // One game per device root, claimed where the framework's start looks for a running game, before its
  // window or display is made: a second start asks the running one to come to the front, says what came of
  // it and ends with 0, having made nothing in the root and shown nothing on the desktop (the window face's
  // window, made hidden as the face starts, shows once the game shows its window).
  game.setInstanceCheck([](std::u16string* error) {
    std::string refused, answer;
    const orv::ui::InstanceClaim claim = orv::ui::claimInstance("ranqor", &refused, &answer);
    if (claim == orv::ui::InstanceClaim::Ours) return ranqor::InstanceCheck::None;
    if (claim == orv::ui::InstanceClaim::Another) {
      std::fprintf(stderr, "ranqor: already running on this device root; %s\n", orv::base::shownText(answer).c_str());
      return ranqor::InstanceCheck::Another;
    }
    // A lock file that is something else (a link is never followed), or one that cannot be opened or
    // locked (whether another game holds it cannot be told): the "Error" box says so and the game ends.
    *error = orv::base::utf8ToWide("The game's lock file \"" + orv::ui::instanceLockPath("ranqor") +
                                   "\" cannot be used: " + refused +
                                   (claim == orv::ui::InstanceClaim::Refused
                                        ? ". Delete it and start ranqor again."
                                        : ". ranqor cannot tell whether another game runs on this device root."));
    return ranqor::InstanceCheck::Failed;
  });
  // The running game on another start's request: it comes to the front, or says that it is starting (no
  // window yet) or ending (its quit has begun: its save may wait for the registry's lock for a while). The
  // window is sent the request outside the lock.
  orv::ui::onFrontRequest([] {
    HWND window = nullptr;
    {
      std::lock_guard<std::mutex> lock(frontMutex);
      if (!fronted || fronted->stopping() || fronted->game().quitting()) return orv::ui::FrontAnswer::Closing;
      window = fronted->window();
    }
    // Without a window yet, the window opens in front.
    if (window && !SendMessage(window, ranqor::msg::kToFront, 0, 0)) return orv::ui::FrontAnswer::Closing;
    std::fprintf(stderr, "ranqor: another start asked for this game; it comes to the front\n");
    return window ? orv::ui::FrontAnswer::Came : orv::ui::FrontAnswer::Starting;
  });
  HRESULT result;
  {
    const Running shown(&game);
    if (!scriptPath.empty()) {
      // The script runs on the manual clock while the frame thread draws in real time: every step of
      // the clock lets the game show a frame drawn after it moved, so a script's waits see the frames they
      // wait for, and a screenshot what the steps before it did; a paused game's clock moves as its
      // resting frame thread looks whether to draw, so that a script's wait lasts while the game waits.
      // The game is reached through `running`: once memory refused it, it is gone and its box waits for the
      // script.
      orv::ui::onClockAdvance([] {
        std::lock_guard<std::mutex> lock(runningMutex);
        if (running) running->waitForFrameBegunNow();
      });
      // The script starts once the first frame is on the screen, or a box of the start waits for an answer.
      orv::ui::setIdleHook([scriptText, scriptPath] {
        std::lock_guard<std::mutex> lock(runningMutex);
        if (running && running->display().flips() == 0 && !running->messageBoxOpen()) return false;
        std::string error;
        if (!orv::ui::startScriptText(scriptText, scriptPath, &error)) {  // checked above
          std::fprintf(stderr, "script error: %s\n", error.c_str());
          orv::ui::setIdleHook(nullptr);
          if (running) running->requestQuit();
        }
        return true;
      });
    }
    result = game.run();
  }
  orv::ui::stopScript();
  orv::ui::stopFace();
  return result < 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Memory the system refuses the game's own thread ends it here, in its box and a line, once its surfaces
  // and sounds are let go; memory refused on another thread ends it with the line alone.
  try {
    return runGame(argc, argv);
  } catch (const std::bad_alloc&) {
    orv::ui::endForMemory(u"ranqor");
  }
}
