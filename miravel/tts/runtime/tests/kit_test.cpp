/*
 * Exercises the matching combinators on small phone charts. A test draws a chart from text, which
 * puts the cursor at its start, then solves a goal built from nested matchers and looks at where
 * the cursor ended. A successful solve moves the cursor, so it has to be put back before the next
 * goal in the same test. Assignments are tested through numbered statements run inside a
 * procedure.
 */
#include "miravel/tts/runtime/kit.h"

#include "fixture.h"
#include "miravel/tts/program/keys.h"

namespace miravel::tts::test {
namespace {

using namespace kit;

// Checked at compile time, so a change in the key numbering stops the build before any chart test
// can mislead.
static_assert(keys::phones("d a t").count == 3);
static_assert(keys::phones("d a t").bytes[1] == 44);
static_assert(keys::phones("c@ #").bytes[1] == 52);
static_assert(keys::typedPhones("A").bytes[0] == kTypedEnum8);
static_assert(keys::letters("qu").bytes[0] == 23 && keys::letters("qu").bytes[1] == 5);
static_assert(keys::letters("`").bytes[0] == 76);  // the first of the two grave accents
static_assert(keys::morphs("root").bytes[0] == 2);

// Matches one phone ahead of the cursor.
auto ph(const char* name) {
  std::uint8_t key = 0;
  for (int i = 0; i < 53; ++i)
    if (keys::kPhoneNames[i] == name) key = static_cast<std::uint8_t>(i);
  // The key is captured by value, so the address given to matchKeys points into the closure and
  // stays good after ph returns.
  return prim([key](RuleRuntime& rt) { return matchKeys(rt, kStreamPhone, 1, &key); });
}

class KitTest : public RuntimeTest {
 protected:
  ChartBuilder b{p};
  // In the chart text ^ and $ are the chart's ends, capitals name the nodes between tokens, and
  // the rest are tokens.
  void chart(const char* phones) {
    b.add("phone", phones);
    ASSERT_TRUE(b.build()) << b.error();
    cursor() = Cursor{start(), kStreamPhone, kRight, 0};
  }
  int run(auto&& body) {
    return runProcedure(p, [&](RuleFrame&) { return body() ? kProcSuccess : kProcFailure; });
  }
};

TEST_F(KitTest, AlternativesBacktrackChronologically) {
  chart("^ d A a B t $");
  // The first choice takes only "d", and "t" then meets "a"; the goal goes back into alt, takes "d
  // a" and goes on to the end.
  EXPECT_TRUE(solve(p, seq(alt(ph("d"), seq(ph("d"), ph("a"))), ph("t"))));
  EXPECT_EQ(cursor().node, end());
}

TEST_F(KitTest, FirstMatchIsCommitted) {
  chart("^ d A a B t $");
  EXPECT_FALSE(solve(p, seq(first(ph("d"), seq(ph("d"), ph("a"))), ph("t"))));
  EXPECT_EQ(cursor().node, start());  // a failed goal leaves the cursor where it was
  // With the longer choice first the same commitment does no harm. No cursor reset is needed,
  // because the failed goal left it at the start.
  EXPECT_TRUE(solve(p, seq(first(seq(ph("d"), ph("a")), ph("d")), ph("t"))));
}

TEST_F(KitTest, OptionalAndRepeatedElements) {
  chart("^ d A d B d C a D t $");
  // many takes all three "d" tokens, and opt succeeds without consuming anything.
  EXPECT_TRUE(solve(p, seq(many(ph("d")), ph("a"), opt(ph("x")), ph("t"))));
  cursor() = Cursor{start(), kStreamPhone, kRight, 0};
  // the repetition gives back its last match when the rest needs it
  EXPECT_TRUE(solve(p, seq(many(ph("d")), ph("d"), ph("a"))));
  EXPECT_EQ(cursor().node, b.node("D"));
  cursor() = Cursor{start(), kStreamPhone, kRight, 0};
  EXPECT_FALSE(solve(p, seq(many(ph("d")), ph("t"))));
  // an element that can match nothing does not loop
  cursor() = Cursor{start(), kStreamPhone, kRight, 0};
  EXPECT_TRUE(solve(p, seq(many(opt(ph("x"))), ph("d"))));
}

TEST_F(KitTest, NegationNeverMoves) {
  chart("^ d A a $");
  // The "a" that not_ looked at is still ahead of the cursor, so ph("a") can match it.
  EXPECT_TRUE(solve(p, seq(ph("d"), not_(ph("t")), ph("a"))));
  cursor() = Cursor{start(), kStreamPhone, kRight, 0};
  EXPECT_FALSE(solve(p, seq(ph("d"), not_(ph("a")))));
}

TEST_F(KitTest, AFailedStatementRestoresItsAssignments) {
  chart("^ d A a $");
  p.wordStress.value = 1;
  int r = 0;
  run([&] {
    // A statement yields 1 when its goal fails and 0 when it succeeds. The body returns true
    // either way, so the procedure succeeds and the restoring is the statement's own work.
    r = statement(p, 4,
                  seq(cond([&](RuleRuntime& rt) {
                        assignVariable(rt, p.wordStress, 5);
                        return true;
                      }),
                      ph("t")));
    return true;
  });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(p.wordStress.value, 1);
  run([&] {
    r = statement(p, 5,
                  alt(seq(cond([&](RuleRuntime& rt) {
                            assignVariable(rt, p.wordStress, 7);
                            return true;
                          }),
                          ph("t")),
                      seq(cond([&](RuleRuntime& rt) {
                            assignVariable(rt, p.wordStress, 8);
                            return true;
                          }),
                          ph("d"))));
    return true;
  });
  EXPECT_EQ(r, 0);
  EXPECT_EQ(p.wordStress.value, 8);
}

TEST_F(KitTest, SyncRetriesTryEachSharedNodeInTurn) {
  // W and X appear in both streams and are shared nodes, while P belongs to the phones alone. Only
  // X is a word boundary with an "o" after it.
  b.add("word", "^ 1 W 2 X 3 $").add("phone", "^ d P a W t X o $");
  ASSERT_TRUE(b.build()) << b.error();
  cursor() = Cursor{start(), kStreamPhone, kRight, 0};
  const std::uint8_t word[] = {kStreamWord};
  // the first node on a word boundary where an "o" follows: ^ and W are tried and given up
  int tried = 0;
  EXPECT_TRUE(solve(
      p, seq(many(prim([](RuleRuntime& rt) { return advanceToken(rt); })), syncs(word, 1), cond([&](RuleRuntime&) {
               ++tried;
               return true;
             }),
             ph("o"))));
  EXPECT_EQ(cursor().node, end());
  EXPECT_GE(tried, 1);
}

TEST_F(KitTest, TokenLoopVisitsTheTokensBetweenTwoNodes) {
  chart("^ d A a B t $");
  std::string seen;
  EXPECT_TRUE(forEachToken(p, kStreamPhone, b.node("A"), end(), [&](TokenNode* t) {
    seen += keys::kPhoneNames[key(t)];
    return true;
  }));
  EXPECT_EQ(seen, "at");
}

}  // namespace
}  // namespace miravel::tts::test
