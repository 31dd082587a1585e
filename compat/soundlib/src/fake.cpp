#include <algorithm>
#include <map>
#include <mutex>

#include "compat/soundlib/fake.h"

struct FSOUND_STREAM {
  std::string path;
  int duration = 0;
  int played = 0;
  int channel = -1;
};

struct FMUSIC_MODULE {
  std::string path;
  int duration = 0;
  int played = 0;
  int type = FMUSIC_TYPE_MOD;
  bool playing = false;
  bool paused = false;
  int masterVolume = 256;
};

namespace {

struct Script {
  int duration;
  bool module;
  int type;
};

struct Channel {
  FSOUND_STREAM* stream = nullptr;
  bool paused = false;
  int volume = 255;
};

struct State {
  std::recursive_mutex lock;
  std::map<std::string, Script> files;
  int failInits = 0;
  bool initialised = false;
  int error = 0;
  std::vector<Channel> channels;
  std::vector<FSOUND_STREAM*> streams;
  std::vector<FMUSIC_MODULE*> modules;
  std::vector<std::string> calls;
};

State& S() {
  static State state;
  return state;
}

template <typename... A>
std::string Join(const A&... parts) {
  std::string out;
  ((out += parts), ...);
  return out;
}

std::string B(bool b) { return b ? "true" : "false"; }
std::string N(long long v) { return std::to_string(v); }

template <typename R>
R Log(R result, const std::string& call) {
  if constexpr (std::is_same_v<R, bool>) S().calls.push_back(call + " = " + B(result));
  else S().calls.push_back(call + " = " + N(result));
  return result;
}

bool KnownStream(FSOUND_STREAM* st) {
  State& s = S();
  return st && std::find(s.streams.begin(), s.streams.end(), st) != s.streams.end();
}

// A handle as logged: its path, or "null", or "unknown" for one the library does not hold.
std::string P(FSOUND_STREAM* st) { return !st ? "null" : KnownStream(st) ? st->path : "unknown"; }
std::string P(FMUSIC_MODULE* m) {
  auto& mods = S().modules;
  return !m ? "null" : std::find(mods.begin(), mods.end(), m) != mods.end() ? m->path : "unknown";
}

Channel* ChannelOf(int channel) {
  State& s = S();
  if (!s.initialised || channel < 0 || channel >= static_cast<int>(s.channels.size())) return nullptr;
  return s.channels[channel].stream ? &s.channels[channel] : nullptr;
}

bool Known(FMUSIC_MODULE* m) {
  State& s = S();
  return s.initialised && m && std::find(s.modules.begin(), s.modules.end(), m) != s.modules.end();
}

void Detach(FSOUND_STREAM* st) {
  if (st->channel >= 0 && st->channel < static_cast<int>(S().channels.size())) S().channels[st->channel] = Channel{};
  st->channel = -1;
}

}  // namespace

bool FSOUND_SetBufferSize(int ms) { return Log(ms > 0, Join("FSOUND_SetBufferSize(", N(ms), ")")); }
bool FSOUND_SetMixer(int mixer) { return Log(true, Join("FSOUND_SetMixer(", N(mixer), ")")); }

bool FSOUND_Init(int rate, int channels, unsigned int flags) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  std::string call = Join("FSOUND_Init(", N(rate), ", ", N(channels), ", ", N(flags), ")");
  if (s.failInits > 0) {
    --s.failInits;
    s.error = FSOUND_ERR_INIT;
    return Log(false, call);
  }
  s.initialised = true;
  s.channels.assign(channels, Channel{});
  s.error = 0;
  return Log(true, call);
}

int FSOUND_GetError() { return S().error; }

const char* FSOUND_ErrorString(int code) {
  return code == FSOUND_ERR_NONE   ? "No errors"
         : code == FSOUND_ERR_INIT ? "The sound output could not be opened"
                                   : "Error";
}

void FSOUND_Close() {
  State& s = S();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  s.channels.clear();
  for (FSOUND_STREAM* st : s.streams) delete st;
  s.streams.clear();
  for (FMUSIC_MODULE* m : s.modules) delete m;
  s.modules.clear();
  s.initialised = false;
  s.calls.push_back("FSOUND_Close()");
}

