// A plain text reader for tools and tests that read text without the text analysis rules: it reads the input
// characters into inp tokens up to a sentence end (. ! ?) or the end of the text, counts them in a
// char_count token at the input end, reports the characters consumed, and delimits a sentence at the end
// found (or, once the text is exhausted, at its end). It finds no words. installPlainTextReader() registers
// it for the three reading phases; those phases are then no longer listed as missing, so a program that
// installs it must say so (ttsrun does).
#pragma once

namespace miravel::tts {

void installPlainTextReader();
void uninstallPlainTextReader();

}  // namespace miravel::tts
