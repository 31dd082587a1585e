// recog-train's command line: options with and without values, and the two folders it needs.
#include "tools/recog-train/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using recogtrain::Options;
using recogtrain::parseOptions;

TEST(TrainOptions, ValuesFlagsAndFoldersAreTakenInAnyOrder) {
  Options o;
  ASSERT_TRUE(parseOptions({"--factor", "112", "corpus", "--own-variances", "--leaves", "700", "out", "--mean-rate",
                            "0.98", "--sphinx-model", "model", "--threads", "0", "--class-durations", "0.5",
                            "--narrow-corpus", "narrow", "--narrow-real", "narrow-real"},
                           &o));
  EXPECT_EQ(o.corpus, "corpus");
  EXPECT_EQ(o.outdir, "out");
  EXPECT_EQ(o.factor, 112u);
  EXPECT_TRUE(o.ownVariances);
  EXPECT_FALSE(o.speechRanks);
  EXPECT_EQ(o.shape.leaves, 700u);
  EXPECT_EQ(o.shape.nodes, 250u);  // the default stays
  EXPECT_DOUBLE_EQ(o.meanRate, 0.98);
  EXPECT_EQ(o.sphinxDir, "model");
  EXPECT_EQ(o.threads, 1u);  // at least one thread
  EXPECT_DOUBLE_EQ(o.classDurations, 0.5);
  EXPECT_EQ(o.narrowCorpus, "narrow");
  EXPECT_EQ(o.narrowReal, "narrow-real");
  Options plain;
  ASSERT_TRUE(parseOptions({"corpus", "out"}, &plain));
  EXPECT_DOUBLE_EQ(plain.classDurations, 1);  // the class costs keep the durations unless told
}

TEST(TrainOptions, ACommandLineWithoutBothFoldersOrAValueIsRefused) {
  const std::vector<std::vector<std::string>> refused = {
      {}, {"corpus"}, {"corpus", "out", "extra"}, {"corpus", "out", "--factor"}, {"--limit", "corpus", "out"}};
  for (const auto& args : refused) {
    Options o;
    EXPECT_FALSE(parseOptions(args, &o)) << (args.empty() ? "" : args.back());
  }
}

}  // namespace
