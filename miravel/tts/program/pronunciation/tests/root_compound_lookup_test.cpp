// Root and compound lookup: which stems split where, and how the two parts are looked up.
#include <set>
#include <string>
#include <vector>

#include "miravel/tts/program/exceptions/services.h"
#include "miravel/tts/program/pronunciation/root_compound_lookup.h"
#include "miravel/tts/program/word.h"
#include "miravel/tts/program/wordclass/services.h"
#include "pronunciation_fixture.h"

namespace miravel::tts::test {
namespace {

using SpanDouble = ScopedDouble<int(RuleProgram&, MarkCell&, MarkCell&)>;
using Step = ScopedDouble<int(RuleProgram&)>;

class RootCompoundLookupTest : public PronunciationFixture {
 protected:
  // What the lookup asks of the word rules, in order: "root:LETTERS" for a root morph put over a part,
  // "lookup:LETTERS", "plural", "er", "ing".
  std::vector<std::string> calls;
  std::set<std::string> known;       // the parts a dictionary knows
  std::set<std::string> strippable;  // the strip procedures that find their suffix

  SpanDouble roots{wordclass::insertRootMorph, [this](RuleProgram& q, MarkCell& a, MarkCell& b) {
                     calls.push_back("root:" + inpLetters(q, markNode(q, a), markNode(q, b)));
                     return kProcSuccess;
                   }};
  SpanDouble lookups{wordclass::lookupMorphPronunciation, [this](RuleProgram& q, MarkCell& a, MarkCell& b) {
                       std::string part = inpLetters(q, markNode(q, a), markNode(q, b));
                       calls.push_back("lookup:" + part);
                       return known.count(part) ? kProcSuccess : kProcFailure;
                     }};
  Step plural = strip(wordclass::stripPluralSuffix, "plural");
  Step er = strip(wordclass::stripErSuffix, "er");
  Step ing = strip(wordclass::stripIngSuffix, "ing");

  Step strip(Service<int(RuleProgram&)>& entry, const char* name) {
    return Step(entry, [this, name](RuleProgram&) {
      calls.push_back(name);
      return strippable.count(name) ? kProcSuccess : kProcFailure;
    });
  }
  // The stem is the whole word.
  void stem(const char* word) {
    calls.clear();
    draw(word);
    onWord(0);
    p.morphStartMark = wordStart(0);
    p.morphEndMark = wordEnd(0);
    p.rootSplitAllowed.value = 1;
    p.rootLookupState.value = 1;
  }
};

TEST_F(RootCompoundLookupTest, ASecondPartSplitsTheStemBeforeIt) {
  struct Case {
    const char* word;
    int result;
    std::vector<std::string> calls;
  } cases[] = {
      {"lighthouse", kProcSuccess, {"root:house", "lookup:light", "plural", "er", "ing", "root:light"}},
      {"snowflake", kProcSuccess, {"root:flake", "lookup:snow", "plural", "er", "ing", "root:snow"}},  // not "lake"
      {"boot", kProcFailure, {}},         // four letters are never split
      {"thermometer", kProcFailure, {}},  // a stem that is never split, though "meter" is a second part
      {"schaway", kProcFailure, {}},      // the first match leaves consonants alone: no later one is tried
      {"zzzzzzzz", kProcFailure, {}},
  };
  for (const Case& c : cases) {
    stem(c.word);
    EXPECT_EQ(tryCompoundSplit(p), c.result) << c.word;
    EXPECT_EQ(calls, c.calls) << c.word;
    EXPECT_EQ(p.rootLookupState.value, c.result == kProcSuccess ? 2 : 1) << c.word;
    EXPECT_TRUE(stackAtBase(p));
  }
  stem("lighthouse");
  p.rootSplitAllowed.value = 0;
  EXPECT_EQ(tryCompoundSplit(p), kProcFailure);
  EXPECT_TRUE(calls.empty());
}

TEST_F(RootCompoundLookupTest, TheCompoundRuleSetIsAskedFirst) {
  std::vector<std::string> asked;
  SpanDouble set6(exceptions::compoundWordRuleSet, [&](RuleProgram& q, MarkCell& a, MarkCell& b) {
    asked.push_back(inpLetters(q, markNode(q, a), markNode(q, b)));
    return kProcSuccess;  // as the set does when it knows the stem (its action splits it)
  });
  stem("lighthouse");
  EXPECT_EQ(tryCompoundSplit(p), kProcSuccess);
  EXPECT_EQ(asked, std::vector<std::string>{"lighthouse"});  // the set takes the whole stem
  EXPECT_TRUE(calls.empty());
}

TEST_F(RootCompoundLookupTest, AFirstPartOrAnInnerCapitalSplitsTheStemAfterIt) {
  struct Case {
    const char* word;
    int result;
    const char* right;  // the root put over the right part ("" when nothing split)
    const char* left;
  } cases[] = {
      {"earthwork", kProcSuccess, "work", "earth"},  // the longest first part: "earth", not "ear"
      {"cornerstone", kProcSuccess, "stone", "corner"},
      {"waterfall", kProcSuccess, "fall", "water"},
      {"MacArthur", kProcSuccess, "arthur", "mac"},
      {"McArthur", kProcFailure, "", ""},  // one lower-case letter before the capital
      {"MacDNA", kProcFailure, "", ""},    // the capital needs two lower-case letters after it
      {"watery", kProcFailure, "", ""},    // "water" leaves fewer than three letters
      {"airs", kProcFailure, "", ""},
  };
  for (const Case& c : cases) {
    stem(c.word);
    EXPECT_EQ(tryRootLookup(p), c.result) << c.word;
    std::vector<std::string> roots;
    for (const std::string& call : calls)
      if (call.starts_with("root:")) roots.push_back(call.substr(5));
    if (c.result == kProcSuccess) {
      EXPECT_EQ(roots, (std::vector<std::string>{c.right, c.left})) << c.word;
    } else {
      EXPECT_TRUE(roots.empty()) << c.word;
    }
  }
}

TEST_F(RootCompoundLookupTest, TheLeftPartIsLookedUpThenStrippedOfItsSuffix) {
  // The right part becomes a root; the left part is the one looked up and stripped.
  struct Case {
    std::set<std::string> known, strippable;
    std::vector<std::string> calls;
  } cases[] = {
      {{"black"}, {}, {"root:birds", "lookup:black"}},
      {{}, {"plural"}, {"root:birds", "lookup:black", "plural", "root:black"}},
      {{}, {"er"}, {"root:birds", "lookup:black", "plural", "er", "root:black"}},
      {{}, {}, {"root:birds", "lookup:black", "plural", "er", "ing", "root:black"}},
  };
  for (const Case& c : cases) {
    stem("blackbirds");
    known = c.known;
    strippable = c.strippable;
    p.dictionaryHit.value = 1;
    p.dictionaryLookupFlag.value = 0;
    MarkCell split = mark(chart->node(5));
    EXPECT_EQ(lookupRootMorph(p, split), kProcSuccess);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(p.rootLookupState.value, 2);
    EXPECT_EQ(p.dictionaryHit.value, 0);
    EXPECT_EQ(p.dictionaryLookupFlag.value, 1);
    EXPECT_EQ(markNode(p, p.morphEndMark), chart->node(5));
  }
}

}  // namespace
}  // namespace miravel::tts::test
