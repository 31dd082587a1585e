// The pitch model: settings from the voice, declination and its cap, target values, and the F0 target
// writer with its anchors and time rules.
#include "miravel/tts/program/phonetic/pitch_model.h"
#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/phonetic/accent_intonation.h"
#include "miravel/tts/runtime/externals.h"
#include "miravel/tts/runtime/primitives.h"
#include "pitch_fixture.h"

namespace miravel::tts::test {
namespace {

class PitchModelTest : public PitchFixture {};

TEST_F(PitchModelTest, TheDefaultVoiceGivesTheRangeBottomAndFloor) {
  p.phraseSyllableCount.value = 10;
  EXPECT_EQ(computePitchSettings(p), kProcSuccess);
  EXPECT_EQ(p.pitchRange.value, 356);
  EXPECT_EQ(p.pitchBottom.value, 869);
  EXPECT_EQ(p.pitchFloor.value, 594);
  // Unset declination fields: -1, 3 per syllable, 0, 10.
  EXPECT_EQ(p.baselineLevel.value, -1);
  EXPECT_EQ(p.baselineScale.value, 30);
  EXPECT_EQ(p.accentLevel.value, 0);
  EXPECT_EQ(p.accentScale.value, 10);
  EXPECT_EQ(p.baselineDecayRate.value, (logLookup(869) - logLookup(839)) / 10);
  EXPECT_EQ(p.rangeDecayRate.value, 0);
  // 3 per syllable, but at most half the mid line.
  p.phraseSyllableCount.value = 300;
  EXPECT_EQ(computePitchSettings(p), kProcSuccess);
  EXPECT_EQ(p.baselineScale.value, 594);
}

TEST_F(PitchModelTest, TheDeclinationRateAndItsLimits) {
  struct Case {
    std::int16_t n, v, level, scale;
    std::int32_t expected;
  } cases[] = {
      {10, 869, -1, 30, (logLookup(869) - logLookup(839)) / 10},
      {4, 100, -1, 200, (logLookup(100) - logLookup(20)) / 4},  // the value would go below 0: it falls to 20
      {4, 100, 0, 10, 0},                                       // no fall
      {0, 100, -1, 30, 0},                                      // a phrase of 0 syllables
  };
  for (const Case& c : cases) {
    ShortCell n(c.n), v(c.v), level(c.level), scale(c.scale), rate(-7);
    EXPECT_EQ(computeDecayRate(p, n, v, level, scale, rate), kProcSuccess);
    EXPECT_EQ(rate.value, c.expected) << c.n << " " << c.v << " " << c.level << " " << c.scale;
  }
  // The v = 0 rule comes first: it fails and leaves the rate.
  ShortCell n(0), v(0), level(-1), scale(30), rate(-7);
  EXPECT_EQ(computeDecayRate(p, n, v, level, scale, rate), kProcFailure);
  EXPECT_EQ(rate.value, -7);
}

// A phrase whose words give no syllable (here letters without a vowel) counts 0, and its rates are 0.
TEST_F(PitchModelTest, APhraseWithoutSyllablesDoesNotDecline) {
  SentenceChart& chart = sentence("pst hm");
  ASSERT_TRUE(chart.build());
  initTokenData(p, p.currentVoice, 1);
  MarkCell from, to;
  setMarkNode(p, from, chart.wordStart(0));
  setMarkNode(p, to, chart.wordEnd(1));
  p.phraseSyllableCount.value = 7;
  EXPECT_EQ(countPhraseSyllables(p, from, to, p.phraseSyllableCount), kProcSuccess);
  EXPECT_EQ(p.phraseSyllableCount.value, 0);
  p.baselineDecayRate.value = p.rangeDecayRate.value = 9;
  EXPECT_EQ(computePitchSettings(p), kProcSuccess);
  EXPECT_EQ(p.baselineScale.value, 0);
  EXPECT_EQ(p.baselineDecayRate.value, 0);
  EXPECT_EQ(p.rangeDecayRate.value, 0);
}

// At a phrase's first syllable the later words have no phones yet: every node from the first word's end to the
// phrase's end is then one phone place. The phrase's last word is still the one that ends at its end, so the
// nucleus is found on "day" and every word's syllables are counted (the last words by their letters).
TEST_F(PitchModelTest, ThePhraseSetUpReachesTheWordsThatHaveNoPhonesYet) {
  SentenceChart& chart = sentence("it was a long{stress_level=3} day{stress_level=5}");
  ASSERT_TRUE(chart.build());
  initTokenData(p, p.currentVoice, 1);
  setMarkNode(p, p.intonPhraseStartMark, chart.phraseStart(0));
  setMarkNode(p, p.intonPhraseEndMark, chart.phraseEnd(0));
  EXPECT_EQ(countPhraseSyllables(p, p.intonPhraseStartMark, p.intonPhraseEndMark, p.phraseSyllableCount), kProcSuccess);
  EXPECT_EQ(p.phraseSyllableCount.value, 6);  // the letters' estimate of the five words
  EXPECT_EQ(chooseNucleus(p), kProcSuccess);
  EXPECT_EQ(at(p, p.nuclearWordMark), chart.wordStart(4));
  EXPECT_EQ(p.nuclearAccent.value, 2);
}

// The declination index is capped at 127.
TEST_F(PitchModelTest, ATargetsValueDeclinesUpToTheCapAndStaysAboveTheFloor) {
  p.pitchRange.value = 356;
  p.pitchBottom.value = 869;
  p.pitchFloor.value = 594;
  p.baselineDecayRate.value = 10;
  p.rangeDecayRate.value = 0;
  EXPECT_EQ(pitchTargetValue(p, 0, 0), 869);
  EXPECT_EQ(pitchTargetValue(p, 100, 0), 869 + 356);
  EXPECT_EQ(pitchTargetValue(p, 50, 0), 869 + 178);
  EXPECT_LT(pitchTargetValue(p, 0, 5), 869);
  EXPECT_EQ(pitchTargetValue(p, 0, 13), pitchTargetValue(p, 0, 100));  // 130 and 1000 are both past 127
  EXPECT_EQ(pitchTargetValue(p, 0, 12) > pitchTargetValue(p, 0, 13), true);
  EXPECT_EQ(pitchTargetValue(p, 0, -3), 869);    // a negative index: no fall
  EXPECT_EQ(pitchTargetValue(p, -200, 0), 594);  // below the floor
  p.pitchRange.value = 0;                        // Rangeval 0: every target on the bottom line
  EXPECT_EQ(pitchTargetValue(p, 150, 5), 869);
  EXPECT_EQ(pitchTargetValue(p, -200, 0), 869);
}

TEST_F(PitchModelTest, RangevalZeroPutsEveryTargetOnTheBottomLine) {
  syllable();
  voice(chart::kKlattRange, 0);
  p.baselineDecayRate.value = 55;
  computePitchSettings(p);
  EXPECT_EQ(p.pitchRange.value, 0);
  EXPECT_EQ(p.baselineDecayRate.value, 55);  // not recomputed
  MarkCell at;
  setMarkNode(p, at, speech_->phone(0, 1));
  EXPECT_EQ(placePitchTarget(p, at, 50, 150), kProcSuccess);
  EXPECT_EQ(points(p.trackF0.value), "1150=" + std::to_string(p.pitchBottom.value));
}

TEST_F(PitchModelTest, ATargetsTimeIsAPercentageOfItsAnchor) {
  syllable();
  const std::int16_t bottom = p.pitchBottom.value;
  struct Case {
    int phone;  // the node before it
    std::int16_t time;
    std::int32_t lands;  // where it lands (the point list below)
  } cases[] = {
      {1, 0, 1009},    // before the vowel: the timing span (300 ms) from 1000; 0 or less is 3 %
      {1, -20, 1009},  // the same time again: not after the last point, dropped
      {1, 50, 1150},  {1, 99, 1297}, {1, 150, 1291},  // 100 or more is 97 %: before the last point, dropped
  };
  for (const Case& c : cases) {
    MarkCell at;
    setMarkNode(p, at, speech_->phone(0, c.phone));
    EXPECT_EQ(placePitchTarget(p, at, c.time, 0), kProcSuccess);
  }
  const std::string b = std::to_string(bottom);
  EXPECT_EQ(points(p.trackF0.value), "1009=" + b + " 1150=" + b + " 1297=" + b);
  EXPECT_EQ(p.lastPointTime.value, 1297);
  EXPECT_EQ(p.lastHeight.value, 0);

  // Before the consonant the anchor is the consonant itself (100 ms from 1000).
  p.lastPointTime.value = 0;
  paramTrackClearAll(tracks);
  MarkCell at;
  setMarkNode(p, at, speech_->phone(0, 0));
  EXPECT_EQ(placePitchTarget(p, at, 150, 40), kProcSuccess);
  EXPECT_EQ(points(p.trackF0.value), "1097=" + std::to_string(pitchTargetValue(p, 40, 0)));
  EXPECT_EQ(p.lastHeight.value, 40);
  // A position without a node has no anchor: the writer fails and writes nothing.
  MarkCell none;
  EXPECT_EQ(placePitchTarget(p, none, 50, 50), kProcFailure);
  EXPECT_EQ(points(p.trackF0.value), "");
}

TEST_F(PitchModelTest, AFirstTargetAtZeroIsWrittenInAFreshChunk) {
  syllable();
  p.syllableStartMs.value = 0;
  MarkCell at;
  setMarkNode(p, at, speech_->phone(0, 0));
  ShortCell offset(0);
  LongCell t;
  EXPECT_EQ(checkTargetTime(p, at, offset, t), kProcSuccess);
  EXPECT_EQ(t.value, 0);
  p.lastPointTime.value = 5;
  EXPECT_EQ(checkTargetTime(p, at, offset, t), kProcFailure);
}

TEST_F(PitchModelTest, AnAccentMarkBeforeTheSyllableUsesThePreviousSpanAndIndex) {
  speech("ba ta", {"1 b a", "1 t a"}, {}, [](Speech& s) {
    s.chart().builder().add("Ms", "^ 50 " + s.phoneName(0, 0) + " 100 " + s.phoneName(0, 1) + " 200 " +
                                      s.phoneName(0, 2) + " 60 " + s.phoneName(1, 0) + " 80 " + s.phoneName(1, 1) +
                                      " 120 " + s.phoneName(1, 2));
  });
  initTokenData(p, p.currentVoice, 1);
  setMarkNode(p, p.syllableStartMark, speech_->syllable(1, 0));
  setMarkNode(p, p.syllableEndMark, speech_->phone(1, 2));
  setMarkNode(p, p.timingStartMark, speech_->phone(1, 0));
  setMarkNode(p, p.timingEndMark, speech_->phone(1, 2));
  setMarkNode(p, p.previousTimingStartMark, speech_->phone(0, 0));
  setMarkNode(p, p.previousTimingEndMark, speech_->phone(0, 2));
  setMarkNode(p, p.accentMark, speech_->phone(0, 1));  // before the a of the word before
  MarkCell a, b;
  ShortCell index(4);
  EXPECT_EQ(findPitchAnchor(p, p.accentMark, a, b, index), kProcSuccess);
  EXPECT_EQ(index.value, 3);
  EXPECT_EQ(markNode(p, a), speech_->phone(0, 0));
  EXPECT_EQ(markNode(p, b), speech_->phone(0, 2));
  // The same node as another mark is inside nothing special: the current span's rules, index kept.
  MarkCell other;
  setMarkNode(p, other, speech_->phone(1, 1));
  index.value = 4;
  EXPECT_EQ(findPitchAnchor(p, other, a, b, index), kProcSuccess);
  EXPECT_EQ(index.value, 4);
  EXPECT_EQ(markNode(p, a), speech_->phone(1, 0));
}

}  // namespace
}  // namespace miravel::tts::test
