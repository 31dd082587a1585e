// The syllable and stress phase: h absorption, the stress-clash demotion and the stress copied onto phones.
#include <string>
#include <vector>

#include "miravel/tts/program/pronunciation/syllable_stress_phase.h"
#include "miravel/tts/program/pronunciation/word_pipeline.h"
#include "pronunciation_fixture.h"

namespace miravel::tts::test {
namespace {

class SyllableStressPhaseTest : public PronunciationFixture {
 protected:
  void overSentence(int (*step)(RuleProgram&, MarkCell&, MarkCell&), int firstWord, int lastWord) {
    MarkCell a = wordStart(firstWord), b = wordEnd(lastWord);
    EXPECT_EQ(step(p, a, b), kProcSuccess);
    EXPECT_TRUE(stackAtBase(p));
  }
};

TEST_F(SyllableStressPhaseTest, AnHBecomesAPropertyOfTheVowelAfterItInItsSyllable) {
  struct Case {
    const char* text;
    const char* layout;
    const char* phones;  // with `after`
    const char* syllables;
  } cases[] = {
      {"he", ".1 h i", "i(h)", "1[i]"},
      {"ahoy", ".0 x .1 h O", "x O(h)", "0[x] 1[O]"},
      {"hue", ".1 h y u", "y(h) u", "1[y u]"},  // a glide right after the h takes it
      {"hmm", ".1 h m x", "m x", "1[m x]"},     // a consonant does not
      {"ah", ".1 a h", "a", "1[a]"},            // no vowel after it in its syllable
      {"ahem", ".0 a h .1 E m", "a E m", "0[a] 1[E m]"},
  };
  for (const Case& c : cases) {
    draw(c.text, {c.layout});
    overSentence(absorbPhoneH, 0, 0);
    EXPECT_EQ(phones(0, "after"), c.phones) << c.text;
    EXPECT_EQ(syllables(0), c.syllables) << c.text;
  }
  // A morph boundary right after the h moves before it, so that the h's vowel keeps the whole syllable.
  draw("aha", {"|root .0 A .1 h |suf i"});
  SyncNode* hStart = phoneNode(0, 1);
  overSentence(absorbPhoneH, 0, 0);
  EXPECT_EQ(phones(0, "after"), "A i(h)");
  EXPECT_EQ(morphs(0), "root suf");
  EXPECT_EQ(phoneToken(0, 1)->start, hStart);
  EXPECT_TRUE(hStart->takesPart(kStreamMorph));
}

TEST_F(SyllableStressPhaseTest, AVerbTooCloseToTheStressBeforeItIsLowered) {
  struct Case {
    const char* text;
    std::vector<std::string> layouts;
    int word;            // the word examined
    std::int16_t level;  // its level afterwards
  } cases[] = {
      {"Tom{stress_level=3} ran{category=verb,stress_level=3}.", {".1 t a m", ".1 r A n"}, 1, 1},
      {"Tom{stress_level=3} ran{category=verb,stress_level=3}.", {".1 t a m", ".0 x .1 r A n"}, 1, 1},
      {"Tom{stress_level=3} ran{category=verb,stress_level=3}.", {".1 t a m", ".0 x .0 x .1 r A n"}, 1, 1},
      {"Tom{stress_level=3} ran{category=verb,stress_level=3}.", {".1 t a m", ".0 x .0 x .0 x .1 r A n"}, 1, 3},
      // An unstressed word between them is passed over, its syllables counted.
      {"Tom{stress_level=3} a{stress_level=-1} ran{category=verb,stress_level=3}.",
       {".1 t a m", ".0 x", ".1 r A n"},
       2,
       1},
      // The phrase's first stressed word is never lowered.
      {"the{stress_level=-1} ran{category=verb,stress_level=3}.", {".1 D x", ".1 r A n"}, 1, 3},
      {"Tom{stress_level=3} | ran{category=verb,stress_level=3}.", {".1 t a m", ".1 r A n"}, 1, 3},
      // The earlier word must be fully stressed.
      {"Tom{stress_level=2} ran{category=verb,stress_level=3}.", {".1 t a m", ".1 r A n"}, 1, 3},
      // testClashDemotion: verbs only, no names or letters, not before an unstressed pronoun or a
      // preposition.
      {"Tom{stress_level=3} red{category=adj,stress_level=3}.", {".1 t a m", ".1 r E d"}, 1, 3},
      {"Tom{stress_level=3} ran{category=verb,subcat=proper,stress_level=3}.", {".1 t a m", ".1 r A n"}, 1, 3},
      {"Tom{stress_level=3} ess{category=verb,stress_level=3}.", {".1 t a m", ".1 E s"}, 1, 3},
      {"Tom{stress_level=3} ran{category=verb,stress_level=3} it{category=pro,stress_level=-1}.",
       {".1 t a m", ".1 r A n", ".0 I t"},
       1,
       3},
      {"Tom{stress_level=3} ran{category=verb,stress_level=3} in{category=prep,stress_level=0}.",
       {".1 t a m", ".1 r A n", ".0 I n"},
       1,
       3},
      {"Tom{stress_level=3} ran{category=verb,stress_level=3} it{category=pro,stress_level=3}.",
       {".1 t a m", ".1 r A n", ".1 I t"},
       1,
       1},
  };
  for (const Case& c : cases) {
    draw(c.text, c.layouts);
    overSentence(demoteStressClashes, 0, c.word);
    EXPECT_EQ(wordField(c.word, "stress_level"), c.level) << c.text << " " << c.layouts[c.word];
  }
}

TEST_F(SyllableStressPhaseTest, APhraseFinalWordAtTheSpansEndIsNotExamined) {
  // The span ends on the phrase's boundary: its last word is left out.
  draw("Tom{stress_level=3} ran{category=verb,stress_level=3}", {".1 t a m", ".1 r A n"});
  overSentence(demoteStressClashes, 0, 1);
  EXPECT_EQ(wordField(1, "stress_level"), 3);
}

TEST_F(SyllableStressPhaseTest, ThePhaseLeavesEveryPhoneWithItsSyllablesStress) {
  draw("buy it", {".2 b Y", ".1 I t"});
  MarkCell a = wordStart(0), b = wordEnd(0);
  // The final rewrite makes new phones of the diphthong; the phase gives them their stress too.
  ASSERT_EQ(rewriteFinalPhones(p, a, b), kProcSuccess);
  MarkCell start = wordStart(0), end = wordEnd(1);
  EXPECT_EQ(runSyllableStressPhase(p, start, end), kProcSuccess);
  EXPECT_EQ(phones(0, "stress", true), "b(2) a(2) y(2)");
  EXPECT_EQ(phones(1, "stress", true), "I(1) t(1)");
  EXPECT_EQ(markNode(p, start), markNode(p, end));
  EXPECT_TRUE(stackAtBase(p));
}

}  // namespace
}  // namespace miravel::tts::test
