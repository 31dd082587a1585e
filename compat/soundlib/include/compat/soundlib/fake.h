// A call-logging stand-in for the sound library, for fast tests of its callers. Link
// compat_soundlib_fake instead of compat_soundlib. Songs play on a manual clock: a stream or module
// ends when advance has moved its playing (unpaused) time past its scripted duration.
#pragma once

#include <string>
#include <vector>

#include "compat/soundlib/soundlib.h"

namespace orv::soundlib::fake {

void reset();                                               // forgets everything scripted and logged; not initialised
void failInits(int count);                                  // the next `count` FSOUND_Init calls fail
void addStream(const std::string& path, int milliseconds);  // a path that opens as a stream
void addModule(const std::string& path, int milliseconds, int type = FMUSIC_TYPE_MOD);
void advance(int milliseconds);
const std::vector<std::string>& calls();  // one line per call, e.g. "FSOUND_Stream_Play(-1, \x\a.mp3) = 0"
void clearCalls();
int volume(int channel);  // the channel's absolute volume, -1 without a stream
int masterVolume(FMUSIC_MODULE* module);
std::string playingPath();  // the path of the stream or module now audible ("" when none)

}  // namespace orv::soundlib::fake
