// The consonant letter rules as the stage applies them, word by word: each word one root morph without
// dictionary phones, all its phones (the vowels' from their own rules) and the flags the rules set.
#include <string>

#include "letter_to_sound_fixture.h"

namespace miravel::tts::test {
namespace {

struct WordCase {
  const char* word;
  const char* phones;
  const char* flags;
};

class ConsonantTable : public LetterToSoundFixture {
 protected:
  void expect(std::initializer_list<WordCase> cases) {
    for (const WordCase& c : cases) {
      EXPECT_EQ(convert(c.word), c.phones) << c.word;
      EXPECT_EQ(flags(), c.flags) << c.word;
    }
  }
};

TEST_F(ConsonantTable, BCDGAndH) {
  expect({
      {"debt", "d E t", ""},                // b t at the morph end: one t
      {"subtle", "s H b t x l", ""},        // the t is not at the end: b stays
      {"judge", "J H J", ""},               // d g together
      {"ocean", "a@ s i A n", ""},          // "ea" after the c: none of rules 1 to 9, so s
      {"special", "s p E S x l", ""},       // S x over "cia", then the l
      {"accident", "A k s I d E n t", ""},  // "cci" before d: the first c by default, the second s
      {"chemist", "k E m I s t", ""},       // "em" not before "ent" nor the end
      {"chem", "C E m", ""},                // "em" at the end: C
      {"machine", "m A S i n", ""},         // a key of list 449
      {"church", "C R C", ""},
      {"cocci", "k a@ k s i", ""},               // list 447: k s over "cc" after a vowel
      {"gnome", "n o m", ""},                    // n over "gn"
      {"sign", "s Y n", ""},                     // silent g before a final n
      {"champagne", "S A m p e n", "origin=3"},  // list 449; the g silent before "ne"
      {"night", "n Y t", ""},                    // "gh" before t silent
      {"guest", "g E s t", ""},                  // g over "gu" before a vowel
      {"ah", "a", ""},                           // a final h after a vowel letter is silent
      {"hsu", "S u", "origin=6"},                // a morph-initial "hs"
      {"bacchus", "b A k H s", ""},              // k over "cch"
  });
}

TEST_F(ConsonantTable, JKLMNPQAndR) {
  expect({
      {"knee", "n i", ""},
      {"funke", "f H n k i", ""},  // k i over a final "ke" after n
      {"half", "h A f", ""},       // l silent after a before f
      {"valve", "v A l v", ""},    // a key of list 455 keeps its l
      {"folk", "f o k", ""},       // l silent after o before a final k
      {"milk", "m I l k", ""},
      {"table", "t e b x l", ""},  // x l over "le"
      {"gentle", "J E n t x l", ""},
      {"autumn", "c t H m", ""},           // m over a final "mn"
      {"mnemonic", "n E m a@ n I k", ""},  // n over an initial "mn"
      {"bomb", "b a@ m", ""},
      {"mechanic", "m E k A n I k", ""},
      {"sing", "s I G", ""},
      {"singer", "s I n g R", ""},  // n, then the g on its own
      {"strengthen", "s t r E G T E n", ""},
      {"washington", "w a@ S I G t a@ n", ""},
      {"psychology", "s Y k a@ l a@ J i", "secondary"},
      {"pneumonia", "n u m o n i a", ""},
      {"antique", "A n t i k", "origin=3"},  // k over "que"
      {"queen", "k w i n", ""},
      {"iraq", "I r A k", ""},
      {"acre", "e k x r", ""},     // x r over "re"
      {"flour", "f l W x r", ""},  // list 501
      {"more", "m o r", ""},       // r before a final e
      {"bjorn", "b y c r n", ""},
      {"baja", "b a h a", "origin=2"},     // a Spanish j (list 454)
      {"rioja", "r i o h a", "origin=2"},  // o before the j, "a" at the end
      {"dojo", "d o J o", ""},             // list 453
  });
}

TEST_F(ConsonantTable, STWXYAndZ) {
  expect({
      {"prism", "p r I z x m", ""},  // z x m for the s, then one m
      {"school", "s k u l", ""},     // list 448
      {"schema", "s k i m a", ""},
      {"schnapps", "S n A p s", ""},  // "sch" before a consonant, not in the list
      {"sugar", "s u g a r", ""},
      {"usual", "y u Z u A l", ""},
      {"sensual", "s E n S u A l", ""},
      {"measure", "m E Z u r", ""},
      {"pressure", "p r E S u r", ""},
      {"possess", "p a@ z E s", ""},  // z over the first "ss"
      // Rule 24: z after "o" before a final "ition" in a root that opens with a prefix of the letter-run
      // test (without that test these three get s); "position" has no such opening: a later rule gives its z.
      {"composition", "k a@ m p a@ z I S x n", ""},
      {"exposition", "E k s p a@ z I S x n", ""},
      {"proposition", "p r a@ p a@ z I S x n", ""},
      {"position", "p a@ z I S x n", ""},
      {"vision", "v I Z x n", ""},
      {"mission", "m I S x n", ""},
      {"mansion", "m A n S x n", ""},
      {"ambrosia", "A m b r o s i o", "origin=2"},
      {"listen", "l I s E n", ""},  // the s keeps s before "ten", whose t is silent after a vowel and s
      {"fasten", "f A s E n", ""},
      {"system", "s I s t E m", ""},  // a t before "em" is said
      {"castle", "k A s x l", ""},    // s over "st": the t is silent
      // The t takes the i and the vowel after it where English runs them into its sh: two syllables,
      // not three; before -o, -anity, -ate the i keeps its own syllable.
      {"nation", "n e S x n", ""},
      {"question", "k w E s C x n", ""},  // the phone before the t is s
      {"patient", "p e S x n t", ""},
      {"patience", "p e S x n s", ""},
      {"cautious", "k c S x s", ""},
      {"partial", "p a r S x l", ""},
      {"martian", "m a r S x n", ""},
      {"dementia", "d E m E n S x", ""},
      {"ratio", "r e S i o", ""},
      {"initiate", "I n I S i e t", ""},
      {"christianity", "k r I s C i A n I t i", ""},
      {"father", "f a D R", ""},
      {"northern", "n c r D R n", ""},
      {"matthew", "m A T y u", ""},  // th, then "ew" as y u (the e rules)
      {"think", "T I n k", ""},
      {"breathe", "b r i D", ""},  // th before a final e after a vowel letter: voiced
      {"absinthe", "A b s I n T", ""},
      {"nature", "n e C u r", ""},
      {"match", "m A C", ""},
      {"waltz", "w c l t s", ""},
      {"xylophone", "z Y l a@ f o n", ""},
      {"anxious", "A n k S x s", ""},
      {"box", "b a@ k s", ""},
      {"my", "m Y", ""},
      {"by", "b Y", ""},
      {"gym", "J I m", ""},
      {"happy", "h A p i", ""},
      {"city", "s I t i", ""},
      {"beyond", "b e a@ n d", ""},
      {"lopez", "l o p E z", "origin=2"},  // no plain stem (the test of the stem letters refuses)
      {"wrist", "r I s t", ""},
  });
}

// The rule that would give Y to a final y after "fi" or "si" never holds.
TEST_F(ConsonantTable, AFinalYAfterAConsonantGetsI) {
  expect({{"classify", "k l A s I f i", ""}, {"pacify", "p A s I f i", ""}});
}

// The letter name of q is spelled "kyu"; the y rules give it Y (a y after only consonants, before a
// vowel other than i), not the y the name needs.
TEST_F(ConsonantTable, TheLetterNameKyuGetsYFromTheYRules) { expect({{"kyu", "k Y u", ""}}); }

}  // namespace
}  // namespace miravel::tts::test
