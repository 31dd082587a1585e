// Views of a program's chart for people: the words with their class, stress and morphs, and the
// intonation phrases with their tones and pauses (ttsrun --words).
#pragma once

#include <string>

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// One line per word token, in chart order:
//     word 2 "dog" category=noun subcat=non number=sg contrac=no stress_level=3 brk_priority=0 acc_valu=h
//         morphs=root"dog"
// then one line per intonation phrase:
//     phrase 1 type=. nuc_tone=H phr_tone=l bound_tone=lb bk_index=1 pause=250ms
// A word's letters are the inp characters under it; a phrase's pause is the duration of the last pause
// phone "#" under it ("-" when none).
std::string wordsDump(RuleProgram& p);

}  // namespace miravel::tts
