#include "compat/soundlib/soundlib.h"

#include <fcntl.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xmp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "compat/base/devpath.h"

namespace {

// A song's open file as the decoders read it: a read that fails keeps its error, so that a file that
// cannot be read is told as such, never taken for the song's end or for a file of another kind.
struct SongFile {
  int fd = -1;
  int error = 0;  // of the read that failed (an errno value), 0 while none has
};

ssize_t readSong(SongFile& file, void* to, std::size_t bytes) {
  for (;;) {
    const ssize_t n = ::read(file.fd, to, bytes);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    file.error = errno;
    return -1;
  }
}

}  // namespace

struct FSOUND_STREAM {
  mpg123_handle* decoder = nullptr;
  SongFile file;  // the file the decoder reads
  long rate = 0;
  int channels = 0;
  // Decoded frames not yet mixed (interleaved stereo), and the position between the first two of
  // them in source frames (linear interpolation to the mixing rate).
  std::vector<std::int16_t> pending;
  std::size_t pendingStart = 0;
  double position = 0;
  bool decoderDone = false;
  int channel = -1;
};

struct FMUSIC_MODULE {
  xmp_context context = nullptr;
  int type = FMUSIC_TYPE_NONE;
  bool started = false;
  bool playing = false;
  bool paused = false;
  int masterVolume = 256;
  int separation = 100;
};

