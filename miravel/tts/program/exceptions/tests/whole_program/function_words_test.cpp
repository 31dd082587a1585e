// Rule set 2 on words as the word analysis hands them over: every rule's phones and fields, the rules
// that look at the context, and the common completion.
#include "miravel/tts/program/exceptions/function_words.h"
#include "miravel/tts/program/names.h"
#include "miravel/tts/runtime/primitives.h"
#include "set_fixture.h"

namespace miravel::tts::test {
namespace {

// Runs functionWordRuleSet on one word of a drawn sentence and reads back what it left there:
// phones, stress level, the word's category, subcat, contrac and number, and the state of its root
// morph. A sentence must be drawn or written first, because run() and the readers all find word i
// in the current chart. run() builds the marks, makes the call and checks the rule stack and error
// state for every test. One long table fixes what each key gives when it stands alone; the tests
// after it change the neighbours, the phrase start, a clitic, an annotation or the pronunciation
// variant and expect the differences from that table.
class FunctionWordsTest : public SetFixture {
 protected:
  std::int32_t stress(int i) { return wordStress(i); }
  std::string field(int i, int f) { return wordField(i, f); }
  std::string category(int i) { return field(i, names::field<"word", "category">); }
  std::string subcat(int i) { return field(i, names::field<"word", "subcat">); }
  std::string contrac(int i) { return field(i, names::field<"word", "contrac">); }
  std::string number(int i) { return field(i, names::field<"word", "number">); }
  // The morph over word i's first letters: its name and what its phones are.
  std::string morph(int i) {
    const StreamDesc& morphs = p.stream(kStreamMorph);
    // The word's start node need not be linked into the morph stream, so the walk goes along the
    // chain to the first node that is. If the chain runs out, the result is an empty string.
    SyncNode* n = chart().wordStart(i);
    while (n && !n->fwd[kStreamMorph]) n = n->chainNext;
    // A forward link can lead to another sync node instead of a token, so this has to be ruled out
    // before asToken is applied to it.
    if (!n || n->fwd[kStreamMorph]->isSync) return "";
    const TokenNode* t = asToken(n->fwd[kStreamMorph]);
    // Field values are stored as indexes and valueNames turns them into text. A word the set has
    // handled reads "root dict", and one it has refused reads "root undef".
    return std::string(morphs.fields[0].valueNames[fieldGet(morphs, 0, t->record)]) + " " +
           morphs.fields[2].valueNames[fieldGet(morphs, 2, t->record)];
  }

