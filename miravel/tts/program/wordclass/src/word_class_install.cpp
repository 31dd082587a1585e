// Installs the word-class driver, the setters it shares with the other rules and its bodies.
#include "word_class_install.h"

#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/program/wordclass/always_run_rules.h"
#include "miravel/tts/program/wordclass/arithmetic_and_time_words.h"
#include "miravel/tts/program/wordclass/coordinated_pairs.h"
#include "miravel/tts/program/wordclass/fixed_expressions.h"
#include "miravel/tts/program/wordclass/have_forms.h"
#include "miravel/tts/program/wordclass/phrase_post_passes.h"
#include "miravel/tts/program/wordclass/preposition_rules.h"
#include "miravel/tts/program/wordclass/stressed_list_closing.h"
#include "miravel/tts/program/wordclass/subject_verb_boundary.h"
#include "miravel/tts/program/wordclass/verbs_and_nouns.h"
#include "miravel/tts/program/wordclass/word_class_driver.h"

namespace miravel::tts {

// Binds rule functions to their registry entries: the wordclass name on the left of each call is
// the entry, the argument is the function that does the work. The driver and the bodies it tries
// are called through these entries, so a body has to be bound before runWordClassRules reaches it.
// The sequence here does not set the order in which rules are tried; the lists in the driver do
// that.
void installWordClassDriver() {
  wordclass::runWordClassRules.install(runWordClassRules);
  wordclass::setWordStressLevel.install(setWordStressLevel);
  // The entry gets the wrapper, not setBreakPriority itself: the wrapper does the work when
  // moduleSelector is 1, ignores its last two marks and answers success either way.
  wordclass::invokeSetBreakPriority.install(invokeSetBreakPriority);
  wordclass::reduceHaveForms.install(reduceHaveForms);
  wordclass::resolvePronounCase.install(resolvePronounCase);
  wordclass::adjustFunctionWordStress.install(adjustFunctionWordStress);
  wordclass::classifyPreposition.install(classifyPreposition);
  wordclass::classifyCoordinatedPair.install(classifyCoordinatedPair);
  wordclass::classifyWeakPreposition.install(classifyWeakPreposition);
  wordclass::classifyArithmeticWord.install(classifyArithmeticWord);
  wordclass::classifyReflexiveContext.install(classifyReflexiveContext);
  wordclass::classifyOnlyBeforeNumber.install(classifyOnlyBeforeNumber);
  wordclass::classifyTimeAdverbial.install(classifyTimeAdverbial);
  wordclass::classifyVerbOrNoun.install(classifyVerbOrNoun);
  // The driver tries classifyEitherOr before classifyCalledName, the reverse of the order here.
  wordclass::classifyCalledName.install(classifyCalledName);
  wordclass::classifyEitherOr.install(classifyEitherOr);
  wordclass::classifySoForth.install(classifySoForth);
  wordclass::classifyThingWord.install(classifyThingWord);
  wordclass::classifyOfPossessive.install(classifyOfPossessive);
  wordclass::classifyNameModifier.install(classifyNameModifier);
  wordclass::classifyMatter.install(classifyMatter);
  wordclass::classifyTimeSpan.install(classifyTimeSpan);
  wordclass::classifyAfterPerceptionVerb.install(classifyAfterPerceptionVerb);
  wordclass::classifyThisWay.install(classifyThisWay);
  wordclass::classifyAtLeast.install(classifyAtLeast);
  wordclass::classifyEachOther.install(classifyEachOther);
  wordclass::stressThisTime.install(stressThisTime);
  wordclass::destressPlease.install(destressPlease);
  wordclass::stressFinalPreposition.install(stressFinalPreposition);
  // The driver repeats this body while it moves its first mark to the right and stops at the first
  // pass that leaves the mark in place.
  wordclass::stressUnstressedRun.install(stressUnstressedRun);
  wordclass::testSubjectVerbBoundary.install(testSubjectVerbBoundary);
}

}  // namespace miravel::tts