namespace {

struct Channel {
  FSOUND_STREAM* stream = nullptr;
  bool paused = false;
  int volume = 255;
};

struct State {
  std::recursive_mutex lock;
  bool initialised = false;
  int error = FSOUND_ERR_NONE;
  int rate = 0;
  int bufferMs = 150;
  std::vector<Channel> channels;
  std::vector<FMUSIC_MODULE*> modules;
  std::vector<FSOUND_STREAM*> streams;
  std::unique_ptr<orv::soundlib::OutputSink> sink;
  std::function<std::unique_ptr<orv::soundlib::OutputSink>()> factory;
  std::function<int(const std::string&)> opener;
  std::vector<std::int32_t> accumulator;
  std::vector<std::int16_t> moduleBuffer;
  int openReadError = 0;  // of the latest open that a failed read ended (readFailure(nullptr))
};

State& libState() {
  static State* state = new State;  // lives to the end of the process: the output thread may outlast statics
  return *state;
}

bool fail(int code) {
  libState().error = code;
  return false;
}

// The file a path names, open on a regular file (the libraries are handed the open file, never the
// name), or -1.
int openSound(const char* path) {
  const std::string p(path);
  if (libState().opener) return libState().opener(p);
  return orv::base::openFileAt(AT_FDCWD, p, O_RDONLY).fd.release();
}

Channel* channelOf(int channel) {
  State& s = libState();
  if (!s.initialised || channel < 0 || channel >= static_cast<int>(s.channels.size())) return nullptr;
  Channel& c = s.channels[channel];
  return c.stream ? &c : nullptr;
}

bool knownModule(FMUSIC_MODULE* m) {
  State& s = libState();
  return s.initialised && m && std::find(s.modules.begin(), s.modules.end(), m) != s.modules.end();
}

bool knownStream(FSOUND_STREAM* st) {
  State& s = libState();
  return st && std::find(s.streams.begin(), s.streams.end(), st) != s.streams.end();
}

void detach(FSOUND_STREAM* stream) {
  State& s = libState();
  if (stream->channel >= 0 && stream->channel < static_cast<int>(s.channels.size()))
    s.channels[stream->channel] = Channel{};
  stream->channel = -1;
}

void freeStream(FSOUND_STREAM* stream) {
  detach(stream);
  if (stream->decoder) {
    mpg123_close(stream->decoder);
    mpg123_delete(stream->decoder);
  }
  if (stream->file.fd >= 0) ::close(stream->file.fd);
  delete stream;
}

void freeModule(FMUSIC_MODULE* m) {
  if (m->started) xmp_end_player(m->context);
  xmp_release_module(m->context);
  xmp_free_context(m->context);
  delete m;
}

// Makes at least `need` frames available after pendingStart; false when the stream has run dry.
bool fill(FSOUND_STREAM& st, std::size_t need) {
  while ((st.pending.size() / 2) - st.pendingStart < need) {
    if (st.decoderDone) return false;
    if (st.pendingStart > 4096) {
      st.pending.erase(st.pending.begin(), st.pending.begin() + 2 * st.pendingStart);
      st.pendingStart = 0;
    }
    std::int16_t buffer[4608];
    std::size_t done = 0;
    int rc = mpg123_read(st.decoder, reinterpret_cast<unsigned char*>(buffer), sizeof buffer, &done);
    std::size_t samples = done / 2;
    if (st.channels == 1) {
      for (std::size_t i = 0; i < samples; ++i) {
        st.pending.push_back(buffer[i]);
        st.pending.push_back(buffer[i]);
      }
    } else {
      st.pending.insert(st.pending.end(), buffer, buffer + samples);
    }
    if (rc == MPG123_NEW_FORMAT) {
      int enc = 0;
      mpg123_getformat(st.decoder, &st.rate, &st.channels, &enc);
    } else if (rc != MPG123_OK) {
      st.decoderDone = true;
    }
  }
  return true;
}

void mixStream(FSOUND_STREAM& st, const Channel& ch, std::int32_t* acc, std::size_t frames, int rate) {
  const double step = static_cast<double>(st.rate) / rate;
  for (std::size_t i = 0; i < frames; ++i) {
    std::size_t whole = static_cast<std::size_t>(st.position);
    double t = st.position - static_cast<double>(whole);
    const std::int16_t* f;
    if (fill(st, whole + 2)) {
      f = &st.pending[2 * (st.pendingStart + whole)];
    } else if (fill(st, whole + 1)) {
      // The last frame has no successor: it is played as it is.
      f = &st.pending[2 * (st.pendingStart + whole)];
      t = 0;
    } else {
      detach(&st);  // the stream has ended: its channel is free again
      return;
    }
    for (int c = 0; c < 2; ++c) {
      const int next = t > 0 ? f[2 + c] : f[c];
      double v = f[c] + (next - f[c]) * t;
      acc[2 * i + c] += static_cast<std::int32_t>(v) * ch.volume / 255;
    }
    st.position += step;
    std::size_t consumed = static_cast<std::size_t>(st.position);
    std::size_t avail = st.pending.size() / 2 - st.pendingStart;
    std::size_t drop = std::min(consumed, avail);
    st.pendingStart += drop;
    st.position -= static_cast<double>(drop);
  }
}

void mixModule(FMUSIC_MODULE& m, std::int32_t* acc, std::size_t frames) {
  State& s = libState();
  s.moduleBuffer.resize(frames * 2);
  int rc = xmp_play_buffer(m.context, s.moduleBuffer.data(), static_cast<int>(frames * 4), 1);
  if (rc != 0) {
    m.playing = false;
    return;
  }
  for (std::size_t i = 0; i < frames * 2; ++i) acc[i] += s.moduleBuffer[i] * m.masterVolume / 256;
}

void mix(std::int16_t* out, std::size_t frames) {
  State& s = libState();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  s.accumulator.assign(frames * 2, 0);
  if (s.initialised) {
    for (Channel& ch : s.channels)
      if (ch.stream && !ch.paused) mixStream(*ch.stream, ch, s.accumulator.data(), frames, s.rate);
    for (FMUSIC_MODULE* m : s.modules)
      if (m->playing && !m->paused) mixModule(*m, s.accumulator.data(), frames);
  }
  for (std::size_t i = 0; i < frames * 2; ++i)
    out[i] = static_cast<std::int16_t>(std::clamp<std::int32_t>(s.accumulator[i], -32768, 32767));
}

// The type of the format a module's file is in, from the marks of its header: the tracker that saved the
// file (whose name the module library reads from it) says nothing of the format, as trackers save in each
// other's formats. Read from the open file as it is, unpacking nothing.
int moduleType(int fd) {
  unsigned char head[1084] = {};
  ssize_t n;
  do n = ::pread(fd, head, sizeof head, 0);
  while (n < 0 && errno == EINTR);
  const auto has = [&](std::size_t at, const char* mark) {
    const std::size_t len = std::strlen(mark);
    return n >= 0 && at + len <= static_cast<std::size_t>(n) && std::memcmp(head + at, mark, len) == 0;
  };
  if (has(0, "IMPM")) return FMUSIC_TYPE_IT;
  if (has(0, "Extended Module:")) return FMUSIC_TYPE_XM;
  if (has(44, "SCRM")) return FMUSIC_TYPE_S3M;
  // A MOD's mark of its channels at 1080: "M.K." and its kin, "xCHN", "xxCH", "xxCN".
  for (const char* mark : {"M.K.", "M!K!", "M&K!", "N.T.", "FLT4", "FLT8", "CD81", "OKTA", "OCTA"})
    if (has(1080, mark)) return FMUSIC_TYPE_MOD;
  const auto digit = [&](std::size_t at) { return head[at] >= '0' && head[at] <= '9'; };
  if (n >= 1084 &&
      ((digit(1080) && has(1081, "CHN")) || (digit(1080) && digit(1081) && (has(1082, "CH") || has(1082, "CN")))))
    return FMUSIC_TYPE_MOD;
  return FMUSIC_TYPE_OTHER;
}

}  // namespace

