// Guarded invocations of the word and phrase rules: each runs one body of the word-classification rules
// (or rule set 2, or the contraction analysis) once, and only while moduleSelector is 1; with another
// selector it succeeds without running it. The arguments are taken as copies and the listed ones written
// back to the caller at the end.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Body's answer ignored; the clitic mark (the body's second argument) is written back.
int invokeAnalyzeContraction(RuleProgram& p, MarkCell& wordStart, MarkCell& second, MarkCell& clitic,
                             MarkCell& wordEnd);
// Rule set 2 on the first, third and fourth mark; its failure fails the invocation.
int invokeFunctionWordRuleSet(RuleProgram& p, MarkCell& wordStart, MarkCell& second, MarkCell& partEnd,
                              MarkCell& wordEnd);
// The body's failure fails the invocation.
int invokeApplyWordAnnotation(RuleProgram& p, MarkCell& wordStart, MarkCell& morphStart, MarkCell& morphEnd,
                              MarkCell& wordEnd);
// The body's answer is ignored by the next four.
int invokeClassifyWordByMorphs(RuleProgram& p, MarkCell& wordStart, MarkCell& morphStart, MarkCell& morphEnd,
                               MarkCell& wordEnd);
int invokeClassifyVerbForms(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd);
int invokeResolveAmbiguousWordClass(RuleProgram& p, MarkCell& wordStart, MarkCell& second, MarkCell& wordEnd);
int invokeResolveSubcategory(RuleProgram& p, MarkCell& wordStart, MarkCell& second, MarkCell& wordEnd);
int invokeRemoveUnwantedPhraseBreaks(RuleProgram& p, MarkCell& boundary);
// The body's failure fails the invocation; on success the priority found is written back.
int invokeTestCoordinationBreak(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd, ShortCell& priority);
// The body works on wordStartMark, wordEndMark and adjectiveBreakPriority, which carry the arguments in
// and are copied back into them; its answer is ignored.
int invokeTestAdjectivePhraseBreak(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd, ShortCell& priority);
// The body's failure fails the invocation; on success the second mark is written back.
int invokeBreakBeforeClause(RuleProgram& p, MarkCell& phraseStart, MarkCell& phraseEnd);
// The body (on the first mark only) decides.
int invokeTestWhQuestion(RuleProgram& p, MarkCell& phraseStart, MarkCell& phraseEnd);
int invokeTestAlternativeQuestion(RuleProgram& p, MarkCell& phraseStart, MarkCell& phraseEnd);

}  // namespace miravel::tts
