#include <random>
#include <vector>

#include "fixture.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::test {
namespace {

using ChartTest = RuntimeTest;

TEST_F(ChartTest, FreshChartHasEveryStreamEmptyBetweenStartAndEnd) {
  for (int s = 0; s < p.streams(); ++s) {
    EXPECT_EQ(chartNext(p, start(), s), end());
    EXPECT_EQ(start()->fwd[s], end());
  }
  EXPECT_EQ(start()->chainNext, end());
  EXPECT_EQ(markNode(p, p.chartHeadMark), start());
  EXPECT_EQ(markNode(p, p.chartEndMark), end());
  expectLinked();
}

TEST_F(ChartTest, NewPhoneTokenStartsFromItsPredefinedHead) {
  ASSERT_EQ(chartInsertToken(p, kStreamPhone, start(), end(), {kKindEnum8, 3}), 1);  // "d"
  EXPECT_EQ(chartDump(p),
            "phone 0-1 'd' class=con voicing=voic sonority=~son manner_of_artic=stop place_of_artic=alv "
            "backness=undefined stress=0 transition=undefined diaph_ghost=undefined after=undefined duration=0\n");
  EXPECT_EQ(p.cursorBlock->chartPristine, 0);
}

TEST_F(ChartTest, InsertingBetweenSyncsThatHoldATokenReplacesIt) {
  chartInsertToken(p, kStreamMs, start(), end(), {kKindShort, 30});
  chartInsertToken(p, kStreamMs, start(), end(), {kKindShort, 50});
  EXPECT_EQ(keys(kStreamMs), "50");
  expectLinked();
}

TEST_F(ChartTest, DeletingTheOnlyTokenLeavesBothNodesLinkedDirectly) {
  ChartBuilder b(p);
  b.add("word", "^ 1 A 2 $").add("phone", "^ d A a $");
  ASSERT_TRUE(b.build()) << b.error();
  chartDeleteSpan(p, kStreamPhone, b.node("A"), end());
  EXPECT_EQ(b.node("A")->fwd[kStreamPhone], end());
  EXPECT_EQ(keys(kStreamPhone), "d");
  EXPECT_EQ(keys(kStreamWord), "1 2");
  expectLinked();
}

TEST_F(ChartTest, DeletedSingleStreamNodeLeavesTheChainAndSharedOneStays) {
  ChartBuilder b(p);
  b.add("word", "^ 1 W 2 $").add("phone", "^ d P a W t $");
  ASSERT_TRUE(b.build()) << b.error();
  SyncNode* w = b.node("W");
  chartDeleteSpan(p, kStreamPhone, start(), end());
  EXPECT_EQ(start()->chainNext, w);  // P, single-stream, is gone from the chain
  EXPECT_EQ(w->chainNext, end());
  EXPECT_FALSE(w->takesPart(kStreamPhone));
  EXPECT_TRUE(w->takesPart(kStreamWord));
  EXPECT_EQ(keys(kStreamWord), "1 2");
  expectLinked();
}

TEST_F(ChartTest, RemovingATimeBoundaryMergesTheDurations) {
  ChartBuilder b(p);
  b.add("Ms", "^ 30 A 50 $");
  ASSERT_TRUE(b.build()) << b.error();
  chartRemoveBoundary(p, kStreamMs, b.node("A"));
  EXPECT_EQ(keys(kStreamMs), "80");
  expectLinked();
}

TEST_F(ChartTest, SplittingANumericTokenBeforeANode) {
  ChartBuilder b(p);
  b.add("Ms", "^ 100 A 7 $");
  ASSERT_TRUE(b.build()) << b.error();
  SyncNode* m = chartSplitNumericToken(p, kStreamMs, b.node("A"), -20);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(keys(kStreamMs), "80 20 7");
  EXPECT_EQ(chartNext(p, m, kStreamMs), b.node("A"));
  SyncNode* m2 = chartSplitNumericToken(p, kStreamMs, b.node("A"), 3);
  ASSERT_NE(m2, nullptr);
  EXPECT_EQ(keys(kStreamMs), "80 20 3 4");
  expectLinked();
}

// Joining two tokens of a stream that is not a time stream must keep the stream linked.
TEST_F(ChartTest, RemovingABoundaryBetweenTwoTokensJoinsThemInEveryStream) {
  ChartBuilder b(p);
  b.add("phone", "^ d A t B a $").add("syllable", "^ 1 A 2 $").add("inton_phr", "^ 1 B 2 $");
  b.set("inton_phr", "B", "type", "?");
  ASSERT_TRUE(b.build()) << b.error();
  chartRemoveBoundary(p, kStreamSyllable, b.node("A"));
  EXPECT_EQ(keys(kStreamSyllable), "3");  // keys added
  chartRemoveBoundary(p, kStreamIntonPhr, b.node("B"));
  ASSERT_EQ(keys(kStreamIntonPhr), "1");  // the left key
  TokenNode* phrase = tokenAfter(start(), kStreamIntonPhr);
  EXPECT_EQ(fieldGet(p.stream(kStreamIntonPhr), 1, phrase->record), 3);  // the right phrase's type
  EXPECT_EQ(keys(kStreamPhone), "d t a");
  expectLinked();
}

TEST_F(ChartTest, ANewSyncNodeBetweenTwoTokensIsRefusedAndTheStreamStaysLinked) {
  ChartBuilder b(p);
  b.add("phone", "^ d A t $");
  ASSERT_TRUE(b.build()) << b.error();
  TokenNode* d = tokenAfter(start(), kStreamPhone);
  TokenNode* t = tokenAfter(b.node("A"), kStreamPhone);
  EXPECT_EQ(chartInsertSync(p, kStreamPhone, d, t), nullptr);
  p.work->deleteStream = kStreamPhone;
  EXPECT_EQ(chartDeleteRange(p, b.node("A"), b.node("A")), 0);
  EXPECT_EQ(keys(kStreamPhone), "d t");
  expectLinked();
}

TEST_F(ChartTest, CursorStepsOverSyncNodesAndOptionallyOverTokens) {
  ChartBuilder b(p);
  b.add("phone", "^ () A d $");
  ASSERT_TRUE(b.build()) << b.error();
  cursor() = Cursor{start(), kStreamPhone, kRight, 0};
  EXPECT_EQ(cursorStep(p, false, true), 1);
  EXPECT_EQ(cursor().node, b.node("A"));
  EXPECT_EQ(cursorStep(p, false, true), 0);
  EXPECT_EQ(cursor().node, b.node("A"));
  EXPECT_EQ(cursorStep(p, true, true), 1);
  EXPECT_EQ(cursor().node, end());
}

TEST_F(ChartTest, GuardedStepInPhoneStopsAtAWordBoundary) {
  ChartBuilder b(p);
  b.add("word", "^ 1 W 2 $").add("phone", "^ d P a W t Q o $");
  ASSERT_TRUE(b.build()) << b.error();
  const std::uint8_t words[] = {kStreamWord};
  selectStreams(p, 1, words);
  MarkCell m = markAt(start());
  setSpanStart(p, m);
  ASSERT_EQ(gotoStreamRight(p, kStreamPhone), 0);
  EXPECT_EQ(advanceToken(p), 0);  // the free first step leaves the word boundary
  EXPECT_EQ(advanceToken(p), 0);
  EXPECT_EQ(cursor().node, b.node("W"));
  EXPECT_EQ(advanceToken(p), 1);  // W is a word boundary
  EXPECT_EQ(cursor().node, b.node("W"));
  // the strict form guards the first step too
  ASSERT_EQ(gotoStreamRightStrict(p, kStreamPhone), 0);
  EXPECT_EQ(advanceToken(p), 1);
  selectStreams(p, 0, nullptr);
  EXPECT_EQ(advanceToken(p), 0);  // no guard
}

TEST_F(ChartTest, DumpNamesEveryFieldValue) {
  ChartBuilder b(p);
  b.add("inp", "^ B A 'a' $").add("klatt", "^ 1 $").add("word", "^ 7 $");
  ASSERT_TRUE(b.build()) << b.error();
  EXPECT_EQ(chartDump(p),
            "inp 0-1 |B| letcase=upper afterslash=~yes character_type=letter letter_type=con\n"
            "inp 1-2 |a| letcase=lower afterslash=~yes character_type=letter letter_type=vow\n"
            "word 0-2 7 category=undef subcat=non contrac=no origin=undfn number=nonapp plural=sing "
            "stress_level=0 acc_valu=h d_step=down annot=none brk_priority=0\n"
            "klatt 0-2 1 gain_fac=100 stretch_fac=100 sr=11025 vocal_tract=0 hed_size=50 breathi=0 diplo=0 "
            "PSgain=202 Rangeval=30 Midline=1189 BDeclnLevel=-9999 BDeclnScale=-9999 ADeclnLevel=-9999 "
            "ADeclnScale=-9999\n");
}

TEST_F(ChartTest, BindingANodeMovesItInTheChainNextToItsNewNeighbour) {
  ChartBuilder b(p);
  b.add("word", "^ 1 W 2 $").add("phone", "^ d W a $");
  ASSERT_TRUE(b.build()) << b.error();
  // A syllable boundary between the chart's ends goes right after the start: no stream it is in says
  // more. Bound into the phone stream after W, it has to follow W in the chain too.
  SyncNode* n = chartInsertSync(p, kStreamSyllable, start(), end());
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->chainPrev, start());
  ASSERT_EQ(chartBindSyncBetween(p, n, b.node("W"), tokenAfter(b.node("W"), kStreamPhone), kStreamPhone), 1);
  EXPECT_EQ(n->chainPrev, b.node("W"));
  EXPECT_TRUE(chartPrecedes(p, b.node("W"), n));
  expectLinked();
}

