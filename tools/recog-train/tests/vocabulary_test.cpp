// recog-train --vocabulary: the player's "vocabs.bin" written again from its committed data and a
// grammar, with and without the grammar's other pronunciations, and what it cannot use refused with
// the reason, writing nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "miravel/recognizer/toneset/tone_set.h"
#include "testsupport/temp_folder.h"
#include "tools/recog-train/options.h"
#include "tools/recog-train/writing.h"

namespace {

namespace fs = std::filesystem;
using recogtrain::Options;
using recogtrain::rewriteVocabulary;

const std::string kData = RECOG_TRAIN_DATA_DIR;  // the player's committed data

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

Options vocabularyOptions(const std::string& data, const std::string& outdir, const std::string& grammar = "") {
  Options o;
  o.vocabularyOnly = true;
  o.corpus = data;
  o.outdir = outdir;
  o.grammar = grammar;
  return o;
}

TEST(RewrittenVocabulary, TheCommittedDataGiveTheirOwnVocabularyAgain) {
  const orv::testsupport::TempFolder out("recog-train-vocabulary");
  const std::string vocabs = out.path() + "/vocabs.bin", committed = readFile(kData + "/vocabs.bin");
  ASSERT_FALSE(committed.empty());
  std::string error;
  ASSERT_TRUE(rewriteVocabulary(vocabularyOptions(kData, out.path()), &error)) << error;
  EXPECT_TRUE(readFile(vocabs) == committed) << "the player's grammar does not give the committed vocabs.bin";

  // The grammar without its other pronunciations gives a smaller set, which gives itself again, and
  // from which the grammar with them gives the committed set: the costs of every state the set says
  // pass through it unchanged.
  const std::string grammar(miravel::recognizer::toneset::ToneSet::defaultGrammar());
  std::istringstream lines(grammar);
  std::string withoutAlso;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("also ", 0) != 0) withoutAlso += line + "\n";
  ASSERT_LT(withoutAlso.size(), grammar.size()) << "the grammar has no other pronunciation to leave out";
  writeFile(out.path() + "/plain.grammar", withoutAlso);
  ASSERT_TRUE(rewriteVocabulary(vocabularyOptions(kData, out.path(), out.path() + "/plain.grammar"), &error)) << error;
  const std::string plain = readFile(vocabs);
  EXPECT_LT(plain.size(), committed.size());
  fs::copy_file(kData + "/engdata.bin", out.path() + "/engdata.bin");
  ASSERT_TRUE(rewriteVocabulary(vocabularyOptions(out.path(), out.path(), out.path() + "/plain.grammar"), &error))
      << error;
  EXPECT_TRUE(readFile(vocabs) == plain);
  ASSERT_TRUE(rewriteVocabulary(vocabularyOptions(out.path(), out.path()), &error)) << error;
  EXPECT_TRUE(readFile(vocabs) == committed);
}

TEST(RewrittenVocabulary, WhatItCannotUseIsRefusedWithTheReasonAndNothingIsWritten) {
  const orv::testsupport::TempFolder work("recog-train-vocabulary");
  const std::string w = work.path();
  // Folders of data: none, engdata.bin alone, engdata.bin that is no engine data, and data whose
  // vocabulary says "go" alone (its network has no costs of most phones).
  for (const char* dir : {"/empty", "/engdata-only", "/not-engdata", "/go-only", "/out"}) fs::create_directory(w + dir);
  fs::copy_file(kData + "/engdata.bin", w + "/engdata-only/engdata.bin");
  fs::copy_file(kData + "/vocabs.bin", w + "/not-engdata/engdata.bin");
  fs::copy_file(kData + "/vocabs.bin", w + "/not-engdata/vocabs.bin");
  fs::copy_file(kData + "/engdata.bin", w + "/go-only/engdata.bin");
  writeFile(w + "/go.grammar", "word go G OW\nphrase 1 go\n");
  writeFile(w + "/bad.grammar", "word go G OW\nsay go\n");
  std::string error;
  ASSERT_TRUE(rewriteVocabulary(vocabularyOptions(kData, w + "/go-only", w + "/go.grammar"), &error)) << error;

  struct Case {
    std::string data, grammar, outdir, says;
  };
  const Case cases[] = {
      {w + "/empty", "", w + "/out", "cannot read " + w + "/empty/engdata.bin"},
      {w + "/engdata-only", "", w + "/out", "cannot read " + w + "/engdata-only/vocabs.bin"},
      {w + "/not-engdata", "", w + "/out", w + "/not-engdata: engdata.bin has no resource image 200"},
      {w + "/go-only", "", w + "/out", "whose states' costs are not known"},
      {kData, w + "/missing.grammar", w + "/out", "cannot read " + w + "/missing.grammar"},
      {kData, w + "/bad.grammar", w + "/out", w + "/bad.grammar: line 2: unknown line 'say'"},
      {kData, "", w + "/missing", "cannot write " + w + "/missing/vocabs.bin"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(rewriteVocabulary(vocabularyOptions(c.data, c.outdir, c.grammar), &error)) << c.says;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
  EXPECT_FALSE(fs::exists(w + "/out/vocabs.bin"));
  EXPECT_FALSE(fs::exists(w + "/missing"));
}

}  // namespace
