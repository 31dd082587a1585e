// Installs the bodies of the word-class driver's unstressed-word list built here into their entries.
#include "unstressed_install.h"

#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/program/wordclass/adverb_focus_stress.h"
#include "miravel/tts/program/wordclass/auxiliary_verb_stress.h"
#include "miravel/tts/program/wordclass/clause_auxiliary_stress.h"
#include "miravel/tts/program/wordclass/pronoun_stress.h"
#include "miravel/tts/program/wordclass/quantifier_do_stress.h"
#include "miravel/tts/program/wordclass/there_here_stress.h"

namespace miravel::tts {

// Fills the word-class entry points for the unstressed words with the functions that do the work.
// In each call the name qualified with wordclass is the entry, and the bare name passed to install
// is the function of the same name in the enclosing namespace, declared by one of the headers
// above. Rule code calls through the qualified name, as stressThere does with
// wordclass::classifyCoordinatedPair, so it needs the services header and not the one that
// declares the body. The calls are unconditional, each line fills a different entry, and no body
// is called by name here.
void installUnstressedWordBodies() {
  wordclass::stressNowThen.install(stressNowThen);
  wordclass::stressJust.install(stressJust);
  wordclass::stressSoToo.install(stressSoToo);
  wordclass::stressSince.install(stressSince);
  wordclass::keepWordAfterLike.install(keepWordAfterLike);
  wordclass::stressAfterEvenOrNot.install(stressAfterEvenOrNot);
  wordclass::stressOneContexts.install(stressOneContexts);
  wordclass::stressInitialDemonstrative.install(stressInitialDemonstrative);
  wordclass::stressWhWord.install(stressWhWord);
  wordclass::destressCoordinatedPronoun.install(destressCoordinatedPronoun);
  wordclass::stressSomePronoun.install(stressSomePronoun);
  wordclass::stressThatThose.install(stressThatThose);
  wordclass::stressPronounAfterNot.install(stressPronounAfterNot);
  wordclass::stressObjectPronoun.install(stressObjectPronoun);
  wordclass::stressAsIs.install(stressAsIs);
  wordclass::stressAuxiliaryInClause.install(stressAuxiliaryInClause);
  wordclass::stressInvertedAuxiliary.install(stressInvertedAuxiliary);
  wordclass::stressAuxiliaryInComparison.install(stressAuxiliaryInComparison);
  wordclass::stressAuxiliaryInQuestion.install(stressAuxiliaryInQuestion);
  wordclass::stressBeingAndBe.install(stressBeingAndBe);
  wordclass::stressNegatedAuxiliary.install(stressNegatedAuxiliary);
  wordclass::stressAuxiliaryPair.install(stressAuxiliaryPair);
  wordclass::stressGetForm.install(stressGetForm);
  wordclass::stressModalBeforePreposition.install(stressModalBeforePreposition);
  wordclass::stressBeAtPhraseEnd.install(stressBeAtPhraseEnd);
  wordclass::stressAuxiliaryBeforeComma.install(stressAuxiliaryBeforeComma);
  wordclass::stressModalWithCertainty.install(stressModalWithCertainty);
  wordclass::stressHaveTo.install(stressHaveTo);
  wordclass::stressQuantifier.install(stressQuantifier);
  wordclass::stressDoAndFocusWords.install(stressDoAndFocusWords);
  wordclass::stressComparison.install(stressComparison);
  // The body takes a span end mark besides the program, so a change to its parameters has to be
  // matched where the entry is declared.
  wordclass::stressThere.install(stressThere);
}

}  // namespace miravel::tts
