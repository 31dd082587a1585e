// What the word-class rules ask of words beyond the program's word: its last morph, the words around it
// in its sentence, and marking a neighbour.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "miravel/tts/program/names.h"
#include "miravel/tts/program/program.h"
#include "miravel/tts/program/word.h"

namespace miravel::tts::classed {

// The last morph token of the word has morph.type s.
bool endsInSMorph(RuleProgram& p, const Word& w);

// From wordStart, passing leftwards within the phrase over words of category adv or not: the first other
// word (none when the phrase begins first).
Word leftOverAdverbs(const Word& w);

// A demonstrative of the given number that begins the sentence, directly or after a sentence-initial
// conjunction.
bool sentenceInitialDemonstrative(const Word& w, std::int32_t number);

// From sentenceStartMark, one word token to the right, the cursor reaches sentenceEndMark over empty
// stretches only: the sentence holds a single word.
bool sentenceHoldsOneWord(RuleProgram& p);

// The inp character that ends at the place of `n` (its key name), or an empty string.
std::string characterBefore(RuleProgram& p, SyncNode* n);

// Marks a neighbour word, or leaves both marks without a position when there is none, so that no
// later test reads a word of an earlier search.
void markNeighbour(RuleProgram& p, MarkCell& start, MarkCell& end, const Word& w);

}  // namespace miravel::tts::classed
