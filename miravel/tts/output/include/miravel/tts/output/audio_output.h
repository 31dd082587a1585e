// Where the samples of one audio thread go: an output device type chosen by device number or by a
// file name's extension, with its format, buffer configuration and open state. Device types are
// operation tables; the built-in "dev" (the sound card) and "pcm" (a raw sample file) are registered
// by the first use of the type registry.
#pragma once

#include <cstdint>
#include <cstdio>

namespace miravel::tts {

struct AudioOutput;

struct SampleLimits {
  std::int32_t offset;
  std::int32_t maximum;
};

// Called with an index mark when the device has played everything written before it.
using AudioIndexCallback = void (*)(std::uint32_t mark, std::uintptr_t data);

// One output device type: its name, whether it writes a file (which AudioOutput opens for it), its
// default format and its operations. Unused operations may be null.
struct AudioDeviceDesc {
  const char* name;
  std::uint32_t fileFlag;
  std::uint32_t defaultRate;
  std::uint32_t defaultBits;
  int (*checkFormat)(AudioOutput* out);  // 1 accepted, 0 refused; fills defaults
  int (*open)(AudioOutput* out);         // 1 open, 0 failed
  int (*close)(AudioOutput* out);        // 1 or 0
  void (*sampleLimits)(AudioOutput* out, SampleLimits* limits);
  // Samples are 32-bit words, one sample in the low 16 bits of each. 1 done, 2 try again, 0 failed.
  int (*addSamples)(AudioOutput* out, const SampleLimits* limits, const std::uint32_t* samples, std::uint32_t count);
  int (*spare6)(AudioOutput* out);
  int (*flush)(AudioOutput* out);  // 1 or 0
  std::int32_t (*seek)(AudioOutput* out, std::int32_t samplePosition);
  std::intptr_t (*spare9)(AudioOutput* out, std::intptr_t value);
  std::int32_t (*sampleCount)(AudioOutput* out);
  int (*pause)(AudioOutput* out, int pause);
  int (*reset)(AudioOutput* out);  // 1 or 0
  int (*spare13)(AudioOutput* out);
  void (*setIndexCallback)(AudioOutput* out, AudioIndexCallback callback, std::uintptr_t data);
  int (*insertIndex)(AudioOutput* out, std::uint32_t mark);  // 1 or 0
  int (*service)(AudioOutput* out);                          // 1
};

// The device type registry: at most 20 types, in registration order, "dev" and "pcm" first.
constexpr int kMaxAudioDeviceTypes = 20;
// Registers "dev", then "pcm", once per process: 1, or 0 when either cannot be added. Every function of
// the registry calls it first, so the built-in types never depend on the order of static initialisation.
int audioDeviceRegisterBuiltins();
// 1 added, 0 when 20 types exist already.
int audioDeviceAdd(const AudioDeviceDesc* type);
// The first type whose name equals the text ignoring case; null when none.
const AudioDeviceDesc* audioDeviceFind(const char* name);
const AudioDeviceDesc* audioDeviceFirst();
int audioDeviceCount();

// The 16-bit sample a 32-bit sample word holds. Values beyond 16 bits saturate, so that an overloaded
// sample stays on its side of zero instead of wrapping to the opposite sign.
inline std::int16_t saturatedSample(std::uint32_t word) {
  const auto v = static_cast<std::int32_t>(word);
  return static_cast<std::int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// Operations shared by the types.
void deviceSetIndexCallback(AudioOutput* out, AudioIndexCallback callback, std::uintptr_t data);
int deviceSignalIndexNow(AudioOutput* out, std::uint32_t mark);

struct AudioOutput {
  enum Status : std::uint32_t { kClosed = 0, kOpenOutput = 2, kOpenUpdate = 3 };

  AudioOutput() = default;
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Stores the configuration and selects the type: a name of decimal digits (or none, or empty)
  // selects "dev" by device number, any other name the type its extension names (the first type
  // when none does). Rate, bits and format code come back as the type settled them. 1 accepted,
  // 0 refused (also while open).
  int configure(const char* deviceName, std::uint32_t* rate, std::uint32_t* bits, std::uint32_t* formatCode,
                std::uint32_t bufferCount, std::uint32_t bufferSize, std::uint32_t preRollCount,
                std::uint32_t preRollSize);
  int open();
  int close();
  int write(const std::uint32_t* samples, std::uint32_t count);
  int flush();
  int reset();
  std::uint32_t status() const { return statusWord; }

  // Fields, for the device types.
  char* fileName = nullptr;  // own copy; null when chosen by device number
  std::uint32_t formatCode = 0;
  std::uint32_t deviceNumber = 0;
  const AudioDeviceDesc* type = nullptr;
  std::uint32_t sampleRate = 0;
  std::uint32_t bitsPerSample = 0;
  std::FILE* file = nullptr;
  std::uint32_t statusWord = kClosed;
  AudioIndexCallback indexCallback = nullptr;
  std::uintptr_t indexData = 0;
  void* typeData = nullptr;
  std::uint32_t bufferCount = 0;
  std::uint32_t bufferSize = 0;
  std::uint32_t preRollCount = 0;
  std::uint32_t preRollSize = 0;

 private:
  int store(std::uint32_t& field, std::uint32_t value);
  int check();
};

}  // namespace miravel::tts
