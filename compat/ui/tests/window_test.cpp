#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "compat/ui/host.h"
#include "compat/ui/ui.h"

namespace {

struct Log {
  std::vector<std::string> lines;
};

LRESULT recording_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* log = reinterpret_cast<Log*>(GetWindowLong(hwnd, GWL_USERDATA));
  switch (msg) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
      SetWindowLong(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
      return 0;
    }
    case WM_TIMER:
      if (log) log->lines.push_back("timer " + std::to_string(wParam));
      return 0;
    case WM_USER + 7:
      if (log) log->lines.push_back("user " + std::to_string(wParam));
      return static_cast<LRESULT>(wParam * 2);
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      EndPaint(hwnd, &ps);
      if (log) log->lines.push_back("paint");
      return 0;
    }
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

void register_test_class() {
  static bool done = false;
  if (done) return;
  WNDCLASS wc{};
  wc.lpfnWndProc = recording_proc;
  wc.lpszClassName = u"TestWindow";
  RegisterClass(&wc);
  done = true;
}

// Delivers every message that is ready now.
void drain() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

class WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    orv::ui::reset_records();
    orv::ui::use_manual_clock(1000);
    register_test_class();
  }
  void TearDown() override {
    if (hwnd_) DestroyWindow(hwnd_);
    drain();
    orv::ui::use_real_clock();
  }
  HWND make(Log* log, const char16_t* title = u"test") {
    hwnd_ = CreateWindowEx(0, u"TestWindow", title, WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, log);
    return hwnd_;
  }
  HWND hwnd_ = nullptr;
};

TEST_F(WindowTest, TimersFireInOrderOnTheManualClock) {
  Log log;
  HWND w = make(&log);
  drain();
  log.lines.clear();
  SetTimer(w, 1, 100, nullptr);
  SetTimer(w, 2, 150, nullptr);
  drain();
  EXPECT_TRUE(log.lines.empty());  // nothing is due before the clock moves
  orv::ui::advance_clock(99);
  drain();
  EXPECT_TRUE(log.lines.empty());
  orv::ui::advance_clock(201);  // now 300 ms after start: 100, 150, 200, 300 (timer 1), 300 (timer 2)
  drain();
  EXPECT_EQ(log.lines, (std::vector<std::string>{"timer 1", "timer 2", "timer 1", "timer 1", "timer 2"}));
  KillTimer(w, 1);
  log.lines.clear();
  orv::ui::advance_clock(150);
  drain();
  EXPECT_EQ(log.lines, (std::vector<std::string>{"timer 2"}));
}

TEST_F(WindowTest, MessagesForAWindowIncludeTheTimersOfItsChildren) {
  Log log, childLog, otherLog;
  HWND w = make(&log);
  HWND child = CreateWindowEx(0, u"TestWindow", u"child", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, w, nullptr, nullptr,
                              &childLog);
  HWND other = CreateWindowEx(0, u"TestWindow", u"other", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                              &otherLog);
  drain();
  SetTimer(child, 0xFFFF, 10, nullptr);
  SetTimer(other, 3, 10, nullptr);
  orv::ui::advance_clock(10);
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, w, 0, 0, PM_REMOVE));  // the frame's loop sees its child's timer
  EXPECT_EQ(msg.hwnd, child);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(msg.wParam, 0xFFFFu);
  EXPECT_FALSE(PeekMessage(&msg, w, 0, 0, PM_REMOVE));  // not the timer of an unrelated window
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, other);
  DestroyWindow(other);
}

