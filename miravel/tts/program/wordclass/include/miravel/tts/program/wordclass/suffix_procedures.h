// The ending procedures of the suffix analysis: each recognises a family of endings at the end of
// morphStartMark..morphEndMark, sets the repair variables for it and splits the stem off; most then hand the
// stem to further procedures, so stacked endings (hope-ful-ness) come off from the right. Each answers 0
// once its ending was recognised (split or not) and 94 when none of its endings is there, unless said.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// -s, -es, -ies: the plural action puts a suf morph of type s (phone "s") over the ending.
int stripPluralSuffix(RuleProgram& p);
// -ing, and -in before an apostrophe after the word.
int stripIngSuffix(RuleProgram& p);
// -ed, -eth.
int stripEdSuffix(RuleProgram& p);
// What may follow a verb ending on the stem: the compound split, then -ize, -ee, the agent nouns, -y/-al.
// Always 0.
int continueAfterVerbSuffix(RuleProgram& p);
int stripLySuffix(RuleProgram& p);
// -ness, -edness, -est, -like.
int stripNessSuffix(RuleProgram& p);
// Place and name endings: -bury, -shire, -ford, -ham, -ton, -son ... (after a split of the name endings
// proper it answers 94 unless a suffix follows the morph).
int stripPlaceNameEnding(RuleProgram& p);
int stripEeSuffix(RuleProgram& p);
int stripErSuffix(RuleProgram& p);
// -less, -ful, -able, -ish, -some, -ward, -istic, -ate.
int stripAdjectiveSuffix(RuleProgram& p);
// -ism, -ment, -dom, -ship, -ality, -hood.
int stripNounSuffix(RuleProgram& p);
// -or, -ist, -ance, -age (then -ess), -ability, -let; a word in -ry answers 94.
int stripAgentNounSuffix(RuleProgram& p);
int stripEssSuffix(RuleProgram& p);
// -isation, -ization.
int stripAtionSuffix(RuleProgram& p);
// -y (-ary), -al, -esque.
int stripYAlSuffix(RuleProgram& p);
// -ise, -ize (-ise becomes -ize first).
int stripIzeSuffix(RuleProgram& p);
// -man, -men, -land, -mouth; fails at once while rootMorphRequest is 1.
int stripManLandMouthEnding(RuleProgram& p);

}  // namespace miravel::tts
