/*
 * Acts out the sound library from a script held in one process-wide State, and plays nothing. A
 * test scripts paths and calls FSOUND_Init; opening a scripted path then makes a handle that State
 * owns, and handles are looked up in State's lists before they are read. A stream sounds by
 * occupying a channel, a module by its own playing flag, and both move on only when advance adds
 * to their played time. Calls leave their text and result in a log, mainly through logged, for the
 * test to read.
 */
#include <algorithm>
#include <map>
#include <mutex>

#include "compat/soundlib/fake.h"

// Times are in milliseconds, and played counts unpaused time only. While the stream plays, its
// channel number and Channel::stream refer to each other, so detach undoes both together; off a
// channel the number is -1.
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
  // Stays true through a pause; advance clears it when the song ends.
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

// A null stream marks the channel as free. The pointer does not own the stream: State::streams
// does.
struct Channel {
  FSOUND_STREAM* stream = nullptr;
  bool paused = false;
  int volume = 255;
};

struct State {
  std::recursive_mutex lock;
  // Keyed by the exact path. FSOUND_Close leaves it alone, so a test can initialise again with the
  // same songs; reset empties it.
  std::map<std::string, Script> files;
  int failInits = 0;
  bool initialised = false;
  int error = 0;
  std::vector<Channel> channels;
  std::vector<FSOUND_STREAM*> streams;
  std::vector<FMUSIC_MODULE*> modules;
  std::vector<std::string> calls;
};

State& fakeState() {
  static State state;
  return state;
}

// Parts are appended with +=, which would take an integer as a single character, so numbers have
// to pass through num first.
template <typename... A>
std::string joined(const A&... parts) {
  std::string out;
  ((out += parts), ...);
  return out;
}

std::string boolText(bool b) { return b ? "true" : "false"; }
std::string num(long long v) { return std::to_string(v); }

// Hands the result back, so a caller can log and return in one expression. A bool is written as
// true or false, other results as numbers.
template <typename R>
R logged(R result, const std::string& call) {
  if constexpr (std::is_same_v<R, bool>) fakeState().calls.push_back(call + " = " + boolText(result));
  else fakeState().calls.push_back(call + " = " + num(result));
  return result;
}

// Compares addresses only, so a handle already closed is looked up without being read through.
bool knownStream(FSOUND_STREAM* st) {
  State& s = fakeState();
  return st && std::find(s.streams.begin(), s.streams.end(), st) != s.streams.end();
}

// A handle as logged: its path, or "null", or "unknown" for one the library does not hold.
std::string pathOf(FSOUND_STREAM* st) { return !st ? "null" : knownStream(st) ? st->path : "unknown"; }
std::string pathOf(FMUSIC_MODULE* m) {
  auto& mods = fakeState().modules;
  return !m ? "null" : std::find(mods.begin(), mods.end(), m) != mods.end() ? m->path : "unknown";
}

// Null for a channel out of range (-1 included), a free one, or any before a successful init. The
// channel calls turn that null into false, and volume into -1.
Channel* channelOf(int channel) {
  State& s = fakeState();
  if (!s.initialised || channel < 0 || channel >= static_cast<int>(s.channels.size())) return nullptr;
  return s.channels[channel].stream ? &s.channels[channel] : nullptr;
}

bool knownModule(FMUSIC_MODULE* m) {
  State& s = fakeState();
  return s.initialised && m && std::find(s.modules.begin(), s.modules.end(), m) != s.modules.end();
}

// Puts the channel back to its defaults, unpaused at volume 255, and leaves the stream open, so it
// can be played again. Harmless for a stream on no channel.
void detach(FSOUND_STREAM* st) {
  if (st->channel >= 0 && st->channel < static_cast<int>(fakeState().channels.size()))
    fakeState().channels[st->channel] = Channel{};
  st->channel = -1;
}

}  // namespace

bool FSOUND_SetBufferSize(int ms) { return logged(ms > 0, joined("FSOUND_SetBufferSize(", num(ms), ")")); }
bool FSOUND_SetMixer(int mixer) { return logged(true, joined("FSOUND_SetMixer(", num(mixer), ")")); }

bool FSOUND_Init(int rate, int channels, unsigned int flags) {
  State& s = fakeState();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  std::string call = joined("FSOUND_Init(", num(rate), ", ", num(channels), ", ", num(flags), ")");
  // Each failure uses up one count: after failInits(2) two calls return false and the third
  // succeeds.
  if (s.failInits > 0) {
    --s.failInits;
    s.error = FSOUND_ERR_INIT;
    return logged(false, call);
  }
  s.initialised = true;
  s.channels.assign(channels, Channel{});
  s.error = 0;
  return logged(true, call);
}

// Not logged, so asking for the error leaves the call log as it was.
int FSOUND_GetError() { return fakeState().error; }

const char* FSOUND_ErrorString(int code) {
  return code == FSOUND_ERR_NONE   ? "No errors"
         : code == FSOUND_ERR_INIT ? "The sound output could not be opened"
                                   : "Error";
}

