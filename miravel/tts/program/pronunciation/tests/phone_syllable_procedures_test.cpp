// The shared phone and syllable procedures: deletions, the syllable of a vowel, stress values and stored
// stress patterns.
#include <string>

#include "miravel/tts/program/pronunciation/phone_syllable_procedures.h"
#include "pronunciation_fixture.h"

namespace miravel::tts::test {
namespace {

class PhoneSyllableProceduresTest : public PronunciationFixture {
 protected:
  MarkCell at(int word, int phone) { return mark(phoneNode(word, phone)); }
};

TEST_F(PhoneSyllableProceduresTest, ADeletionTakesOnePositionOutOfItsStream) {
  using Delete = int (*)(RuleProgram&, MarkCell&, MarkCell&);
  struct Case {
    const char* what;
    Delete procedure;
    int from, to;  // phones of word 0
    const char* phones;
    const char* syllables;
  } cases[] = {
      {"h, start", deletePhones, 0, 1, "i t", "0[i] 1[t]"},
      {"h, end", deletePhonesAndEnd, 0, 1, "i t", "0[i] 1[t]"},
      {"i, start", deletePhones, 1, 2, "h t", "0[h] 1[t]"},
      // A syllable deleted with its start leaves an empty stretch; with its end, the next syllable
      // reaches back over its place.
      {"first syllable, start", deleteSyllablesAndStart, 0, 2, "h i t", "1[t]"},
      {"first syllable, end", deleteSyllablesAndEnd, 0, 2, "h i t", "1[h i t]"},
  };
  for (const Case& c : cases) {
    draw("hit", {".0 h i .1 t"});
    MarkCell a = at(0, c.from), b = at(0, c.to);
    EXPECT_EQ(c.procedure(p, a, b), kProcSuccess) << c.what;
    EXPECT_EQ(phones(0), c.phones) << c.what;
    EXPECT_EQ(syllables(0), c.syllables) << c.what;
    EXPECT_TRUE(stackAtBase(p)) << c.what;
  }
  // The remaining phone reaches over the deleted one's place: deleting the end keeps the start.
  draw("hit", {"h i t"});
  SyncNode* hStart = phoneNode(0, 0);
  MarkCell a = at(0, 0), b = at(0, 1);
  ASSERT_EQ(deletePhonesAndEnd(p, a, b), kProcSuccess);
  EXPECT_EQ(phoneToken(0, 0)->start, hStart);

  draw("hit", {"|root h i |suf t"});
  a = at(0, 2), b = wordEnd(0);
  ASSERT_EQ(deleteMorphs(p, a, b), kProcSuccess);
  EXPECT_EQ(morphs(0), "root");  // the suffix morph is gone and the root reaches over its place

  // Taking out a syllable boundary between two syllables joins them, keys summed.
  draw("hit", {".1 h i .2 t"});
  a = at(0, 2), b = at(0, 2);
  ASSERT_EQ(deleteSyllablesAndStart(p, a, b), kProcSuccess);
  EXPECT_EQ(syllables(0), "3[h i t]");
}

TEST_F(PhoneSyllableProceduresTest, DeletingAnEmptySpanJoinsTwoPositions) {
  // Between two words the phone stream has an empty stretch: deleting it takes its start out, so the
  // last phone of the first word reaches to the start of the second.
  draw("cat dog", {"k A t", "d c g"});
  SyncNode* second = phoneNode(1, 0);
  MarkCell a = wordEnd(0), b = mark(second);
  EXPECT_EQ(deletePhones(p, a, b), kProcSuccess);
  EXPECT_FALSE(markNode(p, wordEnd(0))->takesPart(kStreamPhone));
  EXPECT_EQ(phoneToken(0, 2)->end, second);
  EXPECT_EQ(allPhones(), "k A t d c g");
}

TEST_F(PhoneSyllableProceduresTest, TheSyllableOfAVowelIsFoundInsideTheWordOnly) {
  draw("hey so", {".0 h e .1 y", ".1 s o"});
  onWord(0);
  MarkCell from = wordEnd(0), start, end;
  ASSERT_EQ(findVowelSyllable(p, from, start, end), kProcSuccess);
  EXPECT_EQ(markNode(p, start), phoneNode(0, 0));
  EXPECT_EQ(markNode(p, end), phoneNode(0, 2));

  ShortCell count(9);
  MarkCell root = wordStart(0), rootEnd = wordEnd(0), syllableEnd;
  ASSERT_EQ(countRootSyllables(p, root, rootEnd, count, syllableEnd), kProcSuccess);
  EXPECT_EQ(count.value, 1);
  EXPECT_EQ(markNode(p, syllableEnd), phoneNode(0, 2));

  // Left of the second word's s there is no vowel of that word: the search fails and its marks
  // stay where they were, and the count is 0 with the root's end.
  onWord(1);
  MarkCell s = at(1, 1), kept = wordEnd(1), keptEnd = wordEnd(1);
  EXPECT_EQ(findVowelSyllable(p, s, kept, keptEnd), kProcFailure);
  EXPECT_EQ(markNode(p, kept), markNode(p, wordEnd(1)));
  EXPECT_EQ(markNode(p, keptEnd), markNode(p, wordEnd(1)));
  MarkCell rootStart = wordStart(1);
  ASSERT_EQ(countRootSyllables(p, rootStart, s, count, syllableEnd), kProcSuccess);
  EXPECT_EQ(count.value, 0);
  EXPECT_EQ(markNode(p, syllableEnd), phoneNode(1, 1));
  EXPECT_TRUE(stackAtBase(p));
}

TEST_F(PhoneSyllableProceduresTest, StressValuesGoToSyllablesAndPhones) {
  draw("banana", {".0 b x .0 n A .0 n x"});
  MarkCell a = at(0, 2), b = at(0, 4);
  ShortCell one(1), zero(0), two(2);
  ASSERT_EQ(setSyllableStress(p, a, b, one), kProcSuccess);
  EXPECT_EQ(syllables(0), "0[b x] 1[n A] 0[n x]");
  EXPECT_EQ(phones(0, "stress"), "b x n(1) A(1) n x");

  ASSERT_EQ(setSyllableKeyUnlessZero(p, a, b, zero), kProcSuccess);
  EXPECT_EQ(syllables(0), "0[b x] 1[n A] 0[n x]");
  MarkCell c = at(0, 4), d = wordEnd(0);
  ASSERT_EQ(setSyllableKeyUnlessZero(p, c, d, two), kProcSuccess);
  EXPECT_EQ(syllables(0), "0[b x] 1[n A] 2[n x]");

  // Over the first vowel alone: widened to its syllable, which is replaced by one token.
  MarkCell v = at(0, 1), w = at(0, 2);
  ASSERT_EQ(insertSyllableOverVowel(p, v, w, two), kProcSuccess);
  EXPECT_EQ(syllables(0), "2[b x] 1[n A] 2[n x]");
  EXPECT_TRUE(stackAtBase(p));
}

TEST_F(PhoneSyllableProceduresTest, AStoredPatternStressesTheRootFromItsLastVowelLeftwards) {
  struct Case {
    const char* layout;
    int rootPhones;  // the root ends after this many phones
    std::int32_t pattern;
    const char* syllables;
  } cases[] = {
      // The lowest digit belongs to the syllable of the root's last vowel; 0 leaves a syllable.
      {".0 b A .2 n A .0 n x", 6, 201, "2[b A] 2[n A] 1[n x]"},
      {".0 b A .2 n A .0 n x", 6, 10, "0[b A] 1[n A] 0[n x]"},
      // "acknowledg" [10] before -ing: the pattern stays on the root.
      {"|root .0 x k .0 n a@ .0 l X J |suf .0 I G", 7, 10, "0[x k] 1[n a@] 0[l X J] 0[I G]"},
      {".0 b A .0 n A", 4, 0, "0[b A] 0[n A]"},
  };
  for (const Case& c : cases) {
    draw("banana", {c.layout});
    onWord(0);
    p.exceptionStressPattern.value = c.pattern;
    MarkCell a = wordStart(0), b = at(0, c.rootPhones);
    EXPECT_EQ(applyExceptionStressPattern(p, a, b), kProcSuccess);
    EXPECT_EQ(syllables(0), c.syllables) << c.pattern;
    EXPECT_EQ(p.exceptionStressPattern.value, 0);
  }
}

TEST_F(PhoneSyllableProceduresTest, DigitsComeOffThePatternFromTheRight) {
  struct Case {
    std::int32_t pattern, digit, rest;
  } cases[] = {{201, 1, 20}, {10, 0, 1}, {7, 7, 0}, {0, 0, 0}, {-12, -2, -1}};
  for (const Case& c : cases) {
    LongCell pattern(c.pattern), digit(99);
    EXPECT_EQ(popLastDigit(p, pattern, digit), kProcSuccess);
    EXPECT_EQ(digit.value, c.digit) << c.pattern;
    EXPECT_EQ(pattern.value, c.rest) << c.pattern;
  }
  LongCell a(-7), b(3), r, zero(0);
  EXPECT_EQ(remainderOf(p, a, b, r), kProcSuccess);
  EXPECT_EQ(r.value, -1);
  EXPECT_EQ(remainderOf(p, a, zero, r), kProcSuccess);
  EXPECT_EQ(r.value, 0);
}

}  // namespace
}  // namespace miravel::tts::test
