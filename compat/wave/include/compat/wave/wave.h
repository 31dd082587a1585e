// Wave audio in and out: the platform's waveOut/waveIn calls with wave headers, PCM formats,
// capabilities, function or window callbacks, pause, restart, reset and volume; and the host side that
// chooses where the sound goes (memory, a WAV file or the SDL2 audio device) and where it comes from
// (a WAV file, silence or SDL2 capture), and how fast it plays.
//
// Devices: the platform has a few output devices and one input device (setDeviceCounts changes
// that). Each device can be open once at a time; a second open gives MMSYSERR_ALLOCATED. WAVE_MAPPER
// opens the free output device with the highest number, so that programs naming device 0 find it free.
//
// Every callback (open, done, close) runs on the one wave platform thread of the process; a window
// callback posts the message to the window instead (wParam the device handle, lParam the header).
// Reset returns every pending buffer before it returns; close waits until the close message has been
// delivered (both unless called on the platform thread itself).
//
// The "WAV1:" audio driver is registered with the kernel's device control when this library loads:
// DeviceIoControl(WAV1_IOCTL, 20-byte request) reads and sets the recording setting and the input gain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compat/base/types.h"

using MMRESULT = UINT;
using MMVERSION = UINT;
ORV_DECLARE_HANDLE(HWAVEOUT);
ORV_DECLARE_HANDLE(HWAVEIN);
using LPHWAVEOUT = HWAVEOUT*;
using LPHWAVEIN = HWAVEIN*;

#define MMSYSERR_NOERROR 0u
#define MMSYSERR_ERROR 1u
#define MMSYSERR_BADDEVICEID 2u
#define MMSYSERR_NOTENABLED 3u
#define MMSYSERR_ALLOCATED 4u
#define MMSYSERR_INVALHANDLE 5u
#define MMSYSERR_NODRIVER 6u
#define MMSYSERR_NOMEM 7u
#define MMSYSERR_NOTSUPPORTED 8u
#define MMSYSERR_INVALFLAG 10u
#define MMSYSERR_INVALPARAM 11u
#define WAVERR_BADFORMAT 32u
#define WAVERR_STILLPLAYING 33u
#define WAVERR_UNPREPARED 34u

#define WAVE_MAPPER (static_cast<UINT>(-1))
#define WAVE_FORMAT_PCM 1

// Callback kinds (the flags of waveOutOpen / waveInOpen).
#define CALLBACK_TYPEMASK 0x00070000u
#define CALLBACK_NULL 0x00000000u
#define CALLBACK_WINDOW 0x00010000u
#define CALLBACK_FUNCTION 0x00030000u

// Messages to a callback function, and the same to a window.
#define WOM_OPEN 0x03BB
#define WOM_CLOSE 0x03BC
#define WOM_DONE 0x03BD
#define WIM_OPEN 0x03BE
#define WIM_CLOSE 0x03BF
#define WIM_DATA 0x03C0
#define MM_WOM_OPEN 0x03BB
#define MM_WOM_CLOSE 0x03BC
#define MM_WOM_DONE 0x03BD
#define MM_WIM_OPEN 0x03BE
#define MM_WIM_CLOSE 0x03BF
#define MM_WIM_DATA 0x03C0

// Header flags.
#define WHDR_DONE 0x00000001u
#define WHDR_PREPARED 0x00000002u
#define WHDR_BEGINLOOP 0x00000004u
#define WHDR_ENDLOOP 0x00000008u
#define WHDR_INQUEUE 0x00000010u

// Format bits of the capabilities: rate (11.025, 22.05, 44.1 kHz), mono/stereo, 8/16 bits.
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

#define WAVECAPS_VOLUME 0x0004u
#define WAVECAPS_LRVOLUME 0x0008u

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
using LPCWAVEFORMATEX = const WAVEFORMATEX*;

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
  MMVERSION vDriverVersion;
  WCHAR szPname[32];
  DWORD dwFormats;
  WORD wChannels;
  WORD wReserved1;
  DWORD dwSupport;
};
struct WAVEINCAPS {
  WORD wMid;
  WORD wPid;
  MMVERSION vDriverVersion;
  WCHAR szPname[32];
  DWORD dwFormats;
  WORD wChannels;
  WORD wReserved1;
};
using LPWAVEOUTCAPS = WAVEOUTCAPS*;
using LPWAVEINCAPS = WAVEINCAPS*;

// (device, message, instance, parameter 1 = the header for done/data, parameter 2)
using WAVEOUTPROC = void (*)(HWAVEOUT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);
using WAVEINPROC = void (*)(HWAVEIN, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);

