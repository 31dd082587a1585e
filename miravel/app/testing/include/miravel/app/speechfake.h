// Controls of the recording stand-ins for the speech side's functions (miravel_app_speechfake).
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace miravel::app::speechfake {

void reset();
// Every call, one line each, e.g. "esrCreate(11025, 16, 1, Valid=0x20) = 0".
const std::vector<std::string>& calls();
// The next call of `function` answers `code` (for qvi functions and createBaseform: fails).
void failNext(const std::string& function, int code);
// The next call of `function` first runs `action` (once), before it is recorded and answered.
void atNextCall(const std::string& function, std::function<void()> action);
// createBaseform fails for this word.
void failBaseformFor(const std::string& word);
// For the createBaseform stand-in: records its call and answers its code (0 or a failure).
int answerBaseform(const std::string& word);
// The words of the records a list of the vocabulary set holds now: added to it, and not taken out since
// the set was registered (each list goes with its set).
std::set<std::string> listWords(std::uint32_t list);
// What qviAddText was given, in order.
const std::vector<std::string>& spoken();
// The utterance the next listening stop delivers: its text, the integer annotations its words carry,
// whether it came back rejected, and song-name words (extension-list annotations). It stays until
// replaced.
void nextResult(const std::string& text, const std::vector<std::int32_t>& codes, bool rejected = false,
                const std::vector<std::string>& listWords = {});
// The next stops deliver a recognition error with this code instead (0: none).
void nextRecoError(int code);
// The next annotation query answers this code.
void failAnnotationQuery(int code);
// Everything handed to esrEnqueuePCM, joined, and the number of calls.
std::vector<unsigned char> enqueuedPCM();
// From now on esrEnqueuePCM takes at most `bytes` more in all, as a recognizer's full queue does: what does
// not fit is left and ESR_QUEUE_FULL answered (reset: no bound).
void queueRoom(std::size_t bytes);
// The acoustic-baseform callbacks registered now: whether any is, and calling each with the user
// data it was registered with (-1 when none is registered).
bool acbfRegistered();
int acbfDeliver(const void* record, std::uint32_t size);
int acbfError(int code);
void acbfState(int oldState, int newState);
std::size_t enqueuedBlocks();

}  // namespace miravel::app::speechfake
