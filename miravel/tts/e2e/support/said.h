// What the speech output makes of texts said in turn on one instance, as the player says its replies:
// annotated input, each text waited for, the sound output in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace miravel::tts::test {

// The samples of each text (given whole, as qviAddText takes it: annotations and line end included) said
// in this order on one instance that takes annotated text; fewer when the speech output cannot say one
// (nothing after it is said).
std::vector<std::vector<std::int16_t>> saidInTurn(const std::vector<std::string>& texts);

}  // namespace miravel::tts::test
