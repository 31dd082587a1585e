// Case tables of the context rules that set a word's fields.
#include "class_case_fixture.h"

#include <sstream>
#include <string>

namespace miravel::tts::test {

// Only rules that answer success fit these tables. The marks go in by reference and may be moved,
// so the checks find the word again by its index.
void ClassCaseFixture::expectClassCases(Procedure procedure, std::initializer_list<ClassCase> cases) {
  for (const ClassCase& c : cases) {
    draw(c.text, c.word, c.splits);
    pass(c.pass);
    MarkCell a = startOf(c.word), b = endOf(c.word);
    EXPECT_EQ(procedure(p, a, b), kProcSuccess) << c.text;
    std::istringstream in(c.expected);
    // Only the listed fields are compared; an empty list checks none. "category=noun" splits into
    // field and value at the first equals sign.
    for (std::string pair; in >> pair;) {
      const auto eq = pair.find('=');
      EXPECT_EQ(valueOf(c.word, pair.substr(0, eq)), pair.substr(eq + 1))
          << c.text << " (pass " << c.pass << ") " << pair;
    }
    if (c.stress != ClassCase::kUnchecked) {
      EXPECT_EQ(stressOf(c.word), c.stress) << c.text << " (pass " << c.pass << ")";
    }
    EXPECT_TRUE(stackAtBase(p)) << c.text;
  }
}

}  // namespace miravel::tts::test
