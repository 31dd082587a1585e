// The player's audio over the audio layer: one recording device whose buffers feed the recognizer,
// and one playback device that plays a block of samples and returns when it has been heard. Every
// operation waits (at most 3000 ms) for the device to report the state it asked for.
#pragma once

#include <cstdint>
#include <functional>

#include "miravel/recognizer/esr.h"

constexpr int kAudioOk = 100;
constexpr int kAudioFailed = 101;    // an audio-layer call, a wait, or an unexpected device state
constexpr int kAudioNoDevice = 102;  // no device of a needed kind
constexpr int kAudioNoMemory = 103;

// User data of the recognizer's audio callback: where recorded samples are also copied (none: null).
struct AudioGlueRecord {
  void* captureBuffer = nullptr;
  std::uint32_t captureSize = 0;
};

// Where failures are written (one formatted line each); none by default.
void AudioSetLog(std::function<void(const char* line)> log);

int AudioInit(std::uint32_t engine);
int AudioUninit();
int AudioOpenRec();
int AudioStartRec(void* captureBuffer, std::uint32_t captureSize);
int AudioStopRec(std::uint32_t* bytesCaptured);
int AudioCloseRec();
int AudioOpenPlay();
int AudioPlay(const void* samples, std::uint32_t bytes);
int AudioClosePlay();
// Capture buffers now allocated (ten while the recorder is open, none after it closed).
int AudioCaptureBuffersHeld();
// Milliseconds of the microphone's sound of the latest recording that the recognizer's queue could not take
// (it fell behind the microphone): what it heard lacks them.
std::uint32_t AudioSoundLostMs();

// The recognizer's audio callback: state 0 opens and starts recording, state 1 stops and closes it.
void AppEsrAudioCB(std::uint32_t engine, std::uint32_t state, void* userData);
