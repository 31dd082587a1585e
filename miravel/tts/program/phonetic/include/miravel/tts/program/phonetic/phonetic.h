// Installs the phonetic and prosodic rules into the registry.
#pragma once

namespace miravel::tts {

// Installs every procedure of the phonetic and prosodic rules built so far into its registry entry (services.h);
// entries whose procedure is not built keep their stand-ins. Called once at start-up through installEnglishRules().
void installPhoneticRules();

}  // namespace miravel::tts
