// The first classes that word lists and endings give, tried one after the other by the classification
// from morphs. Each works on wordStartMark .. wordEndMark with the stem morphStartMark .. morphEndMark,
// succeeds when it classified the word and fails otherwise, changing nothing unless it set a subcategory
// (then it always succeeds). Rule procedures: 0 for success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int classifyVerbAdjective(RuleProgram& p);
int classifyNounAdjective(RuleProgram& p);
int classifyNounVerb(RuleProgram& p);
int classifyMultiClassWord(RuleProgram& p);
int classifyAdjectiveByStem(RuleProgram& p);
int classifyFixedNoun(RuleProgram& p);
int classifyVerb(RuleProgram& p);
int classifyLyAdverb(RuleProgram& p);
int classifyNoun(RuleProgram& p);
// The noun lists (number words, ordinals, exclamations, nouns, plurals, days and months, first names, place
// names) on the word's own marks; sets the subcategory and number a list gives.
int classifyNounByList(RuleProgram& p, MarkCell& wordStart, MarkCell& stemStart, MarkCell& stemEnd, MarkCell& wordEnd);
int classifyAdjectiveBySuffix(RuleProgram& p);
int classifyIfyIzeVerb(RuleProgram& p);
int classifyEseWord(RuleProgram& p);
int classifyUnAdjective(RuleProgram& p);

}  // namespace miravel::tts
