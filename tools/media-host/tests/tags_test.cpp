// The title and artist a track is written with, in its MP3's tag, as the handheld reads the title back.
#include "../src/tags.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "compat/handheld/sim.h"

namespace {

namespace fs = std::filesystem;
using orv::mediahost::cli::withTitleAndArtist;

std::string be32(std::size_t v, bool syncSafe) {
  std::string out;
  for (int i = 3; i >= 0; --i)
    out.push_back(static_cast<char>(syncSafe ? (v >> (7 * i)) & 0x7F : (v >> (8 * i)) & 0xFF));
  return out;
}

// A text frame of ISO-8859-1 text, and a tag of frames (version, header flags, then what follows the
// header before the frames, such as an extended header).
std::string frame(const std::string& id, const std::string& text, int version) {
  return id + be32(text.size() + 1, version == 4) + std::string(2, '\0') + '\0' + text;
}
std::string tag(int version, unsigned flags, const std::string& body) {
  return "ID3" + std::string(1, static_cast<char>(version)) + '\0' + static_cast<char>(flags) +
         be32(body.size(), true) + body;
}

const std::string kAudio = "\xFF\xFB\x90\x64" + std::string(400, '\x11');

class TitleTag : public testing::Test {
 protected:
  // The title the handheld shows for a file of these bytes.
  std::string shown(const std::string& bytes) {
    const fs::path file = fs::temp_directory_path() / ("tags-test-" + std::to_string(::getpid()) + ".mp3");
    std::ofstream(file, std::ios::binary) << bytes;
    const std::string title = orv::handheld::trackTitle(file);
    fs::remove(file);
    return title;
  }
};

TEST_F(TitleTag, TheHandheldShowsTheTitleWrittenAndTheAudioStaysAsItWas) {
  const std::string album = frame("TALB", "Album", 3);
  struct Case {
    const char* what;
    std::string mp3, title, artist;
    std::string shows;      // in the handheld's Windows-1252
    std::string kept = "";  // a frame of the old tag that stays, when there is one
  } cases[] = {
      {"no tag", kAudio, "AC/DC: Live?", "Band", "AC/DC: Live?"},
      {"a 2.3 tag with another title", tag(3, 0, frame("TIT2", "Old", 3) + album) + kAudio, "New", "Band", "New",
       album},
      {"a 2.4 tag with padding",
       tag(4, 0, frame("TIT2", "Old", 4) + frame("TALB", "A", 4) + std::string(64, '\0')) + kAudio, "New", "", "New",
       frame("TALB", "A", 4)},
      {"an artist alone keeps the old title", tag(3, 0, frame("TIT2", "Old", 3)) + kAudio, "", "Band", "Old",
       frame("TIT2", "Old", 3)},
      {"a 2.3 tag with an extended header", tag(3, 0x40, be32(6, false) + std::string(6, '\0') + album) + kAudio, "New",
       "", "New", album},
      {"a 2.2 tag gives way", tag(2, 0, "TT2" + std::string("\0\0\x04", 3) + '\0' + "Old") + kAudio, "New", "", "New"},
      {"an unsynchronised tag gives way", tag(3, 0x80, frame("TIT2", "Old", 3)) + kAudio, "New", "", "New"},
      {"a 2.4 tag with a footer", tag(4, 0x10, frame("TIT2", "Old", 4)) + "3DI" + std::string(7, '\0') + kAudio, "New",
       "", "New"},
      {"letters beyond ISO-8859-1 in a 2.3 tag", tag(3, 0, album) + kAudio, "\u20ac5 M\u00fasica", "",
       "\x80"
       "5 M\xfasica",
       album},
      {"a title that is no UTF-8 is left out", kAudio, "\xff\xfe", "Band", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string tagged = withTitleAndArtist(c.mp3, c.title, c.artist);
    EXPECT_EQ(shown(tagged), c.shows);
    ASSERT_GE(tagged.size(), kAudio.size());
    EXPECT_EQ(tagged.substr(tagged.size() - kAudio.size()), kAudio);
    if (!c.kept.empty()) {
      EXPECT_NE(tagged.find(c.kept), std::string::npos);
    }
    // One tag, in front: no old tag is left between it and the audio.
    EXPECT_EQ(tagged.find("ID3", 1), std::string::npos);
    EXPECT_EQ(tagged.find("Old") != std::string::npos, c.shows == "Old");
  }
  EXPECT_EQ(withTitleAndArtist(kAudio, "", "\xff"), kAudio) << "nothing to put: the bytes as they were";
}

}  // namespace
