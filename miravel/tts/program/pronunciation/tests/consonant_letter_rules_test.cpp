// The consonant letter rules as the stage applies them, word by word: each word one root morph without
// dictionary phones, its phones and the flags the rules set. The vowel letters get no phone yet (their
// rules are still to come), so each word's phones are those of its consonant letters.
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
    void expect(std::initializer_list<WordCase> cases)
    {
        for (const WordCase& c : cases) {
            EXPECT_EQ(convert(c.word), c.phones) << c.word;
            EXPECT_EQ(flags(), c.flags) << c.word;
        }
    }
};

TEST_F(ConsonantTable, BCDGAndH)
{
    expect({
        {"debt", "d t", ""},            // b t at the morph end: one t
        {"subtle", "s b t x l", ""},    // the t is not at the end: b stays
        {"judge", "J J", ""},           // d g together
        {"ocean", "s n", ""},           // "ea" after the c: none of rules 1 to 9, so s
        {"special", "s p S x l", ""},   // S x over "cia", then the l
        {"accident", "k s d n t", ""},  // "cci" before d: the first c by default, the second s
        {"chemist", "k m s t", ""},     // "em" not before "ent" nor the end
        {"chem", "C m", ""},            // "em" at the end: C
        {"machine", "m S n", ""},       // a key of list 449
        {"church", "C r C", ""},
        {"cocci", "k k s", ""},         // list 447: k s over "cc" after a vowel
        {"gnome", "n m", ""},           // n over "gn"
        {"sign", "s n", ""},            // silent g before a final n
        {"champagne", "S m p n", "origin=3"},   // list 449; the g silent before "ne"
        {"night", "n t", ""},           // "gh" before t silent
        {"guest", "g s t", ""},         // g over "gu" before a vowel
        {"ah", "", ""},                 // a final h after a vowel letter is silent
        {"hsu", "S", "origin=6"},       // a morph-initial "hs"
        {"bacchus", "b k s", ""},       // k over "cch"
    });
}

TEST_F(ConsonantTable, JKLMNPQAndR)
{
    expect({
        {"knee", "n", ""},
        {"funke", "f n k i", ""},       // k i over a final "ke" after n
        {"half", "h f", ""},            // l silent after a before f
        {"valve", "v l v", ""},         // a key of list 455 keeps its l
        {"folk", "f k", ""},            // l silent after o before a final k
        {"milk", "m l k", ""},
        {"table", "t b x l", ""},       // x l over "le"
        {"gentle", "J n t x l", ""},
        {"autumn", "t m", ""},          // m over a final "mn"
        {"mnemonic", "n m n k", ""},    // n over an initial "mn"
        {"bomb", "b m", ""},
        {"mechanic", "m E k n k", ""},
        {"sing", "s G", ""},
        {"singer", "s n g r", ""},      // n, then the g on its own
        {"strengthen", "s t r G T n", ""},
        {"washington", "w S G t n", ""},
        {"psychology", "s Y k l J i", "secondary"},
        {"pneumonia", "n m n", ""},
        {"antique", "n t k", "origin=3"},       // k over "que"
        {"queen", "k w n", ""},
        {"iraq", "r k", ""},
        {"acre", "k x r", ""},          // x r over "re"
        {"flour", "f l x r", ""},       // list 501
        {"more", "m r", ""},            // r before a final e
        {"bjorn", "b y r n", ""},
        {"baja", "b h", "origin=2"},    // a Spanish j (list 454)
        {"rioja", "r h", "origin=2"},   // o before the j, "a" at the end
        {"dojo", "d J", ""},            // list 453
    });
}

TEST_F(ConsonantTable, STWXYAndZ)
{
    expect({
        {"prism", "p r z x m", ""},     // z x m for the s, then one m
        {"school", "s k l", ""},        // list 448
        {"schema", "s k m", ""},
        {"schnapps", "S n p s", ""},    // "sch" before a consonant, not in the list
        {"sugar", "s g r", ""},
        {"usual", "Z u l", ""},
        {"sensual", "s n S u l", ""},
        {"measure", "m Z r", ""},
        {"pressure", "p r S r", ""},
        {"possess", "p z s", ""},       // z over the first "ss"
        {"vision", "v Z x n", ""},
        {"mission", "m S x n", ""},
        {"mansion", "m n S x n", ""},
        {"ambrosia", "m b r s i o", "origin=2"},
        {"listen", "l s t n", ""},      // the s keeps s before "ten"
        {"castle", "k s x l", ""},      // s over "st": the t is silent
        {"nation", "n S n", ""},
        {"question", "k w s C n", ""},  // the phone before the t is s
        {"christianity", "k r s C n t i", ""},
        {"father", "f D r", ""},
        {"northern", "n r D r n", ""},
        {"matthew", "m T w", ""},
        {"think", "T n k", ""},
        {"nature", "n C r", ""},
        {"match", "m C", ""},
        {"waltz", "w l t s", ""},
        {"xylophone", "z Y l f n", ""},
        {"anxious", "n k S x s", ""},
        {"box", "b k s", ""},
        {"my", "m Y", ""},
        {"by", "b Y", ""},
        {"gym", "J I m", ""},
        {"happy", "h p i", ""},
        {"city", "s t i", ""},
        {"beyond", "b y n d", ""},
        {"lopez", "l p z", "origin=2"},  // no plain stem (the test of the stem letters refuses)
        {"wrist", "r s t", ""},
    });
}

// P14: the rule that would give Y to a final y after "fi" or "si" never holds.
TEST_F(ConsonantTable, AFinalYAfterAConsonantGetsI)
{
    expect({{"classify", "k l s f i", ""}, {"pacify", "p s f i", ""}});
}

// E6: the letter name of q is spelled "kyu"; the y rules give it Y (a y after only consonants, before a
// vowel other than i), not the y the name needs.
TEST_F(ConsonantTable, TheLetterNameKyuGetsYFromTheYRules)
{
    expect({{"kyu", "k Y", ""}});
}

}  // namespace
}  // namespace miravel::tts::test
