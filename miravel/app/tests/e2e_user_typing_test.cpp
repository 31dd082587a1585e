// Text typed on the desktop's keyboard into the player's dialogs in its window is kept as typed: the
// options' try-again text and a new playlist's name, with their punctuation and Shift's characters.
#include "testsupport/desktop.h"
#include "user_run.h"

namespace {

namespace op = miravel::app::optionsdlg;
namespace pm = miravel::app::playlistdlg;

class TypingRun : public UserRun {
 protected:
  // Runs the player in its window with `script`, which writes ready.png once the field to type in has the
  // keyboard and then waits; `hands` types, and the run is closed once `done` holds.
  orv::testsupport::TypedRun typeIn(const std::string& script,
                                    const std::function<bool(orv::testsupport::XDesktop&, std::string*)>& hands,
                                    const std::function<bool()>& done) {
    const fs::path ready = root_ / "ready.png";
    std::vector<std::string> player =
        playerLines(writeScript("typing.txt", script + "screenshot " + ready.string() + "\nwait 600000\n"));
    player.push_back("--window");
    return orv::testsupport::TypeInWindow(
        player, {"ORV_AUDIO_OUT=" + (root_ / "window.wav").string(), "ORV_TRACE=1", "ORV_SCRIPT_CLOCK="}, "miravel", "",
        [ready] { return fs::exists(ready); }, hands, done);
  }
};

// The options' try-again text "Sorry, once more", typed over "Try Again" and taken with Return, is saved
// as typed. The comma was dropped ("Sorry once more").
TEST_F(TypingRun, TheTryAgainTextIsSavedAsTyped) {
  if (!orv::testsupport::HaveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  const orv::testsupport::TypedRun typed = typeIn(
      "wait 300\ncommand 32786\nwait 700\n" + tap(op::kTemplate, op::kTryAgain),
      [](orv::testsupport::XDesktop& desk, std::string* why) {
        for (int i = 0; i < 9; ++i)  // "Try Again", from the caret at its end
          if (!desk.press("BackSpace", why)) return false;
        return desk.type("Sorry, once more", why) && desk.press("Return", why);
      },
      [] { return peekText(kSettingsPath, u"sTryAgainText") == u"Sorry, once more"; });
  EXPECT_EQ(typed.why, "") << typed.output;
  EXPECT_TRUE(typed.done) << orv::base::wideToUtf8(peekText(kSettingsPath, u"sTryAgainText")) << "\n" << typed.output;
  EXPECT_EQ(typed.bells, 0) << typed.output;
}

// A new playlist named "Rock & Roll" in the editor (its proposed name selected, so typed over), taken with
// Return, is saved under that name. "&" (Shift+7) was dropped.
TEST_F(TypingRun, APlaylistsNameIsKeptAsTyped) {
  if (!orv::testsupport::HaveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  const fs::path made = root_ / "Program Files/Miravel/Rock & Roll.asx";
  const orv::testsupport::TypedRun typed = typeIn(
      "wait 300\ncommand 32778\nwait 300\n" + tap(pm::kTemplate, pm::kAddPlaylist) + "wait 700\n",
      [](orv::testsupport::XDesktop& desk, std::string* why) {
        return desk.type("Rock & Roll", why) && desk.press("Return", why);
      },
      [&] { return fs::exists(made); });
  EXPECT_EQ(typed.why, "") << typed.output;
  EXPECT_TRUE(typed.done) << testing::PrintToString(playlists()) << "\n" << typed.output;
}

}  // namespace
