// Feature vectors through the engine's own front end and normaliser, an utterance heard by the
// engine, and the WAV reader.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine_data.h"
#include "frontend/feature.h"
#include "miravel/recognizer/edu.h"
#include "miravel/recognizer/esr.h"
#include "miravel/recognizer/layout.h"
#include "miravel/recognizer/reco.h"
#include "miravel/recognizer/toneset/engine_features.h"
#include "miravel/recognizer/toneset/tone_set.h"
#include "miravel/recognizer/vmgr.h"
#include "miravel/recognizer/writer/feature_blocks.h"

using namespace miravel::recognizer::toneset;
using namespace miravel::recognizer::writer;

namespace {

std::vector<Block> images() {
  std::vector<Block> im = engineImages("t", 14, 8192);
  replaceImage(im, miravel::recognizer::layout::kResDSP, "t", miravel::recognizer::layout::kBlkFrontEnd,
               frontEndPayload());
  replaceImage(im, miravel::recognizer::layout::kResSD, "t", miravel::recognizer::layout::kBlkSpeechDetector,
               speechDetectorPayload());
  replaceImage(im, miravel::recognizer::layout::kResMN, "t", miravel::recognizer::layout::kBlkNormalizer,
               normalizerPayload(14));
  return im;
}

std::string writeTemp(const std::string& name, const Bytes& b) {
  const std::string path = testing::TempDir() + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
  return path;
}

// Engine 0 of the recognition interface on the images (which must stay while it lives).
std::uint32_t createEngine(EngineData& data) {
  const EsrPcmAttrs pcm{11025, 16, 1};
  std::uint32_t h = 0;
  return esrCreate(&h, data.init(), &pcm, nullptr);
}

// The engine's numbers as they pass on its own task, counted so that the feeder knows when the
// engine has taken everything in.
struct Seen {
  std::mutex m;
  std::condition_variable cv;
  EngineRun run;
  std::uint32_t state = ESR_RECO_SETUP;
  std::size_t changes = 0;

  static void see(void* user, std::int32_t point, const std::int32_t* v, std::int32_t size, std::int32_t flag,
                  const std::int16_t* labels, std::int32_t n) {
    auto* s = static_cast<Seen*>(user);
    std::lock_guard<std::mutex> l(s->m);
    if (point == 1) {
      s->run.detected.emplace_back(v, v + size);
      s->run.decisions.push_back(flag != 0);
    } else if (point == 2) {
      s->run.sent.emplace_back(v, v + size);
      s->run.sentSpeech.push_back(flag != 0);
    } else {
      s->run.frames.push_back(
          {std::vector<std::int32_t>(v, v + size), flag != 0, std::vector<std::int16_t>(labels, labels + n)});
    }
    s->cv.notify_all();
  }
  static void onState(std::uint32_t, std::uint32_t, std::uint32_t now, void* user) {
    auto* s = static_cast<Seen*>(user);
    std::lock_guard<std::mutex> l(s->m);
    s->state = now;
    ++s->changes;
    s->cv.notify_all();
  }
  static int onResult(std::uint32_t, std::uint32_t, EsrVocabSetHandle, std::uint32_t, EsrPhraseHandle, void*) {
    return 0;
  }
};

// The utterance through the recognition interface, as the player sends it: a fresh engine,
// listening in audio mode 1, 1102-sample buffers queued unasked as fast as the engine takes them,
// listening stopped after the last.
EngineRun heardThroughTheInterface(const Bytes& engdata, const Bytes& vocabs,
                                   const std::vector<std::int16_t>& samples) {
  Seen seen;
  EngineData data(engdata);
  gEseFrameTap = {Seen::see, &seen};
  EXPECT_EQ(createEngine(data), 0u);
  EsrTaskInfo info{};
  EXPECT_EQ(esrStartEngineTask(0, &info, 1024), 0u);
  EXPECT_EQ(esrRecoInitialize(0), 0u);
  EXPECT_EQ(esrRecoRegisterStateChangeCB(0, Seen::onState, &seen), 0u);
  void* block = nullptr;
  std::uint32_t size = 0;
  EXPECT_EQ(eduGetBlockByIDInBuffer(vocabs.data(), static_cast<std::uint32_t>(vocabs.size()), 1000, &size, &block),
            EDU_RC_OK);
  EsrVocabSetHandle set = -1;
  EXPECT_EQ(esrVmgrRegisterVocabSet(block, size, &set), 0);
  EXPECT_EQ(esrRecoRegisterVocab(0, set, 1, Seen::onResult, &seen), 0u);
  EXPECT_EQ(esrRecoEnableVocab(0, set, 1), 0u);
  EXPECT_EQ(esrRecoStartListening(0, 1), 0u);
  for (std::size_t at = 0; at < samples.size();) {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(1102, samples.size() - at));
    std::uint32_t used = 0;
    const std::uint32_t rc = esrEnqueuePCM(0, samples.data() + at, 2 * n, &used);
    at += used / 2;
    if (rc == ESR_QUEUE_FULL) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    else if (rc != 0) ADD_FAILURE() << "esrEnqueuePCM answered " << rc;
  }
  std::size_t before;
  {
    std::lock_guard<std::mutex> l(seen.m);
    before = seen.changes;
  }
  EXPECT_EQ(esrRecoStopListening(0), 0u);
  {
    // The utterance has ended when the context is ready again.
    std::unique_lock<std::mutex> l(seen.m);
    EXPECT_TRUE(seen.cv.wait_for(l, std::chrono::seconds(60),
                                 [&] { return seen.changes > before && seen.state == ESR_RECO_READY; }));
  }
  esrRecoUnregisterVocab(0, set, 1, nullptr);
  esrRecoUnregisterStateChangeCB(0, Seen::onState, nullptr);
  esrRecoUninitialize(0);
  esrVmgrUnregisterVocabSet(set, nullptr);
  esrStopEngineTask(0);
  esrDestroy(0, nullptr);
  gEseFrameTap = {};
  std::lock_guard<std::mutex> l(seen.m);
  return seen.run;
}

