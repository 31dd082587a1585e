// How the accent and intonation rules read the chart: the word, phrase and syllable tokens around the
// current syllable and their fields.
#pragma once

#include <cstdint>

#include "phone_chart.h"

namespace miravel::tts::phones {

using chart::kNucTone;
using chart::kPhraseType;
using chart::kSyllableKey;
using chart::kWordAccValu;
using chart::kWordBrkPriority;
using chart::kWordCategory;
using chart::kWordStressLevel;
// The pitch fields of a voice record.
using chart::kKlattMidline;
using chart::kKlattRange;

// The token of stream s that starts (ends) at the phone place of n, and the word that starts there.
using chart::tokenEndingAtPhonePlace;
using chart::tokenStartingAtPhonePlace;
using chart::wordStartingAtPhonePlace;

// The current word's token, and its neighbours (null at the chart's ends).
TokenNode* currentWord(const RuleProgram& p);
TokenNode* previousWord(const RuleProgram& p);
TokenNode* nextWord(const RuleProgram& p);

// The current intonation phrase (the token after intonPhraseStartMark) and the one before it.
TokenNode* currentPhrase(const RuleProgram& p);
TokenNode* previousPhrase(const RuleProgram& p);
bool phraseTypeIs(const RuleProgram& p, TokenNode* phrase, std::int32_t type);

// The current syllable's token, and the keys of the syllables k before it (k = 1, 2, ...) or after it.
TokenNode* currentSyllable(const RuleProgram& p);
std::int32_t syllableKeyBefore(const RuleProgram& p, int k);
std::int32_t syllableKeyAfter(const RuleProgram& p, int k);

}  // namespace miravel::tts::phones
