// The abbreviations inside the whole program: a text read by the text rules, which hand each word written
// with a final period to rule set 19 through their guarded invocation. The set reads the word before an
// abbreviation through the text rules' previous-word test while the abbreviation has no word token yet.
#include <string>

#include "miravel/tts/program/inspect.h"
#include "miravel/tts/program/main.h"
#include "miravel/tts/program/setup.h"
#include "miravel/tts/program/text/services.h"
#include "miravel/tts/runtime/lfile.h"
#include "set_fixture.h"

namespace miravel::tts::test {
namespace {

class AbbreviationsInTextTest : public SetFixture {
protected:
    void SetUp() override
    {
        SetFixture::SetUp();
        ASSERT_EQ(runProgramSetup(p), kProcSuccess);
        p.inspectChunk = [this](RuleProgram& q) { words += wordsDump(q); };
    }
    void readAll(const char* text)
    {
        ASSERT_EQ(ruleSetInputText(p.engineIo->textPair, text), 1);
        ASSERT_EQ(processAllInput(p), kProcSuccess);
        EXPECT_FALSE(ruleHasError(p));
    }

    std::string words;
};

TEST_F(AbbreviationsInTextTest, DoctorDriveAndSaintInOneSentence)
{
    readAll("Dr. Smith lives on Elm Dr. in St. Louis.");
    EXPECT_NE(words.find("\"doctor\""), std::string::npos) << words;
    EXPECT_NE(words.find("\"drive\""), std::string::npos) << words;
    EXPECT_NE(words.find("\"saint\""), std::string::npos) << words;
    EXPECT_EQ(words.find("\"dr\""), std::string::npos) << words;
    EXPECT_EQ(words.find("\"st\""), std::string::npos) << words;
}

}  // namespace
}  // namespace miravel::tts::test
