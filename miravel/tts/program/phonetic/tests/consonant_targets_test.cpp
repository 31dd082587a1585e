// The consonant and glide rules: bursts, aspiration, voicing of fricatives and nasals, glides, and the
// phones without a rule.
#include "miravel/tts/program/phonetic/consonant_targets.h"
#include "phone_targets_fixture.h"

namespace miravel::tts::test {
namespace {

class ConsonantTargetsTest : public PhoneTargetsFixture {
 protected:
  // Runs the rules on phone k of word w.
  void run(const std::vector<std::string>& words, int w, int k, std::int32_t ms = 80,
           const std::vector<std::string>& pauses = {}) {
    at(words, w, k, ms, pauses);
    p.voicingPointMs.value = 0;  // as the writer of the phone before leaves it
    ASSERT_EQ(consonantTargets(p), kProcSuccess);
  }
};

TEST_F(ConsonantTargetsTest, StopsGetTheirBurstAndAspiration) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> pauses;
    int k;
    std::int16_t syllableStress;
    std::int16_t burst, a2, a3, aspiration;
  } cases[] = {
      // p before b: no burst
      {{"1 a p b a"}, {}, 1, 1, 0, 0, 0, 0},
      // a stressed aspirated t before a pause: the pause's row, then 50 of aspiration
      {{"1 a t{transition=asp,stress=1}"}, {"#"}, 1, 1, 55, 0, 0, 50},
      {{"1 a t{transition=asp}"}, {"#"}, 1, 1, 52, 0, 0, 48},  // unstressed: 3 and 2 less
      // an aspirated k before r in its syllable, primary stress
      {{"1 k{transition=asp} r a"}, {}, 0, 1, 67, 65, 0, 52},
      {{"1 k{transition=asp} r a"}, {}, 0, 0, 63, 65, 0, 50},
      {{"1 b a"}, {}, 0, 1, 51, 0, 0, 0},
      {{"1 a d"}, {"#"}, 1, 1, 52, 0, 0, 40},  // the word's last d before a pause, 3 less; its tail
  };
  for (const Case& c : cases) {
    at(c.words, 0, c.k, 80, c.pauses);
    p.syllableStress.value = c.syllableStress;
    p.wordStressLevel.value = 1;
    p.cascadeFormants.value = 5;
    ASSERT_EQ(consonantTargets(p), kProcSuccess);
    const std::string what = c.words[0] + " phone " + std::to_string(c.k);
    EXPECT_EQ(p.burstAmp.value, c.burst) << what;
    EXPECT_EQ(p.burstA2.value, c.a2) << what;
    EXPECT_EQ(p.burstA3.value, c.a3) << what;
    EXPECT_EQ(p.aspirationAmp.value, c.aspiration) << what;
  }
  // p before b: its loci run on into the b, and no burst is written
  run({"1 a p b a"}, 0, 1);
  EXPECT_EQ(pair(p.f2Start, p.f2End), "1000/-2");
  EXPECT_EQ(p.burstAmp.value, 0);
}

TEST_F(ConsonantTargetsTest, NasalsAreVoicedBetweenVowelsAndTailOffBeforeAPause) {
  // An n between two vowels: the voicing runs on, no AV of its own.
  run({"1 a n a"}, 0, 1);
  EXPECT_EQ(p.noAvEndPoint.value, 1);
  EXPECT_EQ(p.avTarget.value, 0);
  // A stressed n after a vowel and before a pause: 43, the AV point and the tail (41, 39).
  run({"1 a n{stress=1}"}, 0, 1, 80, {"#"});
  EXPECT_EQ(p.avTarget.value, 43);
  EXPECT_EQ(p.voicingTailAmp.value, 41);
  EXPECT_EQ(p.aspirationAmp.value, 39);
  run({"1 a n"}, 0, 1, 80, {"#"});  // unstressed: 2 less
  EXPECT_EQ(p.avTarget.value, 41);
  run({"1 a m"}, 0, 1, 80, {"#"});  // after a low vowel: 3 less, and 3 under the table as every m
  EXPECT_EQ(p.avTarget.value, 40);
}

