// Which manifest lines training reads and the phones it takes for them.
#include "tools/recog-train/manifest.h"

#include <gtest/gtest.h>

namespace {

using recogtrain::phonesSaid;
using recogtrain::trainedOn;

// Builds a manifest row already split into columns: 1 is the text, 6 the split and 7 the kind.
// With a synthesizer the row grows from 11 columns to 15, the synthesizer at 11 and the phones at
// 14; without one, phones passed here are dropped.
std::vector<std::string> line(const std::string& split, const std::string& kind, const std::string& synth = "",
                              const std::string& phones = "") {
  std::vector<std::string> cols = {"wav/a.wav", "next song", "m1", "35", "155", "clean", split, kind, "1003", "0", "9"};
  if (!synth.empty()) {
    for (const char* more : {synth.c_str(), "none", "0"}) cols.push_back(more);
    cols.push_back(phones);
  }
  return cols;
}

// The left-out list is split at commas and compared by whole names, so "festival" does not leave
// out "festival-hts". A row of only three columns is not trained on.
TEST(TrainingManifest, TrainingHearsTheTrainingSplitButOutsideWordsAndTheLeftOutSynthesizer) {
  struct Case {
    std::vector<std::string> cols;
    std::string leaveOut;
    bool heard;
  } cases[] = {
      {line("train", "command", "espeak-ng"), "", true},
      {line("train", "word", "festival-hts"), "", true},
      {line("train", "command", "festival-hts"), "espeak-ng", true},
      {line("train", "command", "festival-hts"), "festival-hts", false},
      {line("train", "command", "festival-hts"), "espeak-ng,festival-hts", false},
      {line("train", "command", "festival-hts"), "festival", true},
      {line("train", "oov", "espeak-ng"), "", false},
      {line("test", "command", "espeak-ng"), "", false},
      {line("extra", "oov", "festival-diphone"), "", false},
      // People's recordings: their training speakers' words, never another language's.
      {line("train", "realword", "real-kajongg", "B AE M B UW W AH N"), "", true},
      {line("train", "realoov", "real-kajongg"), "", false},
      {line("test", "realword", "real-kajongg", "B AE M B UW W AH N"), "", false},
      // An older manifest has no synthesizer: nothing of it is left out.
      {line("train", "command"), "festival-hts", true},
      {{"wav/a.wav", "stop", "m1"}, "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(trainedOn(c.cols, c.leaveOut), c.heard) << c.cols[6] << " " << c.cols[7] << " left out: " << c.leaveOut;
}

TEST(TrainingManifest, AVoicesOwnPhonesWinOverTheLexicon) {
  const std::map<std::string, std::vector<std::string>> lexicon = {{"next", {"N", "EH", "K", "S", "TD"}},
                                                                   {"song", {"S", "AO", "NG"}}};
  std::vector<std::string> phones;
  std::string missing;
  ASSERT_TRUE(phonesSaid(line("train", "command"), lexicon, &phones, &missing));
  // The words' phones are joined in the order of the text: five of "next", then three of "song".
  EXPECT_EQ(phones, (std::vector<std::string>{"N", "EH", "K", "S", "TD", "S", "AO", "NG"}));
  ASSERT_TRUE(
      phonesSaid(line("train", "command", "festival-diphone", "N EH K S TD S AA NG"), lexicon, &phones, &missing));
  // AA where the lexicon has AO shows which source was used, and the exact match shows that the
  // phones of the call before were replaced, not added to.
  EXPECT_EQ(phones, (std::vector<std::string>{"N", "EH", "K", "S", "TD", "S", "AA", "NG"}));
  // An empty phones column falls back on the lexicon; a word it lacks is named.
  auto cols = line("train", "command", "espeak-ng", "");
  ASSERT_TRUE(phonesSaid(cols, lexicon, &phones, &missing));
  EXPECT_EQ(phones.size(), 8u);
  // Column 1 is the text. "next" is still in the lexicon, but one unknown word is enough to refuse
  // the whole row.
  cols[1] = "next amber";
  EXPECT_FALSE(phonesSaid(cols, lexicon, &phones, &missing));
  EXPECT_EQ(missing, "amber");
}

TEST(TrainingManifest, WordEndsComeFromTheLexiconOrTheMarksOfThePhonesColumn) {
  const std::map<std::string, std::vector<std::string>> lexicon = {{"next", {"N", "EH", "K", "S", "TD"}},
                                                                   {"song", {"S", "AO", "NG"}}};
  std::vector<std::string> phones;
  std::vector<std::size_t> ends;
  std::string missing;
  ASSERT_TRUE(phonesSaid(line("train", "command"), lexicon, &phones, &missing, &ends));
  // An end is the count of phones up to and including that word: 5 for "next", 5 + 3 = 8 for
  // "song".
  EXPECT_EQ(ends, (std::vector<std::size_t>{5, 8}));
  ASSERT_TRUE(
      phonesSaid(line("train", "dialogue", "dialogue-queen", "N EH K S | S AA NG"), lexicon, &phones, &missing, &ends));
  EXPECT_EQ(phones, (std::vector<std::string>{"N", "EH", "K", "S", "S", "AA", "NG"}));
  // The mark itself is no phone; it stands after four, so the end is 4 and not the lexicon's 5.
  // Only marks give ends here: the last word's, 7, is not listed, unlike the 8 from the lexicon
  // above.
  EXPECT_EQ(ends, (std::vector<std::size_t>{4}));
}

}  // namespace
