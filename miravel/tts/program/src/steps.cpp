/*
 * Combines the runtime's mark, span and scan primitives into single steps for rules. Most of them
 * load marks into the program's span, then run one primitive that works on that span, so the marks
 * must be set first and whatever span was there before is overwritten. Steps that go through
 * failed() answer just 0 or 1, while the scan and goto steps pass on the primitive's own result.
 */
#include "miravel/tts/program/steps.h"

namespace miravel::tts {
namespace {

// Any nonzero result, negative ones included, becomes 1, so callers cannot tell kinds of failure
// apart.
int failed(int r) { return r != 0 ? 1 : 0; }

// Keeps the lowest eight bits as a value from 0 to 255: 0x134 becomes 0x34, and -1 becomes 255.
std::int32_t low8(std::int32_t x) { return x & 0xff; }

}  // namespace

int assignAndCommitStep(RuleRuntime& p, std::int32_t n, std::int32_t m, std::int32_t label, RuleValue& target,
                        RuleValue& source) {
  return assignAndCommit(p, n, m, low8(label), target, source);
}

int scanStepRightUntil(RuleRuntime& p, std::int32_t n, std::int32_t m, std::int32_t label, int stream, MarkCell& loop,
                       MarkCell& limit) {
  return scanStep(p, ScanStep::RightUntil, n, m, low8(label), low8(stream), loop, &limit);
}

int scanStepRightTokenUntil(RuleRuntime& p, std::int32_t n, std::int32_t m, std::int32_t label, int stream,
                            MarkCell& loop, MarkCell& limit) {
  return scanStep(p, ScanStep::RightTokenUntil, n, m, low8(label), low8(stream), loop, &limit);
}

int spanReplaceKeys(RuleProgram& p, int s, const MarkCell& a, const MarkCell& b, KeySeq keys) {
  setSpan(p, a, b);
  return failed(replaceKeys(p, s, keys));
}

int spanReplaceNumericKeys(RuleProgram& p, int s, const MarkCell& a, const MarkCell& b, KeySeq keys) {
  setSpan(p, a, b);
  return failed(replaceNumericKeys(p, s, keys));
}

int spanSetEnumField(RuleProgram& p, int s, int field, std::int32_t value, const MarkCell& a, const MarkCell& b) {
  setSpan(p, a, b);
  return failed(setEnumFieldInSpan(p, s, field, value, 0));
}

int spanInKeyList(RuleProgram& p, int s, const MarkCell& a, const MarkCell& b, int list) {
  setSpan(p, a, b);
  // The list number is cut to 16 bits, so -1 reaches the lookup as 65535.
  return failed(ruleSpanInKeyList(p, s, list & 0xffff));
}

void setSpanFromMarks(RuleProgram& p, const MarkCell& a, const MarkCell& b) {
  setSpanStartCopy(p, a);
  setSpanEnd(p, b);
}

// Answers 0 or 1 only; if the primitive's result has a sign, it is lost here and cannot be used
// for ordering.
int compareMarks(RuleProgram& p, const MarkCell& a, const MarkCell& b) {
  setSpanStartCopy(p, a);
  setSpanEnd(p, b);
  return failed(compareSpanMarks(p));
}

int spanDelete(RuleProgram& p, int s, const MarkCell& a, const MarkCell& b) {
  setSpan(p, a, b);
  return failed(deleteSpan(p, s, 0));
}

int markGotoStream(RuleProgram& p, const MarkCell& a, int s, Goto how) {
  setSpanStart(p, a);
  switch (how) {
    case Goto::Left: return gotoStreamLeft(p, s);
    case Goto::Right: return gotoStreamRight(p, s);
    case Goto::LeftStrict: return gotoStreamLeftStrict(p, s);
    case Goto::RightStrict: return gotoStreamRightStrict(p, s);
  }
  // Reached only when how holds none of the four values above.
  return 1;
}

// Nothing reports whether a sync was found: b is written in either case, from wherever the span
// start then stands.
void markToLastSync(RuleProgram& p, const MarkCell& a, int s, bool right, MarkCell& b) {
  setSpanStartCopy(p, a);
  if (right) spanStartToLastSyncRight(p, s);
  else spanStartToLastSyncLeft(p, s);
  storeSpanStart(p, b);
}

int markReturnToSpanStart(RuleProgram& p, const MarkCell& a) {
  setSpanStart(p, a);
  return returnToSpanStart(p);
}

// Stops at the first advance that fails and does not step back over tokens already passed. With n
// zero or negative it moves nothing and returns 0.
int skipTokens(RuleProgram& p, int n) {
  for (int i = 0; i < n; ++i)
    if (advanceToken(p) != 0) return 1;
  return 0;
}

}  // namespace miravel::tts
