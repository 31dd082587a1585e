// Reading the word, phrase and syllable tokens around the current syllable.
#include "prosody_chart.h"

#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::phones {

TokenNode* tokenStartingAt(SyncNode* n, int s) {
  for (SyncNode* x = n ? placeFirst(n) : nullptr; x; x = x->chainNext) {
    if (TokenNode* t = chart::tokenStartingAt(x, s)) return t;
    if (x == placeLast(n)) break;
  }
  return nullptr;
}

TokenNode* tokenEndingAt(SyncNode* n, int s) {
  for (SyncNode* x = n ? placeFirst(n) : nullptr; x; x = x->chainNext) {
    if (TokenNode* t = chart::tokenEndingAt(x, s)) return t;
    if (x == placeLast(n)) break;
  }
  return nullptr;
}

std::int32_t fieldOf(const RuleProgram& p, TokenNode* t, int stream, int field, std::int32_t none) {
  return t ? fieldGet(p.stream(stream), field, t->record) : none;
}

TokenNode* currentWord(const RuleProgram& p) { return tokenStartingAt(at(p, p.wordSpanStartMark), kStreamWord); }

TokenNode* previousWord(const RuleProgram& p) {
  TokenNode* w = currentWord(p);
  return w ? tokenLeft(w->start, kStreamWord) : nullptr;
}

TokenNode* nextWord(const RuleProgram& p) {
  TokenNode* w = currentWord(p);
  return w ? tokenRight(w->end, kStreamWord) : nullptr;
}

TokenNode* wordAt(const RuleProgram&, SyncNode* n) { return tokenStartingAt(n, kStreamWord); }

TokenNode* currentPhrase(const RuleProgram& p) {
  SyncNode* n = at(p, p.intonPhraseStartMark);
  TokenNode* t = tokenStartingAt(n, kStreamIntonPhr);
  return t ? t : tokenRight(onStream(n, kStreamIntonPhr, true), kStreamIntonPhr);
}

TokenNode* previousPhrase(const RuleProgram& p) {
  TokenNode* t = currentPhrase(p);
  return t ? tokenLeft(t->start, kStreamIntonPhr) : nullptr;
}

bool phraseTypeIs(const RuleProgram& p, TokenNode* phrase, std::int32_t type) {
  return phrase && fieldOf(p, phrase, kStreamIntonPhr, kPhraseType) == type;
}

TokenNode* currentSyllable(const RuleProgram& p) {
  SyncNode* n = at(p, p.syllableStartMark);
  TokenNode* t = tokenStartingAt(n, kStreamSyllable);
  return t ? t : tokenRight(onStream(n, kStreamSyllable, true), kStreamSyllable);
}

std::int32_t syllableKeyBefore(const RuleProgram& p, int k) {
  TokenNode* t = currentSyllable(p);
  for (int i = 0; i < k && t; ++i) t = tokenLeft(t->start, kStreamSyllable);
  return fieldOf(p, t, kStreamSyllable, kSyllableKey);
}

std::int32_t syllableKeyAfter(const RuleProgram& p, int k) {
  TokenNode* t = currentSyllable(p);
  for (int i = 0; i < k && t; ++i) t = tokenRight(t->end, kStreamSyllable);
  return fieldOf(p, t, kStreamSyllable, kSyllableKey);
}

}  // namespace miravel::tts::phones
