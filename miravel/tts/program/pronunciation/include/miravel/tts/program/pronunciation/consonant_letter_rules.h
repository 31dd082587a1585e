// The letter procedures of the consonant letters: each writes the phones of the letter at phoneStartMark
// (or of the letters it takes with it, phoneEndMark moved behind them) inside the morph
// morphStartMark..morphEndMark, from the rows of its table. The letters f and v have none (the stage writes
// them). Rule procedures: 0 for success, 94 for failure; the stage ignores the result.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// c, g and s write their default phone (k, g, s) over the span when no row wrote one.
int letterRulesB(RuleProgram& p);
int letterRulesC(RuleProgram& p);
int letterRulesD(RuleProgram& p);
int letterRulesG(RuleProgram& p);
int letterRulesH(RuleProgram& p);
int letterRulesJ(RuleProgram& p);
int letterRulesK(RuleProgram& p);
int letterRulesL(RuleProgram& p);
int letterRulesM(RuleProgram& p);
int letterRulesN(RuleProgram& p);
int letterRulesP(RuleProgram& p);
int letterRulesQ(RuleProgram& p);
int letterRulesR(RuleProgram& p);
int letterRulesS(RuleProgram& p);
int letterRulesT(RuleProgram& p);
int letterRulesW(RuleProgram& p);
int letterRulesX(RuleProgram& p);
int letterRulesY(RuleProgram& p);
int letterRulesZ(RuleProgram& p);

// The j at phoneStartMark is read as in Spanish: succeeds, originClass := 2.
int testSpanishJ(RuleProgram& p);

}  // namespace miravel::tts