FSOUND_STREAM* FSOUND_Stream_OpenFile(const char* path, unsigned int mode, int offset) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  std::string p = path ? path : "null";
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", mode);
  std::string call = Join("FSOUND_Stream_OpenFile(", p, ", ", hex, ", ", N(offset), ")");
  FSOUND_STREAM* st = nullptr;
  auto it = path ? s.files.find(p) : s.files.end();
  if (s.initialised && it != s.files.end() && !it->second.module) {
    st = new FSOUND_STREAM{p, it->second.duration, 0, -1};
    s.streams.push_back(st);
  }
  s.calls.push_back(call + " = " + (st ? "stream" : "null"));
  return st;
}

int FSOUND_Stream_Play(int channel, FSOUND_STREAM* st) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  if (!s.initialised || !KnownStream(st))
    return Log(-1, Join("FSOUND_Stream_Play(", N(channel), ", ", st ? "unknown" : "null", ")"));
  std::string call = Join("FSOUND_Stream_Play(", N(channel), ", ", P(st), ")");
  Detach(st);
  int chosen = -1;
  for (std::size_t i = 0; i < s.channels.size() && chosen < 0; ++i)
    if (!s.channels[i].stream) chosen = static_cast<int>(i);
  if (chosen < 0) return Log(-1, call);
  st->played = 0;
  st->channel = chosen;
  s.channels[chosen] = Channel{st, false, 255};
  return Log(chosen, call);
}

bool FSOUND_Stream_Close(FSOUND_STREAM* st) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  if (!KnownStream(st)) return Log(false, Join("FSOUND_Stream_Close(", st ? "unknown" : "null", ")"));
  std::string call = Join("FSOUND_Stream_Close(", P(st), ")");
  Detach(st);
  s.streams.erase(std::find(s.streams.begin(), s.streams.end(), st));
  delete st;
  return Log(true, call);
}

bool FSOUND_IsPlaying(int channel) {
  std::lock_guard<std::recursive_mutex> hold(S().lock);
  return Log(ChannelOf(channel) != nullptr, Join("FSOUND_IsPlaying(", N(channel), ")"));
}

bool FSOUND_GetPaused(int channel) {
  std::lock_guard<std::recursive_mutex> hold(S().lock);
  Channel* c = ChannelOf(channel);
  return Log(c && c->paused, Join("FSOUND_GetPaused(", N(channel), ")"));
}

bool FSOUND_SetPaused(int channel, bool paused) {
  std::lock_guard<std::recursive_mutex> hold(S().lock);
  Channel* c = ChannelOf(channel);
  if (c) c->paused = paused;
  return Log(c != nullptr, Join("FSOUND_SetPaused(", N(channel), ", ", B(paused), ")"));
}

bool FSOUND_SetVolumeAbsolute(int channel, int volume) {
  std::lock_guard<std::recursive_mutex> hold(S().lock);
  Channel* c = ChannelOf(channel);
  if (c) c->volume = std::clamp(volume, 0, 255);
  return Log(c != nullptr, Join("FSOUND_SetVolumeAbsolute(", N(channel), ", ", N(volume), ")"));
}

FMUSIC_MODULE* FMUSIC_LoadSong(const char* path) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  std::string p = path ? path : "null";
  FMUSIC_MODULE* m = nullptr;
  auto it = path ? s.files.find(p) : s.files.end();
  if (s.initialised && it != s.files.end() && it->second.module) {
    m = new FMUSIC_MODULE;
    m->path = p;
    m->duration = it->second.duration;
    m->type = it->second.type;
    s.modules.push_back(m);
  }
  s.calls.push_back(Join("FMUSIC_LoadSong(", p, ") = ", m ? "module" : "null"));
  return m;
}

bool FMUSIC_FreeSong(FMUSIC_MODULE* m) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  std::string call = Join("FMUSIC_FreeSong(", P(m), ")");
  if (!Known(m)) return Log(false, call);
  s.modules.erase(std::find(s.modules.begin(), s.modules.end(), m));
  delete m;
  return Log(true, call);
}