// A voice of espeak-ng saying `text`, 16-bit mono at 11025 Hz with 0.4 s of silence before and
// 0.6 s after it.
std::vector<std::int16_t> spoken(const std::string& text) {
  const std::string raw = testing::TempDir() + "said.wav", wav = testing::TempDir() + "said11k.wav";
  const std::string cmd = "espeak-ng -v en-us -w '" + raw + "' '" + text + "' && sox -q '" + raw +
                          "' -r 11025 -c 1 -b 16 '" + wav + "' pad 0.4 0.6";
  std::vector<std::int16_t> out;
  std::string error;
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  EXPECT_TRUE(readWave(wav, &out, &error)) << error;
  return out;
}

// Noise with two vowel-like bursts: a buzz of falling pitch through changing resonances.
std::vector<std::int16_t> generated() {
  std::vector<std::int16_t> out;
  std::uint32_t seed = 11;
  double phase = 0;
  for (int i = 0; i < 22050; ++i) {
    seed = seed * 1103515245u + 12345u;
    double v = static_cast<double>(static_cast<std::int32_t>((seed >> 16) % 201) - 100);
    const double t = i / 11025.0;
    if ((t > 0.5 && t < 0.9) || (t > 1.1 && t < 1.5)) {
      phase += 2 * 3.14159265358979 * (180 - 40 * t) / 11025.0;
      const double f = t < 1 ? 700 : 1200;
      v += 5000 * std::sin(phase) * std::sin(2 * 3.14159265358979 * f * t) + 2000 * std::sin(3 * phase);
    }
    out.push_back(static_cast<std::int16_t>(v));
  }
  return out;
}

}  // namespace

