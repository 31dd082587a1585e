// The word-class driver: the order in which it visits words and runs bodies, where it resumes, the passes
// around the loop; the stress setter; the break priorities of stressed words.
#include <string>
#include <vector>

#include "miravel/tts/program/word.h"
#include "miravel/tts/program/wordclass/services.h"
#include "miravel/tts/program/wordclass/word_class_driver.h"
#include "miravel/tts/runtime/primitives.h"
#include "phrase_fixture.h"

namespace miravel::tts::test {
namespace {

// Records which body ran for which word: "dog:pronoun dog:function dog:unstressed ...".
class DriverOrderTest : public PhraseFixture {
 protected:
  std::vector<std::string> log;

  std::string current() { return Word::current(p).letters(); }
  void note(const char* what) { log.push_back(current() + ":" + what); }
  std::string trace() {
    std::string out;
    for (const std::string& s : log) out += (out.empty() ? "" : " ") + s;
    return out;
  }

  ScopedDouble<int(RuleProgram&, MarkCell&, MarkCell&)> have{wordclass::reduceHaveForms,
                                                             [this](RuleProgram&, MarkCell&, MarkCell&) {
                                                               log.push_back("have-pass");
                                                               return kProcSuccess;
                                                             }};
  ScopedDouble<int(RuleProgram&, MarkCell&)> pronoun{wordclass::resolvePronounCase, [this](RuleProgram&, MarkCell&) {
                                                       note("pronoun");
                                                       return kProcFailure;
                                                     }};
  ScopedDouble<int(RuleProgram&, MarkCell&, MarkCell&)> function{wordclass::adjustFunctionWordStress,
                                                                 [this](RuleProgram&, MarkCell&, MarkCell&) {
                                                                   note("function");
                                                                   return kProcFailure;
                                                                 }};
  ScopedDouble<int(RuleProgram&, MarkCell&, MarkCell&)> preposition{wordclass::classifyPreposition,
                                                                    [this](RuleProgram&, MarkCell&, MarkCell&) {
                                                                      note("preposition");
                                                                      return kProcFailure;
                                                                    }};
  ScopedDouble<int(RuleProgram&)> stressed{wordclass::classifyArithmeticWord, [this](RuleProgram&) {
                                             note("stressed");
                                             return kProcFailure;
                                           }};
  ScopedDouble<int(RuleProgram&)> lastStressed{wordclass::destressPlease, [this](RuleProgram&) {
                                                 note("stressed-end");
                                                 return kProcFailure;
                                               }};
  ScopedDouble<int(RuleProgram&)> unstressed{wordclass::classifyCoordinatedPair, [this](RuleProgram&) {
                                               note("unstressed");
                                               return kProcFailure;
                                             }};
  ScopedDouble<int(RuleProgram&)> lastUnstressed{wordclass::stressAsIs, [this](RuleProgram&) {
                                                   note("unstressed-end");
                                                   return kProcFailure;
                                                 }};
  ScopedDouble<int(RuleProgram&, MarkCell&)> finalPreposition{wordclass::stressFinalPreposition,
                                                              [this](RuleProgram&, MarkCell&) {
                                                                log.push_back("final-pass");
                                                                return kProcFailure;
                                                              }};
  ScopedDouble<int(RuleProgram&, MarkCell&, MarkCell&)> runs{wordclass::stressUnstressedRun,
                                                             [this](RuleProgram& q, MarkCell& from, MarkCell& to) {
                                                               log.push_back("run-pass");
                                                               assignMark(q, from, to);
                                                               return kProcSuccess;
                                                             }};
};

TEST_F(DriverOrderTest, VisitsTheWordsLastToFirstAndSendsEachToItsList) {
  struct Case {
    const char* text;
    const char* trace;
  } cases[] = {
      // Unstressed words take the unstressed list, which runs to its last body when none settles.
      {"the old dog",
       "have-pass dog:pronoun dog:function dog:unstressed dog:unstressed-end old:pronoun "
       "old:function old:unstressed old:unstressed-end the:pronoun the:function the:unstressed "
       "the:unstressed-end final-pass run-pass"},
      // A stressed word takes the stressed list; an annotated one only the two bodies run for every word.
      {"big{stress_level=3} dog{annot=str,stress_level=3}",
       "have-pass dog:pronoun dog:function big:pronoun big:function big:stressed big:stressed-end final-pass "
       "run-pass"},
      {"big{stress_level=3} dog{annot=str_acc}",
       "have-pass dog:pronoun dog:function big:pronoun big:function "
       "big:stressed big:stressed-end final-pass run-pass"},
      // A preposition goes to the preposition rule, the infinitive marker to the lists.
      {"in{category=prep} to{category=prep,subcat=inf}",
       "have-pass to:pronoun to:function to:unstressed to:unstressed-end in:pronoun in:function in:preposition "
       "final-pass run-pass"},
      // A number word at level 0 takes the stressed list.
      {"two{subcat=num,stress_level=0}",
       "have-pass two:pronoun two:function two:stressed two:stressed-end "
       "final-pass run-pass"},
  };
  for (const Case& c : cases) {
    log.clear();
    words(c.text);
    EXPECT_EQ(runPhrase(), kProcSuccess) << c.text;
    EXPECT_EQ(trace(), c.trace) << c.text;
    EXPECT_TRUE(stackAtBase(p)) << c.text;
  }
}

TEST_F(DriverOrderTest, OneWordAndEmptySpansStillRunThePasses) {
  words("dog");
  EXPECT_EQ(runPhrase(), kProcSuccess);
  EXPECT_EQ(trace(), "have-pass dog:pronoun dog:function dog:unstressed dog:unstressed-end final-pass run-pass");

  log.clear();
  words("the dog");
  MarkCell at = startOf(1);
  EXPECT_EQ(wordclass::runWordClassRules(p, at, at), kProcSuccess);
  EXPECT_EQ(trace(), "have-pass final-pass");  // no word, and the run pass has nothing between from and to
}

TEST_F(DriverOrderTest, ABodyThatSettlesTwoWordsMovesTheDriverPastThem) {
  ScopedDouble pair(wordclass::classifyCoordinatedPair, [this](RuleProgram& q) {
    note("unstressed");
    if (current() == "she") {
      assignMark(q, q.resumeWordStartMark, q.prevWord2StartMark);
      return kProcSuccess;
    }
    return kProcFailure;
  });
  words("so he and she");
  runPhrase();
  EXPECT_EQ(trace(),
            "have-pass she:pronoun she:function she:unstressed so:pronoun so:function so:unstressed "
            "so:unstressed-end final-pass run-pass");
}

TEST_F(DriverOrderTest, ASettlerThatTookTheWordsGoesOnBeforeThem) {
  ScopedDouble fromCase(wordclass::setWordClassFromCase, [this](RuleProgram& q, MarkCell&, MarkCell&, ShortCell& n) {
    note("case");
    if (current() != "york") return kProcFailure;
    assignMark(q, q.resumeWordStartMark, q.prevWordStartMark);
    n.value = 2;
    return kProcSuccess;
  });
  words("in new york");
  runPhrase();
  EXPECT_EQ(trace(),
            "have-pass york:pronoun york:function york:case in:pronoun in:function in:case "
            "in:unstressed in:unstressed-end final-pass run-pass");
}

// A body that leaves resumeWordStartMark before the span's start ends the loop at the span start;
// the words of the phrase before are not visited.
TEST_F(DriverOrderTest, AResumeLeftOfTheSpanEndsTheLoop) {
  ScopedDouble pair(wordclass::classifyCoordinatedPair, [this](RuleProgram& q) {
    note("unstressed");
    setMarkNode(q, q.resumeWordStartMark, chart->wordStart(0));
    return kProcSuccess;
  });
  words("one two | three four");
  runPhrase(1);
  EXPECT_EQ(trace(), "have-pass four:pronoun four:function four:unstressed final-pass run-pass");
}

// The phrase "three four" starts at the blank after "two", where the word stream's last node is the end of
// "two": a word that ends at the loop's limit belongs to the phrase before and is not visited.
TEST_F(DriverOrderTest, AWordEndingAtTheLimitIsNotVisited) {
  words("one two | three four");
  runPhrase(1);
  EXPECT_EQ(trace(),
            "have-pass four:pronoun four:function four:unstressed four:unstressed-end three:pronoun "
            "three:function three:unstressed three:unstressed-end final-pass run-pass");
}

// A body that leaves resumeWordStartMark on no earlier place would hold the loop on one word: the driver
// goes on before the word it visited.
TEST_F(DriverOrderTest, AResumeRightOfTheWordStillMovesTheDriverLeft) {
  ScopedDouble pair(wordclass::classifyCoordinatedPair, [this](RuleProgram& q) {
    note("unstressed");
    setMarkNode(q, q.resumeWordStartMark, chart->phraseEnd(0));
    return kProcSuccess;
  });
  words("one two");
  runPhrase();
  EXPECT_EQ(trace(),
            "have-pass two:pronoun two:function two:unstressed one:pronoun one:function one:unstressed "
            "final-pass run-pass");
}

TEST_F(DriverOrderTest, TheRunPassRunsUntilItsStartReachesTheEnd) {
  int calls = 0;
  ScopedDouble runs2(wordclass::stressUnstressedRun, [&](RuleProgram& q, MarkCell& from, MarkCell&) {
    ++calls;
    SyncNode* n = markNode(q, from);
    for (int i = 0; i < chart->wordCount(); ++i)
      if (chartPrecedes(q, n, chart->wordEnd(i))) {
        setMarkNode(q, from, chart->wordEnd(i));
        break;
      }
    return kProcSuccess;
  });
  words("a b c d");
  runPhrase();
  EXPECT_EQ(calls, 4);
  // A pass that does not move its start would run for ever: the driver stops it.
  calls = 0;
  ScopedDouble stuck(wordclass::stressUnstressedRun, [&](RuleProgram&, MarkCell&, MarkCell&) {
    ++calls;
    return kProcSuccess;
  });
  runPhrase();
  EXPECT_EQ(calls, 1);
}

class DriverTest : public PhraseFixture {};

TEST_F(DriverTest, TheNeighbourMarksAreClearedWhenTheDriverEnds) {
  words("the old dog");
  runPhrase();
  for (MarkCell* m : {&p.prevWordStartMark, &p.prevWordEndMark, &p.nextWordStartMark, &p.nextWord3EndMark})
    EXPECT_EQ(markNode(p, *m), nullptr);
}

// The setter leaves annotated words and missing words alone and answers 0 either way.
TEST_F(DriverTest, TheStressSetterWritesOnlyUnannotatedWords) {
  struct Case {
    const char* text;
    std::int16_t expected;
  } cases[] = {{"dog{stress_level=0}", 3}, {"dog{annot=acc}", 3}, {"dog{annot=str}", 0}, {"dog{annot=str_acc}", 0}};
  for (const Case& c : cases) {
    words(c.text);
    MarkCell w = startOf(0);
    ShortCell level(3);
    EXPECT_EQ(setWordStressLevel(p, w, level), kProcSuccess) << c.text;
    EXPECT_EQ(this->level(0), c.expected) << c.text;
  }
  MarkCell none = endOf(0);
  ShortCell level(3);
  EXPECT_EQ(setWordStressLevel(p, none, level), kProcSuccess);
}

TEST_F(DriverTest, StressedWordsGetTheirBreakPriorities) {
  struct Case {
    const char* text;
    const char* priorities;
  } cases[] = {
      // A noun before its verb, fourth word of the phrase: 20.
      {"Yesterday{category=adv} the{category=det} old{category=adj} man{category=noun,stress_level=3} "
       "sat{category=verb} down{category=adv}",
       "0 0 0 20 0 0"},
      // Not when the verb ends the phrase.
      {"Yesterday{category=adv} the{category=det} old{category=adj} man{category=noun,stress_level=3} "
       "sat{category=verb}",
       "0 0 0 0 0"},
      // Only stressed words are weighed.
      {"Yesterday{category=adv} the{category=det} old{category=adj} man{category=noun,stress_level=0} "
       "sat{category=verb} down{category=adv}",
       "0 0 0 0 0 0"},
      // Before a word that opens a clause: 10, from the third word of the chart on.
      {"I{category=pro} said{category=verb} it{category=pro,stress_level=3} when{category=wh}", "0 0 10 0"},
      {"it{category=pro,stress_level=3} when{category=wh}", "0 0"},
      {"so{stress_level=3} it{category=pro,stress_level=3} when{category=wh}", "0 0 0"},
      {"a b c{stress_level=3} there{category=there}", "0 0 10 0"},
      {"a b c{stress_level=3} he{category=pro,subcat=subj}", "0 0 10 0"},
      {"a b c{stress_level=3} that{category=conj,subcat=subord}", "0 0 10 0"},
      {"a b c{stress_level=3} and{category=conj,subcat=coord}", "0 0 0 0"},
  };
  for (const Case& c : cases) {
    words(c.text);
    MarkCell a = chart->mark(chart->phraseStart(0)), b = chart->mark(chart->phraseEnd(0)), n;
    EXPECT_EQ(invokeSetBreakPriority(p, a, b, n, n), kProcSuccess) << c.text;
    std::string got;
    for (int i = 0; i < chart->wordCount(); ++i)
      got += (i ? " " : "") + std::to_string(Word(p, startOf(i), endOf(i)).field<"brk_priority">());
    EXPECT_EQ(got, c.priorities) << c.text;
  }
}

TEST_F(DriverTest, BreakPrioritiesOnlyWhileTheModuleIsOne) {
  words(
      "Yesterday{category=adv} the{category=det} old{category=adj} man{category=noun,stress_level=3} "
      "sat{category=verb} down{category=adv}");
  MarkCell a = chart->mark(chart->phraseStart(0)), b = chart->mark(chart->phraseEnd(0)), n;
  p.moduleSelector.value = 2;
  EXPECT_EQ(invokeSetBreakPriority(p, a, b, n, n), kProcSuccess);
  EXPECT_EQ(Word(p, startOf(3), endOf(3)).field<"brk_priority">(), 0);
}

}  // namespace
}  // namespace miravel::tts::test
