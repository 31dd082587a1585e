/*
 * Checks the rule primitives against small charts, mostly written as text lines for ChartBuilder,
 * where ^ and $ are the chart's ends, capital letters name sync nodes and () is a stretch without
 * a token. A test places the cursor or the span marks, calls a primitive, then reads back the
 * return code, the cursor, the pending label or the keys of a stream. For the match, test and edit
 * calls, 0 means success and 1 means no match or nothing to work on; loop and scan steps return
 * kStepTaken when control should jump. Bodies that need a procedure frame go through run, and
 * state changed inside it, such as the span, is handed back when the frame ends.
 */
#include "miravel/tts/runtime/primitives.h"

#include "fixture.h"

namespace miravel::tts::test {
namespace {

class PrimitivesTest : public RuntimeTest {
 protected:
  // Runs a body inside a procedure frame, as compiled rules do.
  int run(auto&& body) {
    return runProcedure(p, [&](RuleFrame&) {
      // The result is fixed at success, so any other value from run means that the procedure was
      // refused or that an error unwound it before the body finished.
      body();
      return kProcSuccess;
    });
  }
};

// --- statements and loops ---------------------------------------------------------------------------------

TEST_F(PrimitivesTest, LoopBoundsAreInclusiveInBothDirections) {
  struct Case {
    std::int16_t counter, limit, step;
    // For loopTestBound, kStepTaken means the counter is already past the limit. With limit 3,
    // counter 4 is past it when the step is 1, and counter 2 is past it when the step is -1;
    // equality still lets the body run.
    int expected;
  } cases[] = {{3, 3, 1, 0}, {4, 3, 1, kStepTaken}, {5, 3, -1, 0}, {2, 3, -1, kStepTaken}, {3, 3, -1, 0}};
  for (const Case& c : cases) {
    ShortCell counter = ShortCell(c.counter), limit = ShortCell(c.limit), step = ShortCell(c.step);
    // Cleared for each case because a taken step leaves 17 behind, which would spoil the next case
    // that expects 0.
    p.pendingLabel = 0;
    p.cursorBlock->currentStatement = 17;
    EXPECT_EQ(loopTestBound(p, counter, limit, step), c.expected) << c.counter << " " << c.limit << " " << c.step;
    EXPECT_EQ(p.pendingLabel, c.expected ? 17 : 0);
  }
  // The closing test of a loop reads the other way round: here kStepTaken means go round again.
  // The counter goes from 2 to 3, which still runs, then to 4, which ends the loop.
  ShortCell counter = ShortCell(2), limit = ShortCell(3), step = ShortCell(1);
  EXPECT_EQ(loopAddAndTest(p, 1, 2, counter, limit, step), kStepTaken);  // onto the limit: run again
  EXPECT_EQ(counter.value, 3);
  EXPECT_EQ(loopAddAndTest(p, 1, 2, counter, limit, step), 0);
  // Counting down, 4 becomes 3 and runs once more, then 3 becomes 2, which is below the limit and
  // ends the loop.
  ShortCell down = ShortCell(4), floor = ShortCell(3), minus = ShortCell(-1);
  EXPECT_EQ(loopAddAndTest(p, 1, 2, down, floor, minus), kStepTaken);
  EXPECT_EQ(loopAddAndTest(p, 1, 2, down, floor, minus), 0);
  EXPECT_EQ(p.pendingLabel, 0);
}

TEST_F(PrimitivesTest, BeginStatementKeepsOneLabelAboveTheFrame) {
  run([&] {
    beginStatement(p, 7);
    // Beginning the same statement again must not stack a second label. The first backtrack below
    // yields 7 and the next finds nothing left in this frame.
    beginStatement(p, 7);
    EXPECT_EQ(stackTopType(p), kCellLabel);
    EXPECT_EQ(ruleBacktrack(p, 0), 7);
    EXPECT_EQ(ruleBacktrack(p, 0), -1);  // the frame cell is next
    EXPECT_EQ(p.cursorBlock->undo, 1);
    // Going on to another statement clears the undo state that is still set after the
    // backtracking.
    setStatement(p, 8);
    EXPECT_EQ(p.cursorBlock->undo, 0);
  });
}

TEST_F(PrimitivesTest, UndoRestoresOnlyTheAssignmentsOfTheFailingStatement) {
  run([&] {
    beginStatement(p, 1);
    assignVariable(p, p.wordStress, 5);  // an earlier, completed statement
    beginStatement(p, 2);
    // Overwrites the 5 from statement 1. Backtracking to label 2 brings back that 5, not the value
    // from before both statements, because the undo reaches no further than the statement that
    // failed.
    assignVariable(p, p.wordStress, 9);
    assignVariable(p, p.rateFactor, -3);
    EXPECT_EQ(p.rateFactor.value, -3);
    EXPECT_EQ(ruleBacktrack(p, 0), 2);
  });
  // Read after the frame has closed, which shows that leaving a procedure does not itself roll
  // back or disturb variables.
  EXPECT_EQ(p.wordStress.value, 5);
  EXPECT_EQ(p.rateFactor.value, 0);
}

TEST_F(PrimitivesTest, CommitIfEqualSetsThePendingLabelOnlyWhenEqual) {
  ShortCell a = ShortCell(3), b = ShortCell(4), c = ShortCell(3);
  // The statement number is what commitIfEqual stores as the pending label, so 12 must turn up
  // there after the equal comparison and not before.
  p.cursorBlock->currentStatement = 12;
  EXPECT_EQ(commitIfEqual(p, a, b), 0);
  EXPECT_EQ(p.pendingLabel, 0);
  EXPECT_EQ(commitIfEqual(p, a, c), kStepTaken);
  EXPECT_EQ(p.pendingLabel, 12);
}

TEST_F(PrimitivesTest, ScanStepsWalkTokensAndEndAtTheLast) {
  ChartBuilder b(p);
  b.add("phone", "^ d A a B () C t $");
  ASSERT_TRUE(b.build()) << b.error();
  MarkCell m = markAt(start());
  std::vector<SyncNode*> seen;
  int r;
  // From the start the walk passes d and stops at A. From A it passes a and also the empty
  // stretch, so it stops at C and not at B. Only the last token is left then, and the step returns
  // 0 without moving the mark.
  while ((r = scanStep(p, ScanStep::RightToken, 1, 1, 40, kStreamPhone, m)) == kStepTaken) {
    EXPECT_EQ(p.pendingLabel, 40);
    // Taken off by hand so that the check in the next round proves that the step set the label
    // again.
    p.pendingLabel = 0;
    seen.push_back(markNode(p, m));
  }
  EXPECT_EQ(r, 0);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], b.node("A"));
  EXPECT_EQ(seen[1], b.node("C"));  // before the last token
  EXPECT_EQ(markNode(p, m), b.node("C"));

