// Shared input and word procedures of the text rules: digit values of inp characters, counting and
// stepping over characters, a word boundary, deleting and comparing inp spans, a stressed word, a
// capitalised word, phonetic input. Rule procedures: 0 succeeded, 94 failed; out-arguments are written
// back at the end.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// value := 0 .. 9 when the inp record is a digit "0" .. "9".
int digitTokenValue(RuleProgram& p, RecordCell& token, ShortCell& value);
// value := the digit just left of m.
int digitBeforeMark(RuleProgram& p, MarkCell& m, ShortCell& value);
// n := the decimal value of the digits from start to end; saturates at 2^31 - 1.
int parseDigitString(RuleProgram& p, MarkCell& start, MarkCell& end, LongCell& n);
// n := the number of inp tokens from a to b.
int countCharacters(RuleProgram& p, MarkCell& a, MarkCell& b, ShortCell& n);
// Adds the number of inp tokens from a to b (each moved to the last inp sync node on its right) to n.
int countCharactersInSpan(RuleProgram& p, MarkCell& a, MarkCell& b, ShortCell& n);
// b := the position n inp tokens right of a (fewer when the stream ends first); b unchanged for n <= 0.
int advanceCharacters(RuleProgram& p, MarkCell& a, MarkCell& b, ShortCell& n);
// Inserts Space and GAP at m unless m is the chart start or a space stands next to it.
int insertBoundaryBeforeWord(RuleProgram& p, MarkCell& m);
// Deletes the inp tokens from a to b, then takes a (deleteInputSpanFromEnd: b) out of the inp stream.
int deleteInputSpan(RuleProgram& p, MarkCell& a, MarkCell& b);
int deleteInputSpanFromEnd(RuleProgram& p, MarkCell& a, MarkCell& b);
// 0 when the two inp spans hold the same characters (upper and lower case differ).
int compareSpanLetters(RuleProgram& p, MarkCell& firstStart, MarkCell& firstEnd, MarkCell& secondStart,
                       MarkCell& secondEnd);
// The word right of a is annotated stressed: str, or str_acc when it was acc.
int markWordStressed(RuleProgram& p, MarkCell& a, MarkCell& b);
// 0 when an upper-case letter followed by a lower-case one starts at m, not at the phrase anchor, not right
// after an opening quote; after an apostrophe only in modules 3 and 5.
int testCapitalizedWord(RuleProgram& p, MarkCell& m);
// 0 when "`" and "[" follow m.
int testPhoneticInputStart(RuleProgram& p, MarkCell& m);

}  // namespace miravel::tts
