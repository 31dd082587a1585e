// The syllable target and the vowel: the inherent target of each nucleus, the context factors, and the
// fitting of the timing span to the target.
#include "miravel/tts/program/phonetic/syllable_durations.h"
#include "speech_fixture.h"

namespace miravel::tts::test {
namespace {

class SyllableDurationsTest : public SpeechFixture {
 protected:
  // The nucleus is phones from .. to - 1 of the first word, in its first syllable.
  void nucleus(int from, int to) {
    setMarkNode(p, p.nucleusStartMark, speech_->phone(0, from));
    setMarkNode(p, p.nucleusEndMark, speech_->phone(0, to));
    setMarkNode(p, p.syllableStartMark, speech_->syllable(0, 0));
    setMarkNode(p, p.syllableEndMark, speech_->chart().wordEnd(0));
    setMarkNode(p, p.wordSpanStartMark, speech_->chart().wordStart(0));
    setMarkNode(p, p.wordSpanEndMark, speech_->chart().wordEnd(0));
  }
  // The per-syllable values as the frame sets them for a stressed last syllable of a word.
  void stressedLastSyllable(std::int16_t level, bool pauseAfter) {
    p.syllableStress.value = 1;
    p.wordStressLevel.value = p.wordStress.value = level;
    p.isWordLastSyllable.value = 1;
    p.pauseAfterWord.value = pauseAfter ? 1 : 0;
    p.unstressedSyllable.value = 0;
    p.stressPosition.value = 0;
  }
};

TEST_F(SyllableDurationsTest, TheInherentTargetComesFromTheNucleus) {
  struct Case {
    const char* phones;  // the nucleus first, then what follows it in the word
    int size;            // phones in the nucleus
    std::int32_t target;
    const char* sonorants;  // the Ms keys over the nucleus
  } cases[] = {
      {"1 x t", 1, 70, ""},
      {"1 X t", 1, 70, ""},
      {"1 I t", 1, 75, ""},
      {"1 E t", 1, 85, ""},
      {"1 i t", 1, 100, ""},
      {"1 R{stress=0} t", 1, 100, ""},
      {"1 R{stress=1} t", 1, 120, ""},
      {"1 e t", 1, 120, ""},
      {"1 a t", 1, 130, ""},
      {"1 n{class=vow} n", 1, 40, ""},
      {"1 m{class=vow} t", 1, 100, ""},
      {"1 A w t", 2, 140, "20"},
      {"1 a y t", 2, 130, ""},
      {"1 A w l", 3, 180, "3 40"},
      {"1 I l", 2, 125, "40"},
      {"1 x l", 2, 130, "40"},
      {"1 A l", 2, 165, "40"},
      {"1 c l", 2, 160, "40"},
      {"1 a l", 2, 150, "40"},
      {"1 E r", 2, 160, "30"},
      {"1 U r", 2, 130, "30"},
      {"1 a r", 2, 140, "30"},
      // Vowels the pronunciation rules rewrite take the row of what they become.
      {"1 c@ t", 1, 130, ""},
      {"1 a@ t", 1, 130, ""},
      {"1 Aa t", 1, 130, ""},
      {"1 H@ t", 1, 85, ""},
      {"1 Xx t", 1, 70, ""},
      {"1 @ t", 1, 70, ""},
      {"1 L", 1, 150, "40"},
      // No row: the target of the syllable before stays.
      {"1 a i", 2, 999, ""},
  };
  for (const Case& c : cases) {
    speech("word", {c.phones});
    nucleus(0, c.size);
    p.syllableTargetMs.value = 999;
    inherentTarget(p);
    EXPECT_EQ(p.syllableTargetMs.value, c.target) << c.phones;
    EXPECT_EQ(msTokens(speech_->phone(0, 0), speech_->phone(0, c.size)), c.sonorants) << c.phones;
  }
}

TEST_F(SyllableDurationsTest, ContextFactorsFollowWhatComesAfterTheNucleus) {
  struct Case {
    const char* phones;
    int size;
    std::int16_t level;
    bool pause;
    std::int32_t target;  // after steps 1 to 4
  } cases[] = {
      {"1 s e{stress=1} 0 t a", 1, 3, false, 120},  // a tense mid vowel, nothing special: as it was
      {"1 b I{stress=1} d", 1, 3, false, 112},      // a voiced coda: x 15/10
      {"1 b i{stress=1} d", 1, 3, false, 170},      // a tense high vowel before it: x 17/10
      {"1 b i{stress=1}", 1, 3, false, 140},        // a tense vowel that ends the word: x 14/10
      {"1 b i", 1, 3, false, 120},                  // the same unstressed: x 12/10
      {"1 b i{stress=1}", 1, 3, true, 200},         // before a pause: x 20/10
      {"1 b I{stress=1} t", 1, 3, true, 135},       // a lax vowel, a voiceless consonant, a pause: x 18/10
      {"1 b I{stress=1}", 1, 3, true, 187},         // a lax vowel alone before a pause: x 25/10
      {"1 b i{stress=1} d", 1, -1, false, 114},     // a negative word: x 17/10, x 75/100, x 9/10
      {"1 b a t", 1, 0, false, 117},                // a word at the threshold: x 9/10
  };
  for (const Case& c : cases) {
    speech("word", {c.phones}, {c.pause ? "#" : ""});
    nucleus(1, 1 + c.size);
    stressedLastSyllable(c.level, c.pause);
    if (std::string(c.phones).find(" 0 ") != std::string::npos) {
      p.isWordLastSyllable.value = 0;
      setMarkNode(p, p.syllableEndMark, speech_->syllable(0, 1));
    }
    inherentTarget(p);
    if (contextFactorsNoPause(p) != kProcSuccess) prePausalFactors(p);
    neighbourFactors(p);
    EXPECT_EQ(p.syllableTargetMs.value, c.target) << c.phones << " level " << c.level;
  }
}

TEST_F(SyllableDurationsTest, TheWordThatTakesEightyFiveWhateverCameBefore) {
  struct Case {
    const char* text;
    const char* phones;
    std::int16_t level;
    std::int32_t target;
  } cases[] = {
      {"that", "1 D x t", 0, 85},  {"that", "1 D x t", -2, 85}, {"what", "1 w x t", 0, 90},  // x 9/10 at the threshold
      {"what", "1 w A t", -2, 80},  // below it, a nucleus ending with A: x 8/10
      {"that", "1 D x t", 3, 100},  // above the threshold nothing of group 3
  };
  for (const Case& c : cases) {
    speech(c.text, {c.phones});
    nucleus(1, 2);
    stressedLastSyllable(c.level, false);
    p.syllableTargetMs.value = 100;
    neighbourFactors(p);
    EXPECT_EQ(p.syllableTargetMs.value, c.target) << c.text << " " << c.level;
  }
}

// The target bounds the timing span: the onset and what follows the vowel inside the span are charged to it
// and the vowel gets the rest, but never less than 35 per cent of the target: a long onset then gives up to a
// tenth of its own time, and the syllable runs longer than its target by what is still missing.
TEST_F(SyllableDurationsTest, TheVowelGetsWhatTheSpanLeavesOfTheTargetAndAThirdOfItAtLeast) {
  struct Case {
    std::int32_t target;
    std::int16_t stretch;
    int onset, coda;       // the consonants' Ms keys
    const char* expected;  // onset, vowel, coda after fitting
  } cases[] = {
      {200, 100, 30, 30, "30 140 30"},   // 200 - 60
      {200, 50, 30, 30, "30 40 30"},     // the target halved first
      {100, 100, 30, 35, "30 35 35"},    // the rest is the least the vowel takes
      {100, 100, 45, 30, "40 35 30"},    // 10 short: the onset gives 5 of its 45, no more
      {100, 100, 75, 150, "67 35 150"},  // too long: the onset gives a tenth, what follows the vowel nothing
      {2, 100, 30, 30, "27 3 30"},       // a vowel below the minimum is raised to it
  };
  for (const Case& c : cases) {
    speech("sat", {"1 s a t"}, {}, [&](Speech& s) {
      s.chart().builder().add("Ms", s.phoneName(0, 0) + " " + std::to_string(c.onset) + " " + s.phoneName(0, 1) +
                                        " () " + s.phoneName(0, 2) + " " + std::to_string(c.coda) + " " +
                                        s.phoneName(0, 3));
    });
    nucleus(1, 2);
    stressedLastSyllable(3, false);
    setMarkNode(p, p.timingStartMark, speech_->phone(0, 0));
    setMarkNode(p, p.timingEndMark, speech_->phone(0, 3));
    p.syllableTargetMs.value = c.target;
    p.stretchPct.value = c.stretch;
    EXPECT_EQ(distributeSyllableTarget(p), kProcSuccess);
    std::string got = msTokens(speech_->phone(0, 0), speech_->phone(0, 1)) + " " +
                      msTokens(speech_->phone(0, 1), speech_->phone(0, 2)) + " " +
                      msTokens(speech_->phone(0, 2), speech_->phone(0, 3));
    EXPECT_EQ(got, c.expected) << c.target << "/" << c.stretch;
  }
}

TEST_F(SyllableDurationsTest, ATokenBelowItsMinimumIsRaisedToOneInAGapAndThreeElsewhere) {
  // s, a, t with a split inside it (a node of the Ms stream only, as a release split is), then the
  // stretch after the word, where the phone stream has no token: a gap.
  speech("sat", {"1 s a t"}, {}, [&](Speech& s) {
    s.chart().builder().add("Ms", s.phoneName(0, 0) + " 0 " + s.phoneName(0, 1) + " 0 " + s.phoneName(0, 2) +
                                      " 0 split 0 " + s.phoneName(0, 3) + " 0 tail");
  });
  MarkCell a = mark(speech_->phone(0, 0)), b = mark(speech_->chart().builder().node("tail"));
  EXPECT_EQ(enforceMinimumDurations(p, a, b), kProcSuccess);
  EXPECT_EQ(msTokens(speech_->phone(0, 0), speech_->chart().builder().node("tail")), "3 3 3 3 1");
}

}  // namespace
}  // namespace miravel::tts::test
