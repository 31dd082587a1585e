// Installs the word classification rules into the registry: one line per procedure built.
#include "miravel/tts/program/wordclass/wordclass.h"

#include "miravel/tts/program/wordclass/services.h"

namespace miravel::tts {

void installWordclassRules() {}

}  // namespace miravel::tts
