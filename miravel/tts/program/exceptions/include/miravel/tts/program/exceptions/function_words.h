// Rule set 2: the function words, with their phones, class and stress level in one step.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Looks the letters from wordStart to partEnd (the word less a clitic ending) up in the set. For a key, its
// rule writes the stored phones over the part and the completion inserts a root morph marked `dict`, then
// writes the word's category, number and (unless an annotation, a hyphen or a quotation mark stands for
// it) stress level; subcat and contrac come from the record when the key is the whole word, otherwise from
// the clitic that follows: 0. 94 when the letters are no key or the morph cannot be inserted, with the
// word's fields untouched and no phones left behind.
int functionWordRuleSet(RuleProgram& p, MarkCell& wordStart, MarkCell& partEnd, MarkCell& wordEnd);

}  // namespace miravel::tts
