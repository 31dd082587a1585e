// The script driver: runs one step each time the user-interface thread's queue is idle.
#include "compat/ui/script.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <sstream>

#include "compat/base/devpath.h"
#include "compat/base/hosttext.h"
#include "compat/kernel/sync.h"
#include "window_internal.h"

namespace orv::ui {

namespace {

struct Driver {
  std::mutex m;
  std::string name;
  std::vector<ScriptStep> steps;
  std::size_t next = 0;
  int line = 0;  // of the step run last
  bool running = false;
  bool waiting = false;
  DWORD waitUntil = 0;
  DWORD waitLength = 0;  // of the wait under way
  DWORD waited = 0;      // the script's own time: the lengths of the waits that have passed
  // Timer ticks the thread had taken when the script started; a step other than a wait comes only
  // after the program has taken one more (its start-up has run, as before a person can act).
  std::uint64_t ticksAtStart = 0;
  bool tickSeen = false;
  std::function<void(const std::string&)> onError;
  std::map<std::string, ScriptCommandHandler> handlers;
};

Driver& driver() {
  static Driver* d = new Driver;
  return *d;
}

const std::map<std::string, int>& arities() {
  static const std::map<std::string, int> a = {
      {"tap", 2}, {"down", 2},   {"up", 2},         {"move", 2}, {"key", -1},    {"type", -2}, {"wait", 1},
      {"mic", 1}, {"answer", 1}, {"screenshot", 1}, {"quit", 0}, {"command", 1}, {"close", 0}, {"wheel", 3}};
  return a;
}

int answerCode(const std::string& s) {
  static const std::map<std::string, int> codes = {{"OK", IDOK},        {"CANCEL", IDCANCEL}, {"YES", IDYES},
                                                   {"NO", IDNO},        {"ABORT", IDABORT},   {"RETRY", IDRETRY},
                                                   {"IGNORE", IDIGNORE}};
  std::string u = s;
  for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto it = codes.find(u);
  return it == codes.end() ? 0 : it->second;
}

bool parseInt(const std::string& s, long lo, long hi, long* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (*end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

void fail(const ScriptStep& step, const std::string& message) {
  Driver& d = driver();
  std::function<void(const std::string&)> handler;
  std::string text;
  {
    std::lock_guard<std::mutex> lock(d.m);
    d.running = false;
    // The script's name and words, and what a handler says of them, are shown as one line shows them.
    text = orv::base::shownText(d.name) + ":" + std::to_string(step.line) + ": " + orv::base::shownText(message);
    handler = d.onError;
  }
  setIdleHook(nullptr);
  if (handler) {
    handler(text);
    return;
  }
  std::fprintf(stderr, "script error: %s\n", text.c_str());
  std::fflush(nullptr);
  std::_Exit(2);
}

// What the driver does next: nothing yet (`dueIn` milliseconds of the clock until its step, INFINITE
// while it waits for the program), its next step, or on the manual clock moving the clock by `advance`.
struct Plan {
  enum { Nothing, Step, Advance } what = Nothing;
  DWORD dueIn = INFINITE;
  DWORD advance = 0;
};

// Driver lock held.
Plan plan(Driver& d) {
  Plan p;
  if (!d.running) return p;
  const bool manual = clockIsManual();
  if (d.waiting) {
    const LONG left = static_cast<LONG>(d.waitUntil - clockNow());
    if (left > 0) {
      const DWORD toTimer = msUntilNextTimer();
      p.dueIn = static_cast<DWORD>(left);
      if (manual) {  // a real clock moves by itself
        p.what = Plan::Advance;
        p.advance = std::min<DWORD>(p.dueIn, toTimer == 0 ? 1 : toTimer);
      }
      return p;
    }
  }
  const bool wait = d.next < d.steps.size() && d.steps[d.next].verb == "wait";
  if (!d.tickSeen && !wait) {
    if (timerTicksTaken() != d.ticksAtStart) {
      d.tickSeen = true;
    } else {
      // The program's first tick is still to come: a person has not yet had the moment to act. With no
      // timer set there is none to wait for, nor when the program's loop leaves the due one where it is.
      const DWORD toTimer = msUntilNextTimer();
      if (toTimer != INFINITE && !(toTimer == 0 && lastLookLeftATimerDue())) {
        if (manual && toTimer > 0) {
          p.what = Plan::Advance;
          p.advance = toTimer;
        }
        return p;
      }
    }
  }
  p.what = Plan::Step;
  p.dueIn = 0;
  return p;
}

// Runs one step. Returns true when it did something the queue should see before the next step.
bool stepOnce() {
  Driver& d = driver();
  ScriptStep step;
  {
    std::lock_guard<std::mutex> lock(d.m);
    const Plan p = plan(d);
    if (p.what == Plan::Nothing) return false;
    if (p.what == Plan::Advance) {
      // Advancing happens outside the lock (listeners may call back).
      d.m.unlock();
      advanceClock(p.advance);
      d.m.lock();
      return true;
    }
    if (d.waiting) d.waited += d.waitLength;
    d.waiting = false;
    if (d.next >= d.steps.size()) {
      d.running = false;
      step = ScriptStep{d.steps.empty() ? 0 : d.steps.back().line, "quit", {}};
    } else {
      step = d.steps[d.next++];
    }
    d.line = step.line;
  }
  const std::string& v = step.verb;
  auto num = [&](std::size_t i) { return static_cast<int>(std::strtol(step.args[i].c_str(), nullptr, 10)); };
  if (v == "down") stylusDown(num(0), num(1));
  else if (v == "up") stylusUp(num(0), num(1));
  else if (v == "move") stylusMove(num(0), num(1));
  else if (v == "wheel") wheelEvent(num(0), num(1), num(2));
  else if (v == "keydown") keyEvent(keyCodeFromName(step.args[0]), true);
  else if (v == "keyup") keyEvent(keyCodeFromName(step.args[0]), false);
  else if (v == "type") typeText(utf16(step.args[0]));
  else if (v == "wait") {
    std::lock_guard<std::mutex> lock(d.m);
    d.waiting = true;
    d.waitLength = static_cast<DWORD>(num(0));
    d.waitUntil = clockNow() + d.waitLength;
  } else if (v == "command") {
    PostMessage(GetActiveWindow(), WM_COMMAND, MAKEWPARAM(num(0), 0), 0);
  } else if (v == "close") {
    PostMessage(GetActiveWindow(), WM_CLOSE, 0, 0);
  } else if (v == "answer") {
    int code = answerCode(step.args[0]);
    if (!answerOpenMessageBox(code)) queueMessageBoxAnswer(code);
  } else if (v == "screenshot") {
    // In a window, what the window shows (as a person sees it); headless, the framebuffer.
    // A picture the system refuses the memory for fails the step, as a file that cannot be written does.
    std::string error;
    std::vector<std::uint32_t> shown;
    bool written = false;
    try {
      written = currentFace() == Face::Window ? windowScreenshot(&shown, &error) &&
                                                    writePng(step.args[0], screenWidth(), screenHeight(), shown, &error)
                                              : writeScreenPng(step.args[0], &error);
    } catch (const std::bad_alloc&) {
      error = "cannot write " + step.args[0] + ": out of memory";
    }
    if (!written && error.empty()) {
      // A close request ended the wait for the window: the script ends here, and the program closes as it was
      // asked.
      {
        std::lock_guard<std::mutex> lock(d.m);
        d.running = false;
      }
      setIdleHook(nullptr);
    } else if (!written) {
      fail(step, error);
    }
  } else if (v == "quit") {
    {
      std::lock_guard<std::mutex> lock(d.m);
      d.running = false;
    }
    setIdleHook(nullptr);
    PostQuitMessage(0);
  } else {
    ScriptCommandHandler h;
    {
      std::lock_guard<std::mutex> lock(d.m);
      auto it = d.handlers.find(v);
      if (it != d.handlers.end()) h = it->second;
    }
    std::string error;
    if (!h) fail(step, "'" + v + "' is not available in this program");
    else if (!h(step.args, &error)) fail(step, error);
  }
  return true;
}

}  // namespace

bool parseScript(const std::string& text, std::vector<ScriptStep>* steps, std::string* error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  std::vector<ScriptStep> out;
  auto bad = [&](const std::string& why) {
    if (error) *error = "line " + std::to_string(number) + ": " + orv::base::shownText(why);
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    std::istringstream words(line.substr(start));
    std::string verb;
    words >> verb;
    auto it = arities().find(verb);
    if (it == arities().end()) return bad("unknown command '" + verb + "'");
    ScriptStep s{number, verb, {}};
    if (it->second == -2) {  // the rest of the line
      std::string rest;
      std::getline(words, rest);
      std::size_t b = rest.find_first_not_of(" \t");
      if (b == std::string::npos) return bad("'" + verb + "' needs text");
      // Keys give characters: a byte that is no UTF-8 is none, and no key gives it.
      if (!orv::base::isUtf8(rest)) return bad("'" + verb + "' needs UTF-8 text: a byte of it is no UTF-8");
      s.args.push_back(rest.substr(b));
    } else {
      std::string w;
      while (words >> w) s.args.push_back(w);
      int want = it->second;
      if (want == -1) {
        if (s.args.empty() || s.args.size() > 2) return bad("'key' takes a key name and down or up");
      } else if (static_cast<int>(s.args.size()) != want) {
        return bad("'" + verb + "' takes " + std::to_string(want) + " argument" + (want == 1 ? "" : "s"));
      }
    }
    long a, b;
    if (verb == "tap" || verb == "down" || verb == "up" || verb == "move" || verb == "wheel") {
      if (!parseInt(s.args[0], 0, screenWidth() - 1, &a) || !parseInt(s.args[1], 0, screenHeight() - 1, &b))
        return bad("'" + verb + "' needs a point on the screen");
      if (verb == "wheel" && (!parseInt(s.args[2], -100, 100, &a) || a == 0))
        return bad("'wheel' needs notches from -100 to 100, not 0");
    } else if (verb == "wait") {
      if (!parseInt(s.args[0], 0, 24L * 3600 * 1000, &a)) return bad("'wait' needs milliseconds");
    } else if (verb == "command") {
      if (!parseInt(s.args[0], 0, 0xffff, &a)) return bad("'command' needs a command id from 0 to 65535");
    } else if (verb == "answer") {
      if (!answerCode(s.args[0])) return bad("unknown answer '" + s.args[0] + "'");
    } else if (verb == "key") {
      if (!keyCodeFromName(s.args[0])) return bad("unknown key '" + s.args[0] + "'");
      if (s.args.size() == 2 && s.args[1] != "down" && s.args[1] != "up") return bad("'key' takes down or up");
    }
    if (verb == "tap") {
      out.push_back(ScriptStep{number, "down", s.args});
      out.push_back(ScriptStep{number, "up", s.args});
    } else if (verb == "key") {
      if (s.args.size() == 1 || s.args[1] == "down") out.push_back(ScriptStep{number, "keydown", {s.args[0]}});
      if (s.args.size() == 1 || s.args[1] == "up") out.push_back(ScriptStep{number, "keyup", {s.args[0]}});
    } else {
      out.push_back(s);
    }
  }
  *steps = std::move(out);
  return true;
}

bool startScriptText(const std::string& text, const std::string& name, std::string* error, int afterLine) {
  std::vector<ScriptStep> steps;
  std::string e;
  if (!parseScript(text, &steps, &e)) {
    if (error) *error = orv::base::shownText(name) + ": " + e;
    return false;
  }
  // The whole script was checked; the steps of the lines a previous run carried out go.
  std::size_t first = 0;
  while (first < steps.size() && steps[first].line <= afterLine) ++first;
  steps.erase(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(first));
  Driver& d = driver();
  {
    std::lock_guard<std::mutex> lock(d.m);
    d.name = name;
    d.steps = std::move(steps);
    d.next = 0;
    d.line = 0;
    d.running = true;
    d.waiting = false;
    d.waited = 0;
    d.ticksAtStart = timerTicksTaken();
    d.tickSeen = false;
  }
  if (!clockIsManual()) useManualClock(clockNow());
  setIdleHook(stepOnce, [] {
    Driver& dr = driver();
    std::lock_guard<std::mutex> lock(dr.m);
    return plan(dr).dueIn;
  });
  return true;
}

bool readScript(const std::string& path, std::string* text, std::string* error) {
  std::string read, e;
  std::vector<ScriptStep> steps;
  if (!orv::base::readGivenFile(path, kLargestScript, &read, &e)) {
    if (error) *error = "cannot read the script: " + orv::base::shownText(e);
    return false;
  }
  if (!parseScript(read, &steps, &e)) {
    if (error) *error = orv::base::shownText(path) + ": " + e;
    return false;
  }
  *text = std::move(read);
  return true;
}

bool startScript(const std::string& path, std::string* error, int afterLine) {
  std::string text;
  return readScript(path, &text, error) && startScriptText(text, path, error, afterLine);
}

DWORD waitWhileScriptGoesOn(HANDLE handle, DWORD milliseconds) {
  if (clockIsManual() || !idleHookOnThisThread() || !scriptRunning()) return WaitForSingleObject(handle, milliseconds);
  const DWORD start = clockNow();
  for (;;) {
    while (scriptRunning() && stepOnce()) {
    }
    const DWORD waited = clockNow() - start;
    if (milliseconds != INFINITE && waited >= milliseconds) return WaitForSingleObject(handle, 0);
    // A short slice, so that the script's next step comes on time.
    const DWORD slice = milliseconds == INFINITE ? 5 : std::min<DWORD>(5, milliseconds - waited);
    const DWORD result = WaitForSingleObject(handle, slice);
    if (result != WAIT_TIMEOUT) return result;
  }
}

bool scriptTime(DWORD* ms) {
  Driver& d = driver();
  std::lock_guard<std::mutex> lock(d.m);
  if (!d.running) return false;
  *ms = d.waited;
  if (d.waiting) {
    const LONG left = static_cast<LONG>(d.waitUntil - clockNow());
    *ms += d.waitLength - static_cast<DWORD>(std::clamp<LONG>(left, 0, static_cast<LONG>(d.waitLength)));
  }
  return true;
}

int scriptLine() {
  std::lock_guard<std::mutex> lock(driver().m);
  return driver().line;
}

bool scriptRunning() {
  std::lock_guard<std::mutex> lock(driver().m);
  return driver().running;
}

void stopScript() {
  {
    std::lock_guard<std::mutex> lock(driver().m);
    driver().running = false;
  }
  setIdleHook(nullptr);
}

void setScriptErrorHandler(std::function<void(const std::string&)> handler) {
  std::lock_guard<std::mutex> lock(driver().m);
  driver().onError = std::move(handler);
}

void setScriptCommandHandler(const std::string& verb, ScriptCommandHandler handler) {
  std::lock_guard<std::mutex> lock(driver().m);
  driver().handlers[verb] = std::move(handler);
}

void startFromArguments(int argc, char** argv) {
  std::string script;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--script") script = argv[i + 1];
  if (!script.empty()) setenv("ORV_FACE", "headless", 0);
  startFace();
  if (script.empty()) return;
  std::string error;
  if (!startScript(script, &error)) {
    std::fprintf(stderr, "script error: %s\n", error.c_str());
    std::exit(2);
  }
}

}  // namespace orv::ui
