/*
 * Checks how the options dialog moves settings into its controls and back. The dialog works on the
 * caller's settings object: its controls are filled on the first timer tick, and OK writes them
 * back to that object but not to the registry. Tests therefore wait for the tick, script the
 * edits, and compare the object in memory with a fresh load of the saved one. Spoken replies are
 * read from the fake speech engine's call log.
 */
#include "miravel/app/dlg_options.h"

#include <gtest/gtest.h>

#include "dlg_testing.h"

namespace {

namespace op = miravel::app::optionsdlg;
const UINT T = op::kTemplate;
// Entry counts of the two combo boxes, which pick needs along with the entry's index.
constexpr int kVoices = 10, kTimeouts = 6;

class Options : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    createSettingsKey();
    // Loading from the newly created key gives the starting values the tests rely on, such as "Try
    // Again", Hold and 2000.
    settings.LoadSettings();
    // Leads each spoken reply, ahead of the annotation of the voice chosen in the dialog.
    speech.voiceAnnotation = u"`v1";
  }
  // What the registry holds now, read by a fresh settings object.
  static CSettings saved() {
    CSettings s;
    s.LoadSettings();
    return s;
  }
  std::vector<std::string> saidLines() {
    std::vector<std::string> out;
    for (const std::string& call : miravel::app::speechfake::calls())
      if (call.rfind("qviAddText(", 0) == 0) out.push_back(call.substr(11, call.find('\n') - 11));
    // The prefix has 11 characters, and the text runs from there to the first line break. Without
    // a line break the length is still huge, and substr takes the rest of the string.
    return out;
  }
  // Long enough for the first tick to fill the controls. Edits made before it would meet controls
  // that do not show the settings yet.
  static std::string filled() { return "wait 600\n"; }

  CSettings settings;
  CSpeechContext speech;
};

TEST_F(Options, TheFirstTickShowsTheSettingsAndOkStoresThemBack) {
  settings.sSpeechConfirm = u"TRUE";
  settings.sTryAgainText = u"Say that again";
  settings.sVoiceTypeOption = u"`v8 `vy100 ";  // "Whisper"
  settings.sTimeout = u"5000";
  settings.sClickRecognition = u"Release";
  COptionsDlg dlg(settings, speech);
  runScript(filled() + tap(T, IDOK));
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(settings.sSpeechConfirm, u"TRUE");
  EXPECT_EQ(settings.sTryAgainText, u"Say that again");
  EXPECT_EQ(settings.sVoiceTypeOption, u"`v8 `vy100 ") << "the stored voice is found and stored as it was";
  EXPECT_EQ(settings.sTimeout, u"5000");
  EXPECT_EQ(settings.sClickRecognition, u"Release");
  // The registry still holds the text from SetUp, although the object in memory has another one.
  EXPECT_EQ(saved().sTryAgainText, u"Try Again") << "the dialog itself saves nothing";
}

TEST_F(Options, EachControlChangesItsSetting) {
  // Each case names the one field it checks through a member pointer. Tapping the text field puts
  // the caret after the existing text, so typing ", please" extends "Try Again" instead of
  // replacing it.
  struct Case {
    const char* name;
    std::string steps;
    CString CSettings::*setting;
    std::u16string want;
  } cases[] = {
      {"confirm off", tap(T, op::kConfirm), &CSettings::sSpeechConfirm, u"FALSE"},
      {"confirm off and on", tap(T, op::kConfirm) + tap(T, op::kConfirm), &CSettings::sSpeechConfirm, u"TRUE"},
      {"try-again text", tap(T, op::kTryAgain) + "type , please\n", &CSettings::sTryAgainText, u"Try Again, please"},
      {"first voice", pick(T, op::kVoiceType, 0, kVoices), &CSettings::sVoiceTypeOption, u"`v1 "},
      {"Female 1", pick(T, op::kVoiceType, 3, kVoices), &CSettings::sVoiceTypeOption, u"`v2 "},
      {"Robot", pick(T, op::kVoiceType, 8, kVoices), &CSettings::sVoiceTypeOption, u"`v1 `vf0 "},
      {"1 Second", pick(T, op::kListenFor, 0, kTimeouts), &CSettings::sTimeout, u"1000"},
      {"6 Seconds", pick(T, op::kListenFor, 5, kTimeouts), &CSettings::sTimeout, u"6000"},
      {"release", tap(T, op::kRelease), &CSettings::sClickRecognition, u"Release"},
      {"release, hold", tap(T, op::kRelease) + tap(T, op::kHold), &CSettings::sClickRecognition, u"Hold"},
  };
  for (const Case& c : cases) {
    // A copy per case, so that an edit in one does not become the starting value of the next.
    CSettings edited = settings;
    COptionsDlg dlg(edited, speech);
    runScript(filled() + c.steps + tap(T, IDOK));
    ASSERT_EQ(dlg.DoModal(), IDOK) << c.name;
    EXPECT_EQ((edited.*c.setting).Str(), c.want) << c.name;
  }
}

