// The help viewer over the player: opened at its anchors and closed back to the player, scrolled with the
// wheel, and a page it cannot show named in its window.
#include "user_run.h"

namespace {

// Whether the screenshot shows `text` in the built-in font with its top left at (x, y): the font's ink
// where it has ink, the background colour `ground` everywhere else in the text's box.
bool showsText(const Image& shot, int x, int y, const std::u16string& text, std::uint32_t ground) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  SIZE size{};
  GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, size.cx, size.cy);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT box{0, 0, size.cx, size.cy};
  FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  const COLORREF paper = GetPixel(dc, 0, 0);  // white as the bitmap's depth keeps it
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  TextOut(dc, 0, 0, text.c_str(), static_cast<int>(text.size()));
  bool shown = x + size.cx <= shot.width && y + size.cy <= shot.height;
  for (int py = 0; shown && py < size.cy; ++py)
    for (int px = 0; shown && px < size.cx; ++px)
      shown = (GetPixel(dc, px, py) != paper) == (shot.at(x + px, y + py) != ground);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return shown;
}

// The help viewer's first line of text, as it shows its page: white ground, from (4, 20).
bool helpStartsWith(const Image& shot, const std::u16string& text) { return showsText(shot, 4, 20, text, 0xf8fcf8); }

}  // namespace

// Help, Content (and a tap on the empty marker place) open the help viewer over the player at the
// contents, the voice-command list's "More Commands..." at the list of all commands; Escape and the
// viewer's Close button give the player back as it was.
TEST_F(UserRun, HelpOpensAtItsAnchorsOverThePlayerAndClosesBackToIt) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(miravel::app::demo::writeHelp(CString(kDefaultInstallDir) + u"\\"));
  inEachFace([&](bool window) {
    const fs::path player = root_ / "player.png", contents = root_ / "contents.png", back = root_ / "back.png",
                   commands = root_ / "commands.png", closed = root_ / "closed.png", marker = root_ / "marker.png";
    namespace cd = miravel::app::commanddemodlg;
    std::string script = writeScript(
        "help.txt", "wait 300\nscreenshot " + player.string() + "\ntap 130 308\ntap 146 266\nwait 300\nscreenshot " +
                        contents.string() + "\nkey ESCAPE\nwait 300\nscreenshot " + back.string() +
                        "\ncommand 32783\nwait 300\n" + tap(cd::kTemplate, cd::kMoreCommands) +
                        "wait 300\nscreenshot " + commands.string() + "\ntap 220 8\nwait 300\nscreenshot " +
                        closed.string() + "\ntap 225 250\nwait 300\nscreenshot " + marker.string() + "\nquit\n");
    std::string out = window ? runInWindow(script) : runHeadless(script);
    EXPECT_TRUE(has(out, "process start: PegHelp.exe Miravelhelp.htm#Main_Contents\n")) << out;
    EXPECT_TRUE(has(out, "process start: PegHelp.exe Miravelhelp.htm#AllCommands\n")) << out;
    const Image was = readImage(player);
    Image shown = readImage(contents);
    EXPECT_TRUE(showsText(shown, 4, 4, u"Miravel Help", 0x000080)) << "the page's title in the title bar";
    EXPECT_TRUE(helpStartsWith(shown, u"Miravel Help")) << "the contents";
    EXPECT_TRUE(readImage(back).sameIn(was, RECT{0, 0, 240, 320})) << "Escape gave the player back";
    EXPECT_TRUE(helpStartsWith(readImage(commands), u"All spoken commands"));
    EXPECT_TRUE(readImage(closed).sameIn(was, RECT{0, 0, 240, 320})) << "Close gave the player back";
    EXPECT_TRUE(helpStartsWith(readImage(marker), u"Miravel Help")) << "the tap on the marker's place";
  });
}

