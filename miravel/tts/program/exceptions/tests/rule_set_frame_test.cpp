// The frame every rule set runs in: the exact, case-sensitive lookup, and the stored strings written over
// the match (phones in pieces, a syllabic n, variants, stress patterns).
#include "rule_set_frame.h"
#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/keys.h"
#include "miravel/tts/program/names.h"
#include "miravel/tts/program/testing/fixture.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::test {
namespace {

class RuleSetFrameTest : public ProgramFixture {
 protected:
  std::string phonesBetween(SyncNode* from, SyncNode* to) {
    std::string out;
    for (TokenNode* t : chart::tokensStartingFrom(from, to, kStreamPhone)) {
      const std::string name(keys::kPhoneNames[fieldGet(p.stream(kStreamPhone), 0, t->record)]);
      out += (out.empty() ? "" : " ") + name;
      // A syllabic n is a vowel and sonorant.
      if (name == "n" &&
          fieldGet(p.stream(kStreamPhone), names::field<"phone", "class">, t->record) ==
              names::value<"phone", "class", "vow"> &&
          fieldGet(p.stream(kStreamPhone), names::field<"phone", "sonority">, t->record) ==
              names::value<"phone", "sonority", "son">)
        out += "(syllabic)";
    }
    return out;
  }

  template <std::size_t N>
  static ruletexts::Text phones(const keys::KeyList<N>& k, int flags = 0, std::int32_t pattern = 0, int syllabic = -1) {
    ruletexts::Text t;
    for (int i = 0; i < k.count; ++i) t.keys[i] = k.bytes[i];
    t.count = k.count;
    t.flags = flags | ruletexts::kPhones;
    t.pattern = pattern;
    t.syllabicAt = syllabic;
    return t;
  }
};

TEST_F(RuleSetFrameTest, ALookupMatchesTheWholeStretchWithItsCase) {
  struct Case {
    const char* word;
    bool key;
  } cases[] = {
      {"allah", true},
      {"allahs", false},  // a key followed by more letters is no key
      {"Allah", false},   // letter case is part of the key
      {"alcott", true},
  };
  for (const Case& c : cases) {
    SentenceChart& s = sentence(c.word);
    MarkCell a = mark(s.wordStart(0)), b = mark(s.wordEnd(0));
    ASSERT_TRUE(replaceInpText(p, a, b, c.word));  // as written, upper case kept
    EXPECT_EQ(sets::lookupRule(p, 23, a, b) != 0, c.key) << c.word;
  }
  SentenceChart& s = sentence("allah");
  MarkCell a = mark(s.wordStart(0));
  EXPECT_EQ(sets::lookupRule(p, 23, a, a), 0);           // an empty stretch
  EXPECT_EQ(sets::lookupRule(p, 23, a, MarkCell{}), 0);  // a mark without a position
  EXPECT_TRUE(stackAtBase(p));
}

TEST_F(RuleSetFrameTest, AKeysPositionCountPutsAMarkInsideTheStretch) {
  SentenceChart& s = sentence("armrest");
  MarkCell a = mark(s.wordStart(0)), b = mark(s.wordEnd(0)), split, none;
  EXPECT_NE(sets::lookupRule(p, 6, a, b, &split, &none), 0);
  EXPECT_EQ(markNode(p, split), s.node(3));  // after "arm"
  EXPECT_EQ(markNode(p, none), nullptr);     // a count of 255 leaves the mark alone
}

TEST_F(RuleSetFrameTest, PhonesInPiecesWithASyllabicNVariantsAndPatterns) {
  constexpr auto pieces = keys::phones("h i GAP r Aa f t x r");
  constexpr auto couldnt = keys::phones("k U d n t");
  struct Case {
    ruletexts::Text text;
    std::int16_t variant;  // pronunciationVariant (0 the default, 1 the alternative)
    const char* phones;
    std::int32_t pattern;
  } cases[] = {
      {phones(pieces), 0, "h i GAP r Aa f t x r", 0},
      {phones(couldnt, 0, 0, 3), 0, "k U d n(syllabic) t", 0},
      {phones(couldnt, ruletexts::kVariantA, 1), 0, "k U d n t", 1},
      {phones(couldnt, ruletexts::kVariantA, 1), 1, "", 1},  // other variant: no phones, the pattern stays
      {phones(couldnt, ruletexts::kVariantB), 0, "", 0},
      {phones(couldnt, 0, 100, -1), 0, "k U d n t", 100},
      {phones(couldnt, ruletexts::kPatternA, 100, -1), 1, "k U d n t", 0},
  };
  for (const Case& c : cases) {
    SentenceChart& s = sentence("word");
    assignMark(p, p.matchStartMark, mark(s.wordStart(0)));
    assignMark(p, p.matchEndMark, mark(s.wordEnd(0)));
    p.pronunciationVariant.value = c.variant;
    p.exceptionStressPattern.value = 0;
    EXPECT_EQ(sets::applyText(p, c.text), kProcSuccess);
    EXPECT_EQ(phonesBetween(s.wordStart(0), s.wordEnd(0)), c.phones);
    EXPECT_EQ(p.exceptionStressPattern.value, c.pattern);
    EXPECT_FALSE(ruleHasError(p));
  }
}

}  // namespace
}  // namespace miravel::tts::test
