// Letters and spelled words: accent folding, the "u" after "q", words said or spelled, hyphenated
// prefixes, plural suffixes, "'s" and e-mail addresses.
#include "miravel/tts/program/text/spelled_words.h"

#include "miravel/tts/program/text/text_tests.h"
#include "text_fixture.h"

namespace miravel::tts::test {
namespace {

class SpelledWordsTest : public TextFixture {
 protected:
  // The whole text as one word, lowered as the letter rule lowers it before these procedures run.
  void word(const char* text) {
    reset();
    readAll(text);
    MarkCell a = at(0), b = at(inpTokens().size());
    lowercaseLetters(p, a, b);
  }
  MarkCell all() { return at(inpTokens().size()); }
};

TEST_F(SpelledWordsTest, AccentedLowerCaseLettersAreFolded) {
  struct Case {
    const char* text;
    const char* folded;
  } cases[] = {
      {"d\xE9j\xE0", "deja"},
      {"\xC4rger", "\xC4rger"},  // upper case is not folded here
      {"c\xE6sar", "caesar"},
      {"stra\xDF"
       "e",
       "strasse"},
      {"gar\xE7on", "garcon"},
      {"plain", "plain"},
  };
  for (const Case& c : cases) {
    reset();
    readAll(c.text);
    MarkCell a = at(0), b = all();
    ASSERT_EQ(foldAccentedLetters(p, a, b), kProcSuccess) << c.text;
    EXPECT_EQ(inp(), c.folded) << c.text;
  }
}

TEST_F(SpelledWordsTest, TheUOfQuBeforeAVowelIsAConsonant) {
  struct Case {
    const char* text;
    std::size_t u;
    const char* type;
  } cases[] = {
      {"quiet", 1, "con"},
      {"quy", 1, "con"},
      {"qu", 1, "vow"},    // at the word end
      {"qurt", 1, "vow"},  // before a consonant
      {"tuba", 1, "vow"},  // no q before it
      {"q\xFC"
       "a",
       1, "con"},  // folded first
  };
  for (const Case& c : cases) {
    reset();
    readAll(c.text);
    MarkCell a = at(0), b = all();
    foldAccentedLetters(p, a, b);
    EXPECT_EQ(field(inpTokens()[c.u], "letter_type"), value(kStreamInp, "letter_type", c.type)) << c.text;
  }
}

// Onsets and codas: the common English ones pass; "nbc", "xz" and "tzk" do not.
TEST_F(SpelledWordsTest, AWordIsSpelledWhenItCannotBeSaid) {
  struct Case {
    const char* text;
    bool spelled;
  } cases[] = {
      {"usa", true},  {"nbc", true},     {"aei", true},     {"eighth", false}, {"sixth", false},  {"strength", false},
      {"xz", true},   {"tzk", true},     {"tzkab", true},   {"abtzk", true},   {"cat", false},    {"nasa", false},
      {"ibm", true},  {"street", false}, {"school", false}, {"splash", false}, {"knight", false}, {"lights", false},
      {"gym", false}, {"hyya", true},    {"box", false},    {"texts", false},  {"USA", true},     {"Cat", false},
  };
  for (const Case& c : cases) {
    word(c.text);
    MarkCell a = at(0), b = all();
    EXPECT_EQ(shouldSpellWord(p, a, b), c.spelled ? kProcSuccess : kProcFailure) << c.text;
    EXPECT_TRUE(stackAtBase(p)) << c.text;
  }
}

TEST_F(SpelledWordsTest, AFewHyphenatedPrefixesJoinTheWord) {
  struct Case {
    const char* text;
    int result;
    const char* inp;
    std::size_t end;  // where the joined word ends
  } cases[] = {
      {"e-mail x", kProcSuccess, "email x", 5},
      {"e-MAIL x", kProcSuccess, "eMAIL x", 5},  // lowered, the case kept in letcase
      {"E-mail x", kProcFailure, "E-mail x", 1},
      {"re-mail x", kProcFailure, "re-mail x", 2},
      {"to-morrow x", kProcSuccess, "tomorrow x", 8},
      {"to-day x", kProcSuccess, "today x", 5},
      {"co-operate x", kProcSuccess, "cooperate x", 9},
      {"co-ordinate x", kProcSuccess, "coordinate x", 10},
      {"co-pilot x", kProcFailure, "co-pilot x", 2},
      {"a-gh x", kProcSuccess, "a-gh x", 4},  // the hyphen becomes a letter
      {"a-ha x", kProcFailure, "a-ha x", 1},
  };
  for (const Case& c : cases) {
    reset();
    readAll(c.text);
    std::size_t first = std::string(c.text).find('-');
    MarkCell a = at(0), b = at(first);
    lowercaseLetters(p, a, b);
    EXPECT_EQ(joinHyphenatedPrefix(p, a, b), c.result) << c.text;
    EXPECT_EQ(inp(), c.inp) << c.text;
    EXPECT_EQ(markNode(p, b), before(c.end)) << c.text;
  }
  // Through the text phase the joined word is one word.
  reset();
  phase("send e-mail to-morrow");
  EXPECT_EQ(words(), (std::vector<std::string>{"send", "email", "tomorrow"}));
}

TEST_F(SpelledWordsTest, AFinalSOrApostropheSIsSplitOff) {
  struct Case {
    const char* text;
    int result;
    std::size_t stem;
  } cases[] = {
      {"ABCs", kProcSuccess, 3}, {"ABC's", kProcSuccess, 3}, {"dogs", kProcSuccess, 3},
      {"s", kProcFailure, 0},    {"'s", kProcFailure, 0},    {"dog", kProcFailure, 0},
      {"A's", kProcSuccess, 1},  {"is", kProcFailure, 0},    {"us", kProcFailure, 0},
  };
  for (const Case& c : cases) {
    word(c.text);
    MarkCell a = at(0), end = all(), stemEnd, suffixEnd;
    EXPECT_EQ(splitPluralSuffix(p, a, end, stemEnd, suffixEnd), c.result) << c.text;
    if (c.result != kProcSuccess) continue;
    EXPECT_EQ(markNode(p, stemEnd), before(c.stem)) << c.text;
    EXPECT_EQ(markNode(p, end), before(c.stem)) << c.text;
    EXPECT_EQ(markNode(p, suffixEnd), before(inpTokens().size())) << c.text;
  }
  struct Apostrophe {
    const char* text;
    int result;
  } apostrophes[] = {{"'s x", kProcSuccess}, {"'S.", kProcSuccess}, {"'sx", kProcFailure}, {"s x", kProcFailure}};
  for (const Apostrophe& c : apostrophes) {
    reset();
    readAll(c.text);
    MarkCell a = at(0), end;
    EXPECT_EQ(testApostropheS(p, a, end), c.result) << c.text;
    if (c.result == kProcSuccess) {
      EXPECT_EQ(markNode(p, end), before(2)) << c.text;
    }
  }
}

TEST_F(SpelledWordsTest, AnEMailAddressIsReadWithAtAndDot) {
  {
    SpokenNames names("N");
    readAll("@acme.com.");
    MarkCell a = at(0), end = all();
    ASSERT_EQ(readEmailAddress(p, a, end), kProcSuccess);
    EXPECT_EQ(spoken(), "at acme dot com.");
    EXPECT_EQ(names.said, "");
    EXPECT_EQ(markNode(p, end), before(inpTokens().size() - 1)) << "before the final period";
    EXPECT_EQ(p.wordRequest.value, 4);
  }
  {
    reset();
    SpokenNames names("N");
    readAll("@nbc.co");
    MarkCell a = at(0), end = all();
    ASSERT_EQ(readEmailAddress(p, a, end), kProcSuccess);
    EXPECT_EQ(names.said, "nbc") << "a part that cannot be said is spelled";
  }
  // Through the text phase: the user part, then "at" and "dot".
  reset();
  phase("jo@acme.com");
  std::vector<std::string> w = words();
  ASSERT_GE(w.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(w.end() - 4, w.end()), (std::vector<std::string>{"at", "acme", "dot", "com"}));
  // Every part of a long address keeps its word.
  reset();
  phase("jo@mail.home.fire.side.com");
  w = words();
  for (const char* part : {"at", "mail", "dot", "home", "fire", "side", "com"})
    EXPECT_NE(std::find(w.begin(), w.end(), part), w.end()) << part;
  EXPECT_LE(p.lastWordRequest.value, 9);
}

}  // namespace
}  // namespace miravel::tts::test
