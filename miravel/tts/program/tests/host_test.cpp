// The host services: what the recording defaults keep, how a synthesis request is read from its cells,
// and the answers of a program run without a front end.
#include "miravel/tts/program/host.h"

#include <gtest/gtest.h>

#include "miravel/tts/program/program.h"

namespace miravel::tts {
namespace {

class HostTest : public ::testing::Test {
 protected:
  RuleProgramPtr prog{progCreate()};
  RuleProgram& p = *prog;
  void SetUp() override { ASSERT_EQ(ruleStart(p, 0, nullptr), 1); }
};

TEST_F(HostTest, TheDefaultHostKeepsAnnotationPairsAndHoldsNoDictionary) {
  ShortCell number = ShortCell(8), value = ShortCell(130);
  EXPECT_EQ(callHostPairCallback(p, number, value), 0);
  value.value = -4;
  EXPECT_EQ(callHostPairCallback(p, number, value), 0);
  EXPECT_EQ(p.host->pairs, (std::vector<AnnotationPair>{{8, 130}, {8, -4}}));

  ShortCell volume;
  MarkCell a, b;
  setMarkNode(p, a, p.work->chartStart);
  setMarkNode(p, b, p.work->chartEnd);
  EXPECT_EQ(applyUserDictionary(p, volume, a, b), 1);
  EXPECT_EQ(restoreDictionaryKey(p, volume, a, b), 1);
}

// Every argument is read from its cell at its own width; the pairs stop at the number 0.
TEST_F(HostTest, ASynthesisRequestCarriesEveryArgumentAndThePairsUpToTheEndingZero) {
  ShortCell tag = ShortCell(7), rate = ShortCell(11025), frame = ShortCell(0), cascade = ShortCell(5);
  LongCell start = LongCell(70000), end = LongCell(70125), hold = LongCell(10000), reference = LongCell(10000);
  ShortCell gain = ShortCell(-3), asp = ShortCell(2), fric = ShortCell(1), voic = ShortCell(-1), volume = ShortCell(80);
  ShortCell n1 = ShortCell(4), v1 = ShortCell(-250), n2 = ShortCell(62), v2 = ShortCell(40), zero = ShortCell(0),
            after = ShortCell(9);
  ASSERT_EQ(synthesizeWithParameters(p, tag, start, end, hold, reference, rate, frame, cascade, gain, asp, fric, voic,
                                     volume, {&n1, &v1, &n2, &v2, &zero, &after, &after}),
            0);
  ASSERT_EQ(p.host->requests.size(), 1u);
  const SynthesisRequest& r = p.host->requests[0];
  EXPECT_EQ(r.tag, 7);
  EXPECT_EQ(r.startMs, 70000);
  EXPECT_EQ(r.endMs, 70125);
  EXPECT_EQ(r.holdMs, 10000);
  EXPECT_EQ(r.holdReference, 10000);
  EXPECT_EQ(r.sampleRate, 11025);
  EXPECT_EQ(r.frameMs, 0);
  EXPECT_EQ(r.cascadeFormants, 5);
  EXPECT_EQ(r.overallGain, -3);
  EXPECT_EQ(r.aspirationGain, 2);
  EXPECT_EQ(r.fricationGain, 1);
  EXPECT_EQ(r.voicingGain, -1);
  EXPECT_EQ(r.volume, 80);
  EXPECT_EQ(r.parameters, (std::vector<SynthesisRequest::Parameter>{{4, -250}, {62, 40}}));
}

// A front end's own host takes the requests; the program's default host then sees nothing.
TEST_F(HostTest, AnInstalledHostAnswersInsteadOfTheDefault) {
  struct Refusing : ProgramHost {
    int synthesizeWithParameters(RuleProgram&, const SynthesisRequest& r) override {
      return r.parameters.empty() ? 0 : 1;
    }
  } refusing;
  p.host = &refusing;
  ShortCell s = ShortCell(0), n = ShortCell(-1), v = ShortCell(3);
  LongCell l = LongCell(0);
  EXPECT_EQ(synthesizeWithParameters(p, s, l, l, l, l, s, s, s, s, s, s, s, s, {&n, &v, &s}), 1);
  EXPECT_EQ(synthesizeWithParameters(p, s, l, l, l, l, s, s, s, s, s, s, s, s, {&s}), 0);
  EXPECT_TRUE(p.defaultHost.requests.empty());
  p.host = &p.defaultHost;
}

}  // namespace
}  // namespace miravel::tts
