// Module files of each format written byte by byte, with the tracker of their header chosen, and the packed
// file and tag the sound library must not read.
#include "module_files.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "compat/soundlib/fixtures.h"

namespace orv::soundlib::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

void putLe(Bytes& v, std::uint32_t x, int bytes) {
  for (int i = 0; i < bytes; ++i) v.push_back((x >> (8 * i)) & 0xff);
}
void setLe(Bytes& v, std::size_t at, std::uint32_t x, int bytes) {
  for (int i = 0; i < bytes; ++i) v[at + i] = (x >> (8 * i)) & 0xff;
}
void putText(Bytes& v, const char* text, std::size_t field) {
  const std::size_t n = std::min(std::strlen(text), field);
  v.insert(v.end(), text, text + n);
  v.insert(v.end(), field - n, 0);
}
void padTo16(Bytes& v) {
  while (v.size() % 16) v.push_back(0);
}

constexpr int kSampleBytes = 32;  // one cycle of a square wave, looped
constexpr char kTitle[] = "orvane test tone";

int rowsWithin(int rows) { return std::clamp(rows, 1, 64); }

// Scream Tracker 3: the tracker's version word at 40 says who saved it (1 Scream Tracker, 3 Impulse Tracker).
Bytes s3m(SavedBy savedBy, int rows) {
  Bytes v;
  putText(v, kTitle, 28);
  v.push_back(0x1A);
  v.push_back(16);  // a module
  putLe(v, 0, 2);
  putLe(v, 2, 2);  // orders: the pattern and the end mark
  putLe(v, 1, 2);  // instruments
  putLe(v, 1, 2);  // patterns
  putLe(v, 0, 2);  // flags
  putLe(v, savedBy == SavedBy::kOwnTracker ? 0x1320 : 0x3214, 2);
  putLe(v, 2, 2);  // unsigned samples
  v.insert(v.end(), {'S', 'C', 'R', 'M'});
  v.insert(v.end(), {64, 6, 125, 0xB0, 0, 0});  // global volume, speed, tempo, stereo master volume
  v.insert(v.end(), 8, 0);
  putLe(v, 0, 2);
  for (int ch = 0; ch < 32; ++ch) v.push_back(ch < 4 ? (ch == 0 || ch == 3 ? ch : ch + 7) : 255);  // L R R L
  v.insert(v.end(), {0, 255});
  const std::size_t pointers = v.size();
  putLe(v, 0, 2);  // the instrument's place, in 16-byte paragraphs
  putLe(v, 0, 2);  // the pattern's
  padTo16(v);
  const std::size_t instrument = v.size();
  setLe(v, pointers, static_cast<std::uint32_t>(instrument / 16), 2);
  v.push_back(1);  // a sample
  putText(v, "square.raw", 12);
  const std::size_t memseg = v.size();
  v.insert(v.end(), 3, 0);
  putLe(v, kSampleBytes, 4);
  putLe(v, 0, 4);
  putLe(v, kSampleBytes, 4);
  v.insert(v.end(), {64, 0, 0, 1});  // volume, -, unpacked, looped
  putLe(v, 8363, 4);
  v.insert(v.end(), 12, 0);
  putText(v, "square", 28);
  v.insert(v.end(), {'S', 'C', 'R', 'S'});
  padTo16(v);
  const std::size_t pattern = v.size();
  setLe(v, pointers + 2, static_cast<std::uint32_t>(pattern / 16), 2);
  putLe(v, 0, 2);  // its packed length, set below
  for (int row = 0; row < 64; ++row) {
    if (row == 0) v.insert(v.end(), {0x20, 0x50, 1});                       // channel 0: C-5, instrument 1
    if (row == rows - 1 && rows < 64) v.insert(v.end(), {0x80 | 1, 3, 0});  // channel 1: pattern break
    v.push_back(0);
  }
  setLe(v, pattern, static_cast<std::uint32_t>(v.size() - pattern), 2);
  padTo16(v);
  const std::size_t sample = v.size();
  v[memseg] = static_cast<std::uint8_t>(sample / 16 >> 16);
  setLe(v, memseg + 1, static_cast<std::uint32_t>(sample / 16 & 0xffff), 2);
  for (int i = 0; i < kSampleBytes; ++i) v.push_back(i < kSampleBytes / 2 ? 128 + 100 : 128 - 100);
  return v;
}

