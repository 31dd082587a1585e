// The title and artist a track is written with, put into its MP3's ID3v2 tag: the handheld shows a
// track by the title its tags give it, so the track it holds carries the title it was written with.
#pragma once

#include <string>

namespace orv::mediahost::cli {

// Whether text can stand in a tag as the host gave it: not empty, and UTF-8 throughout.
bool taggable(const std::string& text);

// The MP3's bytes with an ID3v2 tag whose title frame (TIT2) holds `title` and whose artist frame (TPE1)
// holds `artist`, each only when it is taggable. The other frames of an ID3v2.3 or 2.4 tag the bytes
// begin with are kept, in that tag's version; a tag of another version (or one made unsynchronised) gives
// way to a new one of version 2.4. The audio after the tag is kept byte for byte.
std::string withTitleAndArtist(const std::string& mp3, const std::string& title, const std::string& artist);

}  // namespace orv::mediahost::cli
