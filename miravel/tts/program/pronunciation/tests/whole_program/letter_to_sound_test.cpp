// The letter-to-sound stage inside the whole program: words no dictionary knows, read by the text rules
// and pronounced from the main loop, get the phones of their letters; a British spelling is rewritten by
// the text rules' own deletion before the second lookup.
#include <string>

#include "miravel/tts/program/pronunciation/letter_to_sound_stage.h"
#include "miravel/tts/program/pronunciation/services.h"
#include "miravel/tts/program/word.h"
#include "miravel/tts/program/wordclass/services.h"

#include "../pronunciation_fixture.h"
#include "program_fixture.h"

namespace miravel::tts::test {
namespace {

// The stage as the pipeline's stage 3 (the program does not install it yet).
class LetterToSoundTest : public WholeProgramFixture {
 protected:
  ScopedDouble<int(RuleProgram&, MarkCell&, MarkCell&)> stage{pronunciation::pronStageLetterToSound,
                                                              pronStageLetterToSound};
};

TEST_F(LetterToSoundTest, WordsGetThePhonesOfTheirLetters) {
  p.pronunciationTextFlag.value = 1;
  readAll("debt judge ocean");
  // The letters' phones, in syllables, stressed, d Z written as one symbol. ocean is no word of the
  // letters: the exception lists store it.
  EXPECT_EQ(takeSproutText(p), " `[.1dEt] `[.1JHJ] `2 `[.1o.0Sxn] ");
}

TEST_F(LetterToSoundTest, ABritishSpellingIsRewrittenBeforeItsLetters) {
  p.pronunciationTextFlag.value = 1;
  std::string lookedUp;
  ScopedDouble second(wordclass::lookupExceptionDictionaries, [&](RuleProgram& q, MarkCell& a, MarkCell& b) {
    lookedUp += inpLetters(q, markNode(q, a), markNode(q, b)) + " ";
    return kProcFailure;
  });
  readAll("colour");
  // The dictionary stage asks for "colour"; the letter stage asks again for "color".
  EXPECT_EQ(lookedUp.substr(lookedUp.size() - 6), "color ");
  // color is a key of the list whose o's are H; stressed 1 0, the l closes the stressed syllable and the
  // unstressed H r becomes R. Its durations used to close the time stream into a cycle (the phonetic
  // phase never ended).
  EXPECT_EQ(takeSproutText(p), " `[.1kHl.0R] ");
}

// Letters, stress by the root's ending, then the reduction of unstressed vowels, in one
// run: main stress 1, secondary 2, a noun-or-verb word alone taken as the noun ("`2": the raised stress level of
// the last word).
TEST_F(LetterToSoundTest, ConvertedWordsAreStressedByTheirRoots) {
  p.pronunciationTextFlag.value = 1;
  readAll("synonym democrat record photograph");
  EXPECT_EQ(takeSproutText(p), " `[.1sI.0nx.2nIm] `[.1dE.0mx.2krAt] `[.1rE.0kRd] `2 `[.1fo.0Fx.2grAf] ");
}

}  // namespace
}  // namespace miravel::tts::test
