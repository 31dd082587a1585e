#include "miravel/tts/program/setup.h"

#include <gtest/gtest.h>

#include <memory>

#include "miravel/tts/runtime/chart_text.h"

namespace miravel::tts {
namespace {

struct ProgDeleter {
    void operator()(RuleProgram* p) const { progDestroy(p); }
};

class SetupTest : public ::testing::Test {
protected:
    std::unique_ptr<RuleProgram, ProgDeleter> prog{progCreate()};
    RuleProgram& p = *prog;
    void SetUp() override
    {
        ASSERT_EQ(ruleStart(p, 0, nullptr), 1);
        ASSERT_EQ(ruleAttachEngineFiles(p), 0);
    }
    SyncNode* start() { return p.work->chartStart; }
    SyncNode* end() { return p.work->chartEnd; }
    MarkCell at(SyncNode* n)
    {
        MarkCell m;
        setMarkNode(p, m, n);
        return m;
    }
};

TEST_F(SetupTest, ResetSpeechStateLeavesAGapTokenBehindANodeOfEveryStream)
{
    ASSERT_EQ(resetSpeechState(p), kProcSuccess);
    EXPECT_FALSE(ruleHasError(p));
    EXPECT_EQ(chartDump(p), "inp 1-2 |GAP| letcase=undefined afterslash=~yes character_type=undefined letter_type=undefined\n");
    SyncNode* n = markNode(p, p.inputEndMark);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(start()->chainNext, n);
    EXPECT_EQ(n->chainNext, end());
    for (int s = 0; s < kEnglishStreamCount; ++s)
        EXPECT_TRUE(n->takesPart(s)) << s;
    EXPECT_EQ(markNode(p, p.chartStartMark), start());
    EXPECT_EQ(markNode(p, p.chunkInputEndMark), n);
    EXPECT_EQ(fieldGet(p.stream(kStreamWord), 7, p.wordDefaults.rec), p.midStress.value);
    EXPECT_EQ(fieldGet(p.stream(kStreamIntonPhr), 1, p.commaPhraseTemplate.rec), 1);
    EXPECT_EQ(fieldGet(p.stream(kStreamKlatt), 3, p.klattTemplate.rec), 11025);
    EXPECT_EQ(fieldGet(p.stream(kStreamKlatt), 0, p.klattTemplate.rec), 1);
    EXPECT_EQ(p.rateFactor.value, 100);
    EXPECT_EQ(p.speechOutputFlag.value, p.speechOnCode.value);
    EXPECT_TRUE(stackAtBase(p));
}

TEST_F(SetupTest, SentenceCounterStopsAt999Or1999)
{
    struct Case {
        std::int16_t before, after;
    } cases[] = {{0, 0}, {1, 2}, {998, 999}, {999, 999}, {1000, 1000}, {1001, 1002}, {1999, 1999}};
    for (const Case& c : cases) {
        p.sentenceCounter.value = c.before;
        ASSERT_EQ(advanceSentenceCounter(p), kProcSuccess);
        EXPECT_EQ(p.sentenceCounter.value, c.after) << c.before;
    }
}

TEST_F(SetupTest, WordSpansReachOneAndTwoWordsAhead)
{
    ChartBuilder b(p);
    b.add("word", "^ 1 A 2 B 3 $");
    ASSERT_TRUE(b.build()) << b.error();
    struct Case {
        SyncNode* from;
        SyncNode* stressEnd;
        SyncNode* pronEnd;
    } cases[] = {{start(), b.node("A"), b.node("B")}, {b.node("B"), end(), end()}, {end(), end(), end()}};
    for (const Case& c : cases) {
        setMarkNode(p, p.wordSpanEndMark, c.from);
        ASSERT_EQ(setupWordSpans(p), kProcSuccess);
        EXPECT_EQ(markNode(p, p.stressSpanEnd), c.stressEnd);
        EXPECT_EQ(markNode(p, p.pronSpanEnd), c.pronEnd);
    }
}

// Leftwards from the word's end, the nearest place where a syllable of key 1 is followed (leftwards) by
// one of key 0; the mark is left where the match ended, to the left of the pair.
TEST_F(SetupTest, FindKeyPairTakesTheNearestStressedSyllableBeforeAnUnstressedOne)
{
    ChartBuilder b(p);
    b.add("word", "^ 1 W 2 $").add("syllable", "^ 0 A 1 B 0 W 1 X 0 C 1 $");
    ASSERT_TRUE(b.build()) << b.error();
    setMarkNode(p, p.synthWordStartMark, b.node("W"));
    setMarkNode(p, p.synthWordEndMark, end());
    ASSERT_EQ(findKeyPair(p), kProcSuccess);
    EXPECT_EQ(markNode(p, p.mainStressStartMark), b.node("X"));   // C-$ is 1, X-C is 0
    setMarkNode(p, p.synthWordStartMark, start());
    setMarkNode(p, p.synthWordEndMark, b.node("W"));
    ASSERT_EQ(findKeyPair(p), kProcSuccess);
    EXPECT_EQ(markNode(p, p.mainStressStartMark), start());       // one step left, then A-B 1, ^-A 0
    EXPECT_TRUE(stackAtBase(p));
}

TEST_F(SetupTest, FindKeyPairFallsBackToTheWordStartAndNeverLeavesTheWord)
{
    ChartBuilder b(p);
    b.add("word", "^ 1 W 2 $").add("syllable", "^ 1 A 0 W 0 C 1 $");
    ASSERT_TRUE(b.build()) << b.error();
    setMarkNode(p, p.synthWordStartMark, b.node("W"));
    setMarkNode(p, p.synthWordEndMark, end());
    ASSERT_EQ(findKeyPair(p), kProcSuccess);   // 1 0 lies only in the word before
    EXPECT_EQ(markNode(p, p.mainStressStartMark), b.node("W"));
}

TEST_F(SetupTest, CountSyllablesBetweenTwoMarks)
{
    ChartBuilder b(p);
    b.add("syllable", "^ 1 A 0 B () C 1 $");
    ASSERT_TRUE(b.build()) << b.error();
    MarkCell from = at(start()), to = at(b.node("B")), last = at(end());
    ShortCell n;
    ASSERT_EQ(countSyllables(p, from, to, n), kProcSuccess);
    EXPECT_EQ(n.value, 2);
    ASSERT_EQ(countSyllables(p, from, last, n), kProcSuccess);
    EXPECT_EQ(n.value, 3);
    ASSERT_EQ(countSyllables(p, to, to, n), kProcSuccess);
    EXPECT_EQ(n.value, 0);
}

TEST_F(SetupTest, PronunciationVariablesAndWordBounds)
{
    p.module1.value = 1;
    p.module3.value = 3;
    ASSERT_EQ(initPronunciationVariables(p), kProcSuccess);
    ASSERT_EQ(resetPronunciationVariables(p), kProcSuccess);
    EXPECT_EQ(p.alternativeVariant.value, 1);
    EXPECT_EQ(p.moduleSelector.value, 1);
    EXPECT_EQ(p.pronunciationVariant.value, p.defaultVariant.value);
    setMarkNode(p, p.wordSpanStartMark, start());
    setMarkNode(p, p.wordSpanEndMark, end());
    ASSERT_EQ(setWordBounds(p), kProcSuccess);
    EXPECT_EQ(markNode(p, p.synthWordStartMark), start());
    EXPECT_EQ(markNode(p, p.synthWordEndMark), end());
    p.moduleSelector.value = 3;
    setMarkNode(p, p.synthWordEndMark, nullptr);
    ASSERT_EQ(setWordBounds(p), kProcSuccess);
    EXPECT_EQ(markNode(p, p.synthWordEndMark), nullptr);
}

}  // namespace
}  // namespace miravel::tts
