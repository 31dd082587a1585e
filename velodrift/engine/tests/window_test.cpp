/*
 * Runs the engine's Window class on the compat user interface layer, with the stylus, the clock
 * and the screen under the test's control. Recording windows and listeners write their calls into
 * one shared log, which the tests compare in order. Sent messages are handled before SendMessage
 * returns, while posted messages, timers and stylus input wait until the queue is drained. The
 * native window and the C++ object have separate lives: a test normally destroys the first and
 * then deletes the second, and deleting a frame also deletes the children it still holds.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compat/aygshell/aygshell.h"
#include "compat/base/codepage.h"
#include "compat/base/wtext.h"
#include "compat/kernel/kernel.h"
#include "compat/ui/host.h"
#include "compat/ui/ui.h"
#include "velodrift/engine/image.h"
#include "velodrift/engine/window.h"

using namespace velodrift::engine;

namespace {

// Shared by windows and listeners, so the order of calls between them shows. The frame and canvas
// helpers clear it after creation, which leaves a test with only the events it causes itself.
std::vector<std::string> g_log;

void note(const std::string& s) { g_log.push_back(s); }

// A window that writes every handler call into the log.
class Recorder : public Window {
 public:
  explicit Recorder(LPCWSTR title, HWND parent = nullptr, bool doubleBuffered = false)
      : Window(title, parent, doubleBuffered) {}
  void onCreate() override { note("create"); }
  void onDestroy() override { note("destroy " + orv::base::wideToUtf8(title)); }
  // The return value decides what WM_CLOSE does: false keeps the native window, true lets it be
  // destroyed.
  bool onClose() override {
    note("close");
    return allowClose;
  }
  // Ticks are counted and not logged, so the timer tests can compare numbers with the time
  // advanced.
  void onTimer() override { ++ticks; }
  void onPaint(PAINTSTRUCT*) override { note("paint"); }
  // Called twice for one mouse message, with phase 0 before the mouse listener and phase 1 after
  // it.
  void onMouse(UINT message, WPARAM, int x, int y, int phase) override {
    note("mouse " + std::to_string(message) + " " + std::to_string(x) + "," + std::to_string(y) + " phase " +
         std::to_string(phase));
  }
  void onKey(UINT message, WPARAM vk) override { note("key " + std::to_string(message) + " " + std::to_string(vk)); }
  bool allowClose = true;
  int ticks = 0;
};

class Listeners : public MouseListener, public KeyListener, public CommandListener, public HotKeyListener {
 public:
  void onMouse(Window*, UINT message, WPARAM, int x, int y) override {
    note("listener mouse " + std::to_string(message) + " " + std::to_string(x) + "," + std::to_string(y));
  }
  void onKey(Window*, UINT message, WPARAM vk) override {
    note("listener key " + std::to_string(message) + " " + std::to_string(vk));
  }
  // Writes " control" only for a non-null control handle, so the log tells the two kinds of
  // command apart.
  void onCommand(Window*, int code, int id, HWND control) override {
    note("listener command " + std::to_string(code) + " " + std::to_string(id) + (control ? " control" : ""));
  }
  void onHotKey(Window*, int id, UINT modifiers, UINT vk) override {
    note("listener hotkey " + std::to_string(id) + " " + std::to_string(modifiers) + " " + std::to_string(vk));
  }
};

// Empties the queue for all windows of the thread. WM_QUIT is logged and the loop goes on, so
// messages behind it are still delivered and no quit is left over to end a later loop.
void drain() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      note("quit " + std::to_string(msg.wParam));
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

class WindowFramework : public testing::Test {
 protected:
  void SetUp() override {
    orv::ui::resetRecords();
    // With the manual clock, time moves only through advanceClock, which makes the number of timer
    // ticks exact.
    orv::ui::useManualClock(1000);
    orv::aygshell::reset();
    g_log.clear();
  }
  void TearDown() override {
    // Takes out what the test left in the queue, such as the quit posted when a frame is
    // destroyed, before the next test starts.
    drain();
    orv::ui::useRealClock();
  }
  // A top-level frame, created and settled.
  Recorder* frame(LPCWSTR title = u"frame", bool doubleBuffered = false) {
    auto* w = new Recorder(title, nullptr, doubleBuffered);
    // EXPECT and not ASSERT, since a fatal assertion can only be used in a function returning
    // void. The caller owns the returned window and has to delete it.
    EXPECT_TRUE(w->create(0, 0, 240, 320));
    drain();
    g_log.clear();
    return w;
  }
  // A page canvas child of the frame.
  Recorder* canvas(Recorder* parent, LPCWSTR title = u"page") {
    auto* c = new Recorder(title, nullptr, true);
    // The class name, canvas flag, background and style are set before addChild, because that call
    // creates the native window from them. The null brush means the system does not erase the
    // background. From then on the parent owns the canvas, unless it is removed again.
    c->windowClass.lpszClassName = u"CANVAS";
    c->pageCanvas = true;
    c->windowClass.hbrBackground = nullptr;
    c->style = WS_CHILD | WS_VISIBLE;
    EXPECT_TRUE(parent->addChild(c, 0, 0, 240, 320));
    drain();
    g_log.clear();
    return c;
  }
};

TEST_F(WindowFramework, CloseRefusedLeavesTheWindowOpenAndTheDefaultDestroysIt) {
  Recorder* w = frame();
  w->allowClose = false;
  SendMessage(w->handle, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(w->handle));
  w->allowClose = true;
  PostMessage(w->handle, WM_CLOSE, 0, 0);
  // pumpMessages handles the posted close and returns once the window's destruction ends the loop.
  // The log below has no quit line, because only drain writes one and it has not run yet.
  EXPECT_EQ(pumpMessages(w->handle), 0u);
  EXPECT_FALSE(IsWindow(w->handle));
  EXPECT_EQ(g_log, (std::vector<std::string>{"close", "close", "destroy frame"}));
  delete w;
}

TEST_F(WindowFramework, DestroyingAPageCanvasPostsQuitLikeTheFrame) {
  Recorder* w = frame();
  Recorder* page = canvas(w);
  // Children are found by control id. The canvas kept the default id 0, and nothing has id 7.
  EXPECT_EQ(w->findChild(0), page);
  EXPECT_EQ(w->findChild(7), nullptr);
  EXPECT_EQ(page->getOwner(), w);
  // removeChild destroys the native window and drops the child from the list but does not delete
  // the object, so the test deletes page itself.
  w->removeChild(page);
  EXPECT_EQ(w->getChildren().count(), 0);
  drain();  // the frame also repaints what the page covered
  ASSERT_GE(g_log.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(g_log.begin(), g_log.begin() + 2),
            (std::vector<std::string>{"destroy page", "quit 0"}));
  delete page;
  delete w;
}

TEST_F(WindowFramework, MinimisingStopsTheTimerAndRestoringRestartsIt) {
  Recorder* w = frame();
  w->startTimer(50);
  // 200 ms at a period of 50 ms gives 4 ticks from a single drain: periods that have passed are
  // not merged into one.
  orv::ui::advanceClock(200);
  drain();
  EXPECT_EQ(w->ticks, 4);
  ShowWindow(w->handle, SW_MINIMIZE);
  orv::ui::advanceClock(500);
  drain();
  EXPECT_EQ(w->ticks, 4);
  EXPECT_TRUE(w->isTimerRunning());  // remembered for the restore
  ShowWindow(w->handle, SW_RESTORE);
  // Only the 100 ms after the restore count, 2 ticks more. The 500 ms spent minimised are not made
  // up for.
  orv::ui::advanceClock(100);
  drain();
  EXPECT_EQ(w->ticks, 6);
  w->stopTimer();
  orv::ui::advanceClock(100);
  drain();
  EXPECT_EQ(w->ticks, 6);
  EXPECT_FALSE(w->isTimerRunning());
  // Another timer of the window does not drive onTimer.
  SetTimer(w->handle, 5, 10, nullptr);
  orv::ui::advanceClock(50);
  drain();
  EXPECT_EQ(w->ticks, 6);
  w->destroy();
  delete w;
}

TEST_F(WindowFramework, TheFramesLoopRunsItsCanvasTimer) {
  Recorder* w = frame();
  Recorder* page = canvas(w);
  page->startTimer(0);  // as often as the queue allows
  orv::ui::advanceClock(30);
  MSG msg;
  int ticks = 0;
  while (PeekMessage(&msg, w->handle, 0, 0, PM_REMOVE)) DispatchMessage(&msg), ++ticks;
  EXPECT_GT(ticks, 0);
  // Asking for the messages of a window also returns those of its children, which is how the
  // canvas timer gets into the frame's loop. Equal counts show that each message taken was a
  // canvas tick.
  EXPECT_EQ(page->ticks, ticks);
  w->destroy();
  delete w;  // deletes the canvas too
}

TEST_F(WindowFramework, StylusOrderAndIgnoredMoves) {
  Recorder* w = frame();
  Listeners listeners;
  w->setMouseListener(&listeners);
  w->trackMouseMoves = false;
  orv::ui::stylusDown(10, 20);
  orv::ui::stylusMove(11, 21);
  orv::ui::stylusUp(11, 21);
  drain();
  std::string down = std::to_string(WM_LBUTTONDOWN), up = std::to_string(WM_LBUTTONUP);
  // The move to 11,21 is missing because trackMouseMoves is off. Press and release each go to the
  // window, then the listener, then the window again.
  EXPECT_EQ(g_log, (std::vector<std::string>{"mouse " + down + " 10,20 phase 0", "listener mouse " + down + " 10,20",
                                             "mouse " + down + " 10,20 phase 1", "mouse " + up + " 11,21 phase 0",
                                             "listener mouse " + up + " 11,21", "mouse " + up + " 11,21 phase 1"}));
  g_log.clear();
  w->trackMouseMoves = true;
  w->setMouseListener(nullptr);
  // Read as a signed 16-bit value, 40000 would become 40000 - 65536 = -25536. With the listener
  // removed, both phases still reach the window.
  SendMessage(w->handle, WM_MOUSEMOVE, 0, MAKELPARAM(40000, 5));  // coordinates are unsigned
  EXPECT_EQ(g_log, (std::vector<std::string>{"mouse 512 40000,5 phase 0", "mouse 512 40000,5 phase 1"}));
  w->destroy();
  delete w;
}

TEST_F(WindowFramework, KeysCommandsAndTheInputPanel) {
  Recorder* w = frame();
  Listeners listeners;
  w->setKeyListener(&listeners);
  w->setCommandListener(&listeners);
  SendMessage(w->handle, WM_KEYDOWN, VK_LEFT, 0);
  EXPECT_EQ(g_log, (std::vector<std::string>{"key 256 37", "listener key 256 37"}));
  g_log.clear();
  // EN_SETFOCUS, logged as 256, brings up the input panel and its button, and EN_KILLFOCUS, logged
  // as 512, hides both. Any non-null handle serves as the control here, so the frame passes its
  // own.
  SendMessage(w->handle, WM_COMMAND, MAKEWPARAM(12, EN_SETFOCUS), reinterpret_cast<LPARAM>(w->handle));
  EXPECT_TRUE(orv::aygshell::state().sipShown);
  EXPECT_FALSE(orv::aygshell::state().sipButtonHidden);
  SendMessage(w->handle, WM_COMMAND, MAKEWPARAM(12, EN_KILLFOCUS), 0);
  EXPECT_FALSE(orv::aygshell::state().sipShown);
  EXPECT_TRUE(orv::aygshell::state().sipButtonHidden);
  EXPECT_EQ(g_log, (std::vector<std::string>{"listener command 256 12 control", "listener command 512 12"}));
  w->destroy();
  delete w;
}

TEST_F(WindowFramework, HotKeysEditTheFocusedEditControl) {
  Recorder* w = frame();
  Listeners listeners;
  w->hotKeyListener = &listeners;
  HWND edit = CreateWindowEx(0, WC_EDIT, u"abc", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, w->handle,
                             reinterpret_cast<HMENU>(5), nullptr, nullptr);
  ASSERT_NE(edit, nullptr);
  SetFocus(edit);
  SendMessage(edit, EM_SETSEL, 3, 3);
  WCHAR text[16];
  // The low word of the parameter holds the modifiers and the high word the key. With the caret
  // behind "abc", the up key deletes the character before it, leaving "ab".
  SendMessage(w->handle, WM_HOTKEY, 1, MAKELPARAM(0, VK_UP));
  GetWindowText(edit, text, 16);
  EXPECT_EQ(std::u16string(text), u"ab");
  SendMessage(edit, EM_SETSEL, 0, 0);
  // The down key deletes the character after the caret: from position 0, "ab" becomes "b". Return
  // then leaves the text alone and moves the focus to the window.
  SendMessage(w->handle, WM_HOTKEY, 2, MAKELPARAM(0, VK_DOWN));
  GetWindowText(edit, text, 16);
  EXPECT_EQ(std::u16string(text), u"b");
  SendMessage(w->handle, WM_HOTKEY, 3, MAKELPARAM(0, VK_RETURN));
  EXPECT_EQ(GetFocus(), w->handle);
  // Without an edit control in focus the key is only passed on.
  SendMessage(w->handle, WM_HOTKEY, 4, MAKELPARAM(0, VK_UP));
  GetWindowText(edit, text, 16);
  EXPECT_EQ(std::u16string(text), u"b");
  // The listener gets all four hot keys, also those that have already edited the control.
  EXPECT_EQ(g_log, (std::vector<std::string>{"listener hotkey 1 0 38", "listener hotkey 2 0 40",
                                             "listener hotkey 3 0 13", "listener hotkey 4 0 38"}));
  w->destroy();
  delete w;
}

TEST_F(WindowFramework, ASecondInstanceBringsTheFirstForward) {
  Recorder* first = frame(u"Velodrift");
  Recorder* other = frame(u"Other");
  // The newest frame is in front at this point, so the later change of foreground window must come
  // from the refused creation.
  EXPECT_EQ(GetForegroundWindow(), other->handle);
  Recorder second(u"Velodrift");
  // A running window with the same title makes create return false without a native window, and
  // that first window comes to the front. The frame titled "Other" was not held back, so the title
  // matters.
  EXPECT_FALSE(second.create(0, 0, 240, 320));
  EXPECT_EQ(second.handle, nullptr);
  EXPECT_EQ(GetForegroundWindow(), first->handle);
  Recorder third(u"Velodrift");
  // Has to be set before create, where the search for a running instance takes place.
  third.multiInstance = true;
  EXPECT_TRUE(third.create(0, 0, 240, 320));
  third.destroy();
  first->destroy();
  other->destroy();
  delete first;
  delete other;
}

TEST_F(WindowFramework, RefusedCreationShowsTheSystemText) {
  // The parent handle belongs to no window, so the system refuses the child. create reports this
  // in a message box and returns false.
  Recorder orphan(u"orphan", reinterpret_cast<HWND>(0x4242));
  orphan.style = WS_CHILD;
  EXPECT_FALSE(orphan.create(0, 0, 10, 10));
  auto boxes = orv::ui::messageBoxLog();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"Error");
  EXPECT_EQ(boxes[0].text, u"The window handle is not valid.");
  EXPECT_EQ(boxes[0].type & MB_ICONEXCLAMATION, static_cast<UINT>(MB_ICONEXCLAMATION));
}

// Paints the whole image one colour.
class FillFilter : public PaintFilter {
 public:
  void apply() override {
    // Counts before looking at the image, so a call without an image would show as well.
    ++applied;
    if (!image) return;
    auto* p = reinterpret_cast<std::uint16_t*>(image->pixels);
    // byteSize is in bytes and a pixel takes two of them, hence the division. 0xF800 is full red
    // in 5-6-5 format.
    for (int i = 0; i < image->byteSize / 2; ++i) p[i] = 0xF800;
  }
  int applied = 0;
};

TEST_F(WindowFramework, DoubleBufferingPaintFiltersAndMoves) {
  Recorder* w = frame(u"frame", true);
  ASSERT_NE(w->getBackBuffer(), nullptr);
  EXPECT_EQ(w->drawingDC, w->backBufferDC());
  Image* image = w->getBackBuffer()->image();
  EXPECT_EQ(image->width, 240);
  EXPECT_EQ(image->height, 320);
  EXPECT_EQ(image->bitsPerPixel, 16);
  // 240 pixels of 2 bytes make a row of 480 bytes.
  EXPECT_EQ(image->stride, 480);
  FillFilter red;
  w->addPaintFilter(u"a very long filter name that goes on beyond sixty-four characters for sure", &red);
  // The name is cut to 64 characters when the filter is added, so the removal below uses the
  // stored red.name and not the long text.
  EXPECT_EQ(orv::base::wstrLen(red.name), 64u);
  EXPECT_EQ(red.image, image);
  // Paints at once: the filter has run and the screen is red without a drain in between.
  w->invalidate(true, nullptr);
  EXPECT_EQ(red.applied, 1);
  EXPECT_EQ(orv::ui::screenPixels()[100 * 240 + 100], 0xF800);  // presented to the screen
  HDC& drawing = w->drawingDCRef();
  // Resizing builds a new back buffer of 120 x 100. The filter's image pointer has to move to it
  // too, or the next paint would fill the old image.
  w->move(0, 0, 120, 100);
  EXPECT_EQ(w->getWidth(), 120);
  EXPECT_EQ(w->getHeight(), 100);
  EXPECT_EQ(w->getBackBuffer()->image()->width, 120);
  EXPECT_EQ(drawing, w->backBufferDC());  // the reference follows the rebuilt contexts
  EXPECT_EQ(red.image, w->getBackBuffer()->image());
  w->removePaintFilter(u"no such filter");
  EXPECT_EQ(w->paintFilters.count(), 1);
  w->removePaintFilter(red.name);
  EXPECT_EQ(w->paintFilters.count(), 0);
  w->destroy();
  delete w;
}

TEST_F(WindowFramework, DeactivationPausesCanvasesAndActivationResumesThem) {
  Recorder* w = frame();
  Recorder* page = canvas(w);
  Recorder* plain = new Recorder(u"plain");
  plain->style = WS_CHILD | WS_VISIBLE;
  // An id other than 0 keeps findChild from mixing this child up with the canvas.
  plain->controlId = 3;
  ASSERT_TRUE(w->addChild(plain, 0, 0, 10, 10));
  plain->startTimer(20);
  page->startTimer(0);
  SendMessage(w->handle, WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_FALSE(page->isTimerRunning());
  EXPECT_TRUE(page->pausedByDeactivation);
  EXPECT_TRUE(plain->isTimerRunning());  // only canvases are paused
  // Moves the focus away from the canvas first, so the check below proves that activation puts it
  // back there.
  SetFocus(plain->handle);
  SendMessage(w->handle, WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_TRUE(page->isTimerRunning());
  EXPECT_FALSE(page->pausedByDeactivation);
  EXPECT_EQ(GetFocus(), page->handle);
  EXPECT_EQ(w->findChild(3), plain);
  w->destroy();
  delete w;
}

TEST_F(WindowFramework, DeletingALiveWindowCutsItLoose) {
  Recorder* w = frame();
  Recorder* page = canvas(w);
  // The handles are copied while the objects still exist, as nothing may be read through w or page
  // after the delete.
  HWND frameHandle = w->handle, pageHandle = page->handle;
  delete w;  // native windows still alive: both go, and nothing reaches the deleted objects
  EXPECT_FALSE(IsWindow(frameHandle));
  EXPECT_FALSE(IsWindow(pageHandle));
  // Delivers whatever is still queued. A message that reached one of the deleted objects would do
  // so here.
  drain();
}

TEST_F(WindowFramework, ProgramFolderAndProcessStart) {
  WCHAR folder[MAX_PATH];
  orv::kernel::setProgramDevicePath(u"\\velodrift.exe");
  getAppFolder(folder);
  EXPECT_EQ(std::u16string(folder), u"\\");
  orv::kernel::setProgramDevicePath(u"\\Program Files\\Velodrift\\bin\\velodrift.exe");
  // The folder is the path up to and including its last backslash, so a file name can be appended
  // directly. For a program in the root that leaves the single backslash.
  getAppFolder(folder);
  EXPECT_EQ(std::u16string(folder), u"\\Program Files\\Velodrift\\bin\\");
  orv::kernel::setProgramDevicePath(u"");
  launchProcess(u"\\Program Files\\Velodrift\\bin\\velodrift.exe", u"ARG:page menu");
  auto starts = orv::ui::processStartLog();
  ASSERT_EQ(starts.size(), 1u);
  // The command line carries the arguments alone, without the program's path in front.
  EXPECT_EQ(starts[0].commandLine, u"ARG:page menu");
}

TEST_F(WindowFramework, ControlColoursComeFromTheWindow) {
  Recorder* w = frame();
  w->textColor = RGB(1, 2, 3);
  w->backColor = RGB(4, 5, 6);
  HDC dc = GetDC(w->handle);
  // Sent by hand with the window's own DC, so no static control is needed. The handler sets both
  // colours on the DC it is given and returns the window's brush for the background.
  LRESULT brush = SendMessage(w->handle, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), 0);
  EXPECT_EQ(brush, reinterpret_cast<LRESULT>(w->brush));
  EXPECT_EQ(GetTextColor(dc), RGB(1, 2, 3));
  EXPECT_EQ(GetBkColor(dc), RGB(4, 5, 6));
  ReleaseDC(w->handle, dc);
  WCHAR text[16];
  EXPECT_EQ(std::u16string(w->getText(text, 16)), u"frame");
  w->destroy();
  delete w;
}

}  // namespace
