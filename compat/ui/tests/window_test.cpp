#include <gtest/gtest.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "compat/ui/host.h"
#include "compat/ui/ui.h"
#include "testsupport/program_run.h"
#include "testsupport/ui.h"

using orv::testsupport::drain;

namespace {

struct Log {
  std::vector<std::string> lines;
};

LRESULT recordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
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
    case WM_COMMAND:
      if (log) log->lines.push_back("command " + std::to_string(LOWORD(wParam)) + " " + std::to_string(HIWORD(wParam)));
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

void registerTestClass() {
  static bool done = false;
  if (done) return;
  WNDCLASS wc{};
  wc.lpfnWndProc = recordingProc;
  wc.lpszClassName = u"TestWindow";
  RegisterClass(&wc);
  done = true;
}

// Fills a rectangle of the window's client area with red (0xF800 on the screen), as its owner would draw.
void fillRed(HWND hwnd, RECT r) {
  HDC dc = GetDC(hwnd);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &r, red);
  ReleaseDC(hwnd, dc);
  DeleteObject(red);
}

class WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    orv::ui::resetRecords();
    orv::ui::useManualClock(1000);
    registerTestClass();
  }
  void TearDown() override {
    if (hwnd_) DestroyWindow(hwnd_);
    drain();
    orv::ui::useRealClock();
  }
  HWND make(Log* log, const char16_t* title = u"test") {
    hwnd_ = CreateWindowEx(0, u"TestWindow", title, WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, log);
    return hwnd_;
  }
  HWND hwnd_ = nullptr;
};

// A program minimised with nothing else shown comes back, active, with the next press on the screen;
// while another window is shown, presses go to it and bring nothing back.
TEST_F(WindowTest, AMinimisedProgramComesBackWithAPressWhenNothingElseIsShown) {
  Log log;
  HWND w = make(&log);
  drain();
  ShowWindow(w, SW_MINIMIZE);
  EXPECT_FALSE(IsWindowVisible(w));
  EXPECT_EQ(GetActiveWindow(), nullptr);
  orv::ui::stylusDown(10, 10);
  orv::ui::stylusUp(10, 10);
  drain();
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_EQ(GetActiveWindow(), w);
  ShowWindow(w, SW_MINIMIZE);
  Log otherLog;
  HWND other =
      CreateWindowEx(0, u"TestWindow", u"other", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, &otherLog);
  drain();
  orv::ui::keyEvent(VK_RETURN, true);
  orv::ui::keyEvent(VK_RETURN, false);
  orv::ui::stylusDown(10, 10);
  orv::ui::stylusUp(10, 10);
  drain();
  EXPECT_FALSE(IsWindowVisible(w));
  DestroyWindow(other);
  drain();
  orv::ui::keyEvent(VK_RETURN, true);
  orv::ui::keyEvent(VK_RETURN, false);
  drain();
  EXPECT_TRUE(IsWindowVisible(w));
}

TEST_F(WindowTest, TimersFireInOrderOnTheManualClock) {
  Log log;
  HWND w = make(&log);
  drain();
  log.lines.clear();
  SetTimer(w, 1, 100, nullptr);
  SetTimer(w, 2, 150, nullptr);
  drain();
  EXPECT_TRUE(log.lines.empty());  // nothing is due before the clock moves
  orv::ui::advanceClock(99);
  drain();
  EXPECT_TRUE(log.lines.empty());
  orv::ui::advanceClock(201);  // now 300 ms after start: 100, 150, 200, 300 (timer 1), 300 (timer 2)
  drain();
  EXPECT_EQ(log.lines, (std::vector<std::string>{"timer 1", "timer 2", "timer 1", "timer 1", "timer 2"}));
  KillTimer(w, 1);
  log.lines.clear();
  orv::ui::advanceClock(150);
  drain();
  EXPECT_EQ(log.lines, (std::vector<std::string>{"timer 2"}));
}

