// The suffix analysis of a morph: the ending procedures' hub (stem test, split, stem repair), the three
// letter repairs, -ise to -ize, and the ending tests the plural analysis shares.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Tries the ending procedures on morphStartMark..morphEndMark in their order until one answers 0; when none
// does, the -ise/-ize procedure. Always 0.
int analyzeSuffixes(RuleProgram& p);

// Splits the morph at stemEnd when checkStem accepts the stem (0), else 94.
int analyzeStem(RuleProgram& p, MarkCell& stemEnd);
// 0 when the stem morphStartMark..stemEnd may be split off; a refusal clears the repair variables and
// suffixStripped. A stem mark without a position is refused.
int checkStem(RuleProgram& p, MarkCell& stemEnd);
// Hands the ending to the suffix rule set, moves morphEndMark to stemEnd, repairs the stem and looks it
// up; clears the repair variables. Always 0.
int splitStemAndSuffix(RuleProgram& p, MarkCell& stemEnd);
// The repairs the repair variables allow, in order, until one (or the lookup of the stem) succeeds.
int repairStem(RuleProgram& p);
// Appends the "e" the ending swallowed, or keeps the stem as it is (0); 94 when neither is decided.
int restoreFinalE(RuleProgram& p);
// Undoes a doubled final consonant (0), keeping tall, miss, stuff and boycott; 94 without a double.
int undoubleFinalConsonant(RuleProgram& p);
// A final "i" becomes "y" again (0); 94 otherwise.
int restoreFinalY(RuleProgram& p);
// The "s" between a and b becomes "z" (0) unless the morph is a "re" word or an -ise word (94).
int normalizeIseToIze(RuleProgram& p, MarkCell& a, MarkCell& b);

// The ending tests: `result` is set to 1 where the word keeps its letters (the caller sets it to 0 first).
// A "z" stem: Spanish -iz names and stems that keep their "z" (result 1), or those that take an "e"
// (result 0); testEnd moves to stemEnd when the result is 1. Always 0.
int testSpanishZEnding(RuleProgram& p, ShortCell& result, MarkCell& afterAE, MarkCell& afterI, MarkCell& beforeZ,
                       MarkCell& stemEnd, MarkCell& testEnd);
// from..to is a word in -as/-os/-es that is no plural, or a Spanish name in -s: 0 with result 1; else 94.
int testAsOsWord(RuleProgram& p, ShortCell& result, MarkCell& from, MarkCell& to);
// from..to is a classical word in -es (consonants only before the "es", a Latin stem, a Greek name): 0 with
// result 1; else 94.
int testClassicalEsWord(RuleProgram& p, ShortCell& result, MarkCell& from, MarkCell& beforeEs, MarkCell& to);
// A stem in -us, -ch, -sh, -ss ...: result 0 when it takes an "e", 1 when it keeps its letters. Always 0.
int testUsChEnding(RuleProgram& p, ShortCell& result, MarkCell& usMark, MarkCell& stemEnd, MarkCell& testEnd);

}  // namespace miravel::tts
