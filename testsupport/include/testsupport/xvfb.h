// Running a program in its real window on a virtual X display (xvfb-run), for tests that hold the CTest
// resource lock "xvfb".
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace orv::testsupport {

inline bool HaveXvfb() { return std::system("command -v xvfb-run >/dev/null 2>&1") == 0; }

// The command line that runs `program` on a virtual display of the given size; the shell around it
// says the program's process id ("pid N") and, at its end, its exit status ("status N").
inline std::vector<std::string> UnderXvfb(const std::vector<std::string>& program, const std::string& screen = "640x480x24") {
  std::vector<std::string> argv = {"/usr/bin/env", "xvfb-run", "-a", "-s", "-screen 0 " + screen,
                                   "sh", "-c", "\"$0\" \"$@\" & echo \"pid $!\"; wait $!; echo \"status $?\""};
  argv.insert(argv.end(), program.begin(), program.end());
  return argv;
}

// The environment of a run in the window face: no headless settings, no sound device. The X11 and SDL2
// libraries keep allocations of their own to the end of the process; headless runs check for leaks.
inline std::vector<std::string> WindowEnvironment() {
  return {"SDL_VIDEODRIVER=", "ORV_HEADLESS=", "ORV_FACE=window", "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0"};
}

// The process id the shell of UnderXvfb reported (0 when not yet).
inline pid_t ReportedPid(const std::string& output) {
  std::size_t at = output.find("pid ");
  return at == std::string::npos ? 0 : static_cast<pid_t>(std::atol(output.c_str() + at + 4));
}

}  // namespace orv::testsupport
