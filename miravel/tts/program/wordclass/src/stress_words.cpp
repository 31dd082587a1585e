// The shared reading of the stress bodies: the phrases around a word and the last phrase of the sentence.
#include "stress_words.h"

#include "miravel/tts/program/chart.h"

namespace miravel::tts::words {
namespace {

// The inton_phr token that holds the place of `n` (the nearest one starting at or before it).
TokenNode* phraseAt(SyncNode* n) {
  for (; n; n = n->chainPrev) {
    if (!n->takesPart(kStreamIntonPhr)) continue;
    ChartNode* link = n->fwd[kStreamIntonPhr];
    while (link && link->isSync) link = asSync(link)->fwd[kStreamIntonPhr];
    if (link) return asToken(link);
  }
  return nullptr;
}

std::int32_t typeOf(RuleProgram& p, TokenNode* t) { return chart::fieldOf(p, t, chart::kPhraseType); }

}  // namespace

std::int32_t nextPhraseType(RuleProgram& p, Word w) {
  TokenNode* t = w ? phraseAt(w.start()) : nullptr;
  if (!t) return -1;
  ChartNode* link = t->end->fwd[kStreamIntonPhr];
  while (link && link->isSync) link = asSync(link)->fwd[kStreamIntonPhr];
  return link ? typeOf(p, asToken(link)) : -1;
}

std::int32_t previousPhraseType(RuleProgram& p, Word w) {
  TokenNode* t = w ? phraseAt(w.start()) : nullptr;
  if (!t) return -1;
  ChartNode* link = t->start->back[kStreamIntonPhr];
  while (link && link->isSync) link = asSync(link)->back[kStreamIntonPhr];
  return link ? typeOf(p, asToken(link)) : -1;
}

std::int32_t lastPhraseType(RuleProgram& p) {
  SyncNode* end = markNode(p, p.sentenceEndMark);
  if (!end) return -1;
  // The phrase that holds the place just before the sentence end.
  return end->chainPrev ? typeOf(p, phraseAt(end->chainPrev)) : -1;
}

bool followedBy(Word w, std::initializer_list<std::string_view> texts) {
  for (std::string_view t : texts) {
    w = w.nextInPhrase();
    if (!w.is(t)) return false;
  }
  return true;
}

}  // namespace miravel::tts::words
