// The break before a clause and its rising boundary.
#include "miravel/tts/program/wordclass/clause_break.h"

#include <string_view>
#include <vector>

#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/names.h"
#include "miravel/tts/program/services/text.h"
#include "miravel/tts/program/wordclass/shared_phrase_tests.h"
#include "miravel/tts/runtime/primitives.h"
#include "phrase_spans.h"
#include "stems.h"

namespace miravel::tts {
namespace {

// Puts a comma break at a clause edge and decides whether it ends in a rising tone.
// breakBeforeClause runs testRisingBreak and then inserts the break whatever the answer was; the
// answer travels through p.phraseTemplate, whose bound tone is set beforehand, so the two calls
// must keep this order. testRisingBreak asks its tests in turn until one holds, and writes the
// template only then.
constexpr std::int32_t kRising = names::value<"inton_phr", "bound_tone", "hb">;

int verdict(bool holds) { return holds ? kProcSuccess : kProcFailure; }

// The next break token rises at its end.
void setRisingBoundary(RuleProgram& p) {
  // With undo active the old template value is saved before the write; in the other order the
  // changed value would be saved and the old one lost.
  if (p.cursorBlock->undo) ruleSaveValue(p, p.phraseTemplate);
  fieldSet(p.stream(kStreamIntonPhr), kPhraseBoundTone, p.phraseTemplate.rec, kRising);
}

}  // namespace

int breakBeforeClause(RuleProgram& p, MarkCell& phraseStart, MarkCell& phraseEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    testRisingBreak(p, phraseStart, phraseEnd);
    text::insertCommaPhraseBreak(p, phraseStart, phraseEnd);
    return kProcSuccess;
  });
}

int testRisingBreak(RuleProgram& p, MarkCell& phraseStart, MarkCell& phraseEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* start = markNode(p, phraseStart);
    SyncNode* end = markNode(p, phraseEnd);
    const std::vector<Word> w = words::wordsBetween(p, start, end);
    bool rises = (w.size() == 1 && w[0].is<"category", "conj">()) ||
                 (w.size() == 2 && w[0].is<"category", "conj">() && w[1].is<"category", "wh">());
    // Not run when the conjunction rule already holds, and then the pause that
    // testWeekdayBeforeMonth sets on success is not set either.
    rises = rises || testWeekdayBeforeMonth(p, phraseEnd) == kProcSuccess;
    if (!rises && !w.empty()) {
      Word first = w[0];
      MarkCell a = first.startMark(), b = first.endMark();
      // A leading coordinator is passed over, so "and when ..." is judged by "when"; a lone
      // coordinator stays the first word. The marks are then taken again from the word finally
      // chosen.
      if (testCoordinatorWord(p, a, b) == kProcSuccess && w.size() > 1) first = w[1];
      a = first.startMark();
      b = first.endMark();
      rises = testSentenceOpeningClause(p, phraseStart, a, b, phraseEnd) == kProcSuccess ||
              testShortAdverbialPhrase(p, phraseStart, a, b, phraseEnd) == kProcSuccess;
    }
    if (!rises && !w.empty()) {
      const Word before = w[0].previous();
      // An inserted phrase before an auxiliary: in "my brother, a doctor, is" the word before is
      // "brother", no verb, a comma comes right after it, and "is" follows the phrase.
      rises = w.back().next().is<"category", "aux">() && before && !before.is<"category", "verb">() &&
              words::lettersFrom(p, before.end(), 1) == ",";
    }
    if (!rises) return kProcFailure;
    setRisingBoundary(p);
    return kProcSuccess;
  });
}

int testWeekdayBeforeMonth(RuleProgram& p, MarkCell& phraseEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* end = markNode(p, phraseEnd);
    const Word last = words::wordBefore(p, end, false);
    const Word next = words::wordAfter(p, end, false);
    if (!last.inList(lists::weekdays) || !next.inList(lists::months)) return kProcFailure;
    assignVariable(p, p.pauseDuration, p.pause50Ms.value);
    return kProcSuccess;
  });
}

int testSentenceOpeningClause(RuleProgram& p, MarkCell& phraseStart, MarkCell& firstStart, MarkCell& firstEnd,
                              MarkCell&) {
  return runProcedure(p, [&](RuleFrame&) {
    // Tests the start of the phrase, not of the first word, so a clause whose coordinator was
    // passed over still counts as opening the sentence.
    if (!words::sameWordPosition(markNode(p, phraseStart), markNode(p, p.sentenceStartMark))) return kProcFailure;
    const Word w(p, firstStart, firstEnd);
    return verdict(w.is<"subcat", "subord">() || w.is<"category", "prep">() || w.is<"subcat", "ing">() ||
                   w.isAnyOf({"as", "since", "when", "once", "like"}) ||
                   (w.is<"category", "wh">() && w.letters().ends_with("ever")) ||
                   (w && words::spellsWordsAt(p, w.start(), "due to")));
  });
}

int testShortAdverbialPhrase(RuleProgram& p, MarkCell&, MarkCell& firstStart, MarkCell&, MarkCell& phraseEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    // Counts from the first word chosen by the caller: "and for example" has two words here once
    // "and" is passed over.
    const std::vector<Word> w = words::wordsBetween(p, markNode(p, firstStart), markNode(p, phraseEnd));
    if (w.size() == 1) return verdict(w[0].inList(lists::sentenceAdverbs));
    if (w.size() == 2) {
      const Word& second = w[1];
      // "for", "to" and "in" give their verdict at once, so a pair that begins with one of them
      // does not reach twoWordAdverbials.
      if (w[0].is("for"))
        return verdict(second.is<"subcat", "obj", "subj_obj">() || second.isAnyOf({"example", "instance", "now"}));
      if (w[0].is("to")) return verdict(second.is<"subcat", "obj", "subj_obj">());
      if (w[0].is("in")) return verdict(second.inList(lists::inAdverbialNouns));
      return verdict(words::spanInList(p, w[0].start(), second.end(), lists::twoWordAdverbials));
    }
    if (w.size() == 3 && w[0].is<"category", "prep">())
      return verdict(words::spanInList(p, w[0].start(), w[2].end(), lists::threeWordAdverbials));
    return kProcFailure;
  });
}

}  // namespace miravel::tts
