// Wave audio out and in: devices, headers, callbacks, formats, capabilities, volume, PlaySound, and
// the audio driver "WAV1:" reached through DeviceIoControl. Finished buffers and the open and close
// messages are delivered on the platform's own thread (function callbacks run there; window and
// thread callbacks are posted from there).
//
// Behind the devices: outputs to memory (tests read it), a WAV file or SDL2 audio; inputs from a WAV
// file (the script's "mic"), silence or SDL2 capture; a playback clock that runs in real time (on the
// clock of compat/ui, so a test's manual clock drives it) or as fast as buffers are written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "compat/base/types.h"

#define ORV_WAVE_API __attribute__((visibility("default")))

ORV_DECLARE_HANDLE(HWAVEOUT);
ORV_DECLARE_HANDLE(HWAVEIN);
using MMRESULT = UINT;
using LPHWAVEOUT = HWAVEOUT*;
using LPHWAVEIN = HWAVEIN*;

#define MMSYSERR_NOERROR 0
#define MMSYSERR_ERROR 1
#define MMSYSERR_BADDEVICEID 2
#define MMSYSERR_NOTENABLED 3
#define MMSYSERR_ALLOCATED 4
#define MMSYSERR_INVALHANDLE 5
#define MMSYSERR_NODRIVER 6
#define MMSYSERR_NOMEM 7
#define MMSYSERR_NOTSUPPORTED 8
#define MMSYSERR_INVALFLAG 10
#define MMSYSERR_INVALPARAM 11
#define WAVERR_BADFORMAT 32
#define WAVERR_STILLPLAYING 33
#define WAVERR_UNPREPARED 34

#define WAVE_MAPPER (static_cast<UINT>(-1))
#define WAVE_FORMAT_PCM 1
#define WAVE_FORMAT_QUERY 0x0001

#define CALLBACK_TYPEMASK 0x00070000u
#define CALLBACK_NULL 0x00000000u
#define CALLBACK_WINDOW 0x00010000u
#define CALLBACK_THREAD 0x00020000u
#define CALLBACK_FUNCTION 0x00030000u
#define CALLBACK_EVENT 0x00050000u

#define WOM_OPEN 0x3BB
#define WOM_CLOSE 0x3BC
#define WOM_DONE 0x3BD
#define WIM_OPEN 0x3BE
#define WIM_CLOSE 0x3BF
#define WIM_DATA 0x3C0

#define WHDR_DONE 0x00000001u
#define WHDR_PREPARED 0x00000002u
#define WHDR_BEGINLOOP 0x00000004u
#define WHDR_ENDLOOP 0x00000008u
#define WHDR_INQUEUE 0x00000010u

// Capability format bits.
#define WAVE_FORMAT_1M08 0x00000001u
#define WAVE_FORMAT_1S08 0x00000002u
#define WAVE_FORMAT_1M16 0x00000004u
#define WAVE_FORMAT_1S16 0x00000008u
#define WAVE_FORMAT_2M08 0x00000010u
#define WAVE_FORMAT_2S08 0x00000020u
#define WAVE_FORMAT_2M16 0x00000040u
#define WAVE_FORMAT_2S16 0x00000080u
#define WAVE_FORMAT_4M08 0x00000100u
#define WAVE_FORMAT_4S08 0x00000200u
#define WAVE_FORMAT_4M16 0x00000400u
#define WAVE_FORMAT_4S16 0x00000800u
#define WAVECAPS_VOLUME 0x0004
#define WAVECAPS_LRVOLUME 0x0008

struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
using LPWAVEFORMATEX = WAVEFORMATEX*;

struct WAVEHDR {
  LPSTR lpData;
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  DWORD_PTR dwUser;
  DWORD dwFlags;
  DWORD dwLoops;
  WAVEHDR* lpNext;
  DWORD_PTR reserved;
};
using LPWAVEHDR = WAVEHDR*;

struct WAVEOUTCAPS {
  WORD wMid;
  WORD wPid;
  UINT vDriverVersion;
  WCHAR szPname[32];
  DWORD dwFormats;
  WORD wChannels;
  WORD wReserved1;
  DWORD dwSupport;
};
struct WAVEINCAPS {
  WORD wMid;
  WORD wPid;
  UINT vDriverVersion;
  WCHAR szPname[32];
  DWORD dwFormats;
  WORD wChannels;
  WORD wReserved1;
};

using WAVEOUTPROC = void (*)(HWAVEOUT, UINT, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);
using WAVEINPROC = void (*)(HWAVEIN, UINT, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);

ORV_WAVE_API UINT waveOutGetNumDevs();
ORV_WAVE_API MMRESULT waveOutGetDevCaps(UINT_PTR device, WAVEOUTCAPS* caps, UINT size);
ORV_WAVE_API MMRESULT waveOutOpen(LPHWAVEOUT out, UINT device, const WAVEFORMATEX* format, DWORD_PTR callback,
                                  DWORD_PTR instance, DWORD flags);
ORV_WAVE_API MMRESULT waveOutClose(HWAVEOUT h);
ORV_WAVE_API MMRESULT waveOutPrepareHeader(HWAVEOUT h, LPWAVEHDR hdr, UINT size);
ORV_WAVE_API MMRESULT waveOutUnprepareHeader(HWAVEOUT h, LPWAVEHDR hdr, UINT size);
ORV_WAVE_API MMRESULT waveOutWrite(HWAVEOUT h, LPWAVEHDR hdr, UINT size);
ORV_WAVE_API MMRESULT waveOutPause(HWAVEOUT h);
ORV_WAVE_API MMRESULT waveOutRestart(HWAVEOUT h);
ORV_WAVE_API MMRESULT waveOutReset(HWAVEOUT h);
ORV_WAVE_API MMRESULT waveOutGetVolume(HWAVEOUT h, LPDWORD volume);
ORV_WAVE_API MMRESULT waveOutSetVolume(HWAVEOUT h, DWORD volume);
ORV_WAVE_API MMRESULT waveOutGetID(HWAVEOUT h, UINT* device);

