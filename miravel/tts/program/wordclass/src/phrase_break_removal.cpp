// Phrase breaks that go: tag words, titles, repeated intensifiers, adjective series, place names.
#include "miravel/tts/program/wordclass/phrase_break_removal.h"

#include <string_view>

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/runtime/primitives.h"
#include "phrase_spans.h"
#include "stems.h"

namespace miravel::tts {
namespace {

// The first letter at the position is written in upper case.
bool capitalised(RuleProgram& p, const MarkCell& at) {
  const stems::Stem s(p, at, nullptr, false);
  // The emptiness test comes first, so the letter at index 0 is read only when there is one; a
  // position without letters counts as not capitalised.
  return !s.empty() && s.isUpper(0);
}

// Joins the two phrases at the boundary into one, which keeps the later phrase's type and tones.
int removeBreak(RuleProgram& p, MarkCell& boundary) {
  // A boundary mark without a node, or on a node outside the inton_phr stream, fails before
  // anything is changed.
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* n = markNode(p, boundary);
    if (!n || !n->takesPart(kStreamIntonPhr)) return kProcFailure;
    // removeSpanStartBoundary is given a stream but no position, so the span has to be set on the
    // boundary first.
    setSpan(p, boundary, boundary);
    removeSpanStartBoundary(p, kStreamIntonPhr);
    return kProcSuccess;
  });
}

// A null node clears the mark to nullMark, so no position from an earlier boundary stays behind in
// it.
void markOrClear(RuleProgram& p, MarkCell& m, SyncNode* n) { assignMark(p, m, n ? chart::markAt(p, n) : p.nullMark); }

}  // namespace

// The rules run in a fixed order and the first success ends the chain. Success means that a rule
// has settled this boundary, not that the break is gone: the adjective and place name rules also
// return it when they decide to keep the break.
int removeUnwantedPhraseBreaks(RuleProgram& p, MarkCell& boundary) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* b = markNode(p, boundary);
    const Word before = phrased::wordBefore(p, b, false);
    Word after = before ? phrased::wordAfter(p, before.end(), false) : Word();
    // A word of the next sentence is no neighbour: the boundary that ends the sentence stays.
    SyncNode* sentenceEnd = markNode(p, p.sentenceEndMark);
    // The word counts as a neighbour only if it ends at or before the sentence end. When the
    // sentence end mark has no node, this limit is not applied.
    if (after && sentenceEnd && !phrased::atOrBefore(after.end(), sentenceEnd)) after = Word();
    // The three marks are written before the early failure below, so they describe the neighbours,
    // or are cleared, even when no rule runs.
    markOrClear(p, p.prevWordStartMark, before.start());
    markOrClear(p, p.nextWordStartMark, after.start());
    markOrClear(p, p.nextWordEndMark, after.end());
    // With no word on one side there is nothing to join; the break stays.
    if (!before || !after) return kProcFailure;
    // Local cells keep the first word after the break, since testPlaceNameStart may move the
    // shared next-word marks on to a second word.
    MarkCell s = after.startMark(), e = after.endMark(), prev = before.startMark();
    if (removeBreakByWordPattern(p, boundary, s, e) == kProcSuccess) return kProcSuccess;
    if (removeBreakInAdjectiveSeries(p, boundary) == kProcSuccess) return kProcSuccess;
    return removeBreakBeforePlaceName(p, prev, boundary, s, e);
  });
}

int removeBreakByWordPattern(RuleProgram& p, MarkCell& boundary, MarkCell& nextStart, MarkCell& nextEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word next(p, nextStart, nextEnd);
    const Word before = phrased::wordBefore(p, markNode(p, boundary), false);
    // A tag word loses the break before it only if another boundary follows before the next word
    // starts. In "me, too." the break goes; in "me, too many" this rule leaves it.
    for (std::string_view tag : {"too", "either", "please"})
      if (next.is(tag) && phrased::boundaryAfter(next.end())) return removeBreak(p, boundary);
    if (capitalised(p, nextStart) &&
        phrased::spanInList(p, markNode(p, nextStart), markNode(p, nextEnd), lists::nameSuffixTitles))
      return removeBreak(p, boundary);
    // Two neighbours of this subcat are joined, as in "very, very". With anything else after the
    // break the rule fails, and the caller goes on to the adjective rule.
    if (before.is<"subcat", "very">()) return next.is<"subcat", "very">() ? removeBreak(p, boundary) : kProcFailure;
    for (std::string_view repeated : {"really", "many"})
      if (before.is(repeated)) return next.is(repeated) ? removeBreak(p, boundary) : kProcFailure;
    return kProcFailure;
  });
}

