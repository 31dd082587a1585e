// Installs the phonetic and prosodic rules into the registry: one line per procedure built.
#include "miravel/tts/program/phonetic/phonetic.h"

#include "miravel/tts/program/phonetic/accent_intonation.h"
#include "miravel/tts/program/phonetic/phonetic_phase.h"
#include "miravel/tts/program/phonetic/segment_timing.h"
#include "miravel/tts/program/phonetic/vowel_context.h"
#include "miravel/tts/program/services/phonetic.h"

namespace miravel::tts {

// Hands each rule procedure to the slot of the same name in the phonetic namespace, through which
// other rules call it. runPhoneContextRules, for example, reaches the target rules as
// phonetic::invokePhoneContextA and phonetic::invokePhoneContextC, so the installation has to come
// before the phase first runs.
void installPhoneticRules() {
  phonetic::runSegmentTimingPhase.install(runSegmentTimingPhase);
  phonetic::runAccentIntonationPhase.install(runAccentIntonationPhase);
  phonetic::runPhoneticPhase.install(runPhoneticPhase);
  phonetic::flushPhoneticSpan.install(flushPhoneticSpan);
  phonetic::invokePhoneContextA.install(invokePhoneContextA);
  phonetic::invokePhoneContextB.install(invokePhoneContextB);
  phonetic::invokePhoneContextC.install(invokePhoneContextC);
  phonetic::invokePhoneContextD.install(invokePhoneContextD);
}

}  // namespace miravel::tts
