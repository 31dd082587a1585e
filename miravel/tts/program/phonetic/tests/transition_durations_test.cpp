// The transition after a phone: its type and the length of its gap.
#include "miravel/tts/program/phonetic/transition_durations.h"
#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/names.h"
#include "miravel/tts/runtime/primitives.h"
#include "speech_fixture.h"

namespace miravel::tts::test {
namespace {

class TransitionDurationsTest : public SpeechFixture {
 protected:
  struct Case {
    const char* text;
    const char* phones;
    const char* pause;
    int phone;
    std::int16_t ms;
    const char* transition;
  };
  void check(const Case& c, bool sentenceEnd = false) {
    speech(c.text, {c.phones}, {c.pause});
    startChunk();
    atPhone(0, c.phone);
    assignMark(p, p.phoneTailMark, p.phoneEndMark);
    if (sentenceEnd) assignMark(p, p.sentenceFirstMark, p.phoneEndMark);
    ShortCell d;
    EXPECT_EQ(phoneContextH(p, d), kProcSuccess);
    EXPECT_EQ(d.value, c.ms) << c.phones << " phone " << c.phone;
    const StreamDesc& phone = p.stream(kStreamPhone);
    std::int32_t t =
        fieldGet(phone, chart::kPhoneTransition, asToken(markNode(p, p.phoneEndMark)->back[kStreamPhone])->record);
    EXPECT_STREQ(phone.fields[chart::kPhoneTransition].valueNames[t], c.transition) << c.phones << " phone " << c.phone;
  }
};

TEST_F(TransitionDurationsTest, StopsAreAspiratedOrVoicedIntoTheNextPhone) {
  const Case cases[] = {
      {"apa", "1 a 0 p a", "", 1, 20, "asp"},           // p at a syllable start, unstressed itself
      {"pat", "1 p a t", "", 0, 40, "asp"},             // word-initial and unstressed: 40
      {"pat", "1 p{stress=1} a t", "", 0, 50, "asp"},   // stressed: 50
      {"up", "1 a p", "#", 1, 40, "asp"},               // before a pause: 40
      {"act", "1 a k t", "", 1, 1, "undefined"},        // k t: 1
      {"akne", "1 a k 0 n a", "", 1, 10, "undefined"},  // k n: 10
      {"ad", "1 a d", "#", 1, 130, "undefined"},        // d before a pause (no type before a pause)
      {"ald", "1 a l d", "#", 2, 40, "undefined"},      // the same after l
      {"bad", "1 b a d", "", 0, 15, "tvoic"},           // b before a
      {"tree", "1 t r i", "", 0, 30, "asp"},            // t r at the syllable start, unstressed
  };
  for (const Case& c : cases) check(c);
}

TEST_F(TransitionDurationsTest, NasalsFricativesAndSonorants) {
  const Case cases[] = {
      {"ant", "1 a n t", "", 1, 4, "undefined"},   // a nasal before a stop
      {"amwa", "1 a m 0 w a", "", 1, 1, "tvoic"},  // m w
      {"an", "1 a n", "#", 1, 80, "undefined"},
      {"am", "1 a m", "#", 1, 50, "undefined"},
      // into a vowel: m 30, n before c or a in its syllable 50; into a glide 15
      {"ama", "1 a 0 m a", "", 1, 30, "tvoic"},
      {"nca", "1 n c", "", 0, 50, "tvoic"},
      {"nya", "1 n y a", "", 0, 15, "tvoic"},
      {"asa", "1 a s 0 i a", "", 1, 60, "tvoic"},  // s before i
      {"ara", "1 a r 0 i a", "", 1, 65, "tvoic"},
      {"alka", "1 a l 0 k a", "", 1, 25, "tvoic"},  // l before a stop
  };
  for (const Case& c : cases) check(c);
}

TEST_F(TransitionDurationsTest, VowelsByTheirBacknessAndWhatFollows) {
  const Case cases[] = {
      {"in", "1 E n", "", 0, 20, "tvoic"},     // a front vowel before a nasal
      {"ill", "1 I l", "", 0, 80, "tvoic"},    // I before l in the same syllable
      {"all", "1 c l", "", 0, 50, "tvoic"},    // a back vowel before l in the same syllable
      {"ot", "1 c t", "", 0, 50, "tvoic"},     // c before an alveolar
      {"ut", "1 x t", "", 0, 18, "tvoic"},     // x before a stop in the same syllable
      {"uh", "1 Y", "#", 0, 30, "undefined"},  // a vowel without backness keeps 30
  };
  for (const Case& c : cases) check(c);
  // A vowel that ends its sentence before a pause: 60 ms.
  check({"go", "1 g o", "#", 1, 60, "undefined"}, true);
  check({"go", "1 g o", "#", 1, 30, "undefined"}, false);
}

TEST_F(TransitionDurationsTest, APhoneBeforeAnHIsFollowedByItsAspiration) {
  struct Case {
    const char* text;
    std::int16_t ms;
  } cases[] = {{"ahead{stress_level=3}", 80}, {"ahead{stress_level=0}", 75}, {"ahead{stress_level=-1}", 50}};
  for (const Case& c : cases) check({c.text, "0 x 1 E{after=h,stress=1} d", "", 0, c.ms, "undefined"});
}

}  // namespace
}  // namespace miravel::tts::test
