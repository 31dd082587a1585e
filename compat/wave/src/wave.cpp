// Wave devices: one platform thread moves sound between the open devices and their sinks or sources
// and delivers every callback; the SDL2 face (wave_sdl.cpp) moves sound on SDL's own audio threads instead.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "compat/base/hosttext.h"
#include "compat/kernel/sync.h"
#include "compat/ui/host.h"
#include "compat/ui/script.h"
#include "compat/ui/ui.h"
#include "wave_platform.h"

// The capability records have the sizes programs pass for them.
static_assert(sizeof(WAVEOUTCAPS) == 84);
static_assert(sizeof(WAVEINCAPS) == 80);

namespace orv::wave {
namespace {

bool envSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v && std::strcmp(v, "0") != 0;
}

void configureFromEnvironment(Platform& p) {
  bool headless = envSet("ORV_HEADLESS");
  const char* out = std::getenv("ORV_AUDIO_OUT");
  if (out && *out) {
    p.outKind = OutKind::File;
    p.outPath = out;
  } else if (!headless) {
    p.outKind = OutKind::Sdl;  // the first open finds out whether there is a device to play on
  }
  const char* in = std::getenv("ORV_AUDIO_IN");
  if (in && *in) {
    std::string error;
    if (readWav(in, &p.mic, &error)) {
      p.inKind = InKind::File;
      p.micPlays = MicPlays::EachOpen;  // each press of a talk key hears it whole
    } else {
      std::fprintf(stderr, "wave: microphone: %s; recording silence\n", orv::base::shownText(error).c_str());
    }
  } else if (!headless) {
    // A system that lists no capture device may still open its default one; one that cannot says why
    // at the first open (captureProblem).
    if (std::string error; startSdlAudio(&error)) p.inKind = InKind::Sdl;
    else p.captureProblem = error;
  }
  const char* pace = std::getenv("ORV_AUDIO_PACE");
  if (pace && std::strcmp(pace, "fast") == 0) p.pace = Pace::Fast;
}

DWORD WINAPI platformThread(LPVOID parameter);

bool onPlatformThread(const Platform& p) { return GetCurrentThreadId() == p.threadId; }

}  // namespace

Platform& P() {
  static Platform* platform = [] {
    auto* p = new Platform;  // lives as long as the process: its thread never ends
    configureFromEnvironment(*p);
    HANDLE thread = CreateThread(nullptr, 0, platformThread, p, 0, &p->threadId);
    if (thread) {
      CloseHandle(thread);
    } else {
      p->threadRefused = std::strerror(errno);
      std::fprintf(stderr, "wave: cannot start the sound thread (%s): sound is off\n", p->threadRefused.c_str());
      return p;  // no device opens, so the clock has no sound to wait for
    }
    // A move of the manual clock returns once the sound has moved with it, so that what a script or
    // test does next meets the devices where the clock says they are, however slow the machine.
    orv::ui::onClockAdvance([p] {
      std::unique_lock<std::mutex> lock(p->m);
      std::uint64_t move = ++p->clockMoves;
      p->wake = true;
      p->cv.notify_all();
      if (onPlatformThread(*p)) return;  // a callback moving the clock cannot wait for itself
      p->cv.wait(lock, [&] { return p->clockMovesSettled >= move; });
    });
    orv::ui::setClockDemand(clockDemand);
    return p;
  }();
  return *platform;
}

namespace {

void notify(Platform& p) {
  p.wake = true;
  p.cv.notify_all();
}

// Lock held. Returns the sequence number that waitDelivered waits for.
std::uint64_t enqueue(Platform& p, const std::shared_ptr<Device>& d, UINT message, WAVEHDR* header) {
  p.deliveries.push_back(Delivery{d, message, header});
  notify(p);
  return ++p.queued;
}

void waitDelivered(Platform& p, std::unique_lock<std::mutex>& lock, std::uint64_t seq) {
  if (onPlatformThread(p)) return;  // a callback waiting for itself would never return
  p.cv.wait(lock, [&] { return p.delivered >= seq; });
}

void bufferDone(Platform& p, const std::shared_ptr<Device>& d, WAVEHDR* h) {
  enqueue(p, d, d->output ? WOM_DONE : WIM_DATA, h);
}

DWORD blockOf(const WAVEFORMATEX& f) { return f.nBlockAlign ? f.nBlockAlign : 1; }
DWORD bytesPerSecond(const WAVEFORMATEX& f) { return f.nSamplesPerSec * blockOf(f); }

// Bytes due since the device's pace started, on the clock.
std::uint64_t dueBytes(const Device& d, DWORD now) {
  std::uint64_t elapsed = static_cast<DWORD>(now - d.paceStart);
  std::uint64_t due = elapsed * bytesPerSecond(d.format) / 1000;
  due -= due % blockOf(d.format);
  return due > d.paced ? due - d.paced : 0;
}

// As often as the platform thread looks on the real clock.
constexpr DWORD kFollowStepMs = 5;
// A longer move, or one back, is a clock set anew: the devices are put at its time at once.
constexpr DWORD kFollowLimitMs = 10 * 60 * 1000;

bool waitsOnClock(const Platform& p, const Device& d);

// Lock held. The manual clock's time, which the devices follow. While nothing can tell (no move is
// being followed and no device waits on the clock) the devices' time is simply put at it, so that a
// clock set anew, which announces no move, is taken as it is.
DWORD followTarget(Platform& p) {
  DWORD target = orv::ui::clockNow();
  bool idle = p.clockMovesSettled == p.clockMoves;
  for (auto it = p.devices.begin(); idle && it != p.devices.end(); ++it) idle = !waitsOnClock(p, *it->second);
  if (idle || static_cast<DWORD>(target - p.soundNow) > kFollowLimitMs) {
    // A clock put back: each device's pace starts again from the new time (measured from its old
    // start, later than the new time, it would owe some 49 days of sound at once).
    if (static_cast<std::int32_t>(target - p.soundNow) < 0) {
      for (auto& entry : p.devices) {
        entry.second->paceStart = target;
        entry.second->paced = 0;
      }
    }
    p.soundNow = target;
  }
  return target;
}

// Lock held. The time the devices stand at.
DWORD soundTime(Platform& p) {
  if (!orv::ui::clockIsManual()) return orv::ui::clockNow();
  followTarget(p);
  return p.soundNow;
}

void restartPace(Platform& p, Device& d) {
  d.paceStart = soundTime(p);
  d.paced = 0;
}

void applyVolume(const WAVEFORMATEX& f, DWORD volume, BYTE* data, std::size_t n) {
  if (volume == 0xFFFFFFFFu) return;
  DWORD left = volume & 0xFFFF, right = volume >> 16;
  if (f.wBitsPerSample == 16) {
    for (std::size_t i = 0; i + 1 < n; i += 2) {
      DWORD level = (f.nChannels == 2 && (i / 2) % 2 == 1) ? right : left;
      auto s = static_cast<std::int16_t>(data[i] | (data[i + 1] << 8));
      auto v = static_cast<std::int16_t>(static_cast<std::int32_t>(s) * static_cast<std::int32_t>(level) / 65535);
      data[i] = static_cast<BYTE>(v & 0xFF);
      data[i + 1] = static_cast<BYTE>((v >> 8) & 0xFF);
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      DWORD level = (f.nChannels == 2 && i % 2 == 1) ? right : left;
      int s = static_cast<int>(data[i]) - 128;
      data[i] = static_cast<BYTE>(128 + s * static_cast<int>(level) / 65535);
    }
  }
}

}  // namespace

