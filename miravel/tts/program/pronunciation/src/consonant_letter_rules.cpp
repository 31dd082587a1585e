// The consonant letter procedures: each applies its letter's rows (data/letter_rules.txt).
#include "miravel/tts/program/pronunciation/consonant_letter_rules.h"

#include "letter_rule_table.h"
#include "miravel/tts/program/steps.h"
#include "phone_chart.h"

namespace miravel::tts {
namespace {

using namespace pron;

// Selecting the morph stream before the rows run is shared here so that each letter procedure only
// has to name its table. The answer of applyLetterRows is returned unchanged. A defaultKey of 0
// means that the letter names no default phone.
int letterRules(RuleProgram& p, std::string_view table, int defaultKey = 0) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("morph"));
    return applyLetterRows(p, table, defaultKey);
  });
}

}  // namespace

int letterRulesB(RuleProgram& p) { return letterRules(p, "b"); }
// Of the letters here, c, g and s pass a default phone (k, g and s); the others leave the key at
// 0, so a phone for them has to come from their rows.
int letterRulesC(RuleProgram& p) { return letterRules(p, "c", phone<"k">); }
int letterRulesD(RuleProgram& p) { return letterRules(p, "d"); }
int letterRulesG(RuleProgram& p) { return letterRules(p, "g", phone<"g">); }
int letterRulesH(RuleProgram& p) { return letterRules(p, "h"); }
int letterRulesJ(RuleProgram& p) { return letterRules(p, "j"); }
int letterRulesK(RuleProgram& p) { return letterRules(p, "k"); }
int letterRulesL(RuleProgram& p) { return letterRules(p, "l"); }
int letterRulesM(RuleProgram& p) { return letterRules(p, "m"); }
int letterRulesN(RuleProgram& p) { return letterRules(p, "n"); }
int letterRulesP(RuleProgram& p) { return letterRules(p, "p"); }
int letterRulesQ(RuleProgram& p) { return letterRules(p, "q"); }
int letterRulesR(RuleProgram& p) { return letterRules(p, "r"); }
int letterRulesS(RuleProgram& p) { return letterRules(p, "s", phone<"s">); }
int letterRulesT(RuleProgram& p) { return letterRules(p, "t"); }
int letterRulesW(RuleProgram& p) { return letterRules(p, "w"); }
int letterRulesX(RuleProgram& p) { return letterRules(p, "x"); }
int letterRulesY(RuleProgram& p) { return letterRules(p, "y"); }
int letterRulesZ(RuleProgram& p) { return letterRules(p, "z"); }

// Goes through testLetterRows instead of applyLetterRows and passes no default, so the answer
// rests on the "spanishJ" rows alone; 0 means that the test holds.
int testSpanishJ(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("morph"));
    return testLetterRows(p, "spanishJ");
  });
}

}  // namespace miravel::tts
