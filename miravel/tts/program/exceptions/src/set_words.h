// The words around a match of the homograph and context-word sets (4 and 5): the word itself, the words
// before and after it, the letters around the matched part, and the entry both sets share.
#pragma once

#include <string>
#include <string_view>

#include "miravel/tts/program/program.h"
#include "miravel/tts/program/word.h"
#include "rule_set_frame.h"

namespace miravel::tts::sets {

// Looks the span up in set `set`; in probe mode succeeds at once; otherwise lets `copy` put the arguments
// into the match marks and jumps to the rule.
template <class Copy>
int runWordSet(RuleProgram& p, int set, const ruletexts::RuleTable& table, MarkCell& start, MarkCell& end,
               Copy&& copy) {
  return runProcedure(p, [&](RuleFrame&) {
    ruletexts::SetCall c{p, start, end};
    c.rule = sets::lookupRule(p, set, start, end);
    if (c.rule == 0) return kProcFailure;
    if (sets::probeMode(p)) return kProcSuccess;
    copy();
    return sets::runRule(c, table);
  });
}

// The node of the word stream at or left of (right of) n along the chart.
SyncNode* wordNodeLeft(SyncNode* n);
SyncNode* wordNodeRight(SyncNode* n);

// The word token that ends at or before (starts at or after) the mark's position; no word when there is
// none.
Word wordBefore(RuleProgram& p, const MarkCell& at);
Word wordAfter(RuleProgram& p, const MarkCell& at);
// matchWordStartMark .. matchWordEndMark, the preceding word and the next word.
Word theWord(RuleProgram& p);
Word precedingWord(RuleProgram& p);
Word nextWord(RuleProgram& p);

// The letters from matchEndMark to the word's end ("" when the match ends at the word end).
std::string restOfWord(RuleProgram& p);
// The inp characters right after matchEndMark (continuing past the word), right before matchStartMark.
bool followedBy(RuleProgram& p, std::string_view characters);
bool precededBy(RuleProgram& p, std::string_view characters);
// The match starts at the word start / ends at the word end.
bool matchStartsWord(RuleProgram& p);
bool matchEndsWord(RuleProgram& p);
// The intonation phrase that starts at phraseStartMark is a question.
bool phraseIsQuestion(RuleProgram& p);
// Stores a stress pattern for the word.
void storePattern(RuleProgram& p, std::int32_t pattern);
// The match's first letter is written in upper case.
bool matchBeginsUpper(RuleProgram& p);
// The letters `letters` stand right before the match and begin the word (un|wind, im|mobile).
bool wordBeginsBeforeMatch(RuleProgram& p, std::string_view letters);
// The morph token that starts where the match ends, or null.
TokenNode* morphAfterMatch(RuleProgram& p);
// The word without a final apostrophe and the letters after it (actor's -> actor).
Word withoutApostropheEnding(RuleProgram& p, const Word& w);
// The letters of the word from the match start to the word's end.
std::string fromMatchOn(RuleProgram& p);

}  // namespace miravel::tts::sets
