// Guarded invocations of the number, letter and abbreviation bodies: the module switch, which answers
// count, which marks go back to the caller.
#include "miravel/tts/program/text/invoked_text_rules.h"

#include "miravel/tts/program/services/exceptions.h"
#include "symbol_names.h"
#include "text_fixture.h"

namespace miravel::tts::test {
namespace {

class InvokedTextRulesTest : public TextFixture {};

TEST_F(InvokedTextRulesTest, WithTheModuleSwitchOffEveryInvocationSucceedsAndChangesNothing) {
  SymbolNames names;
  readAll("12 x");
  const std::string before = inp();
  p.moduleSelector.value = 0;
  SyncNode* start = this->before(0);
  SyncNode* two = this->before(2);
  MarkCell a = at(0), b = at(2);
  // Actions.
  EXPECT_EQ(invokeReadTwoDigits(p, a, b), kProcSuccess);
  EXPECT_EQ(invokeReadDigitString(p, a, b), kProcSuccess);
  EXPECT_EQ(invokeReadThreeDigits(p, a, b), kProcSuccess);
  EXPECT_EQ(invokeReadDecimalFraction(p, a, b), kProcSuccess);
  // Tests succeed too, so a caller that branches on them takes the success branch.
  EXPECT_EQ(invokeSymbolNameRuleSet(p, a, b), kProcSuccess);
  EXPECT_EQ(invokeAbbreviationRuleSet(p, a, b), kProcSuccess);
  ShortCell code, zero;
  code.value = 1;
  EXPECT_EQ(invokeReadCurrencyAmount(p, a, b, code, zero), kProcSuccess);
  EXPECT_EQ(inp(), before);
  EXPECT_EQ(names.said, "");
  EXPECT_EQ(markNode(p, a), start);
  EXPECT_EQ(markNode(p, b), two);
  EXPECT_TRUE(stackAtBase(p));
}

TEST_F(InvokedTextRulesTest, AFailingTestLeavesTheOutMarkAsItWas) {
  ScopedDouble abbreviations(exceptions::abbreviationRuleSet, [](RuleProgram& prog, MarkCell&, MarkCell& b) {
    setMarkNode(prog, b, prog.work->chartStart);  // moves its copy, then fails
    return kProcFailure;
  });
  readAll("kg x");
  MarkCell a = at(0), b = at(2);
  EXPECT_EQ(invokeAbbreviationRuleSet(p, a, b), kProcFailure);
  EXPECT_EQ(markNode(p, b), before(2));
  // A currency amount that is none: the out-mark stays.
  MarkCell in = at(0), out = at(1);
  ShortCell code, zero;
  code.value = 1;
  EXPECT_EQ(invokeReadCurrencyAmount(p, in, out, code, zero), kProcFailure);
  EXPECT_EQ(markNode(p, out), before(1));
  EXPECT_TRUE(stackAtBase(p));
}

TEST_F(InvokedTextRulesTest, ATestThatHoldsWritesItsOutMarkBack) {
  ScopedDouble abbreviations(exceptions::abbreviationRuleSet, [this](RuleProgram& prog, MarkCell&, MarkCell& b) {
    setMarkNode(prog, b, before(3));
    return kProcSuccess;
  });
  readAll("kg. x");
  MarkCell a = at(0), b = at(2);
  EXPECT_EQ(invokeAbbreviationRuleSet(p, a, b), kProcSuccess);
  EXPECT_EQ(markNode(p, b), before(3));
}

TEST_F(InvokedTextRulesTest, AnActionSucceedsWhateverItsBodyAnswers) {
  // No digit rule matches a letter: the digit-string reader fails, its invocation does not, and the
  // out-mark comes back as the body left it.
  SymbolNames names;
  readAll("x 1");
  MarkCell a = at(0), b = at(0);
  EXPECT_EQ(invokeReadDigitString(p, a, b), kProcSuccess);
  EXPECT_EQ(markNode(p, b), before(0));
  EXPECT_EQ(spoken(), "x 1");
  // A decimal fraction that is none: the same.
  MarkCell c = at(0), d = at(1);
  EXPECT_EQ(invokeReadDecimalFraction(p, c, d), kProcSuccess);
  EXPECT_EQ(markNode(p, d), before(1));
  // The scale word goes in; the group mark is not written back.
  reset();
  readAll("1,000");
  p.digitsRemaining.value = 4;
  MarkCell group = at(0), end = at(1);
  EXPECT_EQ(invokeInsertScaleWord(p, group, end), kProcSuccess);
  EXPECT_EQ(spoken(), "1 thousand,000");
  EXPECT_EQ(markNode(p, group), before(0));
}

}  // namespace
}  // namespace miravel::tts::test