std::size_t pullOutput(Platform& p, const std::shared_ptr<Device>& d, BYTE* out, std::size_t want) {
  std::size_t got = 0;
  bool fast = p.pace == Pace::Fast && d->outKind != OutKind::Sdl;
  while (got < want && !d->queue.empty() && !d->paused && !d->holding) {
    WAVEHDR* h = d->queue.front();
    std::size_t n = std::min<std::size_t>(h->dwBufferLength - d->offset, want - got);
    if (n > 0) std::memcpy(out + got, h->lpData + d->offset, n);
    d->offset += static_cast<DWORD>(n);
    got += n;
    if (d->offset < h->dwBufferLength) break;
    d->offset = 0;
    bool looped = (h->dwFlags & WHDR_BEGINLOOP) && (h->dwFlags & WHDR_ENDLOOP);
    DWORD loops = looped ? std::max<DWORD>(h->dwLoops, 1) : 1;
    if (++d->passes < loops) {
      if (fast && loops == 0xFFFFFFFFu) d->holding = true;  // played once; waits for a reset
      continue;
    }
    d->passes = 0;
    d->queue.pop_front();
    bufferDone(p, d, h);
  }
  applyVolume(d->format, p.volumes[d->id], out, got);
  return got;
}

namespace {

// Writes all n bytes at the offset; false when the file refuses them.
bool writeAt(std::FILE* file, const BYTE* data, std::size_t n, off_t at) {
  int fd = fileno(file);
  while (n > 0) {
    ssize_t done = pwrite(fd, data, n, at);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    n -= static_cast<std::size_t>(done);
    at += done;
  }
  return true;
}

// The file's data go straight to their place, without the stream's buffer or a seek.
void sinkWrite(Platform& p, Device& d, const BYTE* data, std::size_t n) {
  if (n == 0) return;
  if (d.outKind == OutKind::Memory) {
    auto& bytes = p.memory[d.id].bytes;
    if (bytes.size() < p.memoryKept) bytes.insert(bytes.end(), data, data + std::min(n, p.memoryKept - bytes.size()));
  } else if (d.outKind == OutKind::File) {
    if (!d.file) return;
    FileTrack& t = p.files[d.id];
    if (t.failure != 0) return;
    // A WAV file's sizes are 32-bit: its sound stops at the most whole frames they can count (4 GiB, some
    // 6 hours at 44100 Hz stereo, a minute at the fast pace); what is played past them is not written, and
    // that is said once, rather than the sizes turning over and the file's start being written again.
    const std::uint64_t frame = std::max<WORD>(d.format.nBlockAlign, 1);
    const std::uint64_t most = (0xFFFFFFFFull - (kWavHeaderBytes - 8)) / frame * frame;
    const std::size_t fits =
        static_cast<std::size_t>(std::min<std::uint64_t>(n, most - std::min<std::uint64_t>(most, t.bytes)));
    if (fits < n && !t.full) {
      t.full = true;
      std::fprintf(stderr,
                   "wave: %s holds as much sound as a WAV file can (%llu bytes); what plays past it is not written\n",
                   orv::base::shownText(t.path).c_str(), static_cast<unsigned long long>(most));
    }
    if (fits == 0) return;
    if (!writeAt(d.file, data, fits, static_cast<off_t>(kWavHeaderBytes) + t.bytes)) {
      // A full disk or the file-size limit: said once, and the header keeps to what the file holds.
      t.failure = errno ? errno : EIO;
      std::fprintf(stderr, "wave: cannot write %s: %s\n", orv::base::shownText(t.path).c_str(),
                   std::strerror(t.failure));
      return;
    }
    t.bytes += static_cast<DWORD>(fits);
  }
}

// Keeps the header true after every pump that wrote, before any of its buffers is handed back, so
// the file is whole even if the program is killed. Through the mapping only the two sizes change, in
// the file's own pages (what a reader or the kernel's write-back sees at once), without a second write
// call for each buffer.
void sinkWritten(Platform& p, Device& d) {
  if (d.outKind != OutKind::File || !d.file) return;
  const FileTrack& t = p.files[d.id];
  if (d.header) {
    setWavHeaderSizes(d.header, t.bytes);
    return;
  }
  std::vector<BYTE> h = wavHeader(t.format.nChannels, t.format.nSamplesPerSec, t.format.wBitsPerSample, t.bytes);
  writeAt(d.file, h.data(), h.size(), 0);
}

void pumpOutput(Platform& p, const std::shared_ptr<Device>& d, DWORD now) {
  if (d->outKind == OutKind::Sdl || d->paused || d->holding || d->queue.empty()) return;
  std::uint64_t want = p.pace == Pace::Fast ? UINT64_MAX : dueBytes(*d, now);
  BYTE chunk[4096];
  std::size_t step = sizeof chunk - sizeof chunk % blockOf(d->format);
  bool wrote = false;
  while (want > 0) {
    std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(want, step));
    std::size_t got = pullOutput(p, d, chunk, ask);
    sinkWrite(p, *d, chunk, got);
    wrote = wrote || got > 0;
    d->paced += got;
    want -= got;
    if (got < ask) break;
  }
  if (wrote) sinkWritten(p, *d);
  d->ranDry = d->queue.empty() && p.pace == Pace::RealTime && orv::ui::clockIsManual();
  d->ranDryAt = now;
}

}  // namespace