  // Plain Left stops at each sync node, empty stretches included: C, B, A and the start, which
  // makes four steps.
  MarkCell left = markAt(end());
  int steps = 0;
  while (scanStep(p, ScanStep::Left, 1, 1, 40, kStreamPhone, left) == kStepTaken) ++steps;
  EXPECT_EQ(steps, 4);  // t, the empty stretch, a, d
  // The limit itself does not count as a step. From the end the walk reaches C, and the next node
  // would be B, so it stops after one.
  MarkCell limit = markAt(b.node("B"));
  MarkCell until = markAt(end());
  steps = 0;
  while (scanStep(p, ScanStep::LeftUntil, 1, 1, 40, kStreamPhone, until, &limit) == kStepTaken) ++steps;
  EXPECT_EQ(steps, 1);

  ASSERT_EQ(ruleResetSentence(p), 1);
  ChartBuilder word(p);
  word.add("word", "^ 1 W 2 $");
  ASSERT_TRUE(word.build());
  // W lies on the word stream alone, so a walk along the phone stream has no place to begin. That
  // gives 1, which callers can tell from the 0 of a walk that has run out.
  MarkCell outside = markAt(word.node("W"));
  EXPECT_EQ(scanStep(p, ScanStep::Left, 1, 1, 40, kStreamPhone, outside), 1);
}

