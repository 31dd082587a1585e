// Sound fixtures made by our own code: tone WAV files, MP3s encoded from them with lame, and a small
// four-channel music module. Used by tests and by the demo device root.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orv::soundlib::fixtures {

// A sine tone, 16-bit mono, written as a WAV file. False when the file cannot be written, with the reason
// in `error` (when given).
bool writeToneWav(const std::string& path, double frequency, double seconds, int rate = 44100,
                  std::string* error = nullptr);
// What a failed encoding gives as its reason when the encoder, lame, is not installed.
inline constexpr char kNoMp3Encoder[] = "lame is not installed";
// Encodes a WAV file to MP3 with the lame program. False when lame is missing (kNoMp3Encoder) or fails,
// with the reason in `error` (when given).
bool encodeMp3(const std::string& wavPath, const std::string& mp3Path, std::string* error = nullptr);
// A tone MP3 in one step (the WAV beside it is removed); false as the two steps fail.
bool writeToneMp3(const std::string& path, double frequency, double seconds, std::string* error = nullptr);
// A four-channel module playing one looped square-wave note for `rows` rows (at most 64) of its
// only pattern, about 20 ms x 6 = 0.12 s a row, then ending.
std::vector<std::uint8_t> makeModule(int rows);
bool writeModule(const std::string& path, int rows);

// Reads a 16-bit PCM WAV file; false when it is not one.
bool readWav(const std::string& path, std::vector<std::int16_t>& samples, int& rate, int& channels);
// Estimates the frequency of one channel of interleaved samples by counting zero crossings.
double estimateFrequency(const std::vector<std::int16_t>& samples, int channels, int rate);

}  // namespace orv::soundlib::fixtures
