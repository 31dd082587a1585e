// qvi-say: speaks a text through the speech output's command interface into a WAV file, writing a line
// for every client callback.
#pragma once

#include <ostream>
#include <string>

namespace qvisay {

// Speaks `text` with a new instance (qviNew, qviRegisterCallback, qviAddText, qviSynthesize,
// qviSynchronize, qviDelete); output device 0 writes `wavPath` as fast as the samples come, whole or
// not at all (a failed write keeps the file that was there). Returns 0, or 1 with the reason on `err`
// when a step or the file fails.
int say(const std::string& text, const std::string& wavPath, std::ostream& out, std::ostream& err);

}  // namespace qvisay
