// The break priority around subject pronouns, verbs, pairs of auxiliaries, "yet" and "than".
#include "miravel/tts/program/wordclass/verb_pronoun_priority.h"

#include "break_priority_fixture.h"
#include "miravel/tts/program/wordclass/coordination_priority.h"

namespace miravel::tts::test {
namespace {

// Checks the break priority that the rules for subject pronouns, verbs, "yet" and "than" give at
// one word. A row holds the sentence, the word counted from 0, the rule's answer, the priority and
// the letters of the span the priority belongs to. The answer and the priority are separate: a
// failure means that the rule does not deal with this word, while success with 0 means that it
// does but finds no reason for a break there. The rules are first called directly, and the last
// test then runs some of the same patterns through testAdjectivePhraseBreak.
constexpr int kOk = kProcSuccess;
constexpr int kNo = kProcFailure;

class VerbPronounPriorityTest : public BreakPriorityFixture {};

TEST_F(VerbPronounPriorityTest, SubjectPronouns) {
  expectPriorities(
      setPrioritySubjectPronoun,
      {
          {"I met him{category=pro,subcat=obj} dogs", 3, kNo, 0, "dogs"},
          {"him{category=pro,subcat=obj} she{subcat=subj} was", 1, kOk, 0, "she"},  // no second word before
          // "I met him she was": 2; "I told him she was": none (a verb of telling); "said to him she": none.
          {"I met{category=verb} him{category=pro,subcat=obj} she{subcat=subj} was", 3, kOk, 2, "she"},
          {"I told{category=verb} him{category=pro,subcat=obj} she{subcat=subj} was", 3, kOk, 0, "she"},
          {"I said{category=verb} to him{category=pro,subcat=obj} she{subcat=subj} was", 4, kOk, 0, "she"},
          {"I ran{category=verb} to him{category=pro,subcat=obj} she{subcat=subj} was", 4, kOk, 2, "she"},
          {"I met{category=verb} him{category=pro,subcat=obj} you{subcat=subj_obj} who{category=wh}", 3, kOk, 0, "you"},
          {"it was{subcat=be} him{category=pro,subcat=obj} she{subcat=subj} saw", 3, kOk, 0, "she"},
          {"they were{subcat=be} you{category=pro,subcat=subj_obj} he'd{contrac=auxil} seen", 3, kOk, 2, "he'd"},
          // "this he knew": 2 unless a form of "be" comes before "this".
          {"and this he{subcat=subj} knew", 2, kOk, 2, "he"},
          {"was{subcat=be} this he{subcat=subj} knew", 2, kOk, 0, "he"},
          {"and the he{subcat=subj} knew", 2, kOk, 0, "he"},
      });
}

// Two patterns give 2: a verb straight after another verb, as in "said is", and a verb after a
// noun, a preposition and a noun, as in "man with glasses is". For "of" the determiner counts: "of
// honour" gives 0 and "of the town" gives 2. In "sat in bed is" the word before the preposition is
// a verb, and the result is 0. An "ing" form such as "walking" is not taken at all.
TEST_F(VerbPronounPriorityTest, VerbsAfterAPrepositionalPhraseOrAnotherVerb) {
  expectPriorities(
      setPriorityVerb,
      {
          {"he went walking{category=verb,subcat=ing} home", 2, kNo, 0, "walking"},
          {"the man said{category=verb} is{category=aux,subcat=be} here", 3, kOk, 2, "is"},
          {"a man seated{category=verb,subcat=ed} ran{category=verb} off", 3, kOk, 2, "ran"},
          {"a man became{category=verb,subcat=ed} ran{category=verb} off", 3, kOk, 0, "ran"},  // a "be" participle
          {"all save{category=verb} that{category=comp} one", 1, kOk, 2, "save"},
          {"he ran{category=verb} went{category=verb} off", 1, kOk, 0, "ran"},
          {"for{category=prep} ran{category=verb} off", 1, kOk, 0, "ran"},
          {"the big{category=adj} dog ran{category=verb} off", 3, kOk, 0, "ran"},
          // "the man with glasses is": 2; "the man of honour is": none.
          {"the{category=det} man{category=noun} with{category=prep} glasses{category=noun} is{category=aux,subcat=be} "
           "tall",
           4, kOk, 2, "is"},
          {"the{category=det} man{category=noun} of{category=prep} honour{category=noun} is{category=aux,subcat=be} "
           "tall",
           4, kOk, 0, "is"},
          {"the{category=det} man{category=noun} of{category=prep} the{category=det} town{category=noun} "
           "is{category=aux,subcat=be} tall",
           5, kOk, 2, "is"},
          {"he sat{category=verb} in{category=prep} bed{category=noun} is{category=aux,subcat=be} tall", 4, kOk, 0,
           "is"},
          {"a man{category=noun} after{category=prep} dark{category=noun} is{category=aux,subcat=be} tall", 4, kOk, 0,
           "is"},
          {"a man{category=noun} with{category=prep} glasses{category=adv} is{category=aux,subcat=be} tall", 4, kOk, 0,
           "is"},
      });
}

// Two auxiliaries that can stand in one verb group get 0, and two that cannot get 2. The tags
// alone do not decide this: "has been" and "has be" carry the same features, yet give 0 and 2, so
// the rule must also look at the form of the word.
TEST_F(VerbPronounPriorityTest, PairsOfAuxiliaries) {
  struct Case {
    const char* first;
    const char* second;
    int priority;
  } cases[] = {
      {"had{category=aux,subcat=hav}", "had{category=aux,subcat=hav}", 0},
      {"has{category=aux,subcat=hav}", "have{category=aux,subcat=hav}", 2},
      {"does{category=aux,subcat=does}", "have{category=aux,subcat=hav}", 0},
      {"is{category=aux,subcat=be}", "having{category=aux,subcat=hav}", 0},
      {"is{category=aux,subcat=be}", "have{category=aux,subcat=hav}", 2},
      {"will{category=aux,subcat=modal}", "have{category=aux,subcat=hav}", 0},
      {"is{category=aux,subcat=be}", "being{category=aux,subcat=be}", 0},
      {"does{category=aux,subcat=does}", "be{category=aux,subcat=be}", 2},
      {"has{category=aux,subcat=hav}", "been{category=aux,subcat=be}", 0},
      {"has{category=aux,subcat=hav}", "be{category=aux,subcat=be}", 2},
      {"will{category=aux,subcat=modal}", "be{category=aux,subcat=be}", 0},
      {"does{category=aux,subcat=does}", "do{category=aux,subcat=does}", 0},
      {"has{category=aux,subcat=hav}", "done{category=aux,subcat=does}", 0},
      {"is{category=aux,subcat=be}", "doing{category=aux,subcat=does}", 0},
      {"is{category=aux,subcat=be}", "does{category=aux,subcat=does}", 2},
      {"will{category=aux,subcat=modal}", "do{category=aux,subcat=does}", 0},
      {"has{category=aux,subcat=hav}", "will{category=aux,subcat=modal}", 2},
      {"has{category=aux,subcat=hav}", "get{category=aux,subcat=get}", 0},
  };
  for (const Case& c : cases) {
    // With "he" as word 0 and the first auxiliary as word 1, the second auxiliary is word 2, the
    // one the rule is asked about.
    const std::string text = std::string("he ") + c.first + " " + c.second + " gone";
    // The span is compared by its letters, so the features are cut off: in
    // "been{category=aux,subcat=be}" the brace is at 4, which leaves "been". Each row needs a
    // brace, since without one find returns npos, a length no string can have.
    const std::string second(c.second, std::string_view(c.second).find('{'));
    // Both strings are named variables so that the pointers from c_str() stay valid until the call
    // is over.
    expectPriorities(setPriorityVerb, {{text.c_str(), 2, kOk, c.priority, second.c_str()}});
  }
}

// "Yet" gets 2 as a joining word, as in "and yet the man", and 0 where it belongs to the verb:
// after a form of "be", before a verb, or after a negative. The negative may be tagged by
// category, subcat or contraction, and there is a row for each.
TEST_F(VerbPronounPriorityTest, YetAndThan) {
  expectPriorities(setPriorityYet, {
                                       {"and now he", 1, kNo, 0, "now"},
                                       {"and yet not{category=not} here", 1, kOk, 2, "yet"},
                                       {"is{subcat=be} yet to come", 1, kOk, 0, "yet"},
                                       {"not{category=not} yet there", 1, kOk, 0, "yet"},
                                       {"never{subcat=neg} yet there", 1, kOk, 0, "yet"},
                                       {"can't{contrac=negat} yet there", 1, kOk, 0, "yet"},
                                       {"and yet then we", 1, kOk, 2, "yet"},
                                       {"and yet the{category=det} man", 1, kOk, 2, "yet"},
                                       {"and yet ran{category=verb} off", 1, kOk, 0, "yet"},
                                   });
  // The word after "than" sets the strength: an auxiliary gives 3, "when" or "while" gives 2.
  // After "the" one more word counts, with 3 for "the one" and 0 for "the two". The rule also
  // starts at "rather" and "no", but only with the exact partner: "rather fast" and "no matters"
  // fail and leave the span at one word.
  expectPriorities(setPriorityThan, {
                                        {"more than{subcat=than} is{category=aux} needed", 1, kOk, 3, "than"},
                                        {"more than{subcat=than} when{category=wh} we", 1, kOk, 2, "than"},
                                        {"more than{subcat=than} while we", 1, kOk, 2, "than"},
                                        {"more than{subcat=than} the{subcat=def} one we", 1, kOk, 3, "than"},
                                        {"more than{subcat=than} the{subcat=def} two we", 1, kOk, 0, "than"},
                                        // "rather than" and "no matter" widen the span and get 2.
                                        {"he walked rather than ran", 2, kOk, 2, "rather than"},
                                        {"no matter what he says", 0, kOk, 2, "no matter"},
                                        {"no matters here", 0, kNo, 0, "no"},
                                        {"he walked rather fast", 2, kNo, 0, "rather"},
                                    });
}

// The driver has to pass on the rule's priority and also its widened span, which the "rather than"
// row checks. The pronoun is tagged with its category here, which the direct calls did not need.
// "Had had" against "has have" shows that a 0 from the auxiliary rule comes through as well as a
// 2.
TEST_F(VerbPronounPriorityTest, ThroughTheDriver) {
  expectPriorities(
      testAdjectivePhraseBreak,
      {
          {"I met{category=verb} him{category=pro,subcat=obj} she{category=pro,subcat=subj} was here today", 3, kOk, 2,
           "she"},
          {"he walked rather than ran to school", 2, kOk, 2, "rather than"},
          {"he had{category=aux,subcat=hav} had{category=aux,subcat=hav} a good time", 2, kOk, 0, "had"},
          {"he has{category=aux,subcat=hav} have{category=aux,subcat=hav} a good time", 2, kOk, 2, "have"},
      });
}

}  // namespace
}  // namespace miravel::tts::test