// Fast Tracker 2: the tracker's name is text at 38.
Bytes xm(SavedBy savedBy, int rows) {
  Bytes v;
  putText(v, "Extended Module: ", 17);
  putText(v, kTitle, 20);
  v.push_back(0x1A);
  putText(v, savedBy == SavedBy::kOwnTracker ? "FastTracker v2.00" : "Impulse Tracker", 20);
  putLe(v, 0x0104, 2);
  putLe(v, 276, 4);
  putLe(v, 1, 2);  // song length
  putLe(v, 0, 2);
  putLe(v, 4, 2);  // channels
  putLe(v, 1, 2);  // patterns
  putLe(v, 1, 2);  // instruments
  putLe(v, 1, 2);  // linear frequencies
  putLe(v, 6, 2);
  putLe(v, 125, 2);
  v.insert(v.end(), 256, 0);
  Bytes cells;
  for (int row = 0; row < rows; ++row)
    for (int ch = 0; ch < 4; ++ch) {
      if (row == 0 && ch == 0) cells.insert(cells.end(), {0x80 | 0x01 | 0x02, 49, 1});  // C-4, instrument 1
      else if (row == rows - 1 && ch == 1 && rows < 64)
        cells.insert(cells.end(), {0x80 | 0x08, 0x0D});  // pattern break
      else cells.push_back(0x80);
    }
  putLe(v, 9, 4);
  v.push_back(0);
  putLe(v, static_cast<std::uint32_t>(rows), 2);
  putLe(v, static_cast<std::uint32_t>(cells.size()), 2);
  v.insert(v.end(), cells.begin(), cells.end());
  putLe(v, 263, 4);
  putText(v, "square", 22);
  v.push_back(0);
  putLe(v, 1, 2);   // samples
  putLe(v, 40, 4);  // a sample header's size
  v.insert(v.end(), 96 + 48 + 48, 0);
  v.insert(v.end(), 14, 0);  // envelope points, sustain and loops, types, vibrato
  putLe(v, 0, 2);            // fade-out
  v.insert(v.end(), 263 - (4 + 22 + 1 + 2 + 4 + 96 + 48 + 48 + 14 + 2), 0);
  putLe(v, kSampleBytes, 4);
  putLe(v, 0, 4);
  putLe(v, kSampleBytes, 4);
  v.insert(v.end(), {64, 0, 1, 128, 0, 0});  // volume, finetune, looped 8-bit, centre, relative note
  putText(v, "square", 22);
  std::int8_t last = 0;  // the samples are kept as differences
  for (int i = 0; i < kSampleBytes; ++i) {
    const std::int8_t s = i < kSampleBytes / 2 ? 100 : -100;
    v.push_back(static_cast<std::uint8_t>(s - last));
    last = s;
  }
  return v;
}

