// Chained steps that rule procedures keep using: a span set from two marks and then edited, tested or
// looked up; the cursor put at a mark on a stream; a mark moved to the last sync node of a stream; a
// few tokens skipped. Each is one function with its constant parts as operands, e.g.
//     spanReplaceKeys(p, kStreamPhone, p.mark13, p.mark14, dat.count, dat.data())
// stands for "span mark13..mark14, then replace the phone keys with d a t".
#pragma once

#include <initializer_list>

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// setSpan(a, b), then the edit, test or lookup: 0 when it held, 1 when it failed.
int spanReplaceKeys(RuleProgram& p, int s, const MarkCell& a, const MarkCell& b, int n, const std::uint8_t* keys);
int spanReplaceNumericKeys(RuleProgram& p, int s, const MarkCell& a, const MarkCell& b, int n,
                           const std::uint8_t* keys);
int spanSetEnumField(RuleProgram& p, int s, int field, std::int32_t value, const MarkCell& a, const MarkCell& b);
int spanInKeyList(RuleProgram& p, int s, const MarkCell& a, const MarkCell& b, int list);
int spanDelete(RuleProgram& p, int s, const MarkCell& a, const MarkCell& b);

// Compares the positions of two marks; read the outcome with lastCompareEqual / lastCompareDiffers.
void compareMarks(RuleProgram& p, const MarkCell& a, const MarkCell& b);

enum class Goto { Left, Right, LeftStrict, RightStrict };
// setSpanStart(a), then the cursor onto stream s in the given direction: 0 when it is there.
int markGotoStream(RuleProgram& p, const MarkCell& a, int s, Goto how);
// b := a moved to the last sync node to its left or right on s.
void markToLastSync(RuleProgram& p, const MarkCell& a, int s, bool right, MarkCell& b);
// setSpanStart(a), then back to the span start: 0 when reached without passing a token.
int markReturnToSpanStart(RuleProgram& p, const MarkCell& a);

// Advances over up to n tokens: 0 when all were passed, 1 at the first that could not be.
int skipTokens(RuleProgram& p, int n);
// Declares local marks without position, in order.
int declareLocalMarks(RuleProgram& p, std::initializer_list<MarkCell*> marks);

}  // namespace miravel::tts