bool FSOUND_SetBufferSize(int milliseconds) {
  if (milliseconds <= 0) return fail(FSOUND_ERR_INVALID_PARAM);
  std::lock_guard<std::recursive_mutex> hold(libState().lock);
  libState().bufferMs = milliseconds;
  return true;
}

bool FSOUND_SetMixer(int) { return true; }

bool FSOUND_Init(int rate, int channels, unsigned int) {
  State& s = libState();
  std::unique_ptr<orv::soundlib::OutputSink> sink;
  {
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    if (s.initialised) return true;
    if (rate < 8000 || rate > 48000 || channels < 1 || channels > 256) return fail(FSOUND_ERR_INVALID_PARAM);
    static std::once_flag mpgInit;
    std::call_once(mpgInit, [] { mpg123_init(); });
    sink = s.factory ? s.factory() : orv::soundlib::makeWaveOutSink(s.bufferMs);
    if (!sink) return fail(FSOUND_ERR_INIT);
    s.rate = rate;
    s.channels.assign(channels, Channel{});
    s.initialised = true;
  }
  // Started outside the lock: a sink may pull at once from its own thread.
  if (!sink->start(rate, 2, [](std::int16_t* f, std::size_t n) { mix(f, n); })) {
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    s.initialised = false;
    s.channels.clear();
    return fail(FSOUND_ERR_INIT);
  }
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  s.sink = std::move(sink);
  s.error = FSOUND_ERR_NONE;
  return true;
}

int FSOUND_GetError() { return libState().error; }

const char* FSOUND_ErrorString(int code) {
  switch (code) {
    case FSOUND_ERR_NONE: return "No errors";
    case FSOUND_ERR_UNINITIALIZED: return "The sound system has not been started";
    case FSOUND_ERR_INIT: return "The sound output could not be opened";
    case FSOUND_ERR_FILE_NOTFOUND: return "File not found";
    case FSOUND_ERR_FILE_FORMAT: return "Unknown file format";
    case FSOUND_ERR_INVALID_PARAM: return "An invalid parameter was passed";
    case FSOUND_ERR_NO_CHANNEL: return "No free channel";
  }
  return "Unknown error";
}

