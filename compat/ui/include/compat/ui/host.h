// What the host side of the user interface offers beyond the platform calls: the screen's framebuffer
// and PNG files, the clock that timers run on, the face (headless or a real window), input as a person
// gives it, and the records that tests read (message boxes, keep-awake events, display power, process
// starts).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "compat/base/types.h"
#include "compat/ui/gdi.h"

namespace orv::ui {

// The handheld's screen, the size every program has unless it chooses another.
inline constexpr int kScreenWidth = 240;
inline constexpr int kScreenHeight = 320;

// --- Screen -------------------------------------------------------------------------------------
// The framebuffer: screenWidth() x screenHeight() RGB 565 pixels (240x320 by default), rows
// top-down. lockScreen() holds the screen lock until unlockScreen(); draw only in between. Other
// threads (the window face) read under the same lock.
ORV_UI_API int screenWidth();
ORV_UI_API int screenHeight();
// A program whose screen is not the handheld's (the desktop host: 800x600) chooses its size once, at
// start, before any window or face exists; the screen is then cleared.
ORV_UI_API void setScreenSize(int width, int height);
ORV_UI_API std::uint16_t* lockScreen();
ORV_UI_API void unlockScreen(bool changed = true);
ORV_UI_API std::vector<std::uint16_t> screenPixels();
ORV_UI_API void clearScreen(std::uint16_t pixel = 0);

// PNG files, RGB 8 bits per channel. Colours are 0x00RRGGBB. A 565 pixel expands without replicating
// its high bits (red 5 bits << 3 and so on).
ORV_UI_API bool writePng(const std::string& path, int width, int height, const std::vector<std::uint32_t>& rgb,
                         std::string* error);
ORV_UI_API bool readPng(const std::string& path, int* width, int* height, std::vector<std::uint32_t>* rgb,
                        std::string* error);
ORV_UI_API bool writeScreenPng(const std::string& path, std::string* error);
ORV_UI_API std::vector<std::uint32_t> rgbFromScreen(const std::vector<std::uint16_t>& pixels);

// --- Clock --------------------------------------------------------------------------------------
// Milliseconds, 32-bit, wrapping. Real time by default; tests switch to a manual clock that only moves
// when advanced. Waiting message queues wake when the clock moves.
ORV_UI_API DWORD clockNow();
ORV_UI_API void useManualClock(DWORD start = 0);
ORV_UI_API void useRealClock();
ORV_UI_API bool clockIsManual();
ORV_UI_API void advanceClock(DWORD ms);
// Called after every manual advance (the wave library uses it to move its playback clock).
ORV_UI_API void onClockAdvance(std::function<void()> listener);
// A wait is time passing. While the thread that moves the manual clock (the one that switched to it
// or moved it last) waits on a kernel object, and something at the clock's pace needs the clock to
// move before that wait can end (sound queued to play), the clock moves on by itself in steps of at
// most kClockFollowStepMs, and what the thread waits for comes as it would in real time. A wait's
// limit is then counted on the clock. Nothing moves it while nothing needs it: a wait for another
// thread's work takes the real time that work takes.
inline constexpr DWORD kClockFollowStepMs = 5;
// What needs the manual clock (the wave library: its output devices): answers how many milliseconds
// the clock must move until the next piece of what needs it is done (a buffer played), 0 when
// nothing needs it. One demand; a later call replaces it (null: none).
ORV_UI_API void setClockDemand(std::function<DWORD()> demand);
// To be called when what needs the clock may have grown (sound was queued): a waiting clock thread
// that found nothing to follow asks again.
ORV_UI_API void clockDemandChanged();

// --- Face ---------------------------------------------------------------------------------------
enum class Face { Headless, Window };
// Chooses the face once: ORV_FACE=headless|window forces one; otherwise ORV_HEADLESS=1 or no display
// gives headless, else the SDL2 window (the largest whole multiple of 240x320 that fits the display, at
// least 1x, resizable). A window that cannot open on the display (no server answers there, or SDL2 would
// fall back to a driver that draws where nobody sees it, SDL_VIDEODRIVER unset) ends the process with
// exit status 1 and one line naming the display: nothing has been made by then. So does a display whose
// server takes the connection and does not answer (stopped): the start says after 2 s that it waits for
// it and gives up after 20 s; a close request meanwhile (closeOnSignals) ends the process at once, by the
// signal's default action.
ORV_UI_API Face startFace();
ORV_UI_API Face currentFace();
// The title of the window the face opens: the program's name (set before startFace; "Orvane" when unset).
ORV_UI_API void setWindowTitle(const std::string& title);
// Where the window face shows the screen in a window of the given size: centred, at the largest whole
// multiple of 240x320 that fits, or shrunk to fit when not even 1x does.
struct ScreenPlace {
  int x, y, width, height;
};
ORV_UI_API ScreenPlace windowScreenPlace(int windowWidth, int windowHeight);
// The screen point under a window point (clamped to the screen); false when the point lies outside the
// screen's place (a press there is no tap).
ORV_UI_API bool windowPointToScreen(const ScreenPlace& place, int x, int y, POINT* screen);
// Reads the real window's pixels back (window face only), one value per screen pixel, 0x00RRGGBB. A display
// that does not answer is waited for as at the start: said after 2 s, given up after 20 s (false, *error
// naming the display); a close request meanwhile ends the wait with false and an empty *error.
ORV_UI_API bool windowScreenshot(std::vector<std::uint32_t>* rgb, std::string* error);
// Closes the window face's window (whatever the program saves on its close is saved before). A display
// that does not answer is waited for as at the start: said after 2 s; after 20 s the process ends with one
// line and status 1, without the window's thread, and a close request that comes meanwhile (or came during
// an earlier wait for the display) ends it at once, by the signal's default action.
ORV_UI_API void stopFace();
// The window face's F1 .. F12 give the keys F1 .. F12 (VK_F1 ..) instead of the handheld's application
// and action buttons, for a program whose keys they are.
ORV_UI_API void useFunctionKeys();
// A top-level window minimised while no other is shown minimises the window face's window too; when
// the desktop restores that window, the program's window is restored (WM_SYSCOMMAND SC_RESTORE).

// --- Input as a person gives it -----------------------------------------------------------------
// While no top-level window is shown and one is minimised, a press (stylus or key) brings that one back
// as the desktop's restore does and goes no further; its release goes with it.
// Stylus at screen coordinates; goes to the window under the point (or the window that has captured it).
ORV_UI_API void stylusDown(int x, int y);
ORV_UI_API void stylusMove(int x, int y);
ORV_UI_API void stylusUp(int x, int y);
// A hardware or keyboard key; goes to the focus window, else the active window.
ORV_UI_API void keyEvent(UINT vk, bool down);
// The mouse wheel turned by `notches` (positive: away from the user) with the pointer at screen point
// x, y: WM_MOUSEWHEEL (WHEEL_DELTA a notch, the point in screen coordinates) to the focus window, else
// the active window.
ORV_UI_API void wheelEvent(int x, int y, int notches);
// Typed characters (WM_CHAR) to the focus window, as the window's keyboard types them: a character past
// the controls' 16-bit text (a pair of surrogates) is refused with MessageBeep.
ORV_UI_API void typeText(const std::u16string& text);
// Key names of scripts and of the window face's keyboard map: UP DOWN LEFT RIGHT RETURN (ENTER) SPACE
// ESCAPE BACK DELETE TAB HOME END PRIOR NEXT INSERT APP1..APP5 (0xC1..0xC5) ACTION (0x86) F1..F12,
// single letters and digits, or a number (decimal or 0x hexadecimal). 0 when unknown.
ORV_UI_API UINT keyCodeFromName(const std::string& name);

// --- Records for tests --------------------------------------------------------------------------
struct MessageBoxRecord {
  std::u16string caption;
  std::u16string text;
  UINT type;
  int answer;
};
ORV_UI_API std::vector<MessageBoxRecord> messageBoxLog();
ORV_UI_API void clearMessageBoxLog();
// Answers for the next message boxes, in order (IDOK, IDYES, ...). Without one a headless message box
// takes its default button.
ORV_UI_API void queueMessageBoxAnswer(int answer);
ORV_UI_API std::size_t pendingMessageBoxAnswers();
// Closes the innermost message box that is up as its close button does, from any thread: a box with
// Cancel answers Cancel, one with OK alone answers OK, and any other (Yes/No, Abort/Retry/Ignore) stays
// up. False when no box is up.
ORV_UI_API bool closeMessageBox();

struct KeyEventRecord {
  BYTE vk;
  BYTE scan;
  DWORD flags;
};
ORV_UI_API std::vector<KeyEventRecord> synthesizedKeyLog();

// Whether the display driver answers the power escape; on by default.
ORV_UI_API void setDisplayPowerSupported(bool supported);
ORV_UI_API bool displayIsOn();

struct ProcessStartRecord {
  std::u16string program;
  std::u16string commandLine;
};
ORV_UI_API std::vector<ProcessStartRecord> processStartLog();
// A program that wants a started process to really run (for example itself, relaunched) installs a
// launcher; without one a start is only recorded and reported as done.
ORV_UI_API void setProcessLauncher(std::function<bool(const std::u16string&, const std::u16string&)> launcher);

// Restores the records, answers, clock and display switch of a fresh process (tests).
ORV_UI_API void resetRecords();

// --- Closing on signals --------------------------------------------------------------------------
// SIGINT (Ctrl-C), SIGTERM and SIGHUP (a terminal closed) close the program the way its close command
// does: the first one says so on standard error and calls `close` on a thread of its own, again every
// 20 ms until it answers true (the program may not have a window to close yet); `close` typically posts
// WM_CLOSE to the main window. A signal within 250 ms of the first is the same request delivered twice
// (timeout(1) signals the program and its process group); a later one ends the process at once, by the
// signal's default action. SIGPIPE and SIGXFSZ are ignored: a reader of standard output or error that
// goes away, or a file that reaches the size limit, fails only the write that meets it. When no thread
// can be started for it, that is said and the signals end the program at once. The same thread takes
// another start's request to come to the front (SIGUSR1, see claimInstance): held from here on, it never
// ends the program, and each one that comes is heard once the program holds its instance. Call once, first
// in main (it starts as a command-line tool does first, orv::base::startTool).
ORV_UI_API void closeOnSignals(std::function<bool()> close);
// Whether a signal has asked the program to close: a long step on the thread that takes the close ends
// early when it has.
ORV_UI_API bool closeAsked();

// --- Memory the system refuses ------------------------------------------------------------------
// Ends a program that shows boxes when its main thread was refused memory (a std::bad_alloc that came back
// to main, the program's own objects let go on the way): says orv::base::memoryRefusal() on standard
// error and in a box with `caption` (answered by the script when one runs, by the person, or by a signal),
// then ends the process with status 1, its streams flushed. What the program saved before is kept. A box
// that cannot be shown for want of memory is passed over; the line has been said. Memory refused on any
// other thread ends the program with the line alone (orv::base::startTool).
[[noreturn]] ORV_UI_API void endForMemory(const char16_t* caption);

// --- The program's own process ------------------------------------------------------------------
// A program that starts itself again (a relaunch) ends its running instance first: starts of `self`
// (the program's device path, as GetModuleFileName reports it; compared ignoring case) are kept as the
// relaunch instead of being run, together with the script line of that moment, and a running script
// stops there. Starts of other programs are only recorded, as without a launcher.
ORV_UI_API void keepRelaunchOf(const std::u16string& self);
struct RelaunchRequest {
  std::u16string commandLine;
  int scriptLine = 0;  // the script line that asked for it (0 without a script)
};
// The relaunch kept since the call before, once.
ORV_UI_API bool takeRelaunch(RelaunchRequest* request);
// Replaces this process by the program file running now with these arguments (argv[0] first), after
// the message loop has ended. In a sanitizer build the leak check runs first, so that the instance
// that goes is checked too. Returns only when the new program could not start, with the reason.
ORV_UI_API std::string execSelf(const std::vector<std::string>& argv);

// One running instance per device root: the instance holds a lock file "<root>/.<name>.lock" (taken
// again by a relaunched instance), opened without following a symbolic link. The file names the holder's
// process, and, once it has answered another start, how many it answered and its last answer, and the pid
// namespace its number is of. A start signals only the process shown to hold the lock, and takes such
// requests itself before it takes the lock, so that none ends it.
enum class InstanceClaim {
  Ours,       // this process holds it now (or the root takes no file, being missing, read-only or full:
              // nothing to share it with either)
  Another,    // another instance holds it: that one was asked to come to the front (its onFrontRequest
              // hears it, on a thread of its own), where it can be reached, and this one should end; what
              // came of it in *answer
  Refused,    // something other than a regular file is at the name (a symbolic link, to anything or to
              // nothing, a folder, a pipe): nothing was written, what it is in *refusal
  Unchecked,  // the lock file cannot be opened or locked (an I/O error, no access): whether another instance
              // holds it is not known, and nothing was taken; why in *refusal
};
// For Another, *answer is what the start can say of the running instance after "already running on this
// device root; ": that it came to the front, is starting or closing, does not answer (stopped: it is
// waited for at most kFrontAnswerSeconds, and one closing signal ends the wait), cannot be asked (another
// user's process), or cannot be reached from here (its holder is none this system shows, or one in a pid
// namespace no signal of this process reaches: nothing is signalled). A running instance that ends while the
// start waits leaves the lock to it: the claim is then Ours.
inline constexpr int kFrontAnswerSeconds = 5;
ORV_UI_API InstanceClaim claimInstance(const std::string& name, std::string* refusal = nullptr,
                                       std::string* answer = nullptr);
// The lock file's host path.
ORV_UI_API std::string instanceLockPath(const std::string& name);
// Whether this process holds its instance's lock: after claimInstance's Ours, unless the root took no lock
// file (a root the user may only read where none is yet: a lock file there is taken for reading, and holds).
ORV_UI_API bool holdsInstanceLock();
// What a running instance did on another start's request to come to the front.
enum class FrontAnswer {
  Came,      // its window was brought to the front
  Starting,  // it has no window yet; the window opens in front
  Closing,   // its window is gone: it is ending
};
// Hears the requests on a thread of its own, which answers the start that asked with the listener's answer
// (Starting until a listener is set, which then hears the request too). The listener must not wait for a
// thread that may wait for it.
ORV_UI_API void onFrontRequest(std::function<FrontAnswer()> listener);

// --- Idle hook ----------------------------------------------------------------------------------
// Called on the hook's thread whenever its message queue has nothing to deliver and is about to wait.
// Returns true when it did something (the queue is then looked at again before waiting). The script
// driver runs through this hook.
// `dueIn`, when given, tells how many milliseconds of the clock are left until the hook has input to
// give (0: now; INFINITE: not before something else happens). Input that is due comes before a timer
// that is due, as a person's key comes before WM_TIMER; on the real clock a waiting queue wakes when
// it is due.
ORV_UI_API void setIdleHook(std::function<bool()> hook, std::function<DWORD()> dueIn = nullptr);

}  // namespace orv::ui
