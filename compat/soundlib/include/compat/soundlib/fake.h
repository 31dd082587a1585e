// A call-logging stand-in for the sound library, for fast tests of its callers. Link
// compat_soundlib_fake instead of compat_soundlib. Songs play on a manual clock: a stream or module
// ends when Advance has moved its playing (unpaused) time past its scripted duration.
#pragma once

#include <string>
#include <vector>

#include "compat/soundlib/soundlib.h"

namespace orv::soundlib::fake {

void Reset();                                               // forgets everything scripted and logged; not initialised
void FailInits(int count);                                  // the next `count` FSOUND_Init calls fail
void AddStream(const std::string& path, int milliseconds);  // a path that opens as a stream
void AddModule(const std::string& path, int milliseconds, int type = FMUSIC_TYPE_MOD);
void Advance(int milliseconds);
const std::vector<std::string>& Calls();  // one line per call, e.g. "FSOUND_Stream_Play(-1, \x\a.mp3) = 0"
void ClearCalls();
int Volume(int channel);  // the channel's absolute volume, -1 without a stream
int MasterVolume(FMUSIC_MODULE* module);
std::string PlayingPath();  // the path of the stream or module now audible ("" when none)

}  // namespace orv::soundlib::fake
