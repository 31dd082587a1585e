// The word-class driver and the setters it shares with the other rules. Every body is reached through its
// registry entry, in the order of the lists below; the first body of a list that answers 0 settles the word.
#include "miravel/tts/program/wordclass/word_class_driver.h"

#include <functional>

#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/key_pool.h"
#include "miravel/tts/program/services/text.h"
#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/runtime/primitives.h"
#include "spans_and_letters.h"

namespace miravel::tts {
namespace {

using namespace words;

// The node of the word stream at or left of `n` along the sync chain.
SyncNode* wordNodeAtOrLeft(SyncNode* n) { return chart::nodeAtOrBefore(n, kStreamWord); }
SyncNode* wordNodeAtOrRight(SyncNode* n) { return chart::nodeAtOrAfter(n, kStreamWord); }

// The word token that ends at `n` or, over empty stretches of the word stream, nearest left of it.
TokenNode* wordEndingAtOrLeft(SyncNode* n) { return chart::tokenLeft(n, kStreamWord); }

bool after(RuleProgram& p, SyncNode* a, SyncNode* b) { return chartPrecedes(p, b, a); }

using Body = std::function<int()>;

// Runs the bodies in order until one answers 0; true when one did.
bool firstThatSettles(std::initializer_list<Body> bodies) {
  for (const Body& b : bodies)
    if (b() == kProcSuccess) return true;
  return false;
}

void runStressedList(RuleProgram& p, MarkCell& s, MarkCell& e) {
  using namespace wordclass;
  const bool settled = firstThatSettles({
      [&] { return classifyArithmeticWord(p); },
      [&] {
        return classifyReflexiveContext(p, p.prevWord2StartMark, p.prevWordStartMark, p.prevWordEndMark,
                                        p.wordStartMark, p.wordEndMark, p.nextWordEndMark);
      },
      [&] { return classifyOnlyBeforeNumber(p); },
      [&] { return classifyTimeAdverbial(p, s); },
      [&] { return classifyVerbOrNoun(p, e); },
      [&] { return classifyEitherOr(p); },
      [&] { return classifyCalledName(p); },
      [&] { return classifySoForth(p); },
      [&] { return classifyThingWord(p, e); },
      [&] { return classifyOfPossessive(p); },
      [&] { return classifyNameModifier(p); },
      [&] { return classifyMatter(p); },
      [&] { return classifyTimeSpan(p); },
      [&] { return classifyAfterPerceptionVerb(p); },
      [&] { return classifyThisWay(p); },
      [&] { return classifyAtLeast(p); },
      [&] { return classifyEachOther(p); },
      [&] { return stressThisTime(p); },
  });
  if (!settled) destressPlease(p);
}

void runUnstressedList(RuleProgram& p, MarkCell& s, MarkCell& e) {
  using namespace wordclass;
  const bool settled = firstThatSettles({
      [&] { return classifyCoordinatedPair(p); },
      [&] { return classifyWeakPreposition(p, s, e, p.wordStartMark, p.wordEndMark); },
      [&] { return stressNowThen(p, s, e); },
      [&] { return stressOneContexts(p); },
      [&] { return stressInitialDemonstrative(p, s); },
      [&] { return stressWhWord(p, s); },
      [&] { return stressNegatedAuxiliary(p, s); },
      [&] { return stressAuxiliaryPair(p); },
      [&] { return stressGetForm(p); },
      [&] { return stressQuantifier(p, s, e); },
      [&] { return stressDoAndFocusWords(p, s, e); },
      [&] { return stressJust(p); },
      [&] { return stressThere(p, e); },
      [&] { return destressCoordinatedPronoun(p); },
      [&] { return stressSomePronoun(p, e); },
      [&] { return stressSoToo(p); },
      [&] { return stressSince(p); },
      [&] { return stressThatThose(p, s); },
      [&] { return stressModalBeforePreposition(p); },
      [&] { return stressBeAtPhraseEnd(p); },
      [&] { return stressComparison(p, e); },
      [&] { return keepWordAfterLike(p); },
      [&] { return stressAfterEvenOrNot(p); },
      [&] { return stressAuxiliaryBeforeComma(p, s, e); },
      [&] { return stressModalWithCertainty(p, e); },
      [&] { return stressHaveTo(p); },
      [&] { return stressAuxiliaryInClause(p, s, e); },
      [&] { return stressInvertedAuxiliary(p, s, e); },
      [&] { return stressAuxiliaryInComparison(p, s, e); },
      [&] { return stressAuxiliaryInQuestion(p, e); },
      [&] { return stressBeingAndBe(p); },
      [&] { return stressPronounAfterNot(p); },
      [&] { return stressObjectPronoun(p, s); },
  });
  if (!settled) stressAsIs(p);
}

// One iteration of the loop for the word at wordStartMark .. wordEndMark.
void classifyWord(RuleProgram& p, MarkCell& s, MarkCell& e) {
  ShortCell three(3), count;
  text::markNeighbourWords(p, three, three);
  assignMark(p, p.resumeWordStartMark, p.wordStartMark);
  assignVariable(p, count, 0);
  wordclass::resolvePronounCase(p, s);
  wordclass::adjustFunctionWordStress(p, s, e);

  Word w = Word::current(p);
  if (w.is<"annot", "str", "str_acc">()) return;
  if (wordclass::setWordClassFromCase(p, p.prevWordStartMark, p.prevWordEndMark, count) == kProcSuccess &&
      count.value > 0)
    return;
  w = Word::current(p);
  if (w.field<"category">() == category<"prep"> && w.field<"subcat">() != subcat<"inf">) {
    wordclass::classifyPreposition(p, s, e);
    return;
  }
  if (w.stressLevel() > p.stressFloor.value || w.field<"subcat">() == subcat<"num">) runStressedList(p, s, e);
  else runUnstressedList(p, s, e);
}

}  // namespace

int runWordClassRules(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    MarkCell s, e;
    assignMark(p, s, spanStart);
    assignMark(p, e, spanEnd);
    selectStreams(p, pool::streams("inton_phr"));
    wordclass::reduceHaveForms(p, s, e);

    SyncNode* limit = wordNodeAtOrLeft(markNode(p, s));
    SyncNode* at = wordNodeAtOrLeft(markNode(p, e));
    // The loop ends once the position is at or left of its limit.
    while (at && limit && after(p, at, limit)) {
      TokenNode* t = wordEndingAtOrLeft(at);
      if (!t || !after(p, t->end, limit)) break;
      setMarkNode(p, p.wordEndMark, t->end);
      setMarkNode(p, p.wordStartMark, t->start);
      classifyWord(p, s, e);
      SyncNode* resume = markNode(p, p.resumeWordStartMark);
      // A body that settled words left of the span resumes the driver at the span start; one that
      // left the mark on no earlier place resumes at the word's own start, so every step goes left.
      if (!resume || !after(p, resume, limit)) break;
      if (!chartPrecedes(p, resume, t->end)) resume = t->start;
      at = wordNodeAtOrLeft(resume);
      setMarkNode(p, p.wordEndMark, at);
    }

    wordclass::stressFinalPreposition(p, e);
    MarkCell from, to;
    assignMark(p, from, s);
    assignMark(p, to, e);
    for (;;) {
      SyncNode *f = markNode(p, from), *t = markNode(p, to);
      if (!f || !t || !chartPrecedes(p, f, t)) break;
      wordclass::stressUnstressedRun(p, from, to);
      SyncNode* moved = markNode(p, from);
      if (!moved || !after(p, moved, f))  // a pass that handled nothing would run for ever
        break;
    }
    text::clearWordContextMarks(p);
    return kProcSuccess;
  });
}

