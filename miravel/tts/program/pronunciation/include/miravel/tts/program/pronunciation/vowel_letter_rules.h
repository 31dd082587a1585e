// The letter procedures of the vowel letters: each writes the vowel phone of the letter at phoneStartMark
// (or of the letters it takes with it, phoneEndMark moved behind them) inside the morph
// morphStartMark..morphEndMark, from the rows of its table, then its default vowel (in the default
// pronunciation variant) where no row wrote one. Rule procedures: 0 for success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// The defaults are A, E and I; the o rules end with a row that always holds (a@).
int letterRulesA(RuleProgram& p);
int letterRulesE(RuleProgram& p);
int letterRulesI(RuleProgram& p);
int letterRulesO(RuleProgram& p);
// A u written after b, k, f, h, m or p (or by the rules that always glide) becomes y u.
int letterRulesU(RuleProgram& p);

}  // namespace miravel::tts
