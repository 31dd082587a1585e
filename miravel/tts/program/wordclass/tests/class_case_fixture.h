// Case tables of the context rules that set a word's fields: a sentence, the word, the pass, and the
// fields and stress level the word has afterwards.
#pragma once

#include <initializer_list>

#include "word_class_fixture.h"

namespace miravel::tts::test {

struct ClassCase {
  const char* text;
  int word;
  int pass;
  const char* expected;     // "field=value field=value ..." of the word afterwards
  int stress = kUnchecked;  // the word's stress level afterwards
  Splits splits = {};       // the word's morphs
  static constexpr int kUnchecked = -99;
};

class ClassCaseFixture : public WordClassFixture {
 protected:
  using Procedure = int (*)(RuleProgram&, MarkCell&, MarkCell&);
  // Draws each case, runs the procedure on its word in its pass and checks its answer (0), the fields
  // and the stress level.
  void expectClassCases(Procedure procedure, std::initializer_list<ClassCase> cases);
};

}  // namespace miravel::tts::test