// --- token editing --------------------------------------------------------------------------------------------

TEST_F(PrimitivesTest, ReplaceKeysOverOneTokenGivesOneTokenPerKey) {
  ChartBuilder b(p);
  b.add("phone", "^ a A t $");
  ASSERT_TRUE(b.build()) << b.error();
  setSpan(p, markAt(start()), markAt(b.node("A")));
  const std::uint8_t dat[] = {3, 44, 4};  // d a t
  ASSERT_EQ(replaceKeys(p, kStreamPhone, 3, dat, 0), 0);
  EXPECT_EQ(keys(kStreamPhone), "d a t t");
  // After a replacement the span start stands before the last new token, not the first. The token
  // that follows it is key 4, the final t of the list, and it ends at A, the old right edge.
  SyncNode* s = spanMarkNode(p, p.spanStart);
  ASSERT_NE(tokenAfter(s, kStreamPhone), nullptr);
  EXPECT_EQ(key(tokenAfter(s, kStreamPhone)), 4);
  EXPECT_EQ(tokenAfter(s, kStreamPhone)->end, b.node("A"));
  expectLinked();

  // The span has to be set again because the replacement moved its start. It now covers all three
  // new tokens, and a count of 0 deletes them without putting anything in their place.
  setSpan(p, markAt(start()), markAt(b.node("A")));
  ASSERT_EQ(replaceKeys(p, kStreamPhone, 0, dat, 0), 0);
  EXPECT_EQ(keys(kStreamPhone), "t");
  expectLinked();
}

TEST_F(PrimitivesTest, NumericKeysAreSignMagnitude) {
  ChartBuilder b(p);
  b.add("Ms", "^ 10 $");
  ASSERT_TRUE(b.build()) << b.error();
  setSpan(p, markAt(start()), markAt(end()));
  // Each key takes two bytes, high byte first, with the top bit as the sign. 0x80 0x05 is minus 5,
  // and 0x01 0x2C is 256 + 44 = 300. The count passed along is in bytes, so 4 stands for two keys.
  const std::uint8_t list[] = {0x80, 0x05, 0x01, 0x2C};
  ASSERT_EQ(replaceNumericKeys(p, kStreamMs, 4, list, 0), 0);
  EXPECT_EQ(keys(kStreamMs), "-5 300");
  cursor() = Cursor{start(), kStreamMs, kRight, 0};
  // Matching decodes the same byte form, so the list that wrote the tokens must also carry the
  // cursor over both of them.
  EXPECT_EQ(matchNumericKeys(p, kStreamMs, 4, list), 0);
  EXPECT_EQ(cursor().node, end());
}

TEST_F(PrimitivesTest, TypedListOfOnlyTheTypeByteDeletesUnlessTheMarksAreNeighbours) {
  ChartBuilder b(p);
  b.add("phone", "^ d A a $");
  ASSERT_TRUE(b.build()) << b.error();
  setSpan(p, markAt(b.node("A")), markAt(b.node("A")));
  const std::uint8_t typed[] = {kTypedEnum8};
  // The count includes the leading type byte, so 1 means no keys. With both marks on A there is
  // nothing between them to delete, and the chart stays as it was.
  ASSERT_EQ(run([&] { insertKeysAtEnd(p, kStreamPhone, 1, typed, false); }), kProcSuccess);
  EXPECT_EQ(keys(kStreamPhone), "d a");
  const std::uint8_t two[] = {kTypedEnum8, 4, 14};  // t s
  ASSERT_EQ(run([&] {
              setSpan(p, markAt(b.node("A")), markAt(b.node("A")));
              // Three bytes are one type byte and two keys. The new tokens go in at A, between d
              // and a.
              insertKeysAtEnd(p, kStreamPhone, 3, two, false);
            }),
            kProcSuccess);
  EXPECT_EQ(keys(kStreamPhone), "d t s a");
  expectLinked();
}

