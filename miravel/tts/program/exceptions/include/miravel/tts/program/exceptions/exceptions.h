// Installs the exception rule sets into the registry.
#pragma once

namespace miravel::tts {

// Installs every procedure of the exception rule sets built so far into its registry entry (services.h); entries
// whose procedure is not built keep their stand-ins. Called once at start-up through installEnglishRules().
void installExceptionRules();

}  // namespace miravel::tts
