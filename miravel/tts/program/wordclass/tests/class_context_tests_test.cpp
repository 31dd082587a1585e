// The context tests of the word-class resolution: noun, adjective and nominal contexts, "those" at the
// sentence's start and a determiner after the word, each in the first and in the last pass.
#include "miravel/tts/program/wordclass/class_context_tests.h"
#include "word_class_fixture.h"

namespace miravel::tts::test {
namespace {

class ClassContextTestsTest : public WordClassFixture {};

constexpr int yes = kProcSuccess, no = kProcFailure;

TEST_F(ClassContextTestsTest, NounContexts) {
  expectContextCases(testNounContext,
                     {
                         // After a quantifier at the phrase's end; after "to" not, after another preposition so.
                         {"we ate many{category=quant} cakes| today", 3, 0, 1, yes},
                         {"we went to{category=prep} school| today", 3, 0, 1, no},
                         {"we went into{category=prep} school| today", 3, 0, 1, yes},
                         {"the{category=det} dog| barked", 1, 0, 1, yes},
                         {"the{category=det} old{category=adj} dog ran{category=verb}", 2, 0, 1, yes},
                         {"the{category=det} dog and{category=conj} cat{category=noun}", 1, 0, 1, yes},
                         // An -ing word after "after" or "before", an auxiliary next.
                         {"after{category=prep} swimming{subcat=ing} is{category=aux} fun", 1, 0, 1, yes},
                         {"after{category=prep,subcat=foreign} swimming{subcat=ing} is{category=aux} fun", 1, 0, 1, no},
                         {"big{category=adj} swimming{subcat=ing} fun", 1, 0, 1, no},
                         // A singular noun or an adjective before, a verb after.
                         {"an old{category=adj} man runs{category=verb}", 2, 0, 1, yes},
                         {"cats{category=noun,number=pl} man runs{category=verb}", 1, 0, 1, no},
                         // "Those dogs".
                         {"Those{category=dem,number=pl} dogs bark", 1, 1, 1, yes},
                         {"And{category=conj} those{category=dem,number=pl} dogs bark", 2, 1, 1, yes},
                         // An s morph: a plural number word, an infinitive marker or the phrase's start; else
                         // not, and the doubled words are not tried.
                         {"dogs bark", 0, 1, 1, yes},
                         {"two{subcat=num,number=pl} dogs bark", 1, 1, 1, yes},
                         {"we saw dogs to dogs", 2, 1, 1, no},
                         // The same word on both sides of "to" or "upon", in the first pass only.
                         {"from day to day", 3, 0, 1, yes},
                         {"from day to day", 1, 0, 1, yes},
                         {"from day to day", 3, 0, 2, no},
                         {"row upon row", 0, 0, 1, yes},
                         {"two{subcat=num} to two", 2, 0, 1, no},
                         // A degree word before, a boundary after; in the last pass "of" before.
                         {"so big{category=adj} cat| ran", 2, 0, 1, yes},
                         {"lots of{subcat=of} water", 2, 0, 1, no},
                         {"lots of{subcat=of} water", 2, 0, 2, yes},
                         {"a big{category=adj} cat", 2, 0, 1, no},
                         {"a big{category=adj} cat", 2, 0, 2, yes},
                         {"a big{category=adj} cat sat{category=noun}", 2, 0, 2, no},
                         {"my{subcat=poss} old{category=adj} house| now", 2, 0, 1, yes},
                     });
}

TEST_F(ClassContextTestsTest, AdjectiveContexts) {
  expectContextCases(testAdjectiveContext,
                     {
                         // After "very" or a form of "be" (over adverbs and "not") in every pass; after
                         // "quite" only in the last.
                         {"very{subcat=very} tired{subcat=ed}", 1, 0, 1, yes},
                         {"was{subcat=be} not{category=not} really{category=adv} tired{subcat=ed}", 3, 0, 1, yes},
                         {"was{subcat=be} | tired{subcat=ed}", 1, 0, 1, no},
                         {"quite tired{subcat=ed}", 1, 0, 1, no},
                         {"quite tired{subcat=ed}", 1, 0, 2, yes},
                         {"a well{category=adj}-known{subcat=ed} fact", 2, 0, 1, yes},
                         {"a well{category=adv}-known{subcat=ed} fact", 2, 0, 1, no},
                         {"to{subcat=inf} tired{subcat=ed}", 1, 0, 1, yes},
                         {"no{category=quant,subcat=neg} tired{subcat=ed}", 1, 0, 1, yes},
                         {"a big{category=adj} red car{category=noun}", 2, 0, 1, no},
                         {"a big{category=adj} red car{category=noun}", 2, 0, 2, yes},
                         {"the{category=det} best thing of{subcat=of}", 1, 0, 2, yes},
                         {"it is{subcat=be} red", 2, 0, 2, yes},
                     });
}

TEST_F(ClassContextTestsTest, NominalContextsThatRuleOutAVerb) {
  expectContextCases(testVerbContext, {
                                          {"the{category=det} run", 1, 0, 1, yes},
                                          {"le{category=det,subcat=foreign} run", 1, 0, 1, no},
                                          {"his{subcat=poss} run", 1, 0, 1, yes},
                                          {"the{category=det} only{subcat=only} run", 2, 0, 1, yes},
                                          {"the{category=det} | run", 1, 0, 1, no},
                                          {"in{category=prep} time", 1, 0, 1, yes},
                                          {"to{category=prep,subcat=inf} run", 1, 0, 1, no},
                                          {"will{category=aux} runs", 1, 1, 1, yes},
                                          // "each": not before an s morph, nor after a plural "be", "have" or a modal.
                                          {"each{category=quant} dog", 1, 0, 1, yes},
                                          {"each{category=quant} dogs", 1, 1, 1, no},
                                          {"are{subcat=be,number=pl} each{category=quant} dog", 2, 0, 1, no},
                                          {"is{subcat=be,number=sg} each{category=quant} dog", 2, 0, 1, yes},
                                          {"have{subcat=hav} each{category=quant} dog", 2, 0, 1, no},
                                          {"some{category=quant} dog", 1, 0, 1, yes},
                                          // "none" goes on to the demonstrative and "be" rules.
                                          {"none{category=quant} dog", 1, 0, 1, no},
                                          {"This{category=dem,number=sg} dog", 1, 0, 1, yes},
                                          {"This{category=dem,number=sg} dogs", 1, 1, 1, no},
                                          {"is{subcat=be} dog", 1, 0, 1, yes},
                                          {"is{subcat=be} running{subcat=ing}", 1, 0, 1, no},
                                          {"Can{subcat=modal} dogs", 1, 0, 1, yes},  // a modal that begins the chunk
                                          {"dogs can{subcat=modal} swim", 2, 0, 1, no},
                                      });
}

TEST_F(ClassContextTestsTest, ThoseAndADeterminerAfter) {
  expectContextCases(testThoseContext, {
                                           {"Those{category=dem,number=pl} cook", 1, 0, 1, yes},
                                           {"And{category=conj} those{category=dem,number=pl} cook", 2, 0, 1, yes},
                                           {"Those{category=dem,number=pl} cooks", 1, 1, 1, no},
                                           {"we saw those{category=dem,number=pl} cook", 3, 0, 1, no},
                                       });
  expectContextCases(testDeterminerAfter, {
                                              {"take the{category=det}", 0, 0, 1, yes},
                                              {"take his{subcat=poss}", 0, 0, 1, yes},
                                              {"take all{category=quant}", 0, 0, 1, yes},
                                              {"take| the{category=det}", 0, 0, 1, no},
                                              {"take it", 0, 0, 1, no},
                                          });
}

}  // namespace
}  // namespace miravel::tts::test
