// Running a program in its real window on a virtual X display (xvfb-run), for tests that hold the CTest
// resource lock "xvfb".
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "compat/ui/host.h"
#include "testsupport/program_run.h"

namespace orv::testsupport {

inline bool HaveXvfb() { return std::system("command -v xvfb-run >/dev/null 2>&1") == 0; }

// The command line that runs `program` on a virtual display of the given size; the shell around it
// says the program's process id ("pid N") and, at its end, its exit status ("status N").
inline std::vector<std::string> UnderXvfb(const std::vector<std::string>& program,
                                          const std::string& screen = "640x480x24") {
  std::vector<std::string> argv = {
      "/usr/bin/env",        "xvfb-run", "-a", "-s",
      "-screen 0 " + screen, "sh",       "-c", "\"$0\" \"$@\" & echo \"pid $!\"; wait $!; echo \"status $?\""};
  argv.insert(argv.end(), program.begin(), program.end());
  return argv;
}

// ThreadSanitizer's options for a run in the window face: the caller's, and the suppressions of the
// window stack's own locks (testsupport/window-stack.tsan-supp).
inline std::string WindowTsanOptions() {
  const char* outer = std::getenv("TSAN_OPTIONS");
  return std::string(outer && *outer ? std::string(outer) + ":" : "") + "suppressions=" ORV_WINDOW_TSAN_SUPP;
}

// The environment of a run in the window face: no headless settings, no sound device. The X11 and SDL2
// libraries keep allocations of their own to the end of the process; headless runs check for leaks.
inline std::vector<std::string> WindowEnvironment() {
  return {"SDL_VIDEODRIVER=",
          "ORV_HEADLESS=",
          "ORV_FACE=window",
          "SDL_AUDIODRIVER=dummy",
          "ASAN_OPTIONS=detect_leaks=0",
          "TSAN_OPTIONS=" + WindowTsanOptions()};
}

// The process id the shell of UnderXvfb reported (0 when not yet).
inline pid_t ReportedPid(const std::string& output) {
  std::size_t at = output.find("pid ");
  return at == std::string::npos ? 0 : static_cast<pid_t>(std::atol(output.c_str() + at + 4));
}

// A program in its window sent a signal once the window was open, and how it ended.
struct SignalledRun {
  bool opened = false;  // it said its window face
  pid_t pid = 0;        // its process id, as UnderXvfb's shell said it (0: not said)
  bool ended = false;   // it ended within a minute of the signal
  std::string output;   // ending with the shell's "status N"
};

// Runs `program` in the window face on a 640x480 virtual display and sends it `signal` once its window is
// open (nothing is sent without an open window and a process id). One that has not ended a minute later is
// killed: a safety net for a program that never ends, not a measure of speed.
inline SignalledRun SignalInWindow(const std::vector<std::string>& program, int signal) {
  SignalledRun signalled;
  ProgramRun run(UnderXvfb(program), WindowEnvironment());
  signalled.opened = run.WaitForOutput("window face:");
  signalled.pid = ReportedPid(run.output());
  if (signalled.opened && signalled.pid > 0) {
    kill(signalled.pid, signal);
    signalled.ended = run.WaitForOutput("status ", 60);
    if (!signalled.ended) kill(signalled.pid, SIGKILL);
    run.Wait();
  }
  signalled.output = run.output();
  return signalled;
}

// The same screen taken by a script that waits `waitMs`: headless into dir/headless.png, then in the
// window face on a 640x480 virtual display into dir/window.png (windowOptions are added to that run's
// arguments). Returns the window run's output, which ends with its "status N"; the headless run must
// end with status 0.
inline std::string ScreenshotInBothFaces(const std::vector<std::string>& program, const std::string& dir, int waitMs,
                                         const std::vector<std::string>& windowOptions = {}) {
  const std::string wait = "wait " + std::to_string(waitMs) + "\n";
  std::ofstream(dir + "/h.txt") << wait << "screenshot " << dir << "/headless.png\n";
  std::ofstream(dir + "/w.txt") << wait << "screenshot " << dir << "/window.png\n";
  std::vector<std::string> headless = program, window = program;
  headless.insert(headless.end(), {"--script", dir + "/h.txt"});
  window.insert(window.end(), windowOptions.begin(), windowOptions.end());
  window.insert(window.end(), {"--script", dir + "/w.txt"});
  {
    ProgramRun run(headless, {"ORV_HEADLESS=1"});
    if (run.Wait() != 0) return "headless run failed: " + run.output();
  }
  ProgramRun run(UnderXvfb(window), WindowEnvironment());
  run.Wait();
  return run.output();
}

// Whether dir/window.png shows, pixel for pixel, the 240x320 screen of dir/headless.png; why not in *why.
inline bool WindowShowsTheHeadlessScreen(const std::string& dir, std::string* why) {
  int w = 0, h = 0, hw = 0, hh = 0;
  std::vector<std::uint32_t> shown, drawn;
  if (!orv::ui::readPng(dir + "/window.png", &w, &h, &shown, why) ||
      !orv::ui::readPng(dir + "/headless.png", &hw, &hh, &drawn, why))
    return false;
  if (w != orv::ui::kScreenWidth || h != orv::ui::kScreenHeight) *why = "the window shows another size";
  else if (shown != drawn) *why = "the window shows other pixels";
  else return true;
  return false;
}

}  // namespace orv::testsupport
