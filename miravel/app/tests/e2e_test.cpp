// Runs the miravel binary headless with a script over a generated device root.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "compat/soundlib/fixtures.h"
#include "miravel/app/demo.h"
#include "miravel/app/device.h"
#include "miravel/app/playlist.h"
#include "miravel/app/settings.h"
#include "miravel/app/skin.h"
#include "screenshot.h"
#include "testroot.h"
#include "testsupport/xvfb.h"
#include "tones.h"

namespace fx = orv::soundlib::fixtures;

namespace {

std::string runCommand(const std::string& command, int& status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  status = pclose(p);
  return out;
}

bool has(const std::string& text, const std::string& line) { return text.find(line + "\n") != std::string::npos; }

// A skin bitmap's colour as the 16-bit screen shows it.
std::uint32_t shownColour(LPCTSTR file) { return miravel::app::demo::skinColour(file) & 0xf8fcf8; }

// Whether the rectangle holds a pixel of this colour.
bool anyPixel(const Surface& s, int left, int top, int right, int bottom, std::uint32_t colour) {
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x)
      if (s.Pixel(x, y) == colour) return true;
  return false;
}

// The song list box's first line (white text on black) and the menu bar at the bottom.
void expectListAndMenuBar(const Surface& png) {
  EXPECT_TRUE(anyPixel(png, 14, 37, 70, 48, 0xf8fcf8));   // "Alpha.mp3" in white
  EXPECT_TRUE(anyPixel(png, 14, 37, 70, 48, 0x000000));   // on black
  EXPECT_EQ(png.Pixel(200, 310), 0xc0c0c0u);              // the menu bar's face
  EXPECT_TRUE(anyPixel(png, 2, 300, 60, 318, 0x000000));  // "Playlist" on it
}

// The pixels of `text` as the screen's font draws it: true where it leaves ink.
struct Ink {
  int width = 0, height = 10;
  std::vector<bool> at;
  explicit Ink(const CString& text) : width(6 * text.GetLength()), at(static_cast<std::size_t>(width) * height) {
    Surface drawn(width, height, 0);
    drawn.DrawText(0, 0, text, 0xffffff, width);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) at[static_cast<std::size_t>(y) * width + x] = drawn.Pixel(x, y) != 0;
  }
};

// Whether the screenshot shows `ink` with its top left at (x, y): one colour where it has ink, another
// everywhere else in its box.
bool showsInk(const Surface& shot, int x, int y, const Ink& ink) {
  if (x + ink.width > shot.Width() || y + ink.height > shot.Height()) return false;
  std::uint32_t colour[2] = {0, 0};
  bool seen[2] = {false, false};
  for (int py = 0; py < ink.height; ++py)
    for (int px = 0; px < ink.width; ++px) {
      const int i = ink.at[static_cast<std::size_t>(py) * ink.width + px];
      const std::uint32_t c = shot.Pixel(x + px, y + py);
      if (!seen[i]) colour[i] = c, seen[i] = true;
      else if (colour[i] != c) return false;
    }
  return seen[0] && seen[1] && colour[0] != colour[1];
}

}  // namespace

class EndToEnd : public DeviceRootTest {
 protected:
  // Three real MP3s in two folders, one playlist, the skin, and the installer's settings key.
  void makeDevice();
};

void EndToEnd::makeDevice() {
  std::filesystem::create_directories(root_ / "Music");
  std::filesystem::create_directories(root_ / "Storage Card");
  std::filesystem::create_directories(root_ / "Skin");
  ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / "Alpha.mp3").string(), 440, 1.5)) << "lame is needed";
  ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / "Beta.mp3").string(), 660, 1.0));
  ASSERT_TRUE(fx::writeToneMp3((root_ / "Storage Card" / "Gamma.mp3").string(), 880, 1.0));
  CStringArray mix;
  mix.Add(u"\\Storage Card\\Gamma.mp3");
  CPlaylist(u"\\Music\\Mix.asx", mix).PlaylistWriteAsx();
  orv::kernel::registrySeedString(kSettingsPath, u"InstallDir", u"\\Skin");
  ASSERT_TRUE(miravel::app::demo::writeSkin(u"\\Skin\\"));
  ASSERT_TRUE(miravel::app::demo::writeSpeechData(u"\\Skin\\"));
}

