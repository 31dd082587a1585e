// BMP, JPEG, WAV and zip files written by the resource generator.
#include "velodrift/resgen/files.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "compat/base/devpath.h"
#include "compat/base/savefile.h"

namespace velodrift::resgen {

namespace {

// Builds pictures, sounds and archives as byte strings in memory. BMP and WAV headers are put
// together field by field through two little-endian helpers, while libjpeg and minizip produce the
// other two formats into memory buffers. For archives, writeZip opens the path and hands the
// descriptor to writeZipInto, which takes the finished bytes from zipBytes, writes them and closes
// it.
constexpr double kPi = 3.14159265358979323846;

// Low byte first, and bits above the sixteenth are dropped: 0x1234 is appended as 34 12.
void put16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

}  // namespace

// Only the start is clamped; the end still counts from the given x and y, so a negative origin
// loses the part outside: x = -1 with w = 3 colours columns 0 and 1.
void Picture::fill(int x, int y, int w, int h, std::uint32_t colour) {
  for (int row = y < 0 ? 0 : y; row < y + h && row < height; ++row)
    for (int col = x < 0 ? 0 : x; col < x + w && col < width; ++col) at(col, row) = colour;
}

std::string bmpFile(const Picture& p, int bits, bool topDown) {
  std::string pixels;
  // BMP rows fill whole 32-bit words: 3 pixels of 24 bits are 72 bits, rounded up to 3 words or 12
  // bytes, of which the last 3 are padding.
  const int stride = ((p.width * bits + 31) / 32) * 4;
  for (int r = 0; r < p.height; ++r) {
    const int y = topDown ? r : p.height - 1 - r;
    std::string row;
    for (int x = 0; x < p.width; ++x) {
      const std::uint32_t c = p.at(x, y);
      if (bits == 16) {
        // Keeps the top 5, 6 and 5 bits of red, green and blue: 0xFF8040 becomes 0xF800 | 0x0400 |
        // 0x0008 = 0xFC08.
        put16(row, ((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x1F));
      } else if (bits == 24) {
        row += static_cast<char>(c & 0xFF);
        row += static_cast<char>((c >> 8) & 0xFF);
        row += static_cast<char>((c >> 16) & 0xFF);
      } else {
        put32(row, c);
      }
    }
    row.resize(static_cast<std::size_t>(stride), '\0');
    pixels += row;
  }
  const bool fields = bits == 16;
  // The pixels start after both headers, at 54, or at 66 when the three 16-bit colour masks stand
  // between.
  const std::uint32_t offset = 14 + 40 + (fields ? 12 : 0);
  std::string f = "BM";
  put32(f, offset + static_cast<std::uint32_t>(pixels.size()));
  put32(f, 0);
  put32(f, offset);
  put32(f, 40);
  put32(f, static_cast<std::uint32_t>(p.width));
  put32(f, static_cast<std::uint32_t>(topDown ? -p.height : p.height));
  put16(f, 1);
  put16(f, static_cast<unsigned>(bits));
  put32(f, fields ? 3 : 0);
  put32(f, static_cast<std::uint32_t>(pixels.size()));
  put32(f, 2835);
  put32(f, 2835);
  put32(f, 0);
  put32(f, 0);
  if (fields) {
    put32(f, 0xF800);
    put32(f, 0x07E0);
    put32(f, 0x001F);
  }
  return f + pixels;
}

std::string jpegFile(const Picture& p, int quality, bool grey) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  // The error manager must be in place before the compressor is created, since creation can
  // already report through it.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(p.width);
  cinfo.image_height = static_cast<JDIMENSION>(p.height);
  cinfo.input_components = grey ? 1 : 3;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on the input colour space, so they come after it, and before the quality
  // and sampling, which they would overwrite.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  // Full-resolution colour, so that sharp colour edges stay sharp.
  cinfo.comp_info[0].h_samp_factor = 1;
  cinfo.comp_info[0].v_samp_factor = 1;
  jpeg_start_compress(&cinfo, TRUE);
  std::string row(static_cast<std::size_t>(p.width) * 3, '\0');
  // libjpeg advances next_scanline with each row written, which is what ends this loop.
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < p.width; ++x) {
      const std::uint32_t c = p.at(x, y);
      const std::size_t i = static_cast<std::size_t>(x);
      if (grey) {
        row[i] = static_cast<char>((c >> 8) & 0xFF);
      } else {
        row[3 * i] = static_cast<char>((c >> 16) & 0xFF);
        row[3 * i + 1] = static_cast<char>((c >> 8) & 0xFF);
        row[3 * i + 2] = static_cast<char>(c & 0xFF);
      }
    }
    JSAMPROW rows[1] = {reinterpret_cast<JSAMPROW>(row.data())};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The buffer address and size are final only after finishing. Destroying the compressor does not
  // release the buffer, so it is copied and then freed here.
  std::string out(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

std::string wavFile(const std::vector<Tone>& tones, int sampleRate) {
  std::string samples;
  for (const Tone& t : tones) {
    const int n = static_cast<int>(t.seconds * sampleRate);
    const int fade = sampleRate / 100;  // 10 ms at each end: no clicks
    double phase = 0.0;
    for (int i = 0; i < n; ++i) {
      const double along = n > 1 ? static_cast<double>(i) / (n - 1) : 0.0;
      const double hz = t.startHz + (t.endHz - t.startHz) * along;
      // The phase is summed sample by sample, so the wave stays continuous while a sweep changes
      // its frequency.
      phase += 2.0 * kPi * hz / sampleRate;
      double gain = t.volume;
      // The first and last samples get gain 0, so neighbouring tones meet in silence. At 11025 Hz
      // the fade is 110 samples, and sample 55 has half the volume. A fade of 0 enters neither
      // branch, so nothing is divided by it.
      if (i < fade) gain *= static_cast<double>(i) / fade;
      if (n - 1 - i < fade) gain *= static_cast<double>(n - 1 - i) / fade;
      const long v = std::lround(std::sin(phase) * gain * 32767.0);
      put16(samples, static_cast<unsigned>(static_cast<std::int16_t>(v)) & 0xFFFF);
    }
  }
  std::string s;
  s += "RIFF";
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the samples.
  put32(s, static_cast<std::uint32_t>(36 + samples.size()));
  s += "WAVEfmt ";
  put32(s, 16);
  put16(s, 1);  // PCM
  put16(s, 1);  // mono
  put32(s, static_cast<std::uint32_t>(sampleRate));
  put32(s, static_cast<std::uint32_t>(sampleRate) * 2);
  put16(s, 2);
  put16(s, 16);
  s += "data";
  put32(s, static_cast<std::uint32_t>(samples.size()));
  return s + samples;
}

// The name serves only minizip's open call and the error texts, as the callbacks ignore it and
// touch no file. After a failure the bytes may hold a partial archive.
bool zipBytes(const std::string& name, const std::vector<ArchiveMember>& members, std::string& bytes,
              std::string& error) {
  // minizip writes and reads back (its headers are finished in place) through the archive in memory.
  struct Memory {
    std::string* bytes;
    std::size_t at = 0;
  } memory{&bytes};
  bytes.clear();
  zlib_filefunc64_def io{};
  io.opaque = &memory;
  // The Memory object doubles as the stream, so the other callbacks get it back as their second
  // argument.
  io.zopen64_file = [](voidpf opaque, const void*, int) -> voidpf { return opaque; };
  io.zread_file = [](voidpf, voidpf stream, void* buffer, uLong size) -> uLong {
    auto* m = static_cast<Memory*>(stream);
    // A position at or past the end reads 0 bytes; without the test the unsigned subtraction would
    // wrap.
    const std::size_t n = m->at < m->bytes->size() ? std::min<std::size_t>(size, m->bytes->size() - m->at) : 0;
    std::memcpy(buffer, m->bytes->data() + m->at, n);
    m->at += n;
    return static_cast<uLong>(n);
  };
  io.zwrite_file = [](voidpf, voidpf stream, const void* buffer, uLong size) -> uLong {
    auto* m = static_cast<Memory*>(stream);
    // Grows only when the write passes the end, so going back to finish a header overwrites in
    // place: 20 bytes at 90 of 100 make 110, 4 bytes at 10 leave 100.
    if (m->bytes->size() < m->at + size) m->bytes->resize(m->at + size);
    std::memcpy(m->bytes->data() + m->at, buffer, size);
    m->at += size;
    return size;
  };
  io.ztell64_file = [](voidpf, voidpf stream) -> ZPOS64_T { return static_cast<Memory*>(stream)->at; };
  io.zseek64_file = [](voidpf, voidpf stream, ZPOS64_T offset, int origin) -> long {
    auto* m = static_cast<Memory*>(stream);
    const ZPOS64_T from = origin == ZLIB_FILEFUNC_SEEK_CUR   ? m->at
                          : origin == ZLIB_FILEFUNC_SEEK_END ? m->bytes->size()
                                                             : 0;
    m->at = static_cast<std::size_t>(from + offset);
    return 0;
  };
  io.zclose_file = [](voidpf, voidpf) -> int { return 0; };
  io.zerror_file = [](voidpf, voidpf) -> int { return 0; };
  zipFile zf = zipOpen2_64(name.c_str(), APPEND_STATUS_CREATE, nullptr, &io);
  if (!zf) {
    error = "cannot create " + name;
    return false;
  }
  bool ok = true;
  for (const ArchiveMember& m : members) {
    zip_fileinfo info{};
    // The month stays 0, which is January in minizip's count.
    info.tmz_date.tm_year = 1980;
    info.tmz_date.tm_mday = 1;
    // An empty member skips the write but is still opened and closed, so it is listed in the
    // archive.
    if (zipOpenNewFileInZip(zf, m.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9) != ZIP_OK ||
        (!m.data.empty() && zipWriteInFileInZip(zf, m.data.data(), static_cast<unsigned>(m.data.size())) != ZIP_OK) ||
        zipCloseFileInZip(zf) != ZIP_OK) {
      error = "cannot write member " + m.name + " of " + name;
      ok = false;
      break;
    }
  }
  // Closing runs after a failed member too, to release minizip's handle, but the first reason is
  // kept.
  if (zipClose(zf, nullptr) != ZIP_OK && ok) {
    error = "cannot finish " + name;
    ok = false;
  }
  return ok;
}

// Takes over the descriptor and closes it on every path. A failing close counts as a failed write,
// because the system may report a delayed write error only there.
bool writeZipInto(int fd, const std::string& name, const std::vector<ArchiveMember>& members, std::string& error) {
  std::string bytes;
  bool ok = zipBytes(name, members, bytes, error);
  if (ok && !orv::base::writeAll(fd, bytes)) {
    error = "cannot write " + name + ": " + std::strerror(errno);
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    error = "cannot write " + name + ": " + std::strerror(errno);
    ok = false;
  }
  return ok;
}

// O_NOFOLLOW makes the open fail on a link at the last name, and O_NONBLOCK makes a pipe without a
// reader fail at once instead of waiting.
bool writeZip(const std::string& hostPath, const std::vector<ArchiveMember>& members, std::string& error) {
  const int fd = open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                      orv::base::kNewFileMode);
  if (fd < 0) {
    error = "cannot create " + hostPath + ": " + std::strerror(errno);
    return false;
  }
  return writeZipInto(fd, hostPath, members, error);
}

}  // namespace velodrift::resgen