TEST_F(Options, TheTryAgainTextTakesAtMostAHundredCharacters) {
  COptionsDlg dlg(settings, speech);
  // The field already holds the 9 characters of "Try Again", so 91 of the 120 typed ones fit.
  runScript(filled() + tap(T, op::kTryAgain) + "type " + std::string(120, 'x') + "\n" + tap(T, IDOK));
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(settings.sTryAgainText.GetLength(), 100);
}

TEST_F(Options, CancelKeepsAChangedListeningModeInForceButUnsaved) {
  COptionsDlg dlg(settings, speech);
  // Two changes are made before the cancel: the listening mode takes effect at the tap, the
  // confirm box would take effect at OK.
  runScript(filled() + tap(T, op::kRelease) + tap(T, op::kConfirm) + tap(T, IDCANCEL));
  ASSERT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(settings.sClickRecognition, u"Release");
  EXPECT_EQ(settings.sSpeechConfirm, u"TRUE") << "everything else waits for OK";
  EXPECT_EQ(saved().sClickRecognition, u"Hold");
}

// Only an annotation stored whole, its blank included, finds its entry: no voice, the default "`v1" and
// a voice without its blank all show "Male 1", and OK stores that entry's annotation.
TEST_F(Options, AVoiceMatchingNoEntryShowsTheFirstAndOkStoresItsAnnotation) {
  for (const char16_t* stored : {u"`v9", u"`v1", u"`v8 `vy100"}) {
    // Empties the call log, so that saidLines returns this round's reply alone.
    miravel::app::speechfake::reset();
    settings.sVoiceTypeOption = stored;
    COptionsDlg dlg(settings, speech);
    runScript(filled() + tap(T, op::kTest) + tap(T, IDOK));
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(settings.sVoiceTypeOption, u"`v1 ");
    // The reply's own annotation ("`v1", the speech context's), then the entry's and the text.
    EXPECT_EQ(saidLines(), std::vector<std::string>{"`v1`v1 Try Again"}) << "the Male 1 entry was selected";
  }
}

TEST_F(Options, ATimeoutOffTheListIsKeptUnlessAnEntryIsChosen) {
  for (bool choose : {false, true}) {
    settings.sTimeout = u"2500";
    COptionsDlg dlg(settings, speech);
    // Entry 3 is the fourth, which stands for 4000 milliseconds; 2500 lies between two entries and
    // selects none.
    runScript(filled() + (choose ? pick(T, op::kListenFor, 3, kTimeouts) : "") + tap(T, IDOK));
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(settings.sTimeout, choose ? u"4000" : u"2500");
  }
}

TEST_F(Options, TestSaysTheChosenVoiceAndTheTextBeingEdited) {
  settings.sVoiceTypeOption = u"`v6 ";
  COptionsDlg dlg(settings, speech);
  // Test is tapped three times. The "!" makes the text 10 characters long, so of the 99 typed "y"
  // 90 fit, and the second and third replies use the newly picked voice without an OK.
  runScript(filled() + tap(T, op::kTest) + tap(T, op::kTryAgain) + "type !\n" + pick(T, op::kVoiceType, 6, kVoices) +
            tap(T, op::kTest) + tap(T, op::kTryAgain) + "type " + std::string(99, 'y') + "\n" + tap(T, op::kTest) +
            tap(T, IDCANCEL));
  ASSERT_EQ(dlg.DoModal(), IDCANCEL);
  // The field holds at most 100 characters.
  EXPECT_EQ(saidLines(), (std::vector<std::string>{"`v1`v6 Try Again", "`v1`v7 Try Again!",
                                                   "`v1`v7 Try Again!" + std::string(90, 'y')}));
  EXPECT_EQ(settings.sVoiceTypeOption, u"`v6 ") << "Test changes no setting";
}

TEST_F(Options, OkBeforeTheFirstTickKeepsTheSettings) {
  settings.sTryAgainText = u"Pardon?";
  settings.sSpeechConfirm = u"TRUE";
  COptionsDlg dlg(settings, speech);
  // No wait here: OK arrives while the controls are still unfilled, and storing them then would
  // wipe the text and the confirm setting.
  runScript(tap(T, IDOK));
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(settings.sTryAgainText, u"Pardon?");
  EXPECT_EQ(settings.sSpeechConfirm, u"TRUE");
  EXPECT_EQ(settings.sTimeout, u"2000");
}

}  // namespace
