// The letter-to-sound stage of the word pipeline: phones for every root morph no dictionary knows, letter
// by letter, after a second dictionary lookup of its normalised spelling. Rule procedures: 0 for success,
// 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Converts the root morphs of the word marked `no`; a repeated consonant phone in one morph is kept once;
// the empty phone positions are removed at the end. Always succeeds.
int pronStageLetterToSound(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd);
// The British spellings -our, -re and -yse of the morph morphStartMark..morphEndMark rewritten (colour
// → color, fibre → fiber, analyse → analyze) and the morph looked up again. Fails, changing nothing, when
// no ending applies.
int normalizeSpellingVariants(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd);
// Takes the positions of the phone stream that hold no phone out of it, between the marks; a position
// that bounds a morph stays and the other one goes. Succeeds.
int removeEmptyPhoneNodes(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd);

}  // namespace miravel::tts
