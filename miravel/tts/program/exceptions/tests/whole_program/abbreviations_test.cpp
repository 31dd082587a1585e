// Rule set 19 called on sentences as the text phase hands them over: the word's marks, the kind of the
// token before it set by the fixture (the period-less forms are tests of the set called directly).
#include <vector>

#include "miravel/tts/program/exceptions/abbreviations.h"
#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/word.h"
#include "set_fixture.h"

namespace miravel::tts::test {
namespace {

class AbbreviationsTest : public SetFixture {
 protected:
  struct Case {
    const char* sentence;
    const char* key;  // the abbreviation handed to the set (its first occurrence)
    std::int16_t previousKind;
    int result;
    const char* after;  // the text afterwards; upper case: written, or marked so
    std::int16_t kind;  // abbreviationKind afterwards
    std::int16_t currentKind = 0;
  };

  void check(const Case& c) {
    written(c.sentence);
    MarkCell start = mark(before(c.key)), end = mark(after(c.key));
    p.lastWordRequest.value = c.previousKind;
    p.wordRequest.value = c.currentKind;
    p.abbreviationPeriodRole.value = 0;
    EXPECT_EQ(abbreviationRuleSet(p, start, end), c.result) << c.sentence;
    EXPECT_EQ(text(), c.after) << c.sentence;
    EXPECT_EQ(p.abbreviationPeriodRole.value, c.kind) << c.sentence;
    EXPECT_TRUE(stackAtBase(p)) << c.sentence;
    EXPECT_FALSE(ruleHasError(p)) << c.sentence;
  }

