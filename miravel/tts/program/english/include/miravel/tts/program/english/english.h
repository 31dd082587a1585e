// Installs every rule subsystem of the English program into the registry.
#pragma once

namespace miravel::tts {

// Calls the five install...Rules() functions, once at start-up, before any program runs. An explicit
// call rather than static initialisers: the linker would drop an initialiser nothing else refers to.
void installEnglishRules();

}  // namespace miravel::tts
