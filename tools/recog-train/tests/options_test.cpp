// recog-train's command line: options with and without values, the two folders it needs, and the
// vocabulary written again alone.
#include "tools/recog-train/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using recogtrain::Options;
using recogtrain::parseOptions;
using recogtrain::variantOf;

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

TEST(TrainOptions, LevelsDialogueAndMismatchesAreOptions) {
  Options o;
  ASSERT_TRUE(parseOptions({"corpus", "out"}, &o));
  EXPECT_EQ(o.levels, 0u);
  EXPECT_EQ(o.mismatch, 0.0);
  EXPECT_TRUE(o.dialogue.empty());
  EXPECT_FALSE(o.pauses);
  ASSERT_TRUE(parseOptions({"corpus", "out", "--levels", "2", "--mismatch", "3.5", "--dialogue", "talk",
                            "--dialogue-copies", "3", "--pauses"},
                           &o));
  EXPECT_EQ(o.levels, 2u);
  EXPECT_DOUBLE_EQ(o.mismatch, 3.5);
  EXPECT_EQ(o.dialogue, "talk");
  EXPECT_EQ(o.dialogueCopies, 3u);
  EXPECT_TRUE(o.pauses);
}

TEST(TrainOptions, ACommandLineWithoutBothFoldersOrAValueIsRefused) {
  const std::vector<std::vector<std::string>> refused = {
      {},
      {"corpus"},
      {"corpus", "out", "extra"},
      {"corpus", "out", "--factor"},
      {"--limit", "corpus", "out"},
      // A variant that would change the training, not only what is written after it, or names no
      // plain folder, lacks a value or names a folder twice.
      {"corpus", "out", "--variant", "more --mixtures 8"},
      {"corpus", "out", "--variant", "up --mean-rate 0.99"},
      {"corpus", "out", "--variant", "../up --frame-cost 1"},
      {"corpus", "out", "--variant", "--frame-cost 1"},
      {"corpus", "out", "--variant", "up --frame-cost"},
      {"corpus", "out", "--variant", ""},
      {"corpus", "out", "--variant", ".. --factor 110"},
      {"corpus", "out", "--variant", "a --factor 110", "--variant", "a --frame-cost 0"},
      // Writing the vocabulary again reads the data and a grammar, nothing of training's.
      {"--vocabulary", "data"},
      {"--vocabulary", "data", "out", "--grammar"},
      {"--vocabulary", "data", "out", "--factor", "110"},
      {"--vocabulary", "data", "out", "--pauses"},
      {"--vocabulary", "data", "out", "--variant", "a --factor 110"}};
  for (const auto& args : refused) {
    Options o;
    EXPECT_FALSE(parseOptions(args, &o)) << (args.empty() ? "" : args.back());
  }
}

// A value that is not what its option takes is refused with what the option takes, never read as 0.
TEST(TrainOptions, AValueThatIsNoNumberIsRefusedWithWhatTheOptionTakes) {
  const struct {
    std::vector<std::string> args;
    std::string problem;
  } cases[] = {
      {{"corpus", "out", "--iterations", "many"},
       "--iterations takes a whole number from 0 to 2147483647, not \"many\""},
      {{"corpus", "out", "--factor", "-1"}, "--factor takes a whole number from 0 to 4294967295, not \"-1\""},
      {{"corpus", "out", "--threads", "4x"}, "--threads takes a whole number from 0 to 4096, not \"4x\""},
      {{"corpus", "out", "--mean-rate", "fast"},
       "--mean-rate takes a number from -1000000000000 to 1000000000000, not \"fast\""},
      {{"corpus", "out", "--variant", "a --factor ten"}, ""},
  };
  for (const auto& c : cases) {
    Options o;
    std::string problem;
    EXPECT_FALSE(parseOptions(c.args, &o, &problem)) << c.args[3];
    EXPECT_EQ(problem, c.problem);
  }
}

TEST(TrainOptions, TheVocabularyIsWrittenAgainFromDataWithTheGrammarTrainingWouldRead) {
  Options o;
  ASSERT_TRUE(parseOptions({"--vocabulary", "data", "out"}, &o));
  EXPECT_TRUE(o.vocabularyOnly);
  EXPECT_EQ(o.corpus, "data");
  EXPECT_EQ(o.outdir, "out");
  EXPECT_TRUE(o.grammar.empty());  // the player's own
  ASSERT_TRUE(parseOptions({"data", "--grammar", "g.grammar", "out", "--vocabulary"}, &o));
  EXPECT_TRUE(o.vocabularyOnly);
  EXPECT_EQ(o.grammar, "g.grammar");
  ASSERT_TRUE(parseOptions({"corpus", "out", "--grammar", "g.grammar", "--factor", "110"}, &o));
  EXPECT_FALSE(o.vocabularyOnly);
  EXPECT_EQ(o.grammar, "g.grammar");
}

TEST(TrainOptions, AVariantIsTheBaseWithTheCostsItNamesInAFolderOfItsOwn) {
  Options o;
  ASSERT_TRUE(parseOptions(
      {"corpus", "out", "--frame-cost", "9000", "--silence-cost", "750", "--class-durations", "0", "--mean-rate",
       "0.98", "--variant", "  quiet  --silence-cost 0 --class-durations 0.5 ", "--variant", "same"},
      &o));
  ASSERT_EQ(o.variants.size(), 2u);
  Options v;
  ASSERT_TRUE(variantOf(o, o.variants[0], &v));
  EXPECT_EQ(v.outdir, "out/quiet");
  EXPECT_EQ(v.corpus, "corpus");
  EXPECT_EQ(v.silenceCost, 0u);
  EXPECT_DOUBLE_EQ(v.classDurations, 0.5);
  EXPECT_EQ(v.frameCost, 9000u);       // the base's
  EXPECT_DOUBLE_EQ(v.meanRate, 0.98);  // the base's
  EXPECT_TRUE(v.variants.empty());     // a variant writes no variants of its own
  ASSERT_TRUE(variantOf(o, o.variants[1], &v));
  EXPECT_EQ(v.outdir, "out/same");
  EXPECT_EQ(v.silenceCost, 750u);
}

}  // namespace
