// qvi-say through the real engine: the speech reaches the WAV file at 11025 Hz and the run ends with
// qviSynchronize, failing when a part of the text could not be said; the program itself ends on SIGTERM
// and SIGINT while it speaks.
#include "tools/qvi-say/qvi_say.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compat/wave/wave.h"
#include "miravel/tts/program/english/english.h"
#include "miravel/tts/program/testing/stuck_words.h"
#include "testsupport/killed_save.h"
#include "testsupport/program_run.h"
#include "testsupport/temp_root.h"

namespace {

TEST(QviSay, SpeaksIntoAnElevenKilohertzWavFile) {
  orv::testsupport::TempFolder folder("qvi-say");
  const std::string wav = folder.path() + "/out.wav";
  std::ostringstream out, err;
  ASSERT_EQ(qvisay::say("Hello world.", wav, out, err), 0) << err.str();
  EXPECT_NE(out.str().find("qviSynthesize: speaking\nqviSynchronize: done"), std::string::npos) << out.str();
  orv::wave::WavData read;
  std::string error;
  ASSERT_TRUE(orv::wave::readWav(wav, &read, &error)) << error;
  EXPECT_EQ(read.rate, 11025u);
  EXPECT_EQ(read.bits, 16u);
  EXPECT_EQ(read.channels, 1u);
  EXPECT_GT(read.data.size(), 2u * 11025 / 5) << "at least a fifth of a second of speech";
}

// Text the engine could not say at all fails the run and is named on standard error; text it could say
// only spelled does not. The rule that cannot say a word is stuck on it here on purpose.
TEST(QviSay, TextTheSpeechOutputCouldNotSayFailsTheRun) {
  miravel::tts::installEnglishRules();
  miravel::tts::test::StuckOnWords stuck({});
  struct Case {
    std::vector<std::string> stuckOn;
    int result;
  } cases[] = {{{"brown"}, 0}, {{"brown", "bea"}, 1}};
  for (const Case& c : cases) {
    stuck.words = c.stuckOn;
    orv::testsupport::TempFolder folder("qvi-say-skip");
    std::ostringstream out, err;
    EXPECT_EQ(qvisay::say("The brown fox. Then more.", folder.path() + "/out.wav", out, err), c.result) << err.str();
    EXPECT_EQ(err.str().find("could not say all of the text") != std::string::npos, c.result == 1) << err.str();
    EXPECT_NE(out.str().find("qviSynchronize: done"), std::string::npos) << out.str();
  }
}

// Two hundred nested brackets around a word: the closing run is said by name as the opening run is, so the
// whole text lasts about twice as long as its opening half (the closing run was once said a name in a
// hundred, one for each 100-character piece the reader took in, and the text no longer than its opening
// half). Two hundred span three such pieces; the exact counts of a thousand are ttsrun's test.
TEST(QviSay, BothRunsOfNestedBracketsAreSaid) {
  constexpr std::size_t kBrackets = 200;
  const std::string opening = std::string(kBrackets, '(') + " word";
  std::size_t samples[2] = {};
  for (int half = 0; half < 2; ++half) {
    orv::testsupport::TempFolder folder("qvi-say-brackets");
    const std::string wav = folder.path() + "/out.wav";
    std::ostringstream out, err;
    ASSERT_EQ(qvisay::say(half == 0 ? opening : opening + " " + std::string(kBrackets, ')'), wav, out, err), 0)
        << err.str();
    orv::wave::WavData read;
    std::string error;
    ASSERT_TRUE(orv::wave::readWav(wav, &read, &error)) << error;
    samples[half] = read.data.size();
  }
  EXPECT_GT(samples[1], samples[0] * 19 / 10);
}

// A long text keeps the program speaking well after it has said so; the signal sent then ends it as the
// signal's default does (the speech output once turned it into a quit event nobody read).
TEST(QviSay, EndsOnASignalWhileItSpeaks) {
  std::string text;
  while (text.size() < 100'000) text += "The player reads this sentence aloud while the signal comes. ";
  for (int signal : {SIGTERM, SIGINT}) {
    orv::testsupport::TempFolder folder("qvi-say-signal");
    orv::testsupport::ProgramRun run({QVI_SAY_BINARY, text, folder.path() + "/out.wav"});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.WaitForOutput("qviSynthesize: speaking\n")) << run.output().substr(0, 400);
    run.Signal(signal);
    const int status = run.Wait();
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status) << ": " << run.output().substr(0, 400);
    EXPECT_EQ(WTERMSIG(status), signal);
  }
}

// A run killed while it speaks leaves its part beside the file, and the file of the run before it as it
// was; the next run's start takes that part away, and the names of the user's files that only look like
// one (of another file, another form) stay with their bytes.
TEST(QviSay, TheNextRunClearsThePartAKilledRunLeftAndNothingElse) {
  orv::testsupport::TempFolder folder("qvi-say-killed");
  const std::string wav = folder.path() + "/out.wav";
  orv::testsupport::ExpectTheNextRunClearsTheKilledRunsPart(
      folder, wav,
      [&] {
        std::ostringstream out, err;
        ASSERT_EQ(qvisay::say("Earlier.", wav, out, err), 0) << err.str();
      },
      [&](const std::string& text) {
        return std::vector<std::string>{QVI_SAY_BINARY, text, wav};
      },
      "qviSynthesize: speaking\n", {QVI_SAY_BINARY, "Hello world.", wav},
      [](const std::string& file) {
        orv::wave::WavData read;
        std::string error;
        return orv::wave::readWav(file, &read, &error) && read.data.size() > 2u * 11025 / 5;
      });
}

// Two runs that write the same file: the start of the second leaves the first's part be (it is still
// being written), and each ends with its own whole file in the name.
TEST(QviSay, ARunStartedWhileAnotherWritesTheSameFileLeavesItsPart) {
  orv::testsupport::TempFolder folder("qvi-say-two");
  const std::string wav = folder.path() + "/out.wav";
  std::string text;
  while (text.size() < 3'000) text += "The first run reads this sentence aloud while the second runs. ";
  orv::testsupport::ProgramRun first({QVI_SAY_BINARY, text, wav}, {}, orv::testsupport::InOwnProcessGroup);
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(first.WaitForOutput("qviSynthesize: speaking\n")) << first.output().substr(0, 400);
  first.Signal(SIGSTOP);  // held in the middle of its writing
  const std::set<std::string> writing = folder.names();
  ASSERT_EQ(writing.size(), 1u);

  orv::testsupport::ProgramRun second({QVI_SAY_BINARY, "Hello world.", wav});
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.Wait(), 0) << second.output().substr(0, 400);
  std::set<std::string> both = writing;
  both.insert("out.wav");
  EXPECT_EQ(folder.names(), both);
  orv::wave::WavData secondFile, firstFile;
  std::string error;
  ASSERT_TRUE(orv::wave::readWav(wav, &secondFile, &error)) << error;

  first.Signal(SIGCONT);
  EXPECT_EQ(first.Wait(), 0) << first.output().substr(0, 400);
  EXPECT_EQ(folder.names(), std::set<std::string>{"out.wav"});
  ASSERT_TRUE(orv::wave::readWav(wav, &firstFile, &error)) << error;
  EXPECT_GT(firstFile.data.size(), secondFile.data.size() * 10);
}

}  // namespace
