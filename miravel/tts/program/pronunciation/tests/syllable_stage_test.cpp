// The syllable stage: where the boundaries go inside morph groups, the keys the tokens get, and the
// onset search at the word's start.
#include <string>
#include <vector>

#include "miravel/tts/program/keys.h"
#include "miravel/tts/program/pronunciation/syllable_stage.h"
#include "miravel/tts/runtime/primitives.h"
#include "pronunciation_fixture.h"

namespace miravel::tts::test {
namespace {

class SyllableStageTest : public PronunciationFixture {
 protected:
  // Runs the stage on word i as the pipeline does: the word's marks set, morphStartMark where the
  // letter-to-sound stage leaves it (the word's end).
  void syllabify(int i, std::int16_t prefixCount = 0) {
    onWord(i);
    p.prefixCount.value = prefixCount;
    p.morphStartMark = wordEnd(i);
    MarkCell a = wordStart(i), b = wordEnd(i);
    EXPECT_EQ(pronStageSyllables(p, a, b), kProcSuccess);
    EXPECT_TRUE(stackAtBase(p));
  }
  int syllableTokens() {
    int n = 0;
    for (SyncNode* at = p.work->chartStart; at; at = at->chainNext)
      n += at->takesPart(kStreamSyllable) && at->fwd[kStreamSyllable] && !at->fwd[kStreamSyllable]->isSync;
    return n;
  }
};

TEST_F(SyllableStageTest, BoundariesFallBeforeTheOnsetOfEachVowel) {
  struct Case {
    const char* layout;
    std::int16_t prefixCount;
    const char* syllables;
    int count;  // syllableCount afterwards
  } cases[] = {
      {"k A t", 0, "1[k A t]", 1},                             // one vowel: one token over the group, 1
      {"h @ p i", 0, "0[h @] 0[p i]", 2},                      // the group's start, then one consonant
      {"m I s t R", 0, "0[m I] 0[s t R]", 2},                  // s and a voiceless stop
      {"A s t r o", 0, "0[A] 0[s t r o]", 2},                  // s, a voiceless stop and a liquid
      {"A t l @ s", 0, "0[A t] 0[l @ s]", 2},                  // t l is no onset: one consonant
      {"A s r e", 0, "0[A s] 0[r e]", 2},                      // s r is no onset
      {"A f l o", 0, "0[A] 0[f l o]", 2},                      // a voiceless fricative and a liquid
      {"A b r o", 0, "0[A] 0[b r o]", 2},                      // a stop and a liquid
      {"A T l o", 0, "0[A T] 0[l o]", 2},                      // T l is no onset
      {"A k y u", 0, "0[A] 0[k y u]", 2},                      // a consonant and y
      {"A l y u", 0, "0[A l] 0[y u]", 2},                      // a liquid and y: y alone
      {"A I", 0, "0[A] 0[I]", 2},                              // two vowels in a row
      {"|root k A t |root b c t", 0, "1[k A t] 0[b c t]", 2},  // a compound: 1 while one vowel was seen
      {"|root w c k |suf:ing I G", 0, "0[w c] 0[k I G]", 2},   // a root with its suffix is one group
      {"|pre r i |root d u", 1, "1[r i] 0[d u]", 2},           // a counted prefix is a group of its own
      {"|pre r i |root d u", 0, "1[d u]", 1},                  // an uncounted one is not syllabified
      {"|pre H n |pre s t l a |root k A t", 2, "1[H n] 0[s t l a] 0[k A t]", 3},  // back to a prefix's end
      {"|suf s", 0, "", 0},                                                       // no root, no prefix: no syllables
      // A GAP joins two pieces of a stored pronunciation; the onset search passes over it.
      {"n GAP u z", 0, "1[n GAP u z]", 1},     // the consonant before it opens the vowel's syllable
      {"E GAP r o", 0, "0[E GAP] 0[r o]", 2},  // a consonant after it: one consonant as before
      {"h i GAP r A f", 0, "0[h i GAP] 0[r A f]", 2},
      {"s t GAP r o", 0, "1[s t GAP r o]", 1},  // a whole run before the first vowel
      {"E GAP o", 0, "0[E GAP] 0[o]", 2},       // two vowels: the boundary right before the second
  };
  for (const Case& c : cases) {
    draw("word", {c.layout});
    syllabify(0, c.prefixCount);
    EXPECT_EQ(syllables(0), c.syllables) << c.layout;
    EXPECT_EQ(p.syllableCount.value, c.count) << c.layout;
  }
}

TEST_F(SyllableStageTest, TheOnsetSearchStaysInsideTheWord) {
  // A prefix at the word's start whose first phone is a vowel: the consonant that ends the word
  // before is not read as its onset.
  draw("cat untie", {"k A t", "|pre H n |root t Y"});
  syllabify(0);
  syllabify(1, 1);
  EXPECT_EQ(syllables(0), "1[k A t]");
  EXPECT_EQ(syllables(1), "1[H n] 0[t Y]");
}

TEST_F(SyllableStageTest, AGroupWhoseStartIsNoBoundaryFillsEveryGapUpToTheChartStart) {
  // The second word's phones begin after its first letter (a silent h), so its root's start is no node
  // of the phone stream and its first syllable begins right of it: the leftward walk passes the start
  // and fills the stretches without a syllable token, between the words and before the first.
  draw("cat hat", {"k A t"});
  SyncNode* afterH = chart->node(5);
  ASSERT_EQ(runProcedure(p,
                         [&](RuleFrame&) {
                           static constexpr auto kAt = keys::phones("A t");
                           setSpan(p, mark(afterH), wordEnd(1));
                           return replaceKeys(p, kStreamPhone, kAt.count, kAt.data(), 0) == 0 ? kProcSuccess
                                                                                              : kProcFailure;
                         }),
            kProcSuccess);
  syllabify(0);
  EXPECT_EQ(syllableTokens(), 1);
  syllabify(1);
  EXPECT_EQ(syllables(1), "1[A t]");
  EXPECT_EQ(syllableTokens(), 4);  // "cat", "at", the blank and h between them, and before "cat"
}

TEST_F(SyllableStageTest, AWordWithoutMorphsGetsNoSyllables) {
  draw("no", {"n o"});
  MarkCell a = wordStart(0), b = wordEnd(0);
  ASSERT_EQ(runProcedure(p,
                         [&](RuleFrame&) {
                           setSpan(p, a, b);
                           return deleteSpan(p, kStreamMorph, 0) == 0 ? kProcSuccess : kProcFailure;
                         }),
            kProcSuccess);
  syllabify(0);
  EXPECT_EQ(syllables(0), "");
  EXPECT_EQ(syllableTokens(), 0);
}

}  // namespace
}  // namespace miravel::tts::test
