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

// An MP3 by its first frame (libmpg123), a WAV by its header, anything else by its extension. A file that
// cannot be opened, or a read of it that fails, sets *why to the system's cause (else it is left alone).
TrackFormat readTrackFormat(const std::string& path, std::string* why);

// Reads the track's file whole, into *bytes when it is not null (else only through, to see that it can be
// read); false with the system's cause in *why when it cannot be opened or a read fails.
bool readTrackFile(const std::string& path, std::string* bytes, std::string* why);

// The files a run makes of a track (its conversion, a copy that carries its title) lie in a folder
// made for the run in TMPDIR (else /tmp), "media-host-XXXXXX", that only its user can enter. They go
// with the folder when the run ends, and when SIGTERM, SIGINT or SIGHUP ends it: an encoder still
// running is ended first, and the signal then ends the run at once. Call this once, first in main,
// before any thread starts: the signals are taken by a thread of their own.
void endRunOnSignals();
// Makes the file of that name in the run's folder (the folder on first use) new, open for writing: its
// descriptor, with *path naming the file; -1 with a message when it cannot be made.
int scratchFile(const char* name, std::string* path, std::string* error);
// Makes a symbolic link of that name in the run's folder that leads to `target` (a host path, made
// absolute): *path names the link; false with a message when it cannot be made.
bool scratchLink(const std::string& name, const std::string& target, std::string* path, std::string* error);
// Removes the run's folder and what it made there.
void removeScratch();

// Encodes an MP3 or WAV source to a new MP3 of the run's folder at a constant bit rate; lame runs with
// an argument vector, never through a shell. False with a message when there is no lame, the source is
// neither, or lame fails; nothing is left behind then.
bool encodeMp3(const std::string& source, const TrackFormat& from, LONG bitrate, std::string* output,
               std::string* error);

}  // namespace orv::mediahost::cli
