// The phone rules across word boundaries, run as the first step of the syllable and stress phase.
#include <string>
#include <vector>

#include "miravel/tts/program/keys.h"
#include "miravel/tts/program/pronunciation/cross_word_rules.h"
#include "miravel/tts/runtime/primitives.h"
#include "pronunciation_fixture.h"

namespace miravel::tts::test {
namespace {

class CrossWordRulesTest : public PronunciationFixture {
 protected:
  void overSentence() {
    MarkCell a = wordStart(0), b = wordEnd(chart->wordCount() - 1);
    EXPECT_EQ(markPhoneAfter(p, a, b), kProcSuccess);
    EXPECT_TRUE(stackAtBase(p));
  }
  // Every word's phones with a field, words separated by " | ".
  std::string sentencePhones(std::string_view field) {
    std::string out;
    for (int i = 0; i < chart->wordCount(); ++i) out += (i ? " | " : "") + phones(i, field);
    return out;
  }
};

struct Case {
  const char* text;
  std::vector<std::string> layouts;
  const char* phones;  // every word's, with diaph_ghost where it is set
};

TEST_F(CrossWordRulesTest, AFinalTOrDIsFlappedBeforeTheNextWordsVowelInThePhrase) {
  const Case cases[] = {
      {"at it", {"A t", "I t"}, "A F(+t) | I t"},
      {"had it", {"h A d", "I t"}, "h A F(+d) | I t"},
      {"art is", {"a r t", "I z"}, "a r F(+t) | I z"},
      {"at | it", {"A t", "I t"}, "A t | I t"},     // none across a phrase boundary
      {"at, it", {"A t", "I t"}, "A t | I t"},      // nor across the pause of a comma
      {"act it", {"A k t", "I t"}, "A k t | I t"},  // a consonant before the t
      {"at ten", {"A t", "t E n"}, "A t | t E n"},  // the next word begins with a consonant
      // An unstressed h-word loses its h and lets the flap through; a stressed one does not.
      {"hit him{stress_level=-1}", {"h I t", "h I m"}, "h I F(+t) | I m"},
      {"hit hat{stress_level=3}", {"h I t", "h A t"}, "h I t | h A t"},
      {"hit Hal{stress_level=-1}", {"h I t", "h A l"}, "h I t | h A l"},
      {"get have{subcat=hav,stress_level=-2}", {"g E t", "h A v"}, "g E F(+t) | A v"},
  };
  for (const Case& c : cases) {
    draw(c.text, c.layouts);
    if (std::string(c.text) == "at, it") {
      // The comma's pause phone lies between the words.
      static constexpr auto kPause = keys::phones("#");
      ASSERT_EQ(runProcedure(p,
                             [&](RuleFrame&) {
                               setSpan(p, mark(chart->node(2)), mark(chart->node(3)));
                               return replaceKeys(p, kStreamPhone, kPause.count, kPause.data(), 0) == 0 ? kProcSuccess
                                                                                                        : kProcFailure;
                             }),
                kProcSuccess);
    }
    overSentence();
    EXPECT_EQ(sentencePhones("diaph_ghost"), c.phones) << c.text;
  }
  // In another variant nothing is flapped.
  draw("at it", {"A t", "I t"});
  p.pronunciationVariant.value = 1;
  overSentence();
  EXPECT_EQ(sentencePhones("diaph_ghost"), "A t | I t");
}

TEST_F(CrossWordRulesTest, UnstressedFunctionWordsTakeTheirReducedForms) {
  const Case cases[] = {
      {"fish and{stress_level=-1} chips.", {"f I S", "A n d", "C I p s"}, "f I S | A n | C I p s"},
      {"fish and{stress_level=-1}.", {"f I S", "A n d"}, "f I S | A n d"},
      {"fish and{stress_level=-1} | chips.", {"f I S", "A n d", "C I p s"}, "f I S | A n d | C I p s"},
      {"fish and{stress_level=3} chips.", {"f I S", "A n d", "C I p s"}, "f I S | A n d | C I p s"},
      {"the{stress_level=-1} apple.", {"D x", "A p x l"}, "D i | A p x l"},
      {"the{stress_level=-1} pear.", {"D H", "p e r"}, "D X | p e r"},
      {"of the{stress_level=-1}.", {"H v", "D x"}, "H v | D x"},
      {"to{stress_level=-1} dance.", {"t u", "d A n s"}, "t x | d A n s"},
      {"to{stress_level=-1} buy.", {"t u", "b Y"}, "t X | b Y"},
      {"into{stress_level=-1} Kent.", {"I n t u", "k E n t"}, "I n t x | k E n t"},
      {"to{stress_level=-1} a{subcat=indef,stress_level=-1} cat.", {"t u", "x", "k A t"}, "t u | x | k A t"},
      {"to{stress_level=-1} Ann.", {"t u", ".1 A n"}, "t X | A n"},
      {"to{stress_level=-1} Ann.", {"t u", ".0 A n"}, "t u | A n"},  // the next syllable unstressed
      {"to{stress_level=-1}", {"t u"}, "t u"},                       // at the end of its phrase
  };
  for (const Case& c : cases) {
    draw(c.text, c.layouts);
    overSentence();
    EXPECT_EQ(sentencePhones(""), c.phones) << c.text;
  }
  // "and" at the start of the chunk keeps its d.
  draw("and{stress_level=-1} jam.", {"A n d", "J A m"});
  p.unitAnchorMark = wordStart(0);
  overSentence();
  EXPECT_EQ(phones(0), "A n d");
  // A "to" after a stressed vowel has its t flapped as well.
  draw("go to{stress_level=-1} Bath.", {"g o", "t u", "b A T"});
  setPhoneField(0, 1, "stress", "1");
  overSentence();
  EXPECT_EQ(sentencePhones("diaph_ghost"), "g o | F(+t) X | b A T");
}

TEST_F(CrossWordRulesTest, AWordBeginningWithAVowelGetsAGlottalOnsetWhereItStandsOut) {
  struct GlottalCase {
    const char* text;
    std::vector<std::string> layouts;
    bool pause;          // a pause phone over the character after the first word
    bool chunkStart;     // the chunk starts at the first word
    const char* phones;  // with `after`
  } cases[] = {
      {"see Eve.", {"s i", "i v"}, false, false, "s i | i(glot) v"},  // the same vowel before it
      {"see Ann.", {"s i", "A n"}, false, false, "s i | A n"},
      {"so, Ann.", {"s o", "A n"}, true, false, "s o | A(glot) n"},  // after a pause
      {"Ann.", {"A n"}, false, true, "A(glot) n"},                   // at the chunk's start
      {"Ann.", {"A n"}, false, false, "A n"},
      {"a{stress_level=-1} Ann.", {".0 x", ".1 A n"}, false, false, "x | A(glot) n"},  // stressed, after x
      {"a{stress_level=-1} Ann{stress_level=-1}.", {".0 x", ".1 A n"}, false, false, "x | A n"},
      {"a{stress_level=-1} Ann.", {".0 x", ".0 A n"}, false, false, "x | A n"},
  };
  for (const GlottalCase& c : cases) {
    draw(c.text, c.layouts);
    if (c.chunkStart) p.unitAnchorMark = wordStart(0);
    if (c.pause) {
      static constexpr auto kPause = keys::phones("#");
      SyncNode* after = chart->wordEnd(0);
      ASSERT_EQ(runProcedure(p,
                             [&](RuleFrame&) {
                               setSpan(p, mark(after), mark(after->chainNext));
                               return replaceKeys(p, kStreamPhone, kPause.count, kPause.data(), 0) == 0 ? kProcSuccess
                                                                                                        : kProcFailure;
                             }),
                kProcSuccess);
    }
    // The stress stage has copied each syllable's key onto its phones.
    if (c.layouts.size() > 1 && c.layouts[1].starts_with(".1")) setPhoneField(1, 0, "stress", "1");
    overSentence();
    EXPECT_EQ(sentencePhones("after"), c.phones) << c.text;
  }
}

}  // namespace
}  // namespace miravel::tts::test
