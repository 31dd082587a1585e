// The letter-to-sound stage inside the whole program: words no dictionary knows, read by the text rules
// and pronounced from the main loop, get the phones of their letters; a British spelling is rewritten by
// the text rules' own deletion before the second lookup.
#include <string>

#include "miravel/tts/program/pronunciation/services.h"
#include "miravel/tts/program/word_view.h"
#include "miravel/tts/program/wordclass/services.h"

#include "../pronunciation_fixture.h"
#include "program_fixture.h"

namespace miravel::tts::test {
namespace {

using LetterToSoundTest = WholeProgramFixture;

TEST_F(LetterToSoundTest, WordsGetThePhonesOfTheirConsonantLetters)
{
    p.pronunciationTextFlag.value = 1;
    readAll("debt judge ocean");
    // The vowel letters have no rules yet: each group holds the consonants' phones.
    EXPECT_EQ(takeSproutText(p), " `[.0dt] `[.0dZdZ] `2 `[.0sn] ");
}

TEST_F(LetterToSoundTest, ABritishSpellingIsRewrittenBeforeItsLetters)
{
    p.pronunciationTextFlag.value = 1;
    std::string lookedUp;
    ScopedDouble second(wordclass::lookupExceptionDictionaries, [&](RuleProgram& q, MarkCell& a, MarkCell& b) {
        lookedUp += inpLetters(q, markNode(q, a), markNode(q, b)) + " ";
        return kProcFailure;
    });
    readAll("colour");
    // The dictionary stage asks for "colour"; the letter stage asks again for "color".
    EXPECT_EQ(lookedUp.substr(lookedUp.size() - 6), "color ");
    EXPECT_EQ(takeSproutText(p), " `[.0klr] ");
}

}  // namespace
}  // namespace miravel::tts::test
