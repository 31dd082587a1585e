// Installs the word classification rules into the registry.
#pragma once

namespace miravel::tts {

// Installs every procedure of the word classification rules built so far into its registry entry (services.h); entries
// whose procedure is not built keep their stand-ins. Called once at start-up through installEnglishRules().
void installWordclassRules();

}  // namespace miravel::tts
