#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compat/kernel/device.h"
#include "compat/kernel/file.h"
#include "compat/ui/host.h"
#include "compat/ui/script.h"
#include "compat/ui/ui.h"
#include "compat/wave/wave.h"

namespace {

WAVEFORMATEX pcm16(DWORD rate = 11025, WORD channels = 1) {
  WAVEFORMATEX f{WAVE_FORMAT_PCM, channels, rate, rate * channels * 2, static_cast<WORD>(channels * 2), 16, 0};
  return f;
}

struct Seen {
  std::mutex m;
  std::vector<std::pair<UINT, WAVEHDR*>> messages;
  std::vector<bool> onPlatformThread;
  void add(UINT msg, WAVEHDR* h) {
    std::lock_guard<std::mutex> lock(m);
    messages.emplace_back(msg, h);
    onPlatformThread.push_back(orv::wave::on_platform_thread());
  }
  std::vector<WAVEHDR*> with(UINT msg) {
    std::lock_guard<std::mutex> lock(m);
    std::vector<WAVEHDR*> out;
    for (auto& [k, h] : messages)
      if (k == msg) out.push_back(h);
    return out;
  }
};

void CALLBACK out_proc(HWAVEOUT, UINT msg, DWORD_PTR inst, DWORD_PTR p1, DWORD_PTR) {
  reinterpret_cast<Seen*>(inst)->add(msg, reinterpret_cast<WAVEHDR*>(p1));
}
void CALLBACK in_proc(HWAVEIN, UINT msg, DWORD_PTR inst, DWORD_PTR p1, DWORD_PTR) {
  reinterpret_cast<Seen*>(inst)->add(msg, reinterpret_cast<WAVEHDR*>(p1));
}

template <class F>
bool eventually(F f) {
  for (int i = 0; i < 2000; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return f();
}

class WaveTest : public testing::Test {
 protected:
  void SetUp() override {
    orv::wave::reset();
    orv::wave::use_memory_output();
    orv::wave::use_silence_input();
    orv::ui::use_manual_clock(0);
  }
  void TearDown() override {
    orv::wave::reset();
    orv::ui::use_real_clock();
  }
};

TEST_F(WaveTest, OutputBuffersComeBackDoneInOrderOnThePlatformThread) {
  Seen seen;
  HWAVEOUT out;
  WAVEFORMATEX f = pcm16();
  ASSERT_EQ(waveOutOpen(&out, 0, &f, reinterpret_cast<DWORD_PTR>(out_proc), reinterpret_cast<DWORD_PTR>(&seen),
                        CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  std::vector<std::vector<char>> data = {std::vector<char>(2205, 1), std::vector<char>(2205, 2), std::vector<char>(1102, 3)};
  WAVEHDR h[3] = {};
  for (int i = 0; i < 3; ++i) {
    h[i].lpData = data[i].data();
    h[i].dwBufferLength = static_cast<DWORD>(data[i].size());
    ASSERT_EQ(waveOutPrepareHeader(out, &h[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutWrite(out, &h[i], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  // Real-time pace on the manual clock: 2205 bytes are 100 ms at 11025 Hz, 16-bit mono.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(seen.with(WOM_DONE).empty());
  orv::ui::advance_clock(100);
  ASSERT_TRUE(eventually([&] { return seen.with(WOM_DONE).size() == 1; }));
  orv::ui::advance_clock(150);
  ASSERT_TRUE(eventually([&] { return seen.with(WOM_DONE).size() == 3; }));
  EXPECT_EQ(seen.with(WOM_DONE), (std::vector<WAVEHDR*>{&h[0], &h[1], &h[2]}));
  EXPECT_EQ(seen.with(WOM_OPEN).size(), 1u);
  {
    std::lock_guard<std::mutex> lock(seen.m);
    for (bool b : seen.onPlatformThread) EXPECT_TRUE(b);
  }
  for (auto& hh : h) EXPECT_TRUE(hh.dwFlags & WHDR_DONE);
  std::vector<std::uint8_t> expected;
  for (auto& d : data) expected.insert(expected.end(), d.begin(), d.end());
  EXPECT_EQ(orv::wave::memory_output(0), expected);
  for (auto& hh : h) EXPECT_EQ(waveOutUnprepareHeader(out, &hh, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
  EXPECT_TRUE(eventually([&] { return seen.with(WOM_CLOSE).size() == 1; }));
}

TEST_F(WaveTest, SecondOpenOfTheSameDeviceIsAlreadyAllocatedAndBadFormatsAreRefused) {
  HWAVEOUT a, b;
  WAVEFORMATEX f = pcm16();
  ASSERT_EQ(waveOutOpen(&a, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutOpen(&b, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
  EXPECT_EQ(waveOutOpen(&b, 1, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);  // another device is free
  WAVEFORMATEX bad = f;
  bad.wBitsPerSample = 24;
  bad.nBlockAlign = 3;
  EXPECT_EQ(waveOutOpen(&b, 2, &bad, 0, 0, CALLBACK_NULL), WAVERR_BADFORMAT);
  bad = f;
  bad.wFormatTag = 2;
  EXPECT_EQ(waveOutOpen(&b, 2, &bad, 0, 0, CALLBACK_NULL), WAVERR_BADFORMAT);
  EXPECT_EQ(waveOutOpen(&b, 99, &f, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
  WAVEOUTCAPS caps;
  ASSERT_EQ(waveOutGetDevCaps(0, &caps, sizeof(caps)), MMSYSERR_NOERROR);
  EXPECT_TRUE(caps.dwFormats & WAVE_FORMAT_1M16);
  orv::wave::set_device_counts(0, 0);
  EXPECT_EQ(waveOutGetNumDevs(), 0u);
}

TEST_F(WaveTest, ResetReturnsEveryPendingBufferBeforeItReturns) {
  Seen seen;
  HWAVEOUT out;
  WAVEFORMATEX f = pcm16();
  ASSERT_EQ(waveOutOpen(&out, 0, &f, reinterpret_cast<DWORD_PTR>(out_proc), reinterpret_cast<DWORD_PTR>(&seen),
                        CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  std::vector<char> data(4410);
  WAVEHDR h[3] = {};
  for (auto& hh : h) {
    hh.lpData = data.data();
    hh.dwBufferLength = 4410;
    waveOutPrepareHeader(out, &hh, sizeof(WAVEHDR));
    waveOutWrite(out, &hh, sizeof(WAVEHDR));
  }
  EXPECT_EQ(waveOutClose(out), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutUnprepareHeader(out, &h[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  ASSERT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
  EXPECT_EQ(seen.with(WOM_DONE).size(), 3u);  // no waiting: all came back before the reset returned
  for (auto& hh : h) EXPECT_EQ(hh.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

TEST_F(WaveTest, InputFromAWavFixtureDeliversExactlyItsSamples) {
  std::vector<std::uint8_t> samples;
  for (int i = 0; i < 3000; ++i) {
    auto s = static_cast<std::int16_t>((i * 37) % 20000 - 10000);
    samples.push_back(static_cast<std::uint8_t>(s));
    samples.push_back(static_cast<std::uint8_t>(s >> 8));
  }
  std::string path = testing::TempDir() + "/mic.wav";
  ASSERT_TRUE(orv::wave::write_wav(path, pcm16(), samples, nullptr));
  std::string error;
  ASSERT_TRUE(orv::wave::use_wav_file_input(path, &error)) << error;
  orv::wave::set_pace(orv::wave::Pace::AsFastAsPossible);
  Seen seen;
  HWAVEIN in;
  WAVEFORMATEX f = pcm16();
  ASSERT_EQ(waveInOpen(&in, 0, &f, reinterpret_cast<DWORD_PTR>(in_proc), reinterpret_cast<DWORD_PTR>(&seen),
                       CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  std::vector<std::vector<char>> bufs(4, std::vector<char>(2000, 0x55));
  WAVEHDR h[4] = {};
  for (int i = 0; i < 4; ++i) {
    h[i].lpData = bufs[i].data();
    h[i].dwBufferLength = 2000;
    waveInPrepareHeader(in, &h[i], sizeof(WAVEHDR));
    waveInAddBuffer(in, &h[i], sizeof(WAVEHDR));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(seen.with(WIM_DATA).empty());  // nothing is recorded before the start
  ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
  ASSERT_TRUE(eventually([&] { return seen.with(WIM_DATA).size() == 4; }));
  std::vector<std::uint8_t> got;
  for (WAVEHDR* hh : seen.with(WIM_DATA)) got.insert(got.end(), hh->lpData, hh->lpData + hh->dwBytesRecorded);
  ASSERT_EQ(got.size(), 8000u);
  EXPECT_TRUE(std::equal(samples.begin(), samples.end(), got.begin()));
  EXPECT_TRUE(std::all_of(got.begin() + 6000, got.end(), [](std::uint8_t b) { return b == 0; }));  // then silence
  waveInReset(in);
  EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
}

TEST_F(WaveTest, MicrophoneRefusesWavFilesThatAreNot16BitPcm) {
  std::string path = testing::TempDir() + "/eight.wav";
  WAVEFORMATEX f8{WAVE_FORMAT_PCM, 1, 11025, 11025, 1, 8, 0};
  ASSERT_TRUE(orv::wave::write_wav(path, f8, std::vector<std::uint8_t>(100, 0x80), nullptr));
  std::string error;
  EXPECT_FALSE(orv::wave::use_wav_file_input(path, &error));
  EXPECT_NE(error.find("not 16-bit PCM (8 bits per sample)"), std::string::npos) << error;
  std::uint8_t junk[] = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
  orv::wave::WavData w;
  EXPECT_FALSE(orv::wave::parse_wav(junk, sizeof(junk), true, &w, &error));
  EXPECT_EQ(error, "no fmt chunk");
  // The script's mic command reports the same error.
  std::vector<std::string> errors;
  orv::ui::set_script_error_handler([&](const std::string& e) { errors.push_back(e); });
  ASSERT_TRUE(orv::ui::start_script_text("\nmic " + path + "\n", "mic.script", &error));
  MSG msg;
  for (int i = 0; i < 10 && errors.empty(); ++i) WaitMessage();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("mic.script:2: ", 0), 0u) << errors[0];
  orv::ui::set_script_error_handler(nullptr);
  (void)msg;
}

TEST_F(WaveTest, DoneMessagesReachAWindow) {
  struct W {
    static LRESULT CALLBACK proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }
  };
  WNDCLASS wc{};
  wc.lpfnWndProc = W::proc;
  wc.lpszClassName = u"WaveWindow";
  RegisterClass(&wc);
  HWND hwnd = CreateWindowEx(0, u"WaveWindow", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  orv::wave::set_pace(orv::wave::Pace::AsFastAsPossible);
  HWAVEOUT out;
  WAVEFORMATEX f = pcm16();
  ASSERT_EQ(waveOutOpen(&out, 0, &f, reinterpret_cast<DWORD_PTR>(hwnd), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
  std::vector<char> data(100);
  WAVEHDR h{data.data(), 100, 0, 0, 0, 0, nullptr, 0};
  waveOutPrepareHeader(out, &h, sizeof(h));
  waveOutWrite(out, &h, sizeof(h));
  std::vector<UINT> got;
  MSG msg;
  while (got.size() < 2 && GetMessage(&msg, nullptr, 0, 0)) {
    if (msg.message != MM_WOM_OPEN && msg.message != MM_WOM_DONE) continue;
    got.push_back(msg.message);
    if (msg.message == MM_WOM_DONE) {
      EXPECT_EQ(msg.lParam, reinterpret_cast<LPARAM>(&h));
    }
    EXPECT_EQ(msg.wParam, reinterpret_cast<WPARAM>(out));
  }
  EXPECT_EQ(got, (std::vector<UINT>{MM_WOM_OPEN, MM_WOM_DONE}));
  waveOutUnprepareHeader(out, &h, sizeof(h));
  waveOutClose(out);
  DestroyWindow(hwnd);
}

TEST_F(WaveTest, PlaySoundPlaysAFileToTheEndWhenBlocking) {
  std::string path = testing::TempDir() + "/click.wav";
  WAVEFORMATEX f8{WAVE_FORMAT_PCM, 2, 22050, 44100, 2, 8, 0};
  std::vector<std::uint8_t> samples(882, 0x90);
  ASSERT_TRUE(orv::wave::write_wav(path, f8, samples, nullptr));
  orv::wave::set_pace(orv::wave::Pace::AsFastAsPossible);
  std::u16string wpath(path.begin(), path.end());
  EXPECT_TRUE(PlaySound(wpath.c_str(), nullptr, SND_FILENAME | SND_SYNC));
  EXPECT_EQ(orv::wave::memory_output(0), samples);
  EXPECT_FALSE(PlaySound(u"/no/such.wav", nullptr, SND_FILENAME | SND_ASYNC));
  EXPECT_TRUE(PlaySound(nullptr, nullptr, 0));
}

TEST_F(WaveTest, PauseHoldsTheClockLoopsRepeatAndAWavFileOutputGetsTheBytes) {
  std::string path = testing::TempDir() + "/out.wav";
  orv::wave::use_wav_file_output(path);
  Seen seen;
  HWAVEOUT out;
  WAVEFORMATEX f = pcm16();
  ASSERT_EQ(waveOutOpen(&out, 0, &f, reinterpret_cast<DWORD_PTR>(out_proc), reinterpret_cast<DWORD_PTR>(&seen),
                        CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  std::vector<char> data(2204);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i);
  WAVEHDR h{data.data(), 2204, 0, 0, WHDR_BEGINLOOP | WHDR_ENDLOOP, 3, nullptr, 0};
  waveOutPrepareHeader(out, &h, sizeof(h));
  waveOutWrite(out, &h, sizeof(h));
  orv::ui::advance_clock(50);
  ASSERT_EQ(waveOutPause(out), MMSYSERR_NOERROR);
  orv::ui::advance_clock(1000);  // paused: the buffer does not move on
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(seen.with(WOM_DONE).empty());
  ASSERT_EQ(waveOutRestart(out), MMSYSERR_NOERROR);
  orv::ui::advance_clock(249);  // 50 + 249 ms of 300 ms (three loops of 100 ms)
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(seen.with(WOM_DONE).empty());
  orv::ui::advance_clock(1);
  ASSERT_TRUE(eventually([&] { return seen.with(WOM_DONE).size() == 1; }));
  waveOutUnprepareHeader(out, &h, sizeof(h));
  waveOutClose(out);
  orv::wave::WavData w;
  std::string error;
  ASSERT_TRUE(orv::wave::read_wav(path, true, &w, &error)) << error;
  EXPECT_EQ(w.format.nSamplesPerSec, 11025u);
  ASSERT_EQ(w.samples.size(), 3 * data.size());
  EXPECT_TRUE(std::equal(data.begin(), data.end(), w.samples.begin() + 4408, [](char a, std::uint8_t b) {
    return static_cast<std::uint8_t>(a) == b;
  }));
}

TEST_F(WaveTest, TheAudioDriverKeepsGainAndRecordingSetting) {
  HANDLE drv = CreateFile(u"WAV1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(drv, INVALID_HANDLE_VALUE);
  auto request = [&](DWORD param1, DWORD param2, DWORD* out) {
    DWORD in[5] = {0, ORV_WAV1_MESSAGE, 0, param1, param2};
    DWORD got = 0;
    return DeviceIoControl(drv, ORV_WAV1_IOCTL, in, sizeof(in), out, out ? 4 : 0, &got, nullptr);
  };
  DWORD v = 0;
  EXPECT_TRUE(request(ORV_WAV1_SET_INPUT_GAIN, 127, nullptr));
  EXPECT_TRUE(request(ORV_WAV1_GET_INPUT_GAIN, 0, &v));
  EXPECT_EQ(v, 127u);
  EXPECT_FALSE(request(ORV_WAV1_SET_INPUT_GAIN, 128, nullptr));
  EXPECT_TRUE(request(ORV_WAV1_SET_RECORDING_SETTING, 0, nullptr));
  EXPECT_TRUE(request(ORV_WAV1_GET_RECORDING_SETTING, 0, &v));
  EXPECT_EQ(v, 0u);
  EXPECT_FALSE(request(0x12345678, 0, &v));
  CloseHandle(drv);
}

}  // namespace