void FSOUND_Close() {
  State& s = fakeState();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  // The channels go first, so none is left pointing at a deleted stream. Scripts, the log and any
  // failures still to come are kept.
  s.channels.clear();
  for (FSOUND_STREAM* st : s.streams) delete st;
  s.streams.clear();
  for (FMUSIC_MODULE* m : s.modules) delete m;
  s.modules.clear();
  s.initialised = false;
  s.calls.push_back("FSOUND_Close()");
}

FSOUND_STREAM* FSOUND_Stream_OpenFile(const char* path, unsigned int mode, int offset) {
  State& s = fakeState();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  std::string p = path ? path : "null";
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", mode);
  std::string call = joined("FSOUND_Stream_OpenFile(", p, ", ", hex, ", ", num(offset), ")");
  FSOUND_STREAM* st = nullptr;
  // A null path is logged as "null" but not looked up, so it cannot match a script of that name.
  auto it = path ? s.files.find(p) : s.files.end();
  // A path scripted as a module opens as null here, just as FMUSIC_LoadSong refuses one scripted
  // as a stream.
  if (s.initialised && it != s.files.end() && !it->second.module) {
    st = new FSOUND_STREAM{p, it->second.duration, 0, -1};
    s.streams.push_back(st);
  }
  s.calls.push_back(call + " = " + (st ? "stream" : "null"));
  return st;
}

int FSOUND_Stream_Play(int channel, FSOUND_STREAM* st) {
  State& s = fakeState();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  if (!s.initialised || !knownStream(st))
    return logged(-1, joined("FSOUND_Stream_Play(", num(channel), ", ", st ? "unknown" : "null", ")"));
  std::string call = joined("FSOUND_Stream_Play(", num(channel), ", ", pathOf(st), ")");
  // Freeing the stream's own channel before the search lets it be replayed when the others are all
  // taken. The requested channel is only logged; the lowest free one is chosen.
  detach(st);
  int chosen = -1;
  for (std::size_t i = 0; i < s.channels.size() && chosen < 0; ++i)
    if (!s.channels[i].stream) chosen = static_cast<int>(i);
  if (chosen < 0) return logged(-1, call);
  st->played = 0;
  st->channel = chosen;
  s.channels[chosen] = Channel{st, false, 255};
  return logged(chosen, call);
}

bool FSOUND_Stream_Close(FSOUND_STREAM* st) {
  State& s = fakeState();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  if (!knownStream(st)) return logged(false, joined("FSOUND_Stream_Close(", st ? "unknown" : "null", ")"));
  // The text is built before the delete, because pathOf reads the path out of the stream.
  std::string call = joined("FSOUND_Stream_Close(", pathOf(st), ")");
  detach(st);
  s.streams.erase(std::find(s.streams.begin(), s.streams.end(), st));
  delete st;
  return logged(true, call);
}

bool FSOUND_IsPlaying(int channel) {
  std::lock_guard<std::recursive_mutex> hold(fakeState().lock);
  // Being on a channel is what counts as playing: a paused stream keeps its channel, and advance
  // takes it off at its end.
  return logged(channelOf(channel) != nullptr, joined("FSOUND_IsPlaying(", num(channel), ")"));
}

bool FSOUND_GetPaused(int channel) {
  std::lock_guard<std::recursive_mutex> hold(fakeState().lock);
  Channel* c = channelOf(channel);
  return logged(c && c->paused, joined("FSOUND_GetPaused(", num(channel), ")"));
}

bool FSOUND_SetPaused(int channel, bool paused) {
  std::lock_guard<std::recursive_mutex> hold(fakeState().lock);
  Channel* c = channelOf(channel);
  if (c) c->paused = paused;
  return logged(c != nullptr, joined("FSOUND_SetPaused(", num(channel), ", ", boolText(paused), ")"));
}

bool FSOUND_SetVolumeAbsolute(int channel, int volume) {
  std::lock_guard<std::recursive_mutex> hold(fakeState().lock);
  Channel* c = channelOf(channel);
  // The stored volume is clamped while the log keeps the number as passed: 300 is logged as 300
  // and read back as 255.
  if (c) c->volume = std::clamp(volume, 0, 255);
  return logged(c != nullptr, joined("FSOUND_SetVolumeAbsolute(", num(channel), ", ", num(volume), ")"));
}

FMUSIC_MODULE* FMUSIC_LoadSong(const char* path) {
  State& s = fakeState();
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
  s.calls.push_back(joined("FMUSIC_LoadSong(", p, ") = ", m ? "module" : "null"));
  return m;
}

bool FMUSIC_FreeSong(FMUSIC_MODULE* m) {
  State& s = fakeState();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  // Built while the module still exists; a handle not in the list is logged as "unknown".
  std::string call = joined("FMUSIC_FreeSong(", pathOf(m), ")");
  if (!knownModule(m)) return logged(false, call);
  s.modules.erase(std::find(s.modules.begin(), s.modules.end(), m));
  delete m;
  return logged(true, call);
}

