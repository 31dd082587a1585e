// Words as the word-class rules read them: tokens and neighbours along the word stream, fields, letters.
#include "classed_words.h"

#include "miravel/tts/runtime/primitives.h"
#include "stems.h"

namespace miravel::tts::classed {
namespace {

TokenNode* wordTokenAt(SyncNode* n) {
  return n && n->takesPart(kStreamWord) && n->fwd[kStreamWord] && !n->fwd[kStreamWord]->isSync
             ? asToken(n->fwd[kStreamWord])
             : nullptr;
}

}  // namespace

TokenNode* wordBeside(SyncNode* n, bool forward, bool inPhrase) {
  if (!n) return nullptr;
  TokenNode* t = nullptr;
  for (SyncNode* at = n; !t;) {
    if (!at->takesPart(kStreamWord)) return nullptr;
    ChartNode* link = forward ? at->fwd[kStreamWord] : at->back[kStreamWord];
    if (!link) return nullptr;
    if (link->isSync) at = asSync(link);
    else t = asToken(link);
  }
  if (inPhrase) {
    SyncNode* from = forward ? n : t->end;
    SyncNode* to = forward ? t->start : n;
    for (SyncNode* x = from; x; x = x->chainNext) {
      if (x->takesPart(kStreamIntonPhr)) return nullptr;
      if (x == to) break;
    }
  }
  return t;
}

Word::Word(RuleProgram& p, const MarkCell& start, const MarkCell& end)
    : p_(&p), t_(wordTokenAt(markNode(p, start))), start_(markNode(p, start)), end_(markNode(p, end)) {
  if (!t_ || !end_) t_ = nullptr;
}

MarkCell Word::startMark() const { return chart::markAt(*p_, start_); }
MarkCell Word::endMark() const { return chart::markAt(*p_, end_); }

std::int32_t Word::fieldOf(int f) const { return t_ ? chart::fieldOrZero(*p_, t_, f) : 0; }

std::string Word::letters() const { return exists() ? inpLetters(*p_, start_, end_) : std::string(); }

bool Word::inList(int list) const { return exists() && stems::spanIsKey(*p_, startMark(), endMark(), list); }

Word Word::previous() const { return exists() ? Word(*p_, wordBeside(start_, false, false)) : Word(); }
Word Word::next() const { return exists() ? Word(*p_, wordBeside(end_, true, false)) : Word(); }
Word Word::previousInPhrase() const { return exists() ? Word(*p_, wordBeside(start_, false, true)) : Word(); }
Word Word::nextInPhrase() const { return exists() ? Word(*p_, wordBeside(end_, true, true)) : Word(); }

bool Word::startsSentence() const {
  return exists() && chart::noTokenStartsOnChainBetween(start_, markNode(*p_, p_->sentenceStartMark), kStreamInp);
}

bool Word::endsInSMorph() const {
  return exists() && chart::fieldOf(*p_, stems::morphEndingAt(end_), stems::kMorphType) == stems::type<"s">;
}

bool Word::sameLetters(const Word& other) const { return exists() && other.exists() && letters() == other.letters(); }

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

void markNeighbour(RuleProgram& p, MarkCell& start, MarkCell& end, const Word& w) {
  if (w) {
    assignMark(p, start, w.startMark());
    assignMark(p, end, w.endMark());
  } else {
    assignMark(p, start, p.nullMark);
    assignMark(p, end, p.nullMark);
  }
}

}  // namespace miravel::tts::classed
