// What the number rules share: a character said by the symbol-name rule set, and the letters of the word
// that ends at a node.
#pragma once

#include <string>

#include "miravel/tts/program/text/invoked_text_rules.h"
#include "text_chart.h"

namespace miravel::tts::textchart {

// The characters a..b replaced by their names (rule set 20, through its guarded invocation).
inline int nameCharacters(RuleProgram& p, SyncNode* a, SyncNode* b) {
  MarkCell x = markAt(p, a), y = markAt(p, b);
  return invokeSymbolNameRuleSet(p, x, y);
}

// The lower-case letters of the run of letters that ends at n ("" when a letter does not end there).
inline std::string lettersEndingAt(const RuleProgram& p, SyncNode* n) {
  std::string out;
  const StreamDesc& inp = p.stream(kStreamInp);
  for (TokenNode* t = tokenLeft(n, kStreamInp); isLetter(p, t); t = tokenLeft(n, kStreamInp)) {
    char c = inp.fields[0].valueNames[keyOf(p, t)][0];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out.insert(out.begin(), c);
    n = t->start;
  }
  return out;
}

}  // namespace miravel::tts::textchart
