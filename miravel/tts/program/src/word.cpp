// The word view: reads through the chart's tokens, edits through the span primitives inside a frame of
// its own, so the caller's cursor and span stay as they were.
#include "miravel/tts/program/word.h"

#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts {
namespace {

// From `n` along the chain, an intonation-phrase boundary (a node of inton_phr) comes before any other
// word: the word at n is the first or last of its phrase.
bool phraseEdge(SyncNode* n, bool forward) {
  for (SyncNode* at = n; at; at = forward ? at->chainNext : at->chainPrev) {
    // The boundary test comes before the word test, so a node that is both a phrase boundary and
    // the edge of another word counts as a boundary.
    if (at->takesPart(kStreamIntonPhr)) return true;
    // Going forward, a word starting at n itself counts as another word; going backward, the node
    // n is left out of the test.
    if (forward ? tokenStartingAt(at, kStreamWord) != nullptr : at != n && chart::tokenEndingAt(at, kStreamWord))
      return false;
  }
  // Running off the chain without meeting a word also counts as an edge, which covers the first
  // and last words of the chart.
  return true;
}

}  // namespace

// Along the inp stream itself: a node an edit added can stand in the sync chain before a node it follows in
// the stream, and letters read in chain order came out shuffled ("centuyr" for "century").
std::string inpLetters(RuleProgram& p, SyncNode* from, const SyncNode* to) {
  std::string out;
  const StreamDesc& inp = p.stream(kStreamInp);
  // The loop stops by comparing nodes of the inp stream, so an end node outside that stream would
  // never be met; the next node that takes part stands in for it. A null `to` reads on to the end
  // of the stream.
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
    // Key 0 and keys at or past valueCount add no letters, but the walk still moves on past the
    // token.
    out += k > 0 && k < inp.fields[0].valueCount ? inp.fields[0].valueNames[k] : "";
    n = t->end;
  }
  return out;
}

// Both end nodes are included: the boundary test runs before the comparison with b, so a boundary
// on b itself gives true. a must come before b on the chain, otherwise the walk goes on to the
// chain's end and may report a boundary outside the stretch.
bool phraseBoundaryBetween(const SyncNode* a, const SyncNode* b) {
  for (const SyncNode* n = a; n; n = n->chainNext) {
    if (n->takesPart(kStreamIntonPhr)) return true;
    if (n == b) return false;
  }
  return false;
}

// Follows the word stream's own links from n, passing over sync nodes, until it reaches a token.
// Gives null when n is null, when a node on the way takes no part in the word stream, or when the
// links run out.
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
  // Checks the gap between n and the near edge of the word found, both ends included. The two
  // cases choose the ends so that the walk runs left to right either way: from n to the word's
  // start going forward, from the word's end to n going backward.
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

// A null token is accepted because wordBeside returns one when there is no neighbour; both nodes
// are then null as well.
Word::Word(RuleProgram& p, TokenNode* t) : p_(&p), t_(t), start_(t ? t->start : nullptr), end_(t ? t->end : nullptr) {}

// The marks are resolved to nodes once, here, so moving a mark later does not move this Word. The
// token can be null even when both nodes are set, if no word token starts at the first.
Word::Word(RuleProgram& p, const MarkCell& start, const MarkCell& end)
    : p_(&p),
      t_(tokenStartingAt(markNode(p, start), kStreamWord)),
      start_(markNode(p, start)),
      end_(markNode(p, end)) {}

Word Word::current(RuleProgram& p) { return {p, p.wordStartMark, p.wordEndMark}; }

// Reads the marks the program keeps for its neighbouring words, unlike the member previous(),
// which walks the stream. Any distance other than 2 or 3, even 0 or 4, gives the nearest word.
Word Word::previous(RuleProgram& p, int distance) {
  switch (distance) {
    case 2: return {p, p.prevWord2StartMark, p.prevWord2EndMark};
    case 3: return {p, p.prevWord3StartMark, p.prevWord3EndMark};
    default: return {p, p.prevWordStartMark, p.prevWordEndMark};
  }
}

