// The pronunciation phase, the order of the word pipeline's stages and the final rewrite of the phones.
#include <string>
#include <vector>

#include "miravel/tts/program/pronunciation/word_pipeline.h"
#include "miravel/tts/program/services/pronunciation.h"
#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/program/word.h"
#include "miravel/tts/runtime/chart_text.h"
#include "pronunciation_fixture.h"

namespace miravel::tts::test {
namespace {

class WordPipelineTest : public PronunciationFixture {
 protected:
  using Stage = ScopedDouble<int(RuleProgram&, MarkCell&, MarkCell&)>;
  // Every stage records its name and the letters of the word it was given.
  std::vector<std::string> calls;
  Stage stage(Service<int(RuleProgram&, MarkCell&, MarkCell&)>& entry, const char* name) {
    return Stage(entry, [this, name](RuleProgram& q, MarkCell& a, MarkCell& b) {
      calls.push_back(std::string(name) + ":" + inpLetters(q, markNode(q, a), markNode(q, b)));
      return kProcFailure;  // no stage's answer stops the pipeline
    });
  }
};

TEST_F(WordPipelineTest, TheStagesRunOnceEachInTheirOrder) {
  ScopedDouble origin(wordclass::pronStageOrigin, [this](RuleProgram& q) {
    calls.push_back("origin:" + inpLetters(q, markNode(q, q.wordStartMark), markNode(q, q.wordEndMark)));
    return kProcFailure;
  });
  Stage s2 = stage(wordclass::pronStageDictionary, "dictionary");
  Stage s3 = stage(pronunciation::pronStageLetterToSound, "letters");
  Stage s4 = stage(pronunciation::pronStageVoicing, "voicing");
  Stage s5 = stage(pronunciation::pronStageSyllables, "syllables");
  Stage s6 = stage(pronunciation::pronStageLetterSyllables, "letter-syllables");
  Stage s7 = stage(pronunciation::pronStageStress, "stress");
  draw("big cat", {"b I g", "k Y t"});
  onWord(1);
  MarkCell a = wordStart(1), b = wordEnd(1);
  EXPECT_EQ(pronounceWord(p, a, b), kProcSuccess);
  EXPECT_EQ(calls, (std::vector<std::string>{"origin:cat", "dictionary:cat", "letters:cat", "voicing:cat",
                                             "syllables:cat", "letter-syllables:cat", "stress:cat"}));
  EXPECT_EQ(phones(1), "k a y t");  // stage 8 ran after them
  EXPECT_EQ(phones(0), "b I g");
  EXPECT_TRUE(stackAtBase(p));
}

TEST_F(WordPipelineTest, ThePhaseHandsEachWordOfItsSpanToThePipeline) {
  Stage s3 = stage(pronunciation::pronStageLetterToSound, "letters");
  struct Case {
    int from, to;  // words: the span runs from the start of `from` to the end of `to`
    std::int16_t module;
    std::vector<std::string> calls;
  } cases[] = {
      {0, 2, 1, {"letters:one", "letters:two", "letters:three"}},
      {1, 1, 1, {"letters:two"}},
      {0, 2, 2, {}},  // another module: the walk moves on, no word is pronounced
      {1, 0, 1, {}},  // an empty span: start and end at one place
  };
  for (const Case& c : cases) {
    calls.clear();
    draw("one two three");
    p.moduleSelector.value = c.module;
    MarkCell start = c.from <= c.to ? wordStart(c.from) : wordEnd(c.to), end = wordEnd(c.to);
    if (c.from > c.to) start = end;
    EXPECT_EQ(runPronunciationPhase(p, start, end), kProcSuccess);
    EXPECT_EQ(calls, c.calls) << c.from << "-" << c.to << " module " << c.module;
    EXPECT_EQ(markNode(p, start), markNode(p, end)) << "the start mark moves to the end";
    if (!c.calls.empty()) {
      EXPECT_EQ(markNode(p, p.wordEndMark), markNode(p, wordEnd(c.to)));
    }
    EXPECT_TRUE(stackAtBase(p));
  }
}

TEST_F(WordPipelineTest, TheFinalRewriteLeavesTheReducedPhoneSet) {
  struct Case {
    const char* text;
    std::vector<std::string> layouts;
    std::int16_t variant;
    const char* phones;  // of word 0
  } cases[] = {
      {"boy", {"b O"}, 0, "b c y"},
      {"father", {"f a@ D R"}, 0, "f a D R"},
      {"father", {"f a@ D R"}, 1, "f a@ D R"},  // rows 1 to 5 belong to the default variant
      {"x", {"c@ Aa Xx H@"}, 0, "c A X H"},
      {"now", {"n W"}, 1, "n a w"},  // the diphthongs are split in every variant
      {"ice", {"Y s"}, 0, "a y s"},
      {"church", {"C R C"}, 0, "t S R t S"},
      {"judge", {"J H J"}, 0, "d Z H d Z"},
      {"very", {"v E r i"}, 0, "v e r i"},
      {"carry", {"k A r i"}, 0, "k e r i"},
      {"mirror", {"m I r R"}, 0, "m i r R"},
      {"mirror", {"m I r R"}, 1, "m I r R"},
      {"for", {"f o r"}, 0, "f c r"},
      {"rower", {"|root r o |suf r"}, 0, "r o r"},  // the morph ends after the o
      {"here red", {"h E", "r E d"}, 0, "h E"},     // the word ends after the E
      {"go", {"g o"}, 0, "g o"},
      {"none", {""}, 0, ""},  // no phones: nothing to rewrite
  };
  for (const Case& c : cases) {
    draw(c.text, c.layouts);
    p.pronunciationVariant.value = c.variant;
    MarkCell a = wordStart(0), b = wordEnd(0);
    EXPECT_EQ(rewriteFinalPhones(p, a, b), kProcSuccess);
    EXPECT_EQ(phones(0), c.phones) << c.text << " variant " << c.variant;
    EXPECT_TRUE(stackAtBase(p));
  }
}

TEST_F(WordPipelineTest, RewrittenPhonesAreNewTokensAndTheOffGlideHasNoPlace) {
  draw("boy church", {"b O", "C R C"});
  setPhoneField(1, 0, "stress", "2");  // a field of the old token does not pass to the new ones
  for (int w : {0, 1}) {
    MarkCell a = wordStart(w), b = wordEnd(w);
    ASSERT_EQ(rewriteFinalPhones(p, a, b), kProcSuccess);
  }
  EXPECT_EQ(phones(0, "class"), "b c y(glide)");
  EXPECT_EQ(phones(0, "place_of_artic"), "b c y(undefined)");
  EXPECT_EQ(phones(1, "stress"), "t S R t S");
  EXPECT_EQ(phones(1, "class"), "t S R t S");
  // The phone marks are left on the last phone examined.
  EXPECT_EQ(markNode(p, p.phoneEndMark), markNode(p, wordEnd(1)));
}

}  // namespace
}  // namespace miravel::tts::test
