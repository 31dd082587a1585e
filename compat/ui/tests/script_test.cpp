#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "compat/base/devpath.h"
#include "compat/kernel/sync.h"
#include "compat/ui/host.h"
#include "compat/ui/script.h"
#include "compat/ui/ui.h"

namespace {

TEST(Script, BadLinesAreRefusedWithTheirLineNumber) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"tap 1 2\n\n# comment\nfly 3 4\n", "line 4: unknown command 'fly'"},
      {"tap 240 10\n", "line 1: 'tap' needs a point on the screen"},
      {"wait\n", "line 1: 'wait' takes 1 argument"},
      {"key 1 2\nkey NOSUCHKEY down\n", "line 1: 'key' takes down or up"},
      {"answer MAYBE\n", "line 1: unknown answer 'MAYBE'"},
      {"command 70000\n", "line 1: 'command' needs a command id from 0 to 65535"},
      {"close now\n", "line 1: 'close' takes 0 arguments"},
      {"type caf\xc3\xa9\ntype Caf\xe9\n", "line 2: 'type' needs UTF-8 text: a byte of it is no UTF-8"},
      {"wheel 10 10\n", "line 1: 'wheel' takes 3 arguments"},
      {"wheel 10 400 1\n", "line 1: 'wheel' needs a point on the screen"},
      {"wheel 10 10 0\n", "line 1: 'wheel' needs notches from -100 to 100, not 0"},
      {"wheel 10 10 up\n", "line 1: 'wheel' needs notches from -100 to 100, not 0"},
  };
  for (const Case& c : cases) {
    std::vector<orv::ui::ScriptStep> steps;
    std::string error;
    EXPECT_FALSE(orv::ui::parseScript(c.text, &steps, &error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

TEST(Script, StepsExpandTapsAndKeyPresses) {
  std::vector<orv::ui::ScriptStep> steps;
  std::string error;
  ASSERT_TRUE(orv::ui::parseScript("tap 5 6\nkey APP1\nkey up down\ntype hello world\n", &steps, &error)) << error;
  std::vector<std::string> verbs;
  for (auto& s : steps) verbs.push_back(s.verb + "@" + std::to_string(s.line));
  EXPECT_EQ(verbs, (std::vector<std::string>{"down@1", "up@1", "keydown@2", "keyup@2", "keydown@3", "type@4"}));
  EXPECT_EQ(steps.back().args[0], "hello world");
}

TEST(Script, AnErrorWhileRunningStopsWithTheLineNumber) {
  std::vector<std::string> errors;
  orv::ui::setScriptErrorHandler([&](const std::string& e) { errors.push_back(e); });
  std::string error;
  ASSERT_TRUE(orv::ui::startScriptText("wait 1\n\nscreenshot /nonexistent/dir/x.png\nquit\n", "run.script", &error));
  MSG msg;
  for (int i = 0; i < 100 && errors.empty(); ++i) PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE) || WaitMessage();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("run.script:3: ", 0), 0u) << errors[0];
  EXPECT_FALSE(orv::ui::scriptRunning());
  orv::ui::setScriptErrorHandler(nullptr);
  orv::ui::useRealClock();
}

TEST(Script, AScriptStartedAfterALineGoesOnAtTheNextAndSaysItsLine) {
  std::vector<std::string> errors;
  orv::ui::setScriptErrorHandler([&](const std::string& e) { errors.push_back(e); });
  std::string error;
  // Line 2 would fail; starting after it runs line 3 first, which fails and names its line.
  const std::string text = "wait 1\nscreenshot /nonexistent/a.png\nscreenshot /nonexistent/b.png\n";
  ASSERT_TRUE(orv::ui::startScriptText(text, "chain.script", &error, 2)) << error;
  MSG msg;
  for (int i = 0; i < 100 && errors.empty(); ++i) PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE) || WaitMessage();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("chain.script:3: ", 0), 0u) << errors[0];
  EXPECT_EQ(orv::ui::scriptLine(), 3);
  // A bad line is refused even when it lies before the starting line.
  EXPECT_FALSE(orv::ui::startScriptText("fly 1 2\nwait 1\n", "bad.script", &error, 1));
  EXPECT_EQ(error, "bad.script: line 1: unknown command 'fly'");
  orv::ui::setScriptErrorHandler(nullptr);
  orv::ui::useRealClock();
}

