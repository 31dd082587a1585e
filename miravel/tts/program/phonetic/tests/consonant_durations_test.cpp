// The consonant durations: each consonant's rows by context, the releases of the stops, and the phones
// without a rule of their own.
#include "miravel/tts/program/phonetic/consonant_durations.h"
#include "speech_fixture.h"

namespace miravel::tts::test {
namespace {

class ConsonantDurationsTest : public SpeechFixture {
 protected:
  struct Case {
    const char* phones;    // one word
    const char* pause;     // the pause after it
    int phone;             // the phone looked at
    std::int16_t level;    // the word's stress level
    bool weak;             // unstressedSyllable
    const char* expected;  // its Ms keys: the closure, then a release when there is one
  };
  void check(const Case& c) {
    speech("word", {c.phones}, {c.pause});
    startChunk();
    p.wordStressLevel.value = p.wordStress.value = c.level;
    p.syllableStress.value = c.weak ? 0 : 1;
    p.unstressedSyllable.value = c.weak ? 1 : 0;
    setMarkNode(p, p.wordSpanStartMark, speech_->chart().wordStart(0));
    setMarkNode(p, p.wordSpanEndMark, speech_->chart().wordEnd(0));
    setMarkNode(p, p.syllableEndMark, speech_->chart().wordEnd(0));
    MarkCell a = mark(speech_->chart().wordStart(0)), b = mark(speech_->chart().wordEnd(0));
    EXPECT_EQ(phoneContextG(p, a, b), kProcSuccess);
    EXPECT_EQ(msTokens(speech_->phone(0, c.phone), speech_->phone(0, c.phone + 1)), c.expected)
        << c.phones << " phone " << c.phone << " level " << c.level << (c.weak ? " weak" : "");
  }
};

TEST_F(ConsonantDurationsTest, StopsAndTheirReleases) {
  const Case cases[] = {
      {"1 p a", "", 0, 3, false, "5 5"},  // an utterance that starts with a stop: a 5 ms closure
      {"1 t a", "", 0, 3, false, "5 10"},
      {"1 k a", "", 0, 3, false, "5 15"},
      {"1 a p a", "", 1, -1, false, "50"},               // a negative word: 50 ms and no release
      {"1 a n t a", "", 2, 3, false, "25 10"},           // t after n
      {"1 A{stress=1} 0 t x", "", 1, 3, true, "60 10"},  // weak, after a stressed phone, unstressed itself
      {"1 A 0 t x", "", 1, 3, true, "50 10"},
      {"1 a t", "", 1, 3, true, "70 10"},        // weak and word-final
      {"1 A p 0 b A", "", 1, 3, false, "80 3"},  // homorganic: a 3 ms release
      {"1 A d 0 t A", "", 1, 3, false, "45 3"},
      {"1 A t 0 t A", "", 1, 3, false, "30"},   // t t: no release token
      {"1 a k t", "", 1, 3, false, "60 10"},    // k before a stop inside the word
      {"1 a k 0 g a", "", 1, 3, false, "60"},   // k g: no release
      {"1 a b", "#", 1, 3, false, "60 5"},      // inside the word after an unstressed vowel
      {"1 a l d", "#", 2, 3, false, "55 10"},   // d after l before a pause: the later rows
      {"1 a l d a", "", 2, 3, false, "40 10"},  // d after l, not before a pause
      {"1 a F a", "", 1, 3, false, "20 5"},     // the flap: always 20 and 5
      {"1 a g", "#", 1, 3, true, "70 15"},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(ConsonantDurationsTest, FricativesNasalsAndSonorants) {
  const Case cases[] = {
      {"1 a s", "#", 1, 3, false, "180"},    // s before a pause after a vowel
      {"1 a k s", "#", 2, 3, false, "140"},  // after an obstruent
      {"1 a f S a", "", 2, 3, false, "99"},  // S after a fricative: 150 x 66/100
      {"1 a S", "#", 1, 3, false, "180"},   {"1 a S", "#", 1, 3, true, "150"},
      {"1 a z", "#", 1, 3, false, "110"},   {"1 a r z", "#", 2, 3, false, "150"},
      {"1 a v", "#", 1, 3, false, "150"},   {"1 a T{stress=1}", "#", 1, 3, false, "150 20"},
      {"1 D a", "", 0, 3, false, "15"},  // chart-initial
      {"1 a n", "#", 1, 3, false, "70"},    {"1 a n{stress=1}", "#", 1, 3, false, "100"},
      {"1 a m", "#", 1, 3, false, "100"},   {"1 a G", "#", 1, 3, false, "120"},
      {"1 a G k", "#", 1, 3, false, "85"},  {"1 l a", "", 0, 3, false, "50"},  // word-initial at the chart start
      {"1 a n l a", "", 2, 3, false, "20"}, {"1 m r a", "", 1, 3, false, "30"},
      {"1 w a", "", 0, 3, true, "20"},      {"1 s y a", "", 1, 3, false, "10"},
  };
  for (const Case& c : cases) check(c);
}

// A phone without a rule of its own gets the 3 ms minimum, never the length left from the phone before;
// so does a GAP inside a word.
TEST_F(ConsonantDurationsTest, APhoneWithoutARuleGetsTheMinimum) {
  for (const char* key : {"J", "C", "h", "Q", "GAP", "L", "@", "a"}) {
    std::string phones = std::string("1 s ") + key + " a";
    check({phones.c_str(), "", 1, 3, false, "3"});
  }
}

}  // namespace
}  // namespace miravel::tts::test
