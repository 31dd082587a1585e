// Files the sound library's tests (and the player's) give it: music modules of each format, each with the
// name of the tracker that saved it in its header, a packed file and an MP3 tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orv::soundlib::testing {

enum class ModuleFormat { kMod, kS3m, kXm, kIt };

// Whose tracker saved a module, as its header says: the format's own tracker, or another one that saves in
// that format too (an S3M saved by Impulse Tracker, an IT by Schism Tracker, an XM whose tracker text
// reads "Impulse Tracker", a MOD with the signature Fast Tracker gives its four-channel songs).
enum class SavedBy { kOwnTracker, kOtherTracker };

// A four-channel module of the format that plays one looped square-wave note on its first (left) channel
// for `rows` rows (at most 64) of its only pattern, about 20 ms x 6 = 0.12 s a row, then ends.
std::vector<std::uint8_t> makeModule(ModuleFormat format, SavedBy savedBy, int rows);
// The extension a file of the format has ("mod", "s3m", "xm", "it").
const char* extensionOf(ModuleFormat format);

// `bytes` packed as a gzip file, as a packer leaves a module (empty when it cannot be packed).
std::string gzipped(const std::string& bytes);
// An ID3v2 tag of one user text frame holding `textBytes` bytes of text, as a tagger puts it before the
// frames of an MP3.
std::string id3v2Tag(std::size_t textBytes);

}  // namespace orv::soundlib::testing
