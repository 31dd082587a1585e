// The viewer's window as a program starts it: opened at the page's anchor over the program's window,
// scrolled by keys, stylus and mouse wheel, links followed, a page that cannot be shown named, and closed back to the
// program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compat/base/codepage.h"
#include "compat/helpviewer/helpviewer.h"
#include "compat/kernel/file.h"
#include "compat/ui/host.h"
#include "compat/ui/ui.h"
#include "testsupport/temp_root.h"
#include "testsupport/ui.h"
#include "viewer.h"

using orv::testsupport::drain;
using orv::testsupport::screenAt;

namespace {

// The program's own window: red all over, and what it hears of the keys.
std::vector<WPARAM> g_programKeys;
LRESULT CALLBACK programProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &r, red);
    DeleteObject(red);
    EndPaint(hwnd, &ps);
    return 0;
  }
  if (msg == WM_KEYDOWN) g_programKeys.push_back(wParam);
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// A page of numbered lines in three sections (20, 20 and 40 lines), with links to the second and third.
std::string longPage() {
  std::string html = "<html><head><title>Test Help</title></head><body>\n<h1 id=first>First</h1>\n";
  html += "<p>Go to <a href=\"#third\">the third</a> or <a href='#second'>the second</a>.</p>\n";
  for (int section = 1; section <= 3; ++section) {
    if (section == 2) html += "<a name=second></a><h2>Second</h2>\n";
    if (section == 3) html += "<h2 id=third>Third</h2>\n";
    for (int i = 1; i <= (section == 3 ? 40 : 20); ++i)
      html += "line " + std::to_string(section) + "." + std::to_string(i) + "<br>\n";
  }
  return html + "</body></html>\n";
}

class Viewer : public orv::testsupport::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    orv::ui::resetRecords();
    g_programKeys.clear();
    mkdirs("Help");
    writeHost("Help/page.htm", longPage());
    WNDCLASS wc{};
    wc.lpfnWndProc = programProc;
    wc.lpszClassName = u"ViewerTestProgram";
    RegisterClass(&wc);
    program_ = CreateWindow(u"ViewerTestProgram", u"program", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                            nullptr, nullptr);
    drain();
    orv::helpviewer::installViewer(u"\\Help");
  }
  void TearDown() override {
    if (HWND v = orv::helpviewer::viewerWindow()) DestroyWindow(v);
    DestroyWindow(program_);
    drain();
    UnregisterClass(u"ViewerTestProgram", nullptr);
    orv::ui::resetRecords();
    TempRootTest::TearDown();
  }
  static bool start(const char16_t* program, const char16_t* commandLine) {
    PROCESS_INFORMATION info{};
    const bool started =
        CreateProcess(program, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info) != FALSE;
    drain();
    return started;
  }
  static orv::helpviewer::Shown shown() {
    orv::helpviewer::Shown s;
    EXPECT_TRUE(orv::helpviewer::shownByViewer(&s));
    return s;
  }
  static std::string firstLine() {
    orv::helpviewer::Shown s = shown();
    return s.lines.empty() ? std::string() : orv::base::wideToUtf8(s.lines.front());
  }
  static void key(UINT vk) {
    orv::ui::keyEvent(vk, true);
    orv::ui::keyEvent(vk, false);
    drain();
  }
  static void tap(int x, int y) {
    orv::ui::stylusDown(x, y);
    orv::ui::stylusUp(x, y);
    drain();
  }
  HWND program_ = nullptr;
};

}  // namespace

