// Rule set 5 on words of sentences as the word rules see them: stored phones and patterns by neighbour
// and stress.
#include "miravel/tts/program/exceptions/context_words.h"
#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/names.h"
#include "miravel/tts/runtime/primitives.h"
#include "set_fixture.h"

namespace miravel::tts::test {
namespace {

// Each test draws a short sentence, hands one word's marks to contextWordRuleSet and compares
// three things with what is expected: the answer, the phones left over the word, and
// exceptionStressPattern. Table rows go through check(), which also requires that the rule stack
// is back at its base and that no rule error is set. Two tests do without check(), because they
// need state that a row cannot carry: the type of the phrase under phraseStartMark, and the
// exceptionLookupOnly flag. That state has to be in place after the sentence is drawn and before
// the set is called.
class ContextWordsTest : public SetFixture {
 protected:
  struct Case {
    // Braces after a word give it fields before the set runs, as in was{subcat=be}; neighbours
    // need them because only the tested word is handed to the set.
    const char* sentence;
    int word;  // the word handed to the set
    int result;
    const char* phones;    // the phones over the word afterwards
    std::int32_t pattern;  // stressPattern afterwards (0 before the call)
  };

  void check(const Case& c) {
    SentenceChart& s = drawn(c.sentence);
    MarkCell start = mark(s.wordStart(c.word)), end = mark(s.wordEnd(c.word));
    // Cleared for each row, so that a row expecting 0 cannot read the pattern of the row before
    // it, such as the 210 of francisco just ahead of sinn fein.
    p.exceptionStressPattern.value = 0;
    EXPECT_EQ(contextWordRuleSet(p, start, end), c.result) << c.sentence;
    // The phones are read between new marks on the word's own bounds, so the comparison does not
    // depend on where start and end stand after the call.
    EXPECT_EQ(phones(mark(s.wordStart(c.word)), mark(s.wordEnd(c.word))), c.phones) << c.sentence;
    EXPECT_EQ(p.exceptionStressPattern.value, c.pattern) << c.sentence;
    EXPECT_TRUE(stackAtBase(p)) << c.sentence;
    EXPECT_FALSE(ruleHasError(p)) << c.sentence;
  }
};

constexpr int ok = kProcSuccess, no = kProcFailure;

// Most keys come in pairs that differ only in a neighbour: lima is "l Y m x" before bean and "l i
// m x" alone. A row that expects failure also expects no phones and pattern 0, so a refused word
// must be left unwritten.
TEST_F(ContextWordsTest, PhonesByTheNeighbouringWords) {
  const Case cases[] = {
      {"San Francisco", 1, ok, "f r Xx n s I s k o", 10},
      {"francisco", 0, ok, "f r A n s I s k o", 210},
      {"sinn fein", 0, ok, "S I n", 0},
      {"sinn", 0, no, "", 0},  // sinn without fein is looked up elsewhere
      {"sinn fein", 1, ok, "f e n", 0},
      {"fein", 0, ok, "f Y n", 0},
      {"des moines", 0, ok, "d x", 0},
      {"des anges", 0, ok, "d E z", 0},
      {"des gens", 0, ok, "d e", 0},
      {"en route", 0, ok, "a n", 0},
      {"en bloc", 0, ok, "E n", 0},
      {"lima bean", 0, ok, "l Y m x", 0},
      {"lima", 0, ok, "l i m x", 0},
      {"jean-paul", 0, ok, "Z c n", 0},
      {"jean", 0, ok, "J i n", 0},
      {"bon voyage", 1, ok, "v O a Z", 21},
      {"voyage", 0, ok, "v O x J", 0},
      {"hereafter", 0, ok, "h i GAP r Aa f t x r", 0},  // two pieces with a GAP between
      {"hereof", 0, ok, "h i GAP r H@ v", 1},
      {"hereupon", 0, ok, "h i r x p a@ n", 100},
      {"always", 0, ok, "c l w X z", 0},
      {"thereby", 0, ok, "D e r b Y", 11},
      {"whatever", 0, ok, "w H F GAP E v x r", 0},
      {"downstairs{category=adj} room", 0, ok, "d W n s t e r z", 12},
      {"went downstairs", 1, ok, "d W n s t e r z", 21},
      {"street", 0, no, "", 0},  // no key
  };
  for (const Case& c : cases) check(c);
}

// The drawn stress_level alone picks the variant. Phones and pattern can vary separately:
// ourselves has the same phones at -2 and at 0, but pattern 1 at the first and 21 at the second.
TEST_F(ContextWordsTest, ReflexivesByTheirStress) {
  const Case cases[] = {
      {"himself{stress_level=-2}", 0, ok, "h X m s E l f", 1},
      {"himself{stress_level=3}", 0, ok, "h I m s E l f", 0},
      {"itself{stress_level=-1}", 0, ok, "X t s E l f", 1},
      {"herself{stress_level=-2}", 0, ok, "h R s E l f", 1},
      {"herself{stress_level=3}", 0, ok, "h R s E l f", 0},
      {"ourselves{stress_level=-2}", 0, ok, "W R s E l v z", 1},
      {"ourselves{stress_level=0}", 0, ok, "W R s E l v z", 21},
  };
  for (const Case& c : cases) check(c);
}

// Three pronunciations are told apart. The "s t" ending needs a form of be before the word and an
// infinitive to after it, and a not in between does not break this. Without the to, "be supposed"
// falls back to "z d"; as an adjective before a noun the word gets the extra X.
TEST_F(ContextWordsTest, SupposedByWhatSurroundsIt) {
  const Case cases[] = {
      {"be supposed", 1, ok, "s x p o z d", 0},
      {"was{subcat=be} supposed to{subcat=inf} go", 1, ok, "s x p o s t", 0},
      {"was{subcat=be} not{category=not} supposed to{subcat=inf} go", 2, ok, "s x p o s t", 0},
      {"a supposed{category=adj} fact{category=noun}", 1, ok, "s x p o z X d", 0},
      {"he supposed so", 1, ok, "s x p o z d", 0},
  };
  for (const Case& c : cases) check(c);
}

// The phrase is the one the word-analysis driver puts phraseStartMark on.
TEST_F(ContextWordsTest, SupposedBeforeAnInfinitiveInAQuestion) {
  // Both rounds use the same words and differ only in the phrase type, so a difference in the
  // phones can come from nothing else.
  for (const char* type : {"?", "."}) {
    SentenceChart& s = drawn("you supposed to{subcat=inf} go");
    MarkCell phraseStart = mark(s.phraseStart(0)), phraseEnd = mark(s.phraseEnd(0));
    runProcedure(p, [&](RuleFrame&) {
      setSpan(p, phraseStart, phraseEnd);
      const StreamDesc& phr = p.stream(kStreamIntonPhr);
      // The field is written by value index, so the index is looked up by comparing the stream's
      // value names with the wanted type.
      for (int v = 0; v < phr.fields[chart::kPhraseType].valueCount; ++v)
        if (std::string(phr.fields[chart::kPhraseType].valueNames[v]) == type)
          setEnumFieldInSpan(p, kStreamIntonPhr, chart::kPhraseType, v, 0);
      return kProcSuccess;
    });
    assignMark(p, p.phraseStartMark, phraseStart);
    MarkCell start = mark(s.wordStart(1)), end = mark(s.wordEnd(1));
    EXPECT_EQ(contextWordRuleSet(p, start, end), kProcSuccess);
    EXPECT_EQ(phones(start, end), std::string(type) == "?" ? "s x p o s t" : "s x p o z d") << type;
  }
}

TEST_F(ContextWordsTest, TheGhostTOfWhateverAndProbeMode) {
  SentenceChart& s = drawn("whatever");
  MarkCell start = mark(s.wordStart(0)), end = mark(s.wordEnd(0));
  ASSERT_EQ(contextWordRuleSet(p, start, end), kProcSuccess);
  TokenNode* f = nullptr;
  // A node may have no part in the phone stream, and its forward link may lead to another sync
  // node, so both are ruled out before the link is read as a token. The walk stops at the first
  // match.
  for (SyncNode* n = s.wordStart(0); n && !f; n = n->chainNext)
    if (n->takesPart(kStreamPhone) && n->fwd[kStreamPhone] && !n->fwd[kStreamPhone]->isSync &&
        fieldGet(p.stream(kStreamPhone), 0, asToken(n->fwd[kStreamPhone])->record) == 5)  // F
      f = asToken(n->fwd[kStreamPhone]);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(fieldGet(p.stream(kStreamPhone), names::field<"phone", "diaph_ghost">, f->record),
            (names::value<"phone", "diaph_ghost", "+t">));

  // While the word analysis only asks whether the word is a key, nothing is written.
  SentenceChart& probe = drawn("San Francisco");
  const std::string chart = chartDump(p);
  // Set only after the first half has checked written phones, since nothing in this test clears
  // the flag again. The answer must still tell a key from a word that is none.
  p.exceptionLookupOnly.value = 1;
  p.exceptionStressPattern.value = 0;
  MarkCell a = mark(probe.wordStart(1)), b = mark(probe.wordEnd(1));
  EXPECT_EQ(contextWordRuleSet(p, a, b), kProcSuccess);
  EXPECT_EQ(chartDump(p), chart);
  EXPECT_EQ(p.exceptionStressPattern.value, 0);
  MarkCell c = mark(probe.wordStart(0)), d = mark(probe.wordEnd(0));
  EXPECT_EQ(contextWordRuleSet(p, c, d), kProcFailure);  // san is no key of this set
}

}  // namespace
}  // namespace miravel::tts::test
