// miravel: the voice music player. Runs on a device root (a demo root is made on a first run
// without one), headless with --script FILE, or in a window when a display is present.
//
//   miravel [--root DIR] [--script FILE] [--headless | --window] [--help]
//
// A script runs headless unless --window is given; then it drives the window. Scripts are the
// user interface's own (tap, down, move, up, key, wait, answer, command, close, screenshot, quit).
// With ORV_TRACE=1 everything the player says and shows is also written to standard output, one line
// each ("say: ...", "list: a|b", "status: ...", "select: N", "box: ...", "menu: ...").

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "compat/base/codepage.h"
#include "compat/base/devpath.h"
#include "compat/base/hosttext.h"
#include "compat/base/options.h"
#include "compat/base/savefile.h"
#include "compat/gx/gx.h"
#include "compat/helpviewer/helpviewer.h"
#include "compat/kernel/registry.h"
#include "compat/soundlib/soundlib.h"
#include "compat/ui/host.h"
#include "compat/ui/script.h"
#include "compat/ui/ui.h"
#include "miravel/app/demo.h"
#include "miravel/app/device.h"
#include "miravel/app/failedsaves.h"
#include "miravel/app/playerdlg.h"
#include "miravel/app/settings.h"

// The application object: made when the program loads; it runs the main dialog.
CPlayerApp theApp;

