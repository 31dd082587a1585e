// A sound device that goes away and comes back, playing SDL2's audio part in a program a test runs: preloaded
// (never linked into a program), it stands in for SDL2's audio calls and writes what each output plays into
// a WAV file. Once the outputs have played a chosen length of sound, every open output device goes away as
// a pulled USB headset does: SDL2's "device removed" event is posted for it, and it goes on being asked for
// its sound, which goes nowhere (SDL2's own way with a device gone). Once the test makes a chosen file (when
// the program has said what it makes of the loss), SDL2's "device added" is posted, and outputs opened from
// then on are heard again. Everything else of SDL2 is SDL2's own.
//
// ORV_TEST_SOUND_DEVICE = "GONE|BACK|FILE": the device goes after GONE ms of sound that is not silence
// (counted over the outputs, while they are there), and comes back once the file BACK is there. Each
// output's sound goes to FILE with "-RATE-CHANNELS" before its extension, appended to by a later output of
// that format. A capture device cannot be opened (the program's microphone records silence).
//
// SDL2 is loaded by the programs with dlopen and its functions are looked up in the handle: the load of
// "libSDL2-2.0.so.0" is answered with this module's own handle, whose look-ups find these functions first
// and SDL2's (a dependency of this module) for the rest.
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

template <class F>
F realFunction(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

struct Watcher {
  SDL_EventFilter filter;
  void* userdata;
};

struct Output {
  SDL_AudioDeviceID id = 0;
  SDL_AudioSpec spec{};
  std::mutex lock;
  std::condition_variable wake;
  bool paused = true;
  bool closing = false;
  bool gone = false;  // it went away: asked for its sound, which goes nowhere
  std::thread thread;
};

struct WavFile {
  std::FILE* file = nullptr;
  std::uint32_t bytes = 0;
};

struct Stand {
  std::mutex lock;
  std::vector<Watcher> watchers;
  std::map<SDL_AudioDeviceID, std::shared_ptr<Output>> outputs;
  SDL_AudioDeviceID nextId = 2;
  long goneAfterMs = 0;
  std::string backFile;  // comes back once it is there
  std::string path;
  double audibleMs = 0;
  bool wentAway = false;
  bool there = true;  // a device to open
  std::map<std::string, WavFile> files;
  std::thread back;
};

Stand& stand() {
  static Stand* s = [] {
    auto* st = new Stand;  // lives to the end of the process, as the threads it runs may
    const char* text = std::getenv("ORV_TEST_SOUND_DEVICE");
    std::string fields[3];
    int n = 0;
    for (const char* p = text ? text : ""; *p; ++p) {
      if (*p == '|' && n < 2) ++n;
      else fields[n] += *p;
    }
    st->goneAfterMs = std::atol(fields[0].c_str());
    st->backFile = fields[1];
    st->path = fields[2];
    return st;
  }();
  return *s;
}

void post(Stand& s, Uint32 type, Uint32 which) {
  SDL_Event event{};
  event.adevice.type = type;
  event.adevice.which = which;
  event.adevice.iscapture = 0;
  std::vector<Watcher> watchers;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    watchers = s.watchers;
  }
  for (const Watcher& w : watchers) w.filter(w.userdata, &event);
}

void putWord(std::FILE* f, long at, std::uint32_t v) {
  unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                        static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  std::fseek(f, at, SEEK_SET);
  std::fwrite(b, 1, 4, f);
}

// Lock held. The WAV file of an output's format, made at its first sound.
WavFile& fileOf(Stand& s, const SDL_AudioSpec& spec) {
  std::string name = s.path;
  const std::size_t dot = name.rfind('.');
  const std::string tag = "-" + std::to_string(spec.freq) + "-" + std::to_string(spec.channels);
  name = dot == std::string::npos ? name + tag : name.substr(0, dot) + tag + name.substr(dot);
  WavFile& w = s.files[name];
  if (!w.file && (w.file = std::fopen(name.c_str(), "w+b"))) {
    const int bytesPerSample = SDL_AUDIO_BITSIZE(spec.format) / 8;
    unsigned char header[44] = {'R', 'I', 'F', 'F', 0, 0, 0,   0,   'W', 'A', 'V', 'E', 'f', 'm', 't',
                                ' ', 16,  0,   0,   0, 1, 0,   0,   0,   0,   0,   0,   0,   0,   0,
                                0,   0,   0,   0,   0, 0, 'd', 'a', 't', 'a', 0,   0,   0,   0};
    header[22] = spec.channels;
    for (int i = 0; i < 4; ++i) {
      header[24 + i] = static_cast<unsigned char>(spec.freq >> (8 * i));
      header[28 + i] = static_cast<unsigned char>((spec.freq * spec.channels * bytesPerSample) >> (8 * i));
    }
    header[32] = static_cast<unsigned char>(spec.channels * bytesPerSample);
    header[34] = static_cast<unsigned char>(8 * bytesPerSample);
    std::fwrite(header, 1, sizeof header, w.file);
  }
  return w;
}

// Lock held. What an output played while it is there: written, and its sound counted towards the moment
// the device goes away.
void played(Stand& s, const Output& out, const std::vector<Uint8>& sound) {
  WavFile& w = fileOf(s, out.spec);
  if (w.file) {
    std::fseek(w.file, 44 + static_cast<long>(w.bytes), SEEK_SET);
    std::fwrite(sound.data(), 1, sound.size(), w.file);
    w.bytes += static_cast<std::uint32_t>(sound.size());
    putWord(w.file, 4, 36 + w.bytes);
    putWord(w.file, 40, w.bytes);
    std::fflush(w.file);
  }
  bool silent = true;
  for (Uint8 b : sound) silent = silent && b == out.spec.silence;
  if (!silent) s.audibleMs += 1000.0 * out.spec.samples / out.spec.freq;
}

