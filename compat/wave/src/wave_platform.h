// The wave platform's shared state: the open devices, where their sound goes and comes from, and the
// SDL2 face that moves sound on SDL's own audio threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "compat/wave/wave.h"
#include "wave_internal.h"

namespace orv::wave {

enum class OutKind { Memory, File, Sdl, Nowhere };
enum class InKind { Silence, File, Sdl };

// What the WAV file of an output device holds, so that a later open with the same format appends.
struct FileTrack {
  std::string path;
  WAVEFORMATEX format{};
  DWORD bytes = 0;
  bool full = false;  // it holds as much sound as a WAV file can, and has said so
  int failure = 0;    // the write that failed (an errno value): the file keeps what came before it
  int refused = 0;    // why the file could not be made (an errno value), 0 when it was
};

struct MemoryTrack {
  WAVEFORMATEX format{};
  std::vector<BYTE> bytes;
};

struct Device {
  bool output = true;
  UINT id = 0;
  std::uintptr_t handle = 0;
  WAVEFORMATEX format{};
  DWORD callbackKind = CALLBACK_NULL;
  DWORD_PTR callback = 0;
  DWORD_PTR instance = 0;
  OutKind outKind = OutKind::Memory;
  InKind inKind = InKind::Silence;
  std::uint32_t sdl = 0;      // the SDL2 audio device, when open
  bool lost = false;          // an SDL2 output whose device went away: it plays into nothing until one is back
  std::FILE* file = nullptr;  // the WAV file output, while open
  BYTE* header = nullptr;     // the file's header, mapped: kept true without a write call for each buffer

  std::deque<WAVEHDR*> queue;
  // Output buffers queued again from this device's own completion callbacks (on the platform thread):
  // a stream its owner fills as each buffer comes back, which never ends by itself.
  std::set<WAVEHDR*> refills;
  DWORD offset = 0;  // into the first output buffer
  DWORD passes = 0;  // of the first output buffer's loop
  bool paused = false;
  bool holding = false;     // an endless loop played once at the fast pace
  bool started = false;     // input
  DWORD paceStart = 0;      // clock time from which bytes are due
  std::uint64_t paced = 0;  // bytes moved since paceStart
  bool ranDry = false;      // an output played its last queued byte on the manual clock, at ranDryAt
  DWORD ranDryAt = 0;

  std::vector<BYTE> source;  // microphone samples in this device's format
  std::size_t sourcePos = 0;
  std::uint64_t quietBytes = 0;  // of the microphone's own noise recorded (where nobody speaks)
  // An input started while a script ran records at the pace of the script's own time while it runs, and
  // a script's recording goes where that time puts it: the script's time when the input started, and the
  // quiet still to record before the recording begins.
  bool scriptStarted = false;
  DWORD scriptStart = 0;
  std::uint64_t quietFirst = 0;
};

struct Delivery {
  std::shared_ptr<Device> device;
  UINT message;
  WAVEHDR* header;
};

struct Platform {
  std::mutex m;
  std::condition_variable cv;
  bool wake = false;
  DWORD threadId = 0;
  // Why the platform thread could not be started ("" when it runs): no device opens then, as none
  // could ever be served.
  std::string threadRefused;
  std::deque<Delivery> deliveries;
  std::uint64_t queued = 0;
  std::uint64_t delivered = 0;
  // Moves of the manual clock announced to the thread, and the latest one it has caught up with:
  // every byte due played or recorded and every buffer that came back handed to its owner.
  std::uint64_t clockMoves = 0;
  std::uint64_t clockMovesSettled = 0;
  // On the manual clock, the time the devices have been brought to: a move of the clock is followed
  // in small steps, each step's finished buffers handed back before the next, as if the time had
  // passed (one jump would outrun the few buffers a player keeps queued).
  DWORD soundNow = 0;
  std::map<std::uintptr_t, std::shared_ptr<Device>> devices;
  std::uintptr_t nextHandle = 0x10000;
  UINT outputs = 4;
  UINT inputs = 1;
  std::vector<DWORD> volumes = std::vector<DWORD>(4, 0xFFFFFFFFu);

  OutKind outKind = OutKind::Memory;
  std::string outPath;
  InKind inKind = InKind::Silence;
  // Why the inputs record silence where the window face was to hear the sound card (captureProblem).
  std::string captureProblem;
  // SDL2's reports of sound devices, for the platform thread: the outputs it said were removed, and
  // whether it said that one was added. `lostReason` is why the lost outputs play into nothing.
  std::vector<std::uint32_t> sdlRemoved;
  bool sdlAdded = false;
  std::string lostReason;
  WavData mic;
  // How far into `mic` the inputs have recorded, in its own milliseconds: a sound heard once
  // (MicPlays::Once) is taken up there by an input opened later rather than heard again from the start.
  std::uint64_t micHeardMs = 0;
  MicPlays micPlays = MicPlays::Once;
  Pace pace = Pace::RealTime;
  std::map<UINT, MemoryTrack> memory;
  std::size_t memoryKept = 0;  // the most bytes a device's memory track keeps (keepMemoryOutput)
  std::map<UINT, FileTrack> files;

  DWORD gain = 127;
  DWORD recordingSetting = 1;
};

// The process's one platform (made, with its thread, on first use).
Platform& P();

// Lock held. Takes up to `want` bytes of an output device's queue; finished buffers go to delivery.
std::size_t pullOutput(Platform& p, const std::shared_ptr<Device>& d, BYTE* out, std::size_t want);
// Lock held. Puts recorded bytes into an input device's queue; null data records the quiet of a
// microphone that nobody speaks into: its own faint noise, never digital zero.
std::size_t pushInput(Platform& p, const std::shared_ptr<Device>& d, const BYTE* data, std::size_t n);

// --- The SDL2 face (wave_sdl.cpp) ---
// Starts SDL's audio once per process; false with the reason when it cannot.
bool startSdlAudio(std::string* error);
// Opens and starts an SDL2 device for an open device (called without the platform's lock, which SDL's
// audio thread takes). 0 with the reason when it cannot.
std::uint32_t openSdl(Device& d, std::string* error);
void closeSdl(std::uint32_t id);
// SDL2 said that an output device it opened went away, or that a sound device was added (on whichever
// thread SDL2 says it): noted for the platform thread, which closes, and later opens again, the device of
// each output concerned.
void sdlOutputRemoved(std::uint32_t id);
void sdlOutputAdded();

}  // namespace orv::wave