TEST_F(ChartTest, ABindThatWouldMakeTwoStreamsDisagreeIsRefused) {
  ChartBuilder b(p);
  b.add("word", "^ 1 A 2 B 3 $").add("phone", "^ d A a B t $");
  ASSERT_TRUE(b.build()) << b.error();
  // A syllable node after B in the chain, bound into the word stream before A: A < B in both streams,
  // so the node would have to lie before A and after B at once.
  SyncNode* n = chartInsertSync(p, kStreamSyllable, start(), end());
  ASSERT_NE(n, nullptr);
  ASSERT_EQ(chartBindSyncAfter(p, n, b.node("B"), kStreamPhone), 1);
  const std::string before = chartDump(p);
  EXPECT_EQ(chartBindSyncBefore(p, n, b.node("A"), kStreamWord), 0);
  EXPECT_FALSE(n->takesPart(kStreamWord));
  EXPECT_EQ(chartDump(p), before);
  expectLinked();
}

TEST_F(ChartTest, ADeletionOrInsertionBetweenMarksInTheWrongOrderIsRefused) {
  ChartBuilder b(p);
  b.add("phone", "^ d A a B t $").add("Ms", "^ 10 A 20 B 30 $");
  ASSERT_TRUE(b.build()) << b.error();
  // From B back to A: running on from B would reach the chart end and close the stream into a cycle.
  EXPECT_EQ(chartDeleteSpan(p, kStreamMs, b.node("B"), b.node("A")), 0);
  EXPECT_EQ(chartInsertToken(p, kStreamMs, b.node("B"), b.node("A"), {kKindShort, 5}), 0);
  EXPECT_EQ(chartInsertToken(p, kStreamMs, b.node("A"), b.node("A"), {kKindShort, 5}), 0);
  EXPECT_EQ(keys(kStreamMs), "10 20 30");
  expectLinked();
}

