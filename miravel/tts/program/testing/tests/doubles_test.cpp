// A double installed in one test is gone in the next: the guard gives the entry back when the test ends
// (run the two together: --gtest_filter='DoublesTest.*').
#include <gtest/gtest.h>

#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/program/testing/fixture.h"

namespace miravel::tts::test {
namespace {

class DoublesTest : public ProgramFixture {};

TEST_F(DoublesTest, AnInstalledDoubleAnswersForTheEntry) {
  SentenceChart& s = sentence("old dogs");
  MarkCell stem = mark(s.wordStart(1)), end = mark(s.wordEnd(1));
  ScopedDouble morphType(wordclass::testMorphType, [&](RuleProgram& prog, MarkCell& out, MarkCell&) {
    setMarkNode(prog, out, s.node(8));  // the stem "dog" ends before the "s"
    return kProcSuccess;
  });
  EXPECT_EQ(wordclass::testMorphType(p, stem, end), kProcSuccess);
  EXPECT_EQ(markNode(p, stem), s.node(8));
}

TEST_F(DoublesTest, TheNextTestSeesTheStandInAgain) {
  SentenceChart& s = sentence("old dogs");
  MarkCell stem = mark(s.wordStart(1)), end = mark(s.wordEnd(1));
  EXPECT_FALSE(wordclass::testMorphType.doubled());
  EXPECT_EQ(wordclass::testMorphType(p, stem, end), kProcSuccess);
  EXPECT_EQ(markNode(p, stem), s.wordEnd(1));  // the stand-in finds no suffix
}

}  // namespace
}  // namespace miravel::tts::test
