// The break-priority test fixture: a rule run on one word with the driver's set-up.
#include "break_priority_fixture.h"

#include "miravel/tts/program/services/text.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::test {

std::string BreakPriorityFixture::span() { return lettersOf(p, p.wordStartMark, p.wordEndMark); }

void BreakPriorityFixture::expectPriorities(int (*rule)(RuleProgram&), std::initializer_list<PriorityCase> cases) {
  for (const PriorityCase& c : cases) {
    draw(c.text, c.word);
    p.adjectiveBreakPriority.value = 0;
    ShortCell two(2);
    text::markNeighbourWords(p, two, two);
    EXPECT_EQ(rule(p), c.answer) << c.text;
    EXPECT_EQ(p.adjectiveBreakPriority.value, c.priority) << c.text;
    EXPECT_EQ(span(), c.span) << c.text;
    EXPECT_TRUE(stackAtBase(p)) << c.text;
  }
}

}  // namespace miravel::tts::test
