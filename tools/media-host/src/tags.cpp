// An MP3's ID3v2 tag given the title and artist a track is written with.
#include "tags.h"

#include <algorithm>
#include <cstdint>

#include "compat/base/codepage.h"
#include "compat/base/hosttext.h"

namespace orv::mediahost::cli {

namespace {

constexpr std::size_t kHeader = 10;  // of the tag, and of each frame

// A 32-bit number of four bytes from `at`, seven bits a byte in a synchsafe one.
std::size_t number(const std::string& b, std::size_t at, bool syncSafe) {
  std::size_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << (syncSafe ? 7 : 8)) | static_cast<unsigned char>(b[at + i]);
  return v;
}

void putNumber(std::string& out, std::size_t v, bool syncSafe) {
  for (int i = 3; i >= 0; --i)
    out.push_back(static_cast<char>(syncSafe ? (v >> (7 * i)) & 0x7F : (v >> (8 * i)) & 0xFF));
}

bool isFrameId(const std::string& b, std::size_t at) {
  for (std::size_t i = at; i < at + 4; ++i)
    if (!((b[i] >= 'A' && b[i] <= 'Z') || (b[i] >= '0' && b[i] <= '9'))) return false;
  return true;
}

// A text frame of the tag's version: UTF-8 in 2.4; in 2.3 ISO-8859-1 where the text allows it, else
// UTF-16 with its byte-order mark.
std::string textFrame(const char* id, const std::string& text, int version) {
  std::string body;
  if (version == 4) {
    body = '\x03' + text;
  } else {
    const std::u16string wide = orv::base::utf8ToWide(text);
    const bool latin1 = std::all_of(wide.begin(), wide.end(), [](char16_t c) { return c < 0x100; });
    body.push_back(latin1 ? '\x00' : '\x01');
    if (!latin1) body += "\xFF\xFE";
    for (char16_t c : wide) {
      body.push_back(static_cast<char>(c & 0xFF));
      if (!latin1) body.push_back(static_cast<char>(c >> 8));
    }
  }
  std::string frame(id);
  putNumber(frame, body.size(), version == 4);
  frame += std::string(2, '\0');  // no frame flags
  return frame + body;
}

}  // namespace

bool taggable(const std::string& text) { return !text.empty() && orv::base::isUtf8(text); }

std::string withTitleAndArtist(const std::string& mp3, const std::string& title, const std::string& artist) {
  const bool withTitle = taggable(title), withArtist = taggable(artist);
  if (!withTitle && !withArtist) return mp3;
  int version = 4;
  std::size_t audio = 0;  // where the audio begins, after any tag
  std::string kept;       // the old tag's frames that stay
  if (mp3.size() >= kHeader && mp3.compare(0, 3, "ID3") == 0) {
    const int oldVersion = static_cast<unsigned char>(mp3[3]);
    const unsigned flags = static_cast<unsigned char>(mp3[5]);
    const std::size_t end = std::min(mp3.size(), kHeader + number(mp3, 6, true));
    audio = std::min(mp3.size(), end + (oldVersion == 4 && (flags & 0x10) ? kHeader : 0));  // its footer
    if ((oldVersion == 3 || oldVersion == 4) && !(flags & 0x80)) {
      version = oldVersion;
      const bool syncSafe = version == 4;
      std::size_t at = kHeader;
      if ((flags & 0x40) && at + 4 <= end)  // an extended header, left out of the new tag
        at += version == 4 ? number(mp3, at, true) : 4 + number(mp3, at, false);
      while (at + kHeader <= end && isFrameId(mp3, at)) {
        const std::size_t size = number(mp3, at + 4, syncSafe);
        if (size > end - at - kHeader) break;
        const std::string id = mp3.substr(at, 4);
        if (!(id == "TIT2" && withTitle) && !(id == "TPE1" && withArtist)) kept += mp3.substr(at, kHeader + size);
        at += kHeader + size;
      }
    }
  }
  std::string frames;
  if (withTitle) frames += textFrame("TIT2", title, version);
  if (withArtist) frames += textFrame("TPE1", artist, version);
  frames += kept;
  std::string tag = "ID3";
  tag.push_back(static_cast<char>(version));
  tag += std::string(2, '\0');  // revision 0, no flags
  putNumber(tag, frames.size(), true);
  return tag + frames + mp3.substr(audio);
}

}  // namespace orv::mediahost::cli
