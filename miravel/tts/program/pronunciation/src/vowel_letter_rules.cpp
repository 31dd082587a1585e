// The vowel letter procedures: each applies its letter's rows (data/letter_rules.txt) and its default.
#include "miravel/tts/program/pronunciation/vowel_letter_rules.h"

#include "miravel/tts/program/steps.h"
#include "letter_rule_table.h"
#include "phone_chart.h"

namespace miravel::tts {

using namespace pron;

int letterRulesA(RuleProgram& p)
{
    return runProcedure(p, [&](RuleFrame&) {
        selectStreams(p, pool::streams("morph"));
        return applyLetterRows(p, "a", defaultVariant(p) ? phone<"A"> : 0);
    });
}

}  // namespace miravel::tts