TEST_F(WindowTest, MessagesForAWindowIncludeTheTimersOfItsChildren) {
  Log log, childLog, otherLog;
  HWND w = make(&log);
  HWND child =
      CreateWindowEx(0, u"TestWindow", u"child", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, w, nullptr, nullptr, &childLog);
  HWND other =
      CreateWindowEx(0, u"TestWindow", u"other", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, &otherLog);
  drain();
  SetTimer(child, 0xFFFF, 10, nullptr);
  SetTimer(other, 3, 10, nullptr);
  orv::ui::advanceClock(10);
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
  wc.lpfnWndProc = recordingProc;
  wc.lpszClassName = u"TestWindow";
  EXPECT_EQ(RegisterClass(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  EXPECT_EQ(CreateWindowEx(0, u"NoSuchClass", u"x", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  EXPECT_EQ(CreateWindowEx(0, u"TestWindow", u"x", WS_CHILD, 0, 0, 1, 1, reinterpret_cast<HWND>(0x42), nullptr, nullptr,
                           nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// Windows made and destroyed for as long as a run lasts (a page, a race, a box each time) hold no more
// memory after many than after a few: the records of destroyed windows are not kept without end.
TEST_F(WindowTest, WindowsMadeAndDestroyedHoldNoMoreMemoryThanAFew) {
  if (orv::testsupport::kUnderSanitizer) GTEST_SKIP() << "the sanitizer's allocator keeps its own books";
  auto cycle = [&](int windows) {
    for (int i = 0; i < windows; ++i) {
      HWND top = CreateWindowEx(0, u"TestWindow", u"a page with a title", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                                nullptr, nullptr);
      CreateWindowEx(0, u"TestWindow", u"child", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top, nullptr, nullptr, nullptr);
      DestroyWindow(top);
    }
    drain();
    return mallinfo2().uordblks;
  };
  const std::size_t few = cycle(2000);
  const std::size_t many = cycle(20000);
  // Each record is a few hundred bytes: 36,000 more of them kept would be megabytes.
  EXPECT_LT(many, few + 256 * 1024) << "bytes in use after 2,000 and 22,000 windows: " << few << ", " << many;
}

std::vector<UINT_PTR> g_callbackTicks;
void CALLBACK tickCallback(HWND, UINT, UINT_PTR id, DWORD) { g_callbackTicks.push_back(id); }

TEST_F(WindowTest, ThreadTimersCallTheirCallback) {
  g_callbackTicks.clear();
  UINT_PTR id = SetTimer(nullptr, 0, 50, tickCallback);
  ASSERT_NE(id, 0u);
  orv::ui::advanceClock(120);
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

// A kernel thread's queue goes with it, before its handle is signalled; the next thread, which may run on
// the same OS thread, has a queue of its own.
TEST_F(WindowTest, AKernelThreadsQueueGoesWithItsRoutine) {
  auto loop = [](LPVOID p) -> DWORD {
    MSG msg;
    PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);  // make sure the queue exists
    static_cast<std::atomic<DWORD>*>(p)->store(GetCurrentThreadId());
    while (GetMessage(&msg, nullptr, 0, 0)) {
    }
    return static_cast<DWORD>(msg.wParam);
  };
  std::atomic<DWORD> firstId{0}, secondId{0};
  HANDLE first = CreateThread(nullptr, 0, loop, &firstId, 0, nullptr);
  while (firstId == 0) std::this_thread::yield();
  EXPECT_TRUE(PostThreadMessage(firstId, WM_QUIT, 3, 0));
  ASSERT_EQ(WaitForSingleObject(first, 10000), WAIT_OBJECT_0);
  EXPECT_FALSE(PostThreadMessage(firstId, WM_USER, 0, 0));
  HANDLE second = CreateThread(nullptr, 0, loop, &secondId, 0, nullptr);
  while (secondId == 0) std::this_thread::yield();
  EXPECT_FALSE(PostThreadMessage(firstId, WM_USER, 0, 0));
  EXPECT_TRUE(PostThreadMessage(secondId, WM_QUIT, 4, 0));
  ASSERT_EQ(WaitForSingleObject(second, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(second, &code));
  EXPECT_EQ(code, 4u);
  CloseHandle(first);
  CloseHandle(second);
}

// Messages taken for one window while another thread posts to it come each once and in order: the queue
// they are in grows and moves as the search for the window's next one asks about windows.
TEST_F(WindowTest, MessagesTakenForAWindowWhileAnotherThreadPostsComeEachOnceInOrder) {
  Log log;
  HWND w = make(&log);
  drain();
  constexpr WPARAM kPosted = 20000;
  std::thread poster([&] {
    for (WPARAM i = 0; i < kPosted; ++i) PostMessage(w, WM_USER + 9, i, 0);
  });
  std::vector<WPARAM> taken;
  MSG msg;
  // Until every message is taken, however long the poster is kept from running; the minute is a guard
  // against a hang.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (taken.size() < kPosted && std::chrono::steady_clock::now() < limit)
    if (PeekMessage(&msg, w, 0, 0, PM_REMOVE) && msg.message == WM_USER + 9) taken.push_back(msg.wParam);
  poster.join();
  ASSERT_EQ(taken.size(), kPosted);
  for (WPARAM i = 0; i < kPosted; ++i) ASSERT_EQ(taken[i], i);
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
  fillRed(child, RECT{-50, -50, 100, 100});
  auto px = orv::ui::screenPixels();
  EXPECT_EQ(px[100 * 240 + 100], 0xF800);  // child's top left
  EXPECT_EQ(px[109 * 240 + 119], 0xF800);  // child's bottom right
  EXPECT_EQ(px[99 * 240 + 100], 0xFFFF);   // outside the child: untouched white of the parent
  EXPECT_EQ(px[100 * 240 + 120], 0xFFFF);
}

// Two controls side by side, "marked" at x 0 and "other" at x 120, each 120 x 16 at row * 20 down.
struct SideBySide {
  const char16_t* marked;
  DWORD markedStyle;
  const char16_t* other;
  DWORD otherStyle;
  bool same;
};

// Checks on the screen that each row's two controls draw alike, or not, as the row says, and that the
// left one shows a text at all.
void expectRowsDrawn(const std::vector<SideBySide>& rows) {
  const auto px = orv::ui::screenPixels();
  for (std::size_t row = 0; row < rows.size(); ++row) {
    SCOPED_TRACE(row);
    bool same = true, ink = false;
    for (std::size_t dy = 0; dy < 16; ++dy)
      for (std::size_t x = 0; x < 120; ++x) {
        const std::size_t at = (row * 20 + dy) * 240 + x;
        same = same && px[at] == px[at + 120];
        ink = ink || px[at] != px[(row * 20 + 8) * 240 + 1];
      }
    EXPECT_EQ(same, rows[row].same);
    EXPECT_TRUE(ink) << "the control shows a text";
  }
}

void makeSideBySide(HWND parent, const char16_t* className, DWORD style, const std::vector<SideBySide>& rows) {
  int y = 0;
  for (const SideBySide& r : rows) {
    ASSERT_NE(CreateWindowEx(0, className, r.marked, WS_CHILD | WS_VISIBLE | style | r.markedStyle, 0, y, 120, 16,
                             parent, nullptr, nullptr, nullptr),
              nullptr);
    ASSERT_NE(CreateWindowEx(0, className, r.other, WS_CHILD | WS_VISIBLE | style | r.otherStyle, 120, y, 120, 16,
                             parent, nullptr, nullptr, nullptr),
              nullptr);
    y += 20;
  }
}

// A button's "&" marks its key and is not shown, "&&" shows as one "&": each button on the left draws
// as the one beside it with the plain text, and "&&" draws an "&", not the blank a lost one leaves.
TEST_F(WindowTest, AButtonShowsItsTextWithoutTheKeyMarks) {
  Log log;
  HWND w = make(&log);
  const std::vector<SideBySide> rows = {{u"&Test", 0, u"Test", 0, true},
                                        {u"Save &As&", 0, u"Save As", 0, true},
                                        {u"Click && Hold", 0, u"Click  Hold", 0, false}};  // what a lost "&" left
  // A button of its own below them, which may take the focus and its frame.
  ASSERT_NE(CreateWindowEx(0, u"BUTTON", u"OK", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 200, 60, 16, w, nullptr,
                           nullptr, nullptr),
            nullptr);
  makeSideBySide(w, u"BUTTON", BS_PUSHBUTTON, rows);
  drain();
  expectRowsDrawn(rows);
}

// A static text's "&" marks the key of the control after it and is not shown, "&&" shows as "&"; with
// SS_NOPREFIX the text shows as written, so a name such as "Rock & Roll" keeps its "&". Centred and
// vertically centred texts are placed by the width of what is shown.
TEST_F(WindowTest, AStaticTextShowsKeyMarksUnlessItTakesItsTextAsWritten) {
  Log log;
  HWND w = make(&log);
  const std::vector<SideBySide> rows = {
      {u"&Format:", 0, u"Format:", 0, true},
      {u"Max &Quality:", 0, u"Max Quality:", 0, true},
      {u"&Format:", SS_CENTER, u"Format:", SS_CENTER, true},
      {u"&Format:", SS_RIGHT | SS_CENTERIMAGE, u"Format:", SS_RIGHT | SS_CENTERIMAGE, true},
      {u"Rock && Roll", 0, u"Rock & Roll", SS_NOPREFIX, true},
      {u"Rock & Roll", SS_NOPREFIX, u"Rock  Roll", SS_NOPREFIX, false},  // what a lost "&" left
      {u"&Format:", SS_NOPREFIX, u"Format:", SS_NOPREFIX, false},
      {u"A&&B & C", SS_NOPREFIX | SS_CENTER, u"A&B  C", SS_NOPREFIX | SS_CENTER, false},
  };
  makeSideBySide(w, u"STATIC", SS_LEFT, rows);
  drain();
  expectRowsDrawn(rows);
}

TEST_F(WindowTest, ClosingATopLevelWindowUncoversWhatIsUnderIt) {
  Log below, above;
  HWND under = make(&below);
  HWND over =
      CreateWindowEx(0, u"TestWindow", u"over", WS_VISIBLE, 0, 200, 240, 120, nullptr, nullptr, nullptr, &above);
  drain();
  fillRed(over, RECT{0, 0, 240, 120});
  EXPECT_EQ(orv::ui::screenPixels()[250 * 240 + 10], 0xF800);
  below.lines.clear();
  DestroyWindow(over);
  drain();
  EXPECT_EQ(orv::ui::screenPixels()[250 * 240 + 10], 0xFFFF);  // the window below painted itself again
  EXPECT_EQ(std::count(below.lines.begin(), below.lines.end(), "paint"), 1);
  (void)under;
}

// The up and down arrows move a single-selection list box's or a combo box's current line by one within
// the list, and say so to the parent; at the ends, and in a multiple-selection list box, nothing moves.
TEST_F(WindowTest, ArrowKeysStepThroughListsAndCombos) {
  Log log;
  HWND w = make(&log);
  struct Case {
    const char* name;
    const char16_t* cls;
    DWORD style;
    int start;
    UINT key;
    int current;       // afterwards
    const char* said;  // the parent's notification, or "" for none
  } cases[] = {
      {"list: down from none", WC_LISTBOX, LBS_NOTIFY, -1, VK_DOWN, 0, "command 7 1"},
      {"list: down", WC_LISTBOX, LBS_NOTIFY, 0, VK_DOWN, 1, "command 7 1"},
      {"list: down at the last", WC_LISTBOX, LBS_NOTIFY, 2, VK_DOWN, 2, ""},
      {"list: up at the first", WC_LISTBOX, LBS_NOTIFY, 0, VK_UP, 0, ""},
      {"list: up, no notify style", WC_LISTBOX, 0, 2, VK_UP, 1, ""},
      {"list: another key", WC_LISTBOX, LBS_NOTIFY, 1, VK_RIGHT, 1, ""},
      {"multiple selection", WC_LISTBOX, LBS_NOTIFY | LBS_MULTIPLESEL, 1, VK_DOWN, 1, ""},
      {"combo: down", WC_COMBOBOX, CBS_DROPDOWNLIST, 1, VK_DOWN, 2, "command 7 1"},
      {"combo: up at the first", WC_COMBOBOX, CBS_DROPDOWNLIST, 0, VK_UP, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool combo = std::u16string(c.cls) == WC_COMBOBOX;
    HWND list = CreateWindowEx(0, c.cls, u"", WS_CHILD | WS_VISIBLE | c.style, 10, 10, 100, 60, w,
                               reinterpret_cast<HMENU>(7), nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    for (const char16_t* line : {u"one", u"two", u"three"})
      SendMessage(list, combo ? CB_ADDSTRING : LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
    SendMessage(list, combo ? CB_SETCURSEL : LB_SETCURSEL, static_cast<WPARAM>(c.start), 0);
    log.lines.clear();
    SendMessage(list, WM_KEYDOWN, c.key, 0);
    if (!(c.style & LBS_MULTIPLESEL)) {
      EXPECT_EQ(SendMessage(list, combo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0), c.current);
    }
    std::vector<std::string> said;
    for (const std::string& line : log.lines)
      if (line.rfind("command", 0) == 0) said.push_back(line);
    EXPECT_EQ(said, std::string(c.said).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.said});
    DestroyWindow(list);
  }
}

// A sorted list box or combo box keeps its lines in order, the case of their letters aside, a line after
// those that sort with it.
TEST_F(WindowTest, SortedListsKeepTheirLinesInOrder) {
  Log log;
  HWND w = make(&log);
  for (const char16_t* cls : {WC_LISTBOX, WC_COMBOBOX}) {
    const bool combo = std::u16string(cls) == WC_COMBOBOX;
    SCOPED_TRACE(combo ? "combo" : "list");
    HWND list = CreateWindowEx(0, cls, u"", WS_CHILD | WS_VISIBLE | (combo ? CBS_DROPDOWNLIST | CBS_SORT : LBS_SORT),
                               10, 10, 100, 60, w, reinterpret_cast<HMENU>(7), nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    const UINT add = combo ? CB_ADDSTRING : LB_ADDSTRING, text = combo ? CB_GETLBTEXT : LB_GETTEXT;
    std::vector<LRESULT> places;
    for (const char16_t* line : {u"b", u"A", u"a", u"C", u"B", u"ab", u""})
      places.push_back(SendMessage(list, add, 0, reinterpret_cast<LPARAM>(line)));
    EXPECT_EQ(places, (std::vector<LRESULT>{0, 0, 1, 3, 3, 2, 0}));
    std::vector<std::u16string> lines;
    for (int i = 0; i < 7; ++i) {
      char16_t buffer[8] = {};
      SendMessage(list, text, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer));
      lines.push_back(buffer);
    }
    EXPECT_EQ(lines, (std::vector<std::u16string>{u"", u"A", u"a", u"ab", u"b", u"B", u"C"}));
    DestroyWindow(list);
  }
}

// Every way of drawing on a window leaves alone what belongs to others: a top-level window above it
// (a dialog over the main window) and its own children (each paints itself).
TEST_F(WindowTest, DrawingOnAWindowNeverCoversAWindowAboveItNorItsChildren) {
  Log below, above;
  HWND under = make(&below);
  HWND child =
      CreateWindowEx(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 100, 20, 40, 40, under, nullptr, nullptr, nullptr);
  HWND over =
      CreateWindowEx(0, u"TestWindow", u"over", WS_VISIBLE, 0, 200, 240, 120, nullptr, nullptr, nullptr, &above);
  ASSERT_NE(child, nullptr);
  ASSERT_NE(over, nullptr);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  HPEN redPen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  HDC memory = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(memory, 240, 320);
  HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
  RECT all{0, 0, 240, 320};
  FillRect(memory, &all, red);
  struct Case {
    const char* name;
    void (*draw)(HDC dc, HBRUSH red, HPEN pen, HDC memory);
    POINT inChild, inAbove, outside;  // screen points the drawing reaches
  };
  const Case cases[] = {
      {"fill",
       [](HDC dc, HBRUSH red, HPEN, HDC) {
         RECT r{0, 0, 240, 320};
         FillRect(dc, &r, red);
       },
       {110, 30},
       {10, 250},
       {10, 10}},
      {"blit",
       [](HDC dc, HBRUSH, HPEN, HDC memory) { BitBlt(dc, 0, 0, 240, 320, memory, 0, 0, SRCCOPY); },
       {110, 30},
       {10, 250},
       {10, 10}},
      {"line",
       [](HDC dc, HBRUSH, HPEN pen, HDC) {
         HGDIOBJ old = SelectObject(dc, pen);
         MoveToEx(dc, 0, 30, nullptr);
         LineTo(dc, 240, 30);
         MoveToEx(dc, 10, 0, nullptr);
         LineTo(dc, 10, 320);
         SelectObject(dc, old);
       },
       {110, 30},
       {10, 250},
       {10, 10}},
      {"pixel",
       [](HDC dc, HBRUSH, HPEN, HDC) {
         for (POINT p : {POINT{110, 30}, POINT{10, 250}, POINT{10, 10}}) SetPixel(dc, p.x, p.y, RGB(255, 0, 0));
       },
       {110, 30},
       {10, 250},
       {10, 10}},
      {"text",
       [](HDC dc, HBRUSH, HPEN, HDC) {
         SetBkColor(dc, RGB(255, 0, 0));
         SetBkMode(dc, OPAQUE);
         for (POINT p : {POINT{108, 28}, POINT{8, 248}, POINT{8, 8}}) TextOut(dc, p.x, p.y, u"M", 1);
       },
       {110, 30},
       {10, 250},
       {10, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InvalidateRect(under, nullptr, TRUE);
    InvalidateRect(over, nullptr, TRUE);
    drain();
    auto at = [](POINT p) { return orv::ui::screenPixels()[p.y * 240 + p.x]; };
    const auto childBefore = at(c.inChild), aboveBefore = at(c.inAbove);
    HDC dc = GetDC(under);
    c.draw(dc, red, redPen, memory);
    ReleaseDC(under, dc);
    EXPECT_EQ(at(c.outside), 0xF800);
    EXPECT_EQ(at(c.inChild), childBefore);
    EXPECT_EQ(at(c.inAbove), aboveBefore);
  }
  SelectObject(memory, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(memory);
  DeleteObject(redPen);
  DeleteObject(red);
  DestroyWindow(over);
}

// A window painted after its child (the child was drawn at once, the parent later) leaves the child's
// drawing as it was.
TEST_F(WindowTest, AParentPaintedAfterItsChildKeepsTheChild) {
  Log log;
  HWND w = make(&log);
  HWND child =
      CreateWindowEx(0, u"TestWindow", u"", WS_CHILD | WS_VISIBLE, 50, 50, 20, 20, w, nullptr, nullptr, nullptr);
  drain();
  fillRed(child, RECT{0, 0, 20, 20});
  ValidateRect(child, nullptr);
  SendMessage(w, WM_PAINT, 0, 0);  // the parent fills its whole client area with white
  EXPECT_EQ(orv::ui::screenPixels()[60 * 240 + 60], 0xF800);
  EXPECT_EQ(orv::ui::screenPixels()[40 * 240 + 40], 0xFFFF);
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

// On the real clock the wait sleeps on the objects and the queue together: what arrives while it sleeps
// (a message another thread posts, a timer that falls due) wakes it, however long its limit.
TEST(MsgWait, OnTheRealClockWhatArrivesWhileItSleepsWakesIt) {
  orv::ui::useRealClock();
  HANDLE never = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  HWND window = CreateWindowEx(0, u"STATIC", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
  }
  std::thread poster([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PostMessage(window, WM_USER + 2, 0, 0);
  });
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &never, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  poster.join();
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 2));

  const UINT_PTR timer = SetTimer(nullptr, 0, 40, nullptr);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &never, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
  KillTimer(nullptr, timer);
  DestroyWindow(window);
  CloseHandle(never);
}

}  // namespace

namespace {

// The first SIGINT, SIGTERM or SIGHUP asks the program to close (again until it can), and a signal right
// after it is the same request (timeout(1) sends one to the program and one to its group); a later signal
// ends the program by that signal at once, whatever the program is doing.
TEST(CloseOnSignals, TheFirstSignalAsksToCloseAndALaterOneEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int first : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_EXIT(
        {
          static std::atomic<int> asked{0};
          // One request delivered twice: both signals sent to the process (as kill(1) and a terminal send
          // them) and pending together before the program takes them, however busy the machine.
          sigset_t both;
          sigemptyset(&both);
          sigaddset(&both, SIGINT);
          sigaddset(&both, SIGTERM);
          sigaddset(&both, first);
          pthread_sigmask(SIG_BLOCK, &both, nullptr);
          kill(getpid(), first);
          kill(getpid(), first == SIGINT ? SIGTERM : SIGINT);
          orv::ui::closeOnSignals([] {
            // Not ready the first two times: the request comes again.
            if (asked.fetch_add(1) < 2) return false;
            std::fprintf(stderr, "closing after %d asks\n", asked.load());
            return true;
          });
          while (asked.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          kill(getpid(), SIGINT);
          std::this_thread::sleep_for(std::chrono::seconds(60));  // never reached
          std::exit(0);
        },
        testing::KilledBySignal(SIGINT),
        // Signals pending together are taken lowest number first.
        std::string("closing on ") + strsignal(std::min(first, first == SIGINT ? SIGTERM : SIGINT)) +
            "; another signal ends it at once\n.*closing after 3 asks");
  }
}

}  // namespace

namespace {

// The window face shows the whole screen in any window: at the largest whole multiple that fits,
// centred, or shrunk when even 1x does not fit; window points map back to the screen point they show.
TEST(WindowFace, TheScreenIsPlacedWholeAndTapsAreMappedBack) {
  struct Case {
    int width, height;           // the window
    orv::ui::ScreenPlace place;  // where the screen is shown
    POINT window, screen;        // a window point and the screen point under it
    bool inside;
  } cases[] = {
      {240, 320, {0, 0, 240, 320}, {239, 319}, {239, 319}, true},
      {480, 640, {0, 0, 480, 640}, {101, 201}, {50, 100}, true},
      {640, 480, {200, 80, 240, 320}, {200, 80}, {0, 0}, true},        // a 640x480 display: 1x, centred
      {800, 700, {160, 30, 480, 640}, {639, 669}, {239, 319}, true},   // 2x fits, 3x does not
      {1000, 1300, {20, 10, 960, 1280}, {24, 14}, {1, 1}, true},       // 4x
      {120, 160, {0, 0, 120, 160}, {60, 80}, {120, 160}, true},        // smaller than 1x: shrunk
      {640, 480, {200, 80, 240, 320}, {100, 100}, {0, 20}, false},     // beside the screen
      {640, 480, {200, 80, 240, 320}, {639, 479}, {239, 319}, false},  // clamped to the last pixel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    orv::ui::ScreenPlace p = orv::ui::windowScreenPlace(c.width, c.height);
    EXPECT_EQ(p.x, c.place.x);
    EXPECT_EQ(p.y, c.place.y);
    EXPECT_EQ(p.width, c.place.width);
    EXPECT_EQ(p.height, c.place.height);
    POINT screen{-1, -1};
    EXPECT_EQ(orv::ui::windowPointToScreen(p, c.window.x, c.window.y, &screen), c.inside);
    EXPECT_EQ(screen.x, c.screen.x);
    EXPECT_EQ(screen.y, c.screen.y);
  }
}

}  // namespace
