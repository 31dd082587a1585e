// The recognizer's look inside for tools on the tone-phone data set: an engine stepped by hand on
// the test's thread, and the costs each result's rejection was decided on.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "listening_rig.h"
#include "miravel/recognizer/esr.h"
#include "miravel/recognizer/inspect.h"
#include "miravel/recognizer/reco.h"
#include "miravel/recognizer/toneset/tone_set.h"
#include "miravel/recognizer/vmgr.h"

namespace {

using miravel::recognizer::toneset::ToneSet;

constexpr std::uint32_t kCommands = 1;
constexpr std::size_t kChunk = 1102;  // samples per capture buffer

struct Heard {
  std::string text;
  std::uint32_t rejected;
  bool operator==(const Heard& o) const { return text == o.text && rejected == o.rejected; }
};

// Engine 0 on the tone set with the command vocabulary, and no engine task: the test runs the
// engine's steps itself.
struct Inspect : ListeningApp {
  bool recoUp = false;
  std::vector<Heard> heard;
  std::vector<std::uint32_t> modules;  // the kinds of the modules that took steps
  double stepSeconds = 0;              // and the processor time of their steps

  static int onResult(std::uint32_t, std::uint32_t rejected, EsrVocabSetHandle s, std::uint32_t vocab,
                      EsrPhraseHandle phrase, void* user) {
    char text[256] = {};
    std::uint32_t len = sizeof text, type = 0;
    EXPECT_EQ(esrVmgrQueryPhraseText(s, vocab, phrase, text, &len, &type), 0);
    static_cast<Inspect*>(user)->heard.push_back({text, rejected});
    return 0;
  }

  void SetUp() override {
    static const EsrPcmAttrs pcm{11025, 16, 1};
    std::uint32_t h = 9;
    ASSERT_EQ(esrCreate(&h, data.init(), &pcm, nullptr), 0u);
    created = true;
    ASSERT_EQ(esrRecoInitialize(0), 0u);
    recoUp = true;
    ASSERT_EQ(esrRecoRegisterErrorCB(0, onError, app()), 0u);
    ASSERT_EQ(esrRecoRegisterStateChangeCB(0, onState, app()), 0u);
    ASSERT_NO_FATAL_FAILURE(commandsUp(onResult, this));
  }
  void TearDown() override {
    if (recoUp) {
      esrRecoUnregisterVocab(0, vocabSet, kCommands, nullptr);
      esrRecoUnregisterStateChangeCB(0, onState, nullptr);
      esrRecoUnregisterErrorCB(0, onError, nullptr);
      EXPECT_EQ(esrRecoUninitialize(0), 0u);
    }
    if (vocabSet >= 0) esrVmgrUnregisterVocabSet(vocabSet, nullptr);
    if (created) {
      EXPECT_EQ(esrDestroy(0, nullptr), 0u);
    }
  }

  // Steps, each followed by the pause, until no module has work.
  void run() {
    for (int steps = 0; steps < 1000000; ++steps) {
      std::uint32_t kind = 9;
      double seconds = -1;
      ASSERT_EQ(esrInspectStep(0, &kind, &seconds), 0u);
      ASSERT_EQ(esrInspectPause(0), 0u);
      if (kind == 0) {
        ASSERT_EQ(seconds, 0.0);
        return;
      }
      ASSERT_GE(seconds, 0.0);
      stepSeconds += seconds;
      modules.push_back(kind);
    }
    FAIL() << "the modules never ran out of work";
  }
  // Listens without asking for audio (audio mode 1), queues the samples in capture-buffer chunks
  // with the engine run between them, stops and runs the engine to the utterance's end.
  void utterance(const std::vector<std::int16_t>& samples) {
    ASSERT_EQ(esrRecoStartListening(0, 1), 0u);
    for (std::size_t at = 0; at < samples.size();) {
      const auto n = static_cast<std::uint32_t>(std::min(kChunk, samples.size() - at));
      std::uint32_t used = 0;
      const std::uint32_t rc = esrEnqueuePCM(0, &samples[at], 2 * n, &used);
      ASSERT_TRUE(rc == 0 || rc == ESR_QUEUE_FULL) << rc;
      at += used / 2;
      ASSERT_NO_FATAL_FAILURE(run());
    }
    ASSERT_EQ(esrRecoStopListening(0), 0u);
    ASSERT_NO_FATAL_FAILURE(run());
  }
  std::vector<std::int16_t> said(const std::string& words) {
    std::vector<std::int16_t> s;
    std::string error;
    EXPECT_TRUE(set->sayWords(words, &s, &error)) << error;
    return s;
  }
};

}  // namespace

