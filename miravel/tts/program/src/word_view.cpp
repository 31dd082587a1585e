// The word view: reads through the chart's tokens, edits through the span primitives inside a frame of
// its own, so the caller's cursor and span stay as they were.
#include "miravel/tts/program/word_view.h"

#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts {
namespace {

using chart::tokenStartingAt;

// From `n` along the chain, an intonation-phrase boundary (a node of inton_phr) comes before any other
// word: the word at n is the first or last of its phrase.
bool phraseEdge(SyncNode* n, bool forward) {
  for (SyncNode* at = n; at; at = forward ? at->chainNext : at->chainPrev) {
    if (at->takesPart(kStreamIntonPhr)) return true;
    if (forward ? tokenStartingAt(at, kStreamWord) != nullptr : at != n && chart::tokenEndingAt(at, kStreamWord))
      return false;
  }
  return true;
}

}  // namespace

// Along the inp stream itself: a node an edit added can stand in the sync chain before a node it follows in
// the stream, and letters read in chain order came out shuffled ("centuyr" for "century").
std::string inpLetters(RuleProgram& p, SyncNode* from, const SyncNode* to) {
  std::string out;
  const StreamDesc& inp = p.stream(kStreamInp);
  const SyncNode* end =
      to && !to->takesPart(kStreamInp) ? chart::nodeAtOrAfter(const_cast<SyncNode*>(to), kStreamInp) : to;
  for (SyncNode* n = chart::nodeAtOrAfter(from, kStreamInp); n && n != end && n->fwd[kStreamInp];) {
    ChartNode* link = n->fwd[kStreamInp];
    if (link->isSync) {
      n = asSync(link);
      continue;
    }
    TokenNode* t = asToken(link);
    std::int32_t k = fieldGet(inp, 0, t->record);
    out += k > 0 && k < inp.fields[0].valueCount ? inp.fields[0].valueNames[k] : "";
    n = t->end;
  }
  return out;
}

bool phraseBoundaryBetween(const SyncNode* a, const SyncNode* b) {
  for (const SyncNode* n = a; n; n = n->chainNext) {
    if (n->takesPart(kStreamIntonPhr)) return true;
    if (n == b) return false;
  }
  return false;
}

WordView WordView::current(RuleProgram& p) { return {p, p.wordStartMark, p.wordEndMark}; }

WordView WordView::previous(RuleProgram& p, int distance) {
  switch (distance) {
    case 2: return {p, p.prevWord2StartMark, p.prevWord2EndMark};
    case 3: return {p, p.prevWord3StartMark, p.prevWord3EndMark};
    default: return {p, p.prevWordStartMark, p.prevWordEndMark};
  }
}

WordView WordView::next(RuleProgram& p, int distance) {
  switch (distance) {
    case 2: return {p, p.nextWord2StartMark, p.nextWord2EndMark};
    case 3: return {p, p.nextWord3StartMark, p.nextWord3EndMark};
    default: return {p, p.nextWordStartMark, p.nextWordEndMark};
  }
}

bool WordView::exists() const { return markNode(p_, start_) && markNode(p_, end_); }

std::string WordView::letters() const {
  return exists() ? inpLetters(p_, markNode(p_, start_), markNode(p_, end_)) : "";
}

bool WordView::inList(int list) const {
  if (!exists()) return false;
  MarkCell a = start_, b = end_;
  return runProcedure(p_, [&](RuleFrame&) {
           return spanInKeyList(p_, kStreamInp, a, b, list) == 0 ? kProcSuccess : kProcFailure;
         }) == kProcSuccess;
}

std::int32_t WordView::fieldOf(int f) const {
  return chart::fieldOrZero(p_, tokenStartingAt(markNode(p_, start_), kStreamWord), f);
}

bool WordView::startsPhrase() const { return exists() && phraseEdge(markNode(p_, start_), false); }
bool WordView::endsPhrase() const { return exists() && phraseEdge(markNode(p_, end_), true); }

int WordView::setField(int f, std::int32_t v) const {
  if (!exists()) return 1;
  MarkCell a = start_, b = end_;
  const bool isEnum = p_.stream(kStreamWord).fields[f].valueNames != nullptr;
  return runProcedure(p_,
                      [&](RuleFrame&) {
                        setSpan(p_, a, b);
                        int r = isEnum ? setEnumFieldInSpan(p_, kStreamWord, f, v, 0)
                                       : setShortFieldInSpan(p_, kStreamWord, f, v, 0);
                        return r == 0 ? kProcSuccess : kProcFailure;
                      }) == kProcSuccess
             ? 0
             : 1;
}

}  // namespace miravel::tts
