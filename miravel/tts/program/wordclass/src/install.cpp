// Installs the word classification rules into the registry: one line per procedure built.
#include "miravel/tts/program/wordclass/wordclass.h"

#include "miravel/tts/program/wordclass/always_run_rules.h"
#include "miravel/tts/program/wordclass/arithmetic_and_time_words.h"
#include "miravel/tts/program/wordclass/coordinated_pairs.h"
#include "miravel/tts/program/wordclass/dictionary_lookups.h"
#include "miravel/tts/program/wordclass/fixed_expressions.h"
#include "miravel/tts/program/wordclass/have_forms.h"
#include "miravel/tts/program/wordclass/homograph_tests.h"
#include "miravel/tts/program/wordclass/origin_dictionary_stages.h"
#include "miravel/tts/program/wordclass/prefix_module.h"
#include "miravel/tts/program/wordclass/preposition_rules.h"
#include "miravel/tts/program/wordclass/services.h"
#include "miravel/tts/program/wordclass/phrase_post_passes.h"
#include "miravel/tts/program/wordclass/short_prefixes.h"
#include "miravel/tts/program/wordclass/stressed_list_closing.h"
#include "miravel/tts/program/wordclass/subject_verb_boundary.h"
#include "miravel/tts/program/wordclass/verbs_and_nouns.h"
#include "miravel/tts/program/wordclass/word_class_driver.h"

namespace miravel::tts {

void installWordclassRules()
{
    // The origin and dictionary stages, the morph analysis and the lookups.
    wordclass::pronStageOrigin.install(pronStageOrigin);
    wordclass::pronStageDictionary.install(pronStageDictionary);
    wordclass::analyzeMorphs.install(analyzeMorphs);
    wordclass::segmentMorphs.install(segmentMorphs);
    wordclass::guessOriginB.install(guessOriginB);
    wordclass::guessWordOrigin.install(guessWordOrigin);
    wordclass::lookupWordExceptions.install(lookupWordExceptions);
    wordclass::lookupExceptionDictionaries.install(lookupExceptionDictionaries);
    wordclass::lookupMorphPronunciation.install(lookupMorphPronunciation);
    wordclass::insertDictionaryMorph.install(insertDictionaryMorph);
    wordclass::insertRootMorph.install(insertRootMorph);
    wordclass::testStemLetters.install(testStemLetters);
    wordclass::testMorphType.install(testMorphType);
    // The prefixes.
    wordclass::insertAffixMorph.install(insertAffixMorph);
    wordclass::testRePrefix.install(testRePrefix);
    // The homograph context tests.
    wordclass::testBeParticiple.install(testBeParticiple);
    wordclass::testNounUse.install(testNounUse);
    wordclass::testFollowingVerbOrNoun.install(testFollowingVerbOrNoun);
    wordclass::testNeighbourWordClass.install(testNeighbourWordClass);
    wordclass::testPrecedingVerb.install(testPrecedingVerb);
    // The word-class driver, its setters and the bodies built so far.
    wordclass::runWordClassRules.install(runWordClassRules);
    wordclass::setWordStressLevel.install(setWordStressLevel);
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
    wordclass::stressUnstressedRun.install(stressUnstressedRun);
    wordclass::testSubjectVerbBoundary.install(testSubjectVerbBoundary);
}

}  // namespace miravel::tts
