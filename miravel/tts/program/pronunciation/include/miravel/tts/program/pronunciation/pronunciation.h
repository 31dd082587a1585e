// Installs the pronunciation rules into the registry.
#pragma once

namespace miravel::tts {

// Installs the procedure of every entry of the pronunciation rules into the entry (services/pronunciation.h); each
// entry has one. Called once at start-up through installEnglishRules(); a program or test that leaves it out runs the
// entries' stand-ins in their place.
void installPronunciationRules();

}  // namespace miravel::tts
