// Wh-questions and alternative questions.
#include "miravel/tts/program/wordclass/question_types.h"

#include "miravel/tts/program/wordclass/shared_phrase_tests.h"
#include "phrase_spans.h"
#include "stems.h"

namespace miravel::tts {
namespace {

bool coordinator(RuleProgram& p, const Word& w) {
  // The test takes its marks by reference, so it gets local copies.
  MarkCell a = w.startMark(), b = w.endMark();
  return w && testCoordinatorWord(p, a, b) == kProcSuccess;
}

// The last of the word stream's consecutive sync nodes right of n.
SyncNode* lastWordSync(SyncNode* n) {
  while (n && n->takesPart(kStreamWord) && n->fwd[kStreamWord] && n->fwd[kStreamWord]->isSync)
    n = asSync(n->fwd[kStreamWord]);
  return n;
}

}  // namespace

int testWhQuestion(RuleProgram& p, MarkCell& phraseStart) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = words::wordAfter(p, markNode(p, phraseStart), false);
    int skipped = 0;
    // Steps over at most two prepositions or coordinators, so "and in which" still reaches
    // "which". A third one makes the test fail.
    while (skipped < 2 && (w.is<"category", "prep">() || coordinator(p, w))) {
      w = w.next();
      ++skipped;
    }
    // Catches "since when" if "since" is tagged as neither of those. After two skipped words only
    // the wh-test is left.
    if (skipped < 2 && w && words::spellsWordsAt(p, w.start(), "since when")) return kProcSuccess;
    return w.is<"category", "wh">() ? kProcSuccess : kProcFailure;
  });
}

int testAlternativeQuestion(RuleProgram& p, MarkCell& phraseStart, MarkCell& phraseEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    // Both marks move to the last of their run of syncs, so that two marks at the same word
    // boundary compare equal and an empty phrase fails.
    SyncNode* a = lastWordSync(markNode(p, phraseStart));
    SyncNode* b = lastWordSync(markNode(p, phraseEnd));
    if (!a || !b || a == b) return kProcFailure;
    // The word must be tagged as a conjunction as well as spelled "or".
    for (const Word& w : words::wordsBetween(p, a, b))
      if (w.is<"category", "conj">() && w.is("or")) return kProcSuccess;
    return kProcFailure;
  });
}

}  // namespace miravel::tts
