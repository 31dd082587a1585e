// The wave devices, their platform thread, the outputs and inputs behind them, and PlaySound.
#include "compat/wave/wave.h"

#include <SDL.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "compat/kernel/device.h"
#include "compat/kernel/file.h"
#include "compat/kernel/sync.h"
#include "compat/ui/host.h"
#include "compat/ui/script.h"
#include "compat/ui/ui.h"

namespace orv::wave {

namespace {

struct Device;

struct Event {
  std::shared_ptr<Device> dev;
  UINT msg;
  WAVEHDR* hdr;
};

struct Device {
  bool output = true;
  UINT id = 0;
  std::uintptr_t handle = 0;
  WAVEFORMATEX fmt{};
  DWORD_PTR callback = 0;
  DWORD_PTR instance = 0;
  DWORD flags = 0;
  bool closed = false;
  bool paused = false;   // output: paused; input: not started
  std::deque<WAVEHDR*> queue;
  DWORD bufferStart = 0;  // clock time the front buffer started
  bool frontStarted = false;
  DWORD loopsLeft = 0;
  DWORD volume = 0xFFFFFFFFu;
  // Output to a WAV file.
  std::string filePath;
  std::uint64_t fileBytes = 0;
  // SDL2.
  SDL_AudioDeviceID sdl = 0;
};

struct Engine {
  std::mutex m;
  std::condition_variable cv;
  std::thread thread;
  std::thread::id threadId;
  bool running = false;
  bool stop = false;
  std::deque<Event> events;
  std::uint64_t queuedSeq = 0, deliveredSeq = 0;
  std::condition_variable delivered;
  std::map<std::uintptr_t, std::shared_ptr<Device>> devices;
  std::uintptr_t nextHandle = 0x30000;
  bool configured = false;
  Output output = Output::Memory;
  std::string outputPath;
  Input input = Input::Silence;
  Pace pace = Pace::RealTime;
  UINT outputs = 4, inputs = 1;
  std::map<UINT, std::vector<std::uint8_t>> memory;
  WavData mic;
  std::size_t micPos = 0;
  bool micLoaded = false;
  DWORD gain = 100;
  DWORD recordingSetting = 1;
  std::function<bool(HMODULE, LPCWSTR, std::vector<std::uint8_t>*)> resourceReader;
  bool sdlAudio = false;
};

Engine& eng() {
  static Engine* e = new Engine;
  return *e;
}

void configure_locked(Engine& e) {
  if (e.configured) return;
  e.configured = true;
  bool window = orv::ui::current_face() == orv::ui::Face::Window;
  const char* out = std::getenv("ORV_WAVE_OUT");
  const char* in = std::getenv("ORV_WAVE_IN");
  const char* pace = std::getenv("ORV_WAVE_PACE");
  std::string o = out ? out : (window ? "sdl" : "memory");
  if (o.rfind("file:", 0) == 0) {
    e.output = Output::WavFile;
    e.outputPath = o.substr(5);
  } else {
    e.output = o == "sdl" ? Output::Sdl : Output::Memory;
  }
  std::string i = in ? in : (window ? "sdl" : "silence");
  e.input = i == "sdl" ? Input::Sdl : Input::Silence;
  if (pace && std::string(pace) == "fast") e.pace = Pace::AsFastAsPossible;
}

DWORD bytes_to_ms(const WAVEFORMATEX& f, DWORD bytes) {
  if (!f.nAvgBytesPerSec) return 0;
  return static_cast<DWORD>((static_cast<std::uint64_t>(bytes) * 1000 + f.nAvgBytesPerSec - 1) / f.nAvgBytesPerSec);
}

std::string device_file(const std::string& path, UINT id) {
  if (id == 0) return path;
  std::size_t dot = path.find_last_of('.');
  std::size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + "." + std::to_string(id);
  return path.substr(0, dot) + "." + std::to_string(id) + path.substr(dot);
}

void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

std::vector<std::uint8_t> wav_header(const WAVEFORMATEX& f, std::uint32_t dataBytes) {
  std::vector<std::uint8_t> h(44);
  std::memcpy(&h[0], "RIFF", 4);
  put32(&h[4], 36 + dataBytes);
  std::memcpy(&h[8], "WAVEfmt ", 8);
  put32(&h[16], 16);
  put16(&h[20], WAVE_FORMAT_PCM);
  put16(&h[22], f.nChannels);
  put32(&h[24], f.nSamplesPerSec);
  put32(&h[28], f.nAvgBytesPerSec);
  put16(&h[32], f.nBlockAlign);
  put16(&h[34], f.wBitsPerSample);
  std::memcpy(&h[36], "data", 4);
  put32(&h[40], dataBytes);
  return h;
}

// Sends played bytes to the device's output. Engine lock held.
void emit(Engine& e, Device& d, const std::uint8_t* data, DWORD n) {
  switch (e.output) {
    case Output::Memory: {
      auto& mem = e.memory[d.id];
      mem.insert(mem.end(), data, data + n);
      break;
    }
    case Output::WavFile: {
      std::fstream f(d.filePath, std::ios::in | std::ios::out | std::ios::binary);
      if (!f) break;
      f.seekp(0, std::ios::end);
      f.write(reinterpret_cast<const char*>(data), n);
      d.fileBytes += n;
      auto h = wav_header(d.fmt, static_cast<std::uint32_t>(d.fileBytes));
      f.seekp(0);
      f.write(reinterpret_cast<const char*>(h.data()), static_cast<std::streamsize>(h.size()));
      break;
    }
    case Output::Sdl:
      if (d.sdl) {
        std::vector<std::uint8_t> scaled(data, data + n);
        DWORD left = d.volume & 0xFFFF;
        if (d.fmt.wBitsPerSample == 16 && left != 0xFFFF)
          for (std::size_t k = 0; k + 1 < scaled.size(); k += 2) {
            auto s = static_cast<std::int16_t>(scaled[k] | (scaled[k + 1] << 8));
            s = static_cast<std::int16_t>(s * static_cast<int>(left) / 0xFFFF);
            put16(&scaled[k], static_cast<std::uint16_t>(s));
          }
        SDL_QueueAudio(d.sdl, scaled.data(), n);
      }
      break;
  }
}

// Fills a capture buffer from the input. Engine lock held.
void capture(Engine& e, Device& d, std::uint8_t* data, DWORD n) {
  DWORD filled = 0;
  if (e.input == Input::WavFile && e.micLoaded) {
    std::size_t avail = e.mic.samples.size() - std::min(e.micPos, e.mic.samples.size());
    DWORD k = static_cast<DWORD>(std::min<std::size_t>(avail, n));
    std::memcpy(data, e.mic.samples.data() + e.micPos, k);
    e.micPos += k;
    filled = k;
  } else if (e.input == Input::Sdl && d.sdl) {
    filled = SDL_DequeueAudio(d.sdl, data, n);
  }
  std::memset(data + filled, d.fmt.wBitsPerSample == 8 ? 0x80 : 0, n - filled);
}

void post_event(Engine& e, std::shared_ptr<Device> d, UINT msg, WAVEHDR* hdr) {
  e.events.push_back(Event{std::move(d), msg, hdr});
  ++e.queuedSeq;
  e.cv.notify_all();
}

void deliver(const Event& ev) {
  Device& d = *ev.dev;
  auto param1 = reinterpret_cast<DWORD_PTR>(ev.hdr);
  switch (d.flags & CALLBACK_TYPEMASK) {
    case CALLBACK_FUNCTION:
      if (d.callback) {
        if (d.output)
          reinterpret_cast<WAVEOUTPROC>(d.callback)(reinterpret_cast<HWAVEOUT>(d.handle), ev.msg, d.instance, param1, 0);
        else
          reinterpret_cast<WAVEINPROC>(d.callback)(reinterpret_cast<HWAVEIN>(d.handle), ev.msg, d.instance, param1, 0);
      }
      break;
    case CALLBACK_WINDOW:
      PostMessage(reinterpret_cast<HWND>(d.callback), ev.msg, static_cast<WPARAM>(d.handle), static_cast<LPARAM>(param1));
      break;
    case CALLBACK_THREAD:
      PostThreadMessage(static_cast<DWORD>(d.callback), ev.msg, static_cast<WPARAM>(d.handle), static_cast<LPARAM>(param1));
      break;
    case CALLBACK_EVENT: SetEvent(reinterpret_cast<HANDLE>(d.callback)); break;
    default: break;
  }
}

// Delivers queued events in order (on the platform thread, or inline on it). Lock held on entry and exit.
void deliver_events(Engine& e, std::unique_lock<std::mutex>& lock) {
  while (!e.events.empty()) {
    Event ev = e.events.front();
    e.events.pop_front();
    lock.unlock();
    deliver(ev);
    lock.lock();
    ++e.deliveredSeq;
    e.delivered.notify_all();
  }
}

// Marks a header done and queues its done message. Lock held.
void finish(Engine& e, const std::shared_ptr<Device>& d, WAVEHDR* h) {
  h->dwFlags = (h->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
  post_event(e, d, d->output ? WOM_DONE : WIM_DATA, h);
}

// Moves every running device on. Returns the milliseconds until something is next due (INFINITE: nothing).
DWORD advance(Engine& e) {
  DWORD now = orv::ui::clock_now();
  DWORD next = INFINITE;
  for (auto& [handle, d] : e.devices) {
    if (d->closed) continue;
    while (!d->paused && !d->queue.empty()) {
      WAVEHDR* h = d->queue.front();
      if (!d->frontStarted) {
        d->frontStarted = true;
        d->bufferStart = now;
        d->loopsLeft = (d->output && (h->dwFlags & WHDR_BEGINLOOP) && h->dwLoops > 1) ? h->dwLoops : 1;
      }
      DWORD length = d->output ? h->dwBufferLength : h->dwBufferLength - h->dwBufferLength % std::max<WORD>(1, d->fmt.nBlockAlign);
      DWORD dur = bytes_to_ms(d->fmt, length);
      bool endless = d->loopsLeft == 0xFFFFFFFFu;
      if (e.pace == Pace::RealTime && static_cast<LONG>(now - (d->bufferStart + dur)) < 0) {
        next = std::min<DWORD>(next, d->bufferStart + dur - now);
        break;
      }
      if (d->output) {
        emit(e, *d, reinterpret_cast<const std::uint8_t*>(h->lpData), h->dwBufferLength);
        if (endless) {
          if (e.pace == Pace::AsFastAsPossible) break;  // an endless loop holds its buffer until reset
          d->bufferStart += dur;
          continue;
        }
        if (--d->loopsLeft > 0) {
          d->bufferStart += dur;
          continue;
        }
      } else {
        capture(e, *d, reinterpret_cast<std::uint8_t*>(h->lpData), length);
        h->dwBytesRecorded = length;
      }
      d->queue.pop_front();
      d->frontStarted = false;
      finish(e, d, h);
      if (e.pace == Pace::RealTime) {
        // The next buffer starts where this one ended.
        if (!d->queue.empty()) {
          d->frontStarted = true;
          WAVEHDR* n2 = d->queue.front();
          d->bufferStart += dur;
          d->loopsLeft = (d->output && (n2->dwFlags & WHDR_BEGINLOOP) && n2->dwLoops > 1) ? n2->dwLoops : 1;
        }
      }
    }
  }
  return next;
}

void platform_thread() {
  Engine& e = eng();
  std::unique_lock<std::mutex> lock(e.m);
  while (!e.stop) {
    DWORD next = advance(e);
    deliver_events(e, lock);
    if (e.stop) break;
    if (!e.events.empty()) continue;
    if (orv::ui::clock_is_manual()) next = INFINITE;  // the clock's listener wakes us
    if (next == INFINITE)
      e.cv.wait(lock);
    else
      e.cv.wait_for(lock, std::chrono::milliseconds(std::max<DWORD>(1, next)));
  }
  deliver_events(e, lock);
}

void ensure_thread_locked(Engine& e) {
  configure_locked(e);
  if (e.running) return;
  e.running = true;
  e.stop = false;
  e.thread = std::thread(platform_thread);
  e.threadId = e.thread.get_id();
}

void wake() {
  Engine& e = eng();
  std::lock_guard<std::mutex> lock(e.m);
  e.cv.notify_all();
}

struct Registration {
  Registration();
};

std::shared_ptr<Device> find(std::uintptr_t handle, bool output) {
  Engine& e = eng();
  auto it = e.devices.find(handle);
  if (it == e.devices.end() || it->second->closed || it->second->output != output) return nullptr;
  return it->second;
}

bool valid_format(const WAVEFORMATEX* f) {
  if (!f || f->wFormatTag != WAVE_FORMAT_PCM) return false;
  if (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) return false;
  if (f->nChannels != 1 && f->nChannels != 2) return false;
  if (f->nSamplesPerSec < 4000 || f->nSamplesPerSec > 48000) return false;
  return f->nBlockAlign == f->nChannels * f->wBitsPerSample / 8;
}

MMRESULT open_device(bool output, std::uintptr_t* handleOut, UINT device, const WAVEFORMATEX* format, DWORD_PTR cb,
                     DWORD_PTR instance, DWORD flags) {
  Engine& e = eng();
  std::unique_lock<std::mutex> lock(e.m);
  configure_locked(e);
  UINT count = output ? e.outputs : e.inputs;
  if (count == 0) return MMSYSERR_NODRIVER;
  if (device != WAVE_MAPPER && device >= count) return MMSYSERR_BADDEVICEID;
  if (!valid_format(format)) return WAVERR_BADFORMAT;
  if (flags & WAVE_FORMAT_QUERY) return MMSYSERR_NOERROR;
  if (!handleOut) return MMSYSERR_INVALPARAM;
  auto in_use = [&](UINT id) {
    for (auto& [h, d] : e.devices)
      if (!d->closed && d->output == output && d->id == id) return true;
    return false;
  };
  if (device == WAVE_MAPPER) {
    device = 0;
    while (device < count && in_use(device)) ++device;
    if (device == count) return MMSYSERR_ALLOCATED;
  } else if (in_use(device)) {
    return MMSYSERR_ALLOCATED;
  }
  auto d = std::make_shared<Device>();
  d->output = output;
  d->id = device;
  d->fmt = *format;
  d->fmt.nAvgBytesPerSec = format->nSamplesPerSec * format->nBlockAlign;
  d->callback = cb;
  d->instance = instance;
  d->flags = flags;
  d->paused = !output;  // capture waits for waveInStart
  d->handle = e.nextHandle;
  e.nextHandle += 4;
  if (output && e.output == Output::WavFile) {
    d->filePath = device_file(e.outputPath, device);
    std::ofstream f(d->filePath, std::ios::binary | std::ios::trunc);
    auto h = wav_header(d->fmt, 0);
    f.write(reinterpret_cast<const char*>(h.data()), static_cast<std::streamsize>(h.size()));
    if (!f) return MMSYSERR_ERROR;
  }
  if ((output && e.output == Output::Sdl) || (!output && e.input == Input::Sdl)) {
    if (!e.sdlAudio) e.sdlAudio = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    SDL_AudioSpec want{}, have{};
    want.freq = static_cast<int>(format->nSamplesPerSec);
    want.format = format->wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(format->nChannels);
    want.samples = 1024;
    d->sdl = e.sdlAudio ? SDL_OpenAudioDevice(nullptr, output ? 0 : 1, &want, &have, 0) : 0;
    if (d->sdl) SDL_PauseAudioDevice(d->sdl, 0);
  }
  if (output) e.memory[device].clear();
  e.devices[d->handle] = d;
  *handleOut = d->handle;
  ensure_thread_locked(e);
  post_event(e, d, output ? WOM_OPEN : WIM_OPEN, nullptr);
  return MMSYSERR_NOERROR;
}

// Waits until every event queued so far has been delivered (inline when on the platform thread).
void wait_delivered(std::unique_lock<std::mutex>& lock) {
  Engine& e = eng();
  if (std::this_thread::get_id() == e.threadId) {
    deliver_events(e, lock);
    return;
  }
  std::uint64_t target = e.queuedSeq;
  e.cv.notify_all();
  e.delivered.wait(lock, [&] { return e.deliveredSeq >= target || !e.running; });
}

MMRESULT close_device(std::uintptr_t handle, bool output) {
  Engine& e = eng();
  std::unique_lock<std::mutex> lock(e.m);
  auto d = find(handle, output);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (!d->queue.empty()) return WAVERR_STILLPLAYING;
  d->closed = true;
  if (d->sdl) {
    SDL_CloseAudioDevice(d->sdl);
    d->sdl = 0;
  }
  post_event(e, d, output ? WOM_CLOSE : WIM_CLOSE, nullptr);
  e.devices.erase(handle);
  wait_delivered(lock);  // the close message has been delivered when the close returns
  return MMSYSERR_NOERROR;
}

MMRESULT prepare(std::uintptr_t handle, bool output, LPWAVEHDR hdr, UINT size, bool on) {
  Engine& e = eng();
  std::lock_guard<std::mutex> lock(e.m);
  if (!find(handle, output)) return MMSYSERR_INVALHANDLE;
  if (!hdr || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  if (on) {
    if (!hdr->lpData && hdr->dwBufferLength) return MMSYSERR_INVALPARAM;
    hdr->dwFlags |= WHDR_PREPARED;
  } else {
    if (hdr->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    hdr->dwFlags &= ~WHDR_PREPARED;
  }
  return MMSYSERR_NOERROR;
}

MMRESULT submit(std::uintptr_t handle, bool output, LPWAVEHDR hdr, UINT size) {
  Engine& e = eng();
  std::lock_guard<std::mutex> lock(e.m);
  auto d = find(handle, output);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (!hdr || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  if (!(hdr->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (hdr->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  hdr->dwFlags = (hdr->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  hdr->dwBytesRecorded = 0;
  if (d->queue.empty()) {
    // A buffer written to an idle running device starts playing (or recording) now.
    d->frontStarted = !d->paused;
    d->bufferStart = orv::ui::clock_now();
    d->loopsLeft = (output && (hdr->dwFlags & WHDR_BEGINLOOP) && hdr->dwLoops > 1) ? hdr->dwLoops : 1;
  }
  d->queue.push_back(hdr);
  e.cv.notify_all();
  return MMSYSERR_NOERROR;
}

// Returns every pending buffer (a capture buffer keeps the part already recorded) and waits until
// their done messages have been delivered.
MMRESULT reset_device(std::uintptr_t handle, bool output, bool stopCapture) {
  Engine& e = eng();
  std::unique_lock<std::mutex> lock(e.m);
  auto d = find(handle, output);
  if (!d) return MMSYSERR_INVALHANDLE;
  DWORD now = orv::ui::clock_now();
  bool first = true;
  while (!d->queue.empty()) {
    WAVEHDR* h = d->queue.front();
    d->queue.pop_front();
    if (!output) {
      DWORD got = 0;
      if (first && d->frontStarted && !d->paused) {
        got = static_cast<DWORD>(static_cast<std::uint64_t>(now - d->bufferStart) * d->fmt.nAvgBytesPerSec / 1000);
        got -= got % std::max<WORD>(1, d->fmt.nBlockAlign);
        got = std::min(got, h->dwBufferLength);
        if (got) capture(e, *d, reinterpret_cast<std::uint8_t*>(h->lpData), got);
      }
      h->dwBytesRecorded = got;
    }
    first = false;
    finish(e, d, h);
  }
  d->frontStarted = false;
  if (output) d->paused = false;
  if (stopCapture) d->paused = true;
  wait_delivered(lock);
  return MMSYSERR_NOERROR;
}

MMRESULT set_paused(std::uintptr_t handle, bool output, bool paused) {
  Engine& e = eng();
  std::lock_guard<std::mutex> lock(e.m);
  auto d = find(handle, output);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (paused && !d->paused && d->frontStarted && e.pace == Pace::RealTime) {
    // Remember how far the front buffer got, so that a restart goes on from there.
    d->bufferStart = orv::ui::clock_now() - d->bufferStart;
  } else if (!paused && d->paused && d->frontStarted && e.pace == Pace::RealTime) {
    d->bufferStart = orv::ui::clock_now() - d->bufferStart;
  }
  d->paused = paused;
  e.cv.notify_all();
  return MMSYSERR_NOERROR;
}

// --- the audio driver ---
class Wav1Driver : public ::kernel::DeviceDriver {
 public:
  DWORD IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override {
    if (returned) *returned = 0;
    if (code != ORV_WAV1_IOCTL || !in || inSize < 20) return ERROR_INVALID_PARAMETER;
    DWORD words[5];
    std::memcpy(words, in, 20);
    if (words[1] != ORV_WAV1_MESSAGE) return ERROR_INVALID_PARAMETER;
    Engine& e = eng();
    std::lock_guard<std::mutex> lock(e.m);
    switch (words[3]) {
      case ORV_WAV1_SET_RECORDING_SETTING: e.recordingSetting = words[4]; return ERROR_SUCCESS;
      case ORV_WAV1_SET_INPUT_GAIN:
        if (words[4] > 127) return ERROR_INVALID_PARAMETER;
        e.gain = words[4];
        return ERROR_SUCCESS;
      case ORV_WAV1_GET_RECORDING_SETTING:
      case ORV_WAV1_GET_INPUT_GAIN: {
        if (!out || outSize < 4) return ERROR_INVALID_PARAMETER;
        DWORD v = words[3] == ORV_WAV1_GET_INPUT_GAIN ? e.gain : e.recordingSetting;
        std::memcpy(out, &v, 4);
        if (returned) *returned = 4;
        return ERROR_SUCCESS;
      }
      default: return ERROR_INVALID_PARAMETER;
    }
  }
};

Registration::Registration() {
  ::kernel::RegisterDeviceDriver(u"WAV1:", std::make_shared<Wav1Driver>());
  orv::ui::on_clock_advance([] { wake(); });
  orv::ui::set_script_command_handler("mic", [](const std::vector<std::string>& args, std::string* error) {
    return use_wav_file_input(args.at(0), error);
  });
}

Registration g_registration;

}  // namespace

// --- WAV files ---
bool parse_wav(const std::uint8_t* b, std::size_t size, bool require16, WavData* out, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  auto u32 = [&](std::size_t p) {
    return static_cast<std::uint32_t>(b[p] | (b[p + 1] << 8) | (b[p + 2] << 16) | (static_cast<std::uint32_t>(b[p + 3]) << 24));
  };
  auto u16 = [&](std::size_t p) { return static_cast<std::uint16_t>(b[p] | (b[p + 1] << 8)); };
  if (size < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0)
    return fail("not a RIFF/WAVE file");
  bool haveFmt = false, haveData = false;
  WavData w;
  std::size_t p = 12;
  while (p + 8 <= size) {
    std::uint32_t len = u32(p + 4);
    std::size_t body = p + 8;
    if (len > size - body) {
      if (std::memcmp(b + p, "data", 4) == 0 && haveFmt) len = static_cast<std::uint32_t>(size - body);  // truncated
      else return fail("chunk runs past the end of the file");
    }
    if (std::memcmp(b + p, "fmt ", 4) == 0) {
      if (len < 16) return fail("fmt chunk too short");
      w.format.wFormatTag = u16(body);
      w.format.nChannels = u16(body + 2);
      w.format.nSamplesPerSec = u32(body + 4);
      w.format.nAvgBytesPerSec = u32(body + 8);
      w.format.nBlockAlign = u16(body + 12);
      w.format.wBitsPerSample = u16(body + 14);
      w.format.cbSize = 0;
      haveFmt = true;
    } else if (std::memcmp(b + p, "data", 4) == 0) {
      w.samples.assign(b + body, b + body + len);
      haveData = true;
    }
    p = body + len + (len & 1);
  }
  if (!haveFmt) return fail("no fmt chunk");
  if (!haveData) return fail("no data chunk");
  if (w.format.wFormatTag != WAVE_FORMAT_PCM) return fail("not PCM (format tag " + std::to_string(w.format.wFormatTag) + ")");
  if (require16 && w.format.wBitsPerSample != 16)
    return fail("not 16-bit PCM (" + std::to_string(w.format.wBitsPerSample) + " bits per sample)");
  if ((w.format.wBitsPerSample != 8 && w.format.wBitsPerSample != 16) || w.format.nChannels == 0 ||
      w.format.nBlockAlign != w.format.nChannels * w.format.wBitsPerSample / 8 || w.format.nSamplesPerSec == 0)
    return fail("unsupported PCM layout");
  w.samples.resize(w.samples.size() - w.samples.size() % w.format.nBlockAlign);
  *out = std::move(w);
  return true;
}

bool read_wav(const std::string& path, bool require16, WavData* out, std::string* error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    if (error) *error = path + ": cannot open";
    return false;
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
  std::string e;
  if (!parse_wav(bytes.data(), bytes.size(), require16, out, &e)) {
    if (error) *error = path + ": " + e;
    return false;
  }
  return true;
}

bool write_wav(const std::string& path, const WAVEFORMATEX& format, const std::vector<std::uint8_t>& samples,
               std::string* error) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  auto h = wav_header(format, static_cast<std::uint32_t>(samples.size()));
  f.write(reinterpret_cast<const char*>(h.data()), static_cast<std::streamsize>(h.size()));
  f.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size()));
  if (!f) {
    if (error) *error = path + ": cannot write";
    return false;
  }
  return true;
}

// --- configuration ---
void use_memory_output() {
  std::lock_guard<std::mutex> lock(eng().m);
  configure_locked(eng());
  eng().output = Output::Memory;
}
void use_wav_file_output(const std::string& path) {
  std::lock_guard<std::mutex> lock(eng().m);
  configure_locked(eng());
  eng().output = Output::WavFile;
  eng().outputPath = path;
}
void use_sdl_output() {
  std::lock_guard<std::mutex> lock(eng().m);
  configure_locked(eng());
  eng().output = Output::Sdl;
}
void use_silence_input() {
  std::lock_guard<std::mutex> lock(eng().m);
  configure_locked(eng());
  eng().input = Input::Silence;
}
bool use_wav_file_input(const std::string& path, std::string* error) {
  WavData w;
  if (!read_wav(path, true, &w, error)) return false;
  std::lock_guard<std::mutex> lock(eng().m);
  configure_locked(eng());
  eng().input = Input::WavFile;
  eng().mic = std::move(w);
  eng().micPos = 0;
  eng().micLoaded = true;
  return true;
}
void use_sdl_input() {
  std::lock_guard<std::mutex> lock(eng().m);
  configure_locked(eng());
  eng().input = Input::Sdl;
}
void set_pace(Pace pace) {
  std::lock_guard<std::mutex> lock(eng().m);
  configure_locked(eng());
  eng().pace = pace;
  eng().cv.notify_all();
}
void set_device_counts(UINT outputs, UINT inputs) {
  std::lock_guard<std::mutex> lock(eng().m);
  eng().outputs = outputs;
  eng().inputs = inputs;
}
std::vector<std::uint8_t> memory_output(UINT device) {
  std::lock_guard<std::mutex> lock(eng().m);
  auto it = eng().memory.find(device);
  return it == eng().memory.end() ? std::vector<std::uint8_t>{} : it->second;
}
void clear_memory_output() {
  std::lock_guard<std::mutex> lock(eng().m);
  eng().memory.clear();
}
DWORD driver_input_gain() {
  std::lock_guard<std::mutex> lock(eng().m);
  return eng().gain;
}
DWORD driver_recording_setting() {
  std::lock_guard<std::mutex> lock(eng().m);
  return eng().recordingSetting;
}
void set_resource_reader(std::function<bool(HMODULE, LPCWSTR, std::vector<std::uint8_t>*)> reader) {
  std::lock_guard<std::mutex> lock(eng().m);
  eng().resourceReader = std::move(reader);
}
bool on_platform_thread() {
  std::lock_guard<std::mutex> lock(eng().m);
  return eng().running && std::this_thread::get_id() == eng().threadId;
}

void reset() {
  PlaySound(nullptr, nullptr, 0);
  Engine& e = eng();
  std::thread t;
  {
    std::lock_guard<std::mutex> lock(e.m);
    for (auto& [h, d] : e.devices) {
      d->closed = true;
      if (d->sdl) SDL_CloseAudioDevice(d->sdl);
    }
    e.devices.clear();
    e.stop = true;
    e.cv.notify_all();
    t = std::move(e.thread);
  }
  if (t.joinable()) t.join();
  std::lock_guard<std::mutex> lock(e.m);
  e.running = false;
  e.events.clear();
  e.queuedSeq = e.deliveredSeq = 0;
  e.delivered.notify_all();
  e.configured = false;
  e.pace = Pace::RealTime;
  e.outputs = 4;
  e.inputs = 1;
  e.memory.clear();
  e.mic = WavData{};
  e.micPos = 0;
  e.micLoaded = false;
  e.gain = 100;
  e.recordingSetting = 1;
  e.resourceReader = nullptr;
}

}  // namespace orv::wave

using namespace orv::wave;

static DWORD formats_bits() { return 0xFFFu; }

UINT waveOutGetNumDevs() {
  std::lock_guard<std::mutex> lock(eng().m);
  return eng().outputs;
}
UINT waveInGetNumDevs() {
  std::lock_guard<std::mutex> lock(eng().m);
  return eng().inputs;
}

MMRESULT waveOutGetDevCaps(UINT_PTR device, WAVEOUTCAPS* caps, UINT size) {
  if (!caps || size < sizeof(WAVEOUTCAPS)) return MMSYSERR_INVALPARAM;
  if (device != WAVE_MAPPER && device >= waveOutGetNumDevs()) return MMSYSERR_BADDEVICEID;
  *caps = WAVEOUTCAPS{};
  const char16_t name[] = u"Wave output";
  std::memcpy(caps->szPname, name, sizeof(name));
  caps->dwFormats = formats_bits();
  caps->wChannels = 2;
  caps->dwSupport = WAVECAPS_VOLUME | WAVECAPS_LRVOLUME;
  return MMSYSERR_NOERROR;
}

MMRESULT waveInGetDevCaps(UINT_PTR device, WAVEINCAPS* caps, UINT size) {
  if (!caps || size < sizeof(WAVEINCAPS)) return MMSYSERR_INVALPARAM;
  if (device != WAVE_MAPPER && device >= waveInGetNumDevs()) return MMSYSERR_BADDEVICEID;
  *caps = WAVEINCAPS{};
  const char16_t name[] = u"Wave input";
  std::memcpy(caps->szPname, name, sizeof(name));
  caps->dwFormats = formats_bits();
  caps->wChannels = 1;
  return MMSYSERR_NOERROR;
}

static std::uintptr_t H(HWAVEOUT h) { return reinterpret_cast<std::uintptr_t>(h); }
static std::uintptr_t H(HWAVEIN h) { return reinterpret_cast<std::uintptr_t>(h); }

MMRESULT waveOutOpen(LPHWAVEOUT out, UINT device, const WAVEFORMATEX* format, DWORD_PTR cb, DWORD_PTR instance,
                     DWORD flags) {
  std::uintptr_t h = 0;
  MMRESULT r = open_device(true, out ? &h : nullptr, device, format, cb, instance, flags);
  if (r == MMSYSERR_NOERROR && out && !(flags & WAVE_FORMAT_QUERY)) *out = reinterpret_cast<HWAVEOUT>(h);
  return r;
}
MMRESULT waveInOpen(LPHWAVEIN in, UINT device, const WAVEFORMATEX* format, DWORD_PTR cb, DWORD_PTR instance,
                    DWORD flags) {
  std::uintptr_t h = 0;
  MMRESULT r = open_device(false, in ? &h : nullptr, device, format, cb, instance, flags);
  if (r == MMSYSERR_NOERROR && in && !(flags & WAVE_FORMAT_QUERY)) *in = reinterpret_cast<HWAVEIN>(h);
  return r;
}
MMRESULT waveOutClose(HWAVEOUT h) { return close_device(H(h), true); }
MMRESULT waveInClose(HWAVEIN h) { return close_device(H(h), false); }
MMRESULT waveOutPrepareHeader(HWAVEOUT h, LPWAVEHDR hdr, UINT size) { return prepare(H(h), true, hdr, size, true); }
MMRESULT waveOutUnprepareHeader(HWAVEOUT h, LPWAVEHDR hdr, UINT size) { return prepare(H(h), true, hdr, size, false); }
MMRESULT waveInPrepareHeader(HWAVEIN h, LPWAVEHDR hdr, UINT size) { return prepare(H(h), false, hdr, size, true); }
MMRESULT waveInUnprepareHeader(HWAVEIN h, LPWAVEHDR hdr, UINT size) { return prepare(H(h), false, hdr, size, false); }
MMRESULT waveOutWrite(HWAVEOUT h, LPWAVEHDR hdr, UINT size) { return submit(H(h), true, hdr, size); }
MMRESULT waveInAddBuffer(HWAVEIN h, LPWAVEHDR hdr, UINT size) { return submit(H(h), false, hdr, size); }
MMRESULT waveOutPause(HWAVEOUT h) { return set_paused(H(h), true, true); }
MMRESULT waveOutRestart(HWAVEOUT h) { return set_paused(H(h), true, false); }
MMRESULT waveInStart(HWAVEIN h) { return set_paused(H(h), false, false); }
MMRESULT waveOutReset(HWAVEOUT h) { return reset_device(H(h), true, false); }
MMRESULT waveInReset(HWAVEIN h) { return reset_device(H(h), false, true); }

MMRESULT waveInStop(HWAVEIN h) {
  // The buffer being filled comes back with what it holds; empty buffers stay queued.
  Engine& e = eng();
  std::unique_lock<std::mutex> lock(e.m);
  auto d = find(H(h), false);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (!d->paused && d->frontStarted && !d->queue.empty()) {
    WAVEHDR* hdr = d->queue.front();
    DWORD now = orv::ui::clock_now();
    DWORD got = static_cast<DWORD>(static_cast<std::uint64_t>(now - d->bufferStart) * d->fmt.nAvgBytesPerSec / 1000);
    got -= got % std::max<WORD>(1, d->fmt.nBlockAlign);
    got = std::min(got, hdr->dwBufferLength);
    if (got) capture(e, *d, reinterpret_cast<std::uint8_t*>(hdr->lpData), got);
    hdr->dwBytesRecorded = got;
    d->queue.pop_front();
    finish(e, d, hdr);
  }
  d->frontStarted = false;
  d->paused = true;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetVolume(HWAVEOUT h, LPDWORD volume) {
  std::lock_guard<std::mutex> lock(eng().m);
  auto d = find(H(h), true);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (!volume) return MMSYSERR_INVALPARAM;
  *volume = d->volume;
  return MMSYSERR_NOERROR;
}
MMRESULT waveOutSetVolume(HWAVEOUT h, DWORD volume) {
  std::lock_guard<std::mutex> lock(eng().m);
  auto d = find(H(h), true);
  if (!d) return MMSYSERR_INVALHANDLE;
  d->volume = volume;
  return MMSYSERR_NOERROR;
}
MMRESULT waveOutGetID(HWAVEOUT h, UINT* device) {
  std::lock_guard<std::mutex> lock(eng().m);
  auto d = find(H(h), true);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (device) *device = d->id;
  return MMSYSERR_NOERROR;
}
MMRESULT waveInGetID(HWAVEIN h, UINT* device) {
  std::lock_guard<std::mutex> lock(eng().m);
  auto d = find(H(h), false);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (device) *device = d->id;
  return MMSYSERR_NOERROR;
}

// --- PlaySound ---
namespace {

struct Player {
  std::mutex m;  // serialises PlaySound calls
  HWAVEOUT out = nullptr;
  WAVEHDR hdr{};
  WavData wav;
  HANDLE done = nullptr;
};

Player& player() {
  static Player* p = new Player;
  return *p;
}

void stop_playing(Player& p) {
  if (!p.out) return;
  waveOutReset(p.out);
  waveOutUnprepareHeader(p.out, &p.hdr, sizeof(p.hdr));
  waveOutClose(p.out);
  p.out = nullptr;
}

}  // namespace

BOOL PlaySound(LPCWSTR sound, HMODULE module, DWORD flags) {
  Player& p = player();
  std::lock_guard<std::mutex> lock(p.m);
  stop_playing(p);
  if (!sound) return TRUE;
  std::vector<std::uint8_t> bytes;
  std::string error;
  if ((flags & SND_RESOURCE) == SND_RESOURCE) {
    std::function<bool(HMODULE, LPCWSTR, std::vector<std::uint8_t>*)> reader;
    {
      std::lock_guard<std::mutex> el(eng().m);
      reader = eng().resourceReader;
    }
    if (!reader || !reader(module, sound, &bytes)) return FALSE;
  } else if (flags & SND_MEMORY) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(sound);
    if (std::memcmp(b, "RIFF", 4) != 0) return FALSE;
    std::uint32_t riffLen = static_cast<std::uint32_t>(b[4] | (b[5] << 8) | (b[6] << 16) | (static_cast<std::uint32_t>(b[7]) << 24));
    bytes.assign(b, b + 8 + riffLen);
  } else {
    std::u16string name(sound);
    std::string path;
    for (char16_t c : name) path.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    std::ifstream f(path, std::ios::binary);
    if (!f) return FALSE;
    bytes.assign(std::istreambuf_iterator<char>(f), {});
  }
  if (!parse_wav(bytes.data(), bytes.size(), false, &p.wav, &error)) {
    std::fprintf(stderr, "PlaySound: %s\n", error.c_str());
    return FALSE;
  }
  if (!p.done) p.done = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  ResetEvent(p.done);
  UINT n = waveOutGetNumDevs();
  MMRESULT r = MMSYSERR_NODRIVER;
  for (UINT i = 0; i < n && r != MMSYSERR_NOERROR; ++i)
    r = waveOutOpen(&p.out, i, &p.wav.format, reinterpret_cast<DWORD_PTR>(p.done), 0, CALLBACK_EVENT);
  if (r != MMSYSERR_NOERROR) {
    p.out = nullptr;
    return FALSE;
  }
  WaitForSingleObject(p.done, INFINITE);  // the open message
  p.hdr = WAVEHDR{};
  p.hdr.lpData = reinterpret_cast<LPSTR>(p.wav.samples.data());
  p.hdr.dwBufferLength = static_cast<DWORD>(p.wav.samples.size());
  if (flags & SND_LOOP) {
    p.hdr.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    p.hdr.dwLoops = 0xFFFFFFFFu;
  }
  waveOutPrepareHeader(p.out, &p.hdr, sizeof(p.hdr));
  waveOutWrite(p.out, &p.hdr, sizeof(p.hdr));
  if (!(flags & SND_ASYNC) && !(flags & SND_LOOP)) {
    WaitForSingleObject(p.done, INFINITE);  // the done message
    stop_playing(p);
  }
  return TRUE;
}
