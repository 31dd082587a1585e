// What the host knows of a source track (format, bit rate, video) for the plug-in's conversion
// question, and the conversion itself: to MP3 with Debian's lame.
#pragma once

#include <string>

#include "compat/base/types.h"

namespace orv::mediahost::cli {

struct TrackFormat {
  std::string format;  // "MP3", "WAV", or the file's extension in capitals
  LONG bitrate = 0;    // bits per second; 0 when it cannot be read
  bool vbr = false;
  bool video = false;
};

// An MP3 by its first frame (libmpg123), a WAV by its header, anything else by its extension.
TrackFormat readTrackFormat(const std::string& path);

// Makes a new empty MP3 file in TMPDIR (else /tmp), named in *path; false with a message when it cannot.
bool temporaryMp3(std::string* path, std::string* error);

// Encodes an MP3 or WAV source to a new temporary MP3 at a constant bit rate; lame runs with an
// argument vector, never through a shell. False with a message when there is no lame, the source is
// neither, or lame fails; nothing is left behind then.
bool encodeMp3(const std::string& source, const TrackFormat& from, LONG bitrate, std::string* output,
               std::string* error);

}  // namespace orv::mediahost::cli
