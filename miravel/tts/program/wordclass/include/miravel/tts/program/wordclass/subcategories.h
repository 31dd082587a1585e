// The subcategories the earlier word-class rules leave ambiguous, settled by the neighbouring words: "'s"
// as "is" or a possessive, "his", "her", "'d", "you" and "it", "to". Rule procedures: 0 for success, 94
// for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Runs the procedure for the word's present subcategory; always succeeds.
int resolveSubcategory(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd);
// "'s": "is" (be, auxil, sg) or a possessive; left open in the first pass.
int resolveBePossessive(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd);
// "his", "hers": a pronoun standing alone (nomposs) or a determiner (poss).
int resolveNominalPossessive(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd);
// "her": a determiner or an object pronoun.
int resolveObjectPossessive(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd);
// "'d": "did", "had" or "would".
int resolveHaveModal(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd);
// "you", "it": subject or object; fails, changing nothing, when no rule applies.
int resolveSubjectObject(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd);
// "to": stays the infinitive marker (fails, changing nothing) or becomes a preposition (non).
int resolveInfinitiveTo(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd);

}  // namespace miravel::tts