// A node that left a stream keeps its place through the streams it is still in, and nodes bound next to
// it later go where those streams put them. Once, placed by a chain that did not follow the streams, a
// node went ahead of it, a token over the two closed the stream into a cycle and every later walk of the
// stream never ended (this case has its own CTest entry with a short time-out).
TEST_F(ChartTest, NodesBoundNextToANodeThatLeftAStreamFollowTheStreams) {
  ChartBuilder b(p);
  b.add("phone", "^ k A H B l C R $").add("syllable", "^ 1 B 0 $");
  ASSERT_TRUE(b.build()) << b.error();
  SyncNode* h = b.node("B");  // the end of H
  SyncNode* l = b.node("C");  // the end of l
  // The syllable boundary leaves B: nothing but the phone stream places it now.
  chartRemoveBoundary(p, kStreamSyllable, h);
  // As the timing rules do: a gap node after each phone and a duration from the phone's end to its gap,
  // then the duration of l over l itself.
  auto gapAfter = [&](SyncNode* n) { return chartInsertSync(p, kStreamPhone, n, n->fwd[kStreamPhone]); };
  SyncNode* lStart = nullptr;
  int r = runProcedure(p, [&](RuleFrame&) {
    auto duration = [&](SyncNode* from, SyncNode* to, std::int16_t ms) {
      MarkCell x = markAt(from), y = markAt(to);
      ShortCell d(ms);
      setSpan(p, x, y);
      insertValueToken(p, kStreamMs, d, 0);
    };
    duration(b.node("A"), gapAfter(b.node("A")), 70);
    lStart = gapAfter(h);
    duration(h, lStart, 80);
    duration(l, gapAfter(l), 20);
    duration(lStart, l, 40);
    return 0;
  });
  ASSERT_EQ(r, 0);
  EXPECT_TRUE(chartPrecedes(p, h, l));
  EXPECT_FALSE(chartPrecedes(p, l, h));
  EXPECT_EQ(keys(kStreamMs), "70 80 40 20");
  expectLinked();
  r = runProcedure(p, [&](RuleFrame&) {
    MarkCell x = markAt(lStart), y = markAt(end());
    LongCell sum;
    setSpan(p, x, y);
    ruleSumSpanKeys(p, kStreamMs, sum);
    EXPECT_EQ(sum.value, 60);
    return 0;
  });
  EXPECT_EQ(r, 0);
}

