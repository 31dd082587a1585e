// The removal of phrase breaks that split words belonging together: a tag word ("too", "please") or a
// title ("Junior") after the break, a repeated intensifier ("very, very"), a series of adjectives before
// their noun, a place name after a capitalised word ("Austin, Texas"); and the two place-name tests.
// Rule procedures: 0 for success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Removes the inton_phr boundary at `boundary` when the words around it belong together. With no word on
// one side the neighbour marks are cleared and the break stays.
int removeUnwantedPhraseBreaks(RuleProgram& p, MarkCell& boundary);
// A tag word, a title or a repeated intensifier after the break: succeeds when it removed the break.
int removeBreakByWordPattern(RuleProgram& p, MarkCell& boundary, MarkCell& nextStart, MarkCell& nextEnd);
// Fails when the word before the break is no adjective; otherwise succeeds, having removed the break when
// the adjectives after it lead to their noun.
int removeBreakInAdjectiveSeries(RuleProgram& p, MarkCell& boundary);
// Fails when the word after the break is no place name; otherwise succeeds, having removed the break when
// a capitalised word that is no place name stands before it.
int removeBreakBeforePlaceName(RuleProgram& p, MarkCell& prevStart, MarkCell& boundary, MarkCell& nextStart,
                               MarkCell& nextEnd);
// The capitalised word is a place name, by itself or as the first of a two-word name (then the next-word
// marks hold the second word).
int testPlaceNameStart(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd);
// The word is a place name, by itself or as the second of a two-word name.
int testPlaceNameEnd(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd);

}  // namespace miravel::tts
