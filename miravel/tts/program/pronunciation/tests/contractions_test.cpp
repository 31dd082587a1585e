// Contractions: possessive clitics and the contracted endings handed to rule set 9.
#include <string>
#include <vector>

#include "miravel/tts/program/pronunciation/contractions.h"
#include "miravel/tts/program/services/exceptions.h"
#include "miravel/tts/program/word.h"
#include "pronunciation_fixture.h"

namespace miravel::tts::test {
namespace {

class ContractionsTest : public PronunciationFixture {};

TEST_F(ContractionsTest, TheCliticIsSplitOffAndTheBoundaryMovesBeforeItsApostrophe) {
  struct Case {
    const char* word;
    int boundary;  // the clitic boundary afterwards, as a letter index of the word
    const char* morphs;
    const char* phones;
    std::vector<std::string> set9;  // the endings handed to rule set 9, in order
  } cases[] = {
      {"dog's", 3, "root suf:clitic", "s", {}},
      {"dogs'", 4, "root suf:clitic", "s", {}},  // the clitic is the apostrophe alone
      {"james's", 5, "root suf:clitic", "s", {}},
      {"he'll", 2, "root", "", {"'ll"}},
      {"she'd", 3, "root", "", {"'d"}},
      {"you're", 3, "root", "", {"'re"}},
      {"i'd've", 1, "root", "", {"'ve", "'d"}},       // two endings, the last one first
      {"it'd've'll", 4, "root", "", {"'ll", "'ve"}},  // never a third
      {"'ll", 3, "root", "", {}},                     // no letter before the apostrophe
      {"don't", 5, "root", "", {}},                   // a negative contraction is not split here
      {"dog", 3, "root", "", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> handed;
    ScopedDouble set9(exceptions::contractionRuleSet,
                      [&](RuleProgram& q, MarkCell& from, MarkCell& to, MarkCell& start, MarkCell& end) {
                        EXPECT_EQ(markNode(q, start), markNode(q, wordStart(0)));
                        EXPECT_EQ(markNode(q, end), markNode(q, wordEnd(0)));
                        handed.push_back(inpLetters(q, markNode(q, from), markNode(q, to)));
                        return kProcFailure;  // its answer is not tested
                      });
    draw(c.word);
    MarkCell start = wordStart(0), clitic = wordEnd(0), end = wordEnd(0);
    EXPECT_EQ(analyzeContraction(p, start, clitic, end), kProcSuccess) << c.word;
    EXPECT_EQ(markNode(p, clitic), chart->node(c.boundary)) << c.word;
    EXPECT_EQ(morphs(0), c.morphs) << c.word;
    EXPECT_EQ(allPhones(), c.phones) << c.word;
    EXPECT_EQ(handed, c.set9) << c.word;
    EXPECT_TRUE(stackAtBase(p));
  }
}

}  // namespace
}  // namespace miravel::tts::test