bool FMUSIC_PlaySong(FMUSIC_MODULE* m) {
  std::lock_guard<std::recursive_mutex> hold(S().lock);
  std::string call = Join("FMUSIC_PlaySong(", P(m), ")");
  if (!Known(m)) return Log(false, call);
  m->played = 0;
  m->playing = true;
  m->paused = false;
  return Log(true, call);
}

bool FMUSIC_IsPlaying(FMUSIC_MODULE* m) {
  std::lock_guard<std::recursive_mutex> hold(S().lock);
  return Log(Known(m) && m->playing, Join("FMUSIC_IsPlaying(", P(m), ")"));
}

bool FMUSIC_GetPaused(FMUSIC_MODULE* m) {
  std::lock_guard<std::recursive_mutex> hold(S().lock);
  return Log(Known(m) && m->paused, Join("FMUSIC_GetPaused(", P(m), ")"));
}

bool FMUSIC_SetPaused(FMUSIC_MODULE* m, bool paused) {
  std::lock_guard<std::recursive_mutex> hold(S().lock);
  bool ok = Known(m);
  if (ok) m->paused = paused;
  return Log(ok, Join("FMUSIC_SetPaused(", P(m), ", ", B(paused), ")"));
}

int FMUSIC_GetType(FMUSIC_MODULE* m) {
  std::lock_guard<std::recursive_mutex> hold(S().lock);
  return Log(Known(m) ? m->type : 0, Join("FMUSIC_GetType(", P(m), ")"));
}

bool FMUSIC_SetMasterVolume(FMUSIC_MODULE* m, int volume) {
  std::lock_guard<std::recursive_mutex> hold(S().lock);
  bool ok = Known(m);
  if (ok) m->masterVolume = volume;
  return Log(ok, Join("FMUSIC_SetMasterVolume(", P(m), ", ", N(volume), ")"));
}

bool FMUSIC_SetPanSeperation(FMUSIC_MODULE* m, float separation) {
  std::lock_guard<std::recursive_mutex> hold(S().lock);
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", separation);
  return Log(Known(m), Join("FMUSIC_SetPanSeperation(", P(m), ", ", text, ")"));
}

namespace orv::soundlib {

void SetOutputFactory(std::function<std::unique_ptr<OutputSink>()>) {}
void SetPathResolver(std::function<std::string(const std::string&)>) {}

namespace fake {

void Reset() {
  State& s = S();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  for (FSOUND_STREAM* st : s.streams) delete st;
  for (FMUSIC_MODULE* m : s.modules) delete m;
  s.streams.clear();
  s.modules.clear();
  s.channels.clear();
  s.files.clear();
  s.calls.clear();
  s.failInits = 0;
  s.initialised = false;
  s.error = 0;
}

void FailInits(int count) { S().failInits = count; }
void AddStream(const std::string& path, int ms) { S().files[path] = Script{ms, false, 0}; }
void AddModule(const std::string& path, int ms, int type) { S().files[path] = Script{ms, true, type}; }

void Advance(int ms) {
  State& s = S();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  for (Channel& c : s.channels) {
    if (!c.stream || c.paused) continue;
    c.stream->played += ms;
    if (c.stream->played >= c.stream->duration) Detach(c.stream);
  }
  for (FMUSIC_MODULE* m : s.modules) {
    if (!m->playing || m->paused) continue;
    m->played += ms;
    if (m->played >= m->duration) m->playing = false;
  }
}

const std::vector<std::string>& Calls() { return S().calls; }
void ClearCalls() { S().calls.clear(); }

int Volume(int channel) {
  Channel* c = ChannelOf(channel);
  return c ? c->volume : -1;
}

int MasterVolume(FMUSIC_MODULE* m) { return Known(m) ? m->masterVolume : -1; }

std::string PlayingPath() {
  State& s = S();
  for (Channel& c : s.channels)
    if (c.stream && !c.paused) return c.stream->path;
  for (FMUSIC_MODULE* m : s.modules)
    if (m->playing && !m->paused) return m->path;
  return "";
}

}  // namespace fake
}  // namespace orv::soundlib
