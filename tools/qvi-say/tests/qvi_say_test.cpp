// qvi-say through the real engine: the speech reaches the WAV file at 11025 Hz and the run ends with
// qviSynchronize.
#include "tools/qvi-say/qvi_say.h"

#include <gtest/gtest.h>

#include <sstream>

#include "compat/wave/wave.h"
#include "testsupport/temp_root.h"

namespace {

TEST(QviSay, SpeaksIntoAnElevenKilohertzWavFile) {
  orv::testsupport::TempFolder folder("qvi-say");
  const std::string wav = folder.path() + "/out.wav";
  std::ostringstream out, err;
  ASSERT_EQ(qvisay::say("Hello world.", wav, out, err), 0) << err.str();
  EXPECT_NE(out.str().find("qviSynchronize: done"), std::string::npos) << out.str();
  orv::wave::WavData read;
  std::string error;
  ASSERT_TRUE(orv::wave::read_wav(wav, &read, &error)) << error;
  EXPECT_EQ(read.rate, 11025u);
  EXPECT_EQ(read.bits, 16u);
  EXPECT_EQ(read.channels, 1u);
  EXPECT_GT(read.data.size(), 2u * 11025 / 5) << "at least a fifth of a second of speech";
}

}  // namespace
