// Sentence and phrase analysis: the span that a sentence- or clause-closing punctuation mark closes
// becomes intonation phrases, each an inton_phr token with its type, tones, break index and a pause phone,
// after the per-word analysis; long phrases are broken by the words' break priorities. Rule procedures:
// 0 succeeded, 94 failed; a called procedure whose answer is not tested cannot make its caller fail.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Called by the text phase at a punctuation position (at) with the end of what it handled (end).
int runSentenceAnnotation(RuleProgram& p, MarkCell& at, MarkCell& end);
// Closes the sentence unit at..end: the phrase anchor moves, end becomes a boundary of every stream.
int startSentenceUnit(RuleProgram& p, MarkCell& at, MarkCell& end);
int setSentenceBounds(RuleProgram& p, MarkCell& at);
int placePhraseBreaks(RuleProgram& p);
int pruneCommaBreaks(RuleProgram& p);
int choosePhrasePause(RuleProgram& p, MarkCell& a, MarkCell& b);
// kind 0: taken from the type of the phrase that ends at a (14 "?", 16 "!", 26 "wh?" and "alt?").
int setQuestionBreakPause(RuleProgram& p, MarkCell& a, MarkCell& b, ShortCell& kind);
int applyQuestionPause(RuleProgram& p, MarkCell& boundary, ShortCell& kind);
int breakLongPhrase(RuleProgram& p, MarkCell& a, MarkCell& b);
// Gives the words of the phrase a break priority; largest := the largest absolute priority given.
int breakPhraseAtCoordination(RuleProgram& p, MarkCell& a, MarkCell& b, ShortCell& largest);
int breakPhraseByPriority(RuleProgram& p, MarkCell& a, MarkCell& b, ShortCell& passes);
// (before, after): the least number of words a new boundary of pass k leaves before and after it.
int breakPassThresholds(RuleProgram& p, ShortCell& pass, ShortCell& before, ShortCell& after);
int countPhraseWords(RuleProgram& p, MarkCell& a, MarkCell& b, ShortCell& n);
// n := the word number of the last word left of b minus that of the first right of a, plus 1 (at least 0).
int countWordsInSpan(RuleProgram& p, MarkCell& a, MarkCell& b, ShortCell& n);
int absoluteValue(RuleProgram& p, ShortCell& s, ShortCell& t);
int breakAtClauseComma(RuleProgram& p, MarkCell& a, MarkCell& b);
// Closes the phrase a..b with a break at the comma before its end (searched back to a, no further).
int insertCommaPhraseBreak(RuleProgram& p, MarkCell& a, MarkCell& b);
int closePriorityPhrase(RuleProgram& p, MarkCell& a, MarkCell& b);
int setPriorityPhraseTones(RuleProgram& p, MarkCell& a, MarkCell& b);
int closeFinalPhrase(RuleProgram& p, MarkCell& at, MarkCell& end);
int setFinalPhraseIntonation(RuleProgram& p, MarkCell& a, MarkCell& b);
int setQuestionIntonation(RuleProgram& p, MarkCell& a, MarkCell& b);
int setYesNoQuestionType(RuleProgram& p);
int setExclamationType(RuleProgram& p, MarkCell& b);
int setSemicolonType(RuleProgram& p);
int setWindowSize(RuleProgram& p);
int setUnitEndIndex(RuleProgram& p);
int applyBreakTypeTones(RuleProgram& p, MarkCell& a);
int applyIntonationOverride(RuleProgram& p);
// 0 when the punctuation after m closes a quotation opened right before the phrase anchor.
int testQuotedSentence(RuleProgram& p, MarkCell& m);
// Inserts the phrase token a..b from phraseTemplate and the pause between c and d.
int insertPhraseToken(RuleProgram& p, MarkCell& a, MarkCell& b, MarkCell& c, MarkCell& d);
int insertBoundaryPause(RuleProgram& p, MarkCell& c, MarkCell& d);
// The pause that ends one empty step left of the boundary takes ms; a pause an annotation wrote keeps its own.
int setPauseDuration(RuleProgram& p, MarkCell& boundary, ShortCell& ms);
// Closes the break bookkeeping of a phrase: also run at the start of every chunk.
int advanceBreakState(RuleProgram& p);
int selectPhraseTemplate(RuleProgram& p, ShortCell& which);

}  // namespace miravel::tts