int setWordStressLevel(RuleProgram& p, MarkCell& word, ShortCell& level) {
  return wordclass::setWordStressLevelStandIn(p, word, level);
}

int setBreakPriority(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* end = wordNodeAtOrRight(markNode(p, spanEnd));
    Word w = wordFrom(p, wordNodeAtOrRight(markNode(p, spanStart)));
    for (; w && end && chartPrecedes(p, w.start(), end); w = wordFrom(p, w.end())) {
      if (w.stressLevel() != p.midStress.value) continue;
      // Two word tokens before it in the chart, and a word after it that opens a clause.
      TokenNode* first = wordEndingAtOrLeft(w.start());
      const bool twoBefore = first && wordEndingAtOrLeft(first->start);
      Word n = wordFrom(p, w.end());
      const bool opensClause = n.holdsAnyOf<"category">({category<"there">, category<"comp">, category<"wh">}) ||
                               (n.field<"category">() == category<"pro"> && n.field<"subcat">() == subcat<"subj">) ||
                               (n.field<"category">() == category<"conj"> && n.field<"subcat">() == subcat<"subord">);
      if (twoBefore && opensClause) {
        w.set<"brk_priority">(10);
        continue;
      }
      MarkCell a = chart::markAt(p, w.start()), b = chart::markAt(p, w.end());
      if (wordclass::testSubjectVerbBoundary(p, a, b) == kProcSuccess) w.set<"brk_priority">(20);
    }
    return kProcSuccess;
  });
}

int invokeSetBreakPriority(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd, MarkCell&, MarkCell&) {
  if (p.moduleSelector.value == 1) setBreakPriority(p, spanStart, spanEnd);
  return kProcSuccess;
}

}  // namespace miravel::tts
