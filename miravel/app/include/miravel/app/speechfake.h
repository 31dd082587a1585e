// Controls of the recording stand-ins for the speech side's functions (miravel_app_speechfake).
#pragma once

#include <string>
#include <vector>

namespace speechfake {

void Reset();
// Every call, one line each, e.g. "esrCreate(11025, 16, 1, Valid=0x20) = 0".
const std::vector<std::string>& Calls();
// The next call of `function` answers `code` (for qvi functions and createBaseform: fails).
void FailNext(const std::string& function, int code);
// createBaseform fails for this word.
void FailBaseformFor(const std::string& word);
// What qviAddText was given, in order.
const std::vector<std::string>& Spoken();

}  // namespace speechfake
