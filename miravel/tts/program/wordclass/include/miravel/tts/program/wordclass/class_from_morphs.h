// The first class of a word that no closed-class list took: from its morphs (an -ing or -ed suffix, a
// plural, a clitic), its letter case, quotation marks and the word lists. Rule procedures: 0 for
// success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Segments the word and gives it a first class, final (noun, verb, adj, adv) or ambiguous (noun_verb,
// noun_adj, verb_adj, adj_adv); a word no rule takes stays undef. Always succeeds.
int classifyWordByMorphs(RuleProgram& p, MarkCell& wordStart, MarkCell& morphStart, MarkCell& morphEnd,
                         MarkCell& wordEnd);
// A word whose last morph is a clitic: its possessive subcategory, a noun when it has no class yet.
// Fails, changing nothing, for any other word. Sets the next-word marks.
int classifyCliticWord(RuleProgram& p);
// The subcategory of a word ending in "'s", "s'" or "let's"; fails when none of its cases holds.
int classifyPossessive(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd, MarkCell& nextStart, MarkCell& nextEnd);
// The word is a past form: an ed morph after the stem, or morphStart .. wordEnd an irregular participle.
int testEdForm(RuleProgram& p);

}  // namespace miravel::tts
