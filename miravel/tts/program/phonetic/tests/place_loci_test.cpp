// The consonant place loci: start values, the rows about the phone before and after, the closing lines.
#include "miravel/tts/program/phonetic/place_loci.h"
#include "phone_targets_fixture.h"

namespace miravel::tts::test {
namespace {

using PlaceLociTest = PhoneTargetsFixture;

TEST_F(PlaceLociTest, EachPlaceRuleTakesItsLociFromItsNeighbours) {
  struct Case {
    int (*rule)(RuleProgram&);
    const char* word;
    int k;
    std::int32_t ms;
    std::int16_t unstressed;
    const char* expected;  // F1 F2 F3
  } cases[] = {
      // a labial after a labial runs on from it: no point at its start
      {labialPlaceTargets, "1 a m m a", 2, 80, 0, "-1/-1 -2/1000 -2/2250"},
      {labialPlaceTargets, "1 i m u", 1, 80, 0, "-1/-1 1300/1000 2200/2250"},
      // t between i and a
      {alveolarPlaceTargets, "1 i t a", 1, 80, 0, "-1/-1 1800/1500 2650/2550"},
      {alveolarPlaceTargets, "1 a t", 1, 80, 0, "-1/-1 1500/1500 2550/2550"},
      {interdentalPlaceTargets, "1 o T i", 1, 80, 0, "-1/-1 1150/1850 2600/2600"},
      {palatalPlaceTargets, "1 i S e", 1, 80, 0, "-1/-1 1950/1850 2400/2600"},
      // k between x and w: the start follows the end it glides to
      {velarPlaceTargets, "0 x 1 k w a", 1, 80, 0, "-1/-1 1200/1000 2300/-2"},
      // G after I: 1900, and a nasal's high F2 goes up by 100
      {velarPlaceTargets, "1 I G", 1, 80, 0, "-1/-1 2000/1650 2600/2300"},
      {rPlaceTargets, "1 b r u", 1, 80, 0, "-1/-1 1050/1000 1650/1600"},
      // a 40 ms l after A and before i: both ends their average
      {lPlaceTargets, "1 A l i", 1, 40, 0, "-1/-1 875/875 3000/3000"},
      {lPlaceTargets, "1 A l i", 1, 80, 0, "-1/-1 850/900 3000/3000"},
      // an unstressed w: the average plus 50 at the start, held
      {wPlaceTargets, "0 s w I", 1, 80, 1, "290/290 775/-1 2250/-1"},
      {wPlaceTargets, "1 a w t", 1, 80, 0, "450/450 1050/1050 2200/2200"},
      // y between e and i in one syllable, and across a syllable boundary
      {yPlaceTargets, "1 e y i", 1, 80, 0, "300/300 2175/-1 2450/-1"},
      {yPlaceTargets, "1 e 0 y i", 1, 80, 0, "200/200 2275/-1 2850/-1"},
      {yPlaceTargets, "1 a y t", 1, 80, 0, "400/400 1950/1950 2400/2400"},
  };
  for (const Case& c : cases) {
    at(c.word, c.k, c.ms);
    p.unstressedSyllable.value = c.unstressed;
    EXPECT_EQ(c.rule(p), kProcSuccess);
    EXPECT_EQ(formants(), c.expected) << c.word << " phone " << c.k;
  }
}

TEST_F(PlaceLociTest, AnAlveolarTakesItsUpperFormantsAndNoiseBandFromTheVoice) {
  struct Case {
    const char* word;
    std::int16_t sr, cascade, female;
    std::int16_t f3Start, f4Start, burstA3, burstA5, fricA5;
  } cases[] = {
      {"1 t a", 8000, 3, 0, 3800, 3300, 50, 0, 0},  // 8000 Hz, three cascade formants
      {"1 d a", 8000, 3, 0, 3800, 3300, 55, 0, 0},  // voiced: 5 more
      {"1 t a", 8000, 5, 1, 2550, 3800, 0, 50, 0},
      {"1 d a", 11025, 5, 0, 2550, 4000, 0, 57, 0},
      {"1 s a", 11025, 5, 0, 2550, 4000, 0, 0, 50},
      {"1 n a", 8000, 3, 0, 2550, 3300, 0, 0, 0},  // a nasal ends the rule before them
  };
  for (const Case& c : cases) {
    at(c.word, 0);
    voice(chart::kKlattSampleRate, c.sr);
    p.cascadeFormants.value = c.cascade;
    p.femaleTract.value = c.female;
    p.f4Start.value = 3300;
    EXPECT_EQ(alveolarPlaceTargets(p), kProcSuccess);
    EXPECT_EQ(p.f3Start.value, c.f3Start) << c.word << " " << c.sr;
    EXPECT_EQ(p.f4Start.value, c.f4Start) << c.word << " " << c.sr;
    EXPECT_EQ(p.burstA3.value, c.burstA3) << c.word << " " << c.sr;
    EXPECT_EQ(p.burstA5.value, c.burstA5) << c.word << " " << c.sr;
    EXPECT_EQ(p.fricA5.value, c.fricA5) << c.word << " " << c.sr;
  }
}

TEST_F(PlaceLociTest, AMissingNeighbourMatchesNoRow) {
  at("1 m", 0);
  EXPECT_EQ(labialPlaceTargets(p), kProcSuccess);
  EXPECT_EQ(formants(), "-1/-1 1000/1000 2200/2250");
  at("1 y", 0);
  EXPECT_EQ(yPlaceTargets(p), kProcSuccess);
  EXPECT_EQ(formants(), "300/300 2050/2050 2800/2800");
  // Before a pause an alveolar's end moves to 1700 and 2650.
  at("1 a t", 1, 80, "#");
  EXPECT_EQ(alveolarPlaceTargets(p), kProcSuccess);
  EXPECT_EQ(formants(), "-1/-1 1500/1700 2550/2650");
}

}  // namespace
}  // namespace miravel::tts::test
