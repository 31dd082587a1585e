// Feature vectors through the engine's own front end and normaliser, and the WAV reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "miravel/recognizer/layout.h"
#include "recog_gen/engine_features.h"
#include "recog_gen/feature_blocks.h"
#include "recog_gen/tone_set.h"

using namespace recog_gen;

namespace {

std::vector<Block> images() {
  std::vector<Block> im = engineImages("t", 14, 8192);
  replaceImage(im, recog_layout::kResDSP, "t", recog_layout::kBlkFrontEnd, frontEndPayload());
  replaceImage(im, recog_layout::kResSD, "t", recog_layout::kBlkSpeechDetector, speechDetectorPayload());
  replaceImage(im, recog_layout::kResMN, "t", recog_layout::kBlkNormalizer, normalizerPayload(14));
  return im;
}

std::string writeTemp(const std::string& name, const Bytes& b) {
  const std::string path = testing::TempDir() + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
  return path;
}

}  // namespace

TEST(EngineFeatures, VectorsFollowTheFramesAndTellSoundsApart) {
  EngineFeatures engine;
  std::string error;
  ASSERT_TRUE(engine.open(images(), &error)) << error;
  EXPECT_EQ(engine.dim(), 14u);
  std::vector<std::int16_t> said;
  ASSERT_TRUE(ToneSet::standard().sayWords("next song", &said, &error)) << error;
  const auto a = engine.run(said);
  // One vector per 110-sample frame from the fifth on (the history lags four frames), of 3 x 14
  // values.
  ASSERT_EQ(a.size(), said.size() / 110 - 4);
  for (const auto& v : a) ASSERT_EQ(v.size(), 42u);
  // The same samples give the same numbers; another word gives other numbers.
  EXPECT_EQ(engine.run(said), a);
  ASSERT_TRUE(ToneSet::standard().sayWords("stop", &said, &error)) << error;
  EXPECT_NE(engine.run(said)[45], a[45]);
  EngineFeatures refused;
  EXPECT_FALSE(refused.open({}, &error));
}

TEST(EngineFeatures, WaveFilesAreReadOrRefusedByName) {
  const std::vector<std::int16_t> samples = {0, 1, -1, 32767, -32768, 1234};
  std::vector<std::int16_t> back;
  std::string error;
  ASSERT_TRUE(readWave(writeTemp("ok.wav", waveFile(samples)), &back, &error)) << error;
  EXPECT_EQ(back, samples);
  struct Case {
    const char* name;
    Bytes bytes;
    const char* why;
  };
  Bytes rate = waveFile(samples, 22050), truncated = waveFile(samples), stereo = waveFile(samples);
  truncated.resize(30);
  stereo[22] = 2;
  const Case cases[] = {{"rate.wav", rate, "not 16-bit mono PCM at 11025 Hz"},
                        {"short.wav", truncated, "not 16-bit mono PCM at 11025 Hz"},
                        {"stereo.wav", stereo, "not 16-bit mono PCM at 11025 Hz"},
                        {"text.wav", Bytes{'h', 'e', 'l', 'l', 'o'}, "not a WAV file"}};
  for (const Case& c : cases) {
    error.clear();
    EXPECT_FALSE(readWave(writeTemp(c.name, c.bytes), &back, &error)) << c.name;
    EXPECT_NE(error.find(c.why), std::string::npos) << c.name << ": " << error;
  }
  EXPECT_FALSE(readWave(testing::TempDir() + "missing.wav", &back, &error));
  EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
}