namespace {

// A microphone is never digitally silent: with nobody speaking it hears its own faint noise, here a
// step of 16 bits either way on a quarter of the samples (as faint as the dither in the pauses of a
// recording made with sox). Digital zero, which no microphone gives, lies outside the quiet that the
// recognizer's speech detector and feature normalizer were made on: a second of it before the words
// and they are turned down, while the same pause inside a recording is heard. The noise is the same
// every run (drawn from the sample's place in the quiet) and lies under one step of an 8-bit format.
void recordQuiet(Device& d, BYTE* to, std::size_t n) {
  if (d.format.wBitsPerSample == 8) {
    std::memset(to, 0x80, n);
    return;
  }
  for (std::size_t i = 0; i < n; ++i, ++d.quietBytes) {
    std::uint32_t x = static_cast<std::uint32_t>(d.quietBytes / 2) * 0x9E3779B1u;
    x ^= x >> 15;
    x *= 0x85EBCA77u;
    x ^= x >> 13;
    const std::uint16_t sample = (x & 7) == 0 ? 0xFFFF : (x & 7) == 1 ? 1 : 0;
    to[i] = static_cast<BYTE>(d.quietBytes % 2 == 0 ? sample & 0xFF : sample >> 8);
  }
}

}  // namespace

std::size_t pushInput(Platform& p, const std::shared_ptr<Device>& d, const BYTE* data, std::size_t n) {
  std::size_t used = 0;
  while (used < n && !d->queue.empty()) {
    WAVEHDR* h = d->queue.front();
    std::size_t k = std::min<std::size_t>(h->dwBufferLength - h->dwBytesRecorded, n - used);
    BYTE* to = reinterpret_cast<BYTE*>(h->lpData) + h->dwBytesRecorded;
    if (data) std::memcpy(to, data + used, k);
    else recordQuiet(*d, to, k);
    h->dwBytesRecorded += static_cast<DWORD>(k);
    used += k;
    if (h->dwBytesRecorded == h->dwBufferLength) {
      d->queue.pop_front();
      bufferDone(p, d, h);
    }
  }
  return used;
}

