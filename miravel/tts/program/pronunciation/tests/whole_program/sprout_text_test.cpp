// The pronunciation rules inside the whole program: a sentence read by the text rules is pronounced word
// by word from the main loop, and at the chunk's end its pronunciation text goes to "sprout". The letters
// to sound and letter syllables stages are doubles that give the two words fixed phones and stress, so the
// test answers for the sprout text alone.
#include <string>

#include "miravel/baseform/phone_mapper.h"
#include "miravel/tts/program/keys.h"
#include "miravel/tts/program/phases.h"
#include "miravel/tts/program/services/pronunciation.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/program/word.h"
#include "miravel/tts/runtime/primitives.h"

#include "../pronunciation_fixture.h"
#include "program_fixture.h"

namespace miravel::tts::test {
namespace {

using WordStage = ScopedDouble<int(RuleProgram&, MarkCell&, MarkCell&)>;

class SproutTextTest : public WholeProgramFixture {
 protected:
  // The phones the letter rules would give the two words of the sentence.
  WordStage letters{pronunciation::pronStageLetterToSound, [](RuleProgram& q, MarkCell& a, MarkCell& b) {
                      static constexpr auto kHello = keys::phones("h E l o");
                      static constexpr auto kWorld = keys::phones("w R l d");
                      const std::string word = inpLetters(q, markNode(q, a), markNode(q, b));
                      const auto* keys = word == "hello" ? kHello.data() : word == "world" ? kWorld.data() : nullptr;
                      const int count = word == "hello" ? kHello.count : kWorld.count;
                      if (!keys) return kProcFailure;
                      return runProcedure(q, [&](RuleFrame&) {
                        setSpanFromMarks(q, a, b);
                        return replaceKeys(q, kStreamPhone, count, keys, 0) == 0 ? kProcSuccess : kProcFailure;
                      });
                    }};
  // Main stress on each word's first syllable, as the letter syllables stage leaves it.
  WordStage stress{
      pronunciation::pronStageLetterSyllables, [](RuleProgram& q, MarkCell& a, MarkCell& b) {
        for (SyncNode* n = markNode(q, a); n && n != markNode(q, b); n = n->chainNext)
          if (n->takesPart(kStreamSyllable) && n->fwd[kStreamSyllable] && !n->fwd[kStreamSyllable]->isSync) {
            MarkCell s, e;
            setMarkNode(q, s, n);
            setMarkNode(q, e, asToken(n->fwd[kStreamSyllable])->end);
            ShortCell one(1);
            return pronunciation::setSyllableKeyUnlessZero(q, s, e, one);
          }
        return kProcFailure;
      }};
};

TEST_F(SproutTextTest, EachWordIsWrittenAsAGroupWithItsSyllablesThenThePunctuation) {
  p.pronunciationTextFlag.value = 1;
  readAll("Hello world.");
  const std::string text = takeSproutText(p);
  // Word 2 carries the phrase's nucleus (stress level 5); the full stop's pause is copied after its "]".
  EXPECT_EQ(text, " `[.1hE.0lo] `2 `[.1wRld]. ");
  // Baseform generation reads it.
  baseform::PhoneMapperEnUs mapper;
  ASSERT_EQ(mapper.buildTables(), 1) << mapper.tableError();
  mapper.reset();
  std::string mapped;
  ASSERT_NE(mapper.convert(text, mapped), 0);
  EXPECT_EQ(mapped, "HH EH L OW W ER L DD");
}

TEST_F(SproutTextTest, NothingIsWrittenUnlessTheTextAsksForIt) {
  readAll("Hello world.");
  EXPECT_EQ(takeSproutText(p), "");
}

}  // namespace
}  // namespace miravel::tts::test