// Impulse Tracker: the tracker's version word at 40 says who saved it (0x0214 Impulse Tracker 2.14,
// 0x1xxx Schism Tracker).
Bytes it(SavedBy savedBy, int rows) {
  Bytes v;
  v.insert(v.end(), {'I', 'M', 'P', 'M'});
  putText(v, kTitle, 26);
  putLe(v, 0x1004, 2);
  putLe(v, 2, 2);  // orders
  putLe(v, 0, 2);  // instruments: samples alone
  putLe(v, 1, 2);  // samples
  putLe(v, 1, 2);  // patterns
  putLe(v, savedBy == SavedBy::kOwnTracker ? 0x0214 : 0x1050, 2);
  putLe(v, 0x0214, 2);
  putLe(v, 1 | 8, 2);  // stereo, linear slides
  putLe(v, 0, 2);
  v.insert(v.end(), {128, 48, 6, 125, 128, 0});
  putLe(v, 0, 2);
  putLe(v, 0, 4);
  putLe(v, 0, 4);
  for (int ch = 0; ch < 64; ++ch) v.push_back(ch < 4 ? (ch == 0 || ch == 3 ? 0 : 64) : 32 | 128);  // L R R L
  v.insert(v.end(), 64, 64);
  v.insert(v.end(), {0, 255});
  const std::size_t pointers = v.size();
  putLe(v, 0, 4);  // the sample's header
  putLe(v, 0, 4);  // the pattern
  const std::size_t sampleHeader = v.size();
  setLe(v, pointers, static_cast<std::uint32_t>(sampleHeader), 4);
  v.insert(v.end(), {'I', 'M', 'P', 'S'});
  putText(v, "square.raw", 12);
  v.insert(v.end(), {0, 64, 1 | 16, 64});  // -, global volume, a looped sample, volume
  putText(v, "square", 26);
  v.insert(v.end(), {1, 0});  // signed, no default pan
  putLe(v, kSampleBytes, 4);
  putLe(v, 0, 4);
  putLe(v, kSampleBytes, 4);
  putLe(v, 8363, 4);
  putLe(v, 0, 4);
  putLe(v, 0, 4);
  const std::size_t samplePointer = v.size();
  putLe(v, 0, 4);
  v.insert(v.end(), 4, 0);
  const std::size_t pattern = v.size();
  setLe(v, pointers + 4, static_cast<std::uint32_t>(pattern), 4);
  putLe(v, 0, 2);  // packed length, set below
  putLe(v, 64, 2);
  putLe(v, 0, 4);
  for (int row = 0; row < 64; ++row) {
    if (row == 0) v.insert(v.end(), {0x80 | 1, 0x01 | 0x02, 60, 1});              // channel 1: C-5, sample 1
    if (row == rows - 1 && rows < 64) v.insert(v.end(), {0x80 | 2, 0x08, 3, 0});  // channel 2: pattern break
    v.push_back(0);
  }
  setLe(v, pattern, static_cast<std::uint32_t>(v.size() - pattern - 8), 2);
  setLe(v, samplePointer, static_cast<std::uint32_t>(v.size()), 4);
  for (int i = 0; i < kSampleBytes; ++i) v.push_back(static_cast<std::uint8_t>(i < kSampleBytes / 2 ? 100 : -100));
  return v;
}

}  // namespace

std::vector<std::uint8_t> makeModule(ModuleFormat format, SavedBy savedBy, int rows) {
  rows = rowsWithin(rows);
  switch (format) {
    case ModuleFormat::kMod: {
      Bytes v = fixtures::makeModule(rows);
      if (savedBy == SavedBy::kOtherTracker) std::memcpy(&v[1080], "4CHN", 4);
      return v;
    }
    case ModuleFormat::kS3m: return s3m(savedBy, rows);
    case ModuleFormat::kXm: return xm(savedBy, rows);
    case ModuleFormat::kIt: return it(savedBy, rows);
  }
  return {};
}

const char* extensionOf(ModuleFormat format) {
  switch (format) {
    case ModuleFormat::kMod: return "mod";
    case ModuleFormat::kS3m: return "s3m";
    case ModuleFormat::kXm: return "xm";
    case ModuleFormat::kIt: return "it";
  }
  return "";
}

std::string gzipped(const std::string& bytes) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&z, bytes.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END ? out : std::string();
}

std::string id3v2Tag(std::size_t textBytes) {
  // A TXXX frame: encoding 0, an empty description, then the text.
  const std::size_t frame = 1 + 1 + textBytes;
  auto bigEnd = [](std::size_t v, int bitsPerByte) {
    std::string out;
    for (int i = 3; i >= 0; --i) out += static_cast<char>((v >> (bitsPerByte * i)) & ((1u << bitsPerByte) - 1));
    return out;
  };
  return std::string("ID3\x03\x00\x00", 6) + bigEnd(10 + frame, 7) + "TXXX" + bigEnd(frame, 8) + std::string(2, '\0') +
         std::string(2, '\0') + std::string(textBytes, 'a');
}

}  // namespace orv::soundlib::testing
