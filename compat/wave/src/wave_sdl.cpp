// The SDL2 face of the wave devices: SDL's audio threads pull played sound from, and push recorded sound
// into, the devices' queues.
#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <cstring>

#include "wave_platform.h"

namespace orv::wave {

namespace {

void dropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// ALSA's library (which SDL loads for its ALSA driver) prints several lines of its own for every device
// it cannot open, and more while a device plays late; the wave platform says in one line what it means
// for the program. Nothing happens when SDL runs on another driver.
void quietAlsa() {
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
  if (!alsa) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  if (auto setHandler = reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler")))
    setHandler(&dropAlsaMessage);
  dlclose(alsa);  // gives back only the reference taken here
}

// SDL2's word that a sound device went away or came: taken as SDL2 posts it, whoever reads SDL2's events.
int watchSoundDevices(void*, SDL_Event* event) {
  if (event->type == SDL_AUDIODEVICEREMOVED && !event->adevice.iscapture) sdlOutputRemoved(event->adevice.which);
  else if (event->type == SDL_AUDIODEVICEADDED && !event->adevice.iscapture) sdlOutputAdded();
  return 1;
}

// Has SDL2 call `watch` with each event it posts, from the library the faces loaded (nothing loads it
// again here).
void watchSdlEvents(SDL_EventFilter watch) {
  void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (!sdl) return;
  if (auto add = reinterpret_cast<void (*)(SDL_EventFilter, void*)>(dlsym(sdl, "SDL_AddEventWatch")))
    add(watch, nullptr);
  dlclose(sdl);  // gives back only the reference taken here
}

}  // namespace

bool startSdlAudio(std::string* error) {
  static std::mutex lock;
  static bool started = false;
  std::lock_guard<std::mutex> guard(lock);
  if (!started) {
    // SIGINT and SIGTERM stay the program's own: SDL would turn them into a quit event that a tool never
    // reads, and the tool would no longer end on them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Its events carry the word that a device went away or came.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO | SDL_INIT_EVENTS) != 0) {
      if (error) *error = std::string("SDL2 audio cannot start: ") + SDL_GetError();
      return false;
    }
    quietAlsa();
    watchSdlEvents(watchSoundDevices);
    started = true;
  }
  return true;
}

namespace {

void sdlOutput(void* userdata, Uint8* stream, int len) {
  Platform& p = P();
  auto* raw = static_cast<Device*>(userdata);
  std::lock_guard<std::mutex> lock(p.m);
  std::size_t got = 0;
  auto it = p.devices.find(raw->handle);
  // An output whose device went away plays on the clock, not on what SDL2 still calls of that device.
  if (it != p.devices.end() && it->second->outKind == OutKind::Sdl)
    got = pullOutput(p, it->second, stream, static_cast<std::size_t>(len));
  std::memset(stream + got, raw->format.wBitsPerSample == 8 ? 0x80 : 0, static_cast<std::size_t>(len) - got);
}

void sdlInput(void* userdata, Uint8* stream, int len) {
  Platform& p = P();
  auto* raw = static_cast<Device*>(userdata);
  std::lock_guard<std::mutex> lock(p.m);
  auto it = p.devices.find(raw->handle);
  // A device that took another microphone meanwhile no longer hears the card (it is being closed).
  if (it != p.devices.end() && it->second->started && it->second->inKind == InKind::Sdl)
    pushInput(p, it->second, stream, static_cast<std::size_t>(len));
}

}  // namespace

std::uint32_t openSdl(Device& d, std::string* error) {
  if (!startSdlAudio(error)) return 0;
  SDL_AudioSpec want{}, have{};
  want.freq = static_cast<int>(d.format.nSamplesPerSec);
  want.format = d.format.wBitsPerSample == 16 ? AUDIO_S16LSB : AUDIO_U8;
  want.channels = static_cast<Uint8>(d.format.nChannels);
  want.samples = 512;
  want.callback = d.output ? sdlOutput : sdlInput;
  want.userdata = &d;
  SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, d.output ? 0 : 1, &want, &have, 0);
  if (id == 0) {
    if (error) *error = std::string("SDL2 audio device cannot open: ") + SDL_GetError();
    return 0;
  }
  SDL_PauseAudioDevice(id, 0);
  return id;
}

void closeSdl(std::uint32_t id) { SDL_CloseAudioDevice(id); }

}  // namespace orv::wave
