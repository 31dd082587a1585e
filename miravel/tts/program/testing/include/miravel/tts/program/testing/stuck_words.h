// A rule stuck on words, for the tests of what the program does with a chunk it cannot say: while the
// guard lives, the pronunciation phase goes round without end on each word listed (until the chunk's
// step budget ends it) and runs as installed on every other word. Install the rules first.
//
//     installEnglishRules();
//     StuckOnWords stuck({"brown"});
//     ...                                 // "The brown fox." reaches the step budget
#pragma once

#include <string>
#include <vector>

#include "miravel/tts/program/phases.h"
#include "miravel/tts/program/pronunciation/services.h"

namespace miravel::tts::test {

class StuckOnWords {
 public:
  explicit StuckOnWords(std::vector<std::string> stuckOn);
  // The words the phase is stuck on; may change while the guard lives.
  std::vector<std::string> words;

 private:
  ScopedDouble<int(RuleProgram&, MarkCell&, MarkCell&)> double_;
};

}  // namespace miravel::tts::test