Word Word::next(RuleProgram& p, int distance) {
  switch (distance) {
    case 2: return {p, p.nextWord2StartMark, p.nextWord2EndMark};
    case 3: return {p, p.nextWord3StartMark, p.nextWord3EndMark};
    default: return {p, p.nextWordStartMark, p.nextWordEndMark};
  }
}

MarkCell Word::startMark() const { return p_ ? chart::markAt(*p_, start_) : MarkCell{}; }
MarkCell Word::endMark() const { return p_ ? chart::markAt(*p_, end_) : MarkCell{}; }

std::string Word::letters() const { return exists() ? inpLetters(*p_, start_, end_) : ""; }

bool Word::isAnyOf(std::initializer_list<std::string_view> words) const {
  if (!exists()) return false;
  const std::string l = letters();
  for (std::string_view w : words)
    if (l == w) return true;
  return false;
}

// Looks at the first two inp tokens only: "The" passes, while "THE" fails on its second letter.
bool Word::capitalised() const {
  if (!exists()) return false;
  TokenNode* first = chart::tokenRight(start_, kStreamInp);
  TokenNode* second = first ? chart::tokenRight(first->end, kStreamInp) : nullptr;
  return second && chart::fieldOf(*p_, first, chart::kInpLetcase) == names::value<"inp", "letcase", "upper"> &&
         chart::fieldOf(*p_, second, chart::kInpLetcase) == names::value<"inp", "letcase", "lower">;
}

bool Word::inList(int list) const {
  if (!exists()) return false;
  MarkCell a = startMark(), b = endMark();
  return runProcedure(*p_, [&](RuleFrame&) {
           // spanInKeyList answers 0 for a match, so zero is turned into success and then into
           // true.
           return spanInKeyList(*p_, kStreamInp, a, b, list) == 0 ? kProcSuccess : kProcFailure;
         }) == kProcSuccess;
}

std::int32_t Word::fieldOf(int f) const { return p_ ? chart::fieldOrZero(*p_, t_, f) : 0; }

// A missing neighbour gives a Word built on a null token, and a Word that does not exist gives an
// empty one, so these calls can be chained without a check between them.
Word Word::previous() const { return exists() ? Word(*p_, wordBeside(start(), false, false)) : Word(); }
Word Word::next() const { return exists() ? Word(*p_, wordBeside(end(), true, false)) : Word(); }
Word Word::previousInPhrase() const { return exists() ? Word(*p_, wordBeside(start(), false, true)) : Word(); }
Word Word::nextInPhrase() const { return exists() ? Word(*p_, wordBeside(end(), true, true)) : Word(); }

bool Word::startsPhrase() const { return exists() && phraseEdge(start(), false); }
bool Word::endsPhrase() const { return exists() && phraseEdge(end(), true); }

bool Word::startsSentence() const {
  return exists() && chart::noTokenStartsOnChainBetween(start(), markNode(*p_, p_->sentenceStartMark), kStreamInp);
}

// Returns 0 when the field was set and 1 when the word does not exist or the edit failed. f
// indexes the stream's fields unchecked, so it must be a valid field of the word stream.
int Word::setField(int f, std::int32_t v) const {
  if (!exists()) return 1;
  RuleProgram& p = *p_;
  MarkCell a = startMark(), b = endMark();
  // A field with value names is an enum and needs the enum setter; any other field is written as a
  // short.
  const bool isEnum = p.stream(kStreamWord).fields[f].valueNames != nullptr;
  return runProcedure(p,
                      [&](RuleFrame&) {
                        setSpan(p, a, b);
                        int r = isEnum ? setEnumFieldInSpan(p, kStreamWord, f, v, 0)
                                       : setShortFieldInSpan(p, kStreamWord, f, v, 0);
                        return r == 0 ? kProcSuccess : kProcFailure;
                      }) == kProcSuccess
             ? 0
             : 1;
}

}  // namespace miravel::tts
