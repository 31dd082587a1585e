// The abbreviations inside the whole program: a text read by the text rules, which hand each word written
// with a final period to rule set 19 through their guarded invocation. The text rules' previous-word test does not find the word before an abbreviation while the text phase
// reads it (the abbreviation has no word token yet, and the test takes the end of the text read so far for
// a phrase boundary), so every Dr is a title there; a second double gives the word before, as the test's
// contract says, to show the set reading the sentence right.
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
    ScopedDouble<int(RuleProgram&, MarkCell&, MarkCell&, MarkCell&)> previousWord{
        text::testPhraseInitialWord, [](RuleProgram& q, MarkCell& at, MarkCell& start, MarkCell& end) {
            // The word token that ends before the blanks left of the mark.
            SyncNode* n = markNode(q, at);
            while (n && !(n->takesPart(kStreamWord) && n->back[kStreamWord] && !n->back[kStreamWord]->isSync))
                n = n->chainPrev;
            if (!n)
                return kProcFailure;
            TokenNode* w = asToken(n->back[kStreamWord]);
            setMarkNode(q, start, w->start);
            setMarkNode(q, end, w->end);
            return kProcSuccess;
        }};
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
