// The primitives that compiled rule procedures call: operand and backtrack pushes, statements and loop
// steps; token editing in the span; tests, key matches and assignments.
//
// Result protocol: 0 success; nonzero failure (the procedure continues at resumeLabel()); 2 a step was
// taken (scan steps, commitIfEqual and loopTestBound have set the pending label themselves;
// commitStatement, assignAndCommit and loopAddAndTest return 2 for "run the loop body again"). Runtime
// errors leave through the error exit and do not return.
#pragma once

#include <cstdint>

#include "miravel/tts/runtime/runtime.h"

namespace miravel::tts {

constexpr int kStepTaken = 2;

// --- operand pushes ----------------------------------------------------------------------------------
void pushVariable(RuleRuntime& rt, RuleValue& v);
void pushEnumLiteral(RuleRuntime& rt, std::int32_t x);
void pushShortLiteral(RuleRuntime& rt, std::int32_t x);
void pushLongLiteral(RuleRuntime& rt, std::int32_t x);
int pushFieldValue(RuleRuntime& rt, int s, int f);
void popToVariable(RuleRuntime& rt, RuleValue& v);
void compareTopWithLiteral(RuleRuntime& rt, std::int32_t x);
int lastCompareDiffers(const RuleRuntime& rt);
int lastCompareEqual(const RuleRuntime& rt);

// --- backtrack pushes ------------------------------------------------------------------------------------
void pushLabelAt(RuleRuntime& rt, std::int32_t n);
void pushCutBarrier(RuleRuntime& rt);
void pushCutLabel(RuleRuntime& rt, std::int32_t n);
void pushCutLabelAt(RuleRuntime& rt, std::int32_t n);
void cutToFrame(RuleRuntime& rt);
void popCell(RuleRuntime& rt);

// --- statements and loops --------------------------------------------------------------------------------
void beginStatement(RuleRuntime& rt, std::int32_t n);
void setStatement(RuleRuntime& rt, std::int32_t n);
int commitStatement(RuleRuntime& rt, std::int32_t a, std::int32_t b, std::int32_t label);
int assignAndCommit(RuleRuntime& rt, std::int32_t a, std::int32_t b, std::int32_t label, RuleValue& x, RuleValue& y);
int commitIfEqual(RuleRuntime& rt, RuleValue& x, RuleValue& y);
int loopAddAndTest(RuleRuntime& rt, std::int32_t a, std::int32_t b, RuleValue& counter, RuleValue& limit,
                   RuleValue& step);
int loopTestBound(RuleRuntime& rt, RuleValue& counter, RuleValue& limit, RuleValue& step);

enum class ScanStep {
  Left,             // one cursor step left, over at most one token
  LeftUntil,        // as Left; ends on the limit node
  Right,            // over sync nodes, then over exactly one token
  RightUntil,       // one cursor step right; ends on the limit node
  RightToken,       // from before one token to before the next
  LeftTokenUntil,   // token to token leftwards, ending on the limit node
  RightTokenUntil,  // token to token rightwards, ending on the limit node
};
int ruleStartScan(RuleRuntime& rt, std::int32_t a, std::int32_t b, int s, MarkCell& m);
// One step of a scan loop over stream s from mark m (limit mark e for the Until forms): 1 when the
// start node is not in s, 0 at the end of the loop, 2 when the step was taken (m moved, pending label set).
int scanStep(RuleRuntime& rt, ScanStep kind, std::int32_t a, std::int32_t b, std::int32_t label, int s, MarkCell& m,
             MarkCell* e = nullptr);

// --- token editing in the span -----------------------------------------------------------------------------
int deleteSpan(RuleRuntime& rt, int s, int mode);
int setFieldInSpan(RuleRuntime& rt, int s, int f, RuleValue& x, int mode);
int setEnumFieldInSpan(RuleRuntime& rt, int s, int f, std::int32_t v, int mode);
int setShortFieldInSpan(RuleRuntime& rt, int s, int f, std::int32_t v, int mode);
int insertValueToken(RuleRuntime& rt, int s, RuleValue& x, int mode);
int replaceKeys(RuleRuntime& rt, int s, int n, const std::uint8_t* list, int mode);
int replaceNumericKeys(RuleRuntime& rt, int s, int n, const std::uint8_t* list, int mode);
int scaleSpanKeys(RuleRuntime& rt, int s, RuleValue& x, int mode);
void insertKeysAtEnd(RuleRuntime& rt, int s, int n, const std::uint8_t* list, bool bindAll);
void insertKeysAtStart(RuleRuntime& rt, int s, int n, const std::uint8_t* list, bool bindAll);
void insertValueTokenAtEnd(RuleRuntime& rt, int s, RuleValue& x, bool bindAll);
void removeSpanStartBoundary(RuleRuntime& rt, int s);
void resetSpanStreams(RuleRuntime& rt, int n, const std::uint8_t* list);

// Typed key lists: a type byte, then the values.
constexpr std::uint8_t kTypedEnum8 = 199;
constexpr std::uint8_t kTypedEnum16 = 200;
constexpr std::uint8_t kTypedLong = 201;
constexpr std::uint8_t kTypedShort = 202;

// --- tests, key matches and assignments ----------------------------------------------------------------
int testEqual(RuleRuntime& rt);
int testNotEqual(RuleRuntime& rt);
int testLess(RuleRuntime& rt);
int testLessOrEqual(RuleRuntime& rt);
int testGreater(RuleRuntime& rt);
int testGreaterOrEqual(RuleRuntime& rt);
int testVariableEqual(RuleRuntime& rt, RuleValue& x, std::int32_t n);
int testVariableNotEqual(RuleRuntime& rt, RuleValue& x, std::int32_t n);
int testVariableLess(RuleRuntime& rt, RuleValue& x, std::int32_t n);
int testVariableLessOrEqual(RuleRuntime& rt, RuleValue& x, std::int32_t n);
int testVariableGreater(RuleRuntime& rt, RuleValue& x, std::int32_t n);
void compareValues(RuleRuntime& rt, RuleValue& x, RuleValue& y);
int testValuesDiffer(RuleRuntime& rt, RuleValue& x, RuleValue& y);
int testField(RuleRuntime& rt, int s, int f, std::int32_t v);
int matchKeys(RuleRuntime& rt, int s, int n, const std::uint8_t* keys);
int matchNumericKeys(RuleRuntime& rt, int s, int n, const std::uint8_t* list);
void assignValue(RuleRuntime& rt, RuleValue& x, RuleValue& y);
void assignVariable(RuleRuntime& rt, RuleValue& v, std::int32_t n);
void releaseValue(RuleRuntime& rt, RuleValue& x);
void initTokenData(RuleRuntime& rt, RecordCell& v, std::int32_t key);
int storeTokenInVariable(RuleRuntime& rt, RuleValue& x);
// m := the cursor node (saved first while the undo flag is set).
void storeCursor(RuleRuntime& rt, MarkCell& m);
// m := the node of n (saved first while the undo flag is set).
void assignMark(RuleRuntime& rt, MarkCell& m, const MarkCell& n);

// --- stream queries and free streams -----------------------------------------------------------------------
int streamCount(const RuleRuntime& rt);
const char* streamName(const RuleRuntime& rt, int s);
int streamAcceptsText(const RuleRuntime& rt, int s);
int streamIsTime(const RuleRuntime& rt, int s);
int streamKeyIsEnum(const RuleRuntime& rt, int s, int f);
// 1 when the named file exists and its size can be read; 0 for a null or empty name.
int nameIsValidFile(const char* name);
// Makes exactly the listed streams free (numbers outside the program's streams are ignored). Returns 0.
int setTouchedStreams(RuleRuntime& rt, int count, const int* streams);

// Decodes a two-byte sign-magnitude value (sign in the top bit of the first byte).
std::int16_t decodeSignMagnitude16(const std::uint8_t* p);
std::int32_t decodeSignMagnitude32(const std::uint8_t* p);

}  // namespace miravel::tts
