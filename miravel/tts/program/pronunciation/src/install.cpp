// Installs the pronunciation rules into the registry: one line per procedure built.
#include "miravel/tts/program/pronunciation/pronunciation.h"

#include "miravel/tts/program/pronunciation/services.h"

namespace miravel::tts {

void installPronunciationRules() {}

}  // namespace miravel::tts