TEST_F(PrimitivesTest, ScalingKeysToATotal) {
  struct Case {
    const char* line;
    // The keys are scaled by target over old sum: for 150 over 300, each 100 becomes 50. Where the
    // old sum is 0 there is no ratio to apply, and the keys stay 0.
    std::int32_t target;
    const char* expected;
  } cases[] = {{"^ 100 A 100 B 100 $", 300, "100 100 100"},
               {"^ 100 A 100 B 100 $", 150, "50 50 50"},
               {"^ 0 A 0 B 0 $", 150, "0 0 0"},
               {"^ 20000 A 20000 B 20000 $", 30000, "10000 10000 10000"},  // needs more than 32 bits
               // a target of 0 or less leaves no time at all, never a negative duration
               {"^ 10 A 20 $", -5, "0 0"},
               {"^ 10 A 20 $", 0, "0 0"},
               {"^ 10 A 20 $", 30, "10 20"}};
  for (const Case& c : cases) {
    // Every case builds its own chart in the same program, so the one before has to be removed
    // first.
    ASSERT_EQ(ruleResetSentence(p), 1);
    ChartBuilder b(p);
    b.add("Ms", c.line);
    ASSERT_TRUE(b.build()) << b.error();
    setSpan(p, markAt(start()), markAt(end()));
    LongCell target;
    target.value = c.target;
    ASSERT_EQ(scaleSpanKeys(p, kStreamMs, target, 0), 0);
    EXPECT_EQ(keys(kStreamMs), c.expected) << c.line << " to " << c.target;
  }
}

TEST_F(PrimitivesTest, FieldEditsInTheSpan) {
  ChartBuilder b(p);
  b.add("phone", "^ d A a $");
  ASSERT_TRUE(b.build()) << b.error();
  setSpan(p, markAt(start()), markAt(end()));
  // A field of the wrong kind is passed over quietly. The call still returns 0, so the return code
  // alone does not show that something was written.
  EXPECT_EQ(setEnumFieldInSpan(p, kStreamPhone, 7, 1, 0), 0);  // stress is a number: nothing changes
  EXPECT_EQ(fieldGet(p.stream(kStreamPhone), 7, tokenAfter(start(), kStreamPhone)->record), 0);
  EXPECT_EQ(setEnumFieldInSpan(p, kStreamPhone, 8, 1, 0), 0);  // transition asp
  // Looks at the second token, after A, to show that the edit reaches beyond the first token of
  // the span.
  EXPECT_EQ(fieldGet(p.stream(kStreamPhone), 8, tokenAfter(b.node("A"), kStreamPhone)->record), 1);
  EXPECT_EQ(setShortFieldInSpan(p, kStreamPhone, 11, 70, 0), 0);
  EXPECT_EQ(fieldGet(p.stream(kStreamPhone), 11, tokenAfter(start(), kStreamPhone)->record), 70);
  setSpan(p, markAt(b.node("A")), markAt(b.node("A")));
  EXPECT_EQ(deleteSpan(p, kStreamPhone, 0), 1);  // an empty span
}

TEST_F(PrimitivesTest, ResetSpanStreams) {
  ChartBuilder b(p);
  b.add("phone", "^ d A a $").add("word", "^ 1 $");
  ASSERT_TRUE(b.build()) << b.error();
  const std::uint8_t phone[] = {kStreamPhone};
  run([&] { resetSpanStreams(p, 1, phone); });
  EXPECT_EQ(keys(kStreamPhone), "");
  EXPECT_EQ(keys(kStreamWord), "1");
  // 9 is the full number of streams, as streamCount reports. With that count no list is needed, so
  // null is accepted and every stream is emptied.
  run([&] { resetSpanStreams(p, 9, nullptr); });
  EXPECT_EQ(keys(kStreamWord), "");
  // The node under the cursor may have gone with the reset, so the cursor is left without one and
  // must be placed again before use.
  EXPECT_EQ(cursor().node, nullptr);
  expectLinked();
}