// An n's murmur has the m's first formant (300 Hz, 250 after a high tense vowel before a vowel, where an m has
// it before one), not a voiced stop's 200; an m is voiced 3 dB under its table, as loud as an n.
TEST_F(ConsonantTargetsTest, NasalMurmursShareTheirFirstFormantAndVoicing) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> pauses;
    int k;
    std::int16_t f1, av;
  } cases[] = {
      {{"1 n a"}, {}, 0, 300, 49},                // nothing before it that is a sonorant
      {{"1 m a"}, {}, 0, 300, 49},                // the table's 52
      {{"1 m i"}, {}, 0, 250, 49},                // before a high tense vowel
      {{"1 i n a"}, {}, 1, 250, 0},               // after one, into a vowel: no voicing of its own
      {{"1 a n{stress=1}"}, {"#"}, 1, 300, 43},   // before a pause
      {{"1 E m"}, {"#"}, 1, 200, 43},             // before a pause the m keeps its 200 Hz; the table's 46
      {{"1 a n{stress=1} s a"}, {}, 1, 300, 45},  // before a voiceless consonant
  };
  for (const Case& c : cases) {
    run(c.words, 0, c.k, 80, c.pauses);
    const std::string what = c.words[0] + " phone " + std::to_string(c.k);
    EXPECT_EQ(p.f1Start.value, c.f1) << what;
    EXPECT_EQ(p.avTarget.value, c.av) << what;
  }
}

// A nasal's zero lies 150 Hz above its pole (200 for G); a female tract raises both.
TEST_F(ConsonantTargetsTest, ANasalsZeroLiesAboveItsPole) {
  struct Case {
    const char* word;
    std::int32_t tract;
    std::int16_t zero, pole;
  } cases[] = {
      {"1 a m a", 0, 350, 200}, {"1 a n a", 0, 350, 200}, {"1 a G a", 0, 400, 200},
      {"1 a m a", 1, 450, 250}, {"1 a n a", 1, 450, 250},
  };
  for (const Case& c : cases) {
    at(c.word, 1);
    voice(chart::kKlattVocalTract, c.tract);
    ASSERT_EQ(consonantTargets(p), kProcSuccess);
    EXPECT_EQ(pair(p.fnzTarget, p.fnpTarget), std::to_string(c.zero) + "/" + std::to_string(c.pole))
        << c.word << " tract " << c.tract;
  }
}

TEST_F(ConsonantTargetsTest, AWordFinalZIsVoicedOnlyIntoASonorant) {
  run({"1 a z", "1 a"}, 0, 1);
  EXPECT_EQ(p.avTarget.value, 30);
  run({"1 a z", "1 t a"}, 0, 1);
  EXPECT_EQ(p.avTarget.value, 0);
  run({"1 a z a"}, 0, 1);
  EXPECT_EQ(p.avTarget.value, 37);
}

TEST_F(ConsonantTargetsTest, AVoicedFricativesVoicingPointFollowsItsLengthAndNeighbours) {
  struct Case {
    const char* word;
    std::int32_t ms;
    std::int32_t point;
  } cases[] = {
      {"1 a D a", 80, 1040},   // up to 80 ms: its middle
      {"1 a D a", 120, 1080},  // between sonorants: 40 before its end
      {"1 a Z a", 80, 1040},  {"1 a Z a", 120, 1080},
      {"1 a D t", 120, 1040},                      // a sonorant before only: 40 after its start
      {"1 s Z t", 120, 0},    {"1 a v a", 80, 0},  // a v is voiced over its whole length
      {"1 a v t", 120, 0},
  };
  for (const Case& c : cases) {
    run({c.word}, 0, 1, c.ms);
    EXPECT_EQ(p.voicingPointMs.value, c.point) << c.word << " " << c.ms;
  }
  // Before a pause a v devoices from its voicing point on.
  run({"1 a v"}, 0, 1, 80, {"#"});
  EXPECT_EQ(p.devoiceAtEnd.value, 1);
  EXPECT_EQ(p.voicingPointMs.value, 1040);
}

TEST_F(ConsonantTargetsTest, GlidesTakeTheirLociAndVoicing) {
  // y after a in its syllable, before a consonant: F1 300 + 100, F3 2800 - 400
  run({"1 a y t"}, 0, 1);
  EXPECT_EQ(formants(), "400/400 1950/1950 2400/2400");
  EXPECT_EQ(p.avTarget.value, 53);
  run({"1 b r a"}, 0, 1);
  EXPECT_EQ(p.avTarget.value, 50);
  EXPECT_EQ(p.b3Target.value, 120);
  EXPECT_EQ(pair(p.f1Start, p.f1End), "300/400");
}

TEST_F(ConsonantTargetsTest, APhoneWithoutARuleKeepsItsResetTargets) {
  at("1 h a", 0);
  ASSERT_EQ(phoneContextC(p), kProcSuccess);
  EXPECT_EQ(formants(), "-1/-1 -1/-1 -1/-1");
  EXPECT_EQ(p.burstAmp.value, 0);
  EXPECT_EQ(p.avTarget.value, 0);
  EXPECT_EQ(p.fricationAmp.value, 0);
}

}  // namespace
}  // namespace miravel::tts::test
