// The file formats the resource generator writes beside its 3DS models: pictures as BMP (written directly) or
// baseline JPEG (through libjpeg), 16-bit mono WAV tones, and zip archives (through minizip) with
// fixed dates, so that the same input always gives the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velodrift::resgen {

// Pixels 0x00RRGGBB, rows top-down.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  Picture() = default;
  Picture(int w, int h, std::uint32_t fill = 0) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {}
  std::uint32_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  // Fills the rectangle, clipped to the picture.
  void fill(int x, int y, int w, int h, std::uint32_t colour);
};

// A BMP file of 16 (565 bit fields), 24 or 32 bits per pixel, its rows bottom-up as the format
// usually keeps them, or top-down (a negative height).
std::string bmpFile(const Picture& picture, int bits = 24, bool topDown = false);
// A baseline JPEG file of that quality (1 .. 100), colour at full resolution, or greyscale (the
// green channel).
std::string jpegFile(const Picture& picture, int quality = 95, bool grey = false);

// One tone, or a rising sweep when endHz differs from startHz, faded in and out at both ends.
struct Tone {
  double startHz = 440.0;
  double endHz = 440.0;
  double seconds = 0.2;
  double volume = 0.5;  // of full scale
};
// A WAV file of the tones one after the other: the 44-byte header, then 16-bit mono samples.
std::string wavFile(const std::vector<Tone>& tones, int sampleRate);

struct ArchiveMember {
  std::string name;
  std::string data;
};
// Writes a zip archive at a host path with every member deflated and dated 1 January 1980; false
// with a reason when minizip refuses. A symbolic link at the path is not followed: it is refused.
bool writeZip(const std::string& hostPath, const std::vector<ArchiveMember>& members, std::string& error);
// The archive's bytes as writeZip writes them (`name` is what the reason calls it).
bool zipBytes(const std::string& name, const std::vector<ArchiveMember>& members, std::string& bytes,
              std::string& error);
// The same into a file open for writing (closed at the end, whatever the outcome); `name` is what the
// reason calls it.
bool writeZipInto(int fd, const std::string& name, const std::vector<ArchiveMember>& members, std::string& error);

}  // namespace velodrift::resgen
