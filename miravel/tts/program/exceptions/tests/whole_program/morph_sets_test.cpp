// Rule sets 6 to 10 on the spans the word and pronunciation rules propose: compound stems, prefixes,
// clitics and suffixes with their morphs and phones.
#include <vector>

#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/exceptions/morph_sets.h"
#include "miravel/tts/program/names.h"
#include "miravel/tts/program/pronunciation/services.h"
#include "miravel/tts/runtime/primitives.h"
#include "set_fixture.h"

namespace miravel::tts::test {
namespace {

class MorphSetsTest : public SetFixture {
 protected:
  MarkCell at(int i) { return mark(chart().node(i)); }
  // The morph tokens of the word: name (and type when set) from its start on.
  std::string morphs() {
    const StreamDesc& morph = p.stream(kStreamMorph);
    std::string out;
    for (const TokenNode* t : chart::tokensStartingFrom(chart().node(0), nullptr, kStreamMorph)) {
      if (!out.empty()) out += ' ';
      out += morph.fields[0].valueNames[fieldGet(morph, 0, t->record)];
      int type = fieldGet(morph, 1, t->record);
      if (type != 0) out += std::string(":") + morph.fields[1].valueNames[type];
    }
    return out;
  }
};

constexpr int ok = kProcSuccess, no = kProcFailure;

// A whole stem that is a key splits at its stored position and hands the rest to the root lookup.
TEST_F(MorphSetsTest, CompoundStemsSplitAtTheirStoredPosition) {
  struct Case {
    const char* word;
    int stem;  // letters of the stem handed to the set
    int result;
    int split;  // the character the root lookup starts at, -1 for no call
  } cases[] = {
      {"armrest", 7, ok, 3},   {"armrests", 7, ok, 3},  // the plural already split off: the stem is armrest
      {"armrestx", 8, no, -1}, {"inboard", 7, ok, 2},  {"passersby", 9, ok, 7}, {"arm", 3, no, -1},
  };
  for (const Case& c : cases) {
    drawn(c.word);
    std::vector<SyncNode*> asked;
    ScopedDouble lookup(pronunciation::lookupRootMorph, [&](RuleProgram& q, MarkCell& split) {
      asked.push_back(markNode(q, split));
      return kProcSuccess;
    });
    MarkCell start = at(0), end = at(c.stem);
    EXPECT_EQ(compoundWordRuleSet(p, start, end), c.result) << c.word;
    std::vector<SyncNode*> expected;
    if (c.split >= 0) expected.push_back(chart().node(c.split));
    EXPECT_EQ(asked, expected) << c.word;
    EXPECT_TRUE(stackAtBase(p)) << c.word;
  }
}

TEST_F(MorphSetsTest, PrefixesGetTheirPhonesAndMorphAndTheStartMoves) {
  drawn("reread");
  MarkCell start = at(0), end = at(2);
  ShortCell final(1);
  p.prefixCount.value = 0;
  ASSERT_EQ(prefixRuleSet(p, start, end, final), ok);
  EXPECT_EQ(markNode(p, start), chart().node(2));  // the caller goes on after the prefix
  EXPECT_EQ(phones(at(0), at(2)), "r i");
  EXPECT_EQ(morphs().substr(0, 9), "pre:final");
  EXPECT_EQ(p.prefixCount.value, 1);

  struct Case {
    const char* word;
    int prefix;
    const char* phones;
  } cases[] = {
      {"aeroplane", 4, "E GAP r o"},  // two pieces with a GAP between
      {"desalt", 3, "d e z"},         // des before a vowel letter
      {"deshonor", 3, "d e z"},       // ... or h
      {"destroy", 3, "d e"},         {"mcdonald", 2, "m Xx k"},
  };
  for (const Case& c : cases) {
    drawn(c.word);
    MarkCell s = at(0), e = at(c.prefix);
    ASSERT_EQ(prefixRuleSet(p, s, e, final), ok) << c.word;
    EXPECT_EQ(phones(at(0), at(c.prefix)), c.phones) << c.word;
  }

  drawn("become");
  MarkCell s = at(0), e = at(2);
  ASSERT_EQ(shortPrefixRuleSet(p, s, e), ok);
  EXPECT_EQ(phones(at(0), at(2)), "b X");
  EXPECT_EQ(morphs().substr(0, 3), "pre");
  EXPECT_EQ(morphs().find("pre:final"), std::string::npos);  // not final
  drawn("rebuild");
  s = at(0), e = at(3);
  EXPECT_EQ(prefixRuleSet(p, s, e, final), no);  // reb is no prefix
}

TEST_F(MorphSetsTest, CliticsAfterTheirHosts) {
  struct Case {
    const char* word;
    const char* phones;
    const char* subcat;
  } cases[] = {
      {"I'd", "d", "hav_modal"}, {"who'd", "X d", "hav_modal"},  {"they'll", "l", "modal"}, {"who'll", "x l", "modal"},
      {"who're", "R", "be"},     {"they're", "r", "be"},  // r after a personal pronoun, like the other clitics
      {"we've", "v", "hav"},     {"John'd", "X d", "hav_modal"},
  };
  for (const Case& c : cases) {
    drawn(c.word);
    const std::string w = c.word;
    const int apostrophe = static_cast<int>(w.find('\''));
    MarkCell cs = at(apostrophe), ce = mark(chart().wordEnd(0)), ws = at(0), we = mark(chart().wordEnd(0));
    ASSERT_EQ(contractionRuleSet(p, cs, ce, ws, we), ok) << c.word;
    EXPECT_EQ(phones(cs, ce), c.phones) << c.word;
    EXPECT_EQ(wordField(0, names::field<"word", "subcat">), c.subcat) << c.word;
    EXPECT_EQ(wordField(0, names::field<"word", "contrac">), "auxil") << c.word;
    EXPECT_NE(morphs().find("suf:clitic"), std::string::npos) << c.word;
  }
}

TEST_F(MorphSetsTest, SuffixesAndTheirStressClasses) {
  struct Case {
    const char* word;
    int from, to;  // the suffix span
    std::int16_t classBefore;
    const char* phones;
    std::int16_t classAfter;
  } cases[] = {
      {"kindness", 4, 8, 0, "n Xx s", 0},  {"friendship", 6, 10, 0, "S I p", 2},
      {"mountaineer", 8, 11, 0, "i r", 1}, {"hurriedly", 5, 9, 0, "d l i", 0},  // the e of ed is silent after i
      {"markedly", 4, 8, 0, "X d l i", 0}, {"realist", 4, 7, 0, "X s t", 0},
      {"realist", 4, 7, 2, "I s t", 2},     // after a suffix of class 2
      {"realizeation", 4, 7, 0, "X z", 0},  // ize before ation (the stem as the analysis leaves it)
      {"realizeable", 4, 7, 0, "Y z", 1},  {"realize", 4, 7, 0, "Y z", 2},
      {"musical", 5, 7, 0, "x l", 0},
  };
  for (const Case& c : cases) {
    drawn(c.word);
    p.suffixStressKey.value = c.classBefore;
    p.suffixCount.value = 0;
    MarkCell s = at(c.from), e = at(c.to);
    ASSERT_EQ(suffixRuleSet(p, s, e), ok) << c.word;
    EXPECT_EQ(phones(at(c.from), at(c.to)), c.phones) << c.word;
    EXPECT_EQ(p.suffixStressKey.value, c.classAfter) << c.word;
    EXPECT_EQ(p.suffixCount.value, 1) << c.word;
    EXPECT_NE(morphs().find("suf"), std::string::npos) << c.word;
  }
}

// -ically: the al piece loses its morph and phones and is not counted, so -ic and -ly carry the word.
TEST_F(MorphSetsTest, TheAlOfIcallyIsDropped) {
  drawn("basically");
  MarkCell s = at(5), e = at(7);
  p.suffixCount.value = 0;
  ASSERT_EQ(suffixRuleSet(p, s, e), ok);
  EXPECT_EQ(phones(at(0), at(9)), "");
  EXPECT_EQ(p.suffixCount.value, 0);
  EXPECT_EQ(morphs().find("suf"), std::string::npos);
}

}  // namespace
}  // namespace miravel::tts::test