// Opened at each anchor the page has; an anchor it lacks shows the page from its top.
TEST_F(Viewer, OpensAtTheAnchorOverTheProgram) {
  struct Case {
    const char16_t* commandLine;
    const char* first;
  };
  const Case cases[] = {
      {u"page.htm#first", "First"},     {u"page.htm#second", "Second"}, {u"PAGE.HTM#third", "Third"},
      {u"page.htm", "First"},           {u"page.htm#nowhere", "First"}, {u"\\Help\\page.htm#second", "Second"},
      {u" page.htm #second", "Second"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(orv::base::wideToUtf8(c.commandLine));
    ASSERT_TRUE(start(u"PegHelp.exe", c.commandLine));
    ASSERT_NE(orv::helpviewer::viewerWindow(), nullptr);
    EXPECT_EQ(firstLine(), c.first);
    EXPECT_EQ(shown().title, u"Test Help");
    EXPECT_EQ(GetActiveWindow(), orv::helpviewer::viewerWindow());
  }
  // One window, drawn over the program's: the title bar, then white.
  EXPECT_EQ(screenAt(2, 2), 0x000080u);
  EXPECT_EQ(screenAt(120, 300), 0xf8fcf8u);
}

TEST_F(Viewer, KeysScrollWithinThePageAndEscapeGivesTheScreenBack) {
  ASSERT_TRUE(start(u"\\Windows\\peghelp.exe", u"page.htm#first"));
  const int page = static_cast<int>(shown().lines.size());
  ASSERT_GT(page, 10);
  const int last = shown().total - page;
  // A page down keeps the last line in view at the top.
  struct Step {
    UINT vk;
    int top;
  };
  const Step steps[] = {{VK_DOWN, 1},  {VK_DOWN, 2},   {VK_UP, 1},      {VK_NEXT, page}, {VK_PRIOR, 1}, {VK_UP, 0},
                        {VK_PRIOR, 0}, {VK_END, last}, {VK_DOWN, last}, {VK_HOME, 0},    {VK_RETURN, 0}};
  for (const Step& s : steps) {
    key(s.vk);
    EXPECT_EQ(shown().top, s.top) << "after key " << s.vk;
  }
  EXPECT_TRUE(g_programKeys.empty()) << "the program hears no key while the viewer is in front";
  key(VK_ESCAPE);
  EXPECT_EQ(orv::helpviewer::viewerWindow(), nullptr);
  EXPECT_EQ(GetActiveWindow(), program_);
  EXPECT_EQ(screenAt(120, 160), 0xf80000u) << "the program's window is drawn again";
  key(VK_DOWN);
  EXPECT_EQ(g_programKeys, std::vector<WPARAM>{VK_DOWN});
}

TEST_F(Viewer, TheStylusFollowsLinksScrollsAndCloses) {
  ASSERT_TRUE(start(u"PegHelp.exe", u"page.htm"));
  ASSERT_EQ(orv::base::wideToUtf8(shown().lines.at(2)), "Go to the third or the second.");
  // Line 2 of the page is the third line of text, 20 + 2 * 12 pixels down; a column is 6 pixels from 4.
  const int linkY = 20 + 2 * 12 + 5;
  tap(4 + 7 * 6, linkY);  // "the third"
  EXPECT_EQ(firstLine(), "Third");
  tap(4 + 2 * 6, 20 + 5);  // plain text: nothing happens
  EXPECT_EQ(firstLine(), "Third");
  key(VK_HOME);
  tap(4 + 23 * 6, linkY);  // "the second"
  EXPECT_EQ(firstLine(), "Second");
  const int second = shown().top;
  // The scroll bar's arrows move a line, its track a page; dragging the page moves it with the stylus.
  tap(235, 22);
  EXPECT_EQ(shown().top, second - 1);
  tap(235, 317);
  EXPECT_EQ(shown().top, second);
  tap(235, 300);
  EXPECT_EQ(shown().top, second + static_cast<int>(shown().lines.size()) - 1);
  key(VK_HOME);
  orv::ui::stylusDown(100, 200);
  orv::ui::stylusMove(100, 170);
  orv::ui::stylusMove(100, 140);
  orv::ui::stylusUp(100, 140);
  drain();
  EXPECT_EQ(shown().top, 5);
  // A press on Close that leaves it does nothing; a tap on it closes the viewer.
  orv::ui::stylusDown(220, 8);
  orv::ui::stylusUp(120, 100);
  drain();
  ASSERT_NE(orv::helpviewer::viewerWindow(), nullptr);
  tap(220, 8);
  EXPECT_EQ(orv::helpviewer::viewerWindow(), nullptr);
  EXPECT_EQ(screenAt(120, 160), 0xf80000u);
}

// The mouse wheel scrolls three lines a notch, within the page; a turn of less than a notch waits for
// the rest of it.
TEST_F(Viewer, TheMouseWheelScrollsThreeLinesANotch) {
  ASSERT_TRUE(start(u"PegHelp.exe", u"page.htm"));
  const int last = shown().total - static_cast<int>(shown().lines.size());
  struct Step {
    int notches;
    int top;
  };
  const Step steps[] = {{-1, 3}, {-2, 9}, {1, 6}, {5, 0}, {-100, last}, {-1, last}, {1, last - 3}};
  for (const Step& s : steps) {
    orv::ui::wheelEvent(120, 160, s.notches);
    drain();
    EXPECT_EQ(shown().top, s.top) << "after " << s.notches << " notches";
  }
  key(VK_HOME);
  HWND viewer = orv::helpviewer::viewerWindow();
  PostMessage(viewer, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-60)), MAKELPARAM(120, 160));
  drain();
  EXPECT_EQ(shown().top, 0);
  PostMessage(viewer, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-60)), MAKELPARAM(120, 160));
  drain();
  EXPECT_EQ(shown().top, 3);
  EXPECT_TRUE(g_programKeys.empty());
}

