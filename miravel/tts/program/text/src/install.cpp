// Installs the text analysis rules into the registry: one line per procedure built.
#include "miravel/tts/program/text/text.h"

#include "miravel/tts/program/text/services.h"

namespace miravel::tts {

void installTextRules() {}

}  // namespace miravel::tts
