// The verb-reading test: the contexts in which a word reads as a verb, the pass-bound rules, and the rule
// that ends the test with failure.
#include "miravel/tts/program/wordclass/verb_context_test.h"
#include "word_class_fixture.h"

namespace miravel::tts::test {
namespace {

constexpr int yes = kProcSuccess, no = kProcFailure;

class VerbContextTest : public WordClassFixture {};

TEST_F(VerbContextTest, ContextsOfAVerbReading) {
  expectContextCases(resolveWordClassByContext,
                     {
                         {"blame{category=noun_verb} himself{category=pro,subcat=refl}", 0, 0, 1, yes},
                         {"Take the{category=det} bus", 0, 0, 1, yes},
                         {"we stop| take the{category=det} bus", 2, 0, 1, yes},
                         {"Paris{subcat=proper} the{category=det} bus", 0, 0, 1, no},
                         // A command opened by "please" reads as one opened by its verb.
                         {"please record the{category=det} song", 1, 0, 1, yes},
                         {"they please record{category=noun_verb} the{category=det} song", 2, 0, 1, no},
                         {"please Paris{subcat=proper} the{category=det} bus", 1, 0, 1, no},
                         // "to", a word, a determiner: a verb, but not a proper name nor a word with an s morph.
                         {"to{category=prep,subcat=inf} clean the{category=det} house", 1, 0, 1, yes},
                         {"to{category=prep,subcat=inf} Paris{subcat=proper} the{category=det} house", 1, 0, 1, no},
                         {"to{category=prep,subcat=inf} cleans the{category=det} house", 1, 1, 1, no},
                         // -ed after a subject pronoun that begins the phrase, over adverbs and "not"; after an
                         // auxiliary unless a demonstrative stands before it.
                         {"he{subcat=subj} quickly{category=adv} not{category=not} walked{subcat=ed}", 3, 0, 1, yes},
                         {"it is{category=aux} walked{subcat=ed}", 2, 0, 1, yes},
                         {"this{category=dem} is{category=aux} walked{subcat=ed}", 2, 0, 1, no},
                         {"the house{category=noun} painted{subcat=ed}", 2, 0, 1, no},
                         {"his{subcat=poss} house{category=noun} painted{subcat=ed}", 2, 0, 1, yes},
                         // -ing after "about", "after", "before"; after "by" with a preposition, determiner, pronoun,
                         // wh-word or adverb next, or a word before "by".
                         {"talk about{category=prep} leaving{subcat=ing}", 2, 0, 1, yes},
                         {"by{category=prep} leaving{subcat=ing} the{category=det} car", 1, 0, 1, yes},
                         {"win by{category=prep} leaving{subcat=ing}", 2, 0, 1, yes},
                         {"by{category=prep} leaving{subcat=ing}", 1, 0, 1, no},
                         {"to{category=prep} running{subcat=ing} quickly", 1, 0, 1, yes},
                         // A "does" auxiliary with "n't", or "not" right after a plain "does".
                         {"doesn't{category=aux,subcat=does,contrac=negat} run", 1, 0, 1, yes},
                         {"does{category=aux,subcat=does} not{category=not} run", 2, 0, 1, yes},
                         {"we{category=noun} not{category=not} run", 2, 0, 1, no},
                         {"can{category=aux,subcat=modal} really{category=adv} run", 2, 0, 1, yes},
                         {"I{subcat=subj} run", 1, 0, 1, yes},
                         {"is{category=aux,subcat=be} I{subcat=subj} run", 2, 0, 1, no},
                         {"let them{subcat=obj} run", 2, 0, 1, yes},
                         {"This{category=dem,number=sg} runs", 1, 1, 1, yes},
                         {"to{category=prep} really{category=adv} run", 2, 0, 1, yes},
                         {"to{category=prep} run quickly{category=adv}", 1, 0, 1, yes},
                         // "to" and a word before a noun: only in the last pass.
                         {"to run big{category=adj}", 1, 0, 1, no},
                         {"to run big{category=adj}", 1, 0, 2, yes},
                         // A verb of list 282 before "to" decides; any other verb ends the test, even in the last pass.
                         {"want{category=verb} to{subcat=inf} go it{subcat=subj_obj}", 2, 0, 2, yes},
                         {"eat{category=verb} to{subcat=inf} go it{subcat=subj_obj}", 2, 0, 2, no},
                         {"wanted{category=verb} to{subcat=inf} really{category=adv} go", 3, 0, 1, yes},
                         {"go it{subcat=subj_obj}", 0, 0, 2, yes},
                         {"go it{subcat=subj_obj}", 0, 0, 1, no},
                         {"go who{category=wh,subcat=subj_obj}", 0, 0, 2, no},
                     },
                     [&](const ContextCase& c) {
                       if (std::string_view(c.text).starts_with("wanted"))
                         splitMorph(0, 4, 6, "suf",
                                    "ed");  // the stem of the verb before "to" is read without its suffix
                     });
}

}  // namespace
}  // namespace miravel::tts::test
