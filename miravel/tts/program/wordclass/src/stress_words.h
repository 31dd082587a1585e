// What the stress bodies of the unstressed-word list share beyond reading the phrase's words: the word
// classes they test most, the first word of the span, the type of the span's phrase, and settling words.
#pragma once

#include <initializer_list>

#include "spans_and_letters.h"

namespace miravel::tts::words {

template <names::Name V>
inline constexpr std::int32_t phr = names::value<"inton_phr", "type", V>;

// An auxiliary (category aux) of the subcategory given.
inline bool aux(Word w, std::int32_t s) { return w.field<"category">() == category<"aux"> && w.field<"subcat">() == s; }
inline bool aux(Word w) { return w.field<"category">() == category<"aux">; }
inline bool negated(Word w) { return w.field<"contrac">() == contrac<"negat">; }
// A word that is there and not contracted ("no" is the field's first value, the one a missing word reads).
inline bool uncontracted(Word w) { return w.is<"contrac", "no">(); }
inline bool auxContraction(Word w) { return w.field<"contrac">() == contrac<"auxil">; }
// An auxiliary be-, have- or do-form or modal that is not negated.
inline bool plainAux(Word w, std::int32_t s) { return aux(w, s) && !negated(w); }
// A personal pronoun of the case given (category pro, or any word of that subcategory).
inline bool subjectLike(Word w) { return w.holdsAnyOf<"subcat">({subcat<"subj">, subcat<"subj_obj">}); }
inline bool objectLike(Word w) { return w.holdsAnyOf<"subcat">({subcat<"obj">, subcat<"subj_obj">}); }

// The first word of the phrase that holds `w`.
inline Word firstWord(Word w) {
  for (Word b = w.previousInPhrase(); b; b = b.previousInPhrase()) w = b;
  return w;
}
// The type of the phrase that holds the current word (the span's phrase).
inline std::int32_t spanType(RuleProgram& p) { return phraseOf(p, Word::current(p)).type(); }
// The type of the phrase before the one that holds `w`; -1 when none precedes.
std::int32_t previousPhraseType(RuleProgram& p, Word w);
// The type of the phrase after the one that holds `w`; -1 when none follows.
std::int32_t nextPhraseType(RuleProgram& p, Word w);
// The type of the last phrase of the sentence (the one before sentenceEndMark).
std::int32_t lastPhraseType(RuleProgram& p);

// Gives the word the level of the variable (midStress, stressFloor, weakStress, reducedStress).
inline void give(RuleProgram& p, Word w, const ShortCell& level) { setStress(p, w, level); }

// The words after `w` in its phrase are the words of `texts`, in order.
bool followedBy(Word w, std::initializer_list<std::string_view> texts);

}  // namespace miravel::tts::words