TEST_F(EndToEnd, HeadlessScriptPlaysTapsAndLeavesItsState) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());

  std::string script = (root_ / "script.txt").string();
  std::string shot = (root_ / "shot.png").string();
  std::string stopped = (root_ / "stopped.png").string();
  std::string wav = (root_ / "out.wav").string();
  std::ofstream(script) << "wait 300\n"
                           "screenshot " +
                               stopped +
                               "\n"
                               "tap 60 180\n"  // play
                               "wait 500\n"
                               "tap 100 180\n"  // next
                               "wait 400\n"
                               "tap 20 180\n"  // previous
                               "wait 400\n"
                               "tap 20 180\n"  // previous on the first: the last
                               "wait 400\n"
                               "down 150 160\nmove 200 160\nup 200 160\n"  // volume drag
                               "tap 220 220\n"                             // marker zone, panel collapsed: help
                               "key ESCAPE\n"                              // which opened over the player
                               "command 32784\n"                           // screen off
                               "command 32784\n"                           // and on
                               "screenshot " +
                               shot +
                               "\n"
                               "tap 80 310\n"     // the menu bar's "&Tools"
                               "tap 80 238\n"     // its "&Shuffle"
                               "command 32782\n"  // and shuffle off again, as a command
                               "command 32783\n"  // the voice command list
                               "command 1003\n"   // its "Stop": demonstrated, and the list comes back
                               "close\n"          // the list closed
                               "close\n";
  int status = 0;
  std::string out = runCommand("ORV_TRACE=1 ORV_HEADLESS=1 ORV_SCRIPT_CLOCK=manual ORV_AUDIO_OUT='" + wav +
                                   "' '" MIRAVEL_BINARY "' --root '" + root_.string() + "' --script '" + script + "'",
                               status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_TRUE(has(out, "list: Alpha.mp3|Beta.mp3|Gamma.mp3")) << out;
  EXPECT_EQ(out.find("box: "), std::string::npos) << out;  // the sound library and the speech side started
  EXPECT_TRUE(has(out, "title: Orvane Miravel")) << out;   // the shell's title
  EXPECT_TRUE(has(out, "input: open")) << out;             // the game input library
  // The list box's selection follows the song: the first at the start and at play, next, previous,
  // and previous on the first gives the last.
  std::vector<std::string> selections;
  std::regex select("select: (-?[0-9]+)");
  for (std::sregex_iterator it(out.begin(), out.end(), select), end; it != end; ++it) selections.push_back((*it)[1]);
  EXPECT_EQ(selections, (std::vector<std::string>{"0", "0", "1", "0", "2"})) << out;
  EXPECT_TRUE(has(out, "help: Miravelhelp.htm#Main_Contents")) << out;
  EXPECT_TRUE(has(out, "display: off")) << out;
  EXPECT_TRUE(has(out, "display: on")) << out;
  // The menu bar's item and the menu command: the check mark on, then off.
  std::size_t checked = out.find("menu: shuffle checked\n");
  ASSERT_NE(checked, std::string::npos) << out;
  EXPECT_NE(out.find("menu: shuffle unchecked\n", checked), std::string::npos) << out;
  // The voice command list's "Stop" was said and carried out.
  EXPECT_TRUE(has(out, "say: stop")) << out;

  // The audio: the first song's tone, then the others; as long as the script ran. The songs play on wave
  // output 3 ("out-3.wav"); the spoken reply on output 0 ("out.wav").
  std::string songs = (root_ / "out-3.wav").string();
  std::vector<std::int16_t> samples;
  int rate = 0, channels = 0;
  ASSERT_TRUE(fx::readWav(songs, samples, rate, channels)) << songs;
  EXPECT_EQ(rate, 22050);
  EXPECT_EQ(channels, 2);
  std::vector<int> heard = heardTones(samples, 22050, 2, {440, 660, 880});
  EXPECT_EQ(heard, (std::vector<int>{440, 660, 440, 880})) << out;  // play, next, previous, previous to the last
  std::vector<std::int16_t> reply;
  int replyRate = 0, replyChannels = 0;
  ASSERT_TRUE(fx::readWav((root_ / "out.wav").string(), reply, replyRate, replyChannels)) << out;
  double replySeconds = static_cast<double>(reply.size()) / (replyRate * replyChannels);
  EXPECT_GT(replySeconds, 0.1) << out;  // "stop" was heard
  // On the manual clock the sound moves only with the script's waits, and with the reply while it is heard.
  double seconds = static_cast<double>(samples.size()) / (2 * 22050);
  EXPECT_NEAR(seconds, 2.0 + replySeconds, 0.05);

  // The settings written on the first run.
  orv::kernel::registryReload();
  CSettings after;
  EXPECT_EQ(after.ReadRegString(u"sTimeout"), u"2000");
  EXPECT_EQ(after.ReadRegString(u"sClickRecognition"), u"Hold");

  // The screenshots: the skin stopped (play image), then with the song playing (pause image).
  Surface png(1, 1);
  ASSERT_TRUE(readScreenshot(stopped, png));
  EXPECT_EQ(png.Pixel(47, 160), shownColour(u"play.bmp"));
  ASSERT_TRUE(readScreenshot(shot, png));
  ASSERT_EQ(png.Width(), 240);
  ASSERT_EQ(png.Height(), 320);
  EXPECT_EQ(png.Pixel(47, 160), shownColour(u"pause.bmp"));
  EXPECT_EQ(png.Pixel(0, 160), shownColour(u"previous.bmp"));
  EXPECT_EQ(png.Pixel(0, 209), shownColour(u"hiddenmarker.bmp"));
  expectListAndMenuBar(png);
}

