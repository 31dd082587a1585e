// The exception lists on words as the pronunciation stages hand them over: stored phones, stress patterns,
// origin variants, probe mode and the house rule.
#include "miravel/tts/program/exceptions/exception_lists.h"
#include "miravel/tts/program/names.h"
#include "miravel/tts/runtime/primitives.h"
#include "set_fixture.h"

namespace miravel::tts::test {
namespace {

using ListSet = int (*)(RuleProgram&, MarkCell&, MarkCell&);

class ExceptionListsTest : public SetFixture {
 protected:
  struct Case {
    ListSet set;
    const char* word;
    int result;
    const char* phones;
    std::int32_t pattern = 0;
    std::int16_t origin = 0;
  };

  void check(const Case& c) {
    drawn(c.word);
    MarkCell start = mark(chart().wordStart(0)), end = mark(chart().wordEnd(0));
    p.exceptionStressPattern.value = 0;
    p.originClass.value = 0;
    EXPECT_EQ(c.set(p, start, end), c.result) << c.word;
    EXPECT_EQ(phones(start, end), c.phones) << c.word;
    EXPECT_EQ(p.exceptionStressPattern.value, c.pattern) << c.word;
    EXPECT_EQ(p.originClass.value, c.origin) << c.word;
    EXPECT_TRUE(stackAtBase(p)) << c.word;
    EXPECT_FALSE(ruleHasError(p)) << c.word;
  }

  // Draws the word's morphs: a root over its first `root` letters and a suffix over the rest.
  void rootAndSuffix(int root) {
    MarkCell a = mark(chart().node(0)), b = mark(chart().node(root)), e = mark(chart().wordEnd(0));
    runProcedure(p, [&](RuleFrame&) {
      ShortCell rootKey(static_cast<std::int16_t>(names::value<"morph", "name", "root">));
      ShortCell sufKey(static_cast<std::int16_t>(names::value<"morph", "name", "suf">));
      setSpan(p, a, b);
      insertValueToken(p, kStreamMorph, rootKey, 0);
      setSpan(p, b, e);
      insertValueToken(p, kStreamMorph, sufKey, 0);
      return kProcSuccess;
    });
  }
};

constexpr int ok = kProcSuccess, no = kProcFailure;

TEST_F(ExceptionListsTest, StoredPronunciationsAndPatterns) {
  const Case cases[] = {
      {priorityExceptionRuleSet, "favorite", ok, "f e v r Xx t"},
      {priorityExceptionRuleSet, "favourite", ok, "f e v r Xx t"},  // variant spellings share the rule
      {priorityExceptionRuleSet, "automobile", ok, "c t x m x b i l", 2001},
      {priorityExceptionRuleSet, "milieu", ok, "m I l y U", 21},
      {priorityExceptionRuleSet, "allahs", no, ""},  // exact match only
      {exceptionRuleSetAC, "chow", ok, "C W"},
      {exceptionRuleSetAC, "ciao", ok, "C W"},
      {exceptionRuleSetAC, "czar", ok, "z a r"},
      {exceptionRuleSetAC, "tsar", ok, "z a r"},
      {exceptionRuleSetAC, "abalone", ok, "A b x l o n i", 2010},
      {exceptionRuleSetAC, "acknowledg", ok, "Xx k n a@ l X J", 10},
      {exceptionRuleSetDF, "fiancee", ok, "f i a@ n s e", 12},
      {exceptionRuleSetGO, "hour", ok, "W R", 10},
      {exceptionRuleSetGO, "how", ok, "h W"},
      {exceptionRuleSetGO, "house", ok, "h W s"},  // at the end of the word
      {exceptionRuleSetUZ, "two", ok, "t u"},
      {exceptionRuleSetUZ, "to", ok, "t u"},
      {personNameRuleSet, "laplante", ok, "l x p l A n t", 0, 3},  // the French origin variant
      {placeNameRuleSet, "regnier", ok, "r E n y e", 0, 3},
      {placeNameRuleSet, "hawai'i", ok, "h x w Y i", 12},
      {functionWordExceptionRuleSet, "however", ok, "h W E v x r", 210},
      {functionWordExceptionRuleSet, "o'clock", ok, "x k l a k", 1},
      {functionWordExceptionRuleSet, "street", no, ""},
  };
  for (const Case& c : cases) check(c);
}

// Rules the program gives no pronunciation for are taken from the pronouncing dictionary, in the same
// form; those the dictionary does not have (British places, stems, run-together names, rare words) are
// written by hand, so every key of the lists has an entry.
TEST_F(ExceptionListsTest, DerivedAndHandMadeEntries) {
  const Case cases[] = {
      {exceptionRuleSetAC, "aisle", ok, "Y l"},
      {exceptionRuleSetGO, "island", ok, "Y l x n d", 10},
      {exceptionRuleSetST, "said", ok, "s E d"},
      {personNameRuleSet, "aaron", ok, "E r x n", 10},
      {placeNameRuleSet, "keighley", ok, "k i T l i", 10},
      {personNameRuleSet, "gerhardtgephardt", ok, "g E r h a r t g E p h a r t", 1020},
      {exceptionRuleSetAC, "buddh", ok, "b u d"},           // a stem: buddha, buddhist
      {exceptionRuleSetDF, "footsy", ok, "f U t s i", 10},  // the second key of its rule
      {exceptionRuleSetST, "siesta", ok, "s i E s t x", 10},
      {exceptionRuleSetST, "sinew", ok, "s I n y u", 10},
      {exceptionRuleSetUZ, "valise", ok, "v x l i s", 1},
      {exceptionRuleSetUZ, "waistcoat", ok, "w e s t k o t", 12},
      {exceptionRuleSetUZ, "umlaut", ok, "U m l W t", 10},
      {exceptionRuleSetUZ, "xray", ok, "E k s r e", 12},
  };
  for (const Case& c : cases) check(c);
  // Probe mode finds a hand-made entry and changes nothing.
  p.exceptionLookupOnly.value = 1;
  check({placeNameRuleSet, "keighley", ok, ""});
}

TEST_F(ExceptionListsTest, ProbeModeOnlyAnswers) {
  p.exceptionLookupOnly.value = 1;
  check({priorityExceptionRuleSet, "automobile", ok, "", 0});
  check({personNameRuleSet, "laplante", ok, "", 0, 0});
  written("Allah");  // letter case is part of the key
  MarkCell start = mark(chart().wordStart(0)), end = mark(chart().wordEnd(0));
  EXPECT_EQ(priorityExceptionRuleSet(p, start, end), no);
}

TEST_F(ExceptionListsTest, HouseBeforeASuffix) {
  struct Case {
    const char* word;
    int root;  // letters of the root morph; 0: the word is one root
    const char* phones;
  } cases[] = {
      {"houses", 5, "h W z"},    {"houseed", 5, "h W z"},  // stems as the suffix analysis leaves them
      {"houseing", 5, "h W z"},  {"houseer", 5, "h W z"},
      {"housex", 5, "h W s"},     // a suffix morph whose letters are none of those
      {"houseboat", 0, "h W s"},  // a root follows
  };
  for (const Case& c : cases) {
    drawn(c.word);
    if (c.root) rootAndSuffix(c.root);
    MarkCell start = mark(chart().node(0)), end = mark(chart().node(5));
    EXPECT_EQ(exceptionRuleSetGO(p, start, end), ok) << c.word;
    EXPECT_EQ(phones(start, end), c.phones) << c.word;
  }
}

}  // namespace
}  // namespace miravel::tts::test
