// The stress placement procedures: the inserted value, placements from the root's end and their
// companion stresses, pattern codes, lowering, the heavy-syllable test and the letters that begin a root.
#include "miravel/tts/program/pronunciation/stress_placement.h"
#include "stress_fixture.h"

namespace miravel::tts::test {
namespace {

class StressPlacementTest : public StressFixture {
 protected:
  void SetUp() override {
    StressFixture::SetUp();
    p.primaryStressPlaced.value = 0;
  }
  std::string fromEnd(const std::string& word, int value, int back, bool alt = false, int rootIndex = 0) {
    drawWord(word);
    onRoot(0, rootIndex);
    ShortCell k(static_cast<std::int16_t>(value)), n(static_cast<std::int16_t>(back));
    EXPECT_EQ(alt ? stressSyllableFromEndAlt(p, k, n) : stressSyllableFromEnd(p, k, n), kProcSuccess);
    return stress();
  }
  // The k-th syllable boundary of word 0 (0: its start).
  MarkCell syllableBoundary(int k) {
    for (SyncNode* n = words[0].start; n; n = n->chainNext)
      if (n->takesPart(kStreamSyllable) && n->fwd[kStreamSyllable] && !n->fwd[kStreamSyllable]->isSync && k-- == 0)
        return mark(n);
    return mark(words[0].end);
  }
};

TEST_F(StressPlacementTest, AnInsertedStressIsSecondaryOnceTheMainOneStands) {
  for (int value : {1, 0}) {
    drawWord("|root .0 d=d E=e .0 m=m x=o");
    p.primaryStressPlaced.value = 1;
    MarkCell a = mark(words[0].start), b = syllableBoundary(1);
    ShortCell v(static_cast<std::int16_t>(value));
    EXPECT_EQ(insertStressedSyllable(p, a, b, v), kProcSuccess);
    EXPECT_EQ(stress(), "2 0") << value;
  }
}

TEST_F(StressPlacementTest, PlacementsFromTheRootsEnd) {
  // (2, 0) on a root whose last syllable is its second: that one 2, the first 1.
  EXPECT_EQ(fromEnd("|root .0 k=c @=a .0 n=n u=oe", 2, 0), "1 2");
  // (1, 1) on a two-syllable root after two prefix syllables: the root's first is stressed, and the
  // other value goes into the prefixes: to the syllable two before the root when the one before it is
  // heavy ("in" before "t e r"), else to the one before that.
  EXPECT_EQ(fromEnd("|pre .0 I=i n=n .0 t=t R=er |root .0 k=c A=o .0 m=m x=a", 1, 1), "2 0 1 0");
  // (1, 2) on a three-syllable root: the antepenult, made firm at 1.
  EXPECT_EQ(fromEnd("|root .0 k=c @=a .0 n=n x=a .0 d=d x=a", 1, 2), "1 0 0");
  // A count beyond the word's syllables stops at its first syllable, never an empty span.
  EXPECT_EQ(fromEnd("|root .0 k=c @=a .0 n=n x=a", 1, 5), "1 0");
  // With a main stress already placed, the firm value is 2.
  drawWord("|root .0 k=c @=a .0 n=n x=a .0 d=d x=a");
  onRoot(0);
  p.primaryStressPlaced.value = 1;
  ShortCell one(1), three(3);
  stressSyllableFromEnd(p, one, three);
  EXPECT_EQ(stress(), "2 0 0");
  p.primaryStressPlaced.value = 0;
  // Alt (2, 0): the last syllable 2, the syllable two before it 1.
  EXPECT_EQ(fromEnd("|root .0 d=d E=e .0 m=m x=o .0 k=c r=r @=a t=t", 2, 0, true), "1 0 2");
  // Alt (1, 1) on a two-syllable root: nothing two places before it.
  EXPECT_EQ(fromEnd("|root .0 k=c @=a .0 n=n x=a", 1, 1, true), "1 0");
}

TEST_F(StressPlacementTest, PatternCodesAndLowering) {
  struct Case {
    int code;
    const char* stress;
  } cases[] = {{1, "1 0"}, {2, "0 1"}, {3, "1 2"}, {4, "2 1"}, {7, "0 0"}};
  for (const Case& c : cases) {
    drawWord("|root .0 r=r E=e .0 k=c R=or d=d");
    onRoot(0);
    MarkCell unused;
    ShortCell code(static_cast<std::int16_t>(c.code));
    EXPECT_EQ(stressByPatternCode(p, unused, code), kProcSuccess);
    EXPECT_EQ(stress(), c.stress) << c.code;
  }
  drawWord("|root .1 r=r E=e .2 k=c R=or d=d");
  MarkCell first = syllableBoundary(0), second = syllableBoundary(1);
  EXPECT_EQ(demoteSyllable(p, first), kProcFailure);  // never a 1
  EXPECT_EQ(demoteSyllable(p, second), kProcSuccess);
  EXPECT_EQ(stress(), "1 0");
}

TEST_F(StressPlacementTest, TheHeavySyllableTest) {
  struct Case {
    const char* word;
    int expected;
  } cases[] = {
      {"|root .0 m=m I=i .0 s=s t=t I=i k=c", kProcSuccess},  // "st": two different consonants
      {"|root .0 m=m I=i .0 s=ss I=i v=ve", kProcFailure},    // "ss": the vowel rules, short I
      {"|root .0 m=m o=o .0 s=ss I=i v=ve", kProcSuccess},    // "ss" after a long o
      {"|root .0 m=m I=i .0 s=s t=t i=y", kProcFailure},      // "sty": the vowel rules
      {"|root .0 m=m o=o .0 r=rr o=ow", kProcFailure},        // o before r and a vowel ("rr" leaves it to them)
      {"|root .0 k=c A=a .0 i=i n=n", kProcFailure},          // two vowels meet
      // One consonant letter before a vowel, a stop and a liquid, a consonant and h: none closes the
      // syllable; the vowel rules decide (short I, E: light; a long o: heavy).
      {"|root .0 p=p I=i .0 n=n i=y", kProcFailure},
      {"|root .0 s=s I=i .0 b=b x=le", kProcFailure},
      {"|root .0 E=e .0 f=ph x=a n=n t=t", kProcFailure},
      {"|root .0 p=p o=o .0 l=l o=o", kProcSuccess},
  };
  for (const Case& c : cases) {
    drawWord(c.word);
    MarkCell m = syllableBoundary(1);
    EXPECT_EQ(testHeavySyllable(p, m), c.expected) << c.word;
  }
}

TEST_F(StressPlacementTest, TheLettersThatBeginARoot) {
  struct Case {
    const char* word;
    int expected;
  } cases[] = {
      {"|root .0 k=c x=o n=n .0 t=t E=e n=n t=t", kProcSuccess},  // con
      {"|root .0 s=s x=u .0 p=pp l=l Y=y", kProcFailure},         // su and a doubled consonant
      {"|root .0 s=s x=u .0 p=p R=er b=b", kProcSuccess},         // su and one consonant
      {"|root .0 m=m A=a .0 n=n i=y", kProcFailure},
  };
  for (const Case& c : cases) {
    drawWord(c.word);
    onRoot(0);
    EXPECT_EQ(testLetterRun(p), c.expected) << c.word;
  }
}

}  // namespace
}  // namespace miravel::tts::test
