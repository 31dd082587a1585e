// The phone and syllable procedures the pronunciation stages, the syllable and stress phase and the
// phonetic rules share: deleting the tokens of one stream between two marks, finding and counting the
// syllables around vowels, writing stress values and applying a stored stress pattern. Rule procedures:
// 0 for success, 94 for failure; each is also an entry of the registry (services.def).
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Delete the tokens of one stream between the marks, then take the start (or end) position out of that
// stream, so that no empty position is left where the tokens were; also over an empty span. 94 only
// when the deletion fails.
int deletePhones(RuleProgram& p, MarkCell& start, MarkCell& end);
int deletePhonesAndEnd(RuleProgram& p, MarkCell& start, MarkCell& end);
int deleteMorphs(RuleProgram& p, MarkCell& start, MarkCell& end);
int deleteSyllablesAndStart(RuleProgram& p, MarkCell& start, MarkCell& end);
int deleteSyllablesAndEnd(RuleProgram& p, MarkCell& start, MarkCell& end);

// The syllable of the nearest vowel phone left of `from`, within the word: its start (the nearest
// syllable boundary at or before the vowel) and the end of the syllable token starting there. With
// no vowel of the word left of `from` it fails and leaves both out-marks as they were.
int findVowelSyllable(RuleProgram& p, MarkCell& from, MarkCell& syllableStart, MarkCell& syllableEnd);
// The syllables of a root up to and including the one of its last vowel: count and that syllable's end.
// Without a vowel: count 0 and the root's end. Succeeds.
int countRootSyllables(RuleProgram& p, MarkCell& rootStart, MarkCell& rootEnd, ShortCell& count, MarkCell& syllableEnd);
// Syllable keys and phone stress between the marks := value.
int setSyllableStress(RuleProgram& p, MarkCell& start, MarkCell& end, ShortCell& value);
// One syllable token with key `value` over the span widened to syllable boundaries, in place of the
// syllable tokens it covers.
int insertSyllableOverVowel(RuleProgram& p, MarkCell& start, MarkCell& end, ShortCell& value);
// Puts exceptionStressPattern's digits onto the root's syllables, the lowest digit onto the syllable of the
// root's last vowel and leftwards from there; a digit 0 leaves its syllable as it is. The pattern is 0
// afterwards. Succeeds.
int applyExceptionStressPattern(RuleProgram& p, MarkCell& rootStart, MarkCell& rootEnd);
// Syllable keys between the marks := value, unless value is 0.
int setSyllableKeyUnlessZero(RuleProgram& p, MarkCell& start, MarkCell& end, ShortCell& value);
// digit := pattern modulo 10; pattern := pattern / 10 (truncating).
int popLastDigit(RuleProgram& p, LongCell& pattern, LongCell& digit);
// result := the remainder of the truncating 32-bit division of a by b (0 for b = 0).
int remainderOf(RuleProgram& p, LongCell& a, LongCell& b, LongCell& result);

}  // namespace miravel::tts
