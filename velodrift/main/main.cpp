// velodrift: the motorbike racing game. Runs on a device root, where the program lies as
// "\Program Files\Velodrift\bin\velodrift.exe" beside its resources (made on a first run, or where
// files are missing); in a window when a display is present, headless with --script FILE.
//
//   velodrift [--device-root DIR] [--script FILE] [--headless | --window] [--help] [ARG:...]
//
// The game starts itself again for a race, at its end, when the manual is left and on a restart: the
// instance ends, and the new one runs with the "ARG:" command line in this same process, on the same
// screen (a window stays open between them). A script goes on in the new instance at the line after
// the one that made the relaunch, so one script drives the whole chain.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <string>

#include "compat/base/codepage.h"
#include "compat/base/devpath.h"
#include "compat/base/hosttext.h"
#include "compat/base/options.h"
#include "compat/kernel/kernel.h"
#include "compat/ui/host.h"
#include "compat/ui/script.h"
#include "compat/ui/ui.h"
#include "velodrift/engine/resources.h"
#include "velodrift/game/game_frame.h"
#include "velodrift/resgen/game_tree.h"

namespace {

constexpr char16_t kProgramPath[] = u"\\Program Files\\Velodrift\\bin\\velodrift.exe";
constexpr char16_t kResourcesPath[] = u"\\Program Files\\Velodrift\\resources";

const char kUsage[] =
    "usage: velodrift [--device-root DIR] [--script FILE] [--headless | --window] [--help] [ARG:...]\n";

const char kHelp[] =
    "\n"
    "The motorbike racing game. Its resources are made under the device root on a first run (and\n"
    "where files are missing): \\Program Files\\Velodrift\\resources.\n"
    "\n"
    "  --device-root DIR  the device root (default: $DEVICE_ROOT, else $XDG_DATA_HOME/velodrift or\n"
    "                     ~/.local/share/velodrift)\n"
    "  --script FILE      drives the game as a person would and ends after the script; headless unless\n"
    "                     --window is given. It goes on across the game's relaunches.\n"
    "  --headless         no window: the screen is drawn in memory (also without a display); only a\n"
    "                     script can play there, so without --script the game says so and ends\n"
    "  --window           the SDL2 window, even with a script\n"
    "  ARG:...            the game's own command line, as the game starts itself: ARG:intro, ARG:<page>,\n"
    "                     ARG:scoreboard/<fps>,<track>, ARG:goNow/<kind>,<painting>,<track>,<music>,<name>,\n"
    "                     ARG:exerciseNow/... (kind 0 superbike, 1 crossbike)\n"
    "\n"
    "The mouse is the stylus; the arrow keys are the handheld's direction pad, laid out for a handheld\n"
    "held on its side (the race is drawn turned a quarter for it). In a race:\n"
    "  Left               throttle\n"
    "  Right              brake\n"
    "  Up, Down           steer\n"
    "  F1 .. F8           camera views (F1 behind the bike)\n"
    "  Tab                the frame rate on and off\n"
    "\n"
    "Ctrl-C closes the game as its exit does; a second Ctrl-C ends it at once.\n"
    "One game runs per device root: a second start brings the running one to the front.\n"
    "\n"
    "Script lines (one a line; the screen is 240x320): tap X Y, down X Y, up X Y, key NAME [down|up]\n"
    "(LEFT, RIGHT, UP, DOWN, F1 .. F8, TAB; held from down to up), type TEXT, wait MS, answer OK,\n"
    "screenshot FILE.png, quit. For example, velodrift --script race.txt ARG:goNow/0,0,0,1,Alice with\n"
    "race.txt holding these lines rides a race past the lights with the throttle held, steers and looks:\n"
    "  wait 4000\n"
    "  key LEFT down\n"
    "  wait 3000\n"
    "  key UP\n"
    "  screenshot race.png\n"
    "  key LEFT up\n"
    "\n"
    "Environment: DEVICE_ROOT, ORV_HEADLESS=1, ORV_FACE=headless|window, ORV_AUDIO_OUT=FILE.wav (sound\n"
    "into WAV files), ORV_TRACE=1 (each relaunch said as a line \"process start: ... ARG:...\").\n";

// Why the device root takes no file (full, read-only, not writable), or empty when it takes one; found
// without writing one, so that a start with nothing to make writes nothing.
std::string unwritableRoot() {
  const int err = orv::base::rootWriteRefusal();
  if (err == 0) return "";
  if (err == ENOSPC) return "the device is full";
  if (err == EROFS) return "the device is read-only";
  return std::strerror(err);
}

// A file of the game's own in the device root (its lock) that is something else, or that
// cannot be opened: one box names it and what it is or why (answered by the script, when there is one,
// as the boxes of the start-up are), and the game ends without writing anything through it. Deleting it
// is advised only when something of the user's own stands at the name (a link, a folder, a pipe); a
// root the user may only read, or descriptors used up, are named alone.
int refuseOwnFile(const char16_t* devicePath, const std::string& hostName, const std::string& what,
                  const std::string& script, const std::string& scriptText) {
  std::u16string kind = velodrift::engine::notAFile(devicePath);
  if (kind.empty()) kind = orv::base::utf8ToWide(what);
  struct stat st {};
  const bool there = lstat((orv::base::deviceRoot() + "/" + hostName).c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  const bool users = there && st.st_uid == geteuid();
  if (there && !users) kind += u"; it is another user's, which the game does not take away";
  orv::ui::startFace();
  std::string error;
  if (!script.empty() && !orv::ui::startScriptText(scriptText, script, &error))
    std::cerr << "script error: " << error << "\n";
  velodrift::game::FileFault fault{devicePath, kind, false};
  fault.deletable = users;
  velodrift::game::reportFileFault(nullptr, fault);
  orv::ui::stopScript();
  orv::ui::stopFace();
  return 1;
}

// The game from its command line to its end (its relaunches among them); its exit status.
int runGame(int argc, char** argv) {
  orv::base::setProgramName("velodrift");
  std::string root, script, face;
  std::string commandLine;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (options && a == "--") {
      options = false;
    } else if (options && a == "--device-root" && i + 1 < argc) {
      root = argv[++i];
    } else if (options && a == "--script" && i + 1 < argc) {
      script = argv[++i];
    } else if (options && (a == "--headless" || a == "--window")) {
      face = a.substr(2);
    } else if (options && (a == "--help" || a == "-h")) {
      std::cout << kUsage << kHelp;
      return 0;
    } else if (options && a.rfind("--", 0) == 0) {
      const bool valueMissing = a == "--device-root" || a == "--script";
      std::cerr << "velodrift: "
                << (valueMissing ? "option '" + a + "' needs a value"
                                 : "unknown option '" + orv::base::shownText(a) + "'")
                << "\n"
                << kUsage << "velodrift --help tells more.\n";
      return 2;
    } else {
      if (!commandLine.empty()) commandLine += ' ';
      commandLine += a;
    }
  }
  if (const std::string wrong = orv::base::environmentRefusal(); !wrong.empty()) {
    std::cerr << "velodrift: " << wrong << "\n";
    return 2;
  }
  // A script is read and checked whole before anything is made; its relaunches run the same text.
  std::string scriptText, error;
  if (!script.empty() && !orv::ui::readScript(script, &scriptText, &error)) {
    std::cerr << "velodrift: " << error << "\n";
    return 2;
  }
  // Ctrl-C and SIGTERM close the game as its exit does: the frame goes, and with it the instance. A box up
  // meanwhile is closed first, as its close button closes it (the memory warning, which has none, is
  // answered No): the game then ends, or goes on, and a later call closes its frame. The request is made
  // again until the frame is gone, as a frame still being made keeps a close until its loop runs, and a
  // box of its start may come in between.
  orv::ui::closeOnSignals([] {
    static bool frameClosed = false;
    if (HWND warning = FindWindow(u"#32770", u"Memory Warning")) {
      PostMessage(warning, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
      return false;
    }
    if (orv::ui::closeMessageBox()) return false;
    HWND frame = FindWindow(u"Dorvel_WINDOW", u"Velodrift");
    if (!frame) return frameClosed;
    frameClosed = PostMessage(frame, WM_CLOSE, 0, 0) != 0;
    return false;
  });
  if (!face.empty()) setenv("ORV_FACE", face.c_str(), 1);
  if (!script.empty()) setenv("ORV_FACE", "headless", 0);
  orv::ui::useFunctionKeys();  // F1 .. F8 choose the race's camera views
  orv::ui::setWindowTitle("velodrift");
  // Headless, only a script can play: a game that waited for a person there would wait for ever. That
  // is said before anything is made on the device root.
  if (script.empty() && orv::ui::startFace() == orv::ui::Face::Headless) {
    std::cerr << "velodrift: no window to play in (headless); drive it with --script FILE\n";
    orv::ui::stopFace();
    return 2;
  }
  if (!root.empty()) orv::base::setDeviceRoot(root);
  if (const std::string refused = orv::base::deviceRootRefusal(); !refused.empty()) {
    std::cerr << "velodrift: " << orv::base::shownText(refused) << "\n";
    orv::ui::stopFace();
    return 1;
  }
  orv::kernel::setProgramDevicePath(kProgramPath);

  // One game per device root; a second start brings the running one to the front.
  std::string lockRefused, answer;
  const orv::ui::InstanceClaim claim = orv::ui::claimInstance("velodrift", &lockRefused, &answer);
  if (claim == orv::ui::InstanceClaim::Refused || claim == orv::ui::InstanceClaim::Unchecked)
    return refuseOwnFile(u"\\.velodrift.lock", ".velodrift.lock", lockRefused, script, scriptText);
  if (claim == orv::ui::InstanceClaim::Another) {
    std::cerr << "velodrift: already running on this device root; " << orv::base::shownText(answer) << "\n";
    orv::ui::stopFace();
    return 0;
  }
  if (const std::string why = unwritableRoot(); !why.empty()) {
    // The one-game lock holds where its file is there already (taken for reading), so that a second game
    // on the root still finds this one; where it is not, none can be made.
    std::cerr << "velodrift: cannot write in the device root " << orv::base::shownText(orv::base::deviceRoot()) << ": "
              << why
              << (orv::ui::holdsInstanceLock()
                      ? "; the game keeps no settings or scores there (its one-game lock holds: the lock file "
                        "there is taken as it is)\n"
                      : "; the game keeps no settings, scores or one-game lock there\n");
    orv::base::noteRootTakesNoFile();
  }
  // A game without its frame is starting (its first, or the next instance of a relaunch: the frame opens in
  // front), or, after its last instance, closing.
  static std::atomic<bool> ending{false};
  orv::ui::onFrontRequest([] {
    HWND frame = FindWindow(u"Dorvel_WINDOW", u"Velodrift");
    if (!frame && (ending || orv::ui::closeAsked())) return orv::ui::FrontAnswer::Closing;
    std::cerr << "velodrift: another start asked for this game; it comes to the front\n";
    if (!frame) return orv::ui::FrontAnswer::Starting;
    SetForegroundWindow(frame);
    return orv::ui::FrontAnswer::Came;
  });
  orv::ui::startFace();
  // Resources reached through a symbolic link are not made there: the game refuses what it reads
  // through it, with the box that names the file. The folders are made and the resources folder opened
  // one level at a time from the root, never through a link, and the files written inside it.
  const orv::base::DeviceFile resources = orv::base::makeDeviceFolder(kResourcesPath);
  const bool linked = resources.status == orv::base::DevicePathStatus::SymbolicLink;
  if (!linked && (!resources || !velodrift::resgen::writeGameTreeAt(resources.fd.get(), resources.path, true, error))) {
    std::cerr << "velodrift: cannot make the game's resources: "
              << orv::base::shownText(resources ? error : resources.error) << "\n";
    orv::ui::stopFace();
    return 1;
  }
  orv::ui::keepRelaunchOf(kProgramPath);
  // The script starts before the frame: it answers the boxes of the start-up too.
  if (!script.empty() && !orv::ui::startScriptText(scriptText, script, &error)) {
    std::cerr << "script error: " << error << "\n";
    return 2;
  }

  static int module;
  std::u16string line = orv::base::utf8ToWide(commandLine);
  int rc = 0;
  for (;;) {
    rc = velodrift::game::WinMain(reinterpret_cast<HINSTANCE>(&module), nullptr, line.data(), SW_SHOW);
    orv::ui::RelaunchRequest relaunch;
    if (!orv::ui::takeRelaunch(&relaunch)) break;
    // What the instance that ended left in the queue (the quit messages of its windows, their last
    // paints) is not the new instance's.
    MSG leftOver;
    for (int i = 0; i < 100000 && PeekMessage(&leftOver, nullptr, 0, 0, PM_REMOVE); ++i) {
    }
    if (!script.empty() && !orv::ui::startScriptText(scriptText, script, &error, relaunch.scriptLine)) {
      std::cerr << "script error: " << error << "\n";
      rc = 2;
      break;
    }
    line = relaunch.commandLine;
  }
  ending = true;
  orv::ui::stopScript();
  orv::ui::stopFace();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  // Memory the system refuses the game's own thread ends it here, in its box and a line, once its pages and
  // models are let go; memory refused on another thread ends it with the line alone.
  try {
    return runGame(argc, argv);
  } catch (const std::bad_alloc&) {
    orv::ui::endForMemory(u"Velodrift");
  }
}
