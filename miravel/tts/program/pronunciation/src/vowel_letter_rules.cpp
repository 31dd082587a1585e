// The vowel letter procedures: each applies its letter's rows (data/letter_rules.txt) and its default.
#include "miravel/tts/program/pronunciation/vowel_letter_rules.h"

#include "letter_rule_table.h"
#include "miravel/tts/program/pronunciation/letter_context_tests.h"
#include "miravel/tts/program/steps.h"
#include "phone_chart.h"

namespace miravel::tts {

using namespace pron;

namespace {

int vowelRules(RuleProgram& p, std::string_view table, int defaultKey) {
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

int letterRulesU(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("morph"));
    // The glide flag: a local of one call, set by the letter context or by the rules that always glide.
    bool glide = testLetterUContext(p) == kProcSuccess;
    const LetterRow* row = nullptr;
    applyLetterRows(p, "u", 0, &row);
    if (row && row->stop) return kProcSuccess;
    if (row && row->glide == 1) glide = true;
    SyncNode* at = markNode(p, p.phoneStartMark);
    TokenNode* first = at ? nextToken(at, kStreamPhone) : nullptr;
    if (glide && first && keyOf(p, first) == phone<"u">) {
      static constexpr std::uint8_t kYu[] = {static_cast<std::uint8_t>(phone<"y">),
                                             static_cast<std::uint8_t>(phone<"u">)};
      replacePhone(p, first, kYu, 2);
    }
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
