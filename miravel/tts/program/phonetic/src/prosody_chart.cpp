// Reading the word, phrase and syllable tokens around the current syllable.
#include "prosody_chart.h"

#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::phones {

// Finds word, phrase and syllable tokens relative to the marks the rule program holds. Each search
// starts from the mark of its own stream, and a neighbour is reached by stepping left from the
// current token's start or right from its end. A missing token is passed on as null instead of
// stopping the search.
TokenNode* currentWord(const RuleProgram& p) {
  return tokenStartingAtPhonePlace(at(p, p.wordSpanStartMark), kStreamWord);
}

TokenNode* previousWord(const RuleProgram& p) {
  TokenNode* w = currentWord(p);
  return w ? tokenLeft(w->start, kStreamWord) : nullptr;
}

TokenNode* nextWord(const RuleProgram& p) {
  TokenNode* w = currentWord(p);
  return w ? tokenRight(w->end, kStreamWord) : nullptr;
}

TokenNode* wordEndingAt(SyncNode* end) {
  SyncNode* n = nodeAtOrBefore(end, kStreamWord);
  // Matching by phone place is only the fallback, for when the word stream has no token to the
  // left of `end`.
  TokenNode* w = n ? tokenLeft(n, kStreamWord) : nullptr;
  return w ? w : tokenEndingAtPhonePlace(end, kStreamWord);
}

TokenNode* currentPhrase(const RuleProgram& p) {
  SyncNode* n = at(p, p.intonPhraseStartMark);
  TokenNode* t = tokenStartingAtPhonePlace(n, kStreamIntonPhr);
  return t ? t : tokenRight(onStream(n, kStreamIntonPhr, true), kStreamIntonPhr);
}

TokenNode* previousPhrase(const RuleProgram& p) {
  TokenNode* t = currentPhrase(p);
  return t ? tokenLeft(t->start, kStreamIntonPhr) : nullptr;
}

bool phraseTypeIs(const RuleProgram& p, TokenNode* phrase, std::int32_t type) {
  // A null phrase matches no type, not even type 0.
  return phrase && fieldOf(p, phrase, kPhraseType) == type;
}

TokenNode* currentSyllable(const RuleProgram& p) {
  SyncNode* n = at(p, p.syllableStartMark);
  TokenNode* t = tokenStartingAtPhonePlace(n, kStreamSyllable);
  return t ? t : tokenRight(onStream(n, kStreamSyllable, true), kStreamSyllable);
}

std::int32_t syllableKeyBefore(const RuleProgram& p, int k) {
  TokenNode* t = currentSyllable(p);
  // With k = 2 this steps left twice, and k = 0 reads the current syllable itself. The walk stops
  // early once a neighbour is missing.
  for (int i = 0; i < k && t; ++i) t = tokenLeft(t->start, kStreamSyllable);
  return fieldOf(p, t, kSyllableKey);
}

std::int32_t syllableKeyAfter(const RuleProgram& p, int k) {
  TokenNode* t = currentSyllable(p);
  for (int i = 0; i < k && t; ++i) t = tokenRight(t->end, kStreamSyllable);
  return fieldOf(p, t, kSyllableKey);
}

}  // namespace miravel::tts::phones