void FSOUND_Close() {
  State& s = libState();
  std::unique_ptr<orv::soundlib::OutputSink> sink;
  {
    std::lock_guard<std::recursive_mutex> hold(s.lock);
    sink = std::move(s.sink);
  }
  if (sink) sink->stop();  // outside the lock: the output thread may be waiting for it
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  // Everything the library made goes with it; handles held by callers are then unknown.
  s.channels.clear();
  for (FSOUND_STREAM* st : s.streams) {
    st->channel = -1;
    freeStream(st);
  }
  s.streams.clear();
  for (FMUSIC_MODULE* m : s.modules) freeModule(m);
  s.modules.clear();
  s.initialised = false;
}

namespace {

// The decoder's reads of a stream's file.
mpg123_ssize_t readStream(void* handle, void* to, std::size_t bytes) {
  return readSong(*static_cast<SongFile*>(handle), to, bytes);
}
off_t seekStream(void* handle, off_t at, int whence) { return ::lseek(static_cast<SongFile*>(handle)->fd, at, whence); }

// An open of a song that failed with `code`, or with FSOUND_ERR_FILE_READ when a read of its file failed.
bool failOpen(int code, const SongFile& file) {
  libState().openReadError = file.error;
  return fail(file.error ? FSOUND_ERR_FILE_READ : code);
}

}  // namespace

FSOUND_STREAM* FSOUND_Stream_OpenFile(const char* path, unsigned int, int offset) {
  State& s = libState();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  if (!s.initialised) return fail(FSOUND_ERR_UNINITIALIZED), nullptr;
  if (!path) return fail(FSOUND_ERR_INVALID_PARAM), nullptr;
  s.openReadError = 0;
  const int fd = openSound(path);
  if (fd < 0) return fail(FSOUND_ERR_FILE_NOTFOUND), nullptr;
  auto st = std::make_unique<FSOUND_STREAM>();
  st->file.fd = fd;
  int err = MPG123_OK;
  mpg123_handle* h = mpg123_new(nullptr, &err);
  if (!h) {
    ::close(fd);
    return fail(FSOUND_ERR_INIT), nullptr;
  }
  // The player shows no tag: one is skipped, not read into memory (an ID3v2 tag may be 256 MB), and the
  // file's end, where an older tag sits, is not read before the song plays: the file is read as it plays,
  // from its start, so that a part of it that cannot be read fails the song there and not before.
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_SKIP_ID3V2 | MPG123_NO_PEEK_END, 0);
  if (mpg123_replace_reader_handle(h, readStream, seekStream, nullptr) != MPG123_OK ||
      mpg123_open_handle(h, &st->file) != MPG123_OK) {
    mpg123_delete(h);
    ::close(fd);
    return failOpen(FSOUND_ERR_FILE_NOTFOUND, st->file), nullptr;
  }
  long rate = 0;
  int channels = 0, enc = 0;
  if (mpg123_getformat(h, &rate, &channels, &enc) != MPG123_OK || rate <= 0) {
    mpg123_close(h);
    mpg123_delete(h);
    ::close(fd);
    return failOpen(FSOUND_ERR_FILE_FORMAT, st->file), nullptr;
  }
  mpg123_format_none(h);
  mpg123_format(h, rate, channels, MPG123_ENC_SIGNED_16);
  st->decoder = h;
  st->rate = rate;
  st->channels = channels;
  if (offset > 0) mpg123_seek(h, offset, SEEK_SET);
  s.streams.push_back(st.get());
  return st.release();
}

