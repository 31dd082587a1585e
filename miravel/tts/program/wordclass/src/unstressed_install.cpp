// Installs the bodies of the word-class driver's unstressed-word list built here into their entries.
#include "unstressed_install.h"

#include "miravel/tts/program/wordclass/adverb_focus_stress.h"
#include "miravel/tts/program/wordclass/services.h"

namespace miravel::tts {

void installUnstressedWordBodies() {
  wordclass::stressNowThen.install(stressNowThen);
  wordclass::stressJust.install(stressJust);
  wordclass::stressSoToo.install(stressSoToo);
  wordclass::stressSince.install(stressSince);
  wordclass::keepWordAfterLike.install(keepWordAfterLike);
  wordclass::stressAfterEvenOrNot.install(stressAfterEvenOrNot);
}

}  // namespace miravel::tts
