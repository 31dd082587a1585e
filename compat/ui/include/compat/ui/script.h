// Driving a program as a person would: a script of taps, keys, waits, microphone files, message-box
// answers and screenshots, run on the user-interface thread whenever its message queue is idle.
//
// Script lines (one command a line; blank lines and lines starting with '#' are skipped):
//   tap X Y              stylus down and up at screen point X Y
//   down X Y | up X Y | move X Y
//   wheel X Y N          the mouse wheel turned N notches (positive: away from the user) at X Y
//   key NAME [down|up]   a key (names: see orv::ui::keyCodeFromName); without down/up: pressed and released
//   type TEXT            typed characters (the rest of the line)
//   wait MS              lets MS milliseconds of the clock pass (the manual clock moves, timers fire)
//   mic FILE.wav         the microphone plays this 16-bit PCM WAV file from now on
//   answer YES|NO|OK|CANCEL|ABORT|RETRY|IGNORE   the answer of the next (or the open) message box
//   screenshot FILE.png  writes the screen (in the window face: what the window shows, read back)
//   command ID           the active window gets WM_COMMAND with this id (a menu item chosen)
//   close                the active window gets WM_CLOSE (its close button)
//   quit                 ends the program's message loop (the end of the script does the same)
// A script that cannot be read or has a bad line is refused before anything runs; an error while it
// runs (a screenshot that cannot be written, a bad microphone file) stops the program. Both name the line.
//
// Its steps come as a person's would:
// - A step is input: once it is due, it comes before a timer tick that is due, however long the program
//   was busy (a person's key comes before WM_TIMER); a program whose timer is always overdue still hears
//   its script.
// - No step but `wait` comes before the program has taken a timer tick since the script started, when a
//   timer is set: the program shows and runs its start-up tick before anybody could press a key. A
//   script that begins with a wait lets its time pass meanwhile.
// - On the real clock a queue that waits wakes when the script's wait ends.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "compat/ui/gdi.h"

namespace orv::ui {

struct ScriptStep {
  int line = 0;
  std::string verb;
  std::vector<std::string> args;
};

// Parses a script. On a bad line returns false with "line N: ..." in error.
ORV_UI_API bool parseScript(const std::string& text, std::vector<ScriptStep>* steps, std::string* error);

// A script is a text file of at most this many bytes.
constexpr std::size_t kLargestScript = 16u << 20;

// Reads and checks a script named on a command line, before the program makes or changes anything:
// false with the error when it is no regular file (a folder, a named pipe), cannot be read, is larger
// than kLargestScript or has a bad line ("cannot read the script: \"FILE\" names a folder, not a
// regular file", "FILE:N: ...").
ORV_UI_API bool readScript(const std::string& path, std::string* text, std::string* error);

// Starts a script on the calling thread (the user-interface thread) and switches to the manual clock.
// Returns false with the error (as readScript's) when it cannot be read or parsed. The whole script is
// checked, and runs from the first line after afterLine (a program started again by its own script
// goes on where the instance before it stopped).
ORV_UI_API bool startScript(const std::string& path, std::string* error, int afterLine = 0);
ORV_UI_API bool startScriptText(const std::string& text, const std::string& name, std::string* error,
                                int afterLine = 0);
ORV_UI_API bool scriptRunning();
// The script line of the step run last (a tap's press and release share their line); 0 before any.
ORV_UI_API int scriptLine();
// The script's own time in milliseconds: the lengths of its waits that have passed, and the part of the
// one under way, as written, however late the program let its steps run. False when no script runs.
ORV_UI_API bool scriptTime(DWORD* ms);
ORV_UI_API void stopScript();

// For a program's main: picks the face, and with "--script FILE" among the arguments starts the script;
// a script that cannot be started prints its error and ends the process with exit code 2.
ORV_UI_API void startFromArguments(int argc, char** argv);

// Waits on a kernel object as WaitForSingleObject does. While the user-interface thread that runs a
// script on the real clock is kept in such a wait (a program that listens for a while), the script goes
// on as a person would meanwhile: its waits pass, its microphone changes, and its taps and keys queue
// up for the program, which takes them when the wait is over. On the manual clock, or on a thread
// without a script, it is WaitForSingleObject itself.
ORV_UI_API DWORD waitWhileScriptGoesOn(HANDLE handle, DWORD milliseconds);

// What happens on an error while the script runs; by default the message goes to standard error and
// the process ends with exit code 2.
ORV_UI_API void setScriptErrorHandler(std::function<void(const std::string&)> handler);

// Commands served by other libraries (compat/wave serves "mic"). The handler returns false with an
// error message to stop the script.
using ScriptCommandHandler = std::function<bool(const std::vector<std::string>& args, std::string* error)>;
ORV_UI_API void setScriptCommandHandler(const std::string& verb, ScriptCommandHandler handler);

}  // namespace orv::ui
