// libFuzzer target for WAV files as the microphone reads them: the input is read as a WAV file; one
// that is taken becomes the microphone, recorded by an input device in two formats (converted from the
// file's rate and channels). Run by tools/reader-fuzz.sh.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "compat/kernel/kernel.h"
#include "compat/wave/wave.h"
#include "testsupport/fuzz_root.h"

namespace {

std::atomic<int> filled{0};

void onInput(HWAVEIN, UINT message, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  if (message == WIM_DATA) ++filled;
}

WAVEFORMATEX pcm(DWORD rate, WORD channels, WORD bits) {
  const WORD block = static_cast<WORD>(channels * bits / 8);
  return WAVEFORMATEX{WAVE_FORMAT_PCM, channels, rate, rate * block, block, bits, 0};
}

// Records one buffer of the microphone (the file's samples come at once at the fast pace).
void record(const WAVEFORMATEX& format) {
  HWAVEIN in = nullptr;
  if (waveInOpen(&in, 0, &format, reinterpret_cast<DWORD_PTR>(&onInput), 0, CALLBACK_FUNCTION) != MMSYSERR_NOERROR)
    std::abort();
  std::vector<BYTE> buffer(512);
  WAVEHDR header{};
  header.lpData = reinterpret_cast<LPSTR>(buffer.data());
  header.dwBufferLength = static_cast<DWORD>(buffer.size());
  filled = 0;
  if (waveInPrepareHeader(in, &header, sizeof header) != MMSYSERR_NOERROR ||
      waveInAddBuffer(in, &header, sizeof header) != MMSYSERR_NOERROR || waveInStart(in) != MMSYSERR_NOERROR)
    std::abort();
  for (int waited = 0; filled.load() == 0 && waited < 2000; ++waited) Sleep(1);
  waveInReset(in);
  if (header.dwBytesRecorded > header.dwBufferLength) std::abort();
  waveInUnprepareHeader(in, &header, sizeof header);
  if (waveInClose(in) != MMSYSERR_NOERROR) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool fast = (orv::wave::setPace(orv::wave::Pace::Fast), true);
  (void)fast;
  orv::testsupport::writeFuzzFile("mic.wav", data, size);
  const std::string path = orv::testsupport::fuzzDeviceRoot() + "/mic.wav";
  orv::wave::WavData wav;
  std::string error;
  if (!orv::wave::readWav(path, &wav, &error)) {
    if (error.empty()) std::abort();  // a refusal says why
    return 0;
  }
  const std::size_t frame = static_cast<std::size_t>(wav.channels) * 2;
  if (wav.bits != 16 || wav.channels < 1 || wav.channels > 2 || wav.data.size() % frame != 0 || wav.data.size() > size)
    std::abort();
  if (!orv::wave::useWavFileInput(path, &error)) std::abort();
  record(pcm(11025, 1, 16));
  record(pcm(22050, 2, 8));
  orv::wave::useSilenceInput();
  return 0;
}