ORV_WAVE_API UINT waveInGetNumDevs();
ORV_WAVE_API MMRESULT waveInGetDevCaps(UINT_PTR device, WAVEINCAPS* caps, UINT size);
ORV_WAVE_API MMRESULT waveInOpen(LPHWAVEIN in, UINT device, const WAVEFORMATEX* format, DWORD_PTR callback,
                                 DWORD_PTR instance, DWORD flags);
ORV_WAVE_API MMRESULT waveInClose(HWAVEIN h);
ORV_WAVE_API MMRESULT waveInPrepareHeader(HWAVEIN h, LPWAVEHDR hdr, UINT size);
ORV_WAVE_API MMRESULT waveInUnprepareHeader(HWAVEIN h, LPWAVEHDR hdr, UINT size);
ORV_WAVE_API MMRESULT waveInAddBuffer(HWAVEIN h, LPWAVEHDR hdr, UINT size);
ORV_WAVE_API MMRESULT waveInStart(HWAVEIN h);
ORV_WAVE_API MMRESULT waveInStop(HWAVEIN h);
ORV_WAVE_API MMRESULT waveInReset(HWAVEIN h);
ORV_WAVE_API MMRESULT waveInGetID(HWAVEIN h, UINT* device);

// PlaySound: one sound at a time; starting one ends the one playing; a null name stops.
#define SND_SYNC 0x0000u
#define SND_ASYNC 0x0001u
#define SND_NODEFAULT 0x0002u
#define SND_MEMORY 0x0004u
#define SND_LOOP 0x0008u
#define SND_NOSTOP 0x0010u
#define SND_FILENAME 0x00020000u
#define SND_RESOURCE 0x00040004u
ORV_WAVE_API BOOL PlaySound(LPCWSTR sound, HMODULE module, DWORD flags);

// The audio driver's device-control request and its four sub-requests.
#define ORV_WAV1_IOCTL 0x001D000Cu
#define ORV_WAV1_MESSAGE 0x1741u
#define ORV_WAV1_SET_RECORDING_SETTING 0xFFAD000Bu
#define ORV_WAV1_GET_RECORDING_SETTING 0xFFAD000Cu
#define ORV_WAV1_SET_INPUT_GAIN 0xFFAD0011u
#define ORV_WAV1_GET_INPUT_GAIN 0xFFAD0012u

namespace orv::wave {

// A WAV file read whole: its PCM format and sample bytes.
struct WavData {
  WAVEFORMATEX format{};
  std::vector<std::uint8_t> samples;
};
// Reads RIFF/WAVE chunks (fmt and data, others skipped). Refuses anything but PCM with a clear error;
// with require16 also PCM of other sizes than 16 bits.
ORV_WAVE_API bool parse_wav(const std::uint8_t* bytes, std::size_t size, bool require16, WavData* out,
                            std::string* error);
ORV_WAVE_API bool read_wav(const std::string& path, bool require16, WavData* out, std::string* error);
ORV_WAVE_API bool write_wav(const std::string& path, const WAVEFORMATEX& format, const std::vector<std::uint8_t>& samples,
                            std::string* error);

enum class Output { Memory, WavFile, Sdl };
enum class Input { Silence, WavFile, Sdl };
enum class Pace { RealTime, AsFastAsPossible };

// Chosen from the environment at first use: ORV_WAVE_OUT=memory|file:PATH|sdl, ORV_WAVE_IN=silence|sdl,
// ORV_WAVE_PACE=realtime|fast; otherwise memory and silence when headless, SDL2 with the window face.
ORV_WAVE_API void use_memory_output();
// Output device N writes PATH (N = 0) or PATH with ".N" before the extension.
ORV_WAVE_API void use_wav_file_output(const std::string& path);
ORV_WAVE_API void use_sdl_output();
ORV_WAVE_API void use_silence_input();
// The microphone plays the file (16-bit PCM) from its start, then silence.
ORV_WAVE_API bool use_wav_file_input(const std::string& path, std::string* error);
ORV_WAVE_API void use_sdl_input();
ORV_WAVE_API void set_pace(Pace pace);
// Numbers of devices (default 4 outputs, 1 input); 0 outputs and 0 inputs is a machine without sound.
ORV_WAVE_API void set_device_counts(UINT outputs, UINT inputs);

// What the memory output of a device holds, and its last format.
ORV_WAVE_API std::vector<std::uint8_t> memory_output(UINT device = 0);
ORV_WAVE_API void clear_memory_output();

// The driver's state.
ORV_WAVE_API DWORD driver_input_gain();
ORV_WAVE_API DWORD driver_recording_setting();

// Reads the bytes of a WAVE resource for PlaySound with SND_RESOURCE (set by the program's resources).
ORV_WAVE_API void set_resource_reader(std::function<bool(HMODULE, LPCWSTR, std::vector<std::uint8_t>*)> reader);

// Whether the calling thread is the platform's wave thread.
ORV_WAVE_API bool on_platform_thread();

// Closes every device, stops the platform thread and restores the defaults (tests).
ORV_WAVE_API void reset();

}  // namespace orv::wave
