// Installs the phonetic and prosodic rules into the registry: one line per procedure built.
#include "miravel/tts/program/phonetic/phonetic.h"

#include "miravel/tts/program/phonetic/services.h"

namespace miravel::tts {

void installPhoneticRules() {}

}  // namespace miravel::tts
