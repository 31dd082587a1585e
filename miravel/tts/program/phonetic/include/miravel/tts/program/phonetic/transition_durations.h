// The transition after a phone: its type (an aspirated release or a voiced transition into the next
// phone, in the phone's transition field) and the length of the gap before the next phone. Each is a rule
// procedure: 0, or 94 when it failed.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// For the current phone (phoneStartMark .. phoneEndMark, its gap ending at phoneTailMark): the transition
// type, and in `duration` the gap's length (30 ms unless a rule says otherwise).
int phoneContextH(RuleProgram& p, ShortCell& duration);
int transitionType(RuleProgram& p);
int vowelTransitionMs(RuleProgram& p, ShortCell& duration);
int nasalTransitionMs(RuleProgram& p, ShortCell& duration);
int fricativeTransitionMs(RuleProgram& p, ShortCell& duration);
int stopTransitionMs(RuleProgram& p, ShortCell& duration);
int sonorantTransitionMs(RuleProgram& p, ShortCell& duration);

}  // namespace miravel::tts