// The device goes away: every open output is gone, and SDL2's word of it is posted for each; it comes
// back later.
void goAway(Stand& s) {
  std::vector<SDL_AudioDeviceID> ids;
  {
    std::lock_guard<std::mutex> hold(s.lock);
    s.wentAway = true;
    s.there = false;
    for (auto& [id, out] : s.outputs) {
      std::lock_guard<std::mutex> holdOut(out->lock);
      out->gone = true;
      ids.push_back(id);
    }
  }
  for (SDL_AudioDeviceID id : ids) post(s, SDL_AUDIODEVICEREMOVED, id);
  s.back = std::thread([&s] {
    while (::access(s.backFile.c_str(), F_OK) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    {
      std::lock_guard<std::mutex> hold(s.lock);
      s.there = true;
    }
    post(s, SDL_AUDIODEVICEADDED, 0);
  });
  s.back.detach();
}

// An output's own thread, which asks for its sound at its pace as SDL2's audio thread does.
void run(std::shared_ptr<Output> out) {
  Stand& s = stand();
  const auto period = std::chrono::microseconds(1000000LL * out->spec.samples / out->spec.freq);
  std::vector<Uint8> sound(out->spec.size);
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    next += period;
    {
      std::unique_lock<std::mutex> hold(out->lock);
      out->wake.wait_until(hold, next, [&] { return out->closing; });
      if (out->closing) return;
      if (out->paused) continue;
    }
    std::memset(sound.data(), out->spec.silence, sound.size());
    out->spec.callback(out->spec.userdata, sound.data(), static_cast<int>(sound.size()));
    bool away = false;
    {
      std::lock_guard<std::mutex> hold(s.lock);
      std::lock_guard<std::mutex> holdOut(out->lock);
      if (out->gone) continue;
      played(s, *out, sound);
      away = !s.wentAway && s.goneAfterMs > 0 && s.audibleMs >= s.goneAfterMs;
    }
    if (away) goAway(s);
  }
}

void setError(const char* text) {
  if (auto real = realFunction<int (*)(const char*, ...)>("SDL_SetError")) real("%s", text);
}

// The output opened as `id` (none for another number), taken off the list of outputs when `closing`.
std::shared_ptr<Output> outputOf(SDL_AudioDeviceID id, bool closing) {
  Stand& s = stand();
  std::lock_guard<std::mutex> hold(s.lock);
  auto it = s.outputs.find(id);
  if (it == s.outputs.end()) return nullptr;
  std::shared_ptr<Output> out = it->second;
  if (closing) s.outputs.erase(it);
  return out;
}

}  // namespace

extern "C" {

// The load of SDL2 gives this module, so that its look-ups find the functions below.
void* dlopen(const char* file, int mode) {
  static const auto real = realFunction<void* (*)(const char*, int)>("dlopen");
  if (file && std::strcmp(file, "libSDL2-2.0.so.0") == 0) {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&stand), &self) && self.dli_fname) return real(self.dli_fname, mode);
  }
  return real(file, mode);
}

int SDL_InitSubSystem(Uint32 flags) {
  static const auto real = realFunction<int (*)(Uint32)>("SDL_InitSubSystem");
  flags &= ~SDL_INIT_AUDIO;
  return flags ? real(flags) : 0;
}

void SDL_QuitSubSystem(Uint32 flags) {
  static const auto real = realFunction<void (*)(Uint32)>("SDL_QuitSubSystem");
  flags &= ~SDL_INIT_AUDIO;
  if (flags) real(flags);
}

void SDL_AddEventWatch(SDL_EventFilter filter, void* userdata) {
  static const auto real = realFunction<void (*)(SDL_EventFilter, void*)>("SDL_AddEventWatch");
  {
    Stand& s = stand();
    std::lock_guard<std::mutex> hold(s.lock);
    s.watchers.push_back(Watcher{filter, userdata});
  }
  real(filter, userdata);
}

int SDL_GetNumAudioDevices(int iscapture) {
  Stand& s = stand();
  std::lock_guard<std::mutex> hold(s.lock);
  return !iscapture && s.there ? 1 : 0;
}

SDL_AudioDeviceID SDL_OpenAudioDevice(const char*, int iscapture, const SDL_AudioSpec* desired, SDL_AudioSpec* obtained,
                                      int) {
  Stand& s = stand();
  if (iscapture) {
    setError("the stand-in sound device has no microphone");
    return 0;
  }
  auto out = std::make_shared<Output>();
  {
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.there) {
      setError("no sound device is there (it went away)");
      return 0;
    }
    out->id = s.nextId++;
    out->spec = *desired;
    out->spec.silence = out->spec.format == AUDIO_U8 ? 0x80 : 0;
    out->spec.size =
        static_cast<Uint32>(out->spec.samples) * out->spec.channels * SDL_AUDIO_BITSIZE(out->spec.format) / 8;
    s.outputs[out->id] = out;
  }
  if (obtained) *obtained = out->spec;
  out->thread = std::thread(run, out);
  return out->id;
}

void SDL_PauseAudioDevice(SDL_AudioDeviceID id, int pause) {
  const std::shared_ptr<Output> out = outputOf(id, false);
  if (!out) return;
  std::lock_guard<std::mutex> hold(out->lock);
  out->paused = pause != 0;
}

void SDL_CloseAudioDevice(SDL_AudioDeviceID id) {
  const std::shared_ptr<Output> out = outputOf(id, true);
  if (!out) return;
  {
    std::lock_guard<std::mutex> hold(out->lock);
    out->closing = true;
  }
  out->wake.notify_all();
  if (out->thread.joinable()) out->thread.join();
}

}  // extern "C"