// Damaged skin pictures (a bit-field mask that once hung the image decoder, a play button cut short) are
// left out as missing ones are, with no box in the player's way; each is named once on standard error,
// however often it is drawn, so whoever looks after the install folder learns which file to replace.
TEST_F(EndToEnd, DamagedSkinPicturesAreNamedOnceAndLeftOut) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  std::filesystem::copy_file(IMGDECMP_FIXTURES "/bitfield-mask-all-ones.bmp", root_ / "Skin" / "volume.bmp",
                             std::filesystem::copy_options::overwrite_existing);
  const auto play = root_ / "Skin" / "play.bmp";
  std::filesystem::resize_file(play, std::filesystem::file_size(play) / 2);
  std::string script = (root_ / "script.txt").string();
  std::string shot = (root_ / "shot.png").string();
  // Taps that repaint the skin: previous pressed and released, twice.
  std::ofstream(script) << "wait 300\ntap 20 180\nwait 100\ntap 20 180\nwait 100\nscreenshot " + shot + "\nclose\n";
  const std::string errors = (root_ / "stderr.txt").string();
  int status = 0;
  std::string out = runCommand("ORV_TRACE=1 ORV_HEADLESS=1 ORV_SCRIPT_CLOCK=manual '" MIRAVEL_BINARY "' --root '" +
                                   root_.string() + "' --script '" + script + "' 2>'" + errors + "'",
                               status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_TRUE(has(out, "list: Alpha.mp3|Beta.mp3|Gamma.mp3")) << out;
  EXPECT_EQ(out.find("box: "), std::string::npos) << out;
  std::stringstream told;
  told << std::ifstream(errors).rdbuf();
  for (const auto& file : {root_ / "Skin" / "volume.bmp", root_ / "Skin" / "play.bmp"}) {
    const std::string named = "miravel: the skin picture " + file.string() + " is damaged (";
    const std::size_t first = told.str().find(named);
    EXPECT_NE(first, std::string::npos) << told.str();
    EXPECT_EQ(told.str().find(named, first + 1), std::string::npos) << "once\n" << told.str();
  }
  Surface png(1, 1);
  ASSERT_TRUE(readScreenshot(shot, png)) << out;
  EXPECT_EQ(png.Pixel(0, 1), shownColour(u"voiceready.bmp"));
  EXPECT_EQ(png.Pixel(0, 160), shownColour(u"previous.bmp"));
  EXPECT_NE(png.Pixel(131, 161), shownColour(u"volume.bmp"));  // the volume bar is missing
  EXPECT_NE(png.Pixel(48, 161), shownColour(u"play.bmp"));     // and the play button
  expectListAndMenuBar(png);
}

