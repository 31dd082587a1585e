// The steps of the English rule program: each family of steps is one function with its constant parts
// (stream, field, value, label, key sequence, program marks) as operands, followed by what the caller
// passes on. A step's name spells its family and constants; its call here follows from it:
//
//   step                                    call
//   matchKeys_inp_which                     matchKeys(p, kStreamInp, pool::letters("which"))
//   spanReplaceKeys_inp_to (marks a, b)     spanReplaceKeys(p, kStreamInp, a, b, pool::letters("to"))
//   spanReplaceKeys_mark13_mark14_inp_one   spanReplaceKeys<&Vars::matchStartMark, &Vars::matchEndMark>(
//                                               p, kStreamInp, pool::letters("one"))
//   insertKeysAtEnd_inp_Space               insertKeysAtEnd(p, kStreamInp, pool::typedLetters(" "))
//   findSync_261_word                       findSync(p, 261, pool::streams("word"))
//   testField_phone_class_vow               testField(p, kStreamPhone, 1, 1)
//
// Families that are one primitive with constant operands are that primitive, called with them:
// pushLabel_N, pushCutLabel_N, pushLabelAt_N, pushCutLabelAt_N, beginStatement_N, setStatement_N,
// pushShortLiteral_N, pushEnumLiteral_N, gotoStream{Left,Right}{,Strict}_S, removeSpanStartBoundary_S,
// deleteSpan_S (mode 0), setSpan_A_B, setSpanStart_A, setSpanStartCopy_A, spanStartToLastSync{Left,Right}_S,
// spanStartToLastSyncRightChecked_S, setEnumFieldInSpan_S_F_V (mode 0), setFieldInSpan_S_F and
// setFieldInSpan_S_F_shortK (mode 0), insertValueToken_S (mode 0), pushFieldValue_S_F, testField_S_F_V,
// and pushSyncLabel_N, which is the runtime's pushSyncLabelAt(p, N, a). Key sequences and stream lists
// go through the KeySeq forms below, which pass the constant's bytes with its length.
//
// Chains make their calls in order and keep nothing between them. Those whose marks the caller passes
// on report 1 when their last call failed, else 0; those whose marks are program variables named in the
// step (template arguments) pass the last call's result on unchanged.
#pragma once

#include <cstdint>

#include "miravel/tts/program/key_pool.h"
#include "miravel/tts/program/program.h"
#include "miravel/tts/runtime/lookup.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts {

using Vars = RuleVariables;
using MarkVar = MarkCell Vars::*;

// --- key sequences and stream lists from the pool ---------------------------------------------------
inline int matchKeys(RuleRuntime& p, int s, KeySeq q) { return matchKeys(p, s, q.length, q.data); }
inline int matchNumericKeys(RuleRuntime& p, int s, KeySeq q) { return matchNumericKeys(p, s, q.length, q.data); }
inline int replaceKeys(RuleRuntime& p, int s, KeySeq q) { return replaceKeys(p, s, q.length, q.data, 0); }
// replaceNumericKeys_Ms_none_f205 is replaceNumericKeys(p, kStreamMs, pool::numbers(""), 205).
inline int replaceNumericKeys(RuleRuntime& p, int s, KeySeq q, int mode = 0) {
  return replaceNumericKeys(p, s, q.length, q.data, mode);
}
// Typed sequences: a kind byte, then the keys; the kind byte alone inserts no token.
inline void insertKeysAtEnd(RuleRuntime& p, int s, KeySeq q) { insertKeysAtEnd(p, s, q.length, q.data, false); }
inline void insertKeysAtStart(RuleRuntime& p, int s, KeySeq q) { insertKeysAtStart(p, s, q.length, q.data, false); }
// selectStreams_S and selectStreams_none: the list's count and streams (0 and none switch the guard off).
inline void selectStreams(RuleRuntime& p, KeySeq list) { selectStreams(p, list.length, list.data); }
// resetSpanStreams_all: resetSpanStreams(p, pool::streams("all")).
inline void resetSpanStreams(RuleRuntime& p, KeySeq list) { resetSpanStreams(p, list.length, list.data); }
inline int findSync(RuleRuntime& p, std::int32_t label, KeySeq list) {
  return findSync(p, label, list.length, list.data);
}

// The copy form of setSpanStart: the same operation.
inline void setSpanStartCopy(RuleRuntime& p, const MarkCell& m) { setSpanStart(p, m); }

// --- loops ---------------------------------------------------------------------------------------------
// assignAndCommit_N_M, scanStepRightUntil_N_M, scanStepRightTokenUntil_N_M: the label and the stream
// the caller passes are cut to their low 8 bits (the procedures pass labels below 256).
int assignAndCommitStep(RuleRuntime& p, std::int32_t n, std::int32_t m, std::int32_t label, RuleValue& target,
                        RuleValue& source);
int scanStepRightUntil(RuleRuntime& p, std::int32_t n, std::int32_t m, std::int32_t label, int stream, MarkCell& loop,
                       MarkCell& limit);
