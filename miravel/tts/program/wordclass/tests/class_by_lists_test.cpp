// The first classes from word lists and endings: for each procedure, the words it takes with the class,
// subcategory and number it gives, and the words it leaves to the next.
#include "miravel/tts/program/wordclass/class_by_lists.h"
#include "miravel/tts/program/wordclass/services.h"
#include "word_class_fixture.h"

namespace miravel::tts::test {
namespace {

// One row of a table: prepare reads the text, word and splits, and expectCases compares the answer
// and class after the call. A refused word keeps the category undef, so a failing row also proves
// that the procedure wrote no class before giving up.
struct Case {
  const char* text;
  int word;
  // Each split is a from and a to letter offset, a key and a type. The end is exclusive: in
  // "cleans", 5 to 6 covers just the final s.
  Splits splits;
  int answer;
  // A word without given fields starts as "undef non nonapp"; a subcat written in the text, such
  // as ing, shows up here even when the procedure refuses.
  const char* wordClass;  // category subcat number after the call
};

// Drives one classifying procedure at a time on a freshly drawn sentence, so no row depends on the
// one before it or on the order in which the procedures would normally run.
class ClassByListsTest : public WordClassFixture {
 protected:
  // Draws the sentence, splits word w's morphs and sets the marks as the segmentation leaves them (a
  // prefix morph moves the stem's start behind it).
  void prepare(const Case& c) {
    draw(c.text, c.word, c.splits);
    // For "untie" with the prefix at 0 to 2, the morph start moves to offset 2, in front of "tie".
    // This has to come before segmentMorphs, which works on the marks in p.
    for (const auto& [from, to, key, type] : c.splits)
      if (std::string_view(key) == "pre") p.morphStartMark = at(c.word, to);
    // The guard lives until prepare returns, so it covers segmentMorphs but not the procedure
    // under test.
    KeptSegmentation segmentation;
    wordclass::segmentMorphs(p);
  }
  // The stack is checked after refusals too, since a procedure must leave it at its base on every
  // way out. Messages show only the text, and some texts occur twice in a table with different
  // splits or fields.
  void expectCases(int (*procedure)(RuleProgram&), std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      prepare(c);
      EXPECT_EQ(procedure(p), c.answer) << c.text;
      EXPECT_EQ(classOf(c.word), c.wordClass) << c.text;
      EXPECT_TRUE(stackAtBase(p)) << c.text;
    }
  }
};

// The s morph settles the double class: "clean" is verb_adj, "cleans" is a verb in the singular.
// An ing form is left to later procedures.
TEST_F(ClassByListsTest, VerbsThatAreAdjectives) {
  expectCases(classifyVerbAdjective,
              {
                  {"clean", 0, {}, kProcSuccess, "verb_adj non nonapp"},
                  {"cleans", 0, {{5, 6, "suf", "s"}}, kProcSuccess, "verb non sg"},
                  {"cleaning{subcat=ing}", 0, {{5, 8, "suf", "ing"}}, kProcFailure, "undef ing nonapp"},
                  {"cleanly", 0, {}, kProcFailure, "undef non nonapp"},
              });
}

// Here the s morph leaves only the noun reading of "blacks". "fifths" is refused although "fifth"
// is taken; classifyNoun picks it up as "noun ord pl".
TEST_F(ClassByListsTest, NounsThatAreAdjectivesAndOrdinals) {
  expectCases(classifyNounAdjective,
              {
                  {"black", 0, {}, kProcSuccess, "noun_adj non nonapp"},
                  {"blacks", 0, {{5, 6, "suf", "s"}}, kProcSuccess, "noun non nonapp"},
                  {"blacked{subcat=ed}", 0, {{5, 7, "suf", "ed"}}, kProcFailure, "undef ed nonapp"},
                  {"fifth", 0, {}, kProcSuccess, "noun_adj ord nonapp"},
                  {"fifths", 0, {{5, 6, "suf", "s"}}, kProcFailure, "undef non nonapp"},
              });
}

// "felt" and "shots" come out with subcat ed although their rows supply none, so the procedure
// itself sets it; "commented" brings its own and is narrowed to a verb.
TEST_F(ClassByListsTest, NounsThatAreVerbs) {
  expectCases(classifyNounVerb, {
                                    {"comment", 0, {}, kProcSuccess, "noun_verb non nonapp"},
                                    {"commented{subcat=ed}", 0, {{7, 9, "suf", "ed"}}, kProcSuccess, "verb ed nonapp"},
                                    {"felt", 0, {}, kProcSuccess, "noun_verb ed nonapp"},
                                    {"shots", 0, {{4, 5, "suf", "s"}}, kProcSuccess, "noun ed nonapp"},
                                    {"walk", 0, {}, kProcFailure, "undef non nonapp"},
                                });
}

// Spelling alone is not enough: "cut" needs either subcat ed or an s morph, and each leads to a
// different pair of classes. The bare word is refused.
TEST_F(ClassByListsTest, WordsOfThreeClasses) {
  expectCases(classifyMultiClassWord, {
                                          {"cut{subcat=ed}", 0, {}, kProcSuccess, "verb_adj ed nonapp"},
                                          {"cuts", 0, {{3, 4, "suf", "s"}}, kProcSuccess, "noun_verb non nonapp"},
                                          {"cut", 0, {}, kProcFailure, "undef non nonapp"},
                                      });
}

// The compared forms include stems whose spelling changes before the ending: "larger" shares the e
// of "large", and "happiest" has i for the y of "happy". A word that already has subcat ed is
// refused even if its letters match.
TEST_F(ClassByListsTest, AdjectivesByTheirStems) {
  expectCases(classifyAdjectiveByStem, {
                                           {"big", 0, {}, kProcSuccess, "adj non nonapp"},
                                           {"older", 0, {}, kProcSuccess, "adj non nonapp"},
                                           {"larger", 0, {}, kProcSuccess, "adj non nonapp"},
                                           {"largest", 0, {}, kProcSuccess, "adj non nonapp"},
                                           {"happiest", 0, {}, kProcSuccess, "adj non nonapp"},
                                           {"olds", 0, {{3, 4, "suf", "s"}}, kProcSuccess, "noun non nonapp"},
                                           {"er", 0, {}, kProcFailure, "undef non nonapp"},  // nothing left
                                           {"larger{subcat=ed}", 0, {}, kProcFailure, "undef ed nonapp"},
                                       });
}

TEST_F(ClassByListsTest, FixedNounsAndAPriori) {
  expectCases(classifyFixedNoun, {
                                     {"family", 0, {}, kProcSuccess, "noun non nonapp"},
                                     {"the priori", 1, {}, kProcSuccess, "noun non nonapp"},
                                     {"dog", 0, {}, kProcFailure, "undef non nonapp"},
                                 });
  // Prepared by hand because the checks reach beyond the word itself; prepare ignores the answer
  // and class, so 0 and "" are fillers. The article starts with level -2 and number sg so that the
  // resets below are visible.
  prepare({"a{stress_level=-2,number=sg} priori", 1, {}, 0, ""});
  EXPECT_EQ(classifyFixedNoun(p), kProcSuccess);
  EXPECT_EQ(classOf(1), "noun non nonapp");
  // The procedure run on "priori" rewrites the word before it: the article turns into a foreign
  // preposition, its number goes from sg to nonapp and its level from -2 to 0.
  EXPECT_EQ(classOf(0), "prep foreign nonapp");
  EXPECT_EQ(stressOf(0), 0);
  EXPECT_NE(chartDump(p).find("phone 1-2 'a'"), std::string::npos) << chartDump(p);
  // The previous-word mark must still lead to the article after its fields and phone have been
  // rewritten.
  EXPECT_EQ(markNode(p, p.prevWordStartMark), chart->wordStart(0));
}

// The number depends on the split and the context: "adopt" is ambig, "adopts" with its s morph sg,
// and after "to" it is nonapp. "feels" has no split here and therefore gets ambig.
TEST_F(ClassByListsTest, Verbs) {
  expectCases(classifyVerb, {
                                {"adopt", 0, {}, kProcSuccess, "verb non ambig"},
                                {"adopts", 0, {{5, 6, "suf", "s"}}, kProcSuccess, "verb non sg"},
                                {"to adopt", 1, {}, kProcSuccess, "verb non nonapp"},
                                {"went", 0, {}, kProcSuccess, "verb ed nonapp"},  // past forms get no number
                                {"feels", 0, {}, kProcSuccess, "verb non ambig"},
                                {"untie", 0, {{0, 2, "pre", "undef"}}, kProcSuccess, "verb non ambig"},
                                {"untie", 0, {}, kProcFailure, "undef non nonapp"},  // no morph after "un"
                                {"adopted{subcat=ed}", 0, {{5, 7, "suf", "ed"}}, kProcFailure, "undef ed nonapp"},
                            });
}

TEST_F(ClassByListsTest, AdverbsInLy) {
  expectCases(classifyLyAdverb, {
                                    {"quickly", 0, {}, kProcSuccess, "adv ly nonapp"},
                                    {"quick", 0, {}, kProcFailure, "undef non nonapp"},
                                });
}

// Number words depend on what follows: "two" alone is a noun, before "dogs" it is noun_adj, and
// "one" is refused. Endings such as -ness and -th give a singular noun, but "a" alone is refused
// while "idea" is taken.
TEST_F(ClassByListsTest, NounsAndTheirNumbers) {
  expectCases(classifyNoun,
              {
                  // The number the noun lists give is kept.
                  {"children", 0, {}, kProcSuccess, "noun non pl"},
                  {"sheep", 0, {}, kProcSuccess, "noun non ambig"},
                  {"the Monday", 1, {}, kProcSuccess, "noun non sg"},
                  {"bells", 0, {{4, 5, "suf", "s"}}, kProcSuccess, "noun non pl"},
                  {"dogs", 0, {{3, 4, "suf", "s"}}, kProcFailure, "undef non nonapp"},  // no list, no ending
                  {"two", 0, {}, kProcSuccess, "noun num pl"},                          // the whole sentence
                  {"two dogs", 0, {}, kProcSuccess, "noun_adj num pl"},
                  {"zero dogs", 0, {}, kProcSuccess, "noun_adj num nonapp"},
                  {"one dog", 0, {}, kProcFailure, "undef non nonapp"},
                  {"point five", 0, {}, kProcFailure, "undef non nonapp"},
                  {"fifths", 0, {{5, 6, "suf", "s"}}, kProcSuccess, "noun ord pl"},
                  {"physics", 0, {}, kProcSuccess, "noun non sg"},
                  {"idea", 0, {}, kProcSuccess, "noun non sg"},
                  {"a", 0, {}, kProcFailure, "undef non nonapp"},
                  {"happiness", 0, {}, kProcSuccess, "noun non sg"},
                  {"warmth", 0, {}, kProcSuccess, "noun non sg"},
                  {"Trapp{subcat=proper}", 0, {}, kProcSuccess, "noun proper sg"},
                  // A first name as the chunk's first word.
                  {"Jim", 0, {}, kProcSuccess, "noun non sg"},
                  {"for Jim", 1, {}, kProcFailure, "undef non nonapp"},
              });
}

// An ending counts only with a suitable rest: "twofold" passes and "manifold" does not.
// "interesting" becomes an adjective but keeps subcat ing, and an s morph after the suffix, as in
// "hopefuls", rules the word out.
TEST_F(ClassByListsTest, AdjectivesBySuffix) {
  expectCases(classifyAdjectiveBySuffix,
              {
                  {"hopeful", 0, {}, kProcSuccess, "adj non nonapp"},
                  {"ful", 0, {}, kProcFailure, "undef non nonapp"},  // no vowel before the suffix
                  {"basic", 0, {}, kProcSuccess, "adj non nonapp"},
                  {"healthy", 0, {}, kProcSuccess, "adj non nonapp"},
                  {"twofold", 0, {}, kProcSuccess, "adj non nonapp"},
                  {"manifold", 0, {}, kProcFailure, "undef non nonapp"},
                  {"greatest", 0, {}, kProcSuccess, "adj non nonapp"},
                  {"interesting{subcat=ing}", 0, {{8, 11, "suf", "ing"}}, kProcSuccess, "adj ing nonapp"},
                  {"hopefuls", 0, {{7, 8, "suf", "s"}}, kProcFailure, "undef non nonapp"},
              });
}

// The ending needs a stem in front of it, so "ize" by itself is refused.
TEST_F(ClassByListsTest, VerbsInIfyAndIze) {
  expectCases(classifyIfyIzeVerb, {
                                      {"simplify", 0, {}, kProcSuccess, "verb non ambig"},
                                      {"realize", 0, {}, kProcSuccess, "verb non ambig"},
                                      {"ize", 0, {}, kProcFailure, "undef non nonapp"},
                                  });
}

// "these" and "cheese" end in the same letters as "Chinese" and guard against matching on the
// ending alone.
TEST_F(ClassByListsTest, WordsInEseAndUn) {
  expectCases(classifyEseWord, {
                                   {"Chinese", 0, {}, kProcSuccess, "noun_adj non nonapp"},
                                   {"these", 0, {}, kProcFailure, "undef non nonapp"},
                                   {"cheese", 0, {}, kProcFailure, "undef non nonapp"},
                               });
  // The prefix must be a morph of its own: "unkind" has the split, while "under" merely begins
  // with the same letters.
  expectCases(classifyUnAdjective, {
                                       {"unkind", 0, {{0, 2, "pre", "undef"}}, kProcSuccess, "adj non nonapp"},
                                       {"under", 0, {}, kProcFailure, "undef non nonapp"},
                                   });
}

}  // namespace
}  // namespace miravel::tts::test
