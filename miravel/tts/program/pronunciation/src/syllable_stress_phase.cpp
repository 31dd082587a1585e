// The syllable and stress phase: the cross-word phone rules, the h absorption, the stress-clash demotion
// and the stress copied from syllables onto phones.
#include "miravel/tts/program/pronunciation/syllable_stress_phase.h"

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/pronunciation/cross_word_rules.h"
#include "miravel/tts/program/pronunciation/phone_syllable_procedures.h"
#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/program/word.h"
#include "miravel/tts/runtime/primitives.h"
#include "phone_chart.h"

namespace miravel::tts {
namespace {

using namespace pron;

// The span's nodes on stream s: each mark moved to the next node of s and over its empty stretches.
SyncNode* onStream(RuleProgram& p, const MarkCell& m, int s) {
  return lastSyncRight(nodeAtOrAfter(markNode(p, m), s), s);
}

// Its callers read only word tokens that are there (a missing one would read 0, not -1).
std::int32_t stressLevel(RuleProgram& p, TokenNode* w) { return Word(p, w).stressLevel(); }

// The vowel after an h within its syllable: no syllable boundary lies between them.
TokenNode* vowelInSyllableAfter(RuleProgram& p, TokenNode* h) {
  for (SyncNode* at = h->end;;) {
    TokenNode* t = nextToken(at, kStreamPhone);
    if (!t || streamNodeBetween(p, at, t->start, kStreamSyllable)) return nullptr;
    if (Phone(p, t).isVowel()) return t;
    at = t->end;
  }
}

// Moves the morph boundary at the h's end to its start, so that the h belongs to the following morph.
void moveMorphBoundaryBefore(RuleProgram& p, TokenNode* h) {
  MarkCell start = markAt(p, h->start), end = markAt(p, h->end);
  setSpanStart(p, start);
  bindSpanStartToStream(p, kStreamMorph);
  setSpanStart(p, end);
  removeSpanStartBoundary(p, kStreamMorph);
}

// The syllable token before position n that starts at or after `limit`; null otherwise.
TokenNode* syllableBefore(RuleProgram& p, SyncNode* n, SyncNode* limit) {
  TokenNode* t = previousToken(n, kStreamSyllable);
  return t && (!limit || atOrBefore(p, limit, t->start)) ? t : nullptr;
}

// The clash rule for a word of stress level 3.
void demoteIfClashing(RuleProgram& p, TokenNode* w) {
  if (stressLevel(p, w) != 3) return;
  // The phrase's first stressed word keeps its level.
  TokenNode* earlier = previousWordInPhrase(w->start);
  while (earlier && stressLevel(p, earlier) <= 0) earlier = previousWordInPhrase(earlier->start);
  if (!earlier) return;
  SyncNode* phraseStart = nodeAtOrBefore(w->start, kStreamIntonPhr);
  // The word's main-stressed syllable, then the one before it, across no, one or two unstressed ones.
  TokenNode* main = syllableBefore(p, w->end, phraseStart);
  while (main && keyOf(p, main) != 1) main = syllableBefore(p, main->start, phraseStart);
  if (!main) return;
  TokenNode* previous = syllableBefore(p, main->start, phraseStart);
  for (int unstressed = 0; previous && keyOf(p, previous) == 0 && unstressed < 2; ++unstressed)
    previous = syllableBefore(p, previous->start, phraseStart);
  if (!previous || keyOf(p, previous) != 1) return;
  TokenNode* holder = wordAt(p, previous->start);
  if (!holder || stressLevel(p, holder) < 3) return;
  testClashDemotion(p);
}

}  // namespace

int runSyllableStressPhase(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, 0, nullptr);
    auto over = [&](int (*step)(RuleProgram&, MarkCell&, MarkCell&)) {
      MarkCell a = spanStart, b = spanEnd;
      step(p, a, b);
    };
    if (moduleEnabled(p)) over(markPhoneAfter);
    over(absorbPhoneH);
    if (moduleEnabled(p)) over(demoteStressClashes);
    over(copySyllableStressToPhones);
    assignMark(p, spanStart, spanEnd);
    return kProcSuccess;
  });
}

int absorbPhoneH(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("syllable"));
    const MarkCell limit = markAt(p, onStream(p, spanEnd, kStreamPhone));
    for (SyncNode* at = onStream(p, spanStart, kStreamPhone);
         at && markNode(p, limit) && before(p, at, markNode(p, limit));) {
      TokenNode* t = tokenStartingAt(at, kStreamPhone);
      if (!t) break;
      if (keyOf(p, t) != phone<"h">) {
        at = lastSyncRight(t->end, kStreamPhone);
        continue;
      }
      MarkCell start = markAt(p, t->start), end = markAt(p, t->end);
      if (vowelInSyllableAfter(p, t)) {
        if (t->end->takesPart(kStreamMorph)) moveMorphBoundaryBefore(p, t);
        TokenNode* next = tokenStartingAt(t->end, kStreamPhone);
        if (next && (Phone(p, next).isVowel() ||
                     fieldOf(p, next, kPhoneManner) == names::value<"phone", "manner_of_artic", "glid">))
          setTokenField(p, next, kPhoneAfter, names::value<"phone", "after", "h">);
        deletePhonesAndEnd(p, start, end);
        at = markNode(p, start);  // the vowel now begins where the h began
      } else {
        deletePhones(p, start, end);
        at = lastSyncRight(markNode(p, end), kStreamPhone);
      }
    }
    return kProcSuccess;
  });
}

int demoteStressClashes(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("inton_phr"));
    SyncNode* a = markNode(p, spanStart);
    SyncNode* b = markNode(p, spanEnd);
    if (!a || !b) return kProcSuccess;
    if (a->takesPart(kStreamIntonPhr))
      if (TokenNode* first = nextToken(a, kStreamWord)) a = first->end;
    if (b->takesPart(kStreamIntonPhr))
      if (TokenNode* last = previousToken(b, kStreamWord)) b = last->start;
    for (TokenNode* w : tokensFrom(p, a, b, kStreamWord)) {
      assignMark(p, p.wordStartMark, markAt(p, w->start));
      assignMark(p, p.wordEndMark, markAt(p, w->end));
      demoteIfClashing(p, w);
    }
    return kProcSuccess;
  });
}

int testClashDemotion(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word word = Word::current(p);
    if (!word.is<"category", "verb">() || word.is<"subcat", "proper">() || word.is<"subcat", "num">() ||
        word.inList(lists::letterNames))
      return kProcFailure;
    if (TokenNode* next = nextWordInPhrase(markNode(p, p.wordEndMark))) {
      Word after(p, markAt(p, next->start), markAt(p, next->end));
      const std::int32_t level = after.field<"stress_level">();
      if ((after.is<"category", "pro">() && level < 0) || (after.is<"category", "prep">() && level >= 0))
        return kProcFailure;
    }
    ShortCell one(1);
    wordclass::setWordStressLevel(p, p.wordStartMark, one);
    return kProcSuccess;
  });
}

int copySyllableStressToPhones(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* a = onStream(p, spanStart, kStreamSyllable);
    SyncNode* b = onStream(p, spanEnd, kStreamSyllable);
    for (TokenNode* s : tokensFrom(p, a, b, kStreamSyllable))
      for (TokenNode* t : tokensFrom(p, s->start, s->end, kStreamPhone)) setTokenField(p, t, kPhoneStress, keyOf(p, s));
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
