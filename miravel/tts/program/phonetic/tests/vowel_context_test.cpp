// The vowel rules of the nucleus: base targets, context rules, the rules of X and x, the female tract's
// breathy source and bandwidths, and the guards of the phone-context modules.
#include "miravel/tts/program/phonetic/vowel_context.h"
#include "miravel/tts/program/phonetic/services.h"
#include "phone_targets_fixture.h"

namespace miravel::tts::test {
namespace {

using VowelContextTest = PhoneTargetsFixture;

TEST_F(VowelContextTest, ANucleusTakesItsBaseTargetsAndThoseOfItsContext) {
  struct Case {
    const char* word;
    int k;
    std::int32_t ms;
    const char* expected;  // F1 F2 F3
  } cases[] = {
      {"1 w i", 1, 150, "270/270 2070/2190 2700/2800"},  // i after w
      {"1 e", 0, 150, "470/350 1800/2000 2480/2430"},    // e with no neighbour of the listed kinds
      // a before w in its syllable: the rule of A (F2 end 1550 before w), then lowered
      {"1 a w", 0, 150, "750/700 1400/1300 2410/2410"},
      {"1 a t", 0, 150, "750/750 1200/1200 2440/2440"},
      {"1 b a l", 1, 150, "750/750 1200/1070 2440/2640"},
      // a short X between s and t glides straight through: no F2 or F3 point
      {"1 s X t", 1, 80, "400/400 -2/-2 -2/-2"},
      // between two labials it keeps them: onset and coda targets, then their averages
      {"1 p X b", 1, 80, "400/400 1400/1400 2450/2450"},
      {"1 s X t", 1, 120, "400/400 1600/1600 2550/2550"},
      // x of 120 ms between s and t inside a word
      {"1 s x t", 1, 120, "470/-1 1450/1300 2450/2550"},
      {"1 u", 0, 150, "270/270 1200/1020 2340/2340"},
      {"1 y u t", 1, 150, "270/270 1450/1120 2590/2340"},
      {"1 k c l", 1, 150, "630/630 960/960 2580/2650"},
      {"1 O", 0, 150, "-1/-1 -1/-1 -1/-1"},  // no rule of its own
      {"1 W", 0, 150, "-1/-1 -1/-1 -1/-1"},
  };
  for (const Case& c : cases) {
    at(c.word, c.k, c.ms);
    EXPECT_EQ(phoneContextA(p), kProcSuccess);
    EXPECT_EQ(formants(), c.expected) << c.word << " phone " << c.k << ", " << c.ms << " ms";
  }
}

TEST_F(VowelContextTest, SyllabicConsonantsTakeTheirPlaceRulesAndNasalSettings) {
  at("1 t n", 1, 120);
  EXPECT_EQ(phoneContextA(p), kProcSuccess);
  EXPECT_EQ(formants(), "300/300 1600/-1 2500/2500");
  EXPECT_EQ(p.fnpTarget.value, 200);
  EXPECT_EQ(p.fnzTarget.value, 320);
  EXPECT_EQ(p.b2Target.value, 200);
  at("1 w", 0, 120);
  EXPECT_EQ(phoneContextA(p), kProcSuccess);
  EXPECT_EQ(p.b3Target.value, 500);
  EXPECT_EQ(p.f1Start.value, 290);
}

TEST_F(VowelContextTest, AFemaleTractGetsABreathySourceAndWiderBandwidths) {
  p.voiceTiltDb.value = 10;
  p.voiceAspirationDb.value = 20;
  p.b1Default.value = 90;
  struct Case {
    const char* word;
    int k;
    std::int16_t tilt, breath, b1;
  } cases[] = {
      {"1 u{stress=1}", 0, 8, 23, 300},     // u: 2 less tilt, 3 more breath; B1 at least 300
      {"1 A{stress=1}", 0, 12, 9, 300},     // A: 2 more tilt, 11 less breath
      {"1 i{stress=1}", 0, 11, 15, 300},    // front: 1 more, 5 less
      {"0 x", 0, 11, 23, 300},              // unstressed x: the plain values, then 1 and 3 more
      {"1 i{stress=1} n", 0, 12, 15, 290},  // a nasal after it in the word: one more tilt; B1 90 + 200, less 50
  };
  for (const Case& c : cases) {
    at(c.word, c.k, 150);
    voice(chart::kKlattVocalTract, 1);
    EXPECT_EQ(phoneContextA(p), kProcSuccess);
    EXPECT_EQ(p.tlTarget.value, c.tilt) << c.word;
    EXPECT_EQ(p.ahTarget.value, c.breath) << c.word;
    EXPECT_EQ(p.tlRuleSet.value, 1) << c.word;
    EXPECT_EQ(p.b1Target.value, c.b1) << c.word;
  }
  // A whispered voice is not made breathy.
  at("1 u", 0, 150);
  voice(chart::kKlattVocalTract, 1);
  voice(chart::kKlattBreathiness, 100);
  EXPECT_EQ(phoneContextA(p), kProcSuccess);
  EXPECT_EQ(p.tlRuleSet.value, 0);
}

TEST_F(VowelContextTest, AVowelBeforeANasalInItsWordGetsWiderBandwidths) {
  p.b1Default.value = 90;
  p.b3Default.value = 250;
  at("1 i n", 0, 150);
  EXPECT_EQ(adjustVowelBandwidths(p), kProcSuccess);
  EXPECT_EQ(p.b1Target.value, 240);
  EXPECT_EQ(p.b3Target.value, 400);
  at(std::vector<std::string>{"1 i", "1 n a"}, 0, 0, 150);  // the nasal starts the next word
  p.b1Target.value = 90;
  EXPECT_EQ(adjustVowelBandwidths(p), kProcSuccess);
  EXPECT_EQ(p.b1Target.value, 90);
}

// The variant is always the default one, so every guard runs its module while
// moduleEnable is 1; with another value none runs and the phone keeps its reset targets, writing nothing.
TEST_F(VowelContextTest, TheGuardsRunTheirModulesOnlyWhileModulesAreEnabled) {
  for (int enable : {1, 0}) {
    paramTrackClearAll(tracks);
    p.moduleSelector.value = static_cast<std::int16_t>(enable == 1 ? p.module1.value : p.module1.value + 1);
    at("1 b e", 1, 150);
    EXPECT_EQ(phonetic::invokePhoneContextA(p), kProcSuccess);
    EXPECT_EQ(formants(), enable == 1 ? "470/350 1800/2000 2480/2430" : "-1/-1 -1/-1 -1/-1");
    EXPECT_EQ(points(p.trackF1.value), enable == 1 ? "1000=470 1150=350" : "");
    at("1 b e", 0, 80);
    EXPECT_EQ(phonetic::invokePhoneContextC(p), kProcSuccess);
    EXPECT_EQ(p.f1Start.value, enable == 1 ? 200 : -1);
    p.aspirationAmp.value = 0;
    EXPECT_EQ(phonetic::invokePhoneContextD(p, p.phoneStartMark), kProcSuccess);
    EXPECT_EQ(p.aspirationAmp.value, enable == 1 ? 46 + 8 + 15 - 3 : 0);  // b, unstressed
  }
}

}  // namespace
}  // namespace miravel::tts::test

namespace miravel::tts::test {
namespace {

// The phrase the breath rule asks about is the one at intonPhraseStartMark.
TEST_F(VowelContextTest, TheLastPhoneOfAStatementIsLessBreathy) {
  for (const char* type : {".", "?"}) {
    speech("w0", {"1 u{stress=1}"}, {}, [&](Speech& s) { s.chart().builder().set("inton_phr", "c0", "type", type); });
    initTokenData(p, p.currentVoice, 1);
    voice(chart::kKlattVocalTract, 1);
    p.voiceTiltDb.value = 10;
    p.voiceAspirationDb.value = 20;
    atPhone(0, 0);
    p.phoneStartMs.value = 1000;
    p.phoneEndMs.value = p.tailEndMs.value = 1150;
    resetPhoneTargets(p);
    setMarkNode(p, p.intonPhraseStartMark, speech_->chart().phraseStart(0));
    EXPECT_EQ(setBreathySonorant(p), kProcSuccess);
    EXPECT_EQ(p.ahTarget.value, type[0] == '.' ? 19 : 23) << type;
  }
}

}  // namespace
}  // namespace miravel::tts::test
