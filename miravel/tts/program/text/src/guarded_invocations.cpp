// Guarded invocations of the word and phrase rules: one body, only while the module selector is 1.
#include "miravel/tts/program/text/guarded_invocations.h"

#include "invocation.h"
#include "miravel/tts/program/exceptions/services.h"
#include "miravel/tts/program/pronunciation/services.h"
#include "miravel/tts/program/wordclass/services.h"

namespace miravel::tts {
using textchart::invoke;
using textchart::kNothing;

// The rule runs on copies of the marks. Only second and clitic are copied back, and second returns
// with its own value because b is not passed to the rule. What the rule does to the word's outer
// marks stays local.
int invokeAnalyzeContraction(RuleProgram& p, MarkCell& wordStart, MarkCell& second, MarkCell& clitic,
                             MarkCell& wordEnd) {
  MarkCell a = wordStart, b = second, c = clitic, d = wordEnd;
  return invoke(
      p, false, [&] { return pronunciation::analyzeContraction(p, a, c, d); },
      [&] {
        second = b;
        clitic = c;
      });
}

// The unnamed mark is accepted but not passed on. The other three go in as copies and are not
// copied back, so the caller learns the outcome from the return value.
int invokeFunctionWordRuleSet(RuleProgram& p, MarkCell& wordStart, MarkCell&, MarkCell& partEnd, MarkCell& wordEnd) {
  MarkCell a = wordStart, c = partEnd, d = wordEnd;
  // A word that set 2 does not know fails here, so the other classifiers get it.
  return invoke(
      p, true, [&] { return exceptions::functionWordRuleSet(p, a, c, d); }, kNothing);
}

// All four marks are copies and none is copied back, so the caller can go on using its own marks
// whatever the rule does to them.
int invokeApplyWordAnnotation(RuleProgram& p, MarkCell& wordStart, MarkCell& morphStart, MarkCell& morphEnd,
                              MarkCell& wordEnd) {
  MarkCell a = wordStart, b = morphStart, c = morphEnd, d = wordEnd;
  return invoke(
      p, true, [&] { return wordclass::applyWordAnnotation(p, a, b, c, d); }, kNothing);
}

// Takes the same four marks as invokeApplyWordAnnotation, also without copying them back, but
// passes false as the flag to invoke.
int invokeClassifyWordByMorphs(RuleProgram& p, MarkCell& wordStart, MarkCell& morphStart, MarkCell& morphEnd,
                               MarkCell& wordEnd) {
  MarkCell a = wordStart, b = morphStart, c = morphEnd, d = wordEnd;
  return invoke(
      p, false, [&] { return wordclass::classifyWordByMorphs(p, a, b, c, d); }, kNothing);
}

int invokeClassifyVerbForms(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd) {
  MarkCell a = wordStart, b = wordEnd;
  return invoke(
      p, false, [&] { return wordclass::classifyVerbForms(p, a, b); }, kNothing);
}

// The middle mark is ignored; the rule sees only the start and end of the word.
int invokeResolveAmbiguousWordClass(RuleProgram& p, MarkCell& wordStart, MarkCell&, MarkCell& wordEnd) {
  MarkCell a = wordStart, c = wordEnd;
  return invoke(
      p, false, [&] { return wordclass::resolveAmbiguousWordClass(p, a, c); }, kNothing);
}

int invokeResolveSubcategory(RuleProgram& p, MarkCell& wordStart, MarkCell&, MarkCell& wordEnd) {
  MarkCell a = wordStart, c = wordEnd;
  return invoke(
      p, false, [&] { return wordclass::resolveSubcategory(p, a, c); }, kNothing);
}

// The caller's boundary mark does not move, even if the rule moves its copy.
int invokeRemoveUnwantedPhraseBreaks(RuleProgram& p, MarkCell& boundary) {
  MarkCell a = boundary;
  return invoke(
      p, false, [&] { return wordclass::removeUnwantedPhraseBreaks(p, a); }, kNothing);
}

// The priority is the one result handed back. It goes in with the caller's value, so the rule can
// compare with it or replace it.
int invokeTestCoordinationBreak(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd, ShortCell& priority) {
  MarkCell a = wordStart, b = wordEnd;
  ShortCell s = priority;
  return invoke(
      p, true, [&] { return wordclass::testCoordinationBreak(p, a, b, s); }, [&] { priority = s; });
}

// Unlike the other invocations, this rule takes its arguments from fields of the program. They are
// filled inside the guarded body, just before the call.
int invokeTestAdjectivePhraseBreak(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd, ShortCell& priority) {
  return invoke(
      p, false,
      [&] {
        assignMark(p, p.wordStartMark, wordStart);
        assignMark(p, p.wordEndMark, wordEnd);
        assignValue(p, p.adjectiveBreakPriority, priority);
        return wordclass::testAdjectivePhraseBreak(p);
      },
      [&] {
        // The rule may have changed the shared fields, so both marks and the priority are copied
        // from them to the caller.
        setMarkNode(p, wordStart, markNode(p, p.wordStartMark));
        setMarkNode(p, wordEnd, markNode(p, p.wordEndMark));
        priority.value = p.adjectiveBreakPriority.value;
      });
}

// Only the end of the phrase is copied back; the start stays as the caller had it.
int invokeBreakBeforeClause(RuleProgram& p, MarkCell& phraseStart, MarkCell& phraseEnd) {
  MarkCell a = phraseStart, b = phraseEnd;
  return invoke(
      p, true, [&] { return wordclass::breakBeforeClause(p, a, b); }, [&] { phraseEnd = b; });
}

// The rule works from the phrase start alone, and the second mark is ignored.
int invokeTestWhQuestion(RuleProgram& p, MarkCell& phraseStart, MarkCell&) {
  MarkCell a = phraseStart;
  return invoke(
      p, true, [&] { return wordclass::testWhQuestion(p, a); }, kNothing);
}

int invokeTestAlternativeQuestion(RuleProgram& p, MarkCell& phraseStart, MarkCell& phraseEnd) {
  MarkCell a = phraseStart, b = phraseEnd;
  return invoke(
      p, true, [&] { return wordclass::testAlternativeQuestion(p, a, b); }, kNothing);
}

}  // namespace miravel::tts
