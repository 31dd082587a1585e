// The ambiguous subcategories settled from the neighbouring words, in the first and in the last pass.
#include "miravel/tts/program/wordclass/subcategories.h"
#include "class_case_fixture.h"

namespace miravel::tts::test {
namespace {

// Checks how an ambiguous subcategory is settled by the words around it. Each row gives a
// sentence, the index of the word to settle, the pass (1 for the first, 2 for the last) and the
// features expected afterwards. The same sentence may appear once for each pass, which shows what
// the first pass leaves open and the last one decides.
class SubcategoriesTest : public ClassCaseFixture {
 protected:
  // Binds the rows to resolveSubcategory, so that the tests below hold nothing but data.
  void expectCases(std::initializer_list<ClassCase> cases) { expectClassCases(resolveSubcategory, cases); }
};

// The words after the "'s" decide. Adjectives are passed over, so "John's old red car" reaches the
// noun "car" and becomes possessive. "been", "not", a determiner or a preposition makes it a form
// of "be". A verb such as "gone" settles nothing in pass 1, so the word stays be_poss until pass 2
// makes it "be".
TEST_F(SubcategoriesTest, ApostropheSAsIsOrPossessive) {
  expectCases({
      {"John's{subcat=be_poss} car{category=noun}", 0, 1, "subcat=poss"},
      {"John's{subcat=be_poss} old{category=adj} red{category=adj} car{category=noun}", 0, 1, "subcat=poss"},
      {"John's{subcat=be_poss} been", 0, 1, "subcat=be contrac=auxil number=sg"},
      {"it's{subcat=be_poss} not{category=not} done", 0, 1, "subcat=be contrac=auxil number=sg"},
      {"it's{subcat=be_poss} not{category=not} really{category=adv} done", 0, 1, "subcat=be"},
      {"it's{subcat=be_poss} not{category=not}", 0, 1, "subcat=be"},  // the sentence ends after it
      {"it's{subcat=be_poss} the{category=det} best", 0, 1, "subcat=be"},
      {"it's{subcat=be_poss} in{category=prep} there{category=there}", 0, 1, "subcat=be"},
      {"John's{subcat=be_poss} own house", 0, 1, "subcat=poss"},
      {"John's{subcat=be_poss} old{category=adj} thing", 0, 1, "subcat=poss"},  // an undef word as the noun
      {"John's{subcat=be_poss} gone{category=verb}", 0, 1, "subcat=be_poss"},   // left to the last pass
      {"John's{subcat=be_poss} gone{category=verb}", 0, 2, "subcat=be contrac=auxil"},
      // "one's": a determiner when possessive, a pronoun for "one is", unchanged after a negative
      // quantifier.
      {"one's{subcat=be_poss} car{category=noun}", 0, 1, "subcat=poss category=det"},
      {"one's{subcat=be_poss} been", 0, 1, "subcat=be category=pro"},
      {"no{category=quant,subcat=neg} one's{category=pro2,subcat=be_poss_nom} car{category=noun}", 1, 1,
       "subcat=poss category=pro2"},
      // A nominal possessive goes on to the nominal rules.
      {"it is John's{subcat=be_poss_nom}", 2, 1, "subcat=nomposs"},
  });
}

// A noun after "his" is not enough in pass 1: "his car is" keeps poss_nom there and becomes a
// possessive determiner in pass 2. In a coordination the other possessive decides, so "his and
// hers" gives nomposs and "his and her dog" gives poss.
TEST_F(SubcategoriesTest, HisAsPronounOrDeterminer) {
  // The last row shows that the change of category belongs to "his": "theirs" also becomes poss in
  // pass 2 but keeps category undef.
  expectCases({
      {"it is his{subcat=poss_nom}", 2, 1, "subcat=nomposs category=pro", 3},
      {"his{subcat=poss_nom} and hers{subcat=nomposs}", 0, 1, "subcat=nomposs category=pro"},
      {"his{subcat=poss_nom} and her{subcat=poss} dog", 0, 1, "subcat=poss category=det"},
      // "in-laws" is no preposition after the word.
      {"his{subcat=poss_nom} in{category=prep}-laws", 0, 1, "subcat=poss_nom category=pro"},
      {"his{subcat=poss_nom} in{category=prep}-laws", 0, 2, "subcat=poss category=det"},
      {"his{subcat=poss_nom} in{category=prep} there", 0, 1, "subcat=nomposs"},
      {"with{category=prep} the{subcat=def} old{category=adj} his{subcat=poss_nom} is{category=aux}", 3, 1,
       "subcat=nomposs", 0},
      {"his{subcat=poss_nom} really{category=adv} is", 0, 1, "subcat=nomposs"},
      {"his{subcat=poss_nom} car{category=noun} is", 0, 1, "subcat=poss_nom category=pro"},
      {"his{subcat=poss_nom} car{category=noun} is", 0, 2, "subcat=poss category=det"},
      {"theirs{subcat=poss_nom} car{category=noun} is", 0, 2, "subcat=poss category=undef"},
  });
}

// The verb before can outweigh the words after: "her cake now" makes "her" an object after "give"
// but a determiner after "see". In a coordination the first pronoun does not decide alone, since
// "her and her friend" still gives a determiner because of the noun that follows.
TEST_F(SubcategoriesTest, HerAsObjectOrDeterminer) {
  expectCases({
      {"him{category=pro,subcat=obj} and{category=conj} her{subcat=obj_poss}", 2, 1, "subcat=obj number=sg"},
      {"her{category=pro,subcat=obj_poss} and{category=conj} her{subcat=obj_poss} friend{category=noun}", 2, 1,
       "subcat=poss category=det"},
      {"saw you{subcat=subj_obj} her{subcat=obj_poss} dog", 2, 1, "subcat=poss category=det"},
      {"Her{subcat=obj_poss} dog{category=noun} barked", 0, 1, "subcat=poss category=det"},
      {"I saw{category=verb} her{subcat=obj_poss}", 2, 1, "subcat=obj"},
      {"I saw{category=verb} her{subcat=obj_poss} dog{category=noun}", 2, 1, "subcat=poss category=det"},
      {"give{category=verb} her{subcat=obj_poss} cake{category=noun} now", 1, 1, "subcat=obj"},
      {"see{category=verb} her{subcat=obj_poss} cake{category=noun} now", 1, 1, "subcat=poss category=det"},
      {"to{category=prep} her{subcat=obj_poss} many{category=adj} friends", 1, 1, "subcat=obj"},
      {"saw{category=verb} her{subcat=obj_poss} go now", 1, 1, "subcat=obj_poss"},  // decided in the last pass
      {"saw{category=verb} her{subcat=obj_poss} go now", 1, 2, "subcat=obj"},
  });
}

// The form after "'d" decides: "been" or a participle gives "hav", also across "not", as in "he'd
// not gone". A plain "go" gives the modal with number ambig. "how'd" gives "does".
TEST_F(SubcategoriesTest, ApostropheDHaveModalAndDoes) {
  expectCases({
      {"how'd{subcat=hav_modal} he", 0, 1, "subcat=does"},
      {"he'd{subcat=hav_modal} been", 0, 1, "subcat=hav"},
      {"he'd{subcat=hav_modal} not{category=not} gone{subcat=ed}", 0, 1, "subcat=hav"},
      {"he'd{subcat=hav_modal} go", 0, 1, "subcat=modal number=ambig"},
  });
}

// The passes do not repeat each other's rules: "You go" becomes a subject in pass 1, but the same
// sentence keeps subj_obj in pass 2. After "with" the pronoun is an object at once, while after
// "before" it stays open, because a clause such as "you go" may follow.
TEST_F(SubcategoriesTest, YouAndItAsSubjectOrObject) {
  expectCases({
      {"I saw{category=verb} you{subcat=subj_obj}.", 2, 1, "subcat=obj"},
      {"I am{subcat=be} you{subcat=subj_obj}.", 2, 2, "subcat=subj_obj"},
      {"before{category=prep} you{subcat=subj_obj} go", 1, 1, "subcat=subj_obj"},  // a time preposition
      {"with{category=prep} you{subcat=subj_obj} now", 1, 1, "subcat=obj"},
      {"taller than{subcat=than} you{subcat=subj_obj} are{category=aux} now", 2, 2, "subcat=subj"},
      {"give{category=verb} it{subcat=subj_obj} to{category=prep} me", 1, 2, "subcat=obj"},
      {"You{subcat=subj_obj} go", 0, 1, "subcat=subj"},
      {"You{subcat=subj_obj} go", 0, 2, "subcat=subj_obj"},
      {"but you{subcat=subj_obj} go", 1, 1, "subcat=subj"},
  });
}

// Only pass 2 takes the infinitive reading away, so "to school" is still inf after pass 1 and non
// after pass 2. An adverb is passed over, as in "to really be". A verb with number sg, such as
// "goes", cannot be an infinitive and gives non.
TEST_F(SubcategoriesTest, ToAsInfinitiveMarkerOrPreposition) {
  expectCases({
      {"to{subcat=inf} go{category=verb}", 0, 2, "subcat=inf"},
      {"to{subcat=inf} really{category=adv} be", 0, 2, "subcat=inf"},
      {"to{subcat=inf} school{category=noun}", 0, 1, "subcat=inf"},
      {"to{subcat=inf} school{category=noun}", 0, 2, "subcat=non"},
      {"to{subcat=inf} goes{category=verb,number=sg}", 0, 2, "subcat=non"},
      {"go to{subcat=inf}", 1, 2, "subcat=inf"},  // no word after it
  });
}

}  // namespace
}  // namespace miravel::tts::test
