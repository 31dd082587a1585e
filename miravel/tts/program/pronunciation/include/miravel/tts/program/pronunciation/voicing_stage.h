// Stage 4 of the word pipeline: a morph's phones adjusted to its neighbours. An -s or -d morph takes the
// voicing of the phone before it (or a reduced vowel after a sibilant or t, d), a final "y" spoken i
// reduces before "ly", "ful", "less", and "mc"/"mac" at a word's start loses its last phone before k or
// g. Rule procedures: 0 for success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Each morph of the word in turn through the four rules, the first that holds ending its turn. Succeeds.
int pronStageVoicing(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd);
// A morph spoken as one s: removed after another -s morph (morphStart then moves to morphEnd), X z after
// a sibilant, z after a voiced phone, else kept. Fails when its phones are not one s.
int voiceSuffixS(RuleProgram& p, MarkCell& morphStart, MarkCell& morphEnd);
// A morph spoken as one d: X d after t or d, t after a voiceless phone, else kept. Fails when its phones
// are not one d.
int voiceSuffixD(RuleProgram& p, MarkCell& morphStart, MarkCell& morphEnd);
// A morph ending in "y" spoken i before "ly", "ful" or "less": x after p, b, v, f, m, else X. Fails when
// the last letter is not "y".
int reduceStemFinalY(RuleProgram& p, MarkCell& morphEnd);
// "mc" or "mac" beginning the word loses its last phone before k or g. Fails for other letters.
int simplifyMacPrefix(RuleProgram& p, MarkCell& morphEnd);

}  // namespace miravel::tts