bool FMUSIC_PlaySong(FMUSIC_MODULE* m) {
  std::lock_guard<std::recursive_mutex> hold(fakeState().lock);
  std::string call = joined("FMUSIC_PlaySong(", pathOf(m), ")");
  if (!knownModule(m)) return logged(false, call);
  // Playing again restarts the song from zero and lifts a pause.
  m->played = 0;
  m->playing = true;
  m->paused = false;
  return logged(true, call);
}

bool FMUSIC_IsPlaying(FMUSIC_MODULE* m) {
  std::lock_guard<std::recursive_mutex> hold(fakeState().lock);
  // knownModule has to come first: it stops the && before an unknown pointer is read.
  return logged(knownModule(m) && m->playing, joined("FMUSIC_IsPlaying(", pathOf(m), ")"));
}

bool FMUSIC_GetPaused(FMUSIC_MODULE* m) {
  std::lock_guard<std::recursive_mutex> hold(fakeState().lock);
  return logged(knownModule(m) && m->paused, joined("FMUSIC_GetPaused(", pathOf(m), ")"));
}

bool FMUSIC_SetPaused(FMUSIC_MODULE* m, bool paused) {
  std::lock_guard<std::recursive_mutex> hold(fakeState().lock);
  bool ok = knownModule(m);
  if (ok) m->paused = paused;
  return logged(ok, joined("FMUSIC_SetPaused(", pathOf(m), ", ", boolText(paused), ")"));
}

int FMUSIC_GetType(FMUSIC_MODULE* m) {
  std::lock_guard<std::recursive_mutex> hold(fakeState().lock);
  return logged(knownModule(m) ? m->type : 0, joined("FMUSIC_GetType(", pathOf(m), ")"));
}

bool FMUSIC_SetMasterVolume(FMUSIC_MODULE* m, int volume) {
  std::lock_guard<std::recursive_mutex> hold(fakeState().lock);
  bool ok = knownModule(m);
  // Kept as given, without the clamping that channel volumes get.
  if (ok) m->masterVolume = volume;
  return logged(ok, joined("FMUSIC_SetMasterVolume(", pathOf(m), ", ", num(volume), ")"));
}

bool FMUSIC_SetPanSeperation(FMUSIC_MODULE* m, float separation) {
  std::lock_guard<std::recursive_mutex> hold(fakeState().lock);
  char text[16];
  // Two decimals keep the logged text predictable: 0.5 becomes "0.50". The separation itself is
  // not stored.
  std::snprintf(text, sizeof text, "%.2f", separation);
  return logged(knownModule(m), joined("FMUSIC_SetPanSeperation(", pathOf(m), ", ", text, ")"));
}

namespace orv::soundlib {

// The fake opens no output and no host file, so both hooks are accepted and dropped.
void setOutputFactory(std::function<std::unique_ptr<OutputSink>()>) {}
void setFileOpener(std::function<int(const std::string&)>) {}

namespace fake {

// Deletes the handles before the lists are emptied, so pointers a test still holds are dead
// afterwards. Unlike FSOUND_Close it also drops the scripts, the log and pending failures.
void reset() {
  State& s = fakeState();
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

void failInits(int count) { fakeState().failInits = count; }
// Scripting a path again replaces its entry. Handles already open keep the duration they copied
// when opened.
void addStream(const std::string& path, int ms) { fakeState().files[path] = Script{ms, false, 0}; }
void addModule(const std::string& path, int ms, int type) { fakeState().files[path] = Script{ms, true, type}; }

// A song ends as soon as its played time reaches its duration: one of 1000 ms ends on the second
// of advance(400) and advance(600). An ended stream loses its channel but stays open, and an ended
// module stays loaded.
void advance(int ms) {
  State& s = fakeState();
  std::lock_guard<std::recursive_mutex> hold(s.lock);
  for (Channel& c : s.channels) {
    if (!c.stream || c.paused) continue;
    c.stream->played += ms;
    // detach resets this very element but does not resize the vector, so the loop stays valid.
    if (c.stream->played >= c.stream->duration) detach(c.stream);
  }
  for (FMUSIC_MODULE* m : s.modules) {
    if (!m->playing || m->paused) continue;
    m->played += ms;
    if (m->played >= m->duration) m->playing = false;
  }
}

// This is the live log, not a copy: later calls add to it and clearCalls empties it.
const std::vector<std::string>& calls() { return fakeState().calls; }
void clearCalls() { fakeState().calls.clear(); }

int volume(int channel) {
  Channel* c = channelOf(channel);
  return c ? c->volume : -1;
}

int masterVolume(FMUSIC_MODULE* m) { return knownModule(m) ? m->masterVolume : -1; }

// Streams are looked at before modules, in channel order, so with several audible the lowest
// channel wins.
std::string playingPath() {
  State& s = fakeState();
  for (Channel& c : s.channels)
    if (c.stream && !c.paused) return c.stream->path;
  for (FMUSIC_MODULE* m : s.modules)
    if (m->playing && !m->paused) return m->path;
  return "";
}

}  // namespace fake

// The fake's songs are read from nowhere, and its output never goes away.
int readFailure(const FSOUND_STREAM*) { return 0; }
std::string outputLost() { return std::string(); }

}  // namespace orv::soundlib
