// The first 30 ms of a sentence that opens with a vowel: the glottal attack the rules write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "spoken.h"

namespace miravel::tts::test {
namespace {

// The level (dB) of each millisecond of the samples.
std::vector<double> msLevels(const std::vector<double>& x, std::size_t ms) {
  std::vector<double> out;
  for (std::size_t m = 0; m < ms && (m + 1) * kSamplesPerMs <= x.size(); ++m) {
    double sum = 0;
    for (std::size_t i = m * kSamplesPerMs; i < (m + 1) * kSamplesPerMs; ++i) sum += x[i] * x[i];
    out.push_back(10 * std::log10(sum / kSamplesPerMs + 1e-9));
  }
  return out;
}

double loudest(const std::vector<double>& levels, std::size_t from, std::size_t to) {
  return *std::max_element(levels.begin() + static_cast<std::ptrdiff_t>(from),
                           levels.begin() + static_cast<std::ptrdiff_t>(to));
}

// A vowel after the sentence's start (or a pause) is glottalized: over its first 21 ms the rules write
// diplophonia 100 and a third of the open quotient, a creak that the source gives as its first period whole
// and its second dropped. So the vowel opens with one pulse at the voice's level, the glottis stays closed
// for a period, and the voice goes on from the third: a glottal attack, as the rules have it. Its voice stands
// at the vowel's level from the first sample, where the vowel's first voicing point lies (1 ms in).
TEST(GlottalAttack, AVowelThatOpensASentenceOpensWithOnePulseAndAClosedPeriod) {
  for (const char* text : {"Always.", "I am here."}) {
    const Spoken s = speak(text);
    const std::vector<double> levels = msLevels(s.samples, 200);
    ASSERT_EQ(levels.size(), 200u) << text;
    const double voice = loudest(levels, 30, 200);
    EXPECT_GE(loudest(levels, 0, 4), voice - 6) << text << ": the first pulse";
    EXPECT_LE(loudest(levels, 9, 17), voice - 20) << text << ": the dropped period";
    EXPECT_GE(loudest(levels, 17, 30), voice - 6) << text << ": the voice going on";
  }
}

}  // namespace
}  // namespace miravel::tts::test
