// Letters and apostrophes: capitals said one by one, single letters, runs without vowels, abbreviations
// with a final period, plural suffixes, contractions and quotation marks.
#include "miravel/tts/program/text/letters.h"

#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/text/text_phase.h"
#include "text_fixture.h"

namespace miravel::tts::test {
namespace {

class LettersTest : public TextFixture {
 protected:
  void prepare(const char* text) {
    reset();
    readAll(text);
    p.wordRequest.value = 0;
  }
  std::int32_t type(std::size_t i) { return field(inpTokens()[i], "character_type"); }
  // handleLetters at the text's start: what it said by name (q: where it ended).
  std::string lettersSaid(const char* text) {
    prepare(text);
    SpokenNames names("q");
    MarkCell a = at(0), q;
    EXPECT_EQ(handleLetters(p, a, q), kProcSuccess);
    EXPECT_TRUE(stackAtBase(p));
    return names.said;
  }
};

// The plural-suffix splitter as its rules describe it: a final "s" or "S" (after an optional apostrophe)
// splits off when a letter remains before it.
int splitPlural(RuleProgram& p, MarkCell& start, MarkCell& end, MarkCell& stemEnd, MarkCell& suffixEnd) {
  SyncNode* e = markNode(p, end);
  TokenNode* s = chart::tokenEndingAt(e, kStreamInp);
  if (!s) return kProcFailure;
  const std::int32_t k = fieldGet(p.stream(kStreamInp), 0, s->record);
  if (k != keys::inpKey('s') && k != keys::inpKey('S')) return kProcFailure;
  SyncNode* stem = s->start;
  TokenNode* apostrophe = chart::tokenEndingAt(stem, kStreamInp);
  if (apostrophe && fieldGet(p.stream(kStreamInp), 0, apostrophe->record) == keys::inpKey('\''))
    stem = apostrophe->start;
  if (stem == markNode(p, start)) return kProcFailure;
  setMarkNode(p, suffixEnd, e);
  setMarkNode(p, stemEnd, stem);
  setMarkNode(p, end, stem);
  return kProcSuccess;
}

TEST_F(LettersTest, CapitalsAreSpelledAndAFollowingLowerCaseSStaysALetter) {
  ScopedDouble split(text::invokeSplitPluralSuffix, splitPlural);
  int asked = 0;
  ScopedDouble spell(text::invokeShouldSpellWord, [&](RuleProgram&, MarkCell&, MarkCell&) {
    ++asked;
    return kProcSuccess;
  });
  struct Case {
    const char* text;
    const char* said;
    std::size_t end;
    bool letterName;
  } cases[] = {
      {"NBCs x", "nbc", 4, true},  // the "s" is no capital: it stays, and the handled span takes it in
      {"NBC x", "nbc", 3, true},
      {"ABC's x", "abc", 5, true},  // the plural "'s" split off, then taken in again
      {"Bob x", "", 3, false},      // one capital is a name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(lettersSaid(c.text), c.said);
    const bool named = fieldGet(p.stream(kStreamWord), names::field<"word", "subcat">, p.wordTemplate.rec) ==
                       names::value<"word", "subcat", "letname">;
    EXPECT_EQ(named, c.letterName);
    fieldSet(p.stream(kStreamWord), names::field<"word", "subcat">, p.wordTemplate.rec, 0);
  }
  EXPECT_GT(asked, 0);
}

TEST_F(LettersTest, ASingleLetterIsSaidByNameAndAPeriodAfterItIsDecidedOn) {
  struct Case {
    const char* text;
    const char* said;
    std::size_t end;  // where the rule ends, as an index of the text as read
  } cases[] = {
      {"I saw", "i", 1},     {"J. Smith", "j", 2},   // an initial: the period goes with the letter
      {"I. The", "i", 1},                            // after a spelled letter only a word of list 2 starts a sentence
      {"x. b", "x", 2},      {"disk C: x", "c", 7},  // a drive letter takes its colon
      {"file C: x", "c", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    prepare(c.text);
    SpokenNames names("q");
    const std::size_t first = std::string(c.text).find_first_of("IJxC");

    if (first > 0) {
      MarkCell from = at(0), to = at(inpTokens().size());
      ASSERT_EQ(buildRequestedWords(p, from, to), kProcSuccess);
    }
    // The letter's end, found before the names change the text.
    SyncNode* want = before(c.end);
    MarkCell a = at(first), q;
    ASSERT_EQ(handleLetters(p, a, q), kProcSuccess);
    EXPECT_EQ(names.said, c.said);
    EXPECT_EQ(markNode(p, q), want);
  }
}

TEST_F(LettersTest, ARunWithoutVowelsIsSpelled) {
  struct Case {
    const char* text;
    const char* said;
  } cases[] = {{"tsk x", "tsk"}, {"nth x", "nth"}, {"shy x", ""}, {"cat x", ""}, {"b4 x", "b"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(lettersSaid(c.text), c.said);
    EXPECT_EQ(p.wordRequest.value, c.said[0] ? 2 : 1);
  }
}

TEST_F(LettersTest, LettersAreLoweredKeepingTheirCase) {
  prepare("HeLLo x");
  MarkCell a = at(0), q;
  ASSERT_EQ(handleLetters(p, a, q), kProcSuccess);
  EXPECT_EQ(markNode(p, q), before(5));
  EXPECT_EQ(inp(), "HeLLo x");  // case is kept in letcase
  EXPECT_EQ(fieldGet(p.stream(kStreamInp), 0, inpTokens()[0]->record), keys::inpKey('h'));
}

// Only a letter run written with a final period goes to the abbreviation rules here; while
// abbreviationFlag is 0 not even that.
TEST_F(LettersTest, OnlyAbbreviationsWrittenWithAFinalPeriodAreExpanded) {
  std::vector<std::string> offered;
  ScopedDouble set19(text::invokeAbbreviationRuleSet, [&](RuleProgram& prog, MarkCell& a, MarkCell& b) {
    std::string s;
    inpText(prog, a, b, s);
    offered.push_back(s);
    return s == "Apr" || s == "U.S" ? (replaceInpText(prog, a, b, "april") ? kProcSuccess : kProcFailure)
                                    : kProcFailure;
  });
  struct Case {
    const char* text;
    std::int16_t flag;
    const char* offered;
    const char* after;
  } cases[] = {
      {"Apr. 5", 1, "Apr", "april. 5"}, {"Apr 5", 1, "", "Apr 5"},   {"He was apt.", 1, "apt", "He was apt."},
      {"U.S. x", 1, "U.S", "april. x"}, {"Apr. 5", 0, "", "Apr. 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    prepare(c.text);
    offered.clear();
    p.abbreviationFlag.value = c.flag;
    const std::size_t word = std::string(c.text).rfind(' ', std::string(c.text).find('.')) + 1;
    MarkCell a = at(c.text[0] == 'H' ? word : 0), q;
    ASSERT_EQ(handleLetters(p, a, q), kProcSuccess);
    EXPECT_EQ(offered.empty() ? "" : offered[0], std::string(c.offered));
    EXPECT_EQ(inp(), c.after);
  }
}

// A run the abbreviation rules know with its final s ("Mrs", "Drs", "lbs") is offered whole; any
// other run written with a period has its plural s split off first.
TEST_F(LettersTest, AnAbbreviationKeyEndingInSKeepsItsS) {
  ScopedDouble split(text::invokeSplitPluralSuffix, splitPlural);
  std::vector<std::string> offered;
  ScopedDouble set19(text::invokeAbbreviationRuleSet, [&](RuleProgram& prog, MarkCell& a, MarkCell& b) {
    std::string s;
    inpText(prog, a, b, s);
    offered.push_back(s);
    return kProcFailure;
  });
  struct Case {
    const char* text;
    const char* offered;
  } cases[] = {
      {"Mrs. Smith", "Mrs"}, {"Drs. Jones", "Drs"}, {"lbs. of", "lbs"},  {"MRS. X", "MRS"},
      {"Mr. Smith", "Mr"},   {"Cats. x", "Cat"},    {"Dr. Smith", "Dr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    prepare(c.text);
    offered.clear();
    MarkCell a = at(0), q;
    ASSERT_EQ(handleLetters(p, a, q), kProcSuccess);
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered[0], c.offered);
    EXPECT_TRUE(stackAtBase(p));
  }
}

TEST_F(LettersTest, ASuffixInParenthesesJoinsTheWord) {
  struct Case {
    const char* text;
    const char* after;
    std::size_t end;
  } cases[] = {{"dog(s) x", "dogs x", 4},
               {"wish(es) x", "wishes x", 6},
               {"do(ed)", "doed", 4},
               {"dog(x) y", "dog(x) y", 3},
               {"dog(s)x", "dog(s)x", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    prepare(c.text);
    MarkCell q = at(std::string(c.text).find('('));
    ASSERT_EQ(joinParenthesisedSuffix(p, q), kProcSuccess);
    EXPECT_EQ(inp(), c.after);
    EXPECT_EQ(markNode(p, q), before(c.end));
  }
}

TEST_F(LettersTest, AFinalApostropheStaysOnlyAfterAnSOrInAWordOfList4) {
  struct Case {
    const char* text;
    std::size_t end;  // the word's end afterwards
    bool apostropheKept;
  } cases[] = {
      {"nothin' x", 7, true}, {"dogs' x", 5, true}, {"good' x", 4, false}, {"Y' x", 2, true}, {"good'' x", 4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    prepare(c.text);
    const std::size_t run = std::string(c.text).find(' ');
    MarkCell a = at(0), q = at(run);
    ASSERT_EQ(detachFinalApostrophe(p, a, q), kProcSuccess);
    EXPECT_EQ(markNode(p, q), before(c.end));
    EXPECT_EQ(type(run - 1) == value(kStreamInp, "character_type", "letter"), c.apostropheKept);
  }
}

TEST_F(LettersTest, ApostrophesInContractionsAndAsQuotationMarks) {
  struct Case {
    const char* text;
    std::size_t at;
    std::size_t end;
    std::int16_t request;
    bool openingIsLetter, closingIsLetter;
    std::size_t closing;
  } cases[] = {
      {"'em all", 0, 3, 1, true, true, 0},  // a contraction of list 3 stays one word
      {"'Tis so", 0, 4, 1, true, true, 0},
      {"'hello' x", 0, 1, 0, false, false, 6},  // a quoted word: both apostrophes are quotation marks
      {"'x", 0, 1, 0, false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    prepare(c.text);
    MarkCell a = at(c.at), q;
    ASSERT_EQ(handleApostrophe(p, a, q), kProcSuccess);
    EXPECT_EQ(markNode(p, q), before(c.end));
    EXPECT_EQ(p.wordRequest.value, c.request);
    const std::int32_t letter = value(kStreamInp, "character_type", "letter");
    EXPECT_EQ(type(c.at) == letter, c.openingIsLetter);
    if (c.closing) {
      EXPECT_EQ(type(c.closing) == letter, c.closingIsLetter);
    }
  }
  // Alone between spaces it is said by name.
  prepare("a ' b");
  SpokenNames names("q");
  MarkCell a = at(2), q;
  ASSERT_EQ(handleApostrophe(p, a, q), kProcSuccess);
  EXPECT_EQ(names.said, "'");
}

}  // namespace
}  // namespace miravel::tts::test