namespace {

// The player's window, and its message boxes.
constexpr char16_t kTitle[] = u"Orvane Miravel";

// A line of the trace: what it holds of songs, playlists, settings and boxes stays on its one line.
void print(const std::string& line) { std::cout << orv::base::shownText(line) << std::endl; }

// The player's trace goes to standard output only when asked for.
bool traced() {
  const char* trace = std::getenv("ORV_TRACE");
  return trace && std::string(trace) == "1";
}

const char kUsage[] = "usage: miravel [--root DIR] [--script FILE] [--headless | --window] [--help]\n";

const char kHelp[] =
    "\n"
    "The voice music player. Its first run makes a demo device root with songs, a playlist, the skin and\n"
    "the speech data: in the default root, or in a new or empty folder named by --root or DEVICE_ROOT.\n"
    "The songs are encoded by lame (without it there are none, which the first run says). A first run\n"
    "that cannot make the device says why and ends; the next start makes it.\n"
    "\n"
    "  --root DIR     the device root (default: $DEVICE_ROOT, else $XDG_DATA_HOME/miravel or\n"
    "                 ~/.local/share/miravel)\n"
    "  --script FILE  drives the player as a person would and ends after the script; headless unless\n"
    "                 --window is given\n"
    "  --headless     no window: the screen is drawn in memory (also without a display); only a script\n"
    "                 can use the player there, so without --script it says so and ends\n"
    "  --window       the SDL2 window, even with a script\n"
    "  --help         this text\n"
    "\n"
    "Songs are the .mp3 files anywhere in the device root (the demo's are in \"My Documents/Music\" and\n"
    "\"Storage Card\"); playlists are the .asx files anywhere in it. Say \"load\" (or \"open\") and a song's\n"
    "file name without \".mp3\" and brackets (\"load morning tone\"), or \"load play list\" and a playlist's\n"
    "file name without \".asx\" (\"load play list favourites\").\n"
    "\n"
    "Keys in the window (the mouse is the stylus):\n"
    "  F1 .. F5       the talk key: hold it while you speak (\"Click & Hold to Talk\"), or press and\n"
    "                 release it, then speak (\"Click & Release\", in Tools, Options); F1 to F4 also\n"
    "                 switch the screen back on\n"
    "  Up / Down      volume up / down\n"
    "  Left / Right   previous / next song\n"
    "  F6             play / pause (the action key)\n"
    "  Escape         closes the open menu or dialog; with none open, closes the player as its\n"
    "                 close button does\n"
    "  Ctrl-C         closes the player as its close button does (a first run stops making the demo\n"
    "                 device); a second Ctrl-C ends it at once\n"
    "\n"
    "Script commands (one a line; '#' starts a comment line):\n"
    "  tap X Y | down X Y | move X Y | up X Y   the stylus at a point of the 240x320 screen\n"
    "  key NAME [down|up]   a key: UP DOWN LEFT RIGHT RETURN APP1..APP5 (the talk keys, F1..F5 in the\n"
    "                       window) ACTION (F6) ESCAPE ..., a letter or a number\n"
    "  type TEXT            typed characters      wait MS            lets MS milliseconds pass\n"
    "  mic FILE.wav         what the microphone hears from now on, once. The talk key plays the ready\n"
    "                       prompt, then listens; speak after it, as a person does: hold the key, wait,\n"
    "                       speak, let go (key APP1 down, wait 500, mic FILE.wav, wait MS, key APP1 up),\n"
    "                       or in Click & Release press it (key APP1, wait 500, mic FILE.wav, wait MS)\n"
    "  answer OK|YES|NO|CANCEL   the answer of the next message box\n"
    "  screenshot FILE.png  writes the screen     command ID         a menu command (32786: Options)\n"
    "  close                the close button      quit               ends the program\n"
    "\n"
    "Environment:\n"
    "  DEVICE_ROOT          the device root\n"
    "  XDG_DATA_HOME        where the default device root lies (an absolute path; a relative one is ignored)\n"
    "  TMPDIR               where a first run encodes the demo's songs, in a folder of its own\n"
    "                       (miravel-demo-XXXXXX; /tmp where TMPDIR names no folder)\n"
    "  ORV_HEADLESS=1       no window and no SDL2 audio\n"
    "  ORV_FACE=headless|window   chooses the face\n"
    "  ORV_AUDIO_OUT=FILE.wav     played sound goes into WAV files instead of the speakers: wave device 0\n"
    "                       writes FILE.wav, device N writes FILE-N.wav (the songs play on device 3:\n"
    "                       FILE-3.wav)\n"
    "  ORV_AUDIO_IN=FILE.wav      the microphone: each press of the talk key hears this file from its\n"
    "                       start once the prompt is over (so a window can be spoken to without a\n"
    "                       microphone); begin the file with half a second of quiet\n"
    "  ORV_AUDIO_PACE=fast  sound is taken as fast as it comes (scripts need not wait for the ready prompt)\n"
    "  ORV_SCRIPT_CLOCK=manual   a script's waits move the player's clock (and the songs) instead of real\n"
    "                       time, so the same script gives the same sound every run; spoken commands fed\n"
    "                       with mic are heard on the real clock (the default)\n"
    "  ORV_GX_KEYS=up=0x26,down=0x28,...   other codes for the player keys (up down left right a b c start)\n"
    "  ORV_TRACE=1          everything the player says and shows, also on standard output, one line each\n"
    "                       (\"say: ...\", \"list: ...\", \"status: ...\", \"select: N\", \"box: ...\")\n"
    "\n"
    "Exit status: 0; 1 when something the player was to keep (settings, a playlist, the demo device)\n"
    "could not be saved, each told when it failed (a message box, and a line on standard error); a first\n"
    "run that could not make the demo device, or was closed while it made it, ends at once. 1 also when\n"
    "the default device root cannot be used (no home; a link or another user's folder on its way) or the\n"
    "display cannot be opened; 2 for a command line, an environment value (ORV_FACE, ORV_GX_KEYS, ...)\n"
    "or a script that the player cannot take, said before anything is made.\n";

// Whether the folder holds nothing yet: nothing at all, or only what a start of the player leaves before
// its first save has landed (its instance lock, and the temporary file of a registry save cut short before
// it took the registry's place, which the registry's next save clears).
bool isNewFolder(const std::string& path) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
    const std::string name = entry.path().filename().string();
    if (name != ".miravel.lock" && !orv::base::isSavePartOf(name, ".registry")) return false;
  }
  return true;
}

