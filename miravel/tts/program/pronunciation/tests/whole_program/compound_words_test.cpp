// Compounds inside the whole program: the dictionary stage of a word no dictionary knows as a whole asks
// the root and compound lookup, which splits it at a known second or first part.
#include <string>
#include <vector>

#include "miravel/tts/program/inspect.h"
#include "program_fixture.h"

namespace miravel::tts::test {
namespace {

class CompoundWordsTest : public WholeProgramFixture {};

TEST_F(CompoundWordsTest, AStemNoDictionaryKnowsIsSplitIntoTwoRoots) {
  std::vector<std::string> chunks;
  p.inspectChunk = [&](RuleProgram& q) { chunks.push_back(wordsDump(q)); };
  readAll("The lighthouse, the blackbirds and the thermometer.");
  ASSERT_EQ(chunks.size(), 1u);
  const std::string& words = chunks[0];
  // "house" is a known second part; "black" a known first part, the longest one that leaves a vowel; the
  // plural ending of the second root is split off.
  EXPECT_NE(words.find("morphs=root\"light\",root\"house\"\n"), std::string::npos) << words;
  EXPECT_NE(words.find("morphs=root\"black\",root\"bird\",suf:s\"s\"\n"), std::string::npos) << words;
  // A stem that is never split keeps one root, though "meter" is a second part.
  EXPECT_NE(words.find("morphs=root\"thermometer\"\n"), std::string::npos) << words;
}

}  // namespace
}  // namespace miravel::tts::test