TEST_F(EndToEnd, SameStartInARealWindowUnderXvfb) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  std::string script = (root_ / "window.txt").string();
  std::string shot = (root_ / "window.png").string();
  std::ofstream(script) << "wait 300\nscreenshot " + shot + "\nclose\n";
  // The X11/SDL2 stack keeps allocations of its own to the end of the process; the headless run
  // is the one that checks the player for leaks. Its software renderer's locks are invisible to
  // ThreadSanitizer.
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string asanOptions = std::string(asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
  std::string tsanOptions = orv::testsupport::WindowTsanOptions();
  int status = 0;
  std::string out = runCommand(
      "xvfb-run -a -s '-screen 0 640x800x24' env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy "
      "ASAN_OPTIONS='" +
          asanOptions + "' TSAN_OPTIONS='" + tsanOptions +
          "' "
          "ORV_TRACE=1 ORV_AUDIO_OUT='" +
          (root_ / "window.wav").string() + "' '" MIRAVEL_BINARY "' --window --root '" + root_.string() +
          "' --script '" + script + "' 2>&1",
      status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_TRUE(has(out, "face: window")) << out;
  EXPECT_EQ(out.find("box: The sound output"), std::string::npos) << out;  // the sound library started
  EXPECT_TRUE(has(out, "list: Alpha.mp3|Beta.mp3|Gamma.mp3")) << out;
  Surface png(1, 1);
  ASSERT_TRUE(readScreenshot(shot, png)) << out;
  ASSERT_EQ(png.Width(), 240);
  EXPECT_EQ(png.Pixel(47, 160), shownColour(u"play.bmp"));  // stopped: the play image
  EXPECT_EQ(png.Pixel(0, 1), shownColour(u"voiceready.bmp"));
  EXPECT_EQ(png.Pixel(235, 100), shownColour(u"side2.bmp"));
  expectListAndMenuBar(png);
}

// A song whose name holds a letter with an accent ("Café", a name of the code page) shows it in the song
// list as its letter with the mark, not as the box of a character the screen cannot draw.
TEST_F(EndToEnd, ASongNamedWithAnAccentedLetterShowsTheLetterInTheList) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / "Café.mp3").string(), 550, 1.0));
  const std::string script = (root_ / "script.txt").string(), shot = (root_ / "shot.png").string();
  std::ofstream(script) << "wait 300\nscreenshot " + shot + "\nclose\n";
  int status = 0;
  const std::string out =
      runCommand("ORV_TRACE=1 ORV_HEADLESS=1 ORV_SCRIPT_CLOCK=manual '" MIRAVEL_BINARY "' --root '" + root_.string() +
                     "' --script '" + script + "'",
                 status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_TRUE(has(out, "list: Alpha.mp3|Beta.mp3|Café.mp3|Gamma.mp3")) << out;
  Surface png(1, 1);
  ASSERT_TRUE(readScreenshot(shot, png)) << out;
  // The name, where the list shows it, is the font's "Café.mp3" whole: the "é" is no box.
  // DEL draws the box the font draws for any character it lacks.
  const Ink name(u"Café.mp3"), boxed(u"Caf\x7f.mp3"), plain(u"Cafe.mp3");
  int x = -1, y = -1;
  for (int py = 0; py + name.height <= png.Height() && x < 0; ++py)
    for (int px = 0; px + name.width <= png.Width() && x < 0; ++px)
      if (showsInk(png, px, py, name)) x = px, y = py;
  ASSERT_GE(x, 0) << "the list does not show Café.mp3";
  EXPECT_FALSE(showsInk(png, x, y, boxed)) << "the é is shown as a box";
  // The e of "Cafe" is there under its mark, in the text's colour (the C's, whose left stroke is ink).
  const std::uint32_t text = png.Pixel(x, y + 3);
  ASSERT_TRUE(plain.at[3 * static_cast<std::size_t>(plain.width)]);
  for (int py = 0; py < 10; ++py)
    for (int px = 18; px < 24; ++px)
      if (plain.at[static_cast<std::size_t>(py) * plain.width + px]) {
        EXPECT_EQ(png.Pixel(x + px, y + py), text) << px << ", " << py;
      }
}
