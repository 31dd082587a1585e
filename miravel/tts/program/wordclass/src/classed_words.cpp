// What the word-class rules ask of words beyond the program's word.
#include "classed_words.h"

#include "miravel/tts/runtime/primitives.h"
#include "spans_and_letters.h"
#include "stems.h"

namespace miravel::tts::words {
// Answers questions about words around the program's word by walking the chart, and changes
// nothing. Some step through Word neighbours, while the sentence and character questions follow
// the raw links of a single stream. endsInSMorph and sentenceHoldsOneWord answer false when the
// word or the sentence edge is missing.
bool endsInSMorph(RuleProgram& p, const Word& w) {
  return w && chart::fieldOf(p, words::morphEndingAt(w.end()), kMorphType) == words::type<"s">;
}

Word leftOverAdverbs(const Word& w) {
  Word at = w.previousInPhrase();
  while (at.is<"category", "adv", "not">()) at = at.previousInPhrase();
  return at;
}

bool sentenceInitialDemonstrative(const Word& w, std::int32_t number) {
  if (!w.is<"category", "dem">() || w.field<"number">() != number) return false;
  const Word before = w.previous();
  return w.startsSentence() || (before.is<"category", "conj">() && before.startsSentence());
}

bool sentenceHoldsOneWord(RuleProgram& p) {
  SyncNode* end = markNode(p, p.sentenceEndMark);
  TokenNode* first = wordBeside(markNode(p, p.sentenceStartMark), true, false);
  if (!first || !end) return false;
  for (SyncNode* at = first->end; at;) {
    if (at == end) return true;
    // A link from sync to sync is an empty stretch and is followed; a token link means a second
    // word, and either that or a null link answers false.
    ChartNode* link = at->takesPart(kStreamWord) ? at->fwd[kStreamWord] : nullptr;
    if (!link || !link->isSync) return false;
    at = asSync(link);
  }
  return false;
}

std::string characterBefore(RuleProgram& p, SyncNode* n) {
  for (SyncNode* at = n; at; at = at->chainPrev) {
    ChartNode* link = at->takesPart(kStreamInp) ? at->back[kStreamInp] : nullptr;
    if (link && !link->isSync) return inpLetters(p, asToken(link)->start, at);
  }
  return {};
}

}  // namespace miravel::tts::words
