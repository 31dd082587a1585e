// Punctuation, ellipsis and parentheses: the character rules that decide whether a mark closes a
// sentence or a clause (punctClass) or is said by name, and the small procedures they share. A character
// rule starts at p and answers q, the end of what it handled; it fails when its character is not at p.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int handlePunctuation(RuleProgram& p, MarkCell& at, MarkCell& end);
int handleEllipsis(RuleProgram& p, MarkCell& at, MarkCell& end);
int handleParentheses(RuleProgram& p, MarkCell& at, MarkCell& end);
// punctClass := 1; a place for a phrase break is kept at m (m moves onto it when one is made).
int markCommaBoundary(RuleProgram& p, MarkCell& m);
// m moves over double quotes, "'", the closing typographic quote, ")" and "]" (and punctuation).
int skipClosingCharacters(RuleProgram& p, MarkCell& m);
int skipClosingAndPunctuation(RuleProgram& p, MarkCell& m);
// 0 when m starts a word: a hyphen or slash before it, or openers back to a space or the chart start.
int testWordStartContext(RuleProgram& p, MarkCell& m);
// An optional ".", spaces, then a digit: digit := the position before the digit.
int findDigitAfterPeriod(RuleProgram& p, MarkCell& m, MarkCell& digit);
// ".", spaces, then a digit.
int testDigitAfterPeriod(RuleProgram& p, MarkCell& m);

}  // namespace miravel::tts
