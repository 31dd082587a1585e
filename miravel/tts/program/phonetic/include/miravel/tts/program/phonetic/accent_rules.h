// The accent and tone rules: where an accent's targets go in its syllable and the time and height of each,
// for the phrase-initial, prenuclear, nuclear, post-nuclear, post-nuclear step, phrase-tone and boundary-tone
// targets. Each places its targets through placePitchTarget and succeeds.
#pragma once

#include <cstdint>

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int placeAccentMarks(RuleProgram& p);
int prenuclearRule(RuleProgram& p);
int prenuclearHRule(RuleProgram& p);
int prenuclearLRule(RuleProgram& p);
int prenuclearLshRule(RuleProgram& p);
int prenuclearLhsRule(RuleProgram& p);
int prenuclearHslRule(RuleProgram& p);
int prenuclearHlsRule(RuleProgram& p);
int nuclearHRule(RuleProgram& p);
int nuclearLRule(RuleProgram& p);
int nuclearLhsRule(RuleProgram& p);
int nuclearLshRule(RuleProgram& p);
int nuclearHlsRule(RuleProgram& p);
int nuclearHslRule(RuleProgram& p);
int postNuclearRule(RuleProgram& p);
int postNuclearStepRule(RuleProgram& p);
int phraseInitialRule(RuleProgram& p);
int phraseToneRule(RuleProgram& p);
int boundaryToneRule(RuleProgram& p);
// Sub-rules.
std::int16_t firstTargetTime(RuleProgram& p, std::int16_t time);
std::int16_t shiftBeforeNucleus(RuleProgram& p, std::int16_t time);
std::int16_t phraseToneHeight(RuleProgram& p);
bool followsCommaPhrase(RuleProgram& p);

}  // namespace miravel::tts
