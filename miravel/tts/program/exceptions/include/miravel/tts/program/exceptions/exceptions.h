// Installs the exception rule sets into the registry.
#pragma once

namespace miravel::tts {

// Installs the procedure of every entry of the exception rule sets into the entry (services/exceptions.h); each entry
// has one. Called once at start-up through installEnglishRules(); a program or test that leaves it out runs the
// entries' stand-ins in their place.
void installExceptionRules();

}  // namespace miravel::tts
