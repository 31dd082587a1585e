// A rule stuck on words: the pronunciation phase goes round on the words listed.
#include "miravel/tts/program/testing/stuck_words.h"

#include <algorithm>

#include "miravel/tts/program/word.h"

namespace miravel::tts::test {

StuckOnWords::StuckOnWords(std::vector<std::string> stuckOn)
    : words(std::move(stuckOn)),
      double_(pronunciation::runPronunciationPhase,
              [this, run = pronunciation::runPronunciationPhase.procedure()](RuleProgram& p, MarkCell& a, MarkCell& b) {
                const Word w(p, p.wordSpanStartMark, p.wordSpanEndMark);
                if (std::find(words.begin(), words.end(), w.letters()) != words.end())
                  for (;;) ruleCountStep(p);
                return run ? run(p, a, b) : pronunciation::runPronunciationPhase.standIn()(p, a, b);
              }) {}

}  // namespace miravel::tts::test
