// The speaking rate of the default voice through the whole program: a paragraph of ordinary prose lasts as
// long as the rules' rate of 178 words a minute (their stretch of 100 per cent) says, within 5 per cent.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "spoken.h"

namespace miravel::tts::test {
namespace {

TEST(SpeakingRate, OrdinaryProseComesOutAt178WordsAMinute) {
  const std::string text =
      "For most of its history the town was known for two things: the river that runs through its centre and "
      "the market that grew up beside it. Farmers brought their animals and their grain across the old stone "
      "bridge every Thursday, and merchants came from the coast to buy what they could not grow themselves. By "
      "the end of the eighteenth century the market had become one of the largest in the region, and the "
      "streets around the square were lined with inns, workshops and warehouses. Many of those buildings are "
      "still standing, although most of them now house offices, restaurants and small independent shops.";
  std::istringstream in(text);
  int words = 0;
  for (std::string w; in >> w;) ++words;
  const Spoken s = speak(text);
  const double minutes = static_cast<double>(s.samples.size()) / kRate / 60;
  ASSERT_GT(minutes, 0);
  EXPECT_GE(words / minutes, 178 * 0.95) << words << " words in " << minutes * 60 << " s";
  EXPECT_LE(words / minutes, 178 * 1.05) << words << " words in " << minutes * 60 << " s";
}

}  // namespace
}  // namespace miravel::tts::test
