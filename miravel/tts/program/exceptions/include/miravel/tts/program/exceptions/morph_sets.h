// Rule sets 6 to 10: compound stems, prefixes, short prefixes, contraction clitics and suffixes, each
// answering for one span the caller proposes with its morph and phones.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Set 6: a whole stem that is a key splits at its stored position; the root lookup takes the part after
// the split. 0 for a key (whatever the lookup finds), 94 otherwise.
int compoundWordRuleSet(RuleProgram& p, MarkCell& start, MarkCell& end);
// Set 7: a prefix gets its phones and a `pre` morph (of type final when `final` is 1); start moves to the
// end of the prefix. 0, or 94 when the span is no key or its tokens cannot be replaced.
int prefixRuleSet(RuleProgram& p, MarkCell& start, MarkCell& end, ShortCell& final);
// Set 8: the unstressed prefixes a, be, circum, em, en, as set 7 with final 0.
int shortPrefixRuleSet(RuleProgram& p, MarkCell& start, MarkCell& end);
// Set 9: the clitics 'd, 'll, 're, 've: their phones (short after a personal pronoun), a `suf` morph of type
// clitic, and, when the clitic ends the word, the word's contrac auxil and its subcat.
int contractionRuleSet(RuleProgram& p, MarkCell& cliticStart, MarkCell& cliticEnd, MarkCell& wordStart,
                       MarkCell& wordEnd);
// Set 10: a suffix gets its phones, one `suf` morph, its stress class, and is counted; the al of -ically
// is dropped instead.
int suffixRuleSet(RuleProgram& p, MarkCell& start, MarkCell& end);

}  // namespace miravel::tts