int FSOUND_Stream_Play(int channel, FSOUND_STREAM* stream) {
  State& s = libState();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  if (!s.initialised) return fail(FSOUND_ERR_UNINITIALIZED), -1;
  if (!knownStream(stream)) return fail(FSOUND_ERR_INVALID_PARAM), -1;
  if (channel >= static_cast<int>(s.channels.size()) || channel < FSOUND_FREE)
    return fail(FSOUND_ERR_INVALID_PARAM), -1;
  detach(stream);
  if (channel == FSOUND_FREE) {
    for (std::size_t i = 0; i < s.channels.size() && channel == FSOUND_FREE; ++i)
      if (!s.channels[i].stream) channel = static_cast<int>(i);
    if (channel == FSOUND_FREE) return fail(FSOUND_ERR_NO_CHANNEL), -1;
  } else if (s.channels[channel].stream) {
    detach(s.channels[channel].stream);
  }
  // Playing a stream again starts it from the beginning.
  mpg123_seek(stream->decoder, 0, SEEK_SET);
  stream->pending.clear();
  stream->pendingStart = 0;
  stream->position = 0;
  stream->decoderDone = false;
  stream->file.error = 0;  // a read that failed before is told by the play that meets it again
  s.channels[channel] = Channel{stream, false, 255};
  stream->channel = channel;
  return channel;
}

bool FSOUND_Stream_Close(FSOUND_STREAM* stream) {
  State& s = libState();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  if (!knownStream(stream)) return fail(FSOUND_ERR_INVALID_PARAM);
  s.streams.erase(std::find(s.streams.begin(), s.streams.end(), stream));
  freeStream(stream);
  return true;
}

bool FSOUND_IsPlaying(int channel) {
  std::lock_guard<std::recursive_mutex> hold(libState().lock);
  return channelOf(channel) != nullptr;
}

bool FSOUND_GetPaused(int channel) {
  std::lock_guard<std::recursive_mutex> hold(libState().lock);
  Channel* c = channelOf(channel);
  return c && c->paused;
}

bool FSOUND_SetPaused(int channel, bool paused) {
  std::lock_guard<std::recursive_mutex> hold(libState().lock);
  Channel* c = channelOf(channel);
  if (!c) return fail(FSOUND_ERR_INVALID_PARAM);
  c->paused = paused;
  return true;
}

bool FSOUND_SetVolumeAbsolute(int channel, int volume) {
  std::lock_guard<std::recursive_mutex> hold(libState().lock);
  Channel* c = channelOf(channel);
  if (!c) return fail(FSOUND_ERR_INVALID_PARAM);
  c->volume = std::clamp(volume, 0, 255);
  return true;
}

namespace {

// The module library's reads of a module's file, through a stream of the C library over our own reads.
ssize_t readModule(void* cookie, char* to, std::size_t bytes) {
  return readSong(*static_cast<SongFile*>(cookie), to, bytes);
}
int seekModule(void* cookie, off64_t* at, int whence) {
  const off64_t to = ::lseek64(static_cast<SongFile*>(cookie)->fd, *at, whence);
  if (to < 0) return -1;
  *at = to;
  return 0;
}
int closeModule(void*) { return 0; }  // the file is closed by its loader

}  // namespace

