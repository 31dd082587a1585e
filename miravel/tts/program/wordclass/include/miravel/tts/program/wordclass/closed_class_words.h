// Closed-class words recognised by their letters: prepositions, subordinating conjunctions, wh-words in
// "ever", reflexive pronouns, interjections and quantifiers, with the stress level their class asks for,
// and the "'s" that follows such a word. Rule procedures: 0 for success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Classifies a word of the closed classes (the word less a split-off clitic, wordStart .. morphEnd, is
// looked up): sets its class, lowers its stress where the class says so, classifies a following "'s" and
// segments it into morphs. Fails for a word between quotation marks or in none of the lists; the word
// marks keep the arguments either way.
int applyWordAnnotation(RuleProgram& p, MarkCell& wordStart, MarkCell& morphStart, MarkCell& morphEnd,
                        MarkCell& wordEnd);
// The six list procedures, on wordStartMark .. morphEndMark; each fails, changing nothing, when the word
// is not in its list. `stress` is the stress to apply (3: keep the word's level), in and out.
int classifyPreposition(RuleProgram& p, ShortCell& stress);
int classifySubordinatingConjunction(RuleProgram& p);
int classifyWhEverWord(RuleProgram& p, ShortCell& stress);
int classifyReflexivePronoun(RuleProgram& p);
int classifyInterjection(RuleProgram& p);
int classifyQuantifier(RuleProgram& p);
// The letters morphEnd .. wordEnd are exactly "'s": mode 1 gives subcat be_poss, mode 2 be_poss_nom, any
// other mode subcat be with contrac auxil. Fails otherwise.
int classifyApostropheS(RuleProgram& p, MarkCell& wordStart, MarkCell& morphEnd, MarkCell& wordEnd, ShortCell& mode);

}  // namespace miravel::tts