namespace {

// Lock held. How far an input fed from the microphone's file has recorded it, kept for the inputs opened later.
void noteMicHeard(Platform& p, const Device& d) {
  std::uint64_t rate = bytesPerSecond(d.format);
  if (d.inKind != InKind::File || rate == 0) return;
  p.micHeardMs = std::max<std::uint64_t>(p.micHeardMs, (d.sourcePos * 1000 + rate - 1) / rate);
}

// Lock held. Whether the input records at the pace of a script's own time: one started while a script
// ran, on the real clock at the real pace, while that script runs.
bool onScriptTime(Platform& p, Device& d, DWORD* scriptNow) {
  if (!d.scriptStarted || p.pace != Pace::RealTime || orv::ui::clockIsManual()) return false;
  if (orv::ui::scriptTime(scriptNow)) return true;
  // The script has ended: the clock takes over from here.
  d.scriptStarted = false;
  restartPace(p, d);
  return false;
}

// Lock held. Bytes due on an input. One that a script's microphone speaks into keeps the pace of the
// script's own time, which stands still while the program is too busy to run the script's next line: a
// line run late finds the input where its time puts it, with nothing of the recording gone by, and the
// input hears the same sound however busy the machine is.
std::uint64_t inputDue(Platform& p, Device& d, DWORD now) {
  DWORD scriptNow = 0;
  if (!onScriptTime(p, d, &scriptNow)) return dueBytes(d, now);
  if (static_cast<LONG>(scriptNow - d.scriptStart) < 0) return 0;
  std::uint64_t due = std::uint64_t{scriptNow - d.scriptStart} * bytesPerSecond(d.format) / 1000;
  due -= due % blockOf(d.format);
  return due > d.paced ? due - d.paced : 0;
}

void pumpInput(Platform& p, const std::shared_ptr<Device>& d, DWORD now) {
  if (!d->started || d->inKind == InKind::Sdl || d->queue.empty()) return;
  std::size_t left = d->source.size() - d->sourcePos;
  if (p.pace == Pace::Fast && left > 0) {
    d->sourcePos += pushInput(p, d, d->source.data() + d->sourcePos, left);
    noteMicHeard(p, *d);
    if (d->sourcePos < d->source.size()) return;
    restartPace(p, *d);  // the silence after the recording comes at the clock's pace
    return;
  }
  // Everything due is taken: into the buffers, or lost when they run out (as a real microphone
  // would lose it); the recording itself is never skipped for want of buffers. A recording placed
  // later has the quiet before it.
  const std::uint64_t due = inputDue(p, *d, now);
  const std::uint64_t before = std::min(due, d->quietFirst);
  pushInput(p, d, nullptr, static_cast<std::size_t>(before));
  d->quietFirst -= before;
  std::size_t fromSource = static_cast<std::size_t>(std::min<std::uint64_t>(due - before, left));
  std::size_t took = pushInput(p, d, d->source.data() + d->sourcePos, fromSource);
  d->sourcePos += took;
  noteMicHeard(p, *d);
  if (took == fromSource) pushInput(p, d, nullptr, static_cast<std::size_t>(due - before - fromSource));
  d->paced += due;
}

// The moment after its line's own script time at which a script's recording begins.
constexpr DWORD kRecordingDelayMs = 50;

// Lock held. A recording that a script's line switches into an input recording on the real clock begins
// at the line's own script time (counted on the input from the script's time when it started) and a
// moment after: where the script puts it, so that a run hears the same samples at the same places every
// time. The input keeps the pace of the script's own time (inputDue), so however late a loaded machine
// runs the line, that place is still to come.
void placeRecording(Device& d, DWORD scriptNow) {
  if (static_cast<LONG>(scriptNow - d.scriptStart) < 0) return;
  std::uint64_t at = std::uint64_t{scriptNow - d.scriptStart + kRecordingDelayMs} * bytesPerSecond(d.format) / 1000;
  at -= at % blockOf(d.format);
  d.quietFirst = at - std::min(at, d.paced);
}

bool waitsOnClock(const Platform& p, const Device& d) {
  if (d.output)
    return d.outKind != OutKind::Sdl && !d.paused && !d.holding && !d.queue.empty() && p.pace == Pace::RealTime;
  return d.inKind != InKind::Sdl && d.started && !d.queue.empty();
}

// Milliseconds of the clock from `now` until `bytes` more of the device's sound are due; 1 when they
// are due already (the platform thread has yet to take them).
DWORD msUntilDue(const Device& d, std::uint64_t bytes, DWORD now) {
  std::uint64_t block = blockOf(d.format), rate = bytesPerSecond(d.format);
  std::uint64_t end = (d.paced + bytes + block - 1) / block * block;  // due bytes come in whole blocks
  std::uint64_t endMs = (end * 1000 + rate - 1) / rate;
  std::uint64_t elapsed = static_cast<DWORD>(now - d.paceStart);
  if (endMs <= elapsed) return 1;
  return static_cast<DWORD>(std::min<std::uint64_t>(endMs - elapsed, kFollowLimitMs));
}

// Lock held. Milliseconds of the clock from `now` until an output that waits on it has played its
// first buffer through (every pass of a counted loop); 0 when it waits on nothing that ends.
DWORD msUntilPlayed(const Platform& p, const Device& d, DWORD now) {
  if (!d.output || !waitsOnClock(p, d)) return 0;
  bool ends = false;
  for (WAVEHDR* h : d.queue) ends = ends || d.refills.count(h) == 0;
  if (!ends) return 0;
  const WAVEHDR* h = d.queue.front();
  bool looped = (h->dwFlags & WHDR_BEGINLOOP) && (h->dwFlags & WHDR_ENDLOOP);
  DWORD loops = looped ? std::max<DWORD>(h->dwLoops, 1) : 1;
  if (loops == 0xFFFFFFFFu) return 0;  // plays until reset
  return msUntilDue(d, static_cast<std::uint64_t>(loops - d.passes) * h->dwBufferLength - d.offset, now);
}

// Lock held, on the real clock. How long the platform thread may sleep before it pumps the devices
// that wait on the clock again; INFINITE when none does. Sound that goes nowhere is seen by nobody
// until a buffer (or a pass of its loop) has played through, so those devices wake it only then; every
// other kind of device is pumped in small steps, as its sound reaches a file or memory while it plays.
DWORD msUntilNextPump(const Platform& p, DWORD now) {
  DWORD wait = INFINITE;
  for (auto& [handle, d] : p.devices) {
    if (!waitsOnClock(p, *d)) continue;
    if (!d->output || d->outKind != OutKind::Nowhere) return kFollowStepMs;
    wait = std::min(wait, msUntilDue(*d, d->queue.front()->dwBufferLength - d->offset, now));
  }
  return wait;
}

void deliver(const Delivery& dl) {
  const Device& d = *dl.device;
  if (d.callbackKind == CALLBACK_FUNCTION) {
    auto param = reinterpret_cast<DWORD_PTR>(dl.header);
    if (d.output)
      reinterpret_cast<WAVEOUTPROC>(d.callback)(reinterpret_cast<HWAVEOUT>(d.handle), dl.message, d.instance, param, 0);
    else
      reinterpret_cast<WAVEINPROC>(d.callback)(reinterpret_cast<HWAVEIN>(d.handle), dl.message, d.instance, param, 0);
  } else if (d.callbackKind == CALLBACK_WINDOW) {
    PostMessage(reinterpret_cast<HWND>(d.callback), dl.message, static_cast<WPARAM>(d.handle),
                reinterpret_cast<LPARAM>(dl.header));
  }
}

// Lock held, on the platform thread. Takes SDL2's word of sound devices: an output whose device went away
// plays on the clock into nothing (what SDL2 still asks of that device gets silence), and once a device
// is added each such output opens it and is heard again. SDL2's devices are closed and opened with the
// lock let go (SDL2's audio thread takes it); an output closed meanwhile keeps no device.
void followSoundDevices(Platform& p, std::unique_lock<std::mutex>& lock) {
  std::vector<std::uint32_t> removed;
  removed.swap(p.sdlRemoved);
  const bool added = p.sdlAdded;
  p.sdlAdded = false;
  std::vector<std::uint32_t> gone;
  for (std::uint32_t id : removed)
    for (auto& [handle, d] : p.devices)
      if (d->output && d->sdl == id) {
        gone.push_back(d->sdl);
        d->sdl = 0;
        d->lost = true;
        d->outKind = OutKind::Nowhere;
        restartPace(p, *d);
      }
  if (!gone.empty() && p.lostReason.empty()) {
    p.lostReason = "the sound device went away (SDL2 reports it removed)";
    std::fprintf(stderr, "wave: %s: sound is off until a sound device comes back\n", p.lostReason.c_str());
  }
  std::vector<std::shared_ptr<Device>> waiting;
  if (added)
    for (auto& [handle, d] : p.devices)
      if (d->lost) waiting.push_back(d);
  lock.unlock();
  for (std::uint32_t id : gone) closeSdl(id);
  std::vector<std::pair<std::shared_ptr<Device>, std::uint32_t>> opened;
  for (const auto& d : waiting) {
    std::string error;
    if (std::uint32_t id = openSdl(*d, &error)) opened.emplace_back(d, id);
  }
  lock.lock();
  std::vector<std::uint32_t> unused;
  for (auto& [d, id] : opened) {
    if (p.devices.count(d->handle) == 0) {
      unused.push_back(id);  // closed meanwhile
      continue;
    }
    d->sdl = id;
    d->lost = false;
    d->outKind = OutKind::Sdl;
  }
  bool anyLost = false;
  for (auto& [handle, d] : p.devices) anyLost = anyLost || d->lost;
  if (!anyLost && !p.lostReason.empty() && (added || !opened.empty())) {
    p.lostReason.clear();
    std::fprintf(stderr, "wave: a sound device came back: sound plays on it\n");
  }
  if (!unused.empty()) {
    lock.unlock();
    for (std::uint32_t id : unused) closeSdl(id);
    lock.lock();
  }
}

DWORD WINAPI platformThread(LPVOID parameter) {
  Platform& p = *static_cast<Platform*>(parameter);
  std::unique_lock<std::mutex> lock(p.m);
  // At the fast pace an output that its owner fills again as each buffer comes back never runs dry,
  // so a move of the clock is settled once the buffers that had come back when the devices reached
  // its time are handed over, not when no buffer is left to hand over.
  std::uint64_t settling = 0;
  std::uint64_t settleAfter = 0;
  for (;;) {
    if (!p.sdlRemoved.empty() || p.sdlAdded) followSoundDevices(p, lock);
    std::uint64_t moves = p.clockMoves;  // read before the clock: its time is at least that move's
    bool manual = orv::ui::clockIsManual();
    bool fast = p.pace == Pace::Fast;
    DWORD now = orv::ui::clockNow();
    bool behind = false;
    if (manual) {
      DWORD target = followTarget(p);
      bool clocked = false;
      for (auto& [handle, d] : p.devices) clocked = clocked || waitsOnClock(p, *d);
      // Waiting for the deliveries keeps a device that waits on the clock from outrunning its owner;
      // at the fast pace with none waiting there is nothing to keep.
      if (p.deliveries.empty() || (fast && !clocked)) p.soundNow += std::min<DWORD>(target - p.soundNow, kFollowStepMs);
      now = p.soundNow;
      behind = now != target;
    }
    for (auto& [handle, d] : p.devices) {
      if (d->output) pumpOutput(p, d, now);
      else pumpInput(p, d, now);
    }
    if (fast && !behind && settling < moves && p.clockMovesSettled < moves) {
      settling = moves;
      settleAfter = p.queued;
    }
    if (settling > p.clockMovesSettled && p.delivered >= settleAfter) {
      p.clockMovesSettled = settling;
      p.cv.notify_all();
    }
    if (!p.deliveries.empty()) {
      Delivery dl = std::move(p.deliveries.front());
      p.deliveries.pop_front();
      if (dl.header) {
        dl.header->dwFlags = (dl.header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
      }
      lock.unlock();
      deliver(dl);
      dl.device.reset();
      lock.lock();
      ++p.delivered;
      p.cv.notify_all();
      continue;
    }
    if (behind) continue;
    if (p.clockMovesSettled < moves) {
      p.clockMovesSettled = moves;
      p.cv.notify_all();
    }
    p.wake = false;
    const DWORD pump = manual ? INFINITE : msUntilNextPump(p, now);
    if (pump != INFINITE) p.cv.wait_for(lock, std::chrono::milliseconds(pump), [&] { return p.wake; });
    else p.cv.wait(lock, [&] { return p.wake; });
  }
  return 0;
}

// --- Opening and finding devices ----------------------------------------------------------------

bool formatOk(const WAVEFORMATEX& f) {
  return f.wFormatTag == WAVE_FORMAT_PCM && (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) &&
         (f.nChannels == 1 || f.nChannels == 2) && f.nSamplesPerSec >= 1000 && f.nSamplesPerSec <= 192000 &&
         f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8;
}

bool idInUse(const Platform& p, bool output, UINT id) {
  for (auto& [handle, d] : p.devices)
    if (d->output == output && d->id == id) return true;
  return false;
}

// The microphone's samples in a device's format: channels mixed or copied, rate by linear steps.
std::vector<BYTE> convert(const WavData& w, const WAVEFORMATEX& f) {
  if (w.channels == f.nChannels && w.rate == f.nSamplesPerSec && f.wBitsPerSample == 16) return w.data;
  std::size_t frames = w.data.size() / (2u * w.channels);
  auto sample = [&](std::size_t frame, int channel) {
    std::size_t at = (frame * w.channels + std::min<int>(channel, w.channels - 1)) * 2;
    return static_cast<int>(static_cast<std::int16_t>(w.data[at] | (w.data[at + 1] << 8)));
  };
  std::size_t outFrames = static_cast<std::size_t>(static_cast<std::uint64_t>(frames) * f.nSamplesPerSec / w.rate);
  std::vector<BYTE> out;
  out.reserve(outFrames * f.nBlockAlign);
  for (std::size_t i = 0; i < outFrames; ++i) {
    std::uint64_t pos = static_cast<std::uint64_t>(i) * w.rate * 256 / f.nSamplesPerSec;
    std::size_t a = static_cast<std::size_t>(pos >> 8), b = std::min(a + 1, frames - 1);
    int frac = static_cast<int>(pos & 255);
    for (int c = 0; c < f.nChannels; ++c) {
      auto at = [&](std::size_t fr) {
        return (w.channels == 2 && f.nChannels == 1) ? (sample(fr, 0) + sample(fr, 1)) / 2 : sample(fr, c);
      };
      int v = (at(a) * (256 - frac) + at(b) * frac) / 256;
      if (f.wBitsPerSample == 16) {
        out.push_back(static_cast<BYTE>(v & 0xFF));
        out.push_back(static_cast<BYTE>((v >> 8) & 0xFF));
      } else {
        out.push_back(static_cast<BYTE>((v >> 8) + 128));
      }
    }
  }
  return out;
}

std::string filePath(const std::string& base, UINT id) {
  if (id == 0) return base;
  std::size_t dot = base.rfind('.');
  std::size_t slash = base.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = base.size();
  return base.substr(0, dot) + "-" + std::to_string(id) + base.substr(dot);
}

bool sameFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
  return a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec && a.wBitsPerSample == b.wBitsPerSample;
}

// Maps the header of an open WAV file (left unmapped, and written with write calls, where that fails).
void mapHeader(Device& d) {
  void* at = mmap(nullptr, kWavHeaderBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fileno(d.file), 0);
  d.header = at == MAP_FAILED ? nullptr : static_cast<BYTE*>(at);
}

void closeFile(Device& d) {
  if (d.header) munmap(d.header, kWavHeaderBytes);
  d.header = nullptr;
  if (d.file) std::fclose(d.file);
  d.file = nullptr;
}

// Lock held. Opens the WAV file of an output device: appending to what an earlier open of the same
// device and format wrote when the file is still as it left it, else starting it again.
// The WAV file of an output device, opened for reading and writing with `flags`; never through a
// symbolic link at its name (ELOOP).
std::FILE* openWavOutput(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "r+b");
  if (!file) {
    const int cause = errno;
    ::close(fd);
    errno = cause;
  }
  return file;
}

