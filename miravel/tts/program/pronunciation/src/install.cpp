// Installs the pronunciation rules into the registry: one line per procedure built.
#include "miravel/tts/program/pronunciation/pronunciation.h"

#include "miravel/tts/program/pronunciation/contractions.h"
#include "miravel/tts/program/pronunciation/letter_syllables_stage.h"
#include "miravel/tts/program/pronunciation/letter_to_sound_stage.h"
#include "miravel/tts/program/pronunciation/phone_syllable_procedures.h"
#include "miravel/tts/program/pronunciation/phonetic_input.h"
#include "miravel/tts/program/pronunciation/pronunciation_text.h"
#include "miravel/tts/program/pronunciation/root_compound_lookup.h"
#include "miravel/tts/program/pronunciation/stress_stage.h"
#include "miravel/tts/program/pronunciation/syllable_stage.h"
#include "miravel/tts/program/pronunciation/syllable_stress_phase.h"
#include "miravel/tts/program/pronunciation/voicing_stage.h"
#include "miravel/tts/program/pronunciation/word_pipeline.h"
#include "miravel/tts/program/services/pronunciation.h"

namespace miravel::tts {

// Inside this function the bare names on the right are looked up in miravel::tts, while the names
// on the left are qualified with the nested namespace pronunciation. The prefix is what keeps the
// two apart, since each pair shares one name. Each line hands one procedure of this directory to
// the entry of the same name, so a new entry needs its header included above and its own line
// here. The letter context tests, such as testPhoneAhead, have no line because the letter rows
// call them directly.
void installPronunciationRules() {
  pronunciation::runPronunciationPhase.install(runPronunciationPhase);
  pronunciation::runSyllableStressPhase.install(runSyllableStressPhase);
  pronunciation::writePronunciationText.install(writePronunciationText);
  pronunciation::convertPhoneticInput.install(convertPhoneticInput);
  pronunciation::analyzeContraction.install(analyzeContraction);
  pronunciation::tryCompoundSplit.install(tryCompoundSplit);
  pronunciation::tryRootLookup.install(tryRootLookup);
  pronunciation::lookupRootMorph.install(lookupRootMorph);
  pronunciation::pronStageLetterToSound.install(pronStageLetterToSound);
  pronunciation::pronStageVoicing.install(pronStageVoicing);
  pronunciation::pronStageSyllables.install(pronStageSyllables);
  pronunciation::pronStageLetterSyllables.install(pronStageLetterSyllables);
  pronunciation::pronStageStress.install(pronStageStress);

  // The names in this group differ by little more than an ending, such as deletePhones and
  // deletePhonesAndEnd, so check both sides of a line when adding or moving one.
  pronunciation::deletePhones.install(deletePhones);
  pronunciation::deletePhonesAndEnd.install(deletePhonesAndEnd);
  pronunciation::deleteMorphs.install(deleteMorphs);
  pronunciation::deleteSyllablesAndStart.install(deleteSyllablesAndStart);
  pronunciation::deleteSyllablesAndEnd.install(deleteSyllablesAndEnd);
  pronunciation::findVowelSyllable.install(findVowelSyllable);
  pronunciation::countRootSyllables.install(countRootSyllables);
  pronunciation::setSyllableStress.install(setSyllableStress);
  pronunciation::insertSyllableOverVowel.install(insertSyllableOverVowel);
  pronunciation::applyExceptionStressPattern.install(applyExceptionStressPattern);
  pronunciation::setSyllableKeyUnlessZero.install(setSyllableKeyUnlessZero);
  pronunciation::popLastDigit.install(popLastDigit);
  pronunciation::remainderOf.install(remainderOf);
}

}  // namespace miravel::tts