// --- tests, matches and assignments ------------------------------------------------------------------------

TEST_F(PrimitivesTest, ValueTestsCompareTheOperandsInPushOrder) {
  run([&] {
    pushShortLiteral(p, 3);
    pushShortLiteral(p, 5);
    // The value pushed first is the left operand. 3 < 5 holds and gives 0, the code for success,
    // while 5 < 3 gives 1.
    EXPECT_EQ(testLess(p), 0);
    pushShortLiteral(p, 5);
    pushShortLiteral(p, 3);
    EXPECT_EQ(testLess(p), 1);
    pushShortLiteral(p, 5);
    pushShortLiteral(p, 5);
    EXPECT_EQ(testLessOrEqual(p), 0);
    // Each test pops both of its operands. One left behind would use up room on a stack that holds
    // only five.
    EXPECT_EQ(p.work->operandIndex, -1);
    LongCell big;
    // 70000 - 65536 = 4464, so a comparison cut down to 16 bits would wrongly find the two equal.
    big.value = 70000;
    EXPECT_EQ(testVariableEqual(p, big, 4464), 1);  // widened, not truncated
    EXPECT_EQ(testVariableGreater(p, big, 4464), 0);
  });
}

TEST_F(PrimitivesTest, MatchKeysPassesSyncNodesWithoutUsingAKey) {
  ChartBuilder b(p);
  b.add("phone", "^ d A () B a $");
  ASSERT_TRUE(b.build()) << b.error();
  const std::uint8_t da[] = {3, 44};
  cursor() = Cursor{start(), kStreamPhone, kRight, 0};
  // Key 3 takes the cursor to A. The empty stretch up to B uses no key, and 44 then takes the
  // cursor to the end.
  EXPECT_EQ(matchKeys(p, kStreamPhone, 2, da), 0);
  EXPECT_EQ(cursor().node, end());
  EXPECT_EQ(matchKeys(p, kStreamPhone, 1, da), 1);  // at the end of the stream
  // An empty key list matches anywhere, even at the end of the stream where a single key fails.
  EXPECT_EQ(matchKeys(p, kStreamPhone, 0, da), 0);
  const std::uint8_t reversed[] = {44, 3};  // leftwards the keys come in reverse order
  cursor().direction = kLeft;
  EXPECT_EQ(matchKeys(p, kStreamPhone, 2, reversed), 0);
  EXPECT_EQ(cursor().node, start());
}

TEST_F(PrimitivesTest, StoreTokenCopiesTheTokenJustPassed) {
  ChartBuilder b(p);
  b.add("word", "^ 4 A 9 $");
  ASSERT_TRUE(b.build()) << b.error();
  // The cursor faces right, so the token just passed is the one that ends at A, with key 4. At the
  // start of the chart no token has been passed, and the call returns 1.
  cursor() = Cursor{b.node("A"), kStreamWord, kRight, 0};
  EXPECT_EQ(storeTokenInVariable(p, p.wordTemplate), 0);
  EXPECT_EQ(fieldGet(p.stream(kStreamWord), 0, p.wordTemplate.rec), 4);
  fieldSet(p.stream(kStreamWord), 0, tokenAfter(start(), kStreamWord)->record, 5);
  EXPECT_EQ(fieldGet(p.stream(kStreamWord), 0, p.wordTemplate.rec), 4);  // a copy
  cursor().node = start();
  EXPECT_EQ(storeTokenInVariable(p, p.wordTemplate), 1);
}