void openFileTrack(Platform& p, Device& d) {
  FileTrack& t = p.files[d.id];
  std::string path = filePath(p.outPath, d.id);
  if (t.path == path && sameFormat(t.format, d.format)) {
    d.file = openWavOutput(path, O_RDWR);
    if (d.file &&
        (std::fseek(d.file, 0, SEEK_END) != 0 || std::ftell(d.file) != static_cast<long>(kWavHeaderBytes + t.bytes))) {
      std::fclose(d.file);
      d.file = nullptr;
    }
    if (d.file) {
      mapHeader(d);
      return;
    }
  }
  // A file that could not be made is said once, with its cause, and not again while later opens meet the
  // same refusal (every sound the program plays opens a device).
  const int refusedBefore = t.path == path ? t.refused : 0;
  t = FileTrack{path, d.format, 0};
  d.file = openWavOutput(path, O_RDWR | O_CREAT | O_TRUNC);
  if (!d.file) {
    t.refused = errno ? errno : EIO;
    if (t.refused != refusedBefore)
      std::fprintf(
          stderr, "wave: cannot write %s: %s\n", orv::base::shownText(path).c_str(),
          t.refused == ELOOP ? "it is a symbolic link, which is never written through" : std::strerror(t.refused));
    return;
  }
  std::vector<BYTE> h = wavHeader(d.format.nChannels, d.format.nSamplesPerSec, d.format.wBitsPerSample, 0);
  std::fwrite(h.data(), 1, h.size(), d.file);
  std::fflush(d.file);
  mapHeader(d);
}

