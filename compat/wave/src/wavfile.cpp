// RIFF WAVE files: reading 16-bit PCM for the microphone, writing for the file sink.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "compat/base/devpath.h"
#include "compat/base/savefile.h"
#include "compat/wave/wave.h"
#include "wave_internal.h"

namespace orv::wave {

namespace {

// The top byte is widened to unsigned before its shift: as a plain int, a value of 0x80 or more
// would be shifted into the sign bit. Bytes 10 27 00 00 (hex) give 0x2710, or 10000.
std::uint32_t le32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
std::uint16_t le16(const BYTE* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Shifting takes the lowest byte first, so the file's little-endian order holds whatever order the
// host uses.
void put32(std::vector<BYTE>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}
// Overwrites in place; the caller guarantees four writable bytes at `at`.
void putAt32(BYTE* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<BYTE>(v >> (8 * i));
}
void put16(std::vector<BYTE>& out, std::uint16_t v) {
  out.push_back(static_cast<BYTE>(v));
  out.push_back(static_cast<BYTE>(v >> 8));
}

}  // namespace

// Builds a fixed 44-byte header with the samples to follow directly. setWavHeaderSizes relies on
// this layout, so a field added or resized here moves its offsets too.
std::vector<BYTE> wavHeader(WORD channels, DWORD rate, WORD bits, DWORD dataBytes) {
  std::vector<BYTE> h;
  WORD block = static_cast<WORD>(channels * bits / 8);
  h.insert(h.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own 8 leading bytes: 44 - 8 = 36, plus the samples.
  put32(h, 36 + dataBytes);
  h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(h, 16);
  put16(h, WAVE_FORMAT_PCM);
  put16(h, channels);
  put32(h, rate);
  put32(h, rate * block);
  put16(h, block);
  put16(h, bits);
  h.insert(h.end(), {'d', 'a', 't', 'a'});
  put32(h, dataBytes);
  return h;
}

// For a header from wavHeader whose sample length has changed: patches the RIFF size at byte 4 and
// the data size at byte 40, the two fields that depend on it.
void setWavHeaderSizes(BYTE* header, DWORD dataBytes) {
  putAt32(header + 4, 36 + dataBytes);
  putAt32(header + 40, dataBytes);
}

// Walks the chunks up to the first "data" chunk. `wav` is filled in only after every check has
// passed, so a failure leaves it untouched; `error` may be null.
bool readWav(const std::string& path, WavData* wav, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = path + ": " + why;
    return false;
  };
  // Only a regular file is read: a named pipe nobody writes to would hold the open up for ever.
  const orv::base::DeviceFile opened = orv::base::openGivenFile(path);
  if (opened.status == orv::base::DevicePathStatus::NotAFile)
    return fail(orv::base::fileKindText(opened.kind) + ", not a regular file");
  if (!opened) return fail(std::string("cannot open the file: ") + std::strerror(opened.err));
  // Read no further than the bound, whatever length the file has: it may grow while it is read.
  std::vector<BYTE> file;
  BYTE buffer[65536];
  // The size is tested before each read, so `file` can pass the bound by at most one buffer, which
  // is how the check below notices a file that is too large.
  for (ssize_t n; file.size() <= kLargestWavFile && (n = ::read(opened.fd.get(), buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::string("cannot read the file: ") + std::strerror(errno));
    file.insert(file.end(), buffer, buffer + n);
  }
  if (file.size() > kLargestWavFile)
    return fail("the file is larger than " + std::to_string(kLargestWavFile >> 20) +
                " MB, more than a microphone hears");
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0)
    return fail("not a WAV file (no RIFF WAVE header)");
  bool haveFormat = false;
  WORD tag = 0, channels = 0, bits = 0, block = 0;
  DWORD rate = 0;
  std::size_t at = 12;
  while (at + 8 <= file.size()) {
    const BYTE* chunk = file.data() + at;
    std::uint32_t size = le32(chunk + 4);
    std::size_t body = at + 8;
    std::size_t left = file.size() - body;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      // Both lengths count: `size` is what the chunk claims, `left` what the file really holds.
      // The fields read below end 16 bytes into the body.
      if (size < 16 || left < 16) return fail("format chunk is too short");
      tag = le16(chunk + 8);
      channels = le16(chunk + 10);
      rate = le32(chunk + 12);
      block = le16(chunk + 20);
      bits = le16(chunk + 22);
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) return fail("data chunk comes before the format chunk");
      if (tag != WAVE_FORMAT_PCM || bits != 16)
        return fail("format tag " + std::to_string(tag) + " with " + std::to_string(bits) +
                    " bits per sample is not supported: only 16-bit PCM is");
      if (channels < 1 || channels > 2) return fail(std::to_string(channels) + " channels: only 1 or 2 are supported");
      if (rate < 1000 || rate > 192000) return fail("sample rate " + std::to_string(rate) + " Hz is not supported");
      // Also keeps `block` at 2 or 4, so the divisions by it below cannot be by zero.
      if (block != channels * 2) return fail("block alignment " + std::to_string(block) + " does not match the format");
      // A claimed size beyond the end of the file is cut to the bytes present, then to whole
      // frames: 4411 bytes of stereo become 4408.
      std::size_t n = size < left ? size : left;
      n -= n % block;
      // Compares whole frames, so exactly the longest length passes. The message rounds up: 600001
      // frames at 1000 Hz are reported as 601 seconds.
      if (n / block > kLongestWavSeconds * rate)
        return fail("the sound lasts " + std::to_string((n / block + rate - 1) / rate) +
                    " seconds, longer than a microphone hears (" + std::to_string(kLongestWavSeconds / 60) +
                    " minutes)");
      wav->channels = channels;
      wav->rate = rate;
      wav->bits = bits;
      wav->data.assign(file.begin() + body, file.begin() + body + n);
      return true;
    }
    // A skipped chunk that runs past the end leaves nothing to find after it. Odd-sized chunks
    // carry a pad byte: one at 36 with size 5 has its body at 44 and the next chunk at 50.
    if (size > left) break;
    at = body + size + (size & 1);
  }
  return fail(haveFormat ? "no data chunk" : "no format chunk");
}

bool writeWav(const std::string& path, const WavData& wav, std::string* error) {
  std::vector<BYTE> bytes = wavHeader(wav.channels, wav.rate, wav.bits, static_cast<DWORD>(wav.data.size()));
  bytes.insert(bytes.end(), wav.data.begin(), wav.data.end());
  std::string why;
  if (orv::base::saveHostFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &why))
    return true;
  if (error) *error = path + ": cannot write the file: " + why;
  return false;
}

}  // namespace orv::wave