FMUSIC_MODULE* FMUSIC_LoadSong(const char* path) {
  State& s = libState();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  if (!s.initialised) return fail(FSOUND_ERR_UNINITIALIZED), nullptr;
  if (!path) return fail(FSOUND_ERR_INVALID_PARAM), nullptr;
  s.openReadError = 0;
  // Loaded from the open file, never by name nor tested: given a name, or asked to test a file, the module
  // library unpacks a packed file whole into a temporary file first, a gigabyte for a song of a megabyte.
  SongFile song{openSound(path), 0};
  if (song.fd < 0) return fail(FSOUND_ERR_FILE_NOTFOUND), nullptr;
  std::FILE* file = fopencookie(&song, "rb", cookie_io_functions_t{readModule, nullptr, seekModule, closeModule});
  if (!file) {
    ::close(song.fd);
    return fail(FSOUND_ERR_FILE_NOTFOUND), nullptr;
  }
  struct stat st {};
  const bool fits = ::fstat(song.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kLargestModule;
  xmp_context ctx = fits ? xmp_create_context() : nullptr;
  if (!ctx || xmp_load_module_from_file(ctx, file, static_cast<long>(st.st_size)) != 0) {
    if (ctx) xmp_free_context(ctx);
    std::fclose(file);
    ::close(song.fd);
    return failOpen(FSOUND_ERR_FILE_FORMAT, song), nullptr;
  }
  auto* m = new FMUSIC_MODULE;
  m->context = ctx;
  m->type = moduleType(song.fd);
  std::fclose(file);  // the module is held in memory whole
  ::close(song.fd);
  s.modules.push_back(m);
  return m;
}

bool FMUSIC_FreeSong(FMUSIC_MODULE* module) {
  State& s = libState();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  if (!knownModule(module)) return fail(FSOUND_ERR_INVALID_PARAM);
  s.modules.erase(std::find(s.modules.begin(), s.modules.end(), module));
  freeModule(module);
  return true;
}

bool FMUSIC_PlaySong(FMUSIC_MODULE* m) {
  State& s = libState();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  if (!knownModule(m)) return fail(FSOUND_ERR_INVALID_PARAM);
  if (m->started) xmp_end_player(m->context);
  if (xmp_start_player(m->context, s.rate, 0) != 0) {
    m->started = false;
    return fail(FSOUND_ERR_INIT);
  }
  xmp_set_player(m->context, XMP_PLAYER_MIX, m->separation);
  m->started = true;
  m->playing = true;
  m->paused = false;
  return true;
}

bool FMUSIC_IsPlaying(FMUSIC_MODULE* m) {
  std::lock_guard<std::recursive_mutex> hold(libState().lock);
  return knownModule(m) && m->playing;
}

bool FMUSIC_GetPaused(FMUSIC_MODULE* m) {
  std::lock_guard<std::recursive_mutex> hold(libState().lock);
  return knownModule(m) && m->paused;
}

bool FMUSIC_SetPaused(FMUSIC_MODULE* m, bool paused) {
  std::lock_guard<std::recursive_mutex> hold(libState().lock);
  if (!knownModule(m)) return fail(FSOUND_ERR_INVALID_PARAM);
  m->paused = paused;
  return true;
}

int FMUSIC_GetType(FMUSIC_MODULE* m) {
  std::lock_guard<std::recursive_mutex> hold(libState().lock);
  return knownModule(m) ? m->type : FMUSIC_TYPE_NONE;
}

bool FMUSIC_SetMasterVolume(FMUSIC_MODULE* m, int volume) {
  std::lock_guard<std::recursive_mutex> hold(libState().lock);
  if (!knownModule(m)) return fail(FSOUND_ERR_INVALID_PARAM);
  m->masterVolume = std::clamp(volume, 0, 256);
  return true;
}

bool FMUSIC_SetPanSeperation(FMUSIC_MODULE* m, float separation) {
  std::lock_guard<std::recursive_mutex> hold(libState().lock);
  if (!knownModule(m)) return fail(FSOUND_ERR_INVALID_PARAM);
  m->separation = static_cast<int>(std::clamp(separation, 0.0f, 1.0f) * 100.0f + 0.5f);
  if (m->started) xmp_set_player(m->context, XMP_PLAYER_MIX, m->separation);
  return true;
}

namespace orv::soundlib {

void setOutputFactory(std::function<std::unique_ptr<OutputSink>()> factory) {
  std::lock_guard<std::recursive_mutex> hold(libState().lock);
  libState().factory = std::move(factory);
}

void setFileOpener(std::function<int(const std::string&)> opener) {
  std::lock_guard<std::recursive_mutex> hold(libState().lock);
  libState().opener = std::move(opener);
}

int readFailure(const FSOUND_STREAM* stream) {
  State& s = libState();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  if (!stream) return s.openReadError;
  return knownStream(const_cast<FSOUND_STREAM*>(stream)) ? stream->file.error : 0;
}

std::string outputLost() {
  State& s = libState();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  return s.initialised && s.sink ? s.sink->lost() : std::string();
}

}  // namespace orv::soundlib
