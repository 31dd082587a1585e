/*
 * Checks the backtrack stack, the procedure frames, the operand stack and the typed values. Labels
 * mark places to resume; ruleBacktrack undoes saved positions and values from the top down until
 * it meets a label, and returns that label or -1. runProcedure opens a frame, and when it ends the
 * caller's cursor, span, stream selection and stacks are as before. A failure that is merely
 * returned goes to the direct caller, which may backtrack, while a runtime error sets the error
 * flag and ends every open procedure at once.
 */
#include <cstring>

#include "fixture.h"

namespace miravel::tts::test {
namespace {

using StackTest = RuntimeTest;

TEST_F(StackTest, PendingLabelIsTakenBeforeAnyBacktracking) {
  pushLabel(p, 7);
  p.pendingLabel = 3;
  // The pending label is used up by this call and the stack is left untouched, so the second call
  // still finds 7.
  EXPECT_EQ(ruleBacktrack(p, 0), 3);
  EXPECT_EQ(stackTopType(p), kCellLabel);
  EXPECT_EQ(ruleBacktrack(p, 0), 7);
}

TEST_F(StackTest, CutDiscardsTheLabelsAboveItsBarrierButRestoresTheCursor) {
  ChartBuilder b(p);
  b.add("phone", "^ d A a B t $");
  ASSERT_TRUE(b.build()) << b.error();
  // Pushed before the barrier, so this is the alternative that outlives the cut.
  pushLabel(p, 4);
  cursor() = Cursor{b.node("A"), kStreamPhone, kRight, 0};
  pushBarrier(p);
  pushLabel(p, 5);
  pushPosition(p);
  cursor().node = b.node("B");
  pushLabel(p, 6);
  // The cut drops labels 6 and 5 as choices, but the position saved between them is still applied
  // on the way down. Without that, label 4 would resume with the cursor at B.
  pushCut(p);
  EXPECT_EQ(ruleBacktrack(p, 0), 4);  // 6, 5 and the barrier are gone
  EXPECT_EQ(cursor().node, b.node("A"));
  EXPECT_TRUE(stackAtBase(p));
}

TEST_F(StackTest, PositionAboveALabelRestoresTheCursorFirst) {
  cursor() = Cursor{start(), kStreamWord, kLeft, 1};
  pushLabel(p, 9);
  pushPosition(p);
  // Changes all four parts of the cursor, so that each check below shows a value that was really
  // restored.
  cursor() = Cursor{end(), kStreamPhone, kRight, 0};
  EXPECT_EQ(ruleBacktrack(p, 0), 9);
  EXPECT_EQ(cursor().node, start());
  EXPECT_EQ(cursor().stream, kStreamWord);
  EXPECT_EQ(cursor().direction, kLeft);
  EXPECT_EQ(cursor().firstStep, 1);
}

TEST_F(StackTest, SavedValuesComeBackExactly) {
  pushLabel(p, 1);
  p.wordStressLevel.value = 12;
  // Never saved. It must keep its 99, which shows that restoring the short value writes no more
  // than that cell.
  p.wordStress.value = 99;
  ruleSaveValue(p, p.wordStressLevel);
  p.wordStressLevel.value = -5;
  std::memset(p.wordTemplate.rec, 0x5a, sizeof p.wordTemplate.rec);
  ruleSaveValue(p, p.wordTemplate);
  // Clears just the 16 bytes the word record uses. Byte 15 has to come back from the stack, while
  // byte 16 was left at 0x5a all along.
  std::memset(p.wordTemplate.rec, 0, 16);
  EXPECT_EQ(ruleBacktrack(p, 0), 1);
  EXPECT_EQ(p.wordStressLevel.value, 12);
  EXPECT_EQ(p.wordStress.value, 99);
  EXPECT_EQ(p.wordTemplate.rec[15], 0x5a);  // the word record is 16 bytes
  EXPECT_EQ(p.wordTemplate.rec[16], 0x5a);  // bytes beyond it were never touched
}

TEST_F(StackTest, ErrorFlagStopsBacktracking) {
  pushLabel(p, 1);
  ruleSetError(p);
  // While the error flag is set no label is handed out, but none is lost either: label 1 is still
  // there once the flag is cleared.
  EXPECT_EQ(ruleBacktrack(p, 0), -1);
  ruleClearError(p);
  EXPECT_EQ(ruleBacktrack(p, 0), 1);
}

TEST_F(StackTest, SyncLabelRetriesAtTheNextSyncNode) {
  ChartBuilder b(p);
  b.add("phone", "^ () A () B d $");
  ASSERT_TRUE(b.build()) << b.error();
  cursor() = Cursor{start(), kStreamPhone, kRight, 0};
  const std::uint8_t list[] = {kStreamPhone};
  // Succeeds at the start node and leaves label 11 as a way to try again. Backtracking to it moves
  // the cursor on to A before the label is returned, so the rule resumes at the next candidate.
  ASSERT_EQ(findSync(p, 11, 1, list), 0);
  EXPECT_EQ(ruleBacktrack(p, 0), 11);
  EXPECT_EQ(cursor().node, b.node("A"));
}

// --- frames and the error exit ---------------------------------------------------------------------

struct Trace {
  // Counts the statements reached after the abort, in the procedure that raised it and in its
  // callers. It must stay 0.
  int afterError = 0;
};

// Disturbs the cursor node and the span start before aborting, so that unwinding this frame has
// something to restore. The two callers disturb other parts in the same way.
int innermost(RuleProgram& p, Trace& t) {
  return runProcedure(p, [&](RuleFrame&) {
    p.cursorBlock->cursor.node = p.work->chartEnd;
    p.spanStart.offset = 33;
    ruleAbort(p);
    ++t.afterError;  // never reached
    return kProcSuccess;
  });
}

int middle(RuleProgram& p, Trace& t) {
  return runProcedure(p, [&](RuleFrame&) {
    p.cursorBlock->cursor.stream = kStreamMs;
    p.spanEnd.offset = 22;
    innermost(p, t);
    ++t.afterError;
    return kProcSuccess;
  });
}

int outer(RuleProgram& p, Trace& t, Cursor& seenAfterMiddle) {
  return runProcedure(p, [&](RuleFrame&) {
    p.cursorBlock->cursor.direction = kLeft;
    pushLabel(p, 5);
    middle(p, t);
    // Written only if middle returns, which an error further down prevents.
    seenAfterMiddle = p.cursorBlock->cursor;
    ++t.afterError;
    return kProcSuccess;
  });
}

TEST_F(StackTest, ErrorThreeProceduresDeepUnwindsEveryFrame) {
  cursor() = Cursor{start(), kStreamPhone, kRight, 1};
  p.spanStart.offset = 1;
  p.spanEnd.offset = 2;
  Trace t;
  Cursor seen;
  // The error is not handed from one procedure to the next. No caller gets to see its inner call
  // return, and the failure shows up at the outermost runProcedure.
  EXPECT_EQ(outer(p, t, seen), kProcFailure);
  EXPECT_TRUE(ruleHasError(p));
  EXPECT_EQ(t.afterError, 0);
  EXPECT_EQ(cursor().node, start());
  EXPECT_EQ(cursor().stream, kStreamPhone);
  EXPECT_EQ(cursor().direction, kRight);
  EXPECT_EQ(p.spanStart.offset, 1);
  EXPECT_EQ(p.spanEnd.offset, 2);
  EXPECT_TRUE(stackAtBase(p));
  EXPECT_EQ(p.cursorBlock->currentFrame, nullptr);
  EXPECT_EQ(p.cursorBlock->localCount, 0);
}

TEST_F(StackTest, SuccessfulProcedureHandsBackTheCallersState) {
  cursor() = Cursor{start(), kStreamWord, kRight, 1};
  p.cursorBlock->compare = -1;
  const std::uint8_t set[] = {kStreamWord};
  selectStreams(p, 1, set);
  // The address is kept as well as the contents, because the caller's own list must be in force
  // again after the procedure has selected another set.
  std::uint8_t* list = p.setList;
  int r = runProcedure(p, [&](RuleFrame&) {
    cursor() = Cursor{end(), kStreamMs, kLeft, 0};
    p.cursorBlock->compare = 1;
    const std::uint8_t inner[] = {kStreamPhone, kStreamMs};
    selectStreams(p, 2, inner);
    // This label, and the operand pushed further down, are left behind on purpose. Closing the
    // frame has to drop both, as the checks on the two stacks confirm.
    pushLabel(p, 3);
    ShortCell x;
    x.value = 4;
    ValueRef r;
    ruleResolveValue(p, r, x);
    rulePushValue(p, r);
    return kProcSuccess;
  });
  EXPECT_EQ(r, kProcSuccess);
  EXPECT_FALSE(ruleHasError(p));
  EXPECT_EQ(cursor().node, start());
  EXPECT_EQ(cursor().stream, kStreamWord);
  EXPECT_EQ(p.cursorBlock->compare, -1);
  EXPECT_EQ(p.cursorBlock->setSize, 1);
  EXPECT_EQ(p.setList, list);
  EXPECT_EQ(p.setList[0], kStreamWord);
  EXPECT_EQ(p.work->operandIndex, -1);
  EXPECT_TRUE(stackAtBase(p));
}

TEST_F(StackTest, FailureWithoutErrorLetsTheCallerBacktrack) {
  // Neither a label nor the -1 for none, so it shows whether the failure branch ran.
  int label = -2;
  int r = runProcedure(p, [&](RuleFrame& f) {
    pushLabel(p, 8);
    int inner = runProcedure(p, [&](RuleFrame& g) {
      pushLabel(p, 1);
      // Uses up label 1, the inner procedure's only alternative. resumeLabel then stops at that
      // frame with -1 and does not go on to label 8, which belongs to the caller.
      ruleBacktrack(p, 0);
      return resumeLabel(p, g.cuts) == -1 ? kProcFailure : kProcSuccess;  // no alternative left
    });
    if (inner == kProcFailure) label = resumeLabel(p, f.cuts);
    return kProcSuccess;
  });
  EXPECT_EQ(r, kProcSuccess);
  EXPECT_EQ(label, 8);
  EXPECT_FALSE(ruleHasError(p));
}

TEST_F(StackTest, BacktrackStackOverflowIsARuntimeError) {
  int pushed = 0;
  int r = runProcedure(p, [&](RuleFrame&) {
    // Nothing in the loop ends it. The push that no longer fits raises the error, and that unwinds
    // the procedure.
    for (;;) {
      pushLabel(p, 1);
      ++pushed;
    }
    return kProcSuccess;
  });
  EXPECT_EQ(r, kProcFailure);
  EXPECT_TRUE(ruleHasError(p));
  EXPECT_GT(pushed, 900);
  // At 8 bytes for each label, the pushes that went through must fit into the stack, so the
  // overflow was caught before anything was written past its end.
  EXPECT_LE(pushed * 8, kBacktrackStackBytes);
  EXPECT_TRUE(stackAtBase(p));
}

TEST_F(StackTest, OperandStackHoldsFiveCells) {
  int r = runProcedure(p, [&](RuleFrame&) {
    ShortCell a;
    a.value = 3;
    LongCell b;
    b.value = 70000;
    ValueRef ra, rb, out;
    ruleResolveValue(p, ra, a);
    ruleResolveValue(p, rb, b);
    rulePushValue(p, ra);
    rulePushValue(p, rb);
    // Values come back last in, first out, and keep their kind: the long 70000 first, then the
    // short 3.
    rulePopValue(p, out);
    EXPECT_EQ(out.kind, kKindLong);
    EXPECT_EQ(valueAsLong(out), 70000);
    rulePopValue(p, out);
    EXPECT_EQ(out.kind, kKindShort);
    EXPECT_EQ(valueAsLong(out), 3);
    // The two operands from above have been popped, so these five fill the stack exactly and the
    // next push has to fail.
    for (int i = 0; i < 5; ++i) rulePushValue(p, ra);
    rulePushValue(p, ra);  // the sixth
    ADD_FAILURE() << "a sixth operand was accepted";
    return kProcSuccess;
  });
  EXPECT_EQ(r, kProcFailure);
  EXPECT_TRUE(ruleHasError(p));
  EXPECT_EQ(p.work->operandIndex, -1);
}

TEST_F(StackTest, PoppingAnEmptyOperandStackIsARuntimeError) {
  int r = runProcedure(p, [&](RuleFrame&) {
    ValueRef out;
    rulePopValue(p, out);
    return kProcSuccess;
  });
  EXPECT_EQ(r, kProcFailure);
  EXPECT_TRUE(ruleHasError(p));
}

TEST_F(StackTest, FullFrameLocalStackRefusesANewFrame) {
  MarkCell locals[kFrameLocalCapacity];
  // Fills the local stack outside any procedure. After that a further local is refused with 0, and
  // so is a new frame.
  for (MarkCell& m : locals) ASSERT_EQ(ruleDeclareLocalMark(p, m), 1);
  MarkCell extra;
  EXPECT_EQ(ruleDeclareLocalMark(p, extra), 0);
  EXPECT_EQ(runProcedure(p, [&](RuleFrame&) { return kProcSuccess; }), kProcFailure);
  // A refused frame is an ordinary failure, so the result alone does not tell it from other
  // failures, and the error flag stays clear.
  EXPECT_FALSE(ruleHasError(p));
  EXPECT_TRUE(stackAtBase(p));
}

TEST_F(StackTest, BindParameterConvertsNumbers) {
  LongCell big;
  big.value = 70000;
  ShortCell local16;
  // Narrowing keeps the low 16 bits, 70000 - 65536 = 4464, and still counts as success.
  EXPECT_EQ(ruleBindParameter(p, local16, big, kKindShort), 0);
  EXPECT_EQ(local16.value, 4464);
  ShortCell small;
  small.value = -2;
  LongCell local32;
  EXPECT_EQ(ruleBindParameter(p, local32, small, kKindLong), 0);
  EXPECT_EQ(local32.value, -2);
  RecordCell word(kStreamWord);
  fieldSet(p.stream(kStreamWord), 7, word.rec, -3);
  word.field = 7;  // stress_level
  EXPECT_EQ(ruleBindParameter(p, local32, word, kKindLong), 0);
  EXPECT_EQ(local32.value, -3);
  EXPECT_EQ(word.field, -1);
  // The field selection was used up by the binding before, so this offers a whole record where a
  // byte enumeration is wanted, and it is refused with 1.
  EXPECT_EQ(ruleBindParameter(p, local16, word, kKindEnum8), 1);
}

// --- typed values ------------------------------------------------------------------------------------

struct CompareCase {
  std::int16_t kindA;
  std::int32_t a;
  std::int16_t kindB;
  std::int32_t b;
  // 42 is the value the test puts in beforehand, so it stands for a pair of kinds that ruleCompare
  // leaves undecided.
  int expected;
};

class CompareTest : public RuntimeTest, public ::testing::WithParamInterface<CompareCase> {};

TEST_P(CompareTest, ComparesByKind) {
  const CompareCase& c = GetParam();
  std::uint8_t a[4], b[4];
  // Copies as many bytes as the kind is wide, which on a little-endian machine are the low ones.
  // 65535 stored as a short is therefore 0xFFFF and reads back as -1.
  auto put = [](std::uint8_t* dst, std::int16_t kind, std::int32_t v) { std::memcpy(dst, &v, fieldWidth(kind)); };
  put(a, c.kindA, c.a);
  put(b, c.kindB, c.b);
  p.cursorBlock->compare = 42;
  ruleCompare(p, {a, c.kindA, 0}, {b, c.kindB, 0});
  EXPECT_EQ(p.cursorBlock->compare, c.expected);
}

// Numbers of different widths can be compared, but a number and an enumeration cannot. Byte
// enumerations are unsigned: if they were signed, 200 would read as -56 and rank below 100.
INSTANTIATE_TEST_SUITE_P(Kinds, CompareTest,
                         ::testing::Values(CompareCase{kKindLong, -1, kKindShort, 65535, 0},  // 16-bit sign-extended
                                           CompareCase{kKindEnum8, 200, kKindEnum8, 100, 1},  // unsigned bytes
                                           CompareCase{kKindShort, -5, kKindLong, 3, -1},
                                           CompareCase{kKindEnum16, -1, kKindEnum16, 1, -1},
                                           CompareCase{kKindShort, 1, kKindEnum8, 1, 42}));  // left unchanged

TEST_F(StackTest, AssignAndAddConvertBetweenWidths) {
  ShortCell s16;
  LongCell s32;
  ValueRef r16, r32;
  // The references stay tied to the cells. Values set on s16 and s32 later are what the
  // assignments read, without resolving again.
  ruleResolveValue(p, r16, s16);
  ruleResolveValue(p, r32, s32);
  s32.value = 70000;
  ruleAssign(p, r16, r32);
  EXPECT_EQ(s16.value, 4464);
  s16.value = -2;
  ruleAssign(p, r32, r16);
  EXPECT_EQ(s32.value, -2);
  s16.value = 30000;
  ShortCell other;
  other.value = 10000;
  ValueRef ro;
  ruleResolveValue(p, ro, other);
  // 30000 + 10000 = 40000 does not fit into 16 bits. The sum wraps to 40000 - 65536 = -25536 and
  // is not held at the maximum, so it then tests as negative.
  ruleAdd(p, r16, ro);
  EXPECT_EQ(s16.value, static_cast<std::int16_t>(40000));
  EXPECT_EQ(ruleIsNegative(r16), 1);
}

}  // namespace
}  // namespace miravel::tts::test