TEST(EngineFeatures, AnUtteranceGivesTheFramesTheEngineHearsThroughItsInterface) {
  const ToneSet& tones = ToneSet::standard();
  EngineFeatures engine;
  std::string error;
  ASSERT_TRUE(engine.open(EngineData(tones.engdata()).images, &error)) << error;
  struct Case {
    const char* name;
    std::vector<std::int16_t> samples;
    bool speech;  // the detector should find speech in it
  };
  std::vector<std::int16_t> nextSong;
  ASSERT_TRUE(tones.sayWords("next song", &nextSong, &error)) << error;
  const Case cases[] = {{"tones", nextSong, true},
                        {"espeak-ng", spoken("next song"), true},
                        {"generated", generated(), true},
                        {"short", std::vector<std::int16_t>(1000, 0), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineRun mine;
    ASSERT_TRUE(engine.hear(c.samples, &mine, &error)) << error;
    // Every sample was taken in: a priming read of 219 samples, then 110 a frame; the normaliser
    // holds the first four frames back.
    const std::size_t frames = c.samples.size() < 219 ? 0 : (c.samples.size() - 219) / 110;
    EXPECT_EQ(mine.detected.size(), frames > 4 ? frames - 4 : 0);
    EXPECT_EQ(mine.decisions.size(), mine.detected.size());
    // Every classified frame goes out, and each becomes a vector for the decoder (a history of
    // fewer than seven frames gives fewer at its end).
    EXPECT_EQ(mine.sent.size(), mine.detected.size());
    if (mine.sent.size() > 6) {
      ASSERT_EQ(mine.frames.size(), mine.sent.size());
    }
    ASSERT_LE(mine.frames.size(), mine.sent.size());
    std::size_t ranked = 0;
    for (std::size_t k = 0; k < mine.frames.size(); ++k) {
      ASSERT_EQ(mine.frames[k].speech, mine.sentSpeech[std::min(k + 4, mine.sent.size() - 1)]) << k;
      ranked += mine.frames[k].speech;
    }
    EXPECT_EQ(ranked > 0, c.speech);
    const EngineRun ref = heardThroughTheInterface(tones.engdata(), tones.vocabs(), c.samples);
    EXPECT_EQ(ref.detected, mine.detected);
    EXPECT_EQ(ref.decisions, mine.decisions);
    EXPECT_EQ(ref.sent, mine.sent);
    EXPECT_EQ(ref.sentSpeech, mine.sentSpeech);
    ASSERT_EQ(ref.frames.size(), mine.frames.size());
    for (std::size_t k = 0; k < mine.frames.size(); ++k) {
      EXPECT_EQ(ref.frames[k].speech, mine.frames[k].speech) << k;
      EXPECT_EQ(ref.frames[k].labels, mine.frames[k].labels) << k;
      EXPECT_EQ(ref.frames[k].vector, mine.frames[k].vector) << k;
    }
  }
  // One engine at a time: with the interface's engine open, hearing is refused.
  EngineData toneData(tones.engdata());
  ASSERT_EQ(createEngine(toneData), 0u);
  EngineRun refused;
  EXPECT_FALSE(engine.hear(nextSong, &refused, &error));
  EXPECT_NE(error.find("open in this process already"), std::string::npos) << error;
  esrDestroy(0, nullptr);
  // Images whose feature stage has no frame labeler make no chain to hear with.
  EngineFeatures placeholders;
  ASSERT_TRUE(placeholders.open(images(), &error)) << error;
  EXPECT_FALSE(placeholders.hear(nextSong, &refused, &error));
  EXPECT_NE(error.find("make no recognition chain"), std::string::npos) << error;
}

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

TEST(EngineFeatures, TheUtteranceBeforeSetsTheEnergyReference) {
  EngineFeatures engine;
  std::string error;
  ASSERT_TRUE(engine.open(images(), &error)) << error;
  std::vector<std::int16_t> said;
  ASSERT_TRUE(ToneSet::standard().sayWords("next song", &said, &error)) << error;
  const auto alone = engine.run(said);
  // After a louder utterance the energy is measured against its loudest frame: lower.
  const auto loud = atLevel(said, 0, 12, 0), quiet = atLevel(said, 0, -12, 0);
  const auto afterLoud = engine.run(said, &loud), afterQuiet = engine.run(said, &quiet);
  ASSERT_EQ(afterLoud.size(), alone.size());
  const std::size_t energy = engine.dim() - 1;
  std::size_t lower = 0;
  for (std::size_t k = 0; k < alone.size(); ++k) {
    lower += afterLoud[k][energy] < afterQuiet[k][energy];
    EXPECT_LE(afterLoud[k][energy], afterQuiet[k][energy]) << k;
  }
  EXPECT_GT(lower, alone.size() / 2);
}

TEST(EngineFeatures, AnotherLevelAndLeadInKeepTheSpeechAfterItsOwnBackground) {
  const std::vector<std::int16_t> samples = {1, 2, 3, 1000, -2000, 30000};
  struct Case {
    const char* name;
    std::size_t start, leadIn;
    double gainDb;
    std::vector<std::int16_t> out;
  } cases[] = {
      {"as it was", 3, 3, 0, samples},
      {"a shorter lead-in keeps the background nearest the speech", 3, 1, 0, {3, 1000, -2000, 30000}},
      // A longer one plays the background backward, then forward again: no jump where they meet.
      {"a longer lead-in", 3, 8, 0, {2, 3, 3, 2, 1, 1, 2, 3, 1000, -2000, 30000}},
      {"no background is silence", 0, 2, 0, {0, 0, 1, 2, 3, 1000, -2000, 30000}},
      {"6 dB quieter", 3, 3, -6.0206, {0, 1, 1, 500, -1000, 15000}},
      {"louder is clipped", 3, 0, 6.0206, {2000, -4000, 32767}},
  };
  for (const Case& c : cases) EXPECT_EQ(atLevel(samples, c.start, c.gainDb, c.leadIn), c.out) << c.name;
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