// The help viewer opened from the menu scrolls with the mouse wheel, three lines a notch: three notches
// towards the user bring the tenth line to the top, one away from the user then the seventh.
TEST_F(UserRun, TheHelpViewerScrollsThreeLinesAWheelNotch) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(miravel::app::demo::writeHelp(CString(kDefaultInstallDir) + u"\\"));
  const std::u16string seventh = u"answers and does it.", tenth = u"- Talking to Miravel";
  inEachFace([&](bool window) {
    const fs::path top = root_ / "top.png", down = root_ / "down.png", up = root_ / "up.png";
    std::string script = writeScript("wheel.txt", "wait 300\ntap 130 308\ntap 146 266\nwait 300\nscreenshot " +
                                                      top.string() + "\nwheel 120 160 -3\nwait 300\nscreenshot " +
                                                      down.string() + "\nwheel 120 160 1\nwait 300\nscreenshot " +
                                                      up.string() + "\nkey ESCAPE\nwait 300\nquit\n");
    std::string out = window ? runInWindow(script) : runHeadless(script);
    EXPECT_TRUE(has(out, "process start: PegHelp.exe Miravelhelp.htm#Main_Contents\n")) << out;
    const Image opened = readImage(top);
    EXPECT_TRUE(helpStartsWith(opened, u"Miravel Help")) << "the contents, from their first line";
    EXPECT_TRUE(showsText(opened, 4, 20 + 6 * 12, seventh, 0xf8fcf8));
    EXPECT_TRUE(showsText(opened, 4, 20 + 9 * 12, tenth, 0xf8fcf8));
    EXPECT_TRUE(helpStartsWith(readImage(down), tenth)) << "three notches down: nine lines";
    EXPECT_TRUE(helpStartsWith(readImage(up), seventh)) << "one notch up: three lines back";
  });
}

// Without its page, or with a page cut short and zero-filled, the viewer says in its window which page it
// cannot show and why; the player goes on beneath it.
TEST_F(UserRun, AHelpPageThatCannotBeShownIsNamedInTheViewer) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  struct Case {
    const char* name;
    std::string page;  // empty: none
    const char* told;  // on standard error, after the page's device path
    const char16_t* heading;
    const char16_t* says;  // the message's first line
  };
  const Case cases[] = {
      {"missing", "", "cannot be opened", u"Help not found", u"The help file \"Miravelhelp.htm\" is"},
      {"damaged", "<html><body><h1 id=Main_Contents>Miravel" + std::string(40, '\0'), "is damaged", u"Help damaged",
       u"The help file \"Miravelhelp.htm\" is"},
      {"large", "<html><body><h1 id=Main_Contents>Miravel</h1><p>" + std::string(1u << 20, 'a'), "is too large",
       u"Help too large", u"The help file \"Miravelhelp.htm\" is"},
  };
  const fs::path page = root_ / "Program Files" / "Miravel" / "Miravelhelp.htm";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.page.empty()) {
      fs::create_directories(page.parent_path());
      std::ofstream(page, std::ios::binary) << c.page;
    }
    const fs::path shot = root_ / (std::string(c.name) + ".png");
    std::string out =
        runHeadless(writeScript(std::string(c.name) + ".txt", "wait 300\ncommand 32785\nwait 300\nscreenshot " +
                                                                  shot.string() + "\nkey ESCAPE\nwait 300\nquit\n"));
    EXPECT_TRUE(has(out, std::string("help viewer: \\Program Files\\Miravel\\Miravelhelp.htm ") + c.told + "\n"))
        << out;
    EXPECT_TRUE(has(out, "list: Alpha.mp3|Beta.mp3|Gamma.mp3\n")) << out;
    const Image shown = readImage(shot);
    EXPECT_TRUE(helpStartsWith(shown, c.heading));
    EXPECT_TRUE(showsText(shown, 4, 20 + 2 * 12, c.says, 0xf8fcf8));
  }
}

// A page whose one link runs over many paragraphs (a link name of 20,000 characters over 10,000 of them,
// 60 KB of page) is shown without a copy of the name for each paragraph or line of it: the viewer holds
// no more memory for it than for the player's own page.
TEST_F(UserRun, TheHelpViewerHoldsALinkOnceHoweverMuchTextItCovers) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(miravel::app::demo::writeHelp(CString(kDefaultInstallDir) + u"\\"));
  const fs::path shot = root_ / "help.png";
  const std::string script =
      writeScript("help.txt", "wait 300\ncommand 32785\nwait 500\nscreenshot " + shot.string() + "\nwait 86400000\n");
  auto shown = [&](const std::string&) { return fs::exists(shot); };
  const Peak own = peakOf(script, shown);
  fs::remove(shot);
  std::string page = "<html><body><h1 id=Main_Contents>Linked</h1><a href=\"#" + std::string(20000, 'n') + "\">";
  for (int i = 0; i < 10000; ++i) page += "<p>x";
  std::ofstream(root_ / "Program Files" / "Miravel" / "Miravelhelp.htm", std::ios::binary) << page << "</a>";
  const Peak linked = peakOf(script, shown);
  EXPECT_TRUE(helpStartsWith(readImage(shot), u"Linked"));
  EXPECT_FALSE(has(linked.output, "help viewer:")) << linked.output;
  EXPECT_LT(linked.kilobytes - own.kilobytes, 32 * 1024 * ProgramRun::kPeakPerByte)
      << "peak kB with and without the link: " << linked.kilobytes << ", " << own.kilobytes;
}