MMRESULT openDevice(bool output, std::uintptr_t* handleOut, UINT id, const WAVEFORMATEX* format, DWORD_PTR callback,
                    DWORD_PTR instance, DWORD flags) {
  Platform& p = P();
  if (!handleOut || !format) return MMSYSERR_INVALPARAM;
  DWORD kind = flags & CALLBACK_TYPEMASK;
  if (kind != CALLBACK_NULL && kind != CALLBACK_WINDOW && kind != CALLBACK_FUNCTION) return MMSYSERR_INVALFLAG;
  if (kind != CALLBACK_NULL && callback == 0) return MMSYSERR_INVALPARAM;
  if (!formatOk(*format)) return WAVERR_BADFORMAT;

  if (!p.threadRefused.empty()) return MMSYSERR_NOMEM;  // nothing would serve it
  auto d = std::make_shared<Device>();
  std::unique_lock<std::mutex> lock(p.m);
  UINT count = output ? p.outputs : p.inputs;
  if (id == WAVE_MAPPER) {
    if (count == 0) return MMSYSERR_BADDEVICEID;
    UINT found = count;
    for (UINT i = count; i-- > 0;)
      if (!idInUse(p, output, i)) {
        found = i;
        break;
      }
    if (found == count) return MMSYSERR_ALLOCATED;
    id = found;
  } else if (id >= count) {
    return MMSYSERR_BADDEVICEID;
  } else if (idInUse(p, output, id)) {
    return MMSYSERR_ALLOCATED;
  }
  d->output = output;
  d->id = id;
  d->handle = p.nextHandle++;
  d->format = *format;
  d->format.nAvgBytesPerSec = format->nSamplesPerSec * format->nBlockAlign;
  d->callbackKind = kind;
  d->callback = callback;
  d->instance = instance;
  d->outKind = p.outKind;
  d->inKind = p.inKind;
  if (output && d->outKind == OutKind::File) openFileTrack(p, *d);
  if (output && d->outKind == OutKind::Memory) p.memory[id].format = d->format;
  if (!output && d->inKind == InKind::File) {
    d->source = convert(p.mic, d->format);
    std::uint64_t from = p.micPlays == MicPlays::Once ? p.micHeardMs * bytesPerSecond(d->format) / 1000 : 0;
    from -= from % blockOf(d->format);
    d->sourcePos = static_cast<std::size_t>(std::min<std::uint64_t>(from, d->source.size()));
  }
  p.devices[d->handle] = d;

  bool sdl = output ? d->outKind == OutKind::Sdl : d->inKind == InKind::Sdl;
  if (sdl && output && !p.lostReason.empty()) {
    // The sound device is away: this output waits for it with the others.
    d->lost = true;
    d->outKind = OutKind::Nowhere;
    sdl = false;
  }
  if (sdl) {
    lock.unlock();  // SDL's audio thread takes our lock in its callback
    std::string error;
    std::uint32_t sdlId = openSdl(*d, &error);
    lock.lock();
    d->sdl = sdlId;
    if (!sdlId) {
      // Said once a run: later opens do not try the device again (each try would fail the same way).
      if (output) {
        d->outKind = OutKind::Nowhere;
        if (p.outKind == OutKind::Sdl) {
          std::fprintf(stderr, "no audio device: sound is off (%s)\n", orv::base::shownText(error).c_str());
          p.outKind = OutKind::Nowhere;
        }
      } else {
        d->inKind = InKind::Silence;
        if (p.inKind == InKind::Sdl) {
          p.captureProblem = error;
          p.inKind = InKind::Silence;
        }
      }
    }
  }
  *handleOut = d->handle;
  enqueue(p, d, output ? WOM_OPEN : WIM_OPEN, nullptr);
  return MMSYSERR_NOERROR;
}

std::shared_ptr<Device> find(Platform& p, std::uintptr_t handle, bool output) {
  auto it = p.devices.find(handle);
  if (it == p.devices.end() || it->second->output != output) return nullptr;
  return it->second;
}

MMRESULT closeDevice(bool output, std::uintptr_t handle) {
  Platform& p = P();
  std::unique_lock<std::mutex> lock(p.m);
  auto d = find(p, handle, output);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (!d->queue.empty()) return WAVERR_STILLPLAYING;
  p.devices.erase(handle);
  closeFile(*d);
  std::uint64_t seq = enqueue(p, d, output ? WOM_CLOSE : WIM_CLOSE, nullptr);
  if (d->sdl) {
    lock.unlock();
    closeSdl(d->sdl);
    lock.lock();
  }
  waitDelivered(p, lock, seq);
  return MMSYSERR_NOERROR;
}

