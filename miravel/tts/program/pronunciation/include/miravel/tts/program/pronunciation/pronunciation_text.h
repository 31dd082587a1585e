// The pronunciation text: after a chunk has been pronounced, each of its words written to the logical file
// "sprout" as a phonetic-input group ("`[", syllables with their stress digits and phone symbols, "]")
// after its stress-level mark, with the punctuation and voice annotations between the words; the same
// notation convertPhoneticInput reads. Rule procedures: 0 for success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// The words of chunkTextStart..chunkTextEnd, phone by phone; pauses write nothing, and the phone symbols
// are written only while moduleSelector is 1. Succeeds.
int writePronunciationText(RuleProgram& p);
// The text between two words, then a blank unless `from` is the chunk text's end. Succeeds.
int writeInterWordText(RuleProgram& p, MarkCell& from, MarkCell& to);
// Copies from the input between the marks the punctuation that made a pause (a punctuation character
// over exactly one phone) and the annotations "`v", "`p" and a digit, "`a", "`A", "`%", "`#" that a blank
// ends. Succeeds.
int copyTextBetweenWords(RuleProgram& p, MarkCell& from, MarkCell& to);
// The mark of the word's stress level: "`00 " below 0, "`2 " for 5, "`3 " for 6, "`4 " for 7, none for 1
// and 3, else "`" with the level and a blank; none for the only word of its phrase. Succeeds.
int writeStressMark(RuleProgram& p, MarkCell& wordStart);
// The symbol of the phone at phoneStart: "h" first when it comes after an h; "C", "J", "Y", "W", "O" for
// t S, d Z, a y, a w, c y (moving phoneEnd past the second): only when no syllable or word boundary
// lies between them and, for the last three, the second is the off-glide; "N", "M" for a syllabic n, m;
// Nothing for GAP; else the phone's name. Succeeds.
int writePhoneSymbol(RuleProgram& p, MarkCell& phoneStart, MarkCell& phoneEnd);

}  // namespace miravel::tts
