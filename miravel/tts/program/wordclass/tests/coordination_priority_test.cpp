// The break priority of coordinators and the driver that tries the priority rules on a word.
#include "miravel/tts/program/wordclass/coordination_priority.h"

#include "break_priority_fixture.h"

namespace miravel::tts::test {
namespace {

// This answer says that a rule has decided, not that it gave a break: many rows below pair it with
// priority 0.
constexpr int kOk = kProcSuccess;
// With this answer the priority stays 0 in all the tables here, so only the answer tells "no rule
// applied" from "decided on no priority".
constexpr int kNo = kProcFailure;

// The tests call three entry points: the test for a coordinator that may begin a new phrase, the
// driver, and the coordinator rule by itself. Calling the last one directly keeps the driver's own
// conditions out of its table.
class CoordinationPriorityTest : public BreakPriorityFixture {};

// There are two ways to pass. Either the coordinator ends its phrase, with at most a wh word
// between it and the phrase end, or it joins a list. In "apples,| pears and green plums" the words
// 0, 1 and 4 are compared and all are nouns, while "green" is passed over. The list fails if one
// of the three has another category, if no word stands before "pears", or if the coordinator is
// "but".
TEST_F(CoordinationPriorityTest, ACoordinatorThatMayBeginANewPhrase) {
  struct Case {
    const char* text;
    // Counts words only; commas and phrase bars are skipped, so "and" in "apples,| pears and" is
    // word 2.
    int word;
    int answer;
  } cases[] = {
      {"and{subcat=coord} we left.", 0, kNo},  // it begins its phrase
      {"We ate and{subcat=coord}.", 2, kNo},   // it ends the sentence
      {"He came and{subcat=coord}| we left.", 2, kOk},
      {"He asked and{subcat=coord} why{category=wh}| we left.", 2, kOk},
      {"He asked and{subcat=coord} why{category=wh} we left.", 2, kNo},
      {"He came and{category=conj}| we left.", 2, kNo},  // no coordinator
      // The second word after the coordinator is compared, not the first.
      {"apples{category=noun},| pears{category=noun} and{subcat=coord} green{category=adj} plums{category=noun}.", 2,
       kOk},
      {"apples{category=noun},| pears{category=noun} and{subcat=coord} green{category=adj} ones{category=pro}.", 2,
       kNo},
      {"apples{category=adj},| pears{category=noun} and{subcat=coord} green{category=adj} plums{category=noun}.", 2,
       kNo},
      {"pears{category=noun} and{subcat=coord} green{category=adj} plums{category=noun}.", 1, kNo},
      {"apples{category=noun},| pears{category=noun} but{subcat=coord} green{category=adj} plums{category=noun}.", 2,
       kNo},
      {"apples{category=noun},| big{category=adj} pears{category=noun} and{subcat=coord} green plums{category=noun}.",
       3, kNo},  // the word before the coordinator does not begin its phrase
  };
  for (const Case& c : cases) {
    draw(c.text, c.word);
    // The span handed over is the coordinator's own; the rule finds the neighbours and the phrase
    // edges from it.
    MarkCell a = startOf(c.word), b = endOf(c.word);
    // Starts at 0, so a failing rule that still wrote a priority would be caught below.
    ShortCell priority(0);
    EXPECT_EQ(testCoordinationBreak(p, a, b, priority), c.answer) << c.text;
    // A match gives priority 1, a value that none of the rows for the other two rules expect.
    EXPECT_EQ(priority.value, c.answer == kOk ? 1 : 0) << c.text;
    // Checked on failure as well as success: a rule that gives up halfway must also leave the
    // stack as it found it.
    EXPECT_TRUE(stackAtBase(p)) << c.text;
  }
}

// A noun or adjective as current word fails at once, however many words follow. The coordinator
// rule is reached only with three words after the current one: "but we stayed home" gets 2, "but
// we stayed" fails. "so that" and "to" before "go" are decided earlier, so one following word is
// enough. For "be to" the spelling counts: "buy" with subcat "be" gives priority 0 instead of 2.
TEST_F(CoordinationPriorityTest, TheDriverSkipsContentWordsAndNeedsThreeWordsAfterTheLaterRules) {
  // The columns are the text, the current word, the answer, the priority and the letters of the
  // span afterwards. The last one shows when a rule takes in more than the current word, as "so
  // that" does.
  expectPriorities(
      testAdjectivePhraseBreak,
      {
          {"a big{category=adj} and red car went by", 1, kNo, 0, "big"},
          {"they ran{category=noun} and we went home", 1, kNo, 0, "ran"},
          // Three words follow: the coordinator rule runs; two: the driver fails.
          {"they ran but{subcat=coord} we stayed home", 2, kOk, 2, "but"},
          {"they ran but{subcat=coord} we stayed", 2, kNo, 0, "but"},
          // The rules of clause openers need no words after them.
          {"he ran so{subcat=so} that{subcat=that} he", 2, kOk, 2, "so that"},
          // "be to": priority 2.
          {"it is to be{subcat=be} to{category=prep,subcat=inf} go", 4, kOk, 2, "to"},
          {"it is to buy{subcat=be} to{category=prep,subcat=inf} go", 4, kOk, 0, "to"},  // a preposition all the same
          {"nothing at all here", 1, kNo, 0, "at"},
      });
}

// The rows of the rule are tried in order and the first that fits decides, so a text here may also
// fit a later row; reordering them can change the results. The outcomes are 0, 2 and 4. For "but",
// "none but him" gives 0, "they ran but we stayed home" gives 2, and "big but cheap", two
// adjectives, gives 4. Number matters as well: "cats and he runs", with pronoun and verb both
// singular, gives 2, while "cats and we run", where the verb has no number, gives 0.
TEST_F(CoordinationPriorityTest, CoordinatorsByTheirNeighbours) {
  // The first row shows that the rule itself turns down a word that is no coordinator; the other
  // rows all succeed, even where the priority is 0.
  expectPriorities(
      setPriorityCoordinator,
      {
          {"they came{category=noun} and he left", 1, kNo, 0, "came"},
          // "nor"
          {"cats nor{subcat=coord} did{category=aux} he go", 1, kOk, 2, "nor"},
          {"cats nor{subcat=coord} then he went", 1, kOk, 2, "nor"},
          {"cats nor{subcat=coord} dogs eat it", 1, kOk, 4, "nor"},
          // "but"
          {"it is{subcat=be} but{subcat=coord} a small thing", 2, kOk, 0, "but"},
          {"he saw{category=verb} but{subcat=coord} a small thing", 2, kOk, 0, "but"},
          {"none but{subcat=coord} him{category=pro,subcat=obj} came today", 1, kOk, 0, "but"},
          {"slowly{category=adv} but{subcat=coord} surely{category=adv} it came", 1, kOk, 0, "but"},
          {"a big{category=adj} but{subcat=coord} cheap{category=adj} old car", 2, kOk, 4, "but"},
          {"in{category=prep} but{subcat=coord} out{category=prep} of it", 1, kOk, 4, "but"},
          {"few{category=quant} cars{category=noun} but{subcat=coord} mine came by", 2, kOk, 0, "but"},
          {"anyone{category=pro2} but{subcat=coord} me came by", 1, kOk, 0, "but"},
          {"someone{category=pro2} but{subcat=coord} me came by", 1, kOk, 2, "but"},
          {"found nowhere but{subcat=coord} here it is", 2, kOk, 0, "but"},
          {"they all but{subcat=coord} one came late", 2, kOk, 0, "but"},
          {"they ran but{subcat=coord} we stayed home", 2, kOk, 2, "but"},
          // the others
          {"he ran whereas{subcat=coord} we sat still", 2, kOk, 2, "whereas"},
          {"cats and{subcat=coord} it's{subcat=be,contrac=auxil} not fair", 1, kOk, 2, "and"},
          {"cats and{subcat=coord} him{category=pro,subcat=obj} there now", 1, kOk, 0, "and"},
          {"cats{category=noun} and{subcat=coord} it{category=pro} was late", 1, kOk, 2, "and"},
          {"ran{category=verb} and{subcat=coord} we{category=pro} went home", 1, kOk, 2, "and"},
          {"him{category=pro,subcat=obj} and{subcat=coord} we{category=pro} went home", 1, kOk, 2, "and"},
          {"cats{category=noun} and{subcat=coord} he{category=pro,subcat=subj,number=sg} "
           "runs{category=verb,number=sg} home",
           1, kOk, 2, "and"},
          {"cats{category=noun} and{subcat=coord} we{category=pro,subcat=subj,number=pl} run{category=verb} home", 1,
           kOk, 0, "and"},
          {"cats{category=noun} and{subcat=coord} then we went", 1, kOk, 2, "and"},
          {"once and{subcat=coord} for all it ended", 1, kOk, 0, "and"},
          {"cats{category=noun} and{subcat=coord} big{category=adj} dogs{category=noun} came", 1, kOk, 0, "and"},
          {"cats{category=noun} and{subcat=coord} big{category=adj} dogs came", 1, kOk, 0, "and"},  // undef, noun
          {"cats{category=noun} and{subcat=coord} can't{contrac=negat} go{category=verb} there", 1, kOk, 2, "and"},
          {"cats{category=noun} and{subcat=coord} went{category=verb} off{category=adv} home", 1, kOk, 2, "and"},
          {"cats{category=noun} and{subcat=coord} as{subcat=as} we{category=pro} said", 1, kOk, 2, "and"},
          {"broken{category=adj,subcat=ed} and{subcat=coord} burnt{category=adj,subcat=ed} cars{category=noun} were "
           "there",
           1, kOk, 4, "and"},
          {"slowly{category=adv} and{subcat=coord} the{category=det} cars came", 1, kOk, 2, "and"},
          {"the{category=det,subcat=def} red{category=adj} and{subcat=coord} the{category=det,subcat=def} "
           "blue{category=adj} car",
           2, kOk, 0, "and"},
          // Determiners that differ: the row on words of one category has already decided.
          {"a{category=det,subcat=indef} red{category=adj} and{subcat=coord} the{category=det,subcat=def} "
           "blue{category=adj} car",
           2, kOk, 0, "and"},
          {"red{category=adj} and{subcat=coord} the{category=det} cars came", 1, kOk, 2, "and"},
          {"cats{category=noun} and{subcat=coord} so{subcat=so} the{category=det} cars", 1, kOk, 2, "and"},
          {"two{subcat=num} and{subcat=coord} three{subcat=num} cars came", 1, kOk, 0, "and"},
          {"two{subcat=num} and{subcat=coord} a half cars came", 1, kOk, 0, "and"},
          {"two{subcat=num} and{subcat=coord} a lot{category=verb} came", 1, kOk, 4, "and"},
          {"cats{category=noun} and{subcat=coord} big{category=adj} red{category=adj} dogs", 1, kOk, 4, "and"},
          {"cats{category=noun} or{subcat=coord} not{category=not} the cars", 1, kOk, 0, "or"},
          {"cats{category=noun} or{subcat=coord} never{subcat=neg} the cars", 1, kOk, 2, "or"},
          // "no" is taken by the row before the one on quantifiers spelt "no".
          {"cats{category=noun} or{subcat=coord} no{subcat=quantif} other cars", 1, kOk, 0, "or"},
          {"cats{category=noun} or{subcat=coord} more{category=quant} other cars", 1, kOk, 0, "or"},
          // "or so" widens the span: the caller goes on after "so".
          {"ten minutes{category=noun} or{subcat=coord} so{subcat=so} they{category=pro} said", 2, kOk, 0, "or so"},
          {"this one{subcat=one} or{subcat=coord} another{category=pro2} one there", 2, kOk, 0, "or"},
          {"this one{subcat=one} or{subcat=coord} the{subcat=def} other{category=other} one", 2, kOk, 0, "or"},
          {"cats{category=noun} or{subcat=coord} big{category=adj} red{category=adj} dogs", 1, kOk, 4, "or"},
          {"cats{category=noun} yet{subcat=coord} big{category=adj} red{category=adj} dogs", 1, kOk, 4, "yet"},
      });
}

// A coordinator at the start of a phrase has no word before it; the rows that test that word do not
// apply ("and we": not "the word before is neither a noun nor a pronoun", so no priority).
TEST_F(CoordinationPriorityTest, WithNoWordBeforeTheRowsOnItDoNotApply) {
  // Compare "ran and we went home" above, which gets 2 because of the verb before "and"; without
  // that word the same ending gets 0. "but" still gets 2, the value it also has in "they ran but
  // we stayed home", since none of the rows that would lower it to 0 fits.
  expectPriorities(setPriorityCoordinator, {
                                               {"and{subcat=coord} we{category=pro} went home", 0, kOk, 0, "and"},
                                               {"but{subcat=coord} all went home", 0, kOk, 2, "but"},
                                           });
}

}  // namespace
}  // namespace miravel::tts::test