  // Runs the set on word i: the whole word, or the part before `clitic` ("'s") when given.
  int run(int i, const char* clitic = nullptr) {
    MarkCell start = mark(chart().wordStart(i)), end = mark(chart().wordEnd(i));
    // Without a clitic the looked-up part ends where the word ends, so the whole word is the key.
    MarkCell part = end;
    if (clitic) {
      std::size_t from = 0;
      // Skips i spaces to reach the first letter of word i, so that the search for the clitic
      // cannot stop at an earlier word. For word 1 of "hear ye" the space is at 4 and from becomes
      // 5. The text must hold at least i spaces: a failed find returns npos, and adding 1 wraps
      // that to 0.
      for (int k = 0; k < i; ++k) from = characters_.find(' ', from) + 1;
      // The part ends just before the clitic: for "that's" with "'s" the key is that, while end
      // stays behind the s.
      part = mark(before(clitic, from));
    }
    // The set gets three marks: the word's start, the end of the part to look up, and the end of
    // the whole word. The last two differ only when a clitic was given, and the rules can then see
    // what follows the key.
    int r = functionWordRuleSet(p, start, part, end);
    // These are checked here so that each call made through run() is covered, including those that
    // end in failure. They do not stop the test, so the caller still gets the answer.
    EXPECT_TRUE(stackAtBase(p));
    EXPECT_FALSE(ruleHasError(p));
    return r;
  }
  // Reads over the whole word, clitic included, through new marks. For "that's" the result is just
  // "D A t", which shows that the set writes phones for the key and none for the clitic.
  std::string wordPhones(int i) { return phones(mark(chart().wordStart(i)), mark(chart().wordEnd(i))); }
};

constexpr int ok = kProcSuccess, no = kProcFailure;

// Every rule on its key written alone: the row's fields, level and phones (the rules that look at the
// context take their alternative for a word with no neighbours).
TEST_F(FunctionWordsTest, EveryRuleWritesItsRow) {
  struct Row {
    const char* key;
    // An undef here is an expected result and not a gap: can, will and may are accepted and get
    // their phones, but standing alone they are given no class.
    const char* category;
    const char* subcat;
    const char* contrac;
    const char* number;
    // The rows use the levels -2, -1, 0 and 3. An untouched word also reads 0, so for a row such
    // as about it is the other columns that show the rule has run.
    std::int32_t stress;
    const char* phones;
  } rows[] = {
      {"a", "det", "indef", "no", "sg", -2, "e"},
      {"about", "prep", "non", "no", "nonapp", 0, "x b W t"},
      {"ago", "postpos", "non", "no", "nonapp", 0, "x g o"},
      {"ain't", "aux", "be", "negat", "nonapp", -1, "e n t"},
      {"albeit", "adv", "non", "no", "nonapp", 0, "c l b i X t"},
      {"already", "adv", "tim", "no", "nonapp", 3, "c l r E d i"},
      {"am", "undef", "non", "no", "nonapp", -1, "A m"},
      {"an", "det", "indef", "no", "sg", -2, "A n"},
      {"and", "conj", "coord", "no", "nonapp", -1, "A n d"},
      {"any", "quant", "any", "no", "ambig", 0, "E n i"},
      {"anybody", "pro2", "quantif", "no", "sg", 3, "E n i b H@ d i"},
      {"anyone", "pro2", "quantif", "no", "sg", 3, "E n i w H n"},
      {"anything", "pro2", "quantif", "no", "sg", 3, "E n i T I G"},
      {"anywhere", "adv", "quantif", "no", "nonapp", 3, "E n i w e r"},
      {"are", "aux", "be", "no", "ambig", -1, "a r"},
      {"aren't", "aux", "be", "negat", "ambig", -1, "a r n t"},
      {"as", "adv", "as", "no", "nonapp", -1, "A z"},
      {"at", "prep", "non", "no", "nonapp", -2, "A t"},
      {"awhile", "adv", "non", "no", "nonapp", 0, "x w Y l"},
      {"be", "aux", "be", "no", "nonapp", -1, "b i"},
      {"because", "conj", "subord", "no", "nonapp", 0, "b X k H z"},
      {"been", "aux", "be", "no", "nonapp", -1, "b I n"},
      {"being", "undef", "non", "no", "nonapp", -1, "b i I G"},
      {"but", "conj", "coord", "no", "nonapp", -1, "b H t"},
      {"by", "prep", "non", "no", "nonapp", -1, "b Y"},
      {"can", "undef", "non", "no", "nonapp", -1, "k A n"},
      {"can't", "aux", "modal", "negat", "ambig", -1, "k A n t"},
      {"cannot", "aux", "modal", "negat", "ambig", 3, "k x n a t"},
      {"canst", "aux", "modal", "no", "sg", -1, "k A n s t"},
      {"could", "aux", "modal", "no", "ambig", -1, "k U d"},
      {"couldn't", "aux", "modal", "negat", "ambig", -1, "k U d n t"},
      {"couldst", "aux", "modal", "no", "sg", -1, "k U d s t"},
      {"d'ye", "pro", "subj", "no", "ambig", -1, "d X y x"},
      {"de", "prep", "foreign", "no", "nonapp", -1, "d x"},
      {"del", "noun", "non", "no", "nonapp", 3, "d E l"},
      {"did", "aux", "does", "no", "nonapp", -1, "d I d"},
      {"didn't", "aux", "does", "negat", "nonapp", -1, "d I d n t"},
      {"do", "aux", "does", "no", "ambig", -1, "d u"},
      {"does", "undef", "non", "no", "nonapp", -1, "d H z"},
      {"doesn't", "aux", "does", "negat", "sg", -1, "d H z Xx n t"},
      {"doing", "aux", "does", "no", "nonapp", -1, "d u I G"},
      {"don't", "aux", "does", "negat", "ambig", -1, "d o n t"},
      {"done", "aux", "does", "no", "nonapp", -1, "d H n"},
      {"dost", "aux", "does", "no", "sg", -1, "d H s t"},
      {"doth", "aux", "does", "no", "sg", -1, "d H T"},
      {"el", "noun", "non", "no", "nonapp", 3, "E l"},
      {"everybody", "pro2", "quantif", "no", "sg", 3, "E v r i b H@ d i"},
      {"everyone", "pro2", "quantif", "no", "sg", 3, "E v r i w H n"},
      {"everything", "pro2", "quantif", "no", "sg", 3, "E v r i T I G"},
      {"everywhere", "adv", "quantif", "no", "nonapp", 3, "E v r i w e r"},
      {"for", "prep", "non", "no", "nonapp", -2, "f c r"},
      {"from", "prep", "non", "no", "nonapp", -2, "f r H m"},
      {"get", "undef", "get", "no", "nonapp", -1, "g E t"},
      {"gets", "verb", "get", "no", "sg", 0, "g E t s"},
      {"getting", "verb", "ing", "no", "nonapp", 3, "g E t I G"},
      {"gonna", "aux", "modal", "no", "nonapp", 0, "g H n x"},
      {"got", "verb", "ed", "no", "nonapp", 0, "g a@ t"},
      {"gotta", "aux", "modal", "no", "nonapp", 0, "g a@ t x"},
      {"gotten", "verb", "ed", "no", "nonapp", 0, "g a@ t X n"},
      {"had", "aux", "hav", "no", "nonapp", -1, "h A d"},
      {"hadn't", "aux", "hav", "negat", "nonapp", -1, "h A d n t"},
      {"has", "aux", "hav", "no", "sg", -1, "h A z"},
      {"hasn't", "aux", "hav", "negat", "sg", -1, "h A z Xx n t"},
      {"hast", "aux", "hav", "no", "sg", -1, "h A s t"},
      {"have", "aux", "hav", "no", "ambig", -1, "h A v"},
      {"haven't", "aux", "hav", "negat", "ambig", -1, "h A v Xx n t"},
      {"having", "aux", "hav", "no", "nonapp", -1, "h A v I G"},
      {"he", "pro", "subj", "no", "sg", -1, "h i"},
      {"her", "pro", "obj_poss", "no", "nonapp", -1, "h R"},
      {"hers", "pro", "nomposs", "no", "nonapp", 3, "h R z"},
      {"here", "there", "non", "no", "nonapp", 0, "h i r"},
      {"him", "pro", "obj", "no", "sg", -2, "h I m"},
      {"his", "det", "poss_nom", "no", "nonapp", -1, "h I z"},
      {"how", "wh", "non", "no", "nonapp", -1, "h W"},
      {"i", "pro", "subj", "no", "sg", -1, "Y"},
      {"i'm", "pro", "be", "auxil", "sg", -1, "Y m"},
      {"if", "conj", "subord", "no", "nonapp", -1, "I f"},
      {"in", "prep", "non", "no", "nonapp", -2, "I n"},
      {"into", "prep", "non", "no", "nonapp", -2, "I n t u"},
      {"is", "aux", "be", "no", "sg", -2, "I z"},
      {"isn't", "aux", "be", "negat", "sg", -1, "I z Xx n t"},
      {"it", "pro", "subj_obj", "no", "sg", -2, "I t"},
      {"its", "det", "poss", "no", "nonapp", -2, "I t s"},
      {"la", "noun", "non", "no", "nonapp", 3, "l a"},
      {"le", "det", "foreign", "no", "nonapp", -1, "l x"},
      {"las", "undef", "non", "no", "nonapp", 3, "l a s"},
      {"los", "undef", "non", "no", "nonapp", 3, "l a s"},
      {"like", "undef", "non", "no", "nonapp", -1, "l Y k"},
      {"may", "undef", "non", "no", "nonapp", -1, "m e"},
      {"mayest", "aux", "modal", "no", "sg", 0, "m e X s t"},
      {"mayn't", "aux", "modal", "negat", "ambig", -1, "m e Xx n t"},
      {"mayst", "aux", "modal", "no", "sg", -1, "m e s t"},
      {"me", "pro", "obj", "no", "sg", -1, "m i"},
      {"might", "undef", "non", "no", "nonapp", -1, "m Y t"},
      {"mightest", "aux", "modal", "no", "sg", 0, "m Y t X s t"},
      {"mightn't", "aux", "modal", "negat", "ambig", 0, "m Y t n t"},
      {"mine", "undef", "non", "no", "nonapp", -1, "m Y n"},
      {"must", "undef", "non", "no", "nonapp", -1, "m H s t"},
      {"mustn't", "aux", "modal", "negat", "ambig", -1, "m H s Xx n t"},
      {"my", "det", "poss", "no", "nonapp", -1, "m Y"},
      {"no", "quant", "neg", "no", "ambig", 3, "n o"},
      {"nobody", "pro2", "quantif", "no", "sg", 3, "n o b H d i"},
      {"none", "quant", "neg", "no", "ambig", 0, "n H n"},
      {"nor", "conj", "coord", "no", "nonapp", -1, "n c r"},
      {"not", "not", "neg", "no", "nonapp", 3, "n a@ t"},
      {"nothing", "pro2", "quantif", "no", "sg", 3, "n H T I G"},
      {"nothings", "noun", "non", "no", "pl", -1, "n H T I G z"},
      {"now", "adv", "non", "no", "nonapp", -1, "n W"},
      {"nowhere", "adv", "quantif", "no", "nonapp", 3, "n o w e r"},
      {"o'er", "prep", "non", "no", "nonapp", -1, "c r"},
      {"of", "prep", "of", "no", "nonapp", -2, "H v"},
      {"on", "prep", "non", "no", "nonapp", -1, "a@ n"},
      {"one", "undef", "one", "no", "sg", -1, "w H n"},
      {"ones", "undef", "one", "no", "pl", -1, "w H n z"},
      {"only", "adv", "only", "no", "nonapp", 3, "o n l i"},
      {"onto", "prep", "non", "no", "nonapp", -2, "a@ n t u"},
      {"or", "conj", "coord", "no", "nonapp", -1, "c r"},
      {"other", "other", "non", "no", "nonapp", 3, "H D x r"},
      {"ought", "aux", "modal", "no", "ambig", -1, "c t"},
      {"oughtn't", "aux", "modal", "negat", "ambig", -1, "c t n t"},
      {"our", "det", "poss", "no", "nonapp", -2, "W r"},
      {"ours", "pro", "nomposs", "no", "nonapp", 3, "W r z"},
      {"per", "prep", "non", "no", "nonapp", -1, "p R"},
      {"san", "det", "foreign", "no", "nonapp", -1, "s A n"},
      {"santa", "det", "foreign", "no", "nonapp", 0, "s A n t x"},
      {"says", "verb", "non", "no", "sg", 3, "s E z"},
      {"shall", "aux", "modal", "no", "ambig", -2, "S A l"},
      {"shalt", "aux", "modal", "no", "sg", 0, "S A l t"},
      {"shan't", "aux", "modal", "negat", "ambig", -1, "S A n t"},
      {"she", "pro", "subj", "no", "sg", -1, "S i"},
      {"should", "aux", "modal", "no", "ambig", -1, "S U d"},
      {"shouldn't", "aux", "modal", "negat", "ambig", -1, "S U d n t"},
      {"shouldst", "aux", "modal", "no", "sg", -1, "S U d s t"},
      {"since", "adv", "non", "no", "nonapp", -1, "s I n s"},
      {"so", "adv", "so", "no", "nonapp", -1, "s o"},
      {"some", "quant", "some", "no", "ambig", -2, "s H m"},
      {"somebody", "pro2", "quantif", "no", "sg", 0, "s H m b H d i"},
      {"someone", "pro2", "quantif", "no", "sg", 0, "s H m w H n"},
      {"something", "pro2", "quantif", "no", "sg", 0, "s H m T I G"},
      {"somewhere", "adv", "quantif", "no", "nonapp", 3, "s H m w e r"},
      {"still", "undef", "non", "no", "nonapp", -1, "s t I l"},
      {"such", "adj", "such", "no", "ambig", -1, "s H C"},
      {"than", "conj", "than", "no", "nonapp", -2, "D A n"},
      {"that", "undef", "that", "no", "nonapp", -1, "D A t"},
      {"the", "det", "def", "no", "nonapp", -2, "D H"},
      {"thee", "pro", "obj", "no", "sg", -1, "D i"},
      {"their", "det", "poss", "no", "nonapp", -1, "D e r"},
      {"theirs", "pro", "nomposs", "no", "nonapp", 3, "D e r z"},
      {"them", "pro", "obj", "no", "pl", -2, "D E m"},
      {"then", "adv", "non", "no", "nonapp", -1, "D E n"},
      {"there", "there", "non", "no", "nonapp", -1, "D e r"},
      {"these", "dem", "non", "no", "pl", -1, "D i z"},
      {"they", "pro", "subj", "no", "pl", -1, "D e"},
      {"thine", "pro", "nomposs", "no", "nonapp", 3, "D Y n"},
      {"this", "dem", "non", "no", "sg", -1, "D I s"},
      {"those", "dem", "non", "no", "pl", -1, "D o z"},
      {"thou", "pro", "subj", "no", "sg", 0, "D W"},
      {"thy", "det", "poss", "no", "nonapp", 0, "D Y"},
      {"till", "undef", "non", "no", "nonapp", -1, "t I l"},
      {"to", "prep", "inf", "no", "nonapp", -2, "t u"},
      {"too", "adv", "too", "no", "nonapp", -1, "t u"},
      {"under", "prep", "non", "no", "nonapp", 0, "H n d x r"},
      {"until", "prep", "non", "no", "nonapp", -2, "x n t I l"},
      {"us", "pro", "obj", "no", "pl", -1, "H s"},
      {"very", "disambigDict", "non", "no", "nonapp", 3, "v E r i"},
      {"wanna", "aux", "modal", "no", "nonapp", 0, "w a@ n x"},
      {"was", "aux", "be", "no", "sg", -2, "w H z"},
      {"wasn't", "aux", "be", "negat", "sg", -1, "w H z X n t"},
      {"we", "pro", "subj", "no", "pl", -1, "w i"},
      {"were", "aux", "be", "no", "ambig", -1, "w R"},
      {"weren't", "aux", "be", "negat", "ambig", 3, "w R n t"},
      {"what", "wh", "non", "no", "sg", -1, "w H t"},
      {"when", "wh", "non", "no", "nonapp", -1, "w E n"},
      {"where", "wh", "non", "no", "nonapp", -1, "w e r"},
      {"which", "wh", "non", "no", "ambig", -1, "w I C"},
      {"while", "undef", "non", "no", "nonapp", -1, "w Y l"},
      {"whilst", "conj", "subord", "no", "nonapp", -1, "w Y l s t"},
      {"who", "wh", "subj_obj", "no", "ambig", -1, "h u"},
      {"whoever", "wh", "subj", "no", "sg", 3, "h u E v x r"},
      {"whom", "wh", "obj", "no", "ambig", -1, "h u m"},
      {"whomever", "wh", "obj", "no", "sg", 3, "h u m E v x r"},
      {"whose", "wh", "poss", "no", "nonapp", -1, "h u z"},
      {"why", "wh", "non", "no", "nonapp", -1, "w Y"},
      {"will", "undef", "non", "no", "nonapp", -1, "w I l"},
      {"willst", "aux", "modal", "no", "sg", -1, "w I l s t"},
      {"with", "prep", "non", "no", "nonapp", -1, "w I T"},
      {"within", "prep", "non", "no", "nonapp", -1, "w X T I n"},
      {"won't", "aux", "modal", "negat", "ambig", -1, "w o n t"},
      {"would", "aux", "modal", "no", "ambig", -1, "w U d"},
      {"wouldn't", "aux", "modal", "negat", "ambig", -1, "w U d n t"},
      {"wouldst", "aux", "modal", "no", "sg", -1, "w U d s t"},
      {"wun", "noun_adj", "num", "no", "sg", 3, "w H n"},
      {"y'r", "det", "poss", "no", "nonapp", -1, "y x r"},
      {"ya", "pro", "subj_obj", "no", "ambig", -1, "y x"},
      {"ye", "pro", "subj_obj", "no", "pl", 0, "y i"},
      {"yet", "adv", "tim", "no", "nonapp", 3, "y E t"},
      {"you", "pro", "subj_obj", "no", "ambig", -1, "y u"},
      {"your", "det", "poss", "no", "nonapp", -2, "y c r"},
      {"yours", "pro", "nomposs", "no", "nonapp", 3, "y c r z"},
      {"an'", "conj", "coord", "no", "nonapp", -1, "A n"},
      {"anythin'", "pro2", "quantif", "no", "sg", 3, "E n i T X n"},
      {"everythin'", "pro2", "quantif", "no", "sg", 3, "E v r i T X n"},
      {"nothin'", "pro2", "quantif", "no", "sg", 3, "n H T X n"},
      {"somethin'", "pro2", "quantif", "no", "sg", 0, "s H m T X n"},
      {"y'", "pro", "subj", "no", "ambig", -1, "y x"},
      {"'em", "pro", "obj", "no", "pl", -1, "x m"},
      {"'im", "pro", "obj", "no", "sg", -1, "X m"},
      {"'m", "pro", "obj", "no", "ambig", -1, "x m"},
      {"'til", "prep", "non", "no", "nonapp", -1, "t X l"},
      {"'tis", "pro", "be", "auxil", "sg", -1, "t I z"},
      {"'twas", "pro", "be", "auxil", "sg", -1, "t w H z"},
      {"'ve", "aux", "hav", "no", "pl", -1, "x v"},
  };
  // Each key is drawn anew, so no row can pass on fields or phones that an earlier key left
  // behind.
  for (const Row& r : rows) {
    drawn(r.key);
    // A key that is not found ends the whole test here, and the rows after it are not tried; the
    // comparisons below only record a mismatch and go on.
    ASSERT_EQ(run(0), ok) << r.key;
    EXPECT_EQ(category(0), r.category) << r.key;
    EXPECT_EQ(subcat(0), r.subcat) << r.key;
    EXPECT_EQ(contrac(0), r.contrac) << r.key;
    EXPECT_EQ(number(0), r.number) << r.key;
    EXPECT_EQ(stress(0), r.stress) << r.key;
    EXPECT_EQ(wordPhones(0), r.phones) << r.key;
    EXPECT_EQ(morph(0), "root dict") << r.key;  // the set's root carries dict
  }
}

// The words are near misses of real keys: ands and an'd run on past one, wouldn stops short of
// wouldn't, and The and Can't differ only in letter case. The key has to match from end to end.
TEST_F(FunctionWordsTest, WordsThatAreNoKeysAreLeftAlone) {
  for (const char* w : {"street", "an'd", "ands", "The", "Can't", "wouldn"}) {
    // written keeps the capitals, whereas drawn lowers the letters and would turn The into the key
    // the, which the set accepts.
    written(w);  // keys are lower case
    EXPECT_EQ(run(0), no) << w;
    EXPECT_EQ(wordPhones(0), "") << w;
    // undef, level 0 and "root undef" are the values a word has before the set runs, so these
    // checks together show that a refused word is not half written.
    EXPECT_EQ(category(0), "undef") << w;
    EXPECT_EQ(stress(0), 0) << w;
    EXPECT_EQ(morph(0), "root undef") << w;
  }
}

TEST_F(FunctionWordsTest, StressByThePlaceInThePhrase) {
  struct Case {
    // A bar starts a new phrase and does not count as a word, so in "tea | and cake" the word and
    // has index 1. Neighbours that matter carry their subcat in braces, because the set is run
    // only on the tested word and has not classified the others.
    const char* sentence;
    int word;
    std::int32_t stress;
  } cases[] = {
      {"and so on", 0, -1},         // the phrase starts with it
      {"bread and butter", 1, -2},  // inside the phrase
      {"tea | and cake", 1, -1},    // the second phrase starts with it
      {"or not", 0, -1},
      {"this or that", 1, -2},
      {"as well", 0, -1},
      {"you and{subcat=coord} I", 2, 0},  // after a conjunction inside the phrase
      {"and{subcat=coord} I", 1, -1},     // after a phrase-initial and
      {"but{subcat=coord} I", 1, -1},
      {"you, but{subcat=coord} I", 2, -1},  // never after but
      {"he{subcat=subj} I", 1, -1},         // no conjunction before
      {"it", 0, -2},
  };
  for (const Case& c : cases) {
    drawn(c.sentence);
    ASSERT_EQ(run(c.word), ok) << c.sentence;
    EXPECT_EQ(stress(c.word), c.stress) << c.sentence;
  }
}

// The phrase start the sentence procedures set decides, where it reaches the word.
TEST_F(FunctionWordsTest, ThePhraseStartMarkDecidesWhereThePhraseBegins) {
  drawn("bread and butter");
  // Placed after drawing, since the mark has to stand on a node of the current chart. With the
  // phrase starting at the first node, and lies inside it and gets -2.
  setMarkNode(p, p.phraseStartMark, chart().node(0));
  ASSERT_EQ(run(1), ok);
  EXPECT_EQ(stress(1), -2);
  // Drawn again so that the second result cannot be the level left by the first run.
  drawn("bread and butter");
  // Only the mark has moved, yet and now opens the phrase and gets -1, although bread still stands
  // before it in the text.
  setMarkNode(p, p.phraseStartMark, chart().wordStart(1));
  ASSERT_EQ(run(1), ok);
  EXPECT_EQ(stress(1), -1);
}

// The word before to decides, not the one after it: "went to bed" keeps inf although a noun
// follows, while according, owing and subject turn it into non. With no word before it, to is inf
// as well.
TEST_F(FunctionWordsTest, ToIsAnInfinitiveMarkerUnlessAWordGovernsIt) {
  struct Case {
    const char* sentence;
    int word;
    const char* subcat;
  } cases[] = {
      {"to go", 0, "inf"},  // the first word of the input
      {"according to him", 1, "non"},
      {"owing to rain", 1, "non"},
      {"subject to change", 1, "non"},
      {"went to bed", 1, "inf"},
  };
  for (const Case& c : cases) {
    drawn(c.sentence);
    ASSERT_EQ(run(c.word), ok) << c.sentence;
    EXPECT_EQ(category(c.word), "prep") << c.sentence;
    EXPECT_EQ(subcat(c.word), c.subcat) << c.sentence;
    // Category and level are the same in both readings, so subcat is the one field the rows show
    // changing.
    EXPECT_EQ(stress(c.word), -2) << c.sentence;
  }
}

// The looked-up part is the word less its "'s": the clitic decides subcat and contrac through the word
// rules, with the hint the rule passes.
TEST_F(FunctionWordsTest, AFollowingApostropheSDecidesSubcatAndContrac) {
  // Compare these rows with the table of keys standing alone. that goes from undef, that, no to
  // dem, be, auxil, and nobody keeps its category and level but swaps quantif for be_poss_nom.
  // does changes most: alone it is undef at -1 with "d H z", and here it is a noun at 3 with "d o
  // z".
  struct Case {
    const char* word;
    const char* category;
    const char* subcat;
    const char* contrac;
    std::int32_t stress;
    const char* phones;
  } cases[] = {
      {"that's", "dem", "be", "auxil", -1, "D A t"},                // hint 0
      {"nobody's", "pro2", "be_poss_nom", "no", 3, "n o b H d i"},  // hint 2
      {"one's", "undef", "be_poss", "no", -1, "w H n"},             // hint 1
      {"it's", "pro", "be", "auxil", -1, "I t"},                    // it goes on after the key
      {"does's", "noun", "be", "auxil", 3, "d o z"},
  };
  for (const Case& c : cases) {
    drawn(c.word);
    // Passing the clitic makes that, and not that's, the looked-up key, while the set can still
    // see the rest of the word through the end mark.
    ASSERT_EQ(run(0, "'s"), ok) << c.word;
    EXPECT_EQ(category(0), c.category) << c.word;
    EXPECT_EQ(subcat(0), c.subcat) << c.word;
    EXPECT_EQ(contrac(0), c.contrac) << c.word;
    EXPECT_EQ(stress(0), c.stress) << c.word;
    // The read covers the 's too, so these phones also show that the set leaves the clitic without
    // any.
    EXPECT_EQ(wordPhones(0), c.phones) << c.word;
  }
}

// The letters are lowered before lookup, so Los and los reach the same rule, and the case they
// were written in then separates the readings: "Los Angeles" gives det, foreign at -1, and "los
// angeles" gives undef at 3. For la a neighbour can do this as well: after a or de it is foreign
// at -2 even in lower case, and after sing it is a noun at 3.
TEST_F(FunctionWordsTest, ForeignArticlesByTheWordsAround) {
  struct Case {
    const char* sentence;
    int word;
    const char* category;
    const char* subcat;
    std::int32_t stress;
    const char* phones;
  } cases[] = {
      {"Los Angeles", 0, "det", "foreign", -1, "l a s"},  // los shares the rule of las
      {"los angeles", 0, "undef", "non", 3, "l a s"},
      {"Rio Del Mar", 1, "prep", "foreign", -1, "d E l"},
      {"the del key", 1, "noun", "non", 3, "d E l"},
      {"El Paso", 0, "det", "foreign", -1, "E l"},
      {"el paso", 0, "noun", "non", 3, "E l"},
      {"a la carte", 1, "det", "foreign", -2, "l a"},
      {"de la Cruz", 1, "det", "foreign", -2, "l a"},
      {"la Scala", 0, "det", "foreign", -2, "l a"},
      {"sing la", 1, "noun", "non", 3, "l a"},
      {"de-ice", 0, "adv", "non", 0, "d i"},  // its level 3 is not written before the hyphen
      {"de Gaulle", 0, "prep", "foreign", -1, "d x"},
  };
  for (const Case& c : cases) {
    drawn(c.sentence);  // lowered, with the case each letter was written in
    ASSERT_EQ(run(c.word), ok) << c.sentence;
    EXPECT_EQ(category(c.word), c.category) << c.sentence;
    EXPECT_EQ(subcat(c.word), c.subcat) << c.sentence;
    EXPECT_EQ(stress(c.word), c.stress) << c.sentence;
    EXPECT_EQ(wordPhones(c.word), c.phones) << c.sentence;
  }
}

// Three rules with an effect of their own: ye takes its level from its surroundings, you gives up
// its vowel before 're, and wun changes the text itself.
TEST_F(FunctionWordsTest, YeYouAndWun) {
  drawn("ye of little faith");
  ASSERT_EQ(run(0), ok);
  // The of after it raises ye to 3; at the end of "hear ye" it has 0, the same level as when it
  // stands alone.
  EXPECT_EQ(stress(0), 3);
  drawn("hear ye");
  ASSERT_EQ(run(1), ok);
  EXPECT_EQ(stress(1), 0);

  drawn("you're");
  // The key is you, which alone would give "y u"; with 're behind it only the consonant is
  // written.
  ASSERT_EQ(run(0, "'re"), ok);
  EXPECT_EQ(wordPhones(0), "y");  // the clitic carries the vowel

  drawn("wun");
  ASSERT_EQ(run(0), ok);
  // The characters in the chart are replaced, so anything that reads the text afterwards sees one.
  // The class still differs from that of the key one: noun_adj here, undef there.
  EXPECT_EQ(text(), "one");  // the number rules' spelling is written out
  EXPECT_EQ(wordPhones(0), "w H n");
  EXPECT_EQ(category(0), "noun_adj");
}

// An annotated stress, a hyphen context or quotation marks around the word (as the text rules' tests
// read them) keep the level it has; the class is still written.
TEST_F(FunctionWordsTest, AnAnnotatedOrMarkedWordKeepsItsLevel) {
  // The rule for the would normally write -2. Where the expected level equals the one in the
  // braces, or is 0 in the hyphen and quotation rows, the set has left the level alone. annot=none
  // is the counter-example: its 3 is overwritten with -2.
  struct Case {
    const char* sentence;
    int word;
    std::int32_t stress;
  } cases[] = {
      {"the{annot=str,stress_level=3} end", 0, 3},
      {"the{annot=acc,stress_level=2} end", 0, 2},
      {"the{annot=str_acc,stress_level=1} end", 0, 1},
      {"the{annot=none,stress_level=3} end", 0, -2},
      {"the- end", 0, 0},  // the text rules' hyphen context
      {"\"the\" end", 0, 0},
  };
  for (const Case& c : cases) {
    drawn(c.sentence);
    ASSERT_EQ(run(c.word), ok) << c.sentence;
    EXPECT_EQ(stress(c.word), c.stress) << c.sentence;
    // Checked in each row because only the level is held back: a word that keeps its stress must
    // still come out as a definite determiner.
    EXPECT_EQ(category(c.word), "det") << c.sentence;
    EXPECT_EQ(subcat(c.word), "def") << c.sentence;
  }
}

// Under the second pronunciation variant the rules marked for the first write their fields and no phones.
TEST_F(FunctionWordsTest, TheOtherVariantWritesFieldsOnly) {
  // Set before either word is run, because the set consults the variant during the call; it holds
  // for both words below.
  p.pronunciationVariant.value = p.alternativeVariant.value;
  drawn("can't");
  ASSERT_EQ(run(0), ok);
  // No phones are written although the set answers success, so a caller cannot take success to
  // mean that the word has its phones. The four fields below are the same as under the first
  // variant.
  EXPECT_EQ(wordPhones(0), "");
  EXPECT_EQ(category(0), "aux");
  EXPECT_EQ(subcat(0), "modal");
  EXPECT_EQ(contrac(0), "negat");
  EXPECT_EQ(number(0), "ambig");
  drawn("your");
  ASSERT_EQ(run(0), ok);
  // your gets -2 in the table of keys standing alone, so here the variant changes the level. Its
  // phones are still written, which shows that not all rules are tied to the first variant.
  EXPECT_EQ(stress(0), -1);
  EXPECT_EQ(wordPhones(0), "y c r");
}

}  // namespace
}  // namespace miravel::tts::test
