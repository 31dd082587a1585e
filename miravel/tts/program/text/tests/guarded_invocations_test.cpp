// The guarded invocations: a body runs only while the module selector is 1; its failure fails the
// invocation or is ignored, as each invocation says; results reach the caller.
#include "miravel/tts/program/text/guarded_invocations.h"

#include <functional>

#include "miravel/tts/program/exceptions/services.h"
#include "miravel/tts/program/pronunciation/services.h"
#include "miravel/tts/program/wordclass/services.h"
#include "text_fixture.h"

namespace miravel::tts::test {
namespace {

// Puts doubles in place of the rule procedures behind the invocations and checks what comes back
// through each call. The set-up marks a sentence of three words: a and b at the start and end of
// the first, c at the start of the second, d at the end of the third, so that a moved mark can be
// told from one left alone. The first test compares answers and run counts, the second follows
// marks and priorities out to the caller's cells, and the third calls through the registry
// entries. The doubles catch locals by reference, so a test changes an answer by assigning to a
// variable.
class GuardedInvocationsTest : public TextFixture {
 protected:
  void SetUp() override {
    TextFixture::SetUp();
    SentenceChart& s = sentence("one two three");
    a = s.mark(s.wordStart(0));
    b = s.mark(s.wordEnd(0));
    c = s.mark(s.wordStart(1));
    d = s.mark(s.wordEnd(2));
  }
  MarkCell a, b, c, d;
};

// Each invocation with its body's answer: what the invocation answers (while the selector is 1).
TEST_F(GuardedInvocationsTest, EachBodyRunsOnceAndItsFailureCountsOnlyWhereItDecides) {
  int runs = 0;
  int answer = kProcFailure;
  // Shared by the thirteen doubles below. It reads answer at the time of the call, so one
  // assignment in the loop changes them all.
  auto body = [&](auto...) {
    ++runs;
    return answer;
  };
  ScopedDouble d1(pronunciation::analyzeContraction,
                  [&](RuleProgram&, MarkCell&, MarkCell&, MarkCell&) { return body(); });
  ScopedDouble d2(exceptions::functionWordRuleSet,
                  [&](RuleProgram&, MarkCell&, MarkCell&, MarkCell&) { return body(); });
  ScopedDouble d3(wordclass::applyWordAnnotation,
                  [&](RuleProgram&, MarkCell&, MarkCell&, MarkCell&, MarkCell&) { return body(); });
  ScopedDouble d4(wordclass::classifyWordByMorphs,
                  [&](RuleProgram&, MarkCell&, MarkCell&, MarkCell&, MarkCell&) { return body(); });
  ScopedDouble d5(wordclass::classifyVerbForms, [&](RuleProgram&, MarkCell&, MarkCell&) { return body(); });
  ScopedDouble d6(wordclass::resolveAmbiguousWordClass, [&](RuleProgram&, MarkCell&, MarkCell&) { return body(); });
  ScopedDouble d7(wordclass::resolveSubcategory, [&](RuleProgram&, MarkCell&, MarkCell&) { return body(); });
  ScopedDouble d8(wordclass::removeUnwantedPhraseBreaks, [&](RuleProgram&, MarkCell&) { return body(); });
  ScopedDouble d9(wordclass::testCoordinationBreak,
                  [&](RuleProgram&, MarkCell&, MarkCell&, ShortCell&) { return body(); });
  // This body takes no marks, though its invocation takes two and a priority; they travel in cells
  // of the program, as the next test checks.
  ScopedDouble d10(wordclass::testAdjectivePhraseBreak, [&](RuleProgram&) { return body(); });
  ScopedDouble d11(wordclass::breakBeforeClause, [&](RuleProgram&, MarkCell&, MarkCell&) { return body(); });
  ScopedDouble d12(wordclass::testWhQuestion, [&](RuleProgram&, MarkCell&) { return body(); });
  ScopedDouble d13(wordclass::testAlternativeQuestion, [&](RuleProgram&, MarkCell&, MarkCell&) { return body(); });

  ShortCell s;
  struct Case {
    const char* name;
    std::function<int()> call;
    // True when the body's failure becomes the invocation's answer, false when the invocation
    // succeeds whatever the body says.
    bool bodyDecides;
  } cases[] = {
      {"analyzeContraction", [&] { return invokeAnalyzeContraction(p, a, b, c, d); }, false},
      // A word that set 2 does not know fails the invocation.
      {"functionWordRuleSet", [&] { return invokeFunctionWordRuleSet(p, a, b, c, d); }, true},
      {"applyWordAnnotation", [&] { return invokeApplyWordAnnotation(p, a, b, c, d); }, true},
      {"classifyWordByMorphs", [&] { return invokeClassifyWordByMorphs(p, a, b, c, d); }, false},
      {"classifyVerbForms", [&] { return invokeClassifyVerbForms(p, a, d); }, false},
      {"resolveAmbiguousWordClass", [&] { return invokeResolveAmbiguousWordClass(p, a, b, d); }, false},
      {"resolveSubcategory", [&] { return invokeResolveSubcategory(p, a, b, d); }, false},
      {"removeUnwantedPhraseBreaks", [&] { return invokeRemoveUnwantedPhraseBreaks(p, c); }, false},
      {"testCoordinationBreak", [&] { return invokeTestCoordinationBreak(p, a, b, s); }, true},
      {"testAdjectivePhraseBreak", [&] { return invokeTestAdjectivePhraseBreak(p, a, b, s); }, false},
      {"breakBeforeClause", [&] { return invokeBreakBeforeClause(p, a, d); }, true},
      {"testWhQuestion", [&] { return invokeTestWhQuestion(p, a, d); }, true},
      {"testAlternativeQuestion", [&] { return invokeTestAlternativeQuestion(p, a, d); }, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Success alone would not separate the two kinds, since both then answer kProcSuccess. With
    // kProcFailure, invokeTestWhQuestion must fail and invokeClassifyVerbForms must still succeed.
    for (int bodyAnswer : {kProcSuccess, kProcFailure}) {
      answer = bodyAnswer;
      runs = 0;
      // The selector loop below leaves 9 here, so the second answer needs it set back to 1.
      p.moduleSelector.value = 1;
      const int expected = k.bodyDecides ? bodyAnswer : kProcSuccess;
      EXPECT_EQ(k.call(), expected);
      EXPECT_EQ(runs, 1);
      // Any other selector: no body, success.
      for (std::int16_t selector : {0, 2, 9}) {
        p.moduleSelector.value = selector;
        EXPECT_EQ(k.call(), kProcSuccess);
      }
      // Still 1 after three more calls: the body was skipped, not run with its answer dropped,
      // which would look the same from outside where failure is ignored.
      EXPECT_EQ(runs, 1);
      EXPECT_TRUE(stackAtBase(p));
    }
  }
}

TEST_F(GuardedInvocationsTest, ResultsReachTheCaller) {
  // The priority the adjective test leaves in adjectiveBreakPriority, and the word marks it moved.
  ScopedDouble adjective(wordclass::testAdjectivePhraseBreak, [&](RuleProgram& prog) {
    // Checked inside the double because these are inputs: the caller's start mark and its priority
    // of 7 must be in the program's cells before the body runs.
    EXPECT_EQ(markNode(prog, prog.wordStartMark), markNode(prog, a));
    EXPECT_EQ(prog.adjectiveBreakPriority.value, 7);
    prog.adjectiveBreakPriority.value = -2;
    setMarkNode(prog, prog.wordEndMark, markNode(prog, d));
    return kProcFailure;  // its answer does not matter
  });
  ShortCell priority(7);
  // A copy, because the invocation moves this mark to d while the later checks still need b at the
  // end of the first word.
  MarkCell end = b;
  ASSERT_EQ(invokeTestAdjectivePhraseBreak(p, a, end, priority), kProcSuccess);
  EXPECT_EQ(priority.value, -2);
  EXPECT_EQ(markNode(p, end), markNode(p, d));

  // The coordination test's priority only when it succeeded.
  int found = 0;
  ScopedDouble coordination(wordclass::testCoordinationBreak, [&](RuleProgram&, MarkCell&, MarkCell&, ShortCell& s) {
    // Written on failure too, so the caller's 0 after the failing call shows that the invocation
    // holds the value back, not that none was produced.
    s.value = 3;
    return found;
  });
  ShortCell s(0);
  found = kProcFailure;
  EXPECT_EQ(invokeTestCoordinationBreak(p, a, b, s), kProcFailure);
  EXPECT_EQ(s.value, 0);
  found = kProcSuccess;
  EXPECT_EQ(invokeTestCoordinationBreak(p, a, b, s), kProcSuccess);
  EXPECT_EQ(s.value, 3);

  // The clitic the contraction analysis found; the second mark comes back as it was.
  ScopedDouble contraction(pronunciation::analyzeContraction,
                           [&](RuleProgram& prog, MarkCell&, MarkCell& clitic, MarkCell&) {
                             // The body's middle mark comes out in the invocation's third
                             // argument, not its second. It arrives although the body fails,
                             // unlike the coordination priority above.
                             setMarkNode(prog, clitic, markNode(prog, c));
                             return kProcFailure;
                           });
  // The clitic mark starts at a, away from c, so that finding it at c proves it was carried back.
  MarkCell second = b, clitic = a;
  ASSERT_EQ(invokeAnalyzeContraction(p, a, second, clitic, d), kProcSuccess);
  EXPECT_EQ(markNode(p, clitic), markNode(p, c));
  EXPECT_EQ(markNode(p, second), markNode(p, b));

  // The clause break's second mark.
  ScopedDouble clause(wordclass::breakBeforeClause, [&](RuleProgram& prog, MarkCell&, MarkCell& phraseEnd) {
    setMarkNode(prog, phraseEnd, markNode(prog, c));
    return kProcSuccess;
  });
  MarkCell phraseEnd = d;
  ASSERT_EQ(invokeBreakBeforeClause(p, a, phraseEnd), kProcSuccess);
  EXPECT_EQ(markNode(p, phraseEnd), markNode(p, c));
}

// The entries the word-analysis driver calls are these invocations.
TEST_F(GuardedInvocationsTest, TheRegistryEntriesRunTheInvocations) {
  int runs = 0;
  ScopedDouble set2(exceptions::functionWordRuleSet, [&](RuleProgram&, MarkCell&, MarkCell&, MarkCell&) {
    ++runs;
    return kProcFailure;
  });
  p.moduleSelector.value = 1;
  EXPECT_EQ(text::invokeFunctionWordRuleSet(p, a, b, c, d), kProcFailure);
  EXPECT_EQ(runs, 1);
  // The entries take different arguments and so differ in type; the casts to their common base let
  // one list hold both.
  for (const ServiceEntry* e : {static_cast<const ServiceEntry*>(&text::invokeAnalyzeContraction),
                                static_cast<const ServiceEntry*>(&text::invokeResolveSubcategory)})
    EXPECT_TRUE(e->installed()) << e->name();
}

}  // namespace
}  // namespace miravel::tts::test