UINT waveOutGetNumDevs();
// Device ids from 0, or WAVE_MAPPER (answers as device 0).
MMRESULT waveOutGetDevCaps(UINT_PTR deviceId, LPWAVEOUTCAPS caps, UINT size);
// Formats: PCM, 8 or 16 bits, 1 or 2 channels, block alignment = channels x bits / 8.
MMRESULT waveOutOpen(LPHWAVEOUT device, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback, DWORD_PTR instance,
                     DWORD flags);
// WAVERR_STILLPLAYING while buffers are queued.
MMRESULT waveOutClose(HWAVEOUT device);
MMRESULT waveOutPrepareHeader(HWAVEOUT device, LPWAVEHDR header, UINT size);
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, LPWAVEHDR header, UINT size);
// A header with WHDR_BEGINLOOP | WHDR_ENDLOOP plays dwLoops times (0xFFFFFFFF: until reset).
MMRESULT waveOutWrite(HWAVEOUT device, LPWAVEHDR header, UINT size);
MMRESULT waveOutPause(HWAVEOUT device);
MMRESULT waveOutRestart(HWAVEOUT device);
// Returns every queued buffer (done) before it returns, and ends a pause.
MMRESULT waveOutReset(HWAVEOUT device);
MMRESULT waveOutGetID(HWAVEOUT device, UINT* deviceId);
// Volume: left channel in the low 16 bits, right in the high. The device may be an open handle or a
// device id cast to HWAVEOUT; the volume belongs to the device id and scales what it plays.
MMRESULT waveOutSetVolume(HWAVEOUT device, DWORD volume);
MMRESULT waveOutGetVolume(HWAVEOUT device, LPDWORD volume);

UINT waveInGetNumDevs();
MMRESULT waveInGetDevCaps(UINT_PTR deviceId, LPWAVEINCAPS caps, UINT size);
MMRESULT waveInOpen(LPHWAVEIN device, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback, DWORD_PTR instance,
                    DWORD flags);
MMRESULT waveInClose(HWAVEIN device);
MMRESULT waveInPrepareHeader(HWAVEIN device, LPWAVEHDR header, UINT size);
MMRESULT waveInUnprepareHeader(HWAVEIN device, LPWAVEHDR header, UINT size);
MMRESULT waveInAddBuffer(HWAVEIN device, LPWAVEHDR header, UINT size);
MMRESULT waveInStart(HWAVEIN device);
// Stops recording; the buffer being filled comes back with what it holds (when it holds anything).
MMRESULT waveInStop(HWAVEIN device);
// Stops recording and returns every buffer.
MMRESULT waveInReset(HWAVEIN device);
MMRESULT waveInGetID(HWAVEIN device, UINT* deviceId);

// The "WAV1:" driver's one control code and request words (20 bytes in: device id, message, user word,
// parameter 1 = the request, parameter 2 = the value to set).
#define WAV1_IOCTL 0x001D000Cu
#define WAV1_MESSAGE 0x1741u
#define WAV1_SET_RECORDING_SETTING 0xFFAD000Bu
#define WAV1_GET_RECORDING_SETTING 0xFFAD000Cu
#define WAV1_SET_INPUT_GAIN 0xFFAD0011u
#define WAV1_GET_INPUT_GAIN 0xFFAD0012u

