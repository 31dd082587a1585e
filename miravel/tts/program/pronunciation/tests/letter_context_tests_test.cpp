// The letter context tests on a span set by hand: the vowel endings, the u after a lip or velar phone,
// a phone ahead, and the syllabic -le / -re ending.
#include <string>

#include "letter_to_sound_fixture.h"
#include "miravel/tts/program/pronunciation/letter_context_tests.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::test {
namespace {

class LetterContextTest : public LetterToSoundFixture {
 protected:
  // Word 0 drawn as one root; the morph marks over it and the span over letters [from, to).
  void span(std::string_view word, int from, int to) {
    drawWord(word);
    p.morphStartMark = wordStart(0);
    p.morphEndMark = wordEnd(0);
    p.phoneStartMark = letter(from);
    p.phoneEndMark = letter(to);
  }
  // The phone `name` written over letters [from, to).
  void writePhone(int from, int to, std::uint8_t name) {
    runProcedure(p, [&](RuleFrame&) {
      setSpan(p, letter(from), letter(to));
      return replaceKeys(p, kStreamPhone, 1, &name, 0);
    });
  }
};

TEST_F(LetterContextTest, VowelEndings) {
  struct Case {
    const char* word;
    int from, to;
    bool holds;
  } cases[] = {
      {"stoic", 2, 3, true},     // "ic" up to the morph end
      {"stoics", 2, 3, false},   // not after "ics"
      {"comical", 1, 2, false},  // the o: "mical" is no ending
      {"cubic", 1, 2, false},   {"clarify", 2, 3, false}, {"ratify", 1, 2, false},
      {"stile", 2, 3, true},     // a consonant, then e at the end
      {"baste", 1, 2, true},     // "st", then e
      {"gazette", 3, 4, false},  // a vowel before the span: not the first
      {"brunette", 2, 3, true},  // n, e, then "tte"
      {"nation", 1, 2, true},    // the first vowel before "tion"
      {"ratio", 1, 2, true},     // a consonant, then "io"
      {"radio", 2, 3, false},    // the span ends in i
      {"lady", 1, 2, true},      // the first vowel, a consonant and y
      {"cable", 1, 2, true},     // a consonant other than l, then "le"
      {"patent", 1, 2, true},   {"potato", 1, 2, false},  {"basis", 1, 2, true},  // "sis" at the end
  };
  for (const Case& c : cases) {
    span(c.word, c.from, c.to);
    EXPECT_EQ(testVowelEnding(p) == kProcSuccess, c.holds) << c.word;
    EXPECT_EQ(markNode(p, p.phoneEndMark), markNode(p, letter(c.to))) << c.word;
  }
}

TEST_F(LetterContextTest, TheUAfterALipOrVelarPhone) {
  constexpr std::uint8_t b = 1, k = 7, t = 4;  // phone names b, k, t
  struct Case {
    const char* word;
    std::uint8_t before;  // the phone written over the letter before the u
    bool holds;
  } cases[] = {
      {"bugle", b, true}, {"bu", b, false},    // the u ends the morph
      {"bura", b, false},                      // "ra" up to the end
      {"buj", b, false},  {"tune", t, false},  // t is none of the phones
      {"kute", k, false},                      // the letter before is k
  };
  for (const Case& c : cases) {
    span(c.word, 1, 2);
    writePhone(0, 1, c.before);
    EXPECT_EQ(testLetterUContext(p) == kProcSuccess, c.holds) << c.word;
  }
  span("bugle", 1, 2);  // the letter before made no phone
  EXPECT_NE(testLetterUContext(p), kProcSuccess);
  span("bugle", 1, 2);
  writePhone(0, 1, b);
  p.pronunciationVariant.value = static_cast<std::int16_t>(p.defaultVariant.value + 1);
  EXPECT_NE(testLetterUContext(p), kProcSuccess);
}

TEST_F(LetterContextTest, APhoneAhead) {
  span("top", 1, 2);
  EXPECT_NE(testPhoneAhead(p), kProcSuccess);  // nothing written yet
  writePhone(1, 3, 4);
  EXPECT_EQ(testPhoneAhead(p), kProcSuccess);
}

TEST_F(LetterContextTest, TheSyllabicEnding) {
  struct Case {
    const char* word;
    int at;
    bool holds;
  } cases[] = {
      {"table", 3, true},   {"acre", 2, true}, {"snarle", 4, false},  // r before the l
      {"bawle", 3, false},                                            // w before the l
      {"ble", 1, false},                                              // no vowel before the consonant
      {"tables", 3, false},                                           // the e is not last
      {"cycle", 3, true},                                             // y counts as a vowel before the consonant
  };
  for (const Case& c : cases) {
    span(c.word, c.at, c.at + 1);
    const bool holds = testSyllabicEnding(p) == kProcSuccess;
    EXPECT_EQ(holds, c.holds) << c.word;
    EXPECT_EQ(markNode(p, p.phoneEndMark), markNode(p, letter(holds ? c.at + 2 : c.at + 1))) << c.word;
  }
}

}  // namespace
}  // namespace miravel::tts::test
