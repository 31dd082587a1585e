// The letter-to-sound stage: which morphs it converts, the British spellings it rewrites and looks up
// again, the merge of a repeated phone, the letters that get no phone, and the empty positions it
// removes.
#include <string>
#include <vector>

#include "letter_to_sound_fixture.h"
#include "miravel/tts/program/names.h"
#include "miravel/tts/program/pronunciation/letter_to_sound_stage.h"
#include "miravel/tts/program/services/text.h"
#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/program/word.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::test {
namespace {

class LetterToSoundStageTest : public LetterToSoundFixture {
 protected:
  // The text rules' deletion of input letters, as its contract says: the letters go, then the start
  // position leaves the stream.
  ScopedDouble<int(RuleProgram&, MarkCell&, MarkCell&)> deletion{
      text::deleteInputSpan,
      [](RuleProgram& q, MarkCell& a, MarkCell& b) { return deleteSpanJoining(q, kStreamInp, a, b); }};
  // The second lookup records the letters it is given; it knows the words of `known` (their morph is
  // then marked as found in a dictionary).
  std::vector<std::string> lookedUp;
  ScopedDouble<int(RuleProgram&, MarkCell&, MarkCell&)> lookup(std::vector<std::string> known = {}) {
    return ScopedDouble<int(RuleProgram&, MarkCell&, MarkCell&)>(
        wordclass::lookupExceptionDictionaries, [this, known](RuleProgram& q, MarkCell& a, MarkCell& b) {
          const std::string letters = inpLetters(q, markNode(q, a), markNode(q, b));
          lookedUp.push_back(letters);
          for (const std::string& k : known)
            if (k == letters)
              return runProcedure(q, [&](RuleFrame&) {
                setSpan(q, a, b);
                setEnumFieldInSpan(q, kStreamMorph, names::field<"morph", "phonesAssigned">,
                                   names::value<"morph", "phonesAssigned", "dict">, 0);
                return kProcSuccess;
              });
          return kProcFailure;
        });
  }
  std::string letters() { return inpLetters(p, markNode(p, wordStart(0)), markNode(p, wordEnd(0))); }
};

TEST_F(LetterToSoundStageTest, BritishSpellingsAreRewrittenAndLookedUpAgain) {
  struct Case {
    const char* word;
    const char* letters;  // after the stage
    std::vector<std::string> lookedUp;
  } cases[] = {
      {"colour", "color", {"color"}},
      {"vigourous", "vigorous", {"vigorous"}},
      {"contour", "contour", {"contour"}},  // list 465: kept, but looked up again
      {"four", "four", {}},                 // no vowel before the consonant
      {"fibre", "fiber", {"fiber"}},        // list 458
      {"timbre", "timbre", {}},             // re after b outside list 458: no lookup
      {"acre", "acre", {"acre"}},           // list 466
      {"centre", "center", {"center"}},
      {"analyse", "analyze", {"analyze"}},
      {"theatre", "theater", {"theater"}},
      {"bare", "bare", {}},  // a vowel letter before the re
      {"hour", "hour", {}},
  };
  for (const Case& c : cases) {
    lookedUp.clear();
    auto d = lookup();
    convert(c.word);
    EXPECT_EQ(letters(), c.letters) << c.word;
    EXPECT_EQ(lookedUp, c.lookedUp) << c.word;
    EXPECT_EQ(p.dictionaryLookupFlag.value, c.lookedUp.empty() ? 0 : 1) << c.word;
  }
}

TEST_F(LetterToSoundStageTest, AMorphFoundOnTheSecondLookupIsSkipped) {
  auto d = lookup({"color"});
  EXPECT_EQ(convert("colour"), "");
  EXPECT_EQ(letters(), "color");
  EXPECT_EQ(lookedUp, std::vector<std::string>{"color"});
  // Not found: its letters are converted as now spelled.
  lookedUp.clear();
  EXPECT_EQ(convert("flavour"), "f l e v o r");
  EXPECT_EQ(letters(), "flavor");
}

TEST_F(LetterToSoundStageTest, ARepeatedPhoneIsKeptOnceInsideAMorphOnly) {
  EXPECT_EQ(convert("butter"), "b H t R");
  EXPECT_EQ(convert("hottop", {3, 3}), "h a@ t t a@ p");  // hot|top: across the boundary both stay
  EXPECT_EQ(convert("prism"), "p r I z x m");             // the m of the s rule and the letter m
  EXPECT_EQ(convert("bookkeeper", {4, 6}), "b U k k i p R");
}

TEST_F(LetterToSoundStageTest, CapitalsDigitsAndApostrophesGetNoPhone) {
  EXPECT_EQ(convert("Bob"), "a@ b");
  EXPECT_EQ(convert("b2b"), "b b");
  EXPECT_EQ(convert("dad's"), "d A d s");
  EXPECT_EQ(convert("MTV"), "");
}

TEST_F(LetterToSoundStageTest, OnlyRootMorphsWithoutPhonesAreConverted) {
  // A word the dictionary stage gave phones: left alone.
  draw("cat", {"k A t"});
  onWord(0);
  MarkCell a = wordStart(0), b = wordEnd(0);
  EXPECT_EQ(pronStageLetterToSound(p, a, b), kProcSuccess);
  EXPECT_EQ(phones(0), "k A t");
  // A root never marked (no dictionary stage ran): nothing.
  drawText("cat");
  onWord(0);
  a = wordStart(0), b = wordEnd(0);
  EXPECT_EQ(pronStageLetterToSound(p, a, b), kProcSuccess);
  EXPECT_EQ(phones(0), "");
  // Two roots, the first found in a dictionary: only the second converted.
  drawWord("hotdog", {3, 3});
  setMorphField(letter(0), letter(3), names::field<"morph", "phonesAssigned">,
                names::value<"morph", "phonesAssigned", "dict">);
  a = wordStart(0), b = wordEnd(0);
  EXPECT_EQ(pronStageLetterToSound(p, a, b), kProcSuccess);
  EXPECT_EQ(phones(0), "d c@ g");
  // A prefix without phones: only the root after it.
  drawWord("undo", {2, 2});
  setMorphField(letter(0), letter(2), names::field<"morph", "name">, names::value<"morph", "name", "pre">);
  a = wordStart(0), b = wordEnd(0);
  EXPECT_EQ(pronStageLetterToSound(p, a, b), kProcSuccess);
  EXPECT_EQ(phones(0), "d o");
  EXPECT_TRUE(stackAtBase(p));
}

TEST_F(LetterToSoundStageTest, TheWordBeforeKeepsItsPhones) {
  draw("cat bomb", {"k A t", ""});
  setMorphField(wordStart(1), wordEnd(1), names::field<"morph", "phonesAssigned">,
                names::value<"morph", "phonesAssigned", "no">);
  onWord(1);
  MarkCell a = wordStart(1), b = wordEnd(1);
  EXPECT_EQ(pronStageLetterToSound(p, a, b), kProcSuccess);
  EXPECT_EQ(phones(0), "k A t");
  EXPECT_EQ(phones(1), "b a@ m");
  EXPECT_EQ(allPhones(), "k A t b a@ m");
}

TEST_F(LetterToSoundStageTest, TheOriginClassIsClearedOnceTheRootWasLookedUp) {
  drawWord("sign");
  p.originClass.value = 3;
  p.rootLookupState.value = 2;
  MarkCell a = wordStart(0), b = wordEnd(0);
  pronStageLetterToSound(p, a, b);
  EXPECT_EQ(p.originClass.value, 0);
  drawWord("sign");
  p.originClass.value = 3;
  a = wordStart(0), b = wordEnd(0);
  pronStageLetterToSound(p, a, b);
  EXPECT_EQ(p.originClass.value, 3);
}

TEST_F(LetterToSoundStageTest, TheRePrefixTestSeesEachMorph) {
  std::vector<std::string> seen;
  ScopedDouble re(wordclass::testRePrefix, [&](RuleProgram& q, MarkCell& a, MarkCell& b) {
    seen.push_back(inpLetters(q, markNode(q, a), markNode(q, b)));
    return kProcFailure;
  });
  convert("redo", {2, 2});
  EXPECT_EQ(seen, (std::vector<std::string>{"re", "do"}));
}

}  // namespace
}  // namespace miravel::tts::test