// The sync chain lists sync nodes in chart order: for every stream, its nodes appear in the chain in
// stream order.
TEST_F(ChartTest, RandomEditsKeepTheSyncChainConsistentWithEveryStream) {
  std::mt19937 rng(20261214);
  const int streams[] = {kStreamPhone, kStreamWord, kStreamSyllable, kStreamMs, kStreamMorph};
  for (int round = 0; round < 1000; ++round) {
    int s = streams[rng() % 5];
    // collect the stream's sync nodes
    std::vector<SyncNode*> nodes;
    for (SyncNode* n = start(); n; n = chartNext(p, n, s)) nodes.push_back(n);
    std::vector<SyncNode*> chain;
    for (SyncNode* n = start(); n; n = n->chainNext) chain.push_back(n);
    switch (rng() % 4) {
      case 0: {  // insert a sync node after a node of s
        SyncNode* a = nodes[rng() % (nodes.size() - 1)];
        ASSERT_NE(chartInsertSync(p, s, a, a->fwd[s]), nullptr);
        break;
      }
      case 1: {  // insert a token between neighbouring nodes of s
        std::size_t i = rng() % (nodes.size() - 1);
        std::int16_t kind = streamKeyKind(p, s);
        ASSERT_EQ(chartInsertToken(p, s, nodes[i], nodes[i + 1], {kind, static_cast<std::int32_t>(rng() % 3)}), 1);
        break;
      }
      case 2: {  // bind a node of the chain into s
        SyncNode* n = chain[rng() % chain.size()];
        if (!n->takesPart(s)) {
          ASSERT_EQ(chartBindSync(p, n, s), 1);
        }
        break;
      }
      case 3: {  // delete a stretch of s
        std::size_t i = rng() % nodes.size();
        std::size_t j = std::min(nodes.size() - 1, i + 1 + rng() % 3);
        if (i < j) chartDeleteSpan(p, s, nodes[i], nodes[j]);
        break;
      }
    }
    std::vector<SyncNode*> order;
    for (SyncNode* n = start(); n; n = n->chainNext) order.push_back(n);
    auto place = [&](SyncNode* n) { return std::find(order.begin(), order.end(), n) - order.begin(); };
    for (int t = 0; t < p.streams(); ++t) {
      long last = -1;
      for (SyncNode* n = start(); n; n = chartNext(p, n, t)) {
        long at = place(n);
        ASSERT_LT(at, static_cast<long>(order.size())) << "a node of stream " << t << " is not in the chain";
        ASSERT_GT(at, last) << "round " << round << " stream " << t;
        last = at;
      }
    }
    ASSERT_NO_FATAL_FAILURE(expectLinked());
    ASSERT_EQ(chartCheckLinks(p), "") << "round " << round;
  }
}

TEST_F(ChartTest, FindSyncDoesNotCrossATokenAndAlignFollowsTheCursor) {
  ChartBuilder b(p);
  b.add("word", "^ 1 W 2 $").add("phone", "^ () A () B d W a $");
  ASSERT_TRUE(b.build()) << b.error();
  const std::uint8_t word[] = {kStreamWord};
  int r = runProcedure(p, [&](RuleFrame&) {
    cursor() = Cursor{b.node("A"), kStreamPhone, kRight, 0};
    EXPECT_EQ(findSync(p, 3, 1, word), 1);  // A and B are no word boundaries; the token stops the search
    EXPECT_EQ(cursor().node, b.node("B"));
    MarkCell m = markAt(b.node("A"));
    EXPECT_EQ(alignMarkWithCursor(p, m), 0);  // only sync nodes between: the mark follows rightwards
    EXPECT_EQ(markNode(p, m), b.node("B"));
    cursor().node = end();
    EXPECT_EQ(alignMarkWithCursor(p, m), 1);  // a token lies between
    return kProcSuccess;
  });
  EXPECT_EQ(r, kProcSuccess);
}

TEST_F(ChartTest, CuttingRightAfterEnteringLeavesTheFrameCellOnTop) {
  runProcedure(p, [&](RuleFrame&) {
    pushLabel(p, 1);
    stackCutToFrame(p);
    EXPECT_EQ(stackTopType(p), kCellFrame);
    EXPECT_EQ(ruleBacktrack(p, 0), -1);
    return kProcSuccess;
  });
  EXPECT_TRUE(stackAtBase(p));
}

}  // namespace
}  // namespace miravel::tts::test
