// Installs the pronunciation rules into the registry.
#pragma once

namespace miravel::tts {

// Installs every procedure of the pronunciation rules built so far into its registry entry (services.h); entries
// whose procedure is not built keep their stand-ins. Called once at start-up through installEnglishRules().
void installPronunciationRules();

}  // namespace miravel::tts