TEST_F(Inspect, AnEngineSteppedByHandHearsACommandAsItsTaskWould) {
  utterance(said("next song"));
  EXPECT_EQ(heard, (std::vector<Heard>{{"next song", 0}}));
  EXPECT_TRUE(errors.empty());
  // The states the engine task shows, the last one from the pause after the utterance's end.
  EXPECT_EQ(states,
            (std::vector<std::uint32_t>{ESR_RECO_LISTENING, ESR_RECO_DELIVERING, ESR_RECO_LISTENING, ESR_RECO_READY}));
  for (std::uint32_t kind : {1u, 2u, 3u})
    EXPECT_NE(std::find(modules.begin(), modules.end(), kind), modules.end()) << "module " << kind << " never ran";
  EXPECT_EQ(std::find(modules.begin(), modules.end(), 4u), modules.end());
  EXPECT_GT(stepSeconds, 0.0);
}

// The costs read after each utterance decide its result as the decoder did: accepted when the
// best cost is at or below the threshold, which is a multiple of the factor plus half of it.
TEST_F(Inspect, TheCostsOfEachResultAgreeWithItsRejection) {
  const std::vector<std::pair<std::string, std::function<std::vector<std::int16_t>()>>> utterances = {
      {"next song", [&] { return said("next song"); }},
      {"stop", [&] { return said("stop"); }},
      {"load with no name after it", [&] { return said("load"); }},
      {"Z OW R B IY",
       [&] {
         std::vector<std::int16_t> s;
         std::string error;
         EXPECT_TRUE(set->sayPhones("Z OW R B IY", &s, &error)) << error;
         return s;
       }},
  };
  int accepted = 0, rejected = 0;
  for (const auto& [what, samples] : utterances) {
    const std::size_t before = heard.size();
    utterance(samples());
    if (heard.size() == before) continue;
    ++(heard.back().rejected ? rejected : accepted);
    EsrRejectionCosts c{};
    ASSERT_EQ(esrInspectRejectionCosts(0, &c), 0u) << what;
    ASSERT_GT(c.factor, 0u) << what;
    ASSERT_LT(c.threshold, 0x7FFFFFFFu) << what;
    EXPECT_EQ(c.best <= c.threshold, heard.back().rejected == 0)
        << what << ": " << c.best << " against " << c.threshold;
    EXPECT_EQ((c.threshold - c.factor / 2) % c.factor, 0u) << what;
    // Kept until the next utterance.
    EsrRejectionCosts again{};
    ASSERT_EQ(esrInspectRejectionCosts(0, &again), 0u);
    EXPECT_EQ(again.best, c.best);
  }
  // Both sides of the rule were seen.
  EXPECT_GE(accepted, 1);
  EXPECT_GE(rejected, 1);
}

TEST_F(Inspect, CallsItCannotAnswerGiveTheirCodes) {
  EsrRejectionCosts c{};
  std::uint32_t kind = 0;
  EsrTaskInfo info{};
  struct Step {
    const char* what;
    std::function<std::uint32_t()> call;
    std::uint32_t rc;
  };
  const Step steps[] = {
      {"costs before any result", [&] { return esrInspectRejectionCosts(0, &c); }, ESR_WRONG_STATE},
      {"costs of a bad engine", [&] { return esrInspectRejectionCosts(3, &c); }, ESR_BAD_HANDLE},
      {"costs without room", [] { return esrInspectRejectionCosts(0, nullptr); }, ESR_BAD_VALUE},
      {"a step of a bad engine", [&] { return esrInspectStep(3, &kind, nullptr); }, ESR_BAD_HANDLE},
      {"a step without room", [] { return esrInspectStep(0, nullptr, nullptr); }, ESR_BAD_VALUE},
      {"a pause of a bad engine", [] { return esrInspectPause(3); }, ESR_BAD_HANDLE},
      {"the engine task started", [&] { return esrStartEngineTask(0, &info, 1024); }, 0},
      {"a step while the task runs", [&] { return esrInspectStep(0, &kind, nullptr); }, ESR_TASK_STATE},
      {"a pause while the task runs", [] { return esrInspectPause(0); }, ESR_TASK_STATE},
      {"the engine task stopped", [] { return esrStopEngineTask(0); }, 0},
      {"a step with no work", [&] { return esrInspectStep(0, &kind, nullptr); }, 0},
  };
  for (const Step& s : steps) EXPECT_EQ(s.call(), s.rc) << s.what;
  EXPECT_EQ(kind, 0u);

  // Without a recognition context there is no decoder to ask.
  esrRecoUnregisterVocab(0, vocabSet, kCommands, nullptr);
  esrRecoUnregisterStateChangeCB(0, onState, nullptr);
  esrRecoUnregisterErrorCB(0, onError, nullptr);
  ASSERT_EQ(esrRecoUninitialize(0), 0u);
  recoUp = false;
  EXPECT_EQ(esrInspectRejectionCosts(0, &c), static_cast<std::uint32_t>(ESR_NOT_INITIALIZED));
}
