// The abbreviations inside the whole program: a text read by the text rules, which hand each word written
// with a final period to rule set 19 through their guarded invocation. The set reads the word before an
// abbreviation through the text rules' previous-word test while the abbreviation has no word token yet.
#include <cstring>
#include <string>
#include <vector>

#include "miravel/tts/program/driver.h"
#include "miravel/tts/program/exceptions/function_words.h"
#include "miravel/tts/program/inspect.h"
#include "miravel/tts/program/services/text.h"
#include "miravel/tts/program/setup.h"
#include "miravel/tts/runtime/lfile.h"
#include "set_fixture.h"

namespace miravel::tts::test {
namespace {

class AbbreviationsInTextTest : public SetFixture {
 protected:
  void SetUp() override {
    SetFixture::SetUp();
    ASSERT_EQ(runProgramSetup(p), kProcSuccess);
    p.inspectChunk = [this](RuleProgram& q) { words += wordsDump(q); };
  }
  void readAll(const char* text) {
    ASSERT_EQ(ruleSetInputText(p.engineIo->textPair, text), 1);
    ASSERT_EQ(processAllInput(p), kProcSuccess);
    EXPECT_FALSE(ruleHasError(p));
  }

  std::string words;
};

TEST_F(AbbreviationsInTextTest, DoctorDriveAndSaintInOneSentence) {
  readAll("Dr. Smith lives on Elm Dr. in St. Louis.");
  EXPECT_NE(words.find("\"doctor\""), std::string::npos) << words;
  EXPECT_NE(words.find("\"drive\""), std::string::npos) << words;
  EXPECT_NE(words.find("\"saint\""), std::string::npos) << words;
  EXPECT_EQ(words.find("\"dr\""), std::string::npos) << words;
  EXPECT_EQ(words.find("\"st\""), std::string::npos) << words;
}

// The input positions reported while the text is spoken add up to the characters given, none negative, and
// each sentence's reports to its own characters (the next sentence's first word is read ahead of its end).
// The last word of each text has phones of its own, so its closing pause is flushed and reported.
TEST_F(AbbreviationsInTextTest, TheInputPositionReportsAddUpToTheTextAndNeverGoBack) {
  const char* const texts[] = {"Dr. Smith lives on Elm Dr. in St. Louis.", "Louis, Louis. Louis Louis."};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    p.host->positions.clear();
    std::vector<int> bySentence;
    p.inspectChunk = [&](RuleProgram& q) {
      int sum = 0;
      for (std::int16_t d : q.host->positions) sum += d;
      bySentence.push_back(sum);
    };
    readAll(text);
    int total = 0;
    for (std::int16_t d : p.host->positions) {
      EXPECT_GE(d, 0);
      total += d;
    }
    EXPECT_EQ(total, static_cast<int>(std::strlen(text)));
    if (std::strcmp(text, "Louis, Louis. Louis Louis.") == 0) {
      ASSERT_EQ(bySentence.size(), 2u);
      EXPECT_EQ(bySentence[0], 13);  // "Louis, Louis."
    }
  }
}

// The function words through the word analysis of a whole text read by the text rules (set 2 put into
// its registry entry, which waits for the text rules' inline annotations).
TEST_F(AbbreviationsInTextTest, FunctionWordsGetTheirClassesInTheWordAnalysis) {
  ScopedDouble set2(exceptions::functionWordRuleSet, functionWordRuleSet);
  readAll("And the dog ran to the house.");
  EXPECT_NE(words.find("\"and\" category=conj subcat=coord number=nonapp contrac=no stress_level=-1"),
            std::string::npos)
      << words;
  EXPECT_NE(words.find("\"the\" category=det subcat=def number=nonapp contrac=no stress_level=-2"), std::string::npos)
      << words;
  EXPECT_NE(words.find("\"to\" category=prep"), std::string::npos) << words;
}

}  // namespace
}  // namespace miravel::tts::test
