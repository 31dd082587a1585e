// Sound fixtures made by our own code: tone WAV files, MP3s encoded from them with lame, and a small
// four-channel music module. Used by tests and by the demo device root (what only tests use is in
// tests/support/module_files.h).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orv::soundlib::fixtures {

// How a fixture's file is made: written over where a file of its name is there, or made new, never over
// what is there and never through a link (in a folder others could write into before).
enum class Create { kReplace, kNew };
// A sine tone, 16-bit mono, written as a WAV file. False when the file cannot be written, with the reason
// in `error` (when given).
bool writeToneWav(const std::string& path, double frequency, double seconds, int rate = 44100,
                  std::string* error = nullptr, Create create = Create::kReplace);
// What a failed encoding gives as its reason when the encoder, lame, is not installed.
inline constexpr char kNoMp3Encoder[] = "lame is not installed";
// What an encoding that `stop` ended gives as its reason.
inline constexpr char kEncodingStopped[] = "the encoding was stopped";
// Encodes a WAV file to MP3 with the lame program. False when lame is missing (kNoMp3Encoder) or fails,
// with the reason in `error` (when given). `stop`, when given, is asked every few milliseconds while lame
// runs: once it holds, lame is ended at once and the encoding fails (kEncodingStopped); and an encoding that
// lasts 3 s is said once on standard error (what is encoded, and lame's process), as it goes on.
bool encodeMp3(const std::string& wavPath, const std::string& mp3Path, std::string* error = nullptr,
               const std::function<bool()>& stop = {});
// A tone MP3 in one step (the WAV beside it, "PATH.tone.wav", is removed); false as the two steps fail.
// With Create::kNew both files are made new (the MP3 empty, before lame writes into it), and a name that
// is taken fails.
bool writeToneMp3(const std::string& path, double frequency, double seconds, std::string* error = nullptr,
                  Create create = Create::kReplace, const std::function<bool()>& stop = {});
// A four-channel module playing one looped square-wave note for `rows` rows (at most 64) of its
// only pattern, about 20 ms x 6 = 0.12 s a row, then ending.
std::vector<std::uint8_t> makeModule(int rows);
bool writeModule(const std::string& path, int rows);

// Reads a 16-bit PCM WAV file; false when it is not one.
bool readWav(const std::string& path, std::vector<std::int16_t>& samples, int& rate, int& channels);
// Estimates the frequency of one channel of interleaved samples by counting zero crossings.
double estimateFrequency(const std::vector<std::int16_t>& samples, int channels, int rate);

}  // namespace orv::soundlib::fixtures
