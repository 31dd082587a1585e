// The vowel letter procedures: each applies its letter's rows (data/letter_rules.txt) and its default.
#include "miravel/tts/program/pronunciation/vowel_letter_rules.h"

#include "miravel/tts/program/steps.h"
#include "letter_rule_table.h"
#include "phone_chart.h"

namespace miravel::tts {

using namespace pron;

namespace {

int vowelRules(RuleProgram& p, std::string_view table, int defaultKey)
{
    return runProcedure(p, [&](RuleFrame&) {
        selectStreams(p, pool::streams("morph"));
        return applyLetterRows(p, table, defaultVariant(p) ? defaultKey : 0);
    });
}

}  // namespace

int letterRulesA(RuleProgram& p) { return vowelRules(p, "a", phone<"A">); }
int letterRulesE(RuleProgram& p) { return vowelRules(p, "e", phone<"E">); }
int letterRulesI(RuleProgram& p) { return vowelRules(p, "i", phone<"I">); }
int letterRulesO(RuleProgram& p) { return vowelRules(p, "o", 0); }

}  // namespace miravel::tts