namespace orv::wave {

// --- Where sound goes and comes from --------------------------------------------------------------
// Output choices take effect at the next open of a device; a new microphone (WAV file or silence) also
// feeds input devices that are open already, from its start, in place of the sound card's capture (a
// script's "mic" line stands in for the person at the window).
// Chosen once from the environment unless set here: ORV_AUDIO_OUT=file.wav writes WAV files; with
// ORV_HEADLESS=1 output goes to memory (played on the clock, kept only as a test asks), else
// to the SDL2 audio device; when that device cannot open, "no audio device: sound is off (WHY)" goes to
// standard error once, WHY being what SDL2 said, and output goes nowhere from then on. A WAV file that
// cannot be made is said once with its cause ("wave: cannot write PATH: WHY"), and its sound is not kept.
// ORV_AUDIO_IN=file.wav is the microphone, heard from its start by every input opened (MicPlays::EachOpen);
// headless input is silence, else SDL2 capture (silence from the first capture device that cannot open on,
// its cause kept for the program to tell: captureProblem).
// ORV_AUDIO_PACE=fast plays as fast as possible.
// Silence is what a microphone records while nobody speaks: its own faint noise (a step of 16 bits either
// way on some samples, the same every run), never digital zero; in an 8-bit format it is under one step.
void useMemoryOutput();
// Output device n writes `path` (n = 0) or `path` with "-n" before its extension; a later open with the
// same format appends, one with another format starts the file again.
void useWavFileOutput(const std::string& path);
// The write to a WAV file of the output that failed (an errno value: EFBIG past the file-size limit,
// ENOSPC on a full disk), 0 while none has. It is said once on standard error; the file keeps the samples
// written before it, with a header that counts them.
int wavFileFailure();
// False (with the reason) when SDL2 audio cannot start; the output stays as it was.
bool useSdlOutput(std::string* error);
// Why an output's sound goes nowhere for now: the sound device it played on went away (a USB headset
// pulled: SDL2 reports it removed), empty while it plays on one. Such an output, and one opened meanwhile,
// plays on the clock into nothing (its buffers come back as played, so that nothing waits for them) until
// a sound device comes back (SDL2 reports one added), which it then opens and is heard on again. Standard
// error says once that the device went away and once that one came back.
std::string outputLost(HWAVEOUT device);
void useSilenceInput();
// How a microphone's recording is heard. Once: as a sound in the room, the inputs open now hear it from
// its start and an input opened later takes it up where the last one left off (a script's "mic" line).
// EachOpen: as a person who says the same words each time the talk key is taken, every input opened hears
// it from its start.
enum class MicPlays { Once, EachOpen };
// The file is read now; false (with the reason) for a file that is missing or not 16-bit PCM. The
// samples are delivered as `plays` says, converted to the format of the open device when it differs, then
// silence. While a script runs on the real clock, an input that is recording when the file comes (a
// script's "mic" line) hears it begin at the line's own script time plus 50 ms, counted from the script's
// time when the input started: at the same sample every run, however late a busy machine ran the line
// (one run later than that moment finds the recording's first moments gone by, unheard).
bool useWavFileInput(const std::string& path, std::string* error, MicPlays plays = MicPlays::Once);
bool useSdlInput(std::string* error);
// Why the inputs record silence where they were to hear the sound card (the window face's microphone), in
// SDL2's words: audio that cannot start ("SDL2 audio cannot start: ...", known from the start) or a
// capture device that cannot open ("SDL2 audio device cannot open: ...", known once an input has tried).
// Empty while capture works, before an input has tried it, and where another microphone was chosen (a
// WAV file, the silence of the headless face).
std::string captureProblem();

enum class Pace {
  RealTime,  // sample rate time on compat/ui's clock (real, or manual in tests: sound moves when it moves)
  Fast,      // memory and file outputs take buffers at once; a WAV microphone delivers at once
};
void setPace(Pace pace);
Pace pace();

// On the manual clock at the real-time pace: the milliseconds the clock must move until an output that
// waits on it has its next buffer played, 0 when none does. A buffer queued again from its device's own
// completion callback (a stream filled as each buffer comes back, never ending by itself) does not
// count, nor does a buffer that loops until reset. The library hands this to compat/ui as the clock's
// demand, so that a wait of the clock's thread lets queued sound play (orv::ui::setClockDemand).
DWORD clockDemand();

// Device counts (defaults: 4 outputs, 1 input). Only while no device is open.
void setDeviceCounts(UINT outputs, UINT inputs);

// --- The memory sink ----------------------------------------------------------------------------
// The memory output keeps nothing of what it plays, so a program that plays for hours holds no more than
// one that played a minute; a test asks it to keep what it reads here (compat/wave/keep_output.h).
// What output device n kept since the last clear, as bytes in the format of its latest open.
std::vector<BYTE> memoryOutput(UINT deviceId);
WAVEFORMATEX memoryOutputFormat(UINT deviceId);
void clearMemoryOutput();

// The thread that runs every callback.
DWORD platformThreadId();

// --- The audio driver's values ------------------------------------------------------------------
// The gain (0 to 127) is kept and reported; it does not scale recorded samples.
DWORD driverInputGain();
DWORD driverRecordingSetting();
void setDriverValues(DWORD gain, DWORD recordingSetting);

// --- WAV files ----------------------------------------------------------------------------------
struct WavData {
  WORD channels = 1;
  DWORD rate = 11025;
  WORD bits = 16;
  std::vector<BYTE> data;  // little-endian samples as stored
};
// Reads a RIFF WAVE file; only 16-bit PCM is accepted. A data chunk cut short gives what is there. A
// microphone hears a command, or a session of them: a file of more than 64 MiB is refused unread, and one
// that holds more than 10 minutes of sound is refused (a device hears the file in its own format, which
// may hold many times the file's samples).
inline constexpr std::uint64_t kLargestWavFile = 64u << 20;
inline constexpr std::uint64_t kLongestWavSeconds = 600;
bool readWav(const std::string& path, WavData* wav, std::string* error);
bool writeWav(const std::string& path, const WavData& wav, std::string* error);

}  // namespace orv::wave
