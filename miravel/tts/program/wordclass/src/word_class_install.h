// The word-class driver's part of installing the word classification rules.
#pragma once

namespace miravel::tts {

void installWordClassDriver();

}  // namespace miravel::tts
