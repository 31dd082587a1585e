// Alignment with a pause a line may skip, the conditions of further hearings, and lines whose text
// and audio do not match.
#include "tools/recog-train/training.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/recog-train/corpus.h"

namespace {

using recogtrain::kWide;
using recogtrain::Model;
using recogtrain::Utterance;

// A model of four states told apart by their first value: 0, 100, 200, 300.
Model fourStates() {
  Model m(4);
  for (std::size_t s = 0; s < 4; ++s) {
    m.mean[s][0] = 100.0 * double(s);
    m.var[s].assign(kWide, 100);
  }
  return m;
}

Utterance frames(const std::vector<int>& values, const std::vector<int>& states) {
  Utterance u;
  for (int v : values) {
    u.x.emplace_back(kWide, 0);
    u.x.back()[0] = v;
  }
  u.states = states;
  return u;
}

TEST(TrainAlignment, APauseBetweenWordsIsTakenOnlyWhereItIsHeard) {
  const Model m = fourStates();
  // States 1, 0 (the pause), 2: without a pause the pause state may be skipped; with one it is taken.
  Utterance direct = frames({100, 100, 200, 200}, {1, 0, 2});
  direct.optional = {0, 1, 0};
  ASSERT_TRUE(m.align(direct));
  EXPECT_EQ(direct.align, (std::vector<int>{0, 0, 2, 2}));
  Utterance paused = frames({100, 0, 0, 200}, {1, 0, 2});
  paused.optional = {0, 1, 0};
  ASSERT_TRUE(m.align(paused));
  EXPECT_EQ(paused.align, (std::vector<int>{0, 1, 1, 2}));
  // Without the mark every state takes a frame at least, and a line shorter than its states has no alignment.
  Utterance kept = frames({100, 100, 200, 200}, {1, 0, 2});
  ASSERT_TRUE(m.align(kept));
  EXPECT_EQ(kept.align[1] == 1 || kept.align[2] == 1, true);
  Utterance tooShort = frames({100, 200}, {1, 0, 2});
  EXPECT_FALSE(m.align(tooShort));
  tooShort.optional = {0, 1, 0};
  EXPECT_TRUE(m.align(tooShort));
}

TEST(TrainAlignment, LinesWhoseAudioIsNotTheirTextAreDroppedBySource) {
  const Model m = fourStates();
  std::vector<Utterance> data;
  // Each source's lines say their states, with small differences; one of real-a says something else.
  for (const char* source : {"real-a", "espeak-ng", "dialogue-b"})
    for (int k = 0; k < 10; ++k) {
      const int off = (k % 5) * 3;
      data.push_back(frames({100 + off, 100 - off, 200 + off, 200}, {1, 2}));
      data.back().source = source;
      data.back().align = {0, 0, 1, 1};
    }
  data[3].x[0][0] = 300;
  data[3].x[1][0] = 300;
  data[13].x[0][0] = 300;  // a synthesizer's line always says its text
  const auto dropped = recogtrain::dropMismatched(m, 4, &data);
  EXPECT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped.count("real-a") ? dropped.at("real-a") : 0u, 1u);
  EXPECT_EQ(data.size(), 29u);
}

TEST(TrainLevels, EachHearingDrawsItsOwnConditionsTheSameEveryRun) {
  const auto a = recogtrain::levelDraw("wav/a.wav", 1, 11025), again = recogtrain::levelDraw("wav/a.wav", 1, 11025);
  EXPECT_EQ(a.gainDb, again.gainDb);
  EXPECT_EQ(a.leadIn, again.leadIn);
  double lowest = 0, highest = -100;
  std::size_t shortest = 1u << 30, longest = 0;
  for (std::size_t k = 1; k < 400; ++k) {
    const auto d = recogtrain::levelDraw("wav/b.wav", k, 11025);
    for (double g : {d.gainDb, d.beforeDb}) {
      EXPECT_GE(g, recogtrain::kLowestLevel);
      EXPECT_LE(g, recogtrain::kHighestLevel);
      lowest = std::min(lowest, g);
      highest = std::max(highest, g);
    }
    shortest = std::min(shortest, d.leadIn);
    longest = std::max(longest, d.leadIn);
  }
  // The draws cover the range: whispers to shouts, quick starts to long pauses.
  EXPECT_LT(lowest, -22);
  EXPECT_GT(highest, 4);
  EXPECT_GE(shortest, 1102u);
  EXPECT_LT(shortest, 1500u);
  EXPECT_LE(longest, 11025u);
  EXPECT_GT(longest, 10500u);
  EXPECT_NE(recogtrain::levelDraw("wav/a.wav", 2, 11025).gainDb, a.gainDb);
}

}  // namespace
