// The unstressed-word bodies' part of installing the word classification rules.
#pragma once

namespace miravel::tts {

void installUnstressedWordBodies();

}  // namespace miravel::tts
