// Installs the phonetic and prosodic rules into the registry.
#pragma once

namespace miravel::tts {

// Installs the procedure of every entry of the phonetic and prosodic rules into the entry (services/phonetic.h); each
// entry has one. Called once at start-up through installEnglishRules(); a program or test that leaves it out runs the
// entries' stand-ins in their place.
void installPhoneticRules();

}  // namespace miravel::tts
