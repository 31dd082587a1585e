// What the engine tests read of a chunk: the letters of the input it held.
#pragma once

#include <cctype>
#include <string>

#include "miravel/tts/program/program.h"
#include "miravel/tts/runtime/kit.h"
#include "miravel/tts/runtime/tokentext.h"

namespace miravel::tts::test {

// The letters of the input a chunk held, in lower case: what the program processed.
inline std::string chunkLetters(RuleProgram& p) {
  std::string letters;
  kit::forEachToken(p, kStreamInp, p.work->chartStart, p.work->chartEnd, [&](TokenNode* t) {
    const std::string name = tokenFieldText(p, t->record, kStreamInp, 0);
    if (name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0])))
      letters.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(name[0]))));
    return true;
  });
  return letters;
}

}  // namespace miravel::tts::test