TEST_F(WindowTest, RefusedClassesAndWindowsSetTheLastError) {
  WNDCLASS wc{};
  wc.lpfnWndProc = recording_proc;
  wc.lpszClassName = u"TestWindow";
  EXPECT_EQ(RegisterClass(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  EXPECT_EQ(CreateWindowEx(0, u"NoSuchClass", u"x", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  EXPECT_EQ(CreateWindowEx(0, u"TestWindow", u"x", WS_CHILD, 0, 0, 1, 1, reinterpret_cast<HWND>(0x42), nullptr,
                           nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

std::vector<UINT_PTR> g_callbackTicks;
void CALLBACK tick_callback(HWND, UINT, UINT_PTR id, DWORD) { g_callbackTicks.push_back(id); }

TEST_F(WindowTest, ThreadTimersCallTheirCallback) {
  g_callbackTicks.clear();
  UINT_PTR id = SetTimer(nullptr, 0, 50, tick_callback);
  ASSERT_NE(id, 0u);
  orv::ui::advance_clock(120);
  drain();
  EXPECT_EQ(g_callbackTicks, (std::vector<UINT_PTR>{id, id}));
  KillTimer(nullptr, id);
}

TEST(Cursor, GetCursorGivesTheCursorLastSet) {
  const HCURSOR before = SetCursor(nullptr);
  const HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
  const HCURSOR resource = LoadCursor(nullptr, MAKEINTRESOURCE(106));
  EXPECT_NE(arrow, resource);
  EXPECT_EQ(SetCursor(arrow), nullptr);
  EXPECT_EQ(GetCursor(), arrow);
  EXPECT_EQ(SetCursor(resource), arrow);
  EXPECT_EQ(GetCursor(), resource);
  SetCursor(before);
}

TEST_F(WindowTest, UserDataCreationParameterAndFindWindow) {
  Log log;
  HWND w = make(&log, u"Finder");
  EXPECT_EQ(GetWindowLong(w, GWL_USERDATA), reinterpret_cast<LONG_PTR>(&log));
  EXPECT_EQ(FindWindow(u"testwindow", u"Finder"), w);  // class names ignore case
  EXPECT_EQ(FindWindow(nullptr, u"Finder"), w);
  EXPECT_EQ(FindWindow(u"TestWindow", u"Other"), nullptr);
  // The handle with its lowest bit set still names the window for the foreground call.
  EXPECT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(w) | 1)));
  EXPECT_EQ(GetForegroundWindow(), w);
  DestroyWindow(w);
  hwnd_ = nullptr;
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(FindWindow(nullptr, u"Finder"), nullptr);
}

TEST_F(WindowTest, SendMessageAcrossThreadsRunsOnTheOwnerThread) {
  Log log;
  HWND w = make(&log);
  std::atomic<LRESULT> result{0};
  std::thread other([&] { result = SendMessage(w, WM_USER + 7, 21, 0); });
  // The owner answers while it waits for its own messages.
  for (int i = 0; i < 1000 && result == 0; ++i) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    drain();
  }
  other.join();
  EXPECT_EQ(result.load(), 42);
  EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "user 21"), 1);  // handled on this thread
}

TEST_F(WindowTest, PostedThreadMessagesAndQuitReachTheThreadLoop) {
  std::atomic<DWORD> tid{0};
  std::vector<UINT> seen;
  int exitCode = -1;
  std::thread worker([&] {
    MSG msg;
    PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);  // make sure the queue exists
    tid = GetCurrentThreadId();
    while (GetMessage(&msg, nullptr, 0, 0)) seen.push_back(msg.message);
    exitCode = static_cast<int>(msg.wParam);
  });
  while (tid == 0) std::this_thread::yield();
  EXPECT_TRUE(PostThreadMessage(tid, WM_USER + 100, 0, 0));
  EXPECT_TRUE(PostThreadMessage(tid, WM_USER + 101, 0, 0));
  EXPECT_TRUE(PostThreadMessage(tid, WM_QUIT, 5, 0));
  worker.join();
  EXPECT_EQ(seen, (std::vector<UINT>{WM_USER + 100, WM_USER + 101}));
  EXPECT_EQ(exitCode, 5);
  EXPECT_FALSE(PostThreadMessage(tid, WM_USER, 0, 0));  // the thread and its queue are gone
}

TEST_F(WindowTest, PostQuitMessageEndsGetMessageAfterPostedMessages) {
  Log log;
  HWND w = make(&log);
  drain();
  PostMessage(w, WM_USER + 7, 1, 0);
  PostQuitMessage(3);
  MSG msg;
  ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 7));
  EXPECT_FALSE(GetMessage(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(WindowTest, PaintingGoesToTheWindowAndChildDrawingIsClippedToTheChild) {
  Log log;
  HWND w = make(&log);
  drain();
  EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "paint"), 1);
  HWND child = CreateWindowEx(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 100, 100, 20, 10, w, nullptr, nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  drain();
  HDC dc = GetDC(child);
  RECT r{-50, -50, 100, 100};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &r, red);
  ReleaseDC(child, dc);
  auto px = orv::ui::screen_pixels();
  EXPECT_EQ(px[100 * 240 + 100], 0xF800);  // child's top left
  EXPECT_EQ(px[109 * 240 + 119], 0xF800);  // child's bottom right
  EXPECT_EQ(px[99 * 240 + 100], 0xFFFF);   // outside the child: untouched white of the parent
  EXPECT_EQ(px[100 * 240 + 120], 0xFFFF);
  DeleteObject(red);
}

TEST_F(WindowTest, ClosingATopLevelWindowUncoversWhatIsUnderIt) {
  Log below, above;
  HWND under = make(&below);
  HWND over = CreateWindowEx(0, u"TestWindow", u"over", WS_VISIBLE, 0, 200, 240, 120, nullptr, nullptr, nullptr, &above);
  drain();
  HDC dc = GetDC(over);
  RECT r{0, 0, 240, 120};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &r, red);
  ReleaseDC(over, dc);
  DeleteObject(red);
  EXPECT_EQ(orv::ui::screen_pixels()[250 * 240 + 10], 0xF800);
  below.lines.clear();
  DestroyWindow(over);
  drain();
  EXPECT_EQ(orv::ui::screen_pixels()[250 * 240 + 10], 0xFFFF);  // the window below painted itself again
  EXPECT_EQ(std::count(below.lines.begin(), below.lines.end(), "paint"), 1);
  (void)under;
}

}  // namespace

namespace {

TEST(MsgWait, WakesForKernelObjectsAndForInput) {
  HANDLE ev = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  std::thread setter([&] { SetEvent(ev); });
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0);
  setter.join();
  PostMessage(nullptr, WM_USER + 1, 0, 0);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  MSG msg;
  EXPECT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &ev, FALSE, 30, QS_ALLINPUT), WAIT_TIMEOUT);
  CloseHandle(ev);
}

}  // namespace
