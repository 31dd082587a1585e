// The entries of the text analysis rules (the table is text.def beside this file), with the stand-ins
// that are more than "nothing found".
#pragma once

#include "miravel/tts/program/phases.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::text {

// No neighbour word: the twelve neighbour marks lose their position (the whole contract of
// clearWordContextMarks; what markNeighbourWords does when it finds no word).
template <class... A>
int clearNeighbourMarks(RuleProgram& p, A...) {
  for (MarkCell* m : {&p.prevWordStartMark, &p.prevWordEndMark, &p.prevWord2StartMark, &p.prevWord2EndMark,
                      &p.prevWord3StartMark, &p.prevWord3EndMark, &p.nextWordStartMark, &p.nextWordEndMark,
                      &p.nextWord2StartMark, &p.nextWord2EndMark, &p.nextWord3StartMark, &p.nextWord3EndMark})
    assignMark(p, *m, p.nullMark);
  return kProcSuccess;
}

inline int noWordsCounted(RuleProgram& p, MarkCell&, MarkCell&, ShortCell& count) {
  assignVariable(p, count, 0);
  return kProcSuccess;
}

// The character at `at` stays as it is and is taken as handled: end := the position after its inp token.
inline int passOneCharacter(RuleProgram& p, MarkCell& at, MarkCell& end) {
  SyncNode* n = markNode(p, at);
  if (!n || !n->takesPart(kStreamInp)) return kProcFailure;
  while (n->fwd[kStreamInp] && n->fwd[kStreamInp]->isSync) n = asSync(n->fwd[kStreamInp]);
  if (!n->fwd[kStreamInp]) return kProcFailure;
  setMarkNode(p, end, asToken(n->fwd[kStreamInp])->end);
  return kProcSuccess;
}

#define RULE_TABLE_FOLDER "text"
#define RULE_TABLE_FILE "miravel/tts/program/services/text.def"
#include "miravel/tts/program/service_table.inc"

}  // namespace miravel::tts::text
