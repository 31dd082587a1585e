// The syllable and stress phase, one word behind the pronunciation phase: the phone rules across word
// boundaries, every h turned into a property of the vowel after it, verbs lowered that follow another
// stressed word too closely, and each syllable's stress copied onto its phones. Rule procedures: 0 for
// success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// markPhoneAfter (while moduleSelector is 1), absorbPhoneH, demoteStressClashes (while moduleSelector is
// 1) and copySyllableStressToPhones over the span; spanStart := spanEnd. Succeeds.
int runSyllableStressPhase(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd);
// Every phone h of the span: with a vowel after it in its syllable, the morph boundary right after it
// moves before it, the vowel or glide right after it gets `after` h, and the h is deleted with its end;
// without one it is deleted with its start. Succeeds.
int absorbPhoneH(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd);
// Each fully stressed word of the span whose main stress comes no more than two unstressed syllables
// after the main stress of an earlier fully stressed word of the phrase, and which is not the phrase's
// first stressed word, goes to testClashDemotion. Succeeds.
int demoteStressClashes(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd);
// A verb at wordStartMark..wordEndMark (not a name, a numeral or a letter's name) that is not followed in
// its phrase by an unstressed pronoun or a preposition gets stress level 1; 94 otherwise.
int testClashDemotion(RuleProgram& p);
// phone.stress := the key of the syllable each phone lies in, for the syllables of the span. Succeeds.
int copySyllableStressToPhones(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd);

}  // namespace miravel::tts
