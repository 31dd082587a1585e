// Installs the suffix analysis and the ending procedures that the morph and root stages call directly.
#include "suffix_install.h"

#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/program/wordclass/suffix_analysis.h"
#include "miravel/tts/program/wordclass/suffix_procedures.h"

namespace miravel::tts {

void installSuffixAnalysis() {
  wordclass::analyzeSuffixes.install(analyzeSuffixes);
  wordclass::stripManLandMouthEnding.install(stripManLandMouthEnding);
  wordclass::stripPluralSuffix.install(stripPluralSuffix);
  wordclass::stripErSuffix.install(stripErSuffix);
  wordclass::stripIngSuffix.install(stripIngSuffix);
}

}  // namespace miravel::tts
