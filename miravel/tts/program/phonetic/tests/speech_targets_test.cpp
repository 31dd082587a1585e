// Whole sentences through segment timing, the phonetic phase and the phone-context rules: every phone
// reaches the tracks with its own targets, and no point is refused.
#include <string>

#include "speech_fixture.h"

namespace miravel::tts::test {
namespace {

using SpeechTargetsTest = SpeechFixture;

// The values of a track's points, blank-separated, in time order.
std::string valuesOf(const std::string& points) {
  std::string out;
  for (std::size_t eq = points.find('='); eq != std::string::npos; eq = points.find('=', eq + 1)) {
    std::size_t end = points.find(' ', eq);
    out += (out.empty() ? "" : " ") + points.substr(eq + 1, end == std::string::npos ? end : end - eq - 1);
  }
  return out;
}

bool has(const std::string& values, const std::string& v) {
  return (" " + values + " ").find(" " + v + " ") != std::string::npos;
}

// The refused-point counter stays 0 on every sentence.
TEST_F(SpeechTargetsTest, SawSatGivesEachVowelItsOwnFormants) {
  speech("saw. sat.", {"1 s c", "1 s A t"}, {"#", "#"});
  speakAll();
  const std::string f1 = valuesOf(points(p.trackF1.value));
  const std::string f2 = valuesOf(points(p.trackF2.value));
  // No context rule applies after s: c 700/1050, A 750/1650.
  EXPECT_TRUE(has(f1, "700")) << f1;
  EXPECT_TRUE(has(f2, "1050")) << f2;
  EXPECT_TRUE(has(f1, "750")) << f1;
  EXPECT_TRUE(has(f2, "1650")) << f2;
  EXPECT_FALSE(valuesOf(points(p.trackAF.value)).empty());  // the s is heard
  EXPECT_EQ(p.phoneticCounters.refusedPoints, 0);
  EXPECT_EQ(p.phoneticCounters.unexpectedPhones, 0);
}

TEST_F(SpeechTargetsTest, HelloWorldReachesEveryTrackWithoutARefusedPoint) {
  speech("hello world.", {"0 E{after=h} 1 l o{stress=1}", "1 w R l d"}, {"", "#"});
  speakAll();
  for (int track : {p.trackF1.value, p.trackF2.value, p.trackF3.value, p.trackAV.value, p.trackB1.value})
    EXPECT_FALSE(points(track).empty()) << track;
  EXPECT_EQ(p.phoneticCounters.refusedPoints, 0);
  EXPECT_EQ(p.phoneticCounters.unexpectedPhones, 0);
}

}  // namespace
}  // namespace miravel::tts::test
