// Installs the word classification rules into the registry: one line per procedure built.
#include "miravel/tts/program/wordclass/wordclass.h"

#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/program/wordclass/break_pause.h"
#include "miravel/tts/program/wordclass/class_context_tests.h"
#include "miravel/tts/program/wordclass/class_from_morphs.h"
#include "miravel/tts/program/wordclass/class_resolution.h"
#include "miravel/tts/program/wordclass/clause_break.h"
#include "miravel/tts/program/wordclass/closed_class_words.h"
#include "miravel/tts/program/wordclass/compound_stress.h"
#include "miravel/tts/program/wordclass/coordination_priority.h"
#include "miravel/tts/program/wordclass/dictionary_lookups.h"
#include "miravel/tts/program/wordclass/homograph_tests.h"
#include "miravel/tts/program/wordclass/one_word.h"
#include "miravel/tts/program/wordclass/origin_dictionary_stages.h"
#include "miravel/tts/program/wordclass/phrase_break_removal.h"
#include "miravel/tts/program/wordclass/prefix_module.h"
#include "miravel/tts/program/wordclass/question_types.h"
#include "miravel/tts/program/wordclass/reporting_phrase.h"
#include "miravel/tts/program/wordclass/shared_phrase_tests.h"
#include "miravel/tts/program/wordclass/shared_word_tests.h"
#include "miravel/tts/program/wordclass/short_prefixes.h"
#include "miravel/tts/program/wordclass/subcategories.h"
#include "miravel/tts/program/wordclass/verb_context_test.h"
#include "miravel/tts/program/wordclass/verb_forms.h"
#include "miravel/tts/program/wordclass/word_analysis.h"
#include "suffix_install.h"
#include "unstressed_install.h"
#include "word_class_install.h"

namespace miravel::tts {

void installWordclassRules() {
  // The word analysis: the first classes and their resolution in context.
  wordclass::runWordAnalysis.install(runWordAnalysis);
  wordclass::applyWordAnnotation.install(applyWordAnnotation);
  wordclass::classifyApostropheS.install(classifyApostropheS);
  wordclass::classifyWordByMorphs.install(classifyWordByMorphs);
  wordclass::resolveAmbiguousWordClass.install(resolveAmbiguousWordClass);
  wordclass::setVerbReading.install(setVerbReading);
  wordclass::resolveWordClassByContext.install(resolveWordClassByContext);
  wordclass::testNounContext.install(testNounContext);
  wordclass::testVerbContext.install(testVerbContext);
  wordclass::testDegreeWordBefore.install(testDegreeWordBefore);
  wordclass::testLetterMorph.install(testLetterMorph);
  wordclass::testComparativeContext.install(testComparativeContext);
  wordclass::setWordNumber.install(setWordNumber);
  // The words only their context settles: verb forms, "one", ambiguous subcategories.
  wordclass::classifyVerbForms.install(classifyVerbForms);
  wordclass::testWordInput.install(testWordInput);
  wordclass::resolveSubcategory.install(resolveSubcategory);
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
  // The phrase breaks, their pauses and rising boundaries, and the question types.
  wordclass::removeUnwantedPhraseBreaks.install(removeUnwantedPhraseBreaks);
  wordclass::testPlaceNameEnd.install(testPlaceNameEnd);
  wordclass::setBreakPauseByContext.install(setBreakPauseByContext);
  wordclass::testIntroductoryPhrase.install(testIntroductoryPhrase);
  wordclass::testNounPhraseStart.install(testNounPhraseStart);
  wordclass::breakBeforeClause.install(breakBeforeClause);
  wordclass::testWhQuestion.install(testWhQuestion);
  wordclass::testAlternativeQuestion.install(testAlternativeQuestion);
  // Compound stress, names and set phrases.
  wordclass::setWordClassFromCase.install(setWordClassFromCase);
  // The break priorities of function words.
  wordclass::testCoordinationBreak.install(testCoordinationBreak);
  wordclass::testAdjectivePhraseBreak.install(testAdjectivePhraseBreak);
  // The word-class driver, its setters and its bodies.
  installWordClassDriver();
  // The suffix analysis of the morph stage.
  installSuffixAnalysis();
  // The bodies of the unstressed-word list.
  installUnstressedWordBodies();
}

}  // namespace miravel::tts
