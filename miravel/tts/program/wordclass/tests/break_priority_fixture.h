// What the tests of the break priorities share: a rule run on a word of a drawn sentence as the priority
// driver runs it (priority 0 to start, the neighbour marks of two words on each side), and what it left.
#pragma once

#include <initializer_list>
#include <string>

#include "word_class_fixture.h"

namespace miravel::tts::test {

// A rule on word `word` of the sentence: its answer, the priority it left and the letters of the span
// that receives the priority (wordStartMark .. wordEndMark afterwards).
struct PriorityCase {
  const char* text;
  int word;
  int answer;
  int priority;
  const char* span;
};

class BreakPriorityFixture : public WordClassFixture {
 protected:
  void expectPriorities(int (*rule)(RuleProgram&), std::initializer_list<PriorityCase> cases);
  // The current word's span as the rule left it.
  std::string span();
};

}  // namespace miravel::tts::test