TEST(Script, ScreenshotAndQuitEndTheMessageLoop) {
  std::string png = testing::TempDir() + "/shot.png";
  std::string error;
  ASSERT_TRUE(orv::ui::startScriptText("wait 100\nscreenshot " + png + "\n", "shot.script", &error));
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);  // the end of the script quits
  int w = 0, h = 0;
  std::vector<std::uint32_t> rgb;
  EXPECT_TRUE(orv::ui::readPng(png, &w, &h, &rgb, &error)) << error;
  EXPECT_EQ(w, 240);
  EXPECT_EQ(h, 320);
  orv::ui::useRealClock();
}

// A window that records the commands and the close it gets, and quits on the close.
std::vector<std::string> g_seen;
LRESULT CALLBACK recordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND) g_seen.push_back("command " + std::to_string(LOWORD(wParam)));
  if (msg == WM_CLOSE) {
    g_seen.push_back("close");
    DestroyWindow(hwnd);
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Makes the active window a recording one of the class `name` and forgets what was recorded.
void activeRecorder(const char16_t* name) {
  WNDCLASS wc{};
  wc.lpfnWndProc = recordingProc;
  wc.lpszClassName = name;
  ASSERT_NE(RegisterClass(&wc), 0);
  HWND hwnd = CreateWindow(name, u"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  SetActiveWindow(hwnd);
  g_seen.clear();
}

TEST(Script, CommandAndCloseGoToTheActiveWindow) {
  activeRecorder(u"ScriptRecorder");
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  std::string error;
  ASSERT_TRUE(orv::ui::startScriptText("command 32784\ncommand 7\nclose\nwait 1000\n", "close.script", &error))
      << error;
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);  // the close quits before the wait ends
  EXPECT_EQ(g_seen, (std::vector<std::string>{"command 32784", "command 7", "close"}));
  orv::ui::stopScript();
  orv::ui::useRealClock();
  UnregisterClass(u"ScriptRecorder", nullptr);
}

// A program kept in a wait on the real clock (as one that listens for a while): the script goes on
// meanwhile, its own commands run and its input queues up for the program, which takes it after the wait.
TEST(Script, AWaitOnTheRealClockLetsTheScriptGoOn) {
  activeRecorder(u"ScriptWaiter");
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  HANDLE heard = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::vector<std::string> mics;
  orv::ui::setScriptCommandHandler("mic", [&](const std::vector<std::string>& args, std::string*) {
    mics.push_back(args[0]);
    if (args[0] == "b.wav") SetEvent(heard);
    return true;
  });
  std::string error;
  ASSERT_TRUE(orv::ui::startScriptText("mic a.wav\ncommand 7\nwait 50\nmic b.wav\nclose\n", "wait.script", &error))
      << error;
  orv::ui::useRealClock();
  EXPECT_EQ(orv::ui::waitWhileScriptGoesOn(heard, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(mics, (std::vector<std::string>{"a.wav", "b.wav"}));
  EXPECT_TRUE(g_seen.empty()) << "the command waits for the program";
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"command 7", "close"}));
  // Without a script it is a plain wait.
  EXPECT_EQ(orv::ui::waitWhileScriptGoesOn(heard, 0), WAIT_OBJECT_0);
  ResetEvent(heard);
  EXPECT_EQ(orv::ui::waitWhileScriptGoesOn(heard, 10), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(heard);
  orv::ui::stopScript();
  orv::ui::setScriptCommandHandler("mic", nullptr);
  UnregisterClass(u"ScriptWaiter", nullptr);
}

// A program with a timer: every tick, command and close it gets, with the clock's time; each tick keeps
// it busy for `g_tickTakes` ms of the manual clock.
std::vector<std::string> g_timed;
DWORD g_tickTakes = 0;
LRESULT CALLBACK timedProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const std::string at = " " + std::to_string(orv::ui::clockNow());
  if (msg == WM_TIMER) {
    g_timed.push_back("tick" + at);
    if (g_tickTakes) orv::ui::advanceClock(g_tickTakes);
    return 0;
  }
  if (msg == WM_COMMAND) g_timed.push_back("command " + std::to_string(LOWORD(wParam)) + at);
  if (msg == WM_CLOSE) {
    g_timed.push_back("close" + at);
    DestroyWindow(hwnd);
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Runs the script on the manual clock from 0 against an active window whose timer (when `period` is not
// 0) was set before the script started; gives up after `most` messages.
std::vector<std::string> runTimed(const std::string& script, UINT period, DWORD tickTakes, int most = 200) {
  orv::ui::useManualClock(0);
  WNDCLASS wc{};
  wc.lpfnWndProc = timedProc;
  wc.lpszClassName = u"ScriptTimed";
  RegisterClass(&wc);
  HWND hwnd =
      CreateWindow(u"ScriptTimed", u"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
  SetActiveWindow(hwnd);
  if (period) SetTimer(hwnd, 1, period, nullptr);
  g_timed.clear();
  g_tickTakes = tickTakes;
  std::string error;
  EXPECT_TRUE(orv::ui::startScriptText(script, "timed.script", &error)) << error;
  MSG msg;
  for (int n = 0; n < most && GetMessage(&msg, nullptr, 0, 0); ++n) DispatchMessage(&msg);
  orv::ui::stopScript();
  if (IsWindow(hwnd)) DestroyWindow(hwnd);
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  UnregisterClass(u"ScriptTimed", nullptr);
  orv::ui::useRealClock();
  return g_timed;
}

// A program shows and takes its first timer tick (its start-up) before anybody could press a key: no step
// but a wait comes before it, and a first wait's time counts towards it. Without a timer nothing is held.
TEST(Script, NoStepButAWaitComesBeforeTheProgramsFirstTick) {
  struct Case {
    const char* script;
    UINT period;
    std::vector<std::string> seen;
  } cases[] = {
      {"command 1\nclose\n", 50, {"tick 50", "command 1 50", "close 50"}},
      {"command 1\nclose\n", 0, {"command 1 0", "close 0"}},
      {"wait 10\ncommand 1\nclose\n", 50, {"tick 50", "command 1 50", "close 50"}},
      {"wait 80\ncommand 1\nwait 30\nclose\n", 50, {"tick 50", "command 1 80", "tick 100", "close 110"}},
  };
  for (const Case& c : cases) EXPECT_EQ(runTimed(c.script, c.period, 0), c.seen) << c.script;
}

// A step that is due comes before a timer tick that is due, as a person's key comes before WM_TIMER: a
// program whose ticks each take longer than its timer's period, so that one is always overdue, still gets
// its script's input between them.
TEST(Script, AStepThatIsDueComesBeforeAnOverdueTimer) {
  EXPECT_EQ(runTimed("wait 500\ncommand 7\nclose\n", 200, 1000),
            (std::vector<std::string>{"tick 200", "command 7 1200", "close 1200"}));
}

// On the real clock a queue with no timer wakes when the script's wait ends.
TEST(Script, OnTheRealClockAWaitEndsWithoutATimerToWakeTheQueue) {
  activeRecorder(u"ScriptRealWait");
  ASSERT_FALSE(testing::Test::HasFatalFailure());
  std::string error;
  ASSERT_TRUE(orv::ui::startScriptText("wait 20\ncommand 7\nclose\n", "real.script", &error)) << error;
  orv::ui::useRealClock();
  // A safety net for a queue that never wakes, not a measure of time.
  const DWORD loop = GetCurrentThreadId();
  std::atomic<bool> done{false};
  std::thread net([&] {
    for (int i = 0; i < 600 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!done) PostThreadMessage(loop, WM_QUIT, 0, 0);
  });
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
  done = true;
  net.join();
  EXPECT_EQ(g_seen, (std::vector<std::string>{"command 7", "close"}));
  orv::ui::stopScript();
  UnregisterClass(u"ScriptRealWait", nullptr);
}

}  // namespace

namespace {

TEST(Relaunch, AStartOfTheProgramItselfIsKeptWithTheScriptLineAndStopsTheScript) {
  orv::ui::resetRecords();
  orv::ui::keepRelaunchOf(u"\\Program Files\\Game\\bin\\game.exe");
  std::string error;
  ASSERT_TRUE(orv::ui::startScriptText("wait 1\nwait 1\nwait 1\nwait 1\n", "relaunch.script", &error)) << error;
  MSG msg;
  while (orv::ui::scriptLine() < 2 && orv::ui::scriptRunning())
    PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE) || WaitMessage();
  // Another program is only recorded; the program itself (named in another case) is kept.
  STARTUPINFO startup{sizeof startup};
  PROCESS_INFORMATION info{};
  EXPECT_TRUE(
      CreateProcess(u"\\Windows\\other.exe", u"x", nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  orv::ui::RelaunchRequest request;
  EXPECT_FALSE(orv::ui::takeRelaunch(&request));
  EXPECT_TRUE(orv::ui::scriptRunning());
  EXPECT_TRUE(CreateProcess(u"\\program files\\game\\BIN\\Game.exe", u"ARG:intro", nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &startup, &info));
  EXPECT_FALSE(orv::ui::scriptRunning());
  ASSERT_TRUE(orv::ui::takeRelaunch(&request));
  EXPECT_EQ(request.commandLine, u"ARG:intro");
  EXPECT_EQ(request.scriptLine, 2);
  EXPECT_FALSE(orv::ui::takeRelaunch(&request));  // once
  EXPECT_EQ(orv::ui::processStartLog().size(), 2u);
  orv::ui::resetRecords();
}

// What a run did is recorded for its latest entries only: a player that sends its keep-awake key every few
// seconds for hours holds no more of it than a run of minutes, and the latest key is there.
TEST(Records, ALongRunsKeysAreKeptForTheLatestOnly) {
  orv::ui::resetRecords();
  for (int i = 0; i < 100000; ++i) keybd_event(static_cast<BYTE>(i & 0x7F), 0, 6, 0);
  const std::vector<orv::ui::KeyEventRecord> kept = orv::ui::synthesizedKeyLog();
  EXPECT_LE(kept.size(), 4096u);
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.back().vk, (100000 - 1) & 0x7F);
  orv::ui::resetRecords();
}

}  // namespace

namespace {

// A lock file that cannot be opened (here no descriptor is left to open it with, as an I/O error would
// refuse it) is never taken as held: the claim says so, and why.
TEST(InstanceLock, ALockThatCannotBeOpenedIsToldAndNotTakenAsHeld) {
  char folder[] = "/tmp/orv-instance-lock-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  orv::base::setDeviceRoot(folder);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int lowest = dup(0);
  ASSERT_GE(lowest, 0);
  close(lowest);
  rlimit none = saved;
  none.rlim_cur = static_cast<rlim_t>(lowest);  // every descriptor from here on is refused
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  std::string why;
  const orv::ui::InstanceClaim claim = orv::ui::claimInstance("locktest", &why);
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(claim, orv::ui::InstanceClaim::Unchecked);
  EXPECT_EQ(why, "it cannot be opened: Too many open files");
  unlink(orv::ui::instanceLockPath("locktest").c_str());
  rmdir(folder);
}

}  // namespace
