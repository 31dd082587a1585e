// The player's spoken replies end to end: the miravel binary headless on the script's clock, over the demo
// device root it makes, with the talk key pressed three times and nothing said. It answers each press with
// its try-again reply, and every reply is in the WAV of wave output 0 whole, in order.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compat/soundlib/fixtures.h"
#include "said.h"
#include "testsupport/file_size_limit.h"
#include "testsupport/program_run.h"
#include "testsupport/speech_spans.h"
#include "testsupport/temp_root.h"

namespace {

using orv::testsupport::hasVoicedSound;
using orv::testsupport::levelDb;
using orv::testsupport::occurrences;
using orv::testsupport::Samples;
using orv::testsupport::samplesOf;

constexpr int kRate = 11025;

TEST(PlayerReplies, ThreeTalkKeyPressesGiveThreeRepliesEachWholeInTheWav) {
  orv::testsupport::TempFolder data("miravel-replies");
  const std::string script = data.path() + "/script.txt", wav = data.path() + "/out.wav";
  std::ofstream(script) << "wait 500\n"
                           "key APP1 down\nwait 800\nkey APP1 up\nwait 3000\n"
                           "key APP1 down\nwait 800\nkey APP1 up\nwait 3000\n"
                           "key APP1 down\nwait 800\nkey APP1 up\nwait 3000\n"
                           "close\n";
  // However the run goes, it writes no more than this.
  orv::testsupport::FileSizeLimit limit(64u << 20);
  orv::testsupport::ProgramRun run({MIRAVEL_BINARY, "--script", script},
                                   {"ORV_TRACE=1", "DEVICE_ROOT=", "XDG_DATA_HOME=" + data.path(), "ORV_HEADLESS=1",
                                    "ORV_FACE=", "ORV_SCRIPT_CLOCK=manual", "ORV_AUDIO_PACE=", "ORV_AUDIO_OUT=" + wav});
  const int status = run.Wait();
  const std::string out = run.output();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  std::size_t says = 0;
  for (std::size_t at = 0; (at = out.find("say: Try Again\n", at)) != std::string::npos; ++at) ++says;
  ASSERT_EQ(says, 3u) << out;

  Samples voice;
  int rate = 0, channels = 0;
  ASSERT_TRUE(orv::soundlib::fixtures::readWav(wav, voice, rate, channels)) << out;
  ASSERT_EQ(rate, kRate);
  ASSERT_EQ(channels, 1);
  // The demo root's voice annotation, before the default try-again text, with the line end the player adds.
  const std::vector<Samples> expected = miravel::tts::test::saidInTurn(std::vector<std::string>(3, "`v1 Try Again\n"));
  ASSERT_EQ(expected.size(), 3u);
  std::size_t from = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const Samples& reply = expected[i];
    ASSERT_GT(reply.size(), samplesOf(500, kRate));
    EXPECT_TRUE(hasVoicedSound(reply, 0, reply.size(), kRate));
    EXPECT_LT(levelDb(reply, reply.size() - samplesOf(50, kRate), reply.size()), -60) << "it ends in its pause";
    bool found = false;
    for (std::size_t at : occurrences(voice, reply))
      if (at >= from) {
        from = at + reply.size();
        found = true;
        break;
      }
    EXPECT_TRUE(found) << "reply " << i + 1 << " (" << reply.size() << " samples) is not in the WAV whole, after the "
                       << "one before; the WAV holds " << voice.size() << " samples";
  }
}

}  // namespace
