#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "compat/ui/host.h"
#include "ranqor/board_game.h"
#include "ranqor/resources.h"

namespace ranqor {
namespace {

HINSTANCE testInstance() {
  static int module;
  return reinterpret_cast<HINSTANCE>(&module);
}

FrameConfig config(DWORD fps = 30, const char16_t* title = u"frametest") {
  FrameConfig c = boardGameConfig(testInstance());
  c.title = title;
  c.framesPerSecond = fps;
  return c;
}

// Waits until the program gets there, however long a loaded machine makes it take: these tests check
// what the program does, not how fast (a program that never gets there runs into the test's limit).
template <typename Predicate>
bool waitFor(Predicate done) {
  while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return true;
}

// A game that runs a script of its own, frame by frame.
struct ScriptedApp : FrameApplication {
  std::function<HRESULT(ScriptedApp&, int frame)> onFrame;
  std::atomic<int> frames{0};
  std::atomic<int> downs{0}, moves{0}, keyDowns{0};
  int inits = 0, shutdowns = 0;
  HRESULT initResult = 0;
  explicit ScriptedApp(const FrameConfig& c) : FrameApplication(c) { orv::ui::clearMessageBoxLog(); }
  HRESULT init() override {
    ++inits;
    return initResult;
  }
  HRESULT onShutdown() override {
    ++shutdowns;
    return 0;
  }
  HRESULT drawFrame(CGapiSurface& back, DWORD) override {
    back.FillRect(nullptr, 0x123456, 0, nullptr);
    const int frame = ++frames;
    return onFrame ? onFrame(*this, frame) : 0;
  }
  HRESULT onStylusDown(LONG, LONG) override {
    ++downs;
    return 0;
  }
  HRESULT onStylusMove(LONG, LONG) override {
    ++moves;
    return 0;
  }
  HRESULT onKeyDown(DWORD, GDKEYLIST&) override {
    ++keyDowns;
    return 0;
  }
};

TEST(FrameApplication, InvalidConfigurationFailsBeforeAnyWindow) {
  ScriptedApp app(config(0));
  EXPECT_EQ(app.run(), E_FAIL_RESULT);
  EXPECT_EQ(app.errorText(), u"Invalid configuration.");
  EXPECT_EQ(app.inits, 0);
  EXPECT_FALSE(app.windowVisible());
}

TEST(FrameApplication, ErrorTexts) {
  ScriptedApp app(config());
  EXPECT_EQ(app.setError(nullptr, 0), E_FAIL_RESULT);
  EXPECT_EQ(app.errorText(), u"Invalid error code description.");
  app.setError(u"Could not open display.", static_cast<HRESULT>(0xC8660010));
  EXPECT_EQ(app.errorText(), u"Could not open display.\nError code=0xc8660010.");
  app.setError(u"x", GDERR_INCOMPATIBLEPRIMARY);
  EXPECT_EQ(app.errorText(), u"This application requires a 16-bit Pocket PC or Smartphone.");
  app.setError(u"x", GDERR_NOGX);
  EXPECT_EQ(app.errorText(),
            u"Missing or incorrect file: \"gx.dll\". Please copy this file to the \\windows folder on this device.");
  app.setError(u"Plain.", 0);
  EXPECT_EQ(app.errorText(), u"Plain.");
  EXPECT_EQ(app.skipFrames(0), E_FAIL_RESULT);
}

TEST(FrameApplication, NoFrameIsFlippedAfterQuitAndSkippedFramesAreFlippedWithoutDrawing) {
  ScriptedApp app(config(200));
  app.onFrame = [](ScriptedApp& a, int frame) {
    if (frame == 1) a.skipFrames(3);
    if (frame == 3) a.requestQuit();
    return HRESULT(0);
  };
  EXPECT_EQ(app.run(), 0);
  EXPECT_EQ(app.frames.load(), 3);
  EXPECT_EQ(app.display().flips(), 1 + 3 + 1);
  EXPECT_EQ(app.priority(), THREAD_PRIORITY_ABOVE_NORMAL);
  EXPECT_EQ(app.shutdowns, 1);
  EXPECT_TRUE(orv::ui::messageBoxLog().empty());
  EXPECT_FALSE(app.windowVisible());
}

TEST(FrameApplication, InputReachesTheGameAsThePlatformDeliversIt) {
  ScriptedApp app(config(200));
  app.onFrame = [](ScriptedApp& a, int frame) {
    switch (frame) {
      case 1:
        a.postMessage(msg::kKeyDown, 0x26, 1);
        a.postMessage(msg::kKeyDown, 0x26, 1 | (1 << 30));  // auto-repeat
        a.postMessage(msg::kLButtonDown, 0, MAKELONG(30, 40));
        a.postMessage(msg::kMouseMove, 0, MAKELONG(31, 40));
        a.requestSuspend();
        break;
      default: break;
    }
    return HRESULT(0);
  };
  std::thread runner([&] { EXPECT_EQ(app.run(), 0); });
  ASSERT_TRUE(waitFor([&] { return !app.active() && app.display().isSuspended(); }));
  EXPECT_FALSE(app.windowVisible());
  const int frozen = app.frames.load();
  // Suspended: taps still arrive, moves do not, and nothing is drawn.
  app.postMessage(msg::kLButtonDown, 0, MAKELONG(5, 5));
  app.postMessage(msg::kMouseMove, 0, MAKELONG(6, 5));
  ASSERT_TRUE(waitFor([&] { return app.downs.load() == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(app.moves.load(), 1);
  EXPECT_EQ(app.frames.load(), frozen);
  // Restored and reactivated by the shell: drawing goes on.
  ShowWindow(app.window(), SW_SHOWNORMAL);
  app.postMessage(msg::kActivate, 1, 0);
  ASSERT_TRUE(waitFor([&] { return app.frames.load() > frozen + 2; }));
  EXPECT_TRUE(app.windowVisible());
  EXPECT_FALSE(app.display().isSuspended());
  app.postMessage(msg::kSysCommand, msg::kScClose, 0);
  runner.join();
  EXPECT_EQ(app.keyDowns.load(), 1);
}

// Another window given the focus pauses the game as a suspension does, but leaves its window shown where it
// is: no frame is drawn until the window is active again. A deactivation that comes right after an
// activation (the focus given back and taken again at once, before the frame thread looked) pauses it too.
TEST(FrameApplication, AnotherWindowTakingTheFocusPausesTheGameInItsWindow) {
  ScriptedApp app(config(200));
  std::thread runner([&] { EXPECT_EQ(app.run(), 0); });
  ASSERT_TRUE(waitFor([&] { return app.frames.load() > 0; }));
  for (const int times : {1, 2}) {
    SCOPED_TRACE(times == 1 ? "taken once" : "taken, given back and taken again at once");
    for (int i = 0; i < times; ++i) {
      if (i > 0) app.postMessage(msg::kActivate, 1, 0);
      app.postMessage(msg::kActivate, 0, 0);
    }
    ASSERT_TRUE(waitFor([&] { return !app.active() && app.display().isSuspended(); }));
    EXPECT_TRUE(app.windowVisible());
    const int frozen = app.frames.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(app.frames.load(), frozen);
    app.postMessage(msg::kActivate, 1, 0);
    ASSERT_TRUE(waitFor([&] { return app.frames.load() > frozen + 2; }));
    EXPECT_FALSE(app.display().isSuspended());
  }
  app.postMessage(msg::kSysCommand, msg::kScClose, 0);
  runner.join();
}

TEST(FrameApplication, SecondInstanceLeavesAtOnce) {
  ScriptedApp first(config(100, u"single"));
  std::thread runner([&] { first.run(); });
  ASSERT_TRUE(waitFor([&] { return first.frames.load() > 0; }));
  ScriptedApp second(config(100, u"single"));
  EXPECT_EQ(second.run(), 0);
  EXPECT_EQ(second.inits, 0);
  first.requestQuit();
  runner.join();
}

// The program's check for a game in another process comes before anything is made: another game ends the
// start with 0, and a check that cannot tell ends it with its reason in the "Error" box.
TEST(FrameApplication, TheInstanceCheckEndsTheStartBeforeAnythingIsMade) {
  const struct Case {
    const char* name;
    InstanceCheck found;
    HRESULT result;
    std::u16string box;  // empty: none
  } cases[] = {
      {"another game", InstanceCheck::Another, 0, u""},
      {"a lock that cannot be used", InstanceCheck::Failed, E_FAIL_RESULT, u"The lock cannot be used."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedApp app(config(100, u"checked"));
    int checks = 0;
    app.setInstanceCheck([&](std::u16string* error) {
      ++checks;
      EXPECT_EQ(FindWindow(u"checked WndCls", u"checked"), nullptr);
      *error = u"The lock cannot be used.";
      return c.found;
    });
    EXPECT_EQ(app.run(), c.result);
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(app.inits, 0);
    EXPECT_EQ(app.shutdowns, 0);
    EXPECT_EQ(app.display().flips(), 0);
    EXPECT_EQ(FindWindow(u"checked WndCls", u"checked"), nullptr);
    const std::vector<orv::ui::MessageBoxRecord> shown = orv::ui::messageBoxLog();
    ASSERT_EQ(shown.size(), c.box.empty() ? 0u : 1u);
    if (!c.box.empty()) {
      EXPECT_EQ(shown[0].caption, u"Error");
      EXPECT_EQ(shown[0].text, c.box);
    }
  }
}

// Asked to come to the front (another start), a minimised game comes back and draws again, as the
// desktop's restore brings it back.
TEST(FrameApplication, AMinimisedGameAskedToComeToTheFrontComesBack) {
  ScriptedApp app(config(200));
  app.onFrame = [](ScriptedApp& a, int frame) {
    if (frame == 1) a.requestSuspend();
    return HRESULT(0);
  };
  std::thread runner([&] { EXPECT_EQ(app.run(), 0); });
  ASSERT_TRUE(waitFor([&] { return !app.active() && app.display().isSuspended(); }));
  EXPECT_FALSE(app.windowVisible());
  const int frozen = app.frames.load();
  EXPECT_NE(SendMessage(app.window(), msg::kToFront, 0, 0), 0);
  EXPECT_TRUE(app.windowVisible());
  EXPECT_TRUE(app.active());
  EXPECT_EQ(GetForegroundWindow(), app.window());
  ASSERT_TRUE(waitFor([&] { return app.frames.load() > frozen + 2; }));
  EXPECT_FALSE(app.display().isSuspended());
  app.requestQuit();
  runner.join();
}

TEST(FrameApplication, FailedInitAndFailedFrameAreReportedOnce) {
  ScriptedApp failing(config());
  failing.initResult = E_FAIL_RESULT;
  failing.setError(u"Game could not start.", 0);
  EXPECT_EQ(failing.run(), E_FAIL_RESULT);
  EXPECT_EQ(failing.shutdowns, 1);
  // Shown once, in the error box brought to the front, headless taking its only button.
  std::vector<orv::ui::MessageBoxRecord> shown = orv::ui::messageBoxLog();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, u"Error");
  EXPECT_EQ(shown[0].text, u"Game could not start.");
  EXPECT_EQ(shown[0].type, 0x10010u);
  EXPECT_EQ(shown[0].answer, IDOK);

  ScriptedApp broken(config(200));
  broken.onFrame = [](ScriptedApp& a, int frame) {
    if (frame == 2) {
      a.setError(u"Frame failed.", 0);
      return E_FAIL_RESULT;
    }
    return HRESULT(0);
  };
  EXPECT_EQ(broken.run(), 0);
  EXPECT_EQ(broken.frames.load(), 2);
  shown = orv::ui::messageBoxLog();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, u"Frame failed.");
}

// A wait for a frame begun now lets a frame under way go by: that one may show the game before the
// change the wait is to see. Frames 3 and 4 are held while they draw; the wait starts during frame 3.
TEST(FrameApplication, AWaitForAFrameBegunNowEndsOnlyWithAFrameBegunAfterIt) {
  ScriptedApp app(config(200));
  std::atomic<bool> release3{false}, release4{false};
  app.onFrame = [&](ScriptedApp&, int frame) {
    if (frame == 3) waitFor([&] { return release3.load(); });
    if (frame == 4) waitFor([&] { return release4.load(); });
    return HRESULT(0);
  };
  std::thread runner([&] { EXPECT_EQ(app.run(), 0); });
  ASSERT_TRUE(waitFor([&] { return app.frames.load() == 3; }));
  std::atomic<bool> waited{false}, frame4Shown{false};
  std::thread waiter([&] {
    app.waitForFrameBegunNow();
    frame4Shown = release4.load();
    waited = true;
  });
  release3 = true;
  ASSERT_TRUE(waitFor([&] { return app.frames.load() == 4; }));
  // Frame 3 is shown by now or soon; a wait that took it would end in this time.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(waited.load());
  release4 = true;
  waiter.join();
  EXPECT_TRUE(frame4Shown.load());
  app.requestQuit();
  runner.join();
}

struct RecordingSounds : SoundService {
  std::mutex m;
  std::vector<int> ids;
  void playSound(int id, bool loop) override {
    std::lock_guard<std::mutex> lock(m);
    ids.push_back(loop ? -id : id);
  }
  void stopSound() override {
    std::lock_guard<std::mutex> lock(m);
    ids.push_back(0);
  }
};

struct MemoryStore : SettingsStore {
  std::atomic<int> saves{0};
  StoredSettings load() override { return {}; }
  long save(const SettingValues&) override {
    ++saves;
    return 0;
  }
};

TEST(BoardGameProgram, PlaysAMoveAgainstTheComputerAndQuitsFromTheTitle) {
  installResources();
  RecordingSounds sounds;
  MemoryStore store;
  BoardGame app(boardGameConfig(testInstance()), sounds, &store);
  app.status = [] { return StatusInfo{}; };
  std::thread runner([&] { EXPECT_EQ(app.run(), 0); });
  Game& g = app.game();
  auto screenIs = [&](ScreenState s) {
    std::lock_guard<std::recursive_mutex> lock(g.lock());
    return g.screen == s;
  };
  auto tap = [&](int x, int y) {
    app.postMessage(msg::kLButtonDown, 0, MAKELONG(x, y));
    app.postMessage(msg::kLButtonUp, 0, MAKELONG(x, y));
  };
  ASSERT_TRUE(waitFor([&] { return app.display().flips() > 2; }));
  tap(60, 115);  // start game
  ASSERT_TRUE(waitFor([&] { return screenIs(Deployment); }));
  tap(20, 275);  // START
  ASSERT_TRUE(waitFor([&] { return screenIs(Play); }));
  // Move the piece on square 40 up into the empty row 4.
  tap(5, 155);
  tap(5, 125);
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::recursive_mutex> lock(g.lock());
    return g.computerToMove;
  }));
  // The computer answers after its thinking delay, driven by the 100 ms timer and the frame thread.
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::recursive_mutex> lock(g.lock());
    return !g.computerToMove;
  }));
  {
    std::lock_guard<std::recursive_mutex> lock(g.lock());
    EXPECT_GT(g.tickCount.load(), 20);
  }
  tap(80, 275);  // ABORT: results
  ASSERT_TRUE(waitFor([&] { return screenIs(Results); }));
  tap(80, 275);  // ABORT: title
  ASSERT_TRUE(waitFor([&] { return screenIs(Title); }));
  tap(60, 215);  // quit
  runner.join();
  EXPECT_EQ(store.saves.load(), 1);
  orv::gd104::setResourceLoader(nullptr);
}

TEST(BoardGameProgram, TickTimerFailureEndsTheStart) {
  RecordingSounds sounds;
  BoardGame app(boardGameConfig(testInstance()), sounds, nullptr);
  app.failTickTimer = true;
  EXPECT_EQ(app.run(), E_FAIL_RESULT);
}

}  // namespace
}  // namespace ranqor
