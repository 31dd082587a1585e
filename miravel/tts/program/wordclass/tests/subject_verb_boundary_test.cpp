// The subject-verb boundary test behind break priority 20.
#include "miravel/tts/program/wordclass/subject_verb_boundary.h"

#include "phrase_fixture.h"

namespace miravel::tts::test {
namespace {

// Checks where a break between subject and verb may fall. Each row draws a sentence, hands one
// word's start and end to testSubjectVerbBoundary and compares the answer; near-identical
// sentences differ in the one word that turns it.
class SubjectVerbBoundaryTest : public PhraseFixture {};

// Something has to follow the verb group: "will go home" passes and "will go" fails. A participle
// such as "left" serves as the verb too.
TEST_F(SubjectVerbBoundaryTest, WordsThatMayEndASubject) {
  struct Case {
    const char* text;
    // Counts from 0 and runs on across a bar, so in "a b | the man sat down" word 3 is "man". In
    // the rows with "I", "he" and "they" it is the verb "looked", not the pronoun.
    int word;
    int answer;
  } cases[] = {
      {"Yesterday the old man{category=noun} sat{category=verb} down", 3, kProcSuccess},
      {"Yesterday the old man{category=noun} sat{category=verb}.", 3, kProcFailure},  // the verb ends it
      {"Yesterday the old man{category=noun} quickly{category=adv} sat{category=verb} down", 3, kProcSuccess},
      {"Yesterday the old man{category=noun} left{subcat=ed} them", 3, kProcSuccess},
      {"so the old man{category=noun} will{category=aux} go home", 3, kProcSuccess},
      {"so the old man{category=noun} will{category=aux} go", 3, kProcFailure},
      {"the man{category=noun} sat{category=verb} down", 1, kProcFailure},           // second word of its phrase
      {"a b | the man{category=noun} sat{category=verb} down", 3, kProcFailure},     // second of its phrase
      {"and then a well{category=noun}-known{category=verb} man", 3, kProcFailure},  // before a hyphen
      {"and so I{category=pro,subcat=subj} never{category=adv} looked{category=verb} at{category=prep} it", 4,
       kProcSuccess},
      {"and so he{category=pro,subcat=subj} looked{category=verb} at{category=prep} it", 3, kProcSuccess},
      {"and so they{category=pro,subcat=subj} looked{category=verb} at{category=prep} go{category=verb}", 3,
       kProcFailure},
      {"and yet the plan{category=noun} the{category=det} board{category=noun} approved", 3, kProcSuccess},
      {"we saw the data{category=noun} entry{category=noun} there", 3, kProcFailure},  // noun before noun
      {"we saw the old{category=adj} red{category=adj} car", 3, kProcFailure},
  };
  for (const Case& c : cases) {
    words(c.text);
    MarkCell a = startOf(c.word), b = endOf(c.word);
    EXPECT_EQ(testSubjectVerbBoundary(p, a, b), c.answer) << c.text;
  }
}

}  // namespace
}  // namespace miravel::tts::test