int scanStepRightTokenUntil(RuleRuntime& p, std::int32_t n, std::int32_t m, std::int32_t label, int stream,
                            MarkCell& loop, MarkCell& limit);

// --- parameters and locals -------------------------------------------------------------------------------
template <class Cell>
inline constexpr std::int16_t kParamKind = 0;
template <>
inline constexpr std::int16_t kParamKind<ShortCell> = kKindShort;
template <>
inline constexpr std::int16_t kParamKind<LongCell> = kKindLong;
template <>
inline constexpr std::int16_t kParamKind<MarkCell> = kKindPosition;

// bindParams_T: binds each (local, argument) pair with the kind of the local's cell, every pair even
// after one failed; the result is the last binding's.
template <class Local, class... Rest>
int bindParams(RuleRuntime& p, Local& local, RuleValue& argument, Rest&... rest) {
  static_assert(kParamKind<Local> != 0, "a parameter is a ShortCell, LongCell or MarkCell");
  int r = ruleBindParameter(p, local, argument, kParamKind<Local>);
  if constexpr (sizeof...(Rest) == 0) return r;
  else return bindParams(p, rest...);
}

// declareLocalMarks_N: declares each mark without position, in order; the last declaration's result.
template <class... Marks>
int declareLocalMarks(RuleRuntime& p, MarkCell& first, Marks&... rest) {
  int r = ruleDeclareLocalMark(p, first);
  ((r = ruleDeclareLocalMark(p, rest)), ...);
  return r;
}

// --- span chains with the caller's marks: 1 when the last call failed, else 0 -----------------------------
int spanReplaceKeys(RuleProgram& p, int s, const MarkCell& a, const MarkCell& b, KeySeq keys);
int spanReplaceNumericKeys(RuleProgram& p, int s, const MarkCell& a, const MarkCell& b, KeySeq keys);
int spanSetEnumField(RuleProgram& p, int s, int field, std::int32_t value, const MarkCell& a, const MarkCell& b);
int spanInKeyList(RuleProgram& p, int s, const MarkCell& a, const MarkCell& b, int list);
// setSpanFromMarks: the span from a to b.
void setSpanFromMarks(RuleProgram& p, const MarkCell& a, const MarkCell& b);
// compareMarks: 0 or 1 from compareSpanMarks (which cannot fail); read the comparison itself with
// lastCompareEqual / lastCompareDiffers.
int compareMarks(RuleProgram& p, const MarkCell& a, const MarkCell& b);

// --- span chains with program marks named in the step: the last call's result -----------------------------
template <MarkVar A, MarkVar B>
int spanReplaceKeys(RuleProgram& p, int s, KeySeq keys) {
  setSpan(p, p.*A, p.*B);
  return replaceKeys(p, s, keys);
}

template <MarkVar A, MarkVar B>
int spanSetEnumField(RuleProgram& p, int s, int field, std::int32_t value) {
  setSpan(p, p.*A, p.*B);
  return setEnumFieldInSpan(p, s, field, value, 0);
}

template <MarkVar A, MarkVar B>
int spanInKeyList(RuleProgram& p, int s, int list) {
  setSpan(p, p.*A, p.*B);
  return ruleSpanInKeyList(p, s, list & 0xffff);
}

template <MarkVar A, MarkVar B>
int compareMarks(RuleProgram& p) {
  setSpanStartCopy(p, p.*A);
  setSpanEnd(p, p.*B);
  return compareSpanMarks(p);
}

// --- cursor chains ---------------------------------------------------------------------------------------
enum class Goto { Left, Right, LeftStrict, RightStrict };
// markGotoStream{Left,Right}{,Strict}_S and _A_S: setSpanStart(a), then the cursor onto stream s in the
// given direction: the goto's result.
int markGotoStream(RuleProgram& p, const MarkCell& a, int s, Goto how);
// markToLastSync{Left,Right}_S: b := a moved over the sync nodes of s next to it, to the left or right.
// b is stored even where there was nothing to move over.
void markToLastSync(RuleProgram& p, const MarkCell& a, int s, bool right, MarkCell& b);
// markReturnToSpanStart: setSpanStart(a), then back to the span start: returnToSpanStart's result.
int markReturnToSpanStart(RuleProgram& p, const MarkCell& a);

// skipThreeTokens, skipTwoTokens: advances over up to n tokens: 0 when all were passed, 1 at the first
// that could not be (the tokens already passed stay passed).
int skipTokens(RuleProgram& p, int n);
inline int skipThreeTokens(RuleProgram& p) { return skipTokens(p, 3); }
inline int skipTwoTokens(RuleProgram& p) { return skipTokens(p, 2); }

// Deletes the tokens of s from a to b: 0 when done, 1 when the span could not be prepared.
int spanDelete(RuleProgram& p, int s, const MarkCell& a, const MarkCell& b);

}  // namespace miravel::tts
