/*
 * Checks the span, which is the pair of marks spanStart and spanEnd, and the chart order that
 * comparing positions rests on. A mark names a sync node and may carry an offset counted in the
 * keys of a time stream; such a relative mark can fall inside a token. Looking up a span leaves
 * the tokens whole, whereas storing the start in a variable binds it to a real node and splits the
 * token if need be. Other tests cover key sums, empty spans, marks whose node has gone, and
 * alignment to a stream.
 */
#include "fixture.h"

namespace miravel::tts::test {
namespace {

class SpanTest : public RuntimeTest {
 protected:
  // Leaves the span start relative: the offset stays beside the node and is not turned into a node
  // until a later call needs one.
  void relativeStart(SyncNode* from, std::int32_t offset, int s = kStreamMs) {
    MarkCell m = markAt(from);
    setSpanStart(p, m);
    LongCell x;
    x.value = offset;
    setSpanStartOffset(p, s, x);
  }
  int run(auto&& body) {
    return runProcedure(p, [&](RuleFrame&) {
      body();
      return kProcSuccess;
    });
  }
};

TEST_F(SpanTest, BindingARelativeStartInsideATokenSplitsIt) {
  ChartBuilder b(p);
  b.add("Ms", "^ 50 A 50 B 30 $");
  ASSERT_TRUE(b.build()) << b.error();
  MarkCell stored;
  ASSERT_EQ(run([&] {
              // 80 uses up the first 50 and goes 30 into the token between A and B. That token
              // becomes 30 and 20, with a new node between them, and the total length is
              // unchanged.
              relativeStart(start(), 80);
              storeSpanStart(p, stored);
            }),
            kProcSuccess);
  EXPECT_EQ(keys(kStreamMs), "50 30 20 30");
  SyncNode* n = markNode(p, stored);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(chartPrev(p, n, kStreamMs), b.node("A"));
  EXPECT_EQ(chartNext(p, n, kStreamMs), b.node("B"));
  expectLinked();
}

TEST_F(SpanTest, LookupIncludesAPartlyCoveredToken) {
  ChartBuilder b(p);
  b.add("Ms", "^ 50 A 50 B 30 $");
  ASSERT_TRUE(b.build()) << b.error();
  // 70 lies 20 into the second token. Resolving moves the start left to A, so that the whole token
  // counts as part of the span.
  relativeStart(start(), 70);
  MarkCell e = markAt(end());
  setSpanEnd(p, e);
  ASSERT_EQ(resolveSpan(p), 1);
  EXPECT_EQ(p.spanStart.node, b.node("A"));  // the token of 50 after A is partly covered
  EXPECT_EQ(keys(kStreamMs), "50 50 30");    // lookups never split
}

TEST_F(SpanTest, WalkContinuesPastAZeroTokenOnABoundary) {
  ChartBuilder b(p);
  b.add("Ms", "^ 50 A 0 B 30 $");
  ASSERT_TRUE(b.build()) << b.error();
  SpanMark m{start(), start()->serial, kStreamMs, 50, kMarkRelative};
  // The offset of 50 is used up exactly at A, but the walk goes on over the token of length 0 and
  // settles on B with nothing left over.
  EXPECT_EQ(resolveMarkOffset(p, m), 3);
  EXPECT_EQ(m.node, b.node("B"));
  EXPECT_EQ(m.offset, 0);
}

TEST_F(SpanTest, PositionsSeparatedOnlyByZeroTokensCompareEqual) {
  ChartBuilder b(p);
  b.add("Ms", "^ 50 A 0 B 30 $");
  ASSERT_TRUE(b.build()) << b.error();
  relativeStart(start(), 50);
  MarkCell a = markAt(b.node("A"));
  setSpanEnd(p, a);
  EXPECT_EQ(p.spanStart.offset, 50);  // setting the end leaves the relative start alone
  // Start plus 50 and node A are the same moment, since just a token of length 0 could lie between
  // them. With 60 the start is 10 past B, and the result 1 says that the start comes after the
  // end.
  compareSpanMarks(p);
  EXPECT_EQ(p.cursorBlock->compare, 0);
  relativeStart(start(), 60);
  compareSpanMarks(p);
  EXPECT_EQ(p.cursorBlock->compare, 1);
}

TEST_F(SpanTest, KeySumsAreSignedByDirection) {
  ChartBuilder b(p);
  b.add("Ms", "^ 50 A 30 B () C 5 $");
  ASSERT_TRUE(b.build()) << b.error();
  auto mark = [&](SyncNode* n, std::int32_t offset = 0) {
    // An offset of 0 makes a resolved mark and any other offset a relative one. The node's serial
    // goes along so that the mark can be checked against the node later.
    return SpanMark{n, n->serial, kStreamMs, offset, offset ? kMarkRelative : kMarkResolved};
  };
  // 50 + 30 = 80 from left to right, and the same amount negated when the first mark is the later
  // one.
  EXPECT_EQ(spanKeySum(p, mark(start()), mark(b.node("B")), kStreamMs), 80);
  EXPECT_EQ(spanKeySum(p, mark(b.node("B")), mark(start()), kStreamMs), -80);
  // Offsets count at both ends, even from the same node: 12 - 5 = 7. Further down, 10 into the
  // first token leaves 80 - 10 = 70.
  EXPECT_EQ(spanKeySum(p, mark(b.node("A"), 5), mark(b.node("A"), 12), kStreamMs), 7);
  // With no token between the marks there is no sum at all, which is reported by a value of its
  // own and not by 0. ruleSumSpanKeys, in the next test, turns that case into 0.
  EXPECT_EQ(spanKeySum(p, mark(b.node("B")), mark(b.node("C")), kStreamMs), kNoKeySum);
  EXPECT_EQ(spanKeySum(p, mark(start(), 10), mark(b.node("B")), kStreamMs), 70);
}

TEST_F(SpanTest, SumOverAnEmptySpanIsZero) {
  ChartBuilder b(p);
  b.add("Ms", "^ 50 A () B 30 $");
  ASSERT_TRUE(b.build()) << b.error();
  LongCell sum;
  // Starts at 9 so that the 0 checked at the end must have been written by the call.
  sum.value = 9;
  ASSERT_EQ(run([&] {
              setSpan(p, markAt(b.node("A")), markAt(b.node("B")));
              ruleSumSpanKeys(p, kStreamMs, sum);
            }),
            kProcSuccess);
  EXPECT_EQ(sum.value, 0);
}

TEST_F(SpanTest, PreparingAnEmptySpanForEditing) {
  MarkCell e = markAt(end());
  setSpan(p, e, e);
  // A third argument of 0 only asks for something to edit, and an empty span has nothing, hence 1.
  EXPECT_EQ(prepareSpanForEdit(p, kStreamPhone, 0), 1);
  setSpan(p, e, e);
  // With a nonzero third argument room is made: a new node goes in just before the end and becomes
  // the span start. That leaves an empty phone stretch, and the insertion below shows that a token
  // fits into it.
  ASSERT_EQ(prepareSpanForEdit(p, kStreamPhone, 205), 0);
  SyncNode* a = spanMarkNode(p, p.spanStart);
  EXPECT_NE(a, end());
  EXPECT_EQ(spanMarkNode(p, p.spanEnd), end());
  EXPECT_EQ(chartNext(p, a, kStreamPhone), end());
  EXPECT_EQ(chartInsertToken(p, kStreamPhone, a, end(), {kKindEnum8, 3}), 1);
  EXPECT_EQ(keys(kStreamPhone), "d");
  expectLinked();
}

TEST_F(SpanTest, AnEnumerationOffsetIsARuntimeError) {
  RecordCell phone(kStreamPhone);
  phone.field = 1;  // class, a byte enumeration
  int r = run([&] {
    MarkCell s = markAt(start());
    setSpanStart(p, s);
    // An enumeration is no length, so the call raises a runtime error. It ends the procedure
    // before the body can return, and run reports failure.
    setSpanStartOffset(p, kStreamMs, phone);
  });
  EXPECT_EQ(r, kProcFailure);
  EXPECT_TRUE(ruleHasError(p));
}

TEST_F(SpanTest, MarksNeverDangleAfterAClearingOrAReset) {
  ChartBuilder b(p);
  b.add("word", "^ 1 A 2 $");
  ASSERT_TRUE(b.build()) << b.error();
  setMarkNode(p, p.wordStartMark, b.node("A"));
  setMarkNode(p, p.wordEndMark, end());
  // A second holder of the position at A, to show that the clearing reaches the span as well as
  // the mark variables.
  setSpanStart(p, p.wordStartMark);
  ASSERT_EQ(chartClear(p), 1);
  EXPECT_EQ(markNode(p, p.wordStartMark), nullptr);
  EXPECT_EQ(markNode(p, p.wordEndMark), end());  // the chart's ends survive a clearing
  EXPECT_EQ(spanMarkNode(p, p.spanStart), nullptr);
  EXPECT_EQ(gotoStreamRight(p, kStreamWord), 1);

  // a position in a later chart at the same address is not mistaken for the old one
  ChartBuilder again(p);
  again.add("word", "^ 1 A 2 $");
  ASSERT_TRUE(again.build()) << again.error();
  // The new chart also has a node named A, yet the old mark stays empty until it is set again.
  EXPECT_EQ(markNode(p, p.wordStartMark), nullptr);
  setMarkNode(p, p.wordStartMark, again.node("A"));
  ASSERT_EQ(ruleResetSentence(p), 1);
  EXPECT_EQ(markNode(p, p.wordStartMark), nullptr);
  // The end mark outlived the clearing above but does not outlive a sentence reset. Only the
  // chart's own head mark is set up anew.
  EXPECT_EQ(markNode(p, p.wordEndMark), nullptr);
  EXPECT_EQ(markNode(p, p.chartHeadMark), start());
}

TEST_F(SpanTest, AlignMovesTheStartToTheNearestNodeOfTheStreamOnItsLeft) {
  ChartBuilder b(p);
  b.add("word", "^ 1 W 2 $").add("phone", "^ d P a W t $");
  ASSERT_TRUE(b.build()) << b.error();
  ASSERT_EQ(run([&] {
              setSpanStart(p, markAt(b.node("P")));
              alignSpanStart(p, kStreamWord);
            }),
            kProcSuccess);
  // the frame handed the caller's span back; align once more outside to see the result
  setSpanStart(p, markAt(b.node("P")));
  ASSERT_EQ(run([&] {
              alignSpanStart(p, kStreamWord);
              EXPECT_EQ(spanMarkNode(p, p.spanStart), start());
              // The start of the chart is already on the word stream, so aligning in either
              // direction leaves it there.
              alignSpanStartReverse(p, kStreamWord);
              EXPECT_EQ(spanMarkNode(p, p.spanStart), start());
            }),
            kProcSuccess);
  setSpanStart(p, markAt(b.node("P")));
  ASSERT_EQ(run([&] {
              // P is not on the word stream. The reverse form looks to the right and finds W,
              // where the plain form went left to the start.
              alignSpanStartReverse(p, kStreamWord);
              EXPECT_EQ(spanMarkNode(p, p.spanStart), b.node("W"));
            }),
            kProcSuccess);
}

TEST_F(SpanTest, ChartOrderWithAndWithoutTheSyncChain) {
  // Both settings of syncChainMode must give the same answers, so each one gets a freshly built
  // chart.
  for (int chain = 1; chain >= 0; --chain) {
    ASSERT_EQ(ruleResetSentence(p), 1);
    p.cursorBlock->syncChainMode = chain;
    ChartBuilder b(p);
    // K is a word boundary only: it shares no stream with S
    b.add("word", "^ 1 W 2 K 3 $").add("phone", "^ d P a S e W t Q o $").add("syllable", "^ 1 S 2 $");
    ASSERT_TRUE(b.build()) << b.error();
    SyncNode* S = b.node("S");
    SyncNode* P = b.node("P");
    SyncNode* W = b.node("W");
    SyncNode* Q = b.node("Q");
    SyncNode* K = b.node("K");
    for (int repeat = 0; repeat < 2; ++repeat) {  // the second round is answered from the cache
      EXPECT_TRUE(chartPrecedes(p, P, Q)) << chain;
      EXPECT_FALSE(chartPrecedes(p, Q, P)) << chain;
      EXPECT_TRUE(chartPrecedes(p, S, W)) << chain;
      // S and K share no stream, so the order has to be pieced together: S comes before W on the
      // phone stream, and W before K on the word stream.
      EXPECT_TRUE(chartPrecedes(p, S, K)) << chain;
      EXPECT_TRUE(chartFollows(p, K, S)) << chain;
      EXPECT_FALSE(chartPrecedes(p, K, P)) << chain;
      // The order is strict, so a node does not precede itself.
      EXPECT_FALSE(chartPrecedes(p, W, W)) << chain;
    }
  }
}

}  // namespace
}  // namespace miravel::tts::test