TEST_F(PrimitivesTest, AssignVariableRefusesEnumerationCells) {
  ShortCell odd;
  odd.kind = kKindEnum8;  // no variable holds a bare enumeration
  EXPECT_EQ(run([&] { assignVariable(p, odd, 2); }), kProcFailure);
  EXPECT_TRUE(ruleHasError(p));
  // The error flag outlives the procedure that raised it, so it is cleared before the assignments
  // that are expected to work.
  ruleClearError(p);
  RecordCell phone(kStreamPhone);
  phone.field = 1;  // an enumeration field takes the number's low byte
  EXPECT_EQ(run([&] { assignVariable(p, phone, 2); }), kProcSuccess);
  EXPECT_EQ(fieldGet(p.stream(kStreamPhone), 1, phone.rec), 2);
  RecordCell word(kStreamWord);
  word.field = 7;
  run([&] { assignVariable(p, word, -2); });
  EXPECT_EQ(fieldGet(p.stream(kStreamWord), 7, word.rec), -2);
  // An assignment uses up the field selection: -1 means no field is chosen, and the next use of
  // the cell concerns the whole record.
  EXPECT_EQ(word.field, -1);
  run([&] { assignVariable(p, p.rateFactor, -1); });
  EXPECT_EQ(p.rateFactor.value, -1);
}

TEST_F(PrimitivesTest, FieldValuePushAndLiteralCompare) {
  ChartBuilder b(p);
  b.add("phone", "^ d $");
  ASSERT_TRUE(b.build()) << b.error();
  cursor() = Cursor{start(), kStreamPhone, kRight, 0};
  run([&] {
    ASSERT_EQ(pushFieldValue(p, kStreamPhone, 1), 0);  // class con
    compareTopWithLiteral(p, 2);
    // This query answers 1 for equal, while testField just below answers 0 for a match. The two
    // must not be swapped.
    EXPECT_EQ(lastCompareEqual(p), 1);
    EXPECT_EQ(testField(p, kStreamPhone, 5, 2), 0);  // place alv
    EXPECT_EQ(testField(p, kStreamPhone, 5, 3), 1);
  });
  // No token lies ahead at the end of the chart, so there is no field to read and the push reports
  // 1.
  cursor().node = end();
  EXPECT_EQ(pushFieldValue(p, kStreamPhone, 1), 1);
}

TEST_F(PrimitivesTest, StreamQueries) {
  EXPECT_EQ(streamCount(p), 9);
  EXPECT_STREQ(streamName(p, kStreamIntonPhr), "inton_phr");
  EXPECT_EQ(streamAcceptsText(p, kStreamPhone), 1);
  EXPECT_EQ(streamAcceptsText(p, kStreamWord), 0);
  EXPECT_EQ(streamIsTime(p, kStreamMs), 1);
  EXPECT_EQ(streamKeyIsEnum(p, kStreamPhone, 0), 1);
  EXPECT_EQ(streamKeyIsEnum(p, kStreamMs, 0), 0);
  EXPECT_EQ(nameIsValidFile(""), 0);
  EXPECT_EQ(nameIsValidFile(nullptr), 0);
  EXPECT_EQ(nameIsValidFile("/nonexistent/file"), 0);
  // Valid stream numbers run from 0 to 8. The 9 and the -1 are skipped without failing the call,
  // and the touched list closes the gaps: word, phone, then 255 as its end.
  const int streams[] = {kStreamWord, 9, -1, kStreamPhone};
  EXPECT_EQ(setTouchedStreams(p, 4, streams), 0);
  EXPECT_EQ(p.cursorBlock->freeFlags[kStreamWord], 1);
  EXPECT_EQ(p.cursorBlock->freeFlags[kStreamPhone], 1);
  EXPECT_EQ(p.cursorBlock->freeFlags[kStreamInp], 0);
  EXPECT_EQ(p.work->touched[0], kStreamWord);
  EXPECT_EQ(p.work->touched[1], kStreamPhone);
  EXPECT_EQ(p.work->touched[2], 255);
}

}  // namespace
}  // namespace miravel::tts::test
