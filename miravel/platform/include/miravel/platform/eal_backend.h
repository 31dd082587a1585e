// The wave back end under the audio devices: the only contact with the platform's wave audio.
// Results are audio-layer codes (0, 2002, 2006, 2017, 2030, 2018 ...); the device operations turn
// other failures into their own codes.
#pragma once

#include <cstdint>
#include <string>

#include "miravel/platform/eal.h"

// How a back end reports a finished buffer of a device: event 3 the buffer is done (bytes done and
// completion status already set), event 4 the platform failed to release it (code: the failure).
class EalCompletion {
 public:
  virtual ~EalCompletion() = default;
  virtual void Complete(int event, EALBufInfo* buffer, std::int32_t code) = 0;
};

class EalWaveBackEnd {
 public:
  virtual ~EalWaveBackEnd() = default;
  // Starts and stops the layer's use of the platform. Start: 0, 2003 without any wave device, 2018.
  virtual std::int32_t Start() = 0;
  virtual std::int32_t Stop() = 0;
  virtual std::uint32_t DeviceCount(std::uint32_t kind) = 0;
  // Fills the record for the bits of the mask (bits 1 and 2 are cleared by the caller).
  virtual std::int32_t Capabilities(std::uint32_t index, std::uint32_t kind, std::uint32_t mask, EalDevCaps* caps) = 0;
  // Opens the platform device; finished buffers are reported through the completion, possibly on
  // another thread. *platform receives the back end's record of the open device.
  virtual std::int32_t Open(std::uint32_t index, std::uint32_t kind, const EALAudioFormat& format,
                            EalCompletion* completion, void** platform) = 0;
  virtual std::int32_t Close(void* platform) = 0;
  // Hands a buffer over (a player plays it, a recorder fills it; the recorder's input is started).
  virtual std::int32_t Submit(void* platform, EALBufInfo* buffer) = 0;
  virtual std::int32_t Restart(void* platform) = 0;
  // Pauses a player, stops a recorder; returns when the buffers reported so far are handed back.
  virtual std::int32_t Pause(void* platform) = 0;
  // Cancels every buffer at the platform; each comes back through the completion before it returns.
  virtual std::int32_t Reset(void* platform) = 0;
  virtual std::int32_t SetVolume(void* platform, std::uint32_t volume) = 0;
};

// The back end the layer uses from the next ealOpen on; null (the default) is the back end over the
// platform's wave audio (compat/wave) and its "WAV1:" driver.
void ealSetWaveBackEnd(EalWaveBackEnd* backEnd);

// Why the recorders of the platform's wave audio record silence where the sound card's microphone was to
// be heard, in the system's words; empty while none is known (orv::wave::captureProblem).
std::string ealCaptureProblem();
