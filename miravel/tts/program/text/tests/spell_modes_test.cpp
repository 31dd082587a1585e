// Spell modes, backticks and phonetic input, "dot" and "star", and words replaced through the dictionaries.
#include "miravel/tts/program/text/spell_modes.h"

#include "miravel/tts/program/services/pronunciation.h"
#include "text_fixture.h"

namespace miravel::tts::test {
namespace {

// Checks when text is spelled character by character, read as "dot" or "star", converted from
// phonetic input, or swapped for a dictionary entry. The tests read a short text into the input
// stream, put a mark on one character and call a single rule with it. They then compare the result
// code, the stream after a rewrite, the end mark, and the names that a SpokenNames object gathers
// while it is in scope.
class SpellModesTest : public TextFixture {};

// For "ab,c d", mode 2 carries on through the comma to the space, while modes 1 and 3 stop before
// the comma. A leading comma therefore gives mode 1 nothing to spell and it fails, but mode 2
// names it. Mode 0 spells nothing.
TEST_F(SpellModesTest, SpellModeTwoSaysPunctuationWithTheWordOneAndThreeLeaveIt) {
  struct Case {
    std::int16_t mode;
    const char* text;
    int result;
    const char* said;
  } cases[] = {
      {2, "ab,c d", kProcSuccess, "ab,c"}, {1, "ab,c d", kProcSuccess, "ab"}, {3, "ab,c d", kProcSuccess, "ab"},
      {1, ",c d", kProcFailure, ""},       {2, ",c d", kProcSuccess, ",c"},   {0, "ab d", kProcFailure, ""},
  };
  for (const Case& c : cases) {
    reset();
    SpokenNames names;
    readAll(c.text);
    p.spellMode.value = c.mode;
    MarkCell a = at(0), q;
    EXPECT_EQ(spellWordInSpellMode(p, a, q), c.result) << c.mode << " " << c.text;
    EXPECT_EQ(names.said, c.said) << c.mode << " " << c.text;
    EXPECT_TRUE(stackAtBase(p));
  }
  // Through the text phase: the mode set by the annotation spells every word that follows.
  reset();
  SpokenNames names;
  phase("`ts2 hi, yo");
  EXPECT_EQ(names.said, "hi,yo");
}

TEST_F(SpellModesTest, BackticksThatAreNoAnnotation) {
  int conversions = 0;
  int converted = kProcFailure;
  // The lambda captures "converted" by reference, so one double serves both the failing and the
  // succeeding case. On success it moves the end mark past the space after "]", which lets the
  // test see that the handler passes on the converter's end instead of working out its own.
  ScopedDouble converter(pronunciation::convertPhoneticInput, [&](RuleProgram& q, MarkCell& a, MarkCell& b) {
    ++conversions;
    EXPECT_EQ(markNode(q, a), before(0));
    EXPECT_EQ(markNode(q, b), before(2)) << "the group starts after \"`[\"";
    if (converted == kProcSuccess) setMarkNode(q, b, before(7));
    return converted;
  });
  {
    SpokenNames names;
    readAll("``x");
    MarkCell a = at(0), q;
    ASSERT_EQ(handlePhoneticInput(p, a, q), kProcSuccess);
    EXPECT_EQ(names.said, "") << "a doubled backtick is silent";
    EXPECT_EQ(markNode(p, q), before(2));
  }
  {
    reset();
    SpokenNames names;
    readAll("`[bIg] x");
    MarkCell a = at(0), q;
    ASSERT_EQ(handlePhoneticInput(p, a, q), kProcSuccess);
    EXPECT_EQ(names.said, "`[bIg]") << "a failing conversion is spelled";
    // Spelling the group must leave no mode behind, or the following "x" would be spelled too.
    EXPECT_EQ(p.spellMode.value, 0);
  }
  {
    reset();
    converted = kProcSuccess;
    SpokenNames names;
    readAll("`[bIg] x");
    MarkCell a = at(0), q;
    ASSERT_EQ(handlePhoneticInput(p, a, q), kProcSuccess);
    EXPECT_EQ(names.said, "");
    EXPECT_EQ(markNode(p, q), before(7));
    EXPECT_EQ(p.wordRequest.value, 1);
  }
  // Only the two "`[" groups reach the converter; the doubled backtick is settled without it.
  EXPECT_EQ(conversions, 2);
  reset();
  readAll("x`");
  MarkCell a = at(0), q;
  EXPECT_EQ(handlePhoneticInput(p, a, q), kProcFailure);
}

TEST_F(SpellModesTest, AnEscapedBacktickIsSpelledUpToTheWordEnd) {
  SpokenNames names;
  readAll("\\`v1, x");
  const std::vector<TokenNode*> t = inpTokens();
  // The backtick's index is searched for, so the test doesn't depend on whether the backslash
  // keeps a token of its own.
  std::size_t quote = inp().find('`');
  ASSERT_NE(quote, std::string::npos);
  ASSERT_EQ(field(t[quote], "afterslash"), value(kStreamInp, "afterslash", "yes"));
  MarkCell a = at(quote), q;
  ASSERT_EQ(testEscapedBacktick(p, a, q), kProcSuccess);
  EXPECT_EQ(names.said, "`v1") << "without the comma before the space";
  EXPECT_EQ(p.spellMode.value, 0);
}

// "com" and "gov" stay whole words, while other endings of two or three letters are spelled, each
// letter leaving "nm" in the stream: "ab" becomes "nmnm". One letter, four letters or a digit make
// the rule fail with the text unchanged. The pending boundary mark is set exactly when the rewrite
// succeeds.
TEST_F(SpellModesTest, ADotBetweenWordsIsReadDot) {
  struct Case {
    const char* text;
    int result;
    const char* inp;  // the dot's part of the text after the rewrite
    const char* said;
  } cases[] = {
      {"x.com", kProcSuccess, "x `0 dot com", ""},
      {"x.gov!", kProcSuccess, "x `0 dot gov!", ""},
      {"x.ab", kProcSuccess, "x `0 dot nmnm", "ab"},
      {"x.abc", kProcSuccess, "x `0 dot nm `0nmnm", "abc"},
      {"x.*", kProcSuccess, "x `0 dot star", ""},
      {"x.abcd", kProcFailure, "x.abcd", ""},
      {"x.a", kProcFailure, "x.a", ""},
      {"x.ab1", kProcFailure, "x.ab1", ""},
  };
  for (const Case& c : cases) {
    readWithWords(c.text);
    SpokenNames names;
    MarkCell a = at(1), unused;
    // The rule needs a word built before the dot, so this precondition is checked first.
    ASSERT_TRUE(markNode(p, a)->takesPart(kStreamWord)) << c.text;
    EXPECT_EQ(spellDotAndStar(p, a, unused), c.result) << c.text;
    EXPECT_EQ(inp(), c.inp) << c.text;
    EXPECT_EQ(names.said, c.said) << c.text;
    EXPECT_EQ(markNode(p, p.pendingBoundaryMark) != nullptr, c.result == kProcSuccess) << c.text;
  }
  // Not after a word, and not in a spell mode.
  readAll("x.com");
  MarkCell a = at(1), unused;
  EXPECT_EQ(spellDotAndStar(p, a, unused), kProcFailure);
  readWithWords("x.com");
  p.spellMode.value = 1;
  // The mark is taken again because the text has been read anew; with words present, the spell
  // mode alone accounts for the failure.
  EXPECT_EQ(spellDotAndStar(p, a = at(1), unused), kProcFailure);
}

TEST_F(SpellModesTest, TheLongestPrefixInADictionaryReplacesTheWord) {
  host.addEntry(1, "jo", "joseph");
  host.addEntry(1, "tom", "thomas");
  struct Case {
    const char* text;
    int result;
    const char* inp;
  } cases[] = {
      {"tom.\" x", kProcSuccess, "thomas.\" x"},     // looked up without the period and the quote
      {"jo-anne x", kProcSuccess, "joseph-anne x"},  // only a shorter prefix is an entry
      {"jon x", kProcFailure, "jon x"},              // "jo" does not end a word here
      {"bob x", kProcFailure, "bob x"},
  };
  for (const Case& c : cases) {
    reset();
    readAll(c.text);
    MarkCell a = at(0);
    EXPECT_EQ(replaceWordByDictionary(p, a), c.result) << c.text;
    EXPECT_EQ(inp(), c.inp) << c.text;
  }
  // While a rewritten stretch is pending, and with the dictionary off, nothing is looked up.
  reset();
  readAll("tom x");
  // "tom" is an entry and would be replaced, so the failure comes from the pending mark. Clearing
  // it afterwards leaves the dictionary flag as the only cause of the next one.
  assignMark(p, p.pendingBoundaryMark, at(3));
  MarkCell a = at(0);
  EXPECT_EQ(replaceWordByDictionary(p, a), kProcFailure);
  assignMark(p, p.pendingBoundaryMark, p.nullMark);
  p.userDictionaryFlag.value = 0;
  EXPECT_EQ(replaceWordByDictionary(p, a), kProcFailure);
  // The special-abbreviation set is asked when the user dictionary has nothing.
  int asked = 0;
  // The user dictionary is still off here, so the lookup falls through to this set. It is asked
  // once, for "tom", and not for the shorter "to" or "t".
  ScopedDouble set21(text::invokeSpecialAbbreviationRuleSet, [&](RuleProgram&, MarkCell&, MarkCell&) {
    ++asked;
    return kProcFailure;
  });
  EXPECT_EQ(replaceWordByDictionary(p, a), kProcFailure);
  EXPECT_EQ(asked, 1) << "only where the word ends";
}

}  // namespace
}  // namespace miravel::tts::test
