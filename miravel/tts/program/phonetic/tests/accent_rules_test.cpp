// The accent and tone rules and the intonation phase: heights and times of the targets each rule hands to
// the target writer (lastHeight keeps the height of the last one), deferred targets, voice changes, and whole
// phrases that fall or rise.
#include "miravel/tts/program/phonetic/accent_rules.h"
#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/phonetic/accent_intonation.h"
#include "miravel/tts/program/phonetic/pitch_model.h"
#include "miravel/tts/runtime/primitives.h"
#include "pitch_fixture.h"

namespace miravel::tts::test {
namespace {

class AccentRulesTest : public PitchFixture {};

TEST_F(AccentRulesTest, TheBoundaryToneEndsThePhrase) {
  struct Case {
    std::int16_t type, nucleus, phraseTone, boundaryTone, breakIndex;
    std::int16_t height;
  } cases[] = {
      {14, 3, 0, 0, 0, 150},  // a question with a nuclear l
      {14, 2, 0, 0, 0, 120},  // with h
      {14, 5, 0, 0, 0, 120},  // with lhs
      {13, 2, 2, 3, 0, 70},   // lb after the phrase tone h
      {13, 2, 0, 0, 3, -50},  // no boundary tone, break index 3: below the bottom line
      {13, 2, 0, 0, 2, -35}, {13, 2, 2, 2, 0, 100}, {13, 0, 0, 2, 0, 47},
      {13, 2, 0, 2, 0, 35},  {25, 2, 0, 0, 0, 0},  // class 25 is named by no rule
  };
  syllable();
  for (const Case& c : cases) {
    p.phraseTypeClass.value = c.type;
    p.nuclearAccent.value = c.nucleus;
    p.phraseToneClass.value = c.phraseTone;
    p.boundaryToneClass.value = c.boundaryTone;
    p.breakIndex.value = c.breakIndex;
    p.lastPointTime.value = 0;
    paramTrackClearAll(tracks);
    EXPECT_EQ(boundaryToneRule(p), kProcSuccess);
    EXPECT_EQ(p.lastHeight.value, c.height) << c.type << " " << c.nucleus;
    // At 99 % of the vowel's timing span.
    EXPECT_EQ(points(p.trackF0.value), "1297=" + std::to_string(pitchTargetValue(p, c.height, 0)));
  }
}

// After an exclamation's nucleus a second word lifts the phrase tone to 45, also while the words after the
// nucleus have no phones yet (their nodes then all lie at the phrase end's phone place).
TEST_F(AccentRulesTest, AnExclamationsPhraseToneCountsTheWordsFromItsNucleus) {
  struct Case {
    const char* text;
    int nucleus;  // the nuclear word
    std::int16_t height;
  } cases[] = {{"the dog ran away", 1, 45}, {"look at the dog", 3, 25}};
  for (const Case& c : cases) {
    SentenceChart& chart = sentence(c.text);
    ASSERT_TRUE(chart.build());
    setMarkNode(p, p.nuclearWordMark, chart.wordStart(c.nucleus));
    setMarkNode(p, p.intonPhraseEndMark, chart.phraseEnd(0));
    p.phraseToneClass.value = 0;
    p.breakIndex.value = 0;
    p.phraseTypeClass.value = 16;
    EXPECT_EQ(phraseToneHeight(p), c.height) << c.text;
  }
}

TEST_F(AccentRulesTest, SuccessivePrenuclearHAccentsStepDown) {
  syllable();
  setMarkNode(p, p.wordSpanStartMark, speech_->phone(0, 0));
  p.phraseTypeClass.value = 14;  // a question
  p.accentOrder.value = 1;
  std::vector<int> heights;
  for (int i = 0; i < 6; ++i) {
    setMarkNode(p, p.accentMark, speech_->phone(0, 0));
    assignMark(p, p.secondAccentMark, p.nucleusStartMark);
    EXPECT_EQ(prenuclearHRule(p), kProcSuccess);
    heights.push_back(p.lastHeight.value);
  }
  EXPECT_EQ(heights, (std::vector<int>{100, 100, 94, 88, 82, 88}));
  EXPECT_EQ(p.accentOrder.value, -3);
}

TEST_F(AccentRulesTest, TheFirstRisingAccentOfAnExclamationReachesFurthest) {
  syllable();
  p.phraseTypeClass.value = 16;
  p.accentOrder.value = 1;
  setMarkNode(p, p.accentMark, speech_->phone(0, 0));
  assignMark(p, p.secondAccentMark, p.nucleusStartMark);
  EXPECT_EQ(prenuclearLhsRule(p), kProcSuccess);
  // (60, 0) over the t, then (90, 150) over the vowel's span.
  EXPECT_EQ(points(p.trackF0.value), "1060=" + std::to_string(pitchTargetValue(p, 0, 0)) +
                                         " 1270=" + std::to_string(pitchTargetValue(p, 150, 0)));
  EXPECT_EQ(p.accentOrder.value, 0);
  EXPECT_EQ(p.deferredTime.value, 80);
  EXPECT_EQ(prenuclearLhsRule(p), kProcSuccess);  // a later one stays at 100
  EXPECT_EQ(p.lastHeight.value, 100);
}

TEST_F(AccentRulesTest, AWeakPhraseInitialWordGetsItsTargetAtItsStart) {
  syllable();
  assignMark(p, p.intonPhraseStartMark, p.syllableStartMark);
  setMarkNode(p, p.wordSpanStartMark, speech_->phone(0, 0));
  p.nuclearAccent.value = 2;
  EXPECT_EQ(phraseInitialRule(p), kProcSuccess);
  EXPECT_EQ(p.lastHeight.value, 70);
  EXPECT_EQ(points(p.trackF0.value), "1005=" + std::to_string(pitchTargetValue(p, 70, 0)));  // 5 % of the t
}

TEST_F(AccentRulesTest, AStressedPhraseInitialWordKeepsItsTargetOnlyWhenItsFirstKeyOneSyllableIsItsMainStress) {
  // Syllable keys 0 0 1 0 1: the current and the next syllable have no key 1; the first key-1 syllable
  // further right is the third, and the word's main stress lies on the third or on the fifth.
  struct Case {
    int mainStress;  // the syllable the word's main stress starts
    bool placed;
  } cases[] = {{2, true}, {4, false}};
  for (const Case& c : cases) {
    speech("tatatatata{stress_level=3}", {"0 t a 0 t a 1 t a 0 t a 1 t a"});
    for (MarkCell* m : {&p.syllableStartMark, &p.intonPhraseStartMark, &p.wordSpanStartMark})
      setMarkNode(p, *m, speech_->phone(0, 0));
    setMarkNode(p, p.nucleusStartMark, speech_->phone(0, 1));
    setMarkNode(p, p.mainStressStartMark, speech_->syllable(0, c.mainStress));
    p.syllableStress.value = 0;
    p.nuclearAccent.value = 2;
    p.lastHeight.value = -1;
    EXPECT_EQ(phraseInitialRule(p), kProcSuccess);
    EXPECT_EQ(p.lastHeight.value, c.placed ? 70 : -1) << "main stress on syllable " << c.mainStress;
  }
}

TEST_F(AccentRulesTest, AnExclamationDefersNoTargetIntoTheSyllableBeforeANuclearWordThatStartsStressed) {
  // The deferred target's place L follows the nucleus a over non-sonorant phones. After "bal" it stays
  // inside the syllable that ends where the nuclear word starts; after "bat" it moves on to the nuclear
  // word's a, where the syllable that starts at L is the nuclear word's own.
  struct Case {
    const char* first;
    int key;  // of the nuclear word's first syllable
    bool deferred;
    int at;  // L: phone 2 of word 0, or the start of word 1
  } cases[] = {{"1 b a l", 1, false, 0}, {"1 b a l", 2, true, 0}, {"1 b a t", 1, true, 1}};
  for (const Case& c : cases) {
    speech("bal am", {c.first, std::to_string(c.key) + " a m"});
    for (MarkCell* m : {&p.wordSpanStartMark, &p.syllableStartMark}) setMarkNode(p, *m, speech_->phone(0, 0));
    setMarkNode(p, p.nucleusStartMark, speech_->phone(0, 1));
    setMarkNode(p, p.nucleusEndMark, speech_->phone(0, 2));
    setMarkNode(p, p.nuclearWordMark, speech_->phone(1, 0));
    p.phraseTypeClass.value = 16;
    p.nuclearAccent.value = 2;
    p.wordStress.value = 3;
    p.syllableNuclearState.value = 0;
    p.isPhraseLastSyllable.value = 0;
    EXPECT_EQ(placeAccentMarks(p), kProcSuccess);
    SyncNode* expected = !c.deferred ? nullptr : c.at == 0 ? speech_->phone(0, 2) : speech_->phone(1, 0);
    EXPECT_EQ(markNode(p, p.deferredMark), expected) << c.first << " key " << c.key;
  }
}

TEST_F(AccentRulesTest, ADeferredTargetIsDroppedAfterTheNucleusAndAtThePhrasesEnd) {
  syllable();
  for (int state : {3, 0}) {
    setMarkNode(p, p.deferredMark, speech_->phone(0, 1));
    p.deferredTime.value = 80;
    p.deferredHeight.value = 50;
    p.syllableNuclearState.value = static_cast<std::int16_t>(state);
    p.isPhraseLastSyllable.value = 0;
    EXPECT_EQ(placeDeferredTarget(p), kProcSuccess);
    EXPECT_EQ(markNode(p, p.deferredMark), nullptr);
    EXPECT_EQ(p.deferredTime.value, 0);
    // Dropped on the first syllable after the nucleus; placed (80 % of the vowel's span) otherwise.
    EXPECT_EQ(points(p.trackF0.value), state == 3 ? "" : "1240=" + std::to_string(pitchTargetValue(p, 50, 0)));
  }
  setMarkNode(p, p.deferredMark, speech_->phone(0, 1));
  p.deferredTime.value = 80;
  p.syllableNuclearState.value = 0;
  p.isPhraseLastSyllable.value = 1;
  EXPECT_EQ(placeDeferredTarget(p), kProcSuccess);
  EXPECT_EQ(points(p.trackF0.value), "");
}

TEST_F(AccentRulesTest, NewVoiceSettingsAfterAPauseStartAtHalfTheRange) {
  for (const char* pause : {"#", ""}) {
    speech("ba ta", {"1 b a", "1 t a"}, {pause, ""});
    initTokenData(p, p.currentVoice, 1);
    initTokenData(p, p.previousVoiceSettings, 1);
    fieldSet(p.stream(kStreamKlatt), chart::kKlattMidline, p.previousVoiceSettings.rec, 1500);
    setMarkNode(p, p.wordSpanStartMark, speech_->phone(1, 0));
    setMarkNode(p, p.syllableStartMark, speech_->phone(1, 0));
    p.syllableStartMs.value = 500;
    p.syllableInPhrase.value = 1;
    p.lastPointTime.value = 0;
    p.pitchRange.value = 0;
    EXPECT_EQ(resetForNewSettings(p), kProcSuccess);
    EXPECT_EQ(p.pitchRange.value, 356);  // recomputed for the new settings
    const std::string f0 = points(p.trackF0.value);
    EXPECT_EQ(f0.empty(), *pause == '\0') << f0;
    if (*pause) {
      EXPECT_EQ(p.lastHeight.value, 50);
    }
  }
}

// With the phase installed, a statement ends below where it was, a question above.
TEST_F(AccentRulesTest, AStatementFallsAndAQuestionRises) {
  for (const char* type : {".", "?"}) {
    speech("it is raining", {"1 I t", "1 I z", "1 r e 0 n I G"}, {"", "", "#"}, [&](Speech& s) {
      s.chart().builder().set("inton_phr", "c0", "type", type);
      s.chart().builder().set("word", "c6", "stress_level", "5");
    });
    p.phraseTypeClass.value = type[0] == '.' ? 13 : 14;
    speakAll();
    std::string f0 = points(p.trackF0.value);
    ASSERT_FALSE(f0.empty()) << type;
    // The last two values.
    std::vector<int> values;
    for (std::size_t eq = f0.find('='); eq != std::string::npos; eq = f0.find('=', eq + 1))
      values.push_back(std::stoi(f0.substr(eq + 1)));
    ASSERT_GE(values.size(), 2u) << f0;
    const int last = values.back(), before = values[values.size() - 2];
    if (type[0] == '.') EXPECT_LT(last, before) << f0;
    else EXPECT_GT(last, before) << f0;
    EXPECT_EQ(p.phoneticCounters.refusedPoints, 0) << f0;
  }
}

}  // namespace
}  // namespace miravel::tts::test
