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
    static ShortCell shortOf(std::int16_t v)
    {
        ShortCell c;
        c.value = v;
        return c;
    }
    static LongCell longOf(std::int32_t v)
    {
        LongCell c;
        c.value = v;
        return c;
    }
};

TEST_F(HostTest, TheDefaultHostKeepsAnnotationPairsAndHoldsNoDictionary)
{
    ShortCell number = shortOf(8), value = shortOf(130);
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
TEST_F(HostTest, ASynthesisRequestCarriesEveryArgumentAndThePairsUpToTheEndingZero)
{
    ShortCell tag = shortOf(7), rate = shortOf(11025), frame = shortOf(0), cascade = shortOf(5);
    LongCell start = longOf(70000), end = longOf(70125), hold = longOf(10000), reference = longOf(10000);
    ShortCell gain = shortOf(-3), asp = shortOf(2), fric = shortOf(1), voic = shortOf(-1), volume = shortOf(80);
    ShortCell n1 = shortOf(4), v1 = shortOf(-250), n2 = shortOf(62), v2 = shortOf(40), zero = shortOf(0),
              after = shortOf(9);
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
TEST_F(HostTest, AnInstalledHostAnswersInsteadOfTheDefault)
{
    struct Refusing : ProgramHost {
        int synthesizeWithParameters(RuleProgram&, const SynthesisRequest& r) override
        {
            return r.parameters.empty() ? 0 : 1;
        }
    } refusing;
    p.host = &refusing;
    ShortCell s = shortOf(0), n = shortOf(-1), v = shortOf(3);
    LongCell l = longOf(0);
    EXPECT_EQ(synthesizeWithParameters(p, s, l, l, l, l, s, s, s, s, s, s, s, s, {&n, &v, &s}), 1);
    EXPECT_EQ(synthesizeWithParameters(p, s, l, l, l, l, s, s, s, s, s, s, s, s, {&s}), 0);
    EXPECT_TRUE(p.defaultHost.requests.empty());
    p.host = &p.defaultHost;
}

}  // namespace
}  // namespace miravel::tts
