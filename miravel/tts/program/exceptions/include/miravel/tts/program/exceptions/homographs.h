// Rule set 4: homographs, pronounced and classed as their use and neighbours say.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Looks the span (a morph or the whole word) up in the set; for a key, its rule writes the phones of the
// reading the context calls for over the span, and may set the word's category, subcat and number and a
// stress pattern: 0. 94 when the span is no key or the rule refuses the context (inter alone, tangier in
// lower case, polish at a sentence start), with the chart unchanged. In probe mode a key succeeds at once.
int homographRuleSet(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd, MarkCell& wordStart, MarkCell& wordEnd);

}  // namespace miravel::tts