  NumberAndAddressDoubles numbers;
};

constexpr int ok = kProcSuccess, no = kProcFailure;

TEST_F(AbbreviationsTest, PlainExpansionsKeepTheCaseTheyWereWrittenIn) {
  const Case cases[] = {
      {"Apr.", "Apr", 0, ok, "April.", 0},
      {"APR", "APR", 0, no, "APR", 0},  // letter case is part of the key
      {"Calif.", "Calif", 0, ok, "California.", 2},
      {"CALIF.", "CALIF", 0, ok, "California.", 2},
      {"Jr.", "Jr", 0, ok, "Junior.", 3},
      {"etc.", "etc", 0, ok, "etcetera.", 0},
      {"CA-5", "CA", 0, no, "CA-5", 0},          // an upper-case code with a number is no abbreviation
      {"Ca-5", "Ca", 0, no, "Ca-5", 0},          // (no key either way)
      {"NC", "NC", 0, ok, "North Carolina", 2},  // the second word marked as capitalised
      {"SD", "SD", 0, ok, "South Dakota", 2},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(AbbreviationsTest, UnitsAfterANumberTakeThePluralUnlessTheNumberIsOne) {
  const Case cases[] = {
      {"5 kg", "kg", 3, ok, "5 kilograms", 0},
      {"1 kg", "kg", 3, ok, "1 kilogram", 0},
      {"a kg", "kg", 0, ok, "a kilogram", 0},
      {"5 m", "m", 3, ok, "5 meters", 0},
      {"m", "m", 0, no, "m", 0},          // m alone is no unit
      {"3 lx", "lx", 3, ok, "3 lux", 0},  // lux takes no plural
      {"10 mph", "mph", 3, ok, "10 miles per hour", 0},
      {"1 mph", "mph", 3, ok, "1 mile per hour", 0},
      {"5 bps", "bps", 3, ok, "5 bytes per second", 0},
      {"5 l", "l", 3, ok, "5 liters", 0},
      {"km/h", "h", 4, ok, "km/hour", 0},  // after a slash read as per
      {"5 h", "h", 3, no, "5 h", 0},
      {"km/s", "s", 4, ok, "km/second", 0},
      {"5 s", "s", 3, ok, "5 seconds", 0},
      {"a s", "s", 0, no, "a s", 0},
      {"2 ft", "ft", 3, ok, "2 feet", 0},
      {"1 ft", "ft", 3, ok, "1 foot", 0},
      {"5 in", "in", 3, ok, "5 inches", 0, 3},
      {"live in.", "in", 0, no, "live in.", 0},  // a sentence-ending period follows
      {"5 Pa.", "Pa", 3, ok, "5 Pascals.", 0},   // at a sentence end, not in an address: the unit
  };
  for (const Case& c : cases) check(c);
}

TEST_F(AbbreviationsTest, StatesAreExpandedInAnAddressOrWhereTheirConditionHolds) {
  const Case cases[] = {
      {"Boston, MA 02115", "MA", 0, ok, "Boston, Massachusetts 02115", 2},
      {"He lives in MA.", "MA", 0, no, "He lives in MA.", 0},
      {"Mass. is big", "Mass", 0, ok, "Massachusetts. is big", 2},  // the period does not end the sentence
      {"Dayton, OH 45402", "OH", 0, ok, "Dayton, Ohio 45402", 2},
      {"OH no", "OH", 0, no, "OH no", 0},
      {"Tulsa, OK 74103", "OK", 0, ok, "Tulsa, Oklahoma 74103", 2},
      {"Jackson, MS 39201", "MS", 0, ok, "Jackson, Mississippi 39201", 2},  // the second rule keyed MS
      {"MS Word", "MS", 0, no, "MS Word", 0},
      {"It is OK", "OK", 0, ok, "It is Okay", 0},
      {"He was apt.", "apt", 0, no, "He was apt.", 0},
      {"apt. 4", "apt", 0, ok, "apartment. 4", 0},
      {"apt 4", "apt", 0, ok, "apartment 4", 0},  // no period, so none that ends the sentence
      {"N. Carolina", "N", 0, ok, "North. Carolina", 1},
      {"S Dakota", "S", 0, ok, "South Dakota", 1},
      {"S alone", "S", 0, no, "S alone", 0},
      {"5 N", "N", 3, ok, "5 Newtons", 0},
      {"SE Asia", "SE", 0, ok, "Southeast Asia", 0},
      {"SE of here", "SE", 0, no, "SE of here", 0},
      {"Ave Maria", "Ave", 0, no, "Ave Maria", 0},
      {"Ave Marias", "Ave", 0, ok, "Avenue Marias", 0},
      {"Washington, DC", "DC", 0, ok, "Washington, Dee cea", 2},
      {"the DC area", "DC", 0, ok, "the Dee cea area", 0},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(AbbreviationsTest, DoctorOrDriveSaintOrStreetByTheWordsAround) {
  const Case cases[] = {
      {"Dr. Smith", "Dr", 0, ok, "Doctor. Smith", 1},                   // first word of its phrase
      {"Elm Dr.", "Dr", 0, ok, "Elm Drive.", 0},                        // the end of the text follows
      {"on Elm Dr. in town", "Dr", 0, ok, "on Elm Drive. in town", 0},  // a capitalised word before it
      {"Elm Dr. in town", "Dr", 0, ok, "Elm Doctor. in town", 1},       // ... but the text's first word
      {"fifth Dr. on", "Dr", 0, ok, "fifth Drive. on", 0},              // an ordinal before it
      {"see Dr. Smith", "Dr", 0, ok, "see Doctor. Smith", 1},
      {"fifth St", "St", 0, ok, "fifth Street", 0},
      {"St. Louis", "St", 0, ok, "Saint. Louis", 1},
      {"in St. Louis", "St", 0, ok, "in Saint. Louis", 1},
      {"Main ST. Louis", "ST", 0, ok, "Main Saint. Louis", 1},
      {"Main St. On", "St", 0, ok, "Main Street. On", 0},     // On and its beginnings are listed
      {"Main St. Into", "St", 0, ok, "Main Saint. Into", 1},  // "Int" is not
      {"Main St. is", "St", 0, ok, "Main Street. is", 0},
      {"I saw Rev there", "Rev", 0, no, "I saw Rev there", 0},
      {"the very Rev. Jones", "Rev", 0, ok, "the very Reverend. Jones", 1},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(AbbreviationsTest, ReverendDoctorKing) {
  written("Rev. Dr. King");
  MarkCell rev = mark(before("Rev")), revEnd = mark(after("Rev"));
  MarkCell dr = mark(before("Dr")), drEnd = mark(after("Dr"));
  EXPECT_EQ(abbreviationRuleSet(p, rev, revEnd), kProcSuccess);
  EXPECT_EQ(abbreviationRuleSet(p, dr, drEnd), kProcSuccess);
  EXPECT_EQ(text(), "Reverend. Doctor. King");
  EXPECT_EQ(markNode(p, drEnd), markNode(p, p.matchEndMark));  // the caller's end is the match's end
}

// A state's postal code that ends the text read so far (chunkEndMark) is taken into
// what the set consumed: the caller's end mark moves past it.
TEST_F(AbbreviationsTest, AStatesPostalCodeAtTheEndOfTheTextReadIsConsumedWithIt) {
  written("Boston, MA 02115");
  MarkCell start = mark(before("MA")), end = mark(after("MA"));
  EXPECT_EQ(abbreviationRuleSet(p, start, end), kProcSuccess);
  EXPECT_EQ(markNode(p, end), after("02115"));

  written("Boston, MA 02115 is");
  MarkCell start2 = mark(before("MA")), end2 = mark(after("MA"));
  EXPECT_EQ(abbreviationRuleSet(p, start2, end2), kProcSuccess);
  EXPECT_EQ(markNode(p, end2), after("MA"));
}

// The capitalised function words hold "Wouldn't"; the misprint is gone.
TEST_F(AbbreviationsTest, TheCapitalisedFunctionWordsHoldWouldnt) {
  for (const char* word : {"Wouldn't", "Wouln't"}) {
    written(word);
    Word w(p, mark(before(word)), mark(after(word)));
    EXPECT_EQ(w.inList(lists::sentenceStartWords), std::string(word) == "Wouldn't") << word;
  }
}

}  // namespace
}  // namespace miravel::tts::test
