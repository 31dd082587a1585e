// How the accent and intonation rules read the chart: the word, phrase and syllable tokens around the
// current syllable and their fields.
#pragma once

#include <cstdint>

#include "phone_chart.h"

namespace miravel::tts::phones {

// The current word's token, and its neighbours (null at the chart's ends).
TokenNode* currentWord(const RuleProgram& p);
TokenNode* previousWord(const RuleProgram& p);
TokenNode* nextWord(const RuleProgram& p);

// The word that ends at `end` (a phrase's end): the word token left of it in the word stream. The words after
// the current one may have no phones yet; then every node from the last phone up to the phrase's end is one
// phone place, and the first word that ends at that place is not the phrase's last one.
TokenNode* wordEndingAt(SyncNode* end);

// The current intonation phrase (the token after intonPhraseStartMark) and the one before it.
TokenNode* currentPhrase(const RuleProgram& p);
TokenNode* previousPhrase(const RuleProgram& p);
bool phraseTypeIs(const RuleProgram& p, TokenNode* phrase, std::int32_t type);

// The current syllable's token, and the keys of the syllables k before it (k = 1, 2, ...) or after it.
TokenNode* currentSyllable(const RuleProgram& p);
std::int32_t syllableKeyBefore(const RuleProgram& p, int k);
std::int32_t syllableKeyAfter(const RuleProgram& p, int k);

}  // namespace miravel::tts::phones
