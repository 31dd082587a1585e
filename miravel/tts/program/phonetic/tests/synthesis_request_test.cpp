// The phone reports and synthesis requests of a sentence, and of single stretches.
#include "miravel/tts/program/phonetic/synthesis_request.h"
#include "miravel/tts/runtime/primitives.h"
#include "speech_fixture.h"

namespace miravel::tts::test {
namespace {

class SynthesisRequestTest : public SpeechFixture {
 protected:
  void SetUp() override {
    SpeechFixture::SetUp();
    host.phonemeReports = true;
  }
  std::string phonemes() {
    std::string out;
    for (const PhonemeReport& r : host.phonemes)
      out += (out.empty() ? "" : " ") + (r.name == "\xA4" ? std::string("<end>") : r.name);
    return out;
  }
};

// A front end that refuses every request.
class RefusingHost : public TestHost {
 public:
  int synthesizeWithParameters(RuleProgram& p, const SynthesisRequest& r) override {
    TestHost::synthesizeWithParameters(p, r);
    return 1;
  }
};

TEST_F(SynthesisRequestTest, ASentenceIsRequestedPhoneByPhoneAndPauseRunByPauseRun) {
  // The sentence-end report and the hold of 0 follow the end of the sentence unit the
  // text phase closed, after the last pause run.
  speech("go to.", {"1 g o", "1 t u"}, {"#{manner_of_artic=VC}", "#{duration=20} #{duration=20} #{duration=20}"});
  setMarkNode(p, p.sentenceEndMark, speech_->pause(1, 3));
  setMarkNode(p, p.chunkInputEndMark, speech_->pause(1, 3));
  speakAll();

  EXPECT_EQ(phonemes(), "g o # t u # <end>");
  ASSERT_EQ(host.requests.size(), 6u);  // g, o, the pause, t, u, the run of three
  std::int32_t end = 0;
  for (std::size_t i = 0; i < host.requests.size(); ++i) {
    const SynthesisRequest& r = host.requests[i];
    EXPECT_EQ(r.startMs, end) << i;  // each stretch starts where the one before ended
    EXPECT_LT(r.startMs, r.endMs) << i;
    end = r.endMs;
    EXPECT_EQ(r.holdMs, i + 1 == host.requests.size() ? 0 : 10000) << i;
    EXPECT_EQ(r.holdReference, 10000);
    EXPECT_EQ(r.sampleRate, 11025);
    EXPECT_EQ(r.frameMs, 5);
    EXPECT_EQ(r.cascadeFormants, 5);
    EXPECT_EQ(r.overallGain, 4);
    EXPECT_EQ(r.aspirationGain, 6);
    EXPECT_EQ(r.fricationGain, 0);
    EXPECT_EQ(r.voicingGain, -5);
    EXPECT_EQ(r.volume, 202);
    EXPECT_EQ(r.parameters,
              (std::vector<SynthesisRequest::Parameter>{{12, 0}, {35, 90}, {47, 350}, {48, 500}, {49, 500}}));
  }
  EXPECT_EQ(end, p.phoneEndMs.value);
  EXPECT_EQ(p.phoneticCounters.unexpectedPhones, 0);
  EXPECT_EQ(p.phoneticCounters.refusedPoints, 0);
}

// The text phase's sentenceEndMark (the end of the last word, before the pause) does not
// decide; the end of the sentence unit does, also when the phone stream goes on past it in sync nodes only.
TEST_F(SynthesisRequestTest, TheHoldAndTheEndReportFollowTheEndOfTheSentenceUnit) {
  speech("go to.", {"1 g o", "1 t u"}, {"#{manner_of_artic=VC}", "#{duration=20}"});
  setMarkNode(p, p.sentenceEndMark, speech_->pause(0, 1));
  setMarkNode(p, p.chunkInputEndMark, p.work->chartEnd);
  speakAll();
  EXPECT_EQ(phonemes(), "g o # t u # <end>");
  std::vector<std::int32_t> holds;
  for (const SynthesisRequest& r : host.requests) holds.push_back(r.holdMs);
  EXPECT_EQ(holds, (std::vector<std::int32_t>{10000, 10000, 10000, 10000, 10000, 0}));
}

TEST_F(SynthesisRequestTest, AnEmptyStretchOrSwitchedOffSynthesisIsReportedButNotRequested) {
  struct Case {
    std::int32_t start, end;
    std::int16_t offA, offB;
    std::size_t requests;
  } cases[] = {{100, 100, 0, 0, 0}, {100, 150, 1, 0, 0}, {100, 150, 0, 1, 0}, {100, 150, 0, 0, 1}};
  for (const Case& c : cases) {
    speech("go", {"1 g o"});
    host.phonemes.clear();
    host.requests.clear();
    p.synthesisOffA.value = c.offA;
    p.synthesisOffB.value = c.offB;
    MarkCell a = mark(speech_->phone(0, 0)), b = mark(speech_->phone(0, 1));
    LongCell t1(c.start), t2(c.end), hold(10000);
    EXPECT_EQ(reportAndSynthesize(p, p.synthesisTag, a, b, t1, t2, hold), kProcSuccess);
    EXPECT_EQ(phonemes(), "g");
    EXPECT_EQ(host.requests.size(), c.requests) << c.start << ".." << c.end << " off " << c.offA << c.offB;
  }
}

// A request the front end refuses is a failure of that stretch only; the phase goes on.
TEST_F(SynthesisRequestTest, ARefusedRequestLosesOnlyItsOwnStretch) {
  RefusingHost refusing;
  refusing.tracks = tracks;
  refusing.phonemeReports = true;
  p.host = &refusing;
  speech("go", {"1 g o"}, {"#{manner_of_artic=VC}"});
  MarkCell a = mark(speech_->phone(0, 0)), b = mark(speech_->phone(0, 1));
  LongCell t1(0), t2(50), hold(10000);
  EXPECT_EQ(reportAndSynthesize(p, p.synthesisTag, a, b, t1, t2, hold), kProcFailure);
  refusing.requests.clear();
  speakAll();
  EXPECT_EQ(refusing.requests.size(), 3u);
  p.host = &host;
}

}  // namespace
}  // namespace miravel::tts::test