// Whether the device root is the player's: it has the player's install folder (whatever became of its
// settings), the settings key, or a registry that cannot be read (the player says so itself when it
// starts).
bool hasPlayer() {
  if (!CSettings::StoreProblem().empty()) return true;
  std::string install;
  std::error_code ignored;
  if (miravel::app::device::toHostPath(kDefaultInstallDir, install) && std::filesystem::is_directory(install, ignored))
    return true;
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Starts the script, whose waits are real time unless ORV_SCRIPT_CLOCK=manual: then the clock moves only
// with them, and the songs with it, however fast the machine runs the script; while the player waits for
// its ready prompt or a spoken reply to be heard, the clock moves on by itself.
bool startScript(const std::string& script, const std::string& text, std::string* error) {
  if (!orv::ui::startScriptText(text, script, error)) return false;
  const char* clock = std::getenv("ORV_SCRIPT_CLOCK");
  if (!(clock && std::string(clock) == "manual")) orv::ui::useRealClock();
  return true;
}

// Whether the player has ended its run (or its start cannot go on): another start that asks for it then hears
// that it is closing.
std::atomic<bool> g_ending{false};

// A start that cannot go on ends with its one message box (which the script, when there is one, answers, and
// so does one signal) and exit status 1.
int endWithBox(const CString& text) {
  g_ending = true;
  if (traced()) print("box: " + orv::base::wideToUtf8(text.Str()));
  MessageBox(nullptr, text, kTitle, MB_OK);
  orv::ui::stopScript();
  orv::ui::stopFace();
  return 1;
}

// Where the help viewer finds the player's help page: the install directory, as the player reads it.
std::u16string helpFolder() {
  if (!CSettings::StoreProblem().empty()) return kDefaultInstallDir;
  return CSettings().ReadRegString(u"InstallDir").Str();
}

// A song's file, opened for the sound library (a device path). One that is not there (moved, renamed or
// deleted since it was listed) or is there and cannot be opened (closed to the user, a link that is not
// followed) is said once on standard error with why: the player's own words ("This song can not be loaded")
// name the song, not the cause.
int openSong(const std::string& path) {
  orv::base::DeviceFile song = orv::base::openDeviceFile(orv::base::utf8ToWide(path), O_RDONLY);
  if (!song) {
    const bool missing = song.status == orv::base::DevicePathStatus::NoFolder ||
                         song.status == orv::base::DevicePathStatus::Invalid ||
                         (song.status == orv::base::DevicePathStatus::Failed && song.err == ENOENT);
    static std::mutex lock;
    static std::set<std::string> told;
    std::lock_guard<std::mutex> hold(lock);
    if (!told.insert(path).second) return -1;
    if (missing)
      std::cerr << "miravel: the song " << orv::base::shownText(path) << " is missing: no file has its name\n";
    else
      std::cerr << "miravel: the song " << orv::base::shownText(path)
                << " cannot be read: " << orv::base::shownText(song.error) << "\n";
  }
  return song.fd.release();
}

// The player from its command line to its end; its exit status.
int runPlayer(int argc, char** argv) {
  orv::base::setProgramName("miravel");
  std::string root, script;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--root" && i + 1 < argc) {
      root = argv[++i];
    } else if (a == "--script" && i + 1 < argc) {
      script = argv[++i];
    } else if (a == "--headless") {
      setenv("ORV_FACE", "headless", 1);
    } else if (a == "--window") {
      setenv("ORV_FACE", "window", 1);
    } else if (a == "--help" || a == "-h") {
      std::cout << kUsage << kHelp;
      return 0;
    } else {
      const bool valueMissing = a == "--root" || a == "--script";
      std::cerr << "miravel: "
                << (valueMissing ? "option '" + a + "' needs a value"
                                 : "unknown option '" + orv::base::shownText(a) + "'")
                << "\n"
                << kUsage << "miravel --help tells more.\n";
      return 2;
    }
  }
  for (const std::string& wrong : {orv::base::environmentRefusal(), orv::gx::keyMapRefusal()}) {
    if (wrong.empty()) continue;
    std::cerr << "miravel: " << wrong << "\n";
    return 2;
  }
  // A script is read and checked whole before anything is made.
  std::string scriptText;
  if (std::string error; !script.empty() && !orv::ui::readScript(script, &scriptText, &error)) {
    std::cerr << "miravel: " << error << "\n";
    return 2;
  }
  // Ctrl-C and SIGTERM close the player as its close button does. A box up meanwhile is closed first, as
  // its close button closes it: the start goes on and a later call closes the player, or, after the box
  // of a start that cannot go on, the player's last, it ends.
  orv::ui::closeOnSignals([] {
    if (orv::ui::closeMessageBox()) return false;
    HWND window = FindWindow(u"#32770", kTitle);
    return window && PostMessage(window, WM_CLOSE, 0, 0) != 0;
  });
  // A script runs headless unless a face was chosen.
  if (!script.empty()) setenv("ORV_FACE", "headless", 0);
  orv::ui::setWindowTitle("miravel");
  const bool window = orv::ui::startFace() == orv::ui::Face::Window;
  // Headless, only a script can use the player: one that waited for a person there would wait for ever.
  if (!window && script.empty()) {
    std::cerr << "miravel: no window to play in (headless); drive it with --script FILE\n";
    orv::ui::stopFace();
    return 2;
  }
  if (traced()) print(std::string("face: ") + (window ? "window" : "headless"));
  if (!root.empty()) orv::base::setDeviceRoot(root);
  if (const std::string refused = orv::base::deviceRootRefusal(); !refused.empty()) {
    std::cerr << "miravel: " << orv::base::shownText(refused) << "\n";
    orv::ui::stopFace();
    return 1;
  }
  // The player makes its demo device on the first run in its default root, and in a root of the user's
  // choosing that is new (a folder that is missing or empty) or that the player began (its settings key
  // or its install folder is there: a first run cut short, settings lost), keeping what the root holds. A
  // chosen folder that already holds other things and no player is not written into.
  const char* envRoot = std::getenv("DEVICE_ROOT");
  const bool chosen = !root.empty() || (envRoot && *envRoot);
  if (chosen && !isNewFolder(orv::base::deviceRoot()) && !hasPlayer()) {
    std::cerr << "miravel: " << orv::base::shownText(orv::base::deviceRoot())
              << " holds no miravel device (no player settings, no folder "
              << orv::base::wideToUtf8(std::u16string_view(kDefaultInstallDir)) << "); name a new or empty folder"
              << (root.empty() ? " in DEVICE_ROOT" : " with --root")
              << " and the player makes its device there, with its speech data and demo songs\n";
    orv::ui::stopFace();
    return 2;
  }
  // One player per device root, claimed before anything is written: a second start (two first starts
  // at once among them) brings the running one to the front and ends.
  std::string lockRefused, answer;
  const orv::ui::InstanceClaim claim = orv::ui::claimInstance("miravel", &lockRefused, &answer);
  if (claim == orv::ui::InstanceClaim::Another) {
    std::cerr << "miravel: already running on this device root; " << orv::base::shownText(answer) << "\n";
    orv::ui::stopFace();
    return 0;
  }
  // A lock file that is something else (a link is never followed), or one that cannot be opened or locked
  // (an I/O error: whether another player holds it cannot be told), is said in a box (which the script,
  // when there is one, answers) and on standard error, and the player ends having written nothing.
  if (claim == orv::ui::InstanceClaim::Refused || claim == orv::ui::InstanceClaim::Unchecked) {
    const std::string text = "The player's lock file \"" + orv::ui::instanceLockPath("miravel") +
                             "\" cannot be used: " + lockRefused +
                             (claim == orv::ui::InstanceClaim::Refused
                                  ? ". Delete it and start Miravel again."
                                  : ". Miravel cannot tell whether another player runs on this device root.");
    std::cerr << "miravel: " << orv::base::shownText(text) << "\n";
    std::string error;
    if (!script.empty() && !startScript(script, scriptText, &error)) std::cerr << "miravel: " << error << "\n";
    return endWithBox(CString(orv::base::utf8ToWide(text)));
  }
  // The encoding folders of first runs that were killed are cleared; then the first run makes the demo
  // device, which a close asked for meanwhile stops.
  miravel::app::demo::clearLeftEncodingFolders();
  std::string why, notice;
  CString failure;
  if (miravel::app::demo::createDemoRoot(&why, orv::ui::closeAsked, &notice)) {
    std::cout << "demo: device created in " << orv::base::shownText(orv::base::deviceRoot()) << std::endl;
  } else if (why.empty()) {
    // A made root the user may only read (a card with its lock switch on, a live image) is played as it is,
    // said once.
    if (const int refusal = orv::base::rootWriteRefusal(); orv::base::isWriteRefusal(refusal))
      miravel::app::tellRootTakesNoFile(std::strerror(refusal));
    // A made root: the files an earlier version made from its own data are made again.
    if (!miravel::app::demo::refreshMadeFiles(&why))
      miravel::app::noteFailedSave(u"The player's files could not be made again in " +
                                   CString(orv::base::utf8ToWide(orv::base::deviceRoot())) + u": " +
                                   CString(orv::base::utf8ToWide(why)) + u"; the next start tries again");
  } else {
    failure = u"The demo device could not be made in " + CString(orv::base::utf8ToWide(orv::base::deviceRoot())) +
              u": " + CString(orv::base::utf8ToWide(why)) + u"; the next start makes it again";
    miravel::app::noteFailedSave(failure);
    // Asked to close: the player ends at once, as it was asked.
    if (orv::ui::closeAsked()) {
      orv::ui::stopFace();
      return 1;
    }
  }
  if (!notice.empty()) miravel::app::noteForStart(CString(orv::base::utf8ToWide(notice)));
  // A player still starting has no dialog yet: the dialog opens in front.
  orv::ui::onFrontRequest([] {
    HWND dialog = FindWindow(u"#32770", kTitle);
    if (!dialog && (g_ending || orv::ui::closeAsked())) return orv::ui::FrontAnswer::Closing;
    std::cerr << "miravel: another start asked for this player; it comes to the front\n";
    if (!dialog) return orv::ui::FrontAnswer::Starting;
    SetForegroundWindow(dialog);
    return orv::ui::FrontAnswer::Came;
  });
  // The help viewer opens over the player, which goes on meanwhile.
  orv::helpviewer::installViewer(helpFolder());
  orv::soundlib::setFileOpener(openSong);

  // The script starts before the dialog: it answers the message boxes of the start-up too.
  if (!script.empty()) {
    std::string error;
    if (!startScript(script, scriptText, &error)) {
      std::cerr << "miravel: " << error << "\n";
      return 2;
    }
  }
  // A first run that could not make the demo device has no device to play on: the player shows why, in its
  // only message box, and ends.
  if (!failure.IsEmpty()) return endWithBox(failure);
  if (traced()) theApp.prepareDialog = [](CPlayerDlg& dialog) { dialog.trace = print; };
  int rc = theApp.Run(argc, argv);
  g_ending = true;
  orv::ui::stopFace();
  FSOUND_Close();  // completes the audio output
  // Something the player was to keep was not saved (each was told when it failed).
  if (rc == 0 && miravel::app::anySaveFailed()) rc = 1;
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  // Memory the system refuses the player's own thread ends it here, in its box and a line, once what it had
  // made is let go; memory refused on another thread ends it with the line alone.
  try {
    return runPlayer(argc, argv);
  } catch (const std::bad_alloc&) {
    orv::ui::endForMemory(kTitle);
  }
}
