// The suffix analysis's part of installing the word classification rules.
#pragma once

namespace miravel::tts {

void installSuffixAnalysis();

}  // namespace miravel::tts
