// The auxiliaries, modals and function words whose class only their neighbours tell ("May I go?" against
// "in May", "a mine" against "to mine", "will" as modal or noun). Rule procedures: 0 for success, 94 for
// failure; the per-word procedures work on wordStartMark .. wordEndMark and succeed when they have run
// their rules, whether or not one applied.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Recognises the word by its first morph and runs its procedure; always succeeds.
int classifyVerbForms(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd);

int classifyAm(RuleProgram& p);
int classifyBeing(RuleProgram& p);
int classifyCan(RuleProgram& p);
int classifyDoes(RuleProgram& p);
int classifyGet(RuleProgram& p);
int classifyLike(RuleProgram& p);
int classifyMay(RuleProgram& p);
int classifyMight(RuleProgram& p);
int classifyMine(RuleProgram& p);
int classifyMust(RuleProgram& p);
int classifyStill(RuleProgram& p);
int classifyThat(RuleProgram& p);
int classifyTill(RuleProgram& p);
int classifyWhile(RuleProgram& p);
int classifyWill(RuleProgram& p);

}  // namespace miravel::tts