// Fails only when the word before the break is no adjective. Otherwise it returns success, so the
// place name rule is not tried, whether or not the break was removed.
int removeBreakInAdjectiveSeries(RuleProgram& p, MarkCell& boundary) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* b = markNode(p, boundary);
    if (!phrased::wordBefore(p, b, false).is<"category", "adj">()) return kProcFailure;
    Word adjective = phrased::wordAfter(p, b, false);
    if (!adjective.is<"category", "adj">()) return kProcSuccess;
    SyncNode* sentenceEnd = markNode(p, p.sentenceEndMark);
    // Steps over the breaks that separate further adjectives. For "big, red, old house" at the
    // first break, `adjective` goes from "red" to "old", where no boundary follows. The series
    // does not run on past the sentence end.
    for (;;) {
      SyncNode* edge = phrased::boundaryAfter(adjective.end());
      if (!edge || phrased::sameWordPosition(edge, sentenceEnd)) break;
      const Word further = phrased::wordAfter(p, edge, false);
      if (!further.is<"category", "adj">()) break;
      adjective = further;
    }
    // A boundary still standing after the last adjective means that no noun follows it directly,
    // as in "big, red, and", so the break is kept.
    if (phrased::boundaryAfter(adjective.end())) return kProcSuccess;
    const Word noun = adjective.next();
    // A word whose category is still undef is accepted as the noun.
    if (!noun.is<"category", "noun", "undef">()) return kProcSuccess;
    // The breaks further on in the series are the caller's next ones; each goes on its own visit.
    removeBreak(p, boundary);
    return kProcSuccess;
  });
}

// Fails only when no place name follows the break. Each later exit returns success, and the break
// goes only if none of the exceptions applies.
int removeBreakBeforePlaceName(RuleProgram& p, MarkCell& prevStart, MarkCell& boundary, MarkCell& nextStart,
                               MarkCell& nextEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    MarkCell s = nextStart, e = nextEnd;
    if (testPlaceNameStart(p, s, e) != kProcSuccess) return kProcFailure;
    if (!capitalised(p, prevStart)) return kProcSuccess;
    // This is one word even when the place name has two. For "New York City" the next word is
    // "York" and the one after it "City", which is the case that keeps its break.
    const Word name(p, nextStart, nextEnd);
    const Word afterName = name.next();
    if (phrased::spellsWordsAt(p, name.start(), "new york") && afterName.next().is("city")) return kProcSuccess;
    if (name.is("washington") && afterName && phrased::spellsWordsAt(p, afterName.start(), "dee cea"))
      return kProcSuccess;
    // The word before the break is a place name itself ("Texas, Alabama").
    const Word before = phrased::wordBefore(p, markNode(p, boundary), false);
    MarkCell a = before.startMark(), z = before.endMark();
    if (before && testPlaceNameEnd(p, a, z) == kProcSuccess) return kProcSuccess;
    // Only a single word after "University of" is covered: with a name of two words, the word
    // before `before` is not "of".
    const Word of = before.previous();
    if (of.is("of") && of.previous().is("university")) return kProcSuccess;
    removeBreak(p, boundary);
    return kProcSuccess;
  });
}

// One word is tried first, then that word with the next one of the same phrase. A match on one
// word leaves the next-word marks alone; the two-word try moves them to the second word even if
// the list lookup then fails.
int testPlaceNameStart(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    if (!capitalised(p, wordStart)) return kProcFailure;
    if (phrased::spanInList(p, markNode(p, wordStart), markNode(p, wordEnd), lists::placeNames)) return kProcSuccess;
    const Word second = Word(p, wordStart, wordEnd).nextInPhrase();
    if (!second) return kProcFailure;
    assignMark(p, p.nextWordStartMark, second.startMark());
    assignMark(p, p.nextWordEndMark, second.endMark());
    return phrased::spanInList(p, markNode(p, wordStart), second.end(), lists::twoWordPlaceNames) ? kProcSuccess
                                                                                                  : kProcFailure;
  });
}

// The mirror of testPlaceNameStart: the given word is the last of the name, and the two-word try
// adds the word before it in the phrase. It asks for no capital and moves no marks.
int testPlaceNameEnd(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    if (phrased::spanInList(p, markNode(p, wordStart), markNode(p, wordEnd), lists::placeNames)) return kProcSuccess;
    const Word first = Word(p, wordStart, wordEnd).previousInPhrase();
    return first && phrased::spanInList(p, first.start(), markNode(p, wordEnd), lists::twoWordPlaceNames)
               ? kProcSuccess
               : kProcFailure;
  });
}

}  // namespace miravel::tts
