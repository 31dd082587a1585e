// The entries of the word classification rules (the table is wordclass.def beside this file), with the
// stand-ins that are more than "nothing found".
#pragma once

#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/phases.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::wordclass {

// The whole contract of setWordStressLevel: the word token that starts at `word` takes the level unless
// the text's own annotation marked it str or str_acc; nothing changes when no word token starts there.
inline int setWordStressLevelStandIn(RuleProgram& p, MarkCell& word, ShortCell& level) {
  constexpr std::int32_t kStr = names::value<"word", "annot", "str">;
  constexpr std::int32_t kStrAcc = names::value<"word", "annot", "str_acc">;
  return runProcedure(p, [&](RuleFrame&) {
    setSpanStart(p, word);
    if (gotoStreamRight(p, kStreamWord) != 0) return kProcSuccess;
    ChartNode* next = p.cursorBlock->cursor.node->fwd[kStreamWord];
    if (!next || next->isSync) return kProcSuccess;
    TokenNode* t = asToken(next);
    std::int32_t annot = fieldGet(p.stream(kStreamWord), chart::kWordAnnot, t->record);
    if (annot != kStr && annot != kStrAcc)
      fieldSet(p.stream(kStreamWord), chart::kWordStressLevel, t->record, level.value);
    return kProcSuccess;
  });
}

inline int stemEndsAtWordEnd(RuleProgram& p, MarkCell& stemEnd, MarkCell& wordEnd) {
  assignMark(p, stemEnd, wordEnd);
  return kProcSuccess;
}

#define RULE_TABLE_FOLDER "wordclass"
#define RULE_TABLE_FILE "miravel/tts/program/services/wordclass.def"
#include "miravel/tts/program/service_table.inc"

}  // namespace miravel::tts::wordclass
