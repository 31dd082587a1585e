// The sound library's calls as the player makes them: a stream (MP3) per channel and music modules,
// mixed at the rate given to FSOUND_Init into one output.
//
// Every call accepts a null handle or channel -1 and then does nothing (returning false, 0 or null);
// after a failed FSOUND_Init, or before any, every call fails in the same quiet way.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct FSOUND_STREAM;
struct FMUSIC_MODULE;

// Channel argument of FSOUND_Stream_Play: pick any free channel.
#define FSOUND_FREE (-1)

// Error codes of FSOUND_GetError.
enum FSOUND_ERRORS {
  FSOUND_ERR_NONE = 0,
  FSOUND_ERR_UNINITIALIZED = 1,  // a call before a successful FSOUND_Init
  FSOUND_ERR_INIT = 2,           // the output could not be opened
  FSOUND_ERR_FILE_NOTFOUND = 3,
  FSOUND_ERR_FILE_FORMAT = 4,  // not a file of the kind asked for
  FSOUND_ERR_INVALID_PARAM = 5,
  FSOUND_ERR_NO_CHANNEL = 6,  // every channel is in use
  FSOUND_ERR_FILE_READ = 7,   // the file is there and a read of it failed (orv::soundlib::readFailure says why)
};

// Music module types reported by FMUSIC_GetType.
enum FMUSIC_TYPES {
  FMUSIC_TYPE_NONE = 0,
  FMUSIC_TYPE_MOD = 1,
  FMUSIC_TYPE_S3M = 2,
  FMUSIC_TYPE_XM = 3,
  FMUSIC_TYPE_IT = 4,
  FMUSIC_TYPE_OTHER = 5,
};

bool FSOUND_SetBufferSize(int milliseconds);
bool FSOUND_SetMixer(int mixer);
bool FSOUND_Init(int rate, int channels, unsigned int flags);
int FSOUND_GetError();
const char* FSOUND_ErrorString(int code);
void FSOUND_Close();  // frees every stream and module too

// `path` is a device path in UTF-8; see orv::soundlib::setFileOpener.
FSOUND_STREAM* FSOUND_Stream_OpenFile(const char* path, unsigned int mode, int offset);
int FSOUND_Stream_Play(int channel, FSOUND_STREAM* stream);  // the channel, or -1
bool FSOUND_Stream_Close(FSOUND_STREAM* stream);

bool FSOUND_IsPlaying(int channel);  // true while paused; false once the stream has ended
bool FSOUND_GetPaused(int channel);
bool FSOUND_SetPaused(int channel, bool paused);
bool FSOUND_SetVolumeAbsolute(int channel, int volume);  // 0 to 255

// A music module of at most 64 MiB (the largest real ones hold a few MiB of samples), read as it is:
// a packed (compressed) file is no module, nor is a larger one. An MP3 stream is read as it plays,
// whatever its length; its tags are passed over unread.
inline constexpr long kLargestModule = 64L << 20;
FMUSIC_MODULE* FMUSIC_LoadSong(const char* path);
bool FMUSIC_FreeSong(FMUSIC_MODULE* module);
bool FMUSIC_PlaySong(FMUSIC_MODULE* module);   // plays the song once, from its start
bool FMUSIC_IsPlaying(FMUSIC_MODULE* module);  // true while paused; false once the song has ended
bool FMUSIC_GetPaused(FMUSIC_MODULE* module);
bool FMUSIC_SetPaused(FMUSIC_MODULE* module, bool paused);
int FMUSIC_GetType(FMUSIC_MODULE* module);
bool FMUSIC_SetMasterVolume(FMUSIC_MODULE* module, int volume);         // 0 to 256
bool FMUSIC_SetPanSeperation(FMUSIC_MODULE* module, float separation);  // 0 to 1

namespace orv::soundlib {

// Where mixed sound goes. FSOUND_Init calls start, which must begin calling `pull` for interleaved
// 16-bit frames at the given rate (from any thread); FSOUND_Close calls stop, which ends that.
class OutputSink {
 public:
  using Pull = std::function<void(std::int16_t* frames, std::size_t count)>;
  virtual ~OutputSink() = default;
  virtual bool start(int rate, int channels, Pull pull) = 0;
  virtual void stop() = 0;
  // Why the sound goes nowhere for now (the device it played on went away), empty while it plays. While
  // it is so the sink pulls nothing: the songs keep their places until the device is back.
  virtual std::string lost() const { return std::string(); }
};

// The sink the next FSOUND_Init uses. Without one, FSOUND_Init plays through the platform's wave
// output (makeWaveOutSink), which chooses the SDL2 device, a WAV file or memory from the environment.
void setOutputFactory(std::function<std::unique_ptr<OutputSink>()> factory);

// The platform's wave output (compat/wave), buffered as FSOUND_SetBufferSize asked.
std::unique_ptr<OutputSink> makeWaveOutSink(int bufferMs);

// Opens the file named by the UTF-8 path given to FSOUND_Stream_OpenFile and FMUSIC_LoadSong: an open
// descriptor of a regular file (the library's from then on), or -1. The decoders are handed the open
// file, never a name. Without an opener, the path is a host path, opened without following a link at
// its last name and only when it is a regular file.
void setFileOpener(std::function<int(const std::string& path)> opener);

// The error (an errno value) of the read that failed a song's file, 0 when none did, so that a file that
// cannot be read is never taken for a song that ended or a file of another kind: for a stream, the read
// that ended it as it played (a bad block, a disk that went away); for null, the read that failed the
// latest FSOUND_Stream_OpenFile or FMUSIC_LoadSong (FSOUND_GetError then gives FSOUND_ERR_FILE_READ).
int readFailure(const FSOUND_STREAM* stream);

// Why the output the songs play on is away (the sound device went away), in the output's words; empty
// while it plays. Meanwhile nothing plays on: every stream and module keeps its place, and goes on from
// there once the output is back.
std::string outputLost();

}  // namespace orv::soundlib
