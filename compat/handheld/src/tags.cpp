// The title a track's own tags give it, as the handheld's player shows it beside the file name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

#include "compat/base/codepage.h"
#include "compat/base/devpath.h"
#include "compat/handheld/sim.h"
#include "compat/handheld/wire.h"

namespace orv::handheld {

namespace {

constexpr std::size_t kMostTagBytes = 1 << 20;  // a title frame lies near the start; larger tags are not read

std::uint32_t bigEndian(const std::string& b, std::size_t at, std::size_t n, bool syncSafe) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << (syncSafe ? 7 : 8)) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// A text frame's bytes (its encoding byte first) as wide text, up to its first terminator.
std::u16string frameText(const std::string& f) {
  if (f.empty()) return {};
  const unsigned char encoding = static_cast<unsigned char>(f[0]);
  std::string body = f.substr(1);
  if (encoding == 0) {  // ISO-8859-1
    std::u16string out;
    for (unsigned char c : body) {
      if (c == 0) break;
      out.push_back(c);
    }
    return out;
  }
  if (encoding == 3) return orv::base::utf8ToWide(body.substr(0, body.find('\0')));
  // UTF-16: with a byte-order mark (1), or big-endian without one (2).
  bool little = false;
  std::size_t at = 0;
  if (encoding == 1 && body.size() >= 2) {
    little = static_cast<unsigned char>(body[0]) == 0xFF && static_cast<unsigned char>(body[1]) == 0xFE;
    at = 2;
  } else if (encoding != 2) {
    return {};
  }
  std::u16string out;
  for (; at + 1 < body.size(); at += 2) {
    auto a = static_cast<unsigned char>(body[at]), b = static_cast<unsigned char>(body[at + 1]);
    char16_t c = little ? static_cast<char16_t>(a | (b << 8)) : static_cast<char16_t>((a << 8) | b);
    if (c == 0) break;
    out.push_back(c);
  }
  return out;
}

// The title and artist frames of an ID3v2 tag at the start of the file (versions 2.2 to 2.4), the first
// of each.
void id3v2Tags(const std::string& head, TrackTags* tags) {
  if (head.size() < 10 || head.compare(0, 3, "ID3") != 0) return;
  const int version = static_cast<unsigned char>(head[3]);
  const unsigned flags = static_cast<unsigned char>(head[5]);
  const std::size_t end = std::min<std::size_t>(head.size(), 10 + bigEndian(head, 6, 4, true));
  if (version < 2 || version > 4 || (flags & 0x80)) return;  // unsynchronised tags are not read
  const std::size_t idLength = version == 2 ? 3 : 4, header = version == 2 ? 6 : 10;
  std::size_t at = 10;
  if (version > 2 && (flags & 0x40) && at + 4 <= end)  // an extended header
    at += version == 4 ? bigEndian(head, at, 4, true) : 4 + bigEndian(head, at, 4, false);
  while (at + header <= end && head[at] != '\0') {
    const std::size_t size = bigEndian(head, at + idLength, idLength == 3 ? 3 : 4, version == 4);
    if (size > end - at - header) return;
    const std::string id = head.substr(at, idLength);
    std::u16string* field = id == (version == 2 ? "TT2" : "TIT2")   ? &tags->title
                            : id == (version == 2 ? "TP1" : "TPE1") ? &tags->artist
                                                                    : nullptr;
    if (field && field->empty()) *field = frameText(head.substr(at + header, size));
    at += header + size;
  }
}

// Fills `bytes` from the open file at `offset`; false when the file holds fewer, or a read fails (*error
// then holds its cause, the first one kept).
bool readAt(int fd, std::string& bytes, std::uintmax_t offset, int* error) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0 && *error == 0) *error = errno;
      bytes.resize(done);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The title and artist of an ID3v1 tag in the last 128 bytes of the file, where the ID3v2 tag gave none.
void id3v1Tags(int fd, std::uintmax_t fileSize, TrackTags* tags, int* error) {
  if (fileSize < 128 || (!tags->title.empty() && !tags->artist.empty())) return;
  std::string tag(128, '\0');
  if (!readAt(fd, tag, fileSize - 128, error) || tag.compare(0, 3, "TAG") != 0) return;
  for (const auto& [at, field] : {std::pair{std::size_t{3}, &tags->title}, {std::size_t{33}, &tags->artist}}) {
    std::string text = tag.substr(at, 30);
    text = text.substr(0, text.find('\0'));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (field->empty()) *field = frameText(std::string(1, '\0') + text);  // ISO-8859-1
  }
}

// What keeps a track from being shown by its title, said once for each file on standard error.
void told(const std::filesystem::path& file, const std::string& what) {
  static std::mutex lock;
  static std::set<std::string> files;
  std::lock_guard<std::mutex> hold(lock);
  if (files.insert(file.string()).second) tell(what);
}

}  // namespace

TrackTags trackTags(const std::filesystem::path& file, int* error) {
  TrackTags tags;
  // Never through a link at the track's name, and only a regular file (a pipe would hold the reply up).
  const orv::base::DeviceFile opened = orv::base::openFileAt(AT_FDCWD, file.string(), O_RDONLY);
  struct stat st {};
  if (!opened || ::fstat(opened.fd.get(), &st) != 0) return tags;
  const auto size = static_cast<std::uintmax_t>(st.st_size);
  // The tag's own header says how long it is: only that much is read, never more than kMostTagBytes.
  std::string head(std::min<std::uintmax_t>(size, 10), '\0');
  readAt(opened.fd.get(), head, 0, error);
  if (head.size() == 10 && head.compare(0, 3, "ID3") == 0) {
    const std::size_t tag = std::min<std::size_t>(10 + bigEndian(head, 6, 4, true), kMostTagBytes);
    head.resize(std::min<std::uintmax_t>(size, tag), '\0');
    std::string rest = head.substr(10);
    readAt(opened.fd.get(), rest, 10, error);
    head.replace(10, std::string::npos, rest);
  }
  id3v2Tags(head, &tags);
  id3v1Tags(opened.fd.get(), size, &tags, error);
  // A tag that cannot be read (a bad block of the card) is told.
  if (*error != 0)
    told(file, "the tag of \"" + file.filename().string() + "\" cannot be read: " + std::strerror(*error) +
                   "; the track is known by its name");
  return tags;
}

std::string trackTitle(const std::filesystem::path& file) {
  int error = 0;
  const std::u16string title = trackTags(file, &error).title;
  // A title the handheld's text cannot hold would be shown as another's ("??????" for every title of six
  // Cyrillic letters): the track is shown by its name, and that is told once.
  if (const std::u16string missing = orv::base::codePageMissing(title); !missing.empty()) {
    told(file, "the title \"" + orv::base::wideToUtf8(title) + "\" of \"" + file.filename().string() + "\" has \"" +
                   orv::base::wideToUtf8(missing) +
                   "\", which the handheld's text (Windows-1252) cannot hold: the track is shown by its name");
    return {};
  }
  std::string text = orv::base::wideToCodePage(title);
  if (text.size() > wire::kMostText) text.resize(wire::kMostText);
  return text;
}

}  // namespace orv::handheld