TEST_F(Viewer, ASecondStartShowsItsPageInTheOpenWindow) {
  ASSERT_TRUE(start(u"PegHelp.exe", u"page.htm#first"));
  HWND first = orv::helpviewer::viewerWindow();
  ASSERT_TRUE(start(u"PegHelp.exe", u"page.htm#third"));
  EXPECT_EQ(orv::helpviewer::viewerWindow(), first);
  EXPECT_EQ(firstLine(), "Third");
  key(VK_ESCAPE);
  EXPECT_EQ(GetActiveWindow(), program_) << "the screen goes back to the program, not to the viewer itself";
}

// A page that is missing, cannot be read, is too large, damaged or empty is named with what is wrong.
TEST_F(Viewer, APageThatCannotBeReadIsNamedInTheWindow) {
  writeHost("Help/large.htm", std::string((1 << 20) + 1, 'x'));
  // Cut short and filled with zeros, as a copy broken off leaves it.
  writeHost("Help/damaged.htm", std::string("<html><body><h1>Contents</h1><p>Say \"play") + std::string(64, '\0'));
  writeHost("Help/empty.htm", "");
  writeHost("Help/tags.htm", "<html><head><title>Only tags</title></head><body><p> </p></body></html>\n");
  struct Case {
    const char16_t* commandLine;
    const char* says;
  };
  const Case cases[] = {
      {u"Missing.htm#Main_Contents", "The help file \"Missing.htm\" is not on this device (it belongs in \\Help)."},
      {u"\\Elsewhere\\Missing.htm", "The help file \"\\Elsewhere\\Missing.htm\" is not on this device."},
      {u"large.htm", "The help file \"large.htm\" is larger than the viewer reads (1 MB)."},
      {u"damaged.htm#Main_Contents", "The help file \"damaged.htm\" is damaged: it holds bytes that are not text."},
      {u"empty.htm", "The help file \"empty.htm\" holds no text to show."},
      {u"tags.htm", "The help file \"tags.htm\" holds no text to show."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(orv::base::wideToUtf8(c.commandLine));
    ASSERT_TRUE(start(u"PegHelp.exe", c.commandLine));
    std::string text;
    for (const auto& line : shown().lines) text += orv::base::wideToUtf8(line) + " ";
    std::string says = c.says;
    // The message wraps at the window's width: compared with its blanks folded.
    std::string folded;
    for (char ch : text)
      if (!(ch == ' ' && !folded.empty() && folded.back() == ' ')) folded += ch;
    EXPECT_NE(folded.find(says), std::string::npos) << folded;
  }
}

TEST_F(Viewer, OtherProgramsAreOnlyRecorded) {
  ASSERT_TRUE(start(u"\\Windows\\other.exe", u"page.htm"));
  ASSERT_TRUE(start(u"PegHelp.exe.bak", u"page.htm"));
  EXPECT_EQ(orv::helpviewer::viewerWindow(), nullptr);
  EXPECT_EQ(orv::ui::processStartLog().size(), 2u);
  EXPECT_EQ(GetActiveWindow(), program_);
}

// A program without a help folder (its install directory not named) has its pages read from the device's
// root.
TEST_F(Viewer, WithoutAHelpFolderAPageIsReadFromTheRoot) {
  orv::helpviewer::installViewer(u"");
  writeHost("root.htm", "<title>Root Help</title><h1 id=top>At the root</h1>\n");
  ASSERT_TRUE(start(u"PegHelp.exe", u"root.htm#top"));
  EXPECT_EQ(firstLine(), "At the root");
  ASSERT_TRUE(start(u"PegHelp.exe", u"gone.htm"));
  std::string text;
  for (const auto& line : shown().lines) text += orv::base::wideToUtf8(line) + " ";
  EXPECT_NE(text.find("(it belongs in \\)."), std::string::npos) << text;
}
