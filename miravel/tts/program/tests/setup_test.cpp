/*
 * Drives the set-up procedures that bring a program instance, and then its chunk, phrase, word and
 * syllable, to their starting values, calling them directly rather than through a whole run. A
 * typical test builds a small chart, places by hand the marks a procedure reads, calls it, and
 * reads back the cells, templates and marks it wrote. The fixture only starts the instance, so a
 * test whose procedure depends on the program constants or pronunciation variables has to
 * initialise those first, in that order. Checks of stackAtBase at the end confirm that the calls
 * left nothing on the rule stack.
 */
#include "miravel/tts/program/setup.h"

#include <gtest/gtest.h>

#include <memory>

#include "miravel/tts/klatt/param_track.h"
#include "miravel/tts/runtime/chart_text.h"

namespace miravel::tts {
namespace {

// GoogleTest builds a new fixture for each test, so no chart, mark or variable carries over from
// one test to the next.
class SetupTest : public ::testing::Test {
 protected:
  // Must stay declared before p: members are initialised in declaration order, and p binds to the
  // object that prog owns.
  RuleProgramPtr prog{progCreate()};
  RuleProgram& p = *prog;
  // The two calls signal success differently, ruleStart with 1 and ruleAttachEngineFiles with 0. A
  // failed assertion here keeps the test body from running.
  void SetUp() override {
    ASSERT_EQ(ruleStart(p, 0, nullptr), 1);
    ASSERT_EQ(ruleAttachEngineFiles(p), 0);
  }
  SyncNode* start() { return p.work->chartStart; }
  SyncNode* end() { return p.work->chartEnd; }
  MarkCell at(SyncNode* n) {
    MarkCell m;
    setMarkNode(p, m, n);
    return m;
  }
};

TEST_F(SetupTest, ResetSpeechStateLeavesAGapTokenBehindANodeOfEveryStream) {
  ASSERT_EQ(resetSpeechState(p), kProcSuccess);
  EXPECT_FALSE(ruleHasError(p));
  EXPECT_EQ(chartDump(p),
            "inp 1-2 |GAP| letcase=undefined afterslash=~yes character_type=undefined letter_type=undefined\n");
  // The node at the right end of the GAP token. The chain must be exactly chart start, n, chart
  // end, and n has to take part in every stream, not only in inp, which holds the token.
  SyncNode* n = markNode(p, p.inputEndMark);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(start()->chainNext, n);
  EXPECT_EQ(n->chainNext, end());
  for (int s = 0; s < kEnglishStreamCount; ++s) EXPECT_TRUE(n->takesPart(s)) << s;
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

// The parallel bandwidth b5f starts at 800 Hz, never 0; set-up also clears the synthesis values.
TEST_F(SetupTest, SpeechStateGivesTheSynthesisValuesTheirStart) {
  // Both cells are dirtied first, so the zeros below prove that the reset writes them and do not
  // merely show their initial state.
  p.flutterValue.value = 9;
  p.synthesisTag.value = 9;
  ASSERT_EQ(resetSpeechState(p), kProcSuccess);
  EXPECT_EQ(p.b5fValue.value, 800);
  EXPECT_EQ(p.flutterValue.value, 0);
  EXPECT_EQ(p.synthesisTag.value, 0);
}

// The counter has two ranges, 0 to 999 and 1000 to 1999. The bottom value of each stays put (0 and
// 1000), the values between count up by one (998 becomes 999), and the top values 999 and 1999
// hold, so a long text never carries the first range into the second.
TEST_F(SetupTest, SentenceCounterStopsAt999Or1999) {
  struct Case {
    std::int16_t before, after;
  } cases[] = {{0, 0}, {1, 2}, {998, 999}, {999, 999}, {1000, 1000}, {1001, 1002}, {1999, 1999}};
  for (const Case& c : cases) {
    p.sentenceCounter.value = c.before;
    ASSERT_EQ(advanceSentenceCounter(p), kProcSuccess);
    EXPECT_EQ(p.sentenceCounter.value, c.after) << c.before;
  }
}

// With words ^-A, A-B and B-$, a span end at the chart start gives A for stress (one word on) and
// B for pronunciation (two words on). From B only one word is left, so both stop at the chart end,
// and from the chart end neither moves.
TEST_F(SetupTest, WordSpansReachOneAndTwoWordsAhead) {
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

// Leftwards from the word's end, the start of the nearest syllable of key 1, the word's
// main-stressed syllable, also when an unstressed syllable comes before it ("below").
TEST_F(SetupTest, FindKeyPairTakesTheStartOfTheLastStressedSyllable) {
  ChartBuilder b(p);
  b.add("word", "^ 1 W 2 $").add("syllable", "^ 0 A 1 B 0 W 1 X 0 C 1 $");
  ASSERT_TRUE(b.build()) << b.error();
  setMarkNode(p, p.synthWordStartMark, b.node("W"));
  setMarkNode(p, p.synthWordEndMark, end());
  ASSERT_EQ(findKeyPair(p), kProcSuccess);
  EXPECT_EQ(markNode(p, p.mainStressStartMark), b.node("C"));  // C-$ is 1: the last stressed syllable
  // The first word is now searched with the result mark still at C from the search before, so the
  // call has to overwrite it.
  setMarkNode(p, p.synthWordStartMark, start());
  setMarkNode(p, p.synthWordEndMark, b.node("W"));
  ASSERT_EQ(findKeyPair(p), kProcSuccess);
  EXPECT_EQ(markNode(p, p.mainStressStartMark), b.node("A"));  // B-W is 0, A-B is 1
  EXPECT_TRUE(stackAtBase(p));
}

// The word W-$ holds syllables of keys 0 and 2. Key 2 does not count as the main stress, so the
// result is the word's own start, W, although ^-A in the word before has key 1.
TEST_F(SetupTest, FindKeyPairFallsBackToTheWordStartAndNeverLeavesTheWord) {
  ChartBuilder b(p);
  b.add("word", "^ 1 W 2 $").add("syllable", "^ 1 A 0 W 0 C 2 $");
  ASSERT_TRUE(b.build()) << b.error();
  setMarkNode(p, p.synthWordStartMark, b.node("W"));
  setMarkNode(p, p.synthWordEndMark, end());
  ASSERT_EQ(findKeyPair(p), kProcSuccess);  // key 1 lies only in the word before
  EXPECT_EQ(markNode(p, p.mainStressStartMark), b.node("W"));
}

TEST_F(SetupTest, CountSyllablesBetweenTwoMarks) {
  ChartBuilder b(p);
  b.add("syllable", "^ 1 A 0 B () C 1 $");
  ASSERT_TRUE(b.build()) << b.error();
  // The stretch B-C has no syllable token and is not counted: start to B gives 2, and start to the
  // chart end gives 3, not 4.
  MarkCell from = at(start()), to = at(b.node("B")), last = at(end());
  ShortCell n;
  ASSERT_EQ(countSyllables(p, from, to, n), kProcSuccess);
  EXPECT_EQ(n.value, 2);
  ASSERT_EQ(countSyllables(p, from, last, n), kProcSuccess);
  EXPECT_EQ(n.value, 3);
  // Equal marks enclose nothing, and the count left at 3 by the call before is overwritten with 0.
  ASSERT_EQ(countSyllables(p, to, to, n), kProcSuccess);
  EXPECT_EQ(n.value, 0);
}

TEST_F(SetupTest, PronunciationVariablesAndWordBounds) {
  // Set by hand because initProgramVariables is not called in this test.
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
  // With the selector at 1 the call above copied the word-span marks. At 3 it still succeeds but
  // leaves the end mark as it was, which clearing the mark first makes visible.
  p.moduleSelector.value = 3;
  setMarkNode(p, p.synthWordEndMark, nullptr);
  ASSERT_EQ(setWordBounds(p), kProcSuccess);
  EXPECT_EQ(markNode(p, p.synthWordEndMark), nullptr);
}

TEST_F(SetupTest, OutputParametersAreDeclaredOnceInTheirOrder) {
  ParamTrackTable* tracks = nullptr;
  ASSERT_EQ(paramTrackTableAlloc(&tracks), 0);
  // The refused call must not set the flag, or the next call, with a real table, would take the
  // tracks as already declared.
  EXPECT_EQ(setupOutputParameters(p, nullptr), 1);  // no table: the flag stays clear
  EXPECT_EQ(p.engineIo->tracksDeclared, 0);
  ASSERT_EQ(setupOutputParameters(p, tracks), 0);
  EXPECT_EQ(paramTrackCount(tracks), 28);
  const char* names[] = {"F0",  "F1", "F2", "F3", "F4", "F5", "B1", "B2", "B3",  "B4",  "B5",  "FNP", "FNZ", "FTP",
                         "FTZ", "TL", "OQ", "FL", "DI", "AV", "AH", "AF", "A1F", "A2F", "A3F", "A4F", "A5F", "AB"};
  // A name's place in this array is its track number, so reordering the declarations would
  // renumber the tracks.
  for (int i = 0; i < 28; ++i) EXPECT_EQ(paramTrackFind(tracks, names[i]), i) << names[i];
  EXPECT_EQ(setupOutputParameters(p, tracks), 0);  // a second set-up declares nothing again
  EXPECT_EQ(paramTrackCount(tracks), 28);
  paramTrackTableFree(&tracks);
}

TEST_F(SetupTest, ProgramVariablesTakeTheirConstants) {
  ASSERT_EQ(initProgramVariables(p), kProcSuccess);
  // The first and last track numbers have to match the order in which setupOutputParameters
  // declares the 28 tracks: F0 is 0 and AB is 27.
  EXPECT_EQ(p.trackF0.value, 0);
  EXPECT_EQ(p.trackAB.value, 27);
  EXPECT_EQ(p.module9.value, 9);
  EXPECT_EQ(p.maxSentenceChars.value, 400);
  EXPECT_EQ(p.maxChunkChars.value, 200);
  EXPECT_EQ(p.maxReadChars.value, 100);
  EXPECT_EQ(p.midStress.value, 3);
  EXPECT_EQ(p.reducedStress.value, -2);
  EXPECT_EQ(p.coordinationWordLimit.value, 7);
  EXPECT_EQ(p.pause750Ms.value, 750);
  EXPECT_EQ(p.defaultWordsPerMinute.value, 178);
  EXPECT_EQ(p.longVar(12).value, 3);
  EXPECT_EQ(p.analysisPassCount.value, 2);
  EXPECT_EQ(p.frameMs.value, 5);
  EXPECT_EQ(p.alternativeVariant.value, 1);
  // voice preset 2 (the fourth group) and its field order
  EXPECT_EQ(p.voicePreset(2, kPresetVocalTract).value, 1);
  EXPECT_EQ(p.voicePreset(2, kPresetMidline).value, 81);
  EXPECT_EQ(p.voicePreset(2, kPresetBreathiness).value, 50);
  EXPECT_EQ(p.voicePreset(6, kPresetGain).value, 95);
  EXPECT_TRUE(stackAtBase(p));
}

TEST_F(SetupTest, ChunkSetUpResetsTheChunkMarksAndCounters) {
  // Gives setupChunk the input end mark and the word defaults that it works from.
  ASSERT_EQ(resetSpeechState(p), kProcSuccess);
  // Stale values, as an earlier chunk could leave them. The counter is not cleared like the others
  // but advanced, from 5 to 6.
  p.unitOpenFlag.value = 1;
  p.wordRequest.value = 4;
  p.holdMs.value = 3;
  p.sentenceCounter.value = 5;
  fieldSet(p.stream(kStreamWord), 1, p.wordDefaults.rec, 10);  // category noun
  ASSERT_EQ(setupChunk(p), kProcSuccess);
  EXPECT_FALSE(ruleHasError(p));
  EXPECT_EQ(markNode(p, p.chunkStartMark), start());
  EXPECT_EQ(markNode(p, p.unitAnchorMark), start());
  EXPECT_EQ(markNode(p, p.chunkEndMark), start());
  EXPECT_EQ(markNode(p, p.readSentenceEndMark), nullptr);
  EXPECT_EQ(markNode(p, p.chunkInputEndMark), markNode(p, p.inputEndMark));
  EXPECT_EQ(p.unitOpenFlag.value, 0);
  EXPECT_EQ(p.wordRequest.value, 0);
  EXPECT_EQ(p.holdMs.value, 10000);
  EXPECT_EQ(p.sentenceCounter.value, 6);
  EXPECT_EQ(fieldGet(p.stream(kStreamWord), 0, p.wordTemplate.rec), 1);
  EXPECT_EQ(fieldGet(p.stream(kStreamWord), 1, p.wordTemplate.rec), 10);  // the rest comes from wordDefaults
  EXPECT_TRUE(stackAtBase(p));
}

TEST_F(SetupTest, WordSynthesisSetUpReadsThePhraseTheVoiceAndTheWord) {
  ASSERT_EQ(initProgramVariables(p), kProcSuccess);
  ASSERT_EQ(resetPronunciationVariables(p), kProcSuccess);
  ChartBuilder b(p);
  // The first word, ^-W, is the one set up. The phrase and the klatt token span the whole chart,
  // so the word opens the phrase without closing it, and both stretch values come out as that
  // token's 80.
  b.add("word", "^ 1 W 2 $").add("inton_phr", "^ 1 $").add("klatt", "^ 1 $");
  b.add("phone", "^ h W # X a $").add("syllable", "^ 1 W 0 $");
  b.set("inton_phr", "^", "type", "?").set("klatt", "^", "stretch_fac", "80").set("word", "^", "stress_level", "5");
  ASSERT_TRUE(b.build()) << b.error();
  // The span marks choose the word; the synthesis marks checked below are derived from them.
  setMarkNode(p, p.wordSpanStartMark, start());
  setMarkNode(p, p.wordSpanEndMark, b.node("W"));
  setMarkNode(p, p.unitAnchorMark, start());
  ASSERT_EQ(setupWordSynthesis(p), kProcSuccess);
  EXPECT_FALSE(ruleHasError(p));
  EXPECT_EQ(markNode(p, p.intonPhraseStartMark), start());
  EXPECT_EQ(markNode(p, p.intonPhraseEndMark), end());
  EXPECT_EQ(p.phraseTypeClass.value, 14);
  EXPECT_EQ(p.phraseToneClass.value, 3);
  EXPECT_EQ(p.isPhraseFirstWord.value, 1);
  EXPECT_EQ(p.isSentenceFirstWord.value, 1);
  EXPECT_EQ(p.stretchPct.value, 80);
  EXPECT_EQ(p.stretchPctNext.value, 80);
  EXPECT_EQ(p.wordStress.value, 5);
  EXPECT_EQ(p.wordStressLevel.value, 5);
  EXPECT_EQ(markNode(p, p.synthWordStartMark), start());
  EXPECT_EQ(markNode(p, p.synthWordEndMark), b.node("W"));
  EXPECT_EQ(p.syllablesInWord.value, 1);
  EXPECT_EQ(markNode(p, p.mainStressStartMark), start());
  EXPECT_EQ(p.isPhraseLastWord.value, 0);
  EXPECT_EQ(p.pauseAfterWord.value, 1);  // a pause phone follows the word
  EXPECT_TRUE(stackAtBase(p));
}

TEST_F(SetupTest, PhraseClassesByTypeAndTones) {
  ASSERT_EQ(initProgramVariables(p), kProcSuccess);
  ASSERT_EQ(resetPronunciationVariables(p), kProcSuccess);
  // The type alone does not decide the class: "." gives 13 with tones l and lb and break index 0,
  // but 25 with hb and index 1. Different types can also share a class, as "." and "wh?" do.
  struct Case {
    const char* type;
    const char* phrTone;
    const char* boundTone;
    const char* bkIndex;
    int expected;
  } cases[] = {{",", "l", "lb", "0", 1},   {".", "l", "lb", "0", 13},  {"wh?", "l", "lb", "0", 13},
               {"??", "h", "lb", "0", 14}, {"!!", "l", "lb", "0", 16}, {".", "l", "hb", "1", 25}};
  for (const Case& c : cases) {
    // Each case needs an empty sentence, or its phrase would be built onto the chart of the case
    // before.
    ASSERT_EQ(ruleResetSentence(p), 1);
    ChartBuilder b(p);
    b.add("inton_phr", "^ 1 $");
    b.set("inton_phr", "^", "type", c.type).set("inton_phr", "^", "phr_tone", c.phrTone);
    b.set("inton_phr", "^", "bound_tone", c.boundTone).set("inton_phr", "^", "bk_index", c.bkIndex);
    ASSERT_TRUE(b.build()) << b.error();
    setMarkNode(p, p.intonPhraseStartMark, start());
    // No case expects -1, so a call that writes nothing fails. Without this, the "wh?" case would
    // pass on the 13 left by the case before it.
    p.phraseTypeClass.value = -1;
    ASSERT_EQ(classifyIntonationPhrase(p), kProcSuccess);
    EXPECT_EQ(p.phraseTypeClass.value, c.expected) << c.type << " " << c.phrTone << " " << c.boundTone;
  }
}

// The position state over the syllables of "below"-like words: 0 -> 1 on the syllable that ends where the
// main-stress mark stands, then 2 (the mark moves to that syllable's start), 3, 4.
TEST_F(SetupTest, SyllableSetUpStepsThePositionState) {
  ASSERT_EQ(initProgramVariables(p), kProcSuccess);
  ASSERT_EQ(resetPronunciationVariables(p), kProcSuccess);
  ChartBuilder b(p);
  b.add("word", "^ 1 $").add("syllable", "^ 0 A 1 B 0 C 0 $");
  ASSERT_TRUE(b.build()) << b.error();
  // These values stand in for the results of setupWordSynthesis, which is not run here.
  setMarkNode(p, p.synthWordEndMark, end());
  setMarkNode(p, p.mainStressStartMark, b.node("A"));
  p.wordStressLevel.value = 3;
  p.isPhraseLastWord.value = 1;
  p.stressPosition.value = 0;
  SyncNode* bounds[] = {start(), b.node("A"), b.node("B"), b.node("C"), end()};
  int expected[] = {1, 2, 3, 4};
  int stress[] = {0, 1, 0, 0};
  // The syllables must be taken from left to right, because stressPosition carries over from call
  // to call. ^-A ends at the mark and gives 1, the stressed A-B gives 2, and the two after it give
  // 3 and 4.
  for (int i = 0; i < 4; ++i) {
    setMarkNode(p, p.syllableStartMark, bounds[i]);
    setMarkNode(p, p.syllableEndMark, bounds[i + 1]);
    ASSERT_EQ(setupSyllable(p), kProcSuccess);
    EXPECT_EQ(p.stressPosition.value, expected[i]) << i;
    EXPECT_EQ(p.syllableStress.value, stress[i]) << i;
    EXPECT_EQ(p.unstressedSyllable.value, stress[i] == 0 ? 1 : 0) << i;
  }
  EXPECT_EQ(markNode(p, p.mainStressStartMark), b.node("A"));
  // Counts one per call, so it ends at 4, the number of syllables. The last-syllable flags hold
  // for C-$, which ends at the word's end mark.
  EXPECT_EQ(p.syllableInWord.value, 4);
  EXPECT_EQ(p.isWordLastSyllable.value, 1);
  EXPECT_EQ(p.isPhraseLastSyllable.value, 1);
  EXPECT_TRUE(stackAtBase(p));
}

}  // namespace
}  // namespace miravel::tts
