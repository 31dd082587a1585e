/*
 * Exercises the small steps that rule procedures are composed of: edits between two marks, mark
 * comparison and cursor movement. The steps run inside runProcedure, which supplies the rule
 * frame, and their effects are read from marks or the chart dump. Edits and moves return 0 on
 * success, whereas the lastCompare queries return 1 for true.
 */
#include "miravel/tts/program/steps.h"

#include <gtest/gtest.h>

#include <memory>

#include "miravel/tts/program/keys.h"
#include "miravel/tts/runtime/chart_text.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts {
namespace {

class StepsTest : public ::testing::Test {
 protected:
  RuleProgramPtr prog{progCreate()};
  RuleProgram& p = *prog;
  void SetUp() override { ASSERT_EQ(ruleStart(p, 0, nullptr), 1); }
  MarkCell at(const ChartBuilder& b, const char* node) {
    MarkCell m;
    setMarkNode(p, m, b.node(node));
    return m;
  }
};

TEST_F(StepsTest, SpanStepsEditBetweenTwoMarks) {
  ChartBuilder b(p);
  b.add("phone", "^ h A E B l C o $").add("word", "^ 1 A 2 C");
  ASSERT_TRUE(b.build()) << b.error();
  MarkCell a = at(b, "A"), c = at(b, "C");
  // The lambda returns a value, so it can only use EXPECT checks; ASSERT needs a function
  // returning void.
  int result = runProcedure(p, [&](RuleFrame&) {
    EXPECT_EQ(spanReplaceKeys(p, kStreamPhone, a, c, pool::phones("d u")), 0);
    EXPECT_EQ(spanDelete(p, kStreamWord, a, c), 0);
    // The 0 means only that the comparison ran. Its outcome is read by the lastCompare query that
    // follows, before another comparison replaces it.
    EXPECT_EQ(compareMarks(p, a, c), 0);
    EXPECT_EQ(lastCompareDiffers(p), 1);
    EXPECT_EQ(compareMarks(p, a, a), 0);
    EXPECT_EQ(lastCompareEqual(p), 1);
    return kProcSuccess;
  });
  ASSERT_EQ(result, kProcSuccess);
  std::string dump = chartDump(p);
  EXPECT_NE(dump.find("'d'"), std::string::npos) << dump;
  EXPECT_NE(dump.find("'u'"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("'E'"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("word 2"), std::string::npos) << dump;
}

TEST_F(StepsTest, CursorStepsFromMarks) {
  ChartBuilder b(p);
  b.add("phone", "^ h A E B l C o $").add("word", "^ 1 A");
  ASSERT_TRUE(b.build()) << b.error();
  MarkCell a = at(b, "A"), bm = at(b, "B"), out;
  int result = runProcedure(p, [&](RuleFrame&) {
    // Skipping moves the cursor, so each check first puts it back at A.
    EXPECT_EQ(markGotoStream(p, a, kStreamPhone, Goto::Right), 0);
    EXPECT_EQ(skipTokens(p, 2), 0);
    EXPECT_EQ(markGotoStream(p, a, kStreamPhone, Goto::Right), 0);
    EXPECT_EQ(skipTokens(p, 4), 1);                                 // only three tokens follow
    EXPECT_NE(markGotoStream(p, bm, kStreamWord, Goto::Right), 0);  // B is not on word
    EXPECT_EQ(markGotoStream(p, a, kStreamPhone, Goto::Right), 0);
    EXPECT_EQ(markReturnToSpanStart(p, bm), 1);  // a token lies between
    // Declaring a mark local empties it, so a copy is used; a is still needed below.
    MarkCell local = a;
    declareLocalMarks(p, local);
    EXPECT_EQ(markNode(p, local), nullptr);
    markToLastSync(p, a, kStreamWord, true, out);  // only an empty stretch follows A on word
    return kProcSuccess;
  });
  ASSERT_EQ(result, kProcSuccess);
  EXPECT_EQ(markNode(p, out), p.work->chartEnd);
  EXPECT_TRUE(stackAtBase(p));
}

}  // namespace
}  // namespace miravel::tts
