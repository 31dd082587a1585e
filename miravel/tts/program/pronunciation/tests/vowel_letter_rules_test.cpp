// The vowel letter procedures on one letter of a root morph: the phones written for the earlier letters
// set by hand where a rule reads them, the vowel's phones and the letters it took along.
#include <string>

#include "letter_to_sound_fixture.h"
#include "miravel/tts/program/keys.h"
#include "miravel/tts/program/pronunciation/vowel_letter_rules.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::test {
namespace {

struct VowelCase {
  const char* word;
  int at;              // the vowel's letter
  const char* before;  // the phone written over the letter before it ("" for none)
  const char* phones;  // the word's phones afterwards
  int taken;           // the letters the span covers afterwards
  const char* flags;
};

class VowelLetterRulesTest : public LetterToSoundFixture {
 protected:
  void expect(int (*procedure)(RuleProgram&), std::initializer_list<VowelCase> cases) {
    for (const VowelCase& c : cases) {
      drawWord(c.word);
      p.morphStartMark = wordStart(0);
      p.morphEndMark = wordEnd(0);
      writeBefore(c.at, c.before);
      p.phoneStartMark = letter(c.at);
      p.phoneEndMark = letter(c.at + 1);
      EXPECT_EQ(procedure(p), kProcSuccess) << c.word;
      EXPECT_EQ(phones(0), c.phones) << c.word;
      EXPECT_EQ(markNode(p, p.phoneEndMark), markNode(p, letter(c.at + c.taken))) << c.word;
      EXPECT_EQ(flags(), c.flags) << c.word;
      EXPECT_TRUE(stackAtBase(p)) << c.word;
    }
  }
  // Draws `word`, sets the variables a case needs, runs the procedure on letter `at`: the word's phones.
  std::string one(int (*procedure)(RuleProgram&), std::string_view word, int at,
                  ShortCell RuleVariables::*var = nullptr, std::int16_t value = 0) {
    drawWord(word);
    if (var) (p.*var).value = value;
    p.morphStartMark = wordStart(0), p.morphEndMark = wordEnd(0);
    p.phoneStartMark = letter(at), p.phoneEndMark = letter(at + 1);
    procedure(p);
    return phones(0);
  }
  // The phone `name` over the letter before letter k.
  void writeBefore(int k, std::string_view name) {
    if (name.empty()) return;
    std::uint8_t key = 0;
    for (std::uint8_t i = 0; i < 53; ++i)
      if (keys::kPhoneNames[i] == name) key = i;
    runProcedure(p, [&](RuleFrame&) {
      setSpan(p, letter(k - 1), letter(k));
      return replaceKeys(p, kStreamPhone, 1, &key, 0);
    });
  }
};

TEST_F(VowelLetterRulesTest, TheLetterA) {
  expect(letterRulesA, {
                           {"a", 0, "", "a", 1, ""},         // alone in its morph: rule 37
                           {"car", 1, "k", "k a", 1, ""},    // r at the end
                           {"cart", 1, "k", "k a", 1, ""},   // r before a consonant
                           {"carry", 1, "k", "k A", 1, ""},  // no rule: the default
                           {"ball", 1, "b", "b c", 1, ""},
                           {"walk", 1, "w", "w c", 1, ""},
                           {"salt", 1, "s", "s c", 1, ""},
                           {"althea", 0, "", "A", 1, ""},  // lt before h: not rule 14
                           {"war", 1, "w", "w c", 1, ""},  // the w phone before it
                           {"swarm", 2, "w", "w c", 1, ""},
                           {"wax", 1, "w", "w A", 1, ""},  // x keeps it out of rule 25
                           {"swam", 2, "w", "w A", 1, ""},
                           {"wand", 1, "w", "w a@", 1, ""},  // rule 25
                           {"rain", 1, "r", "r e", 2, ""},   // e over "ai"
                           {"thai", 2, "T", "T Y", 2, ""},   // ai at the end
                           {"haiti", 1, "h", "h Y", 2, ""},  // the morph ends in a vowel other than e
                           {"laud", 1, "l", "l c", 2, ""},
                           {"renaud", 3, "n", "n o", 3, "origin=3"},
                           {"law", 1, "l", "l c", 2, ""},     // c over "aw"
                           {"hawaii", 1, "h", "h a", 1, ""},  // w then a: the a alone
                           {"water", 1, "w", "w c", 1, ""},   // list 470 before any context
                           {"champagne", 5, "p", "p e n", 4, "origin=3"},
                           {"faust", 1, "f", "f W", 2, ""},  // list 474
                           {"aux", 0, "", "o", 3, "origin=3"},
                           {"reggae", 4, "g", "g e", 2, ""},   // list 471
                           {"bazaar", 3, "z", "z a", 2, ""},   // aa before r
                           {"comrade", 4, "d", "d e", 1, ""},  // a consonant and e at the end
                           {"panda", 1, "p", "p A", 1, ""},    // nda without w, h, l or u: the default
                       });
}

TEST_F(VowelLetterRulesTest, TheLetterE) {
  expect(letterRulesE, {
                           {"make", 3, "k", "k", 1, ""},  // a consonant before a final e: silent, no default
                           {"note", 3, "t", "t", 1, ""},
                           {"he", 1, "h", "h i", 1, ""},  // only consonants before it
                           {"we", 1, "w", "w i", 1, ""},
                           {"see", 1, "s", "s i", 2, ""},  // i over "ee"
                           {"tree", 2, "r", "r i", 2, ""},
                           {"soiree", 4, "r", "r e", 2, "origin=3"},  // list 483
                           {"bread", 2, "r", "r E", 2, ""},           // list 479: the default over "ea"
                           {"great", 2, "r", "r e", 2, ""},           // list 480
                           {"heart", 1, "h", "h a", 2, ""},           // list 482
                           {"beat", 1, "b", "b i", 2, ""},
                           {"leave", 1, "l", "l i", 2, ""},  // i over "ea" before a consonant and a final e
                           {"earn", 0, "", "R", 3, ""},      // R over "ear" before n
                           {"search", 1, "s", "s R", 3, ""},
                           {"plateau", 4, "t", "t o", 3, ""},  // o over "eau"
                           {"vein", 1, "v", "v e", 2, ""},     // the v begins the morph
                           {"stein", 2, "t", "t Y", 2, ""},
                           {"receive", 3, "s", "s i", 2, ""},
                           {"feud", 1, "f", "f y u", 2, ""},
                           {"europe", 0, "", "y u", 2, ""},
                           {"amateur", 4, "t", "t R", 3, ""},  // R over a final "eur"
                           {"neutral", 1, "n", "n u", 2, ""},
                           // "ew" read as "eu": y u after the letters that keep the glide, else u.
                           {"few", 1, "f", "f y u", 2, ""},
                           {"hew", 1, "h", "h y u", 2, ""},
                           {"ewe", 0, "", "y u", 2, ""},
                           {"new", 1, "n", "n u", 2, ""},
                           {"threw", 3, "r", "r u", 2, ""},
                           {"chew", 2, "C", "C u", 2, ""},  // h after c: no glide
                           {"jewel", 1, "J", "J u", 2, ""},
                           {"her", 1, "h", "h R", 2, ""},  // R over "er"
                           {"term", 1, "t", "t R", 2, ""},
                           {"herring", 1, "h", "h E", 1, ""},  // r before r: no R; the default
                           {"bet", 1, "b", "b E", 1, ""},      // no rule: the default
                       });
  // A classical word's final "es", and a French one's silent e after a vowel.
  EXPECT_EQ(one(letterRulesE, "bases", 3, &RuleVariables::classicalOrigin, 1), "i z");
  EXPECT_EQ(one(letterRulesE, "dames", 3, &RuleVariables::originClass, 3), "");
  EXPECT_EQ(markNode(p, p.phoneEndMark), markNode(p, letter(4)));
}

TEST_F(VowelLetterRulesTest, TheLetterI) {
  expect(letterRulesI, {
                           {"pie", 1, "p", "p Y", 2, ""},  // only consonants before a final "ie"
                           {"tie", 1, "t", "t Y", 2, ""},
                           {"cookie", 4, "k", "k i", 2, ""},
                           {"movie", 3, "v", "v i", 2, ""},
                           {"view", 1, "v", "v y u", 3, ""},
                           {"lieu", 1, "l", "l y u", 3, "origin=3"},
                           {"chief", 2, "h", "h i", 2, ""},
                           // i over "ie" before the letters of rule 8.13 also in a morph that opens with
                           // consonants: one syllable, not two.
                           {"piece", 1, "p", "p i", 2, ""},
                           {"field", 1, "f", "f i", 2, ""},
                           {"priest", 2, "r", "r i", 2, ""},
                           {"siege", 1, "s", "s i", 2, ""},
                           {"pier", 1, "p", "p i", 2, ""},
                           {"client", 2, "l", "l i", 1, ""},   // n and a consonant after "ie": the i alone
                           {"pliers", 2, "l", "l i", 1, ""},   // a final "rs": the i alone
                           {"daniel", 3, "n", "n y", 1, ""},   // a vowel and n before "el" at the end
                           {"machine", 4, "h", "h i", 1, ""},  // consonants after a vowel, then "ne"
                           {"mine", 1, "m", "m Y", 1, ""},     // through the vowel endings
                           {"hi", 1, "h", "h Y", 1, ""},
                           {"taxi", 3, "k", "k i", 1, ""},
                           {"find", 1, "f", "f Y", 1, ""},
                           {"child", 2, "h", "h Y", 1, ""},
                           {"million", 4, "l", "l y", 1, ""},
                           {"civilian", 5, "l", "l y", 1, ""},
                           {"fire", 1, "f", "f Y", 1, ""},
                           {"high", 1, "h", "h Y", 3, ""},  // Y over "igh"
                           {"sign", 1, "s", "s Y", 1, ""},
                           {"biology", 1, "b", "b Y", 1, ""},
                           {"finish", 1, "f", "f I", 1, ""},
                           {"limit", 1, "l", "l I", 1, ""},
                           {"mimi", 1, "m", "m i", 1, ""},
                           {"kiki", 1, "k", "k I", 1, ""},
                           {"bird", 1, "b", "b R", 2, ""},  // R over "ir"
                           {"stir", 2, "t", "t R", 2, ""},
                           // The table, not the example: "rrational" is a vowel ending (a consonant, r, a, "tion"), so
                           // rule 18 gives Y before rule 30 is reached.
                           {"irrational", 0, "", "Y", 1, ""},
                           {"fatigue", 3, "t", "t i", 1, ""},
                           {"notice", 3, "t", "t i", 1, ""},
                           {"louise", 3, "u", "u i", 1, ""},
                           {"sit", 1, "s", "s I", 1, ""},  // no rule: the default
                       });
  EXPECT_EQ(one(letterRulesI, "pierre", 1, &RuleVariables::originClass, 6), "y");  // origin 6: before a vowel
}

TEST_F(VowelLetterRulesTest, TheLetterO) {
  expect(letterRulesO,
         {
             {"hot", 1, "h", "h a@", 1, ""},                                     // no rule before the last
             {"dog", 1, "d", "d c@", 1, ""},    {"note", 1, "n", "n o", 1, ""},  // through the vowel endings
             {"home", 1, "h", "h o", 1, ""},    {"go", 1, "g", "g o", 1, ""},
             {"toe", 1, "t", "t o", 2, ""},  // o over "oe"
             {"boy", 1, "b", "b O", 2, ""},     {"royal", 1, "r", "r O", 2, ""},
             {"coin", 1, "k", "k O", 2, ""},    {"boat", 1, "b", "b o", 2, ""},
             {"boa", 1, "b", "b o", 1, ""},  // the a left to its own rules
             {"book", 1, "b", "b U", 2, ""},    {"moon", 1, "m", "m u", 2, ""},
             {"out", 0, "", "W", 2, ""},        {"house", 1, "h", "h W", 2, ""},
             {"soup", 1, "s", "s u", 2, ""},    {"famous", 3, "m", "m x", 2, ""},
             {"cough", 1, "k", "k c f", 4, ""}, {"though", 2, "T", "T o", 4, ""},
             {"bought", 1, "b", "b c", 4, ""},  {"journey", 1, "J", "J R", 3, ""},
             {"course", 1, "k", "k o", 2, ""},  {"town", 1, "t", "t W", 2, ""},
             {"power", 1, "p", "p W", 2, ""},   {"show", 2, "S", "S o", 2, ""},
             {"word", 1, "w", "w R", 2, ""},    {"wolf", 1, "w", "w U", 1, ""},
             {"sorry", 1, "s", "s a@", 1, ""},  // list 497
             {"short", 2, "S", "S c", 1, ""},   {"old", 0, "", "o", 1, ""},
             {"long", 1, "l", "l c@", 1, ""},   {"comb", 1, "k", "k o m", 3, ""},
             {"phoenix", 2, "f", "f i", 2, ""}, {"amoeba", 2, "m", "m i", 2, ""},
             {"oedema", 0, "", "E", 2, ""},     {"francoise", 5, "s", "s w a z", 3, "origin=3"},
             {"lopez", 1, "l", "l o", 1, ""},
         });
  // Rule 34 also in a morph that opens with consonants: o before a consonant and another o.
  expect(letterRulesO, {
                           {"photograph", 2, "h", "h o", 1, ""},
                           {"motor", 1, "m", "m o", 1, ""},
                           {"provoke", 2, "r", "r a@", 1, ""},  // not after "pr"
                       });
}

TEST_F(VowelLetterRulesTest, TheLetterU) {
  expect(letterRulesU, {
                           {"cube", 1, "k", "k y u", 1, ""},  // a glide after k
                           {"mule", 1, "m", "m y u", 1, ""},
                           {"huge", 1, "h", "h y u", 1, ""},
                           {"tune", 1, "t", "t u", 1, ""},  // none after t
                           {"blue", 2, "l", "l u", 2, ""},  // u over "ue"
                           {"true", 2, "r", "r u", 2, ""},
                           {"unit", 0, "", "y u", 1, ""},        // at the morph start
                           {"january", 3, "n", "n y u", 1, ""},  // n before it, a after it
                           {"manual", 3, "n", "n u", 1, ""},     // "al" at the end: no glide
                           {"visual", 3, "z", "z u", 1, ""},
                           {"visualize", 3, "s", "Z u", 1, ""},  // Z u over "su", replacing the s's phone
                           {"sensuality", 4, "s", "S u", 1, ""},
                           {"but", 1, "b", "b H", 1, ""},
                           {"cup", 1, "k", "k H", 1, ""},
                           {"bundle", 1, "b", "b H", 1, ""},
                           {"fudge", 1, "f", "f H", 1, ""},
                           {"bull", 1, "b", "b U", 1, ""},
                           {"dull", 1, "d", "d H", 1, ""},
                           {"huh", 1, "h", "h H", 1, ""},
                           {"burn", 1, "b", "b R", 2, ""},
                           {"fur", 1, "f", "f R", 2, ""},
                           {"hurry", 1, "h", "h R", 3, ""},
                           {"buy", 1, "b", "b Y", 2, ""},
                           // The final step adds the glide after h to the u of "u I" (its phones begin with u).
                           {"huynh", 1, "h", "h y u I", 2, ""},
                           {"fuente", 1, "f", "f w E", 2, "origin=2"},
                           {"fuego", 1, "f", "f w e", 2, "origin=2"},
                           {"cruise", 2, "r", "r u", 2, ""},
                           {"push", 1, "p", "p U", 1, ""},    // list 504: U, and no glide
                           {"league", 4, "g", "g u", 1, ""},  // not rule 4 after g; the last rule
                           {"suave", 1, "s", "s w", 1, ""},   // s before, a and a consonant other than l after
                           {"hugh", 1, "h", "h y u", 3, ""},  // u over "ugh", then the glide after h
                       });
}

TEST_F(VowelLetterRulesTest, TheOriginClassDecidesBeforeTheLetters) {
  // A French word: mat gets a by rule 6; made does not (a consonant, e, then the end).
  EXPECT_EQ(one(letterRulesA, "mat", 1, &RuleVariables::originClass, 3), "a");
  EXPECT_EQ(one(letterRulesA, "made", 1, &RuleVariables::originClass, 3), "e");  // rule 11: consonant, e, end
}

TEST_F(VowelLetterRulesTest, TheDefaultOnlyInTheDefaultVariant) {
  EXPECT_EQ(one(letterRulesA, "carry", 1, &RuleVariables::pronunciationVariant,
                static_cast<std::int16_t>(p.defaultVariant.value + 1)),
            "");
}

}  // namespace
}  // namespace miravel::tts::test
