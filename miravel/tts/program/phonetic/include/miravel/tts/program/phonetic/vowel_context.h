// The vowel rules of a syllable's nucleus (phoneContextA: formant targets by the phone and its neighbours,
// the breathy source of a female voice, bandwidths, then the phone's writer), and the guards through which
// the phonetic phase reaches the four phone-context modules: each runs its module while moduleEnable is 1
// (A and B also while the pronunciation variant is the default one) and succeeds either way.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int phoneContextA(RuleProgram& p);
// The tilt and breath of a sonorant for a female tract (tlTarget, ahTarget and their rule flags).
int setBreathySonorant(RuleProgram& p);
int adjustVowelBandwidths(RuleProgram& p);

int invokePhoneContextA(RuleProgram& p);
int invokePhoneContextB(RuleProgram& p);
int invokePhoneContextC(RuleProgram& p);
int invokePhoneContextD(RuleProgram& p, MarkCell& at);

}  // namespace miravel::tts
