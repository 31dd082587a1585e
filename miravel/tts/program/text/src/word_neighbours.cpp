// The neighbour marks: each side searched word by word along the word stream from the current word, the
// search of a side ending at the first step that meets an intonation-phrase boundary or finds no gap
// before the next word token.
#include "miravel/tts/program/text/word_neighbours.h"

#include "miravel/tts/program/word.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts {
namespace {

// From `n`, one step over the word stream's sync nodes and then over one word token, leftwards or
// rightwards: the token, or null when the first step finds a token directly, the stream ends, or an
// intonation-phrase boundary lies on the way.
TokenNode* stepOverWord(SyncNode* n, bool forward) {
  if (!n || !n->takesPart(kStreamWord)) return nullptr;
  auto link = [&](SyncNode* at) { return forward ? at->fwd[kStreamWord] : at->back[kStreamWord]; };
  if (!link(n) || !link(n)->isSync) return nullptr;
  SyncNode* at = n;
  while (link(at) && link(at)->isSync) at = asSync(link(at));
  if (!link(at)) return nullptr;
  TokenNode* t = asToken(link(at));
  if (forward ? phraseBoundaryBetween(n, t->start) : phraseBoundaryBetween(t->end, n)) return nullptr;
  return t;
}

}  // namespace

int clearNeighbourMarks(RuleProgram& p) {
  for (MarkCell* m : {&p.prevWordStartMark, &p.prevWordEndMark, &p.prevWord2StartMark, &p.prevWord2EndMark,
                      &p.prevWord3StartMark, &p.prevWord3EndMark, &p.nextWordStartMark, &p.nextWordEndMark,
                      &p.nextWord2StartMark, &p.nextWord2EndMark, &p.nextWord3StartMark, &p.nextWord3EndMark})
    assignMark(p, *m, p.nullMark);
  return kProcSuccess;
}

int clearCurrentWordMarks(RuleProgram& p) {
  for (MarkCell* m : {&p.wordStartMark, &p.wordEndMark, &p.morphStartMark, &p.morphEndMark})
    assignMark(p, *m, p.nullMark);
  return kProcSuccess;
}

int clearWordContextMarks(RuleProgram& p) {
  clearCurrentWordMarks(p);
  return clearNeighbourMarks(p);
}

int markNeighbourWords(RuleProgram& p, ShortCell& before, ShortCell& after) {
  return runProcedure(p, [&](RuleFrame&) {
    clearNeighbourMarks(p);
    MarkCell* left[][2] = {{&p.prevWordStartMark, &p.prevWordEndMark},
                           {&p.prevWord2StartMark, &p.prevWord2EndMark},
                           {&p.prevWord3StartMark, &p.prevWord3EndMark}};
    SyncNode* at = markNode(p, p.wordStartMark);
    for (int i = 0; i < 3 && i < before.value; ++i) {
      TokenNode* t = stepOverWord(at, false);
      if (!t) break;
      setMarkNode(p, *left[i][1], t->end);
      setMarkNode(p, *left[i][0], t->start);
      at = t->start;
    }
    MarkCell* right[][2] = {{&p.nextWordStartMark, &p.nextWordEndMark},
                            {&p.nextWord2StartMark, &p.nextWord2EndMark},
                            {&p.nextWord3StartMark, &p.nextWord3EndMark}};
    at = markNode(p, p.wordEndMark);
    for (int i = 0; i < 3 && i < after.value; ++i) {
      TokenNode* t = stepOverWord(at, true);
      if (!t) break;
      setMarkNode(p, *right[i][0], t->start);
      setMarkNode(p, *right[i][1], t->end);
      at = t->end;
    }
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
