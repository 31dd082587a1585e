// Rule set 20 on single characters of sentences: names by spelling mode, number context and neighbours.
#include "miravel/tts/program/exceptions/symbol_names.h"
#include "set_fixture.h"

namespace miravel::tts::test {
namespace {

class SymbolNamesTest : public SetFixture {
 protected:
  struct Case {
    const char* sentence;
    const char* character;  // the character handed to the set
    std::size_t from;       // its first occurrence at or after this index
    int result;
    const char* after;  // the text afterwards
    std::int16_t spellMode = 0;
    std::int16_t numberContext = 0;
    std::int16_t rangeDash = 0;
  };

  void check(const Case& c) {
    written(c.sentence);
    MarkCell start = mark(before(c.character, c.from)), end = mark(after(c.character, c.from));
    p.spellMode.value = c.spellMode;
    p.numberReadingMode.value = c.numberContext;
    p.rangeContextFlag.value = c.rangeDash;
    EXPECT_EQ(symbolNameRuleSet(p, start, end), c.result) << c.sentence << " at " << c.from;
    EXPECT_EQ(text(), c.after) << c.sentence << " at " << c.from;
    EXPECT_TRUE(stackAtBase(p)) << c.sentence;
    EXPECT_FALSE(ruleHasError(p)) << c.sentence;
  }
};

constexpr int ok = kProcSuccess, no = kProcFailure;

TEST_F(SymbolNamesTest, SignsAndDigitsByTheirContext) {
  const Case cases[] = {
      {"me@home", "@", 0, ok, "me athome"},  // a blank before the name, none after
      {"me@9", "@", 0, ok, "me at9"},
      {"me@", "@", 0, ok, "me att sign"},  // the last token
      {"me@ home", "@", 0, ok, "me att sign home"},
      {"10-20", "-", 0, ok, "10 to20", 0, 0, 1},  // a range
      {"-5", "-", 0, ok, "minus5", 0, 6},         // at the start of the text no blank is added
      {"a-b", "-", 0, ok, "a dashb"},
      {"5 % off", "%", 0, ok, "5 percent off"},  // a blank is there already
      {"0", "0", 0, ok, "zero"},
      {"10", "0", 0, ok, "1 o", 0, 11},
      {"10", "0", 0, ok, "1 o", 0, 14},
      {"10", "0", 0, ok, "1 zero", 0, 15},
      {"\xA7\xA7 5", "\xA7", 0, no, "\xA7\xA7 5"},  // the first of two section signs is not read
      {"\xA7\xA7 5", "\xA7", 1, ok, "\xA7 sections 5"},
      {"\xA7 5", "\xA7", 0, ok, "section 5"},
      {"\xB6\xB6", "\xB6", 1, ok, "\xB6 paragraphs"},
      {"a\xA0"
       "b",
       "\xA0", 0, ok,
       "a\xA0"
       "b"},  // the no-break space stays, nothing is added
      {"you & me", "&", 0, ok, "you and me"},
      {"R&D", "&", 0, ok, "R anndD"},
      {"x*y", "*", 0, ok, "x asterisky"},  // the dot-and-star speller does not take it
      {"'", "'", 0, ok, "apostrophe"},
      {"\xA9", "\xA9", 0, ok, "copyright"},
      {"\x80", "\x80", 0, ok, "euros"},
      {"\x9D", "\x9D", 0, ok, "\x9D"},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(SymbolNamesTest, LettersBySpellingMode) {
  const Case cases[] = {
      {"B", "B", 0, ok, "bravo", 3},  {"q", "q", 0, ok, "kaybeck", 3}, {"B", "B", 0, ok, "bea", 2},
      {"q", "q", 0, ok, "kyu", 2},  // q is named "kyu" as everywhere else
      {"z", "z", 0, ok, "zee", 1},    {"a", "a", 0, ok, "alpha", 3},   {"a", "a", 0, ok, "ay", 1},
      {"i", "i", 0, ok, "india", 3},  {"#", "#", 0, no, "#", 1},  // mode 1 names only letters, digits and fractions
      {"#", "#", 0, ok, "number", 2}, {"5", "5", 0, ok, "five", 1},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(SymbolNamesTest, TheLettersAAndIAreWordsInRunningText) {
  const Case cases[] = {
      {"I am", "I", 0, no, "I am"},   // the pronoun is read as a word
      {"'I'", "I", 0, ok, "' igh'"},  // in quotes it is the letter
      {"i", "i", 0, ok, "igh"},
      {"a cat", "a", 0, no, "a cat"},       // the article
      {"plan a.", "a", 3, ok, "plan ay."},  // punctuation follows
      {"vitamin A is", "A", 0, ok, "vitamin ay is"},
      {"VITAMIN A is", "A", 6, no, "VITAMIN A is"},  // the word before ends in a capital
      {"A cat", "A", 0, no, "A cat"},                // the first word of its phrase
      {"x-a-bc d", "a", 0, no, "x-a-bc d"},          // inside a hyphenated run
      {"x-a-bc", "a", 0, ok, "x- ay-bc"},            // ... only with more after it
  };
  for (const Case& c : cases) check(c);
}

}  // namespace
}  // namespace miravel::tts::test
