// Statements fall at their end: the pitch heard over the last voiced stretch of a statement lies well under
// the sentence's peak, also when the statement ends on its accented (nuclear) syllable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "spoken.h"

namespace miravel::tts::test {
namespace {

// Semitones from the peak (the 90th percentile of the voiced frames, so that one stray frame does not set
// it) to the end (the median of the last three voiced frames). Frames more than half as high again as the
// median are left out: a final fricative's noise can pass for a short period.
double endUnderPeak(const std::vector<double>& pitch) {
  std::vector<double> all;
  for (double f : pitch)
    if (f > 0) all.push_back(f);
  if (all.size() < 6) return 0;
  std::vector<double> byHeight = all;
  std::nth_element(byHeight.begin(), byHeight.begin() + byHeight.size() / 2, byHeight.end());
  const double median = byHeight[byHeight.size() / 2];
  std::vector<double> voiced;
  for (double f : all)
    if (f <= 1.5 * median) voiced.push_back(f);
  std::vector<double> last(voiced.end() - 3, voiced.end());
  std::sort(last.begin(), last.end());
  std::vector<double> sorted = voiced;
  std::sort(sorted.begin(), sorted.end());
  const double peak = sorted[sorted.size() * 9 / 10];
  return 12 * std::log2(peak / last[1]);
}

// The first five end on their nuclear syllable: the nucleus was looked for among the phrase's words while
// the words after the first ones had no phones yet, found none, and the statement ended on a rise.
TEST(StatementFall, EveryStatementEndsAtLeastThreeSemitonesUnderItsPeak) {
  const char* statements[] = {
      "It was a long day.",
      "The bus was late.",
      "Look at the sky.",
      "He paid the bill.",
      "Tom got up late.",
      "The room was cold.",
      "They sold the house.",
      "The cat sat on the mat.",
      "The quick brown fox jumps over the lazy dog.",
      "Please call me after lunch.",
      "It was a long day today.",
      "The weather is nice today.",
      "I would like a cup of tea.",
      "This is a test of the speech engine.",
      "He reads a lot of books.",
      "The children are asleep.",
      "Returning to current song.",
  };
  for (const char* text : statements) {
    const Spoken s = speak(text);
    EXPECT_GE(endUnderPeak(pitchTrack(s.samples)), 3) << text;
  }
}

}  // namespace
}  // namespace miravel::tts::test
