// How the accent and intonation rules read the chart: the word, phrase and syllable tokens around the
// current syllable and their fields.
#pragma once

#include <cstdint>

#include "phone_chart.h"

namespace miravel::tts::phones {

inline constexpr int kWordStressLevel = names::field<"word", "stress_level">;
inline constexpr int kAccValu = names::field<"word", "acc_valu">;
inline constexpr int kBrkPriority = names::field<"word", "brk_priority">;
inline constexpr int kCategory = names::field<"word", "category">;
inline constexpr int kPhraseType = names::field<"inton_phr", "type">;
inline constexpr int kNucTone = names::field<"inton_phr", "nuc_tone">;
inline constexpr int kSyllableKey = names::field<"syllable", "name">;
// The pitch fields of a voice record.
inline constexpr int kRangeval = names::field<"klatt", "Rangeval">;
inline constexpr int kMidline = names::field<"klatt", "Midline">;

// The token of stream s that starts at the place of n (or right after it), and the one that ends there.
TokenNode* tokenStartingAt(SyncNode* n, int s);
TokenNode* tokenEndingAt(SyncNode* n, int s);
std::int32_t fieldOf(const RuleProgram& p, TokenNode* t, int stream, int field, std::int32_t none = -1);

// The current word's token, and its neighbours (null at the chart's ends).
TokenNode* currentWord(const RuleProgram& p);
TokenNode* previousWord(const RuleProgram& p);
TokenNode* nextWord(const RuleProgram& p);
inline std::int32_t wordField(const RuleProgram& p, TokenNode* w, int f, std::int32_t none = -1) {
  return fieldOf(p, w, kStreamWord, f, none);
}
// The word whose start lies at the place of n.
TokenNode* wordAt(const RuleProgram& p, SyncNode* n);

// The current intonation phrase (the token after intonPhraseStartMark) and the one before it.
TokenNode* currentPhrase(const RuleProgram& p);
TokenNode* previousPhrase(const RuleProgram& p);
bool phraseTypeIs(const RuleProgram& p, TokenNode* phrase, std::int32_t type);

// The current syllable's token, and the keys of the syllables k before it (k = 1, 2, ...) or after it.
TokenNode* currentSyllable(const RuleProgram& p);
std::int32_t syllableKeyBefore(const RuleProgram& p, int k);
std::int32_t syllableKeyAfter(const RuleProgram& p, int k);

// The two nodes stand at one place (only sync nodes of the phone stream between them).
inline bool sameAt(SyncNode* a, SyncNode* b) { return a && b && (a == b || samePlace(a, b)); }

}  // namespace miravel::tts::phones