MMRESULT prepare(bool output, std::uintptr_t handle, WAVEHDR* h, UINT size, bool prepare) {
  Platform& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  if (!find(p, handle, output)) return MMSYSERR_INVALHANDLE;
  if (!h || size < sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
  if (h->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  if (prepare) h->dwFlags |= WHDR_PREPARED;
  else h->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT queueBuffer(bool output, std::uintptr_t handle, WAVEHDR* h, UINT size) {
  Platform& p = P();
  std::unique_lock<std::mutex> lock(p.m);
  auto d = find(p, handle, output);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (!h || size < sizeof(WAVEHDR) || (!h->lpData && h->dwBufferLength > 0)) return MMSYSERR_INVALPARAM;
  if (!(h->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (h->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  h->dwFlags = (h->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
  if (!output) h->dwBytesRecorded = 0;
  if (output && onPlatformThread(p)) d->refills.insert(h);
  else d->refills.erase(h);
  // Sound queued to an output that ran dry while the manual clock stood still goes on where the last
  // buffer ended, as if it had come in time: how fast its owner made it must not open a gap.
  if (d->queue.empty() && !(output && d->ranDry && soundTime(p) == d->ranDryAt)) restartPace(p, *d);
  d->ranDry = false;
  d->queue.push_back(h);
  p.wake = true;
  lock.unlock();
  // Woken after the lock is let go, so that the platform thread does not wake only to wait for it.
  p.cv.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT submit(bool output, std::uintptr_t handle, WAVEHDR* h, UINT size) {
  MMRESULT r = queueBuffer(output, handle, h, size);
  if (r == MMSYSERR_NOERROR && output) orv::ui::clockDemandChanged();
  return r;
}

// Returns the queued buffers (all, or only a partly filled first one) and waits until their
// callbacks have run.
MMRESULT giveBack(bool output, std::uintptr_t handle, bool all, bool stop) {
  Platform& p = P();
  std::unique_lock<std::mutex> lock(p.m);
  auto d = find(p, handle, output);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (stop) d->started = false;
  if (output) {
    d->paused = false;
    d->holding = false;
    d->offset = 0;
    d->passes = 0;
  }
  std::uint64_t seq = p.queued;
  if (!all) {
    if (!d->queue.empty() && d->queue.front()->dwBytesRecorded > 0) {
      WAVEHDR* h = d->queue.front();
      d->queue.pop_front();
      bufferDone(p, d, h);
      seq = p.queued;
    }
  } else {
    while (!d->queue.empty()) {
      WAVEHDR* h = d->queue.front();
      d->queue.pop_front();
      bufferDone(p, d, h);
    }
    seq = p.queued;
  }
  waitDelivered(p, lock, seq);
  return MMSYSERR_NOERROR;
}

// Runs fn on the device under the lock; fn answers whether it changed what the platform thread does
// (only then is the thread woken and the clock told).
template <class Fn>
MMRESULT withDevice(bool output, std::uintptr_t handle, Fn fn) {
  Platform& p = P();
  bool changed;
  {
    std::lock_guard<std::mutex> lock(p.m);
    auto d = find(p, handle, output);
    if (!d) return MMSYSERR_INVALHANDLE;
    changed = fn(p, *d);
    if (changed) p.wake = true;
  }
  if (changed) {
    p.cv.notify_all();
    orv::ui::clockDemandChanged();  // a restarted output may need the clock again
  }
  return MMSYSERR_NOERROR;
}

std::uintptr_t H(HWAVEOUT h) { return reinterpret_cast<std::uintptr_t>(h); }
std::uintptr_t H(HWAVEIN h) { return reinterpret_cast<std::uintptr_t>(h); }

void fillName(WCHAR* to, const char* from) {
  int i = 0;
  for (; from[i] && i < 31; ++i) to[i] = static_cast<WCHAR>(from[i]);
  to[i] = 0;
}

}  // namespace

// --- Host side ----------------------------------------------------------------------------------

void useMemoryOutput() {
  Platform& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  p.outKind = OutKind::Memory;
}

int wavFileFailure() {
  Platform& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  for (const auto& [id, t] : p.files)
    if (t.failure != 0) return t.failure;
  return 0;
}

void useWavFileOutput(const std::string& path) {
  Platform& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  p.outKind = OutKind::File;
  p.outPath = path;
}

void sdlOutputRemoved(std::uint32_t id) {
  Platform& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  p.sdlRemoved.push_back(id);
  notify(p);
}

void sdlOutputAdded() {
  Platform& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  p.sdlAdded = true;
  notify(p);
}

std::string outputLost(HWAVEOUT device) {
  Platform& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  auto d = find(p, H(device), true);
  return d && d->lost ? p.lostReason : std::string();
}

bool useSdlOutput(std::string* error) {
  if (!startSdlAudio(error)) return false;
  Platform& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  p.outKind = OutKind::Sdl;
  return true;
}

namespace {
// Lock held. Up to the moment the microphone changes, the open inputs hear what they heard: what is due
// until then is recorded before the new sound takes its place (the platform thread may be behind).
void hearUpToNow(Platform& p) {
  if (p.pace != Pace::RealTime) return;
  for (auto& [handle, d] : p.devices)
    if (!d->output && d->inKind != InKind::Sdl) pumpInput(p, d, soundTime(p));
}

// Open inputs take the new microphone from now on. One that records from the sound card leaves it: a
// script's microphone stands in for the person in front of the window, so it wins over the card while
// the script runs. The card is closed after the lock is let go (SDL's audio thread takes it), with its
// device kept until then (the card's callback reads it).
void switchOpenInputs(Platform& p, std::unique_lock<std::mutex>& lock, const DWORD* scriptNow = nullptr) {
  std::vector<std::pair<std::shared_ptr<Device>, std::uint32_t>> cards;
  for (auto& [handle, d] : p.devices) {
    if (d->output) continue;
    if (d->inKind == InKind::Sdl) {
      if (d->sdl) cards.emplace_back(d, d->sdl);
      d->sdl = 0;
      // The card moved its sound itself; from now on the clock does, or the script's own time.
      restartPace(p, *d);
      d->scriptStarted = d->scriptStarted && orv::ui::scriptTime(&d->scriptStart);
    }
    d->inKind = p.inKind;
    d->source = p.inKind == InKind::File ? convert(p.mic, d->format) : std::vector<BYTE>{};
    d->sourcePos = 0;
    d->quietFirst = 0;
    if (scriptNow && d->scriptStarted && d->started && d->inKind == InKind::File && p.pace == Pace::RealTime &&
        !orv::ui::clockIsManual())
      placeRecording(*d, *scriptNow);
  }
  notify(p);
  lock.unlock();
  for (auto& [device, card] : cards) closeSdl(card);
}
}  // namespace

void useSilenceInput() {
  Platform& p = P();
  std::unique_lock<std::mutex> lock(p.m);
  hearUpToNow(p);
  p.inKind = InKind::Silence;
  p.captureProblem.clear();
  switchOpenInputs(p, lock);
}

bool useWavFileInput(const std::string& path, std::string* error, MicPlays plays) {
  WavData wav;
  if (!readWav(path, &wav, error)) return false;
  DWORD scriptNow = 0;
  const bool scripted = orv::ui::scriptTime(&scriptNow);
  Platform& p = P();
  std::unique_lock<std::mutex> lock(p.m);
  hearUpToNow(p);
  p.inKind = InKind::File;
  p.captureProblem.clear();
  p.mic = std::move(wav);
  p.micHeardMs = 0;
  p.micPlays = plays;
  switchOpenInputs(p, lock, scripted ? &scriptNow : nullptr);
  return true;
}

bool useSdlInput(std::string* error) {
  if (!startSdlAudio(error)) return false;
  Platform& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  p.inKind = InKind::Sdl;
  p.captureProblem.clear();
  return true;
}

std::string captureProblem() {
  Platform& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  return p.captureProblem;
}

void setPace(Pace pace) {
  Platform& p = P();
  {
    std::lock_guard<std::mutex> lock(p.m);
    p.pace = pace;
    notify(p);
  }
  orv::ui::clockDemandChanged();
}

DWORD clockDemand() {
  Platform& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  if (!orv::ui::clockIsManual()) return 0;
  DWORD now = orv::ui::clockNow();
  DWORD need = 0;
  for (auto& [handle, d] : p.devices) {
    DWORD n = msUntilPlayed(p, *d, now);
    if (n > 0 && (need == 0 || n < need)) need = n;
  }
  return need;
}

Pace pace() {
  Platform& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  return p.pace;
}

void setDeviceCounts(UINT outputs, UINT inputs) {
  Platform& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  if (!p.devices.empty()) return;
  p.outputs = outputs;
  p.inputs = inputs;
  p.volumes.resize(outputs, 0xFFFFFFFFu);
}

std::vector<BYTE> memoryOutput(UINT deviceId) {
  Platform& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  auto it = p.memory.find(deviceId);
  return it == p.memory.end() ? std::vector<BYTE>{} : it->second.bytes;
}

WAVEFORMATEX memoryOutputFormat(UINT deviceId) {
  Platform& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  auto it = p.memory.find(deviceId);
  return it == p.memory.end() ? WAVEFORMATEX{} : it->second.format;
}

void clearMemoryOutput() {
  Platform& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  for (auto& [id, track] : p.memory) track.bytes.clear();
}

DWORD platformThreadId() { return P().threadId; }

DWORD driverInputGain() {
  Platform& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  return p.gain;
}

DWORD driverRecordingSetting() {
  Platform& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  return p.recordingSetting;
}

void setDriverValues(DWORD gain, DWORD recordingSetting) {
  Platform& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  p.gain = std::min<DWORD>(gain, 127);
  p.recordingSetting = recordingSetting;
}

}  // namespace orv::wave

using namespace orv::wave;

// --- Output -------------------------------------------------------------------------------------

UINT waveOutGetNumDevs() {
  Platform& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  return p.outputs;
}

MMRESULT waveOutGetDevCaps(UINT_PTR deviceId, LPWAVEOUTCAPS caps, UINT size) {
  Platform& p = P();
  if (!caps || size < sizeof(WAVEOUTCAPS)) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> lock(p.m);
  if (p.outputs == 0 || (deviceId != WAVE_MAPPER && deviceId >= p.outputs)) return MMSYSERR_BADDEVICEID;
  *caps = WAVEOUTCAPS{};
  caps->wMid = 1;
  caps->wPid = 1;
  caps->vDriverVersion = 0x0100;
  fillName(caps->szPname, "Wave output");
  caps->dwFormats = 0xFFF;  // every rate, channel count and sample size of the table
  caps->wChannels = 2;
  caps->dwSupport = WAVECAPS_VOLUME | WAVECAPS_LRVOLUME;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutOpen(LPHWAVEOUT device, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback, DWORD_PTR instance,
                     DWORD flags) {
  std::uintptr_t handle = 0;
  MMRESULT r = openDevice(true, device ? &handle : nullptr, deviceId, format, callback, instance, flags);
  if (r == MMSYSERR_NOERROR) *device = reinterpret_cast<HWAVEOUT>(handle);
  return r;
}

MMRESULT waveOutClose(HWAVEOUT device) { return closeDevice(true, H(device)); }
MMRESULT waveOutPrepareHeader(HWAVEOUT device, LPWAVEHDR header, UINT size) {
  return prepare(true, H(device), header, size, true);
}
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, LPWAVEHDR header, UINT size) {
  return prepare(true, H(device), header, size, false);
}
MMRESULT waveOutWrite(HWAVEOUT device, LPWAVEHDR header, UINT size) { return submit(true, H(device), header, size); }

MMRESULT waveOutPause(HWAVEOUT device) {
  return withDevice(true, H(device), [](Platform&, Device& d) {
    d.paused = true;
    return true;
  });
}

// A restart of an output that is not paused (a player starts its device again for each buffer it
// queues while the device stands empty) changes nothing.
MMRESULT waveOutRestart(HWAVEOUT device) {
  return withDevice(true, H(device), [](Platform& p, Device& d) {
    if (!d.paused) return false;
    restartPace(p, d);
    d.paused = false;
    return true;
  });
}

MMRESULT waveOutReset(HWAVEOUT device) { return giveBack(true, H(device), true, false); }

MMRESULT waveOutGetID(HWAVEOUT device, UINT* deviceId) {
  if (!deviceId) return MMSYSERR_INVALPARAM;
  return withDevice(true, H(device), [&](Platform&, Device& d) {
    *deviceId = d.id;
    return false;
  });
}

namespace {
// An open handle's device id, or a device id given in place of a handle.
bool volumeSlot(Platform& p, HWAVEOUT device, UINT* id) {
  if (auto d = find(p, H(device), true)) {
    *id = d->id;
    return true;
  }
  if (H(device) < p.outputs) {
    *id = static_cast<UINT>(H(device));
    return true;
  }
  return false;
}
}  // namespace

MMRESULT waveOutSetVolume(HWAVEOUT device, DWORD volume) {
  Platform& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  UINT id;
  if (!volumeSlot(p, device, &id)) return MMSYSERR_INVALHANDLE;
  p.volumes[id] = volume;
  return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetVolume(HWAVEOUT device, LPDWORD volume) {
  if (!volume) return MMSYSERR_INVALPARAM;
  Platform& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  UINT id;
  if (!volumeSlot(p, device, &id)) return MMSYSERR_INVALHANDLE;
  *volume = p.volumes[id];
  return MMSYSERR_NOERROR;
}

// --- Input --------------------------------------------------------------------------------------

UINT waveInGetNumDevs() {
  Platform& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  return p.inputs;
}

MMRESULT waveInGetDevCaps(UINT_PTR deviceId, LPWAVEINCAPS caps, UINT size) {
  Platform& p = P();
  if (!caps || size < sizeof(WAVEINCAPS)) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> lock(p.m);
  if (p.inputs == 0 || (deviceId != WAVE_MAPPER && deviceId >= p.inputs)) return MMSYSERR_BADDEVICEID;
  *caps = WAVEINCAPS{};
  caps->wMid = 1;
  caps->wPid = 2;
  caps->vDriverVersion = 0x0100;
  fillName(caps->szPname, "Wave input");
  caps->dwFormats = 0xFFF;
  caps->wChannels = 2;
  return MMSYSERR_NOERROR;
}

MMRESULT waveInOpen(LPHWAVEIN device, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback, DWORD_PTR instance,
                    DWORD flags) {
  std::uintptr_t handle = 0;
  MMRESULT r = openDevice(false, device ? &handle : nullptr, deviceId, format, callback, instance, flags);
  if (r == MMSYSERR_NOERROR) *device = reinterpret_cast<HWAVEIN>(handle);
  return r;
}

MMRESULT waveInClose(HWAVEIN device) { return closeDevice(false, H(device)); }
MMRESULT waveInPrepareHeader(HWAVEIN device, LPWAVEHDR header, UINT size) {
  return prepare(false, H(device), header, size, true);
}
MMRESULT waveInUnprepareHeader(HWAVEIN device, LPWAVEHDR header, UINT size) {
  return prepare(false, H(device), header, size, false);
}
MMRESULT waveInAddBuffer(HWAVEIN device, LPWAVEHDR header, UINT size) { return submit(false, H(device), header, size); }

MMRESULT waveInStart(HWAVEIN device) {
  DWORD scriptNow = 0;
  const bool scripted = orv::ui::scriptTime(&scriptNow);
  return withDevice(false, H(device), [&](Platform& p, Device& d) {
    if (d.started) return false;
    restartPace(p, d);
    d.started = true;
    d.scriptStarted = scripted;
    d.scriptStart = scriptNow;
    return true;
  });
}

MMRESULT waveInStop(HWAVEIN device) { return giveBack(false, H(device), false, true); }
MMRESULT waveInReset(HWAVEIN device) { return giveBack(false, H(device), true, true); }

MMRESULT waveInGetID(HWAVEIN device, UINT* deviceId) {
  if (!deviceId) return MMSYSERR_INVALPARAM;
  return withDevice(false, H(device), [&](Platform&, Device& d) {
    *deviceId = d.id;
    return false;
  });
}
