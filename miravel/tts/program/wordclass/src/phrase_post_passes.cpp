// The final-preposition pass and the unstressed-run pass of a phrase.
#include "miravel/tts/program/wordclass/phrase_post_passes.h"

#include <vector>

#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/runtime/primitives.h"
#include "spans_and_letters.h"

namespace miravel::tts {
namespace {

using namespace words;

// An empty word is not unstressed, so loops built on this test stop at the edge of the phrase.
bool unstressed(Word w) { return w && w.stressLevel() <= 0; }

// The last word that ends at or left of `n`.
Word lastWordUpTo(RuleProgram& p, SyncNode* n) {
  return {p, chart::tokenLeft(chart::nodeAtOrBefore(n, kStreamWord), kStreamWord)};
}

}  // namespace

// If the last word of the span is stressed, the loop ends at once and the pass fails without
// changing anything.
int stressFinalPreposition(RuleProgram& p, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = lastWordUpTo(p, markNode(p, spanEnd));
    Word prep;
    // Leftwards over unstressed words; the preposition has at least one word after it.
    for (; unstressed(w); w = w.previousInPhrase()) {
      Word c = w.previousInPhrase();
      // The word before the preposition must exist and be unstressed too, so a preposition that
      // opens its phrase does not qualify.
      if (c.field<"category">() == category<"prep"> && unstressed(c.previousInPhrase())) {
        prep = c;
        break;
      }
    }
    if (!prep) return kProcFailure;
    if (prep.inList(lists::finalPrepositions)) {
      setStress(p, prep, p.midStress);
      return kProcSuccess;
    }
    Word b = prep.previousInPhrase(), a = prep.nextInPhrase();
    auto objectLike = [&](Word x) {
      return x.field<"subcat">() == subcat<"obj"> || x.field<"category">() == category<"dem">;
    };
    // With an object-like word on both sides, the stress goes to the word after the preposition.
    // That word must end the span, the one before must not open the phrase, and neither may be
    // "it".
    if (objectLike(b) && b.previousInPhrase() && objectLike(a) && endsSpan(p, a, spanEnd) && !b.is("it") &&
        !a.is("it")) {
      setStress(p, a, p.midStress);
      return kProcSuccess;
    }
    // These four fail here with their stress unchanged, unless the list or the object case above
    // has already taken them.
    if (prep.isAnyOf({"for", "of", "to", "at"})) return kProcFailure;
    setStress(p, prep, p.midStress);
    return kProcSuccess;
  });
}

// Each path returns success and sets `from` further on: to `to` without a run, otherwise behind
// one word of the run. A repeated call therefore continues from there.
int stressUnstressedRun(RuleProgram& p, MarkCell& from, MarkCell& to) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* start = markNode(p, from);
    SyncNode* end = markNode(p, to);
    while (start && !start->takesPart(kStreamWord)) start = start->chainNext;
    auto inSpan = [&](Word w) { return w && end && chartPrecedes(p, w.start(), end); };
    std::vector<Word> run;
    // The start slides on by one word until a run is found. Six unstressed words in a phrase are
    // enough, or five if the last ends the phrase or the span; of eight in a row the first six are
    // taken.
    for (Word w = wordFrom(p, start); inSpan(w) && run.empty(); w = wordFrom(p, w.end())) {
      std::vector<Word> r;
      for (Word x = w; inSpan(x) && unstressed(x) && r.size() < 6; x = x.nextInPhrase()) r.push_back(x);
      if (r.size() == 6 || (r.size() == 5 && (r.back().endsPhrase() || endsSpan(p, r.back(), to)))) run = r;
    }
    if (run.empty()) {
      assignMark(p, from, to);
      return kProcSuccess;
    }
    auto raise = [&](Word w, SyncNode* moveTo) {
      setStress(p, w, p.midStress);
      assignMark(p, from, chart::markAt(p, moveTo));
      return kProcSuccess;
    };
    // The first verb of the run wins, whatever its level, except "going" before "to".
    for (Word w : run)
      if (w.field<"category">() == category<"verb"> && !(w.is("going") && w.nextInPhrase().is("to")))
        return raise(w, w.end());
    if (run.back().stressLevel() >= 0) return raise(run.back(), run.back().end());
    // From the back, the first word at level 0 is raised; words below zero are passed over. With
    // levels 0, 0, -1, -1, 0, -1 it is the fifth.
    for (auto w = run.rbegin(); w != run.rend(); ++w)
      if ((*w).stressLevel() == 0) return raise(*w, w->end());
    // All words are below zero: none is raised, and the next search starts at the second word of
    // this run.
    assignMark(p, from, chart::markAt(p, run.front().end()));
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
