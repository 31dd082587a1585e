// Recording: the microphone from a WAV file, converted, or silent, a script's "mic" line, WAV files that
// cannot be heard, and the driver's gain and recording setting.
#include "wave_testing.h"

namespace {

using namespace wavetest;

// A WAV file as another program would write it, with a chunk before the samples.
void writeFixture(const std::string& path, WORD tag, WORD channels, DWORD rate, WORD bits,
                  const std::vector<BYTE>& samples) {
  std::vector<BYTE> b;
  auto s = [&](const char* text) { b.insert(b.end(), text, text + 4); };
  auto u32 = [&](DWORD v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<BYTE>(v >> (8 * i)));
  };
  auto u16 = [&](WORD v) {
    b.push_back(static_cast<BYTE>(v));
    b.push_back(static_cast<BYTE>(v >> 8));
  };
  WORD block = static_cast<WORD>(channels * bits / 8);
  s("RIFF");
  u32(static_cast<DWORD>(4 + 24 + 14 + 8 + samples.size()));
  s("WAVE");
  s("fmt ");
  u32(16);
  u16(tag);
  u16(channels);
  u32(rate);
  u32(rate * block);
  u16(block);
  u16(bits);
  s("LIST");
  u32(5);
  b.insert(b.end(), {'I', 'N', 'F', 'O', 'x', 0});  // odd size, padded
  s("data");
  u32(static_cast<DWORD>(samples.size()));
  b.insert(b.end(), samples.begin(), samples.end());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

TEST_F(WaveTest, InputFromAWavFileDeliversExactlyItsSamples) {
  orv::ui::useManualClock(0);  // the silence after the recording waits for the clock
  std::vector<BYTE> samples = ramp(3500, 11);
  writeFixture(path("mic.wav"), WAVE_FORMAT_PCM, 1, 11025, 16, samples);
  std::string error;
  ASSERT_TRUE(useWavFileInput(path("mic.wav"), &error)) << error;

  Recorder rec;
  ASSERT_NO_FATAL_FAILURE(startInput(rec, {1000, 1000, 1000, 1000}, false));
  Sleep(20);
  EXPECT_EQ(rec.count(WIM_DATA), 0u);  // nothing before the start
  ASSERT_EQ(waveInStart(in_), MMSYSERR_NOERROR);
  ASSERT_TRUE(rec.waitFor(WIM_DATA, 3));
  ASSERT_EQ(waveInStop(in_), MMSYSERR_NOERROR);  // returns the half-filled fourth buffer
  ASSERT_EQ(rec.count(WIM_DATA), 4u);

  std::vector<BYTE> got;
  for (auto& s : rec.all()) {
    if (s.message != WIM_DATA) continue;
    EXPECT_EQ(s.thread, platformThreadId());
    got.insert(got.end(), reinterpret_cast<BYTE*>(s.header->lpData),
               reinterpret_cast<BYTE*>(s.header->lpData) + s.bytesRecorded);
  }
  EXPECT_EQ(got, samples);
  EXPECT_EQ(headers_[3].dwBytesRecorded, 500u);
  for (auto& one : headers_) EXPECT_EQ(waveInUnprepareHeader(in_, &one, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInClose(in_), MMSYSERR_NOERROR);
}

TEST_F(WaveTest, MicrophoneIsConvertedToTheDeviceFormat) {
  // Stereo 22050 Hz into mono 11025 Hz: every other frame, channels averaged.
  std::vector<BYTE> samples;
  for (int i = 0; i < 8; ++i) {
    auto put = [&](int v) {
      samples.push_back(static_cast<BYTE>(v & 0xFF));
      samples.push_back(static_cast<BYTE>((v >> 8) & 0xFF));
    };
    put(i * 100);
    put(i * 100 + 50);
  }
  writeFixture(path("stereo.wav"), WAVE_FORMAT_PCM, 2, 22050, 16, samples);
  std::string error;
  ASSERT_TRUE(useWavFileInput(path("stereo.wav"), &error)) << error;
  orv::ui::useManualClock(0);
  Recorder rec;
  ASSERT_NO_FATAL_FAILURE(startInput(rec, {8}));
  ASSERT_TRUE(rec.waitFor(WIM_DATA, 1));
  EXPECT_EQ(recorded_[0], (std::vector<BYTE>{25, 0, 225, 0, 169, 1, 113, 2}));  // 25, 225, 425, 625
  EXPECT_EQ(waveInReset(in_), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInClose(in_), MMSYSERR_NOERROR);
}

// Whether 16-bit samples are the quiet of a microphone nobody speaks into: a faint noise, at most a step
// either way, but not digital zero, which no microphone gives.
bool quiet(const std::vector<BYTE>& bytes, std::size_t n) {
  bool noise = false;
  for (std::size_t i = 0; i + 1 < n; i += 2) {
    const auto sample = static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (sample < -1 || sample > 1) return false;
    noise = noise || sample != 0;
  }
  return noise;
}

TEST_F(WaveTest, SilenceInputFillsBuffersAsTheClockMoves) {
  orv::ui::useManualClock(0);
  setPace(Pace::RealTime);
  Recorder rec;
  ASSERT_NO_FATAL_FAILURE(startInput(rec, {2205, 2205}));  // 100 ms each
  orv::ui::advanceClock(150);
  ASSERT_TRUE(rec.waitFor(WIM_DATA, 1));
  EXPECT_TRUE(quiet(recorded_[0], 2205));
  EXPECT_EQ(rec.count(WIM_DATA), 1u);
  ASSERT_EQ(waveInReset(in_), MMSYSERR_NOERROR);
  EXPECT_EQ(rec.count(WIM_DATA), 2u);
  EXPECT_GT(headers_[1].dwBytesRecorded, 0u);
  EXPECT_LT(headers_[1].dwBytesRecorded, 2205u);
  EXPECT_EQ(waveInClose(in_), MMSYSERR_NOERROR);
}

// The quiet is the same every time an input opens (a run records the same sound each time), whichever way
// the buffers cut it; in an 8-bit format its noise lies under one step, so it is the format's zero.
TEST_F(WaveTest, TheQuietIsTheSameEveryOpenAndUnderAStepOfEightBits) {
  orv::ui::useManualClock(0);
  setPace(Pace::RealTime);
  for (const std::initializer_list<std::size_t> sizes :
       {std::initializer_list<std::size_t>{2205, 2205}, std::initializer_list<std::size_t>{1001, 3409}}) {
    Recorder rec;
    ASSERT_NO_FATAL_FAILURE(startInput(rec, sizes));
    orv::ui::advanceClock(250);
    ASSERT_TRUE(rec.waitFor(WIM_DATA, 2));
    EXPECT_EQ(waveInClose(in_), MMSYSERR_NOERROR);
  }
  ASSERT_EQ(recorded_.size(), 4u);
  std::vector<BYTE> first = recorded_[0], second = recorded_[2];
  first.insert(first.end(), recorded_[1].begin(), recorded_[1].end());
  second.insert(second.end(), recorded_[3].begin(), recorded_[3].end());
  EXPECT_TRUE(quiet(first, first.size()));
  EXPECT_EQ(first, second);

  const WAVEFORMATEX eight = pcm(11025, 1, 8);
  Recorder rec;
  std::vector<BYTE> bytes(1102, 0xEE);
  WAVEHDR h = headerFor(bytes);
  ASSERT_EQ(waveInOpen(&in_, 0, &eight, fn(inProc), reinterpret_cast<DWORD_PTR>(&rec), CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
  ASSERT_EQ(addBuffers(in_, {&h}), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInStart(in_), MMSYSERR_NOERROR);
  orv::ui::advanceClock(150);
  ASSERT_TRUE(rec.waitFor(WIM_DATA, 1));
  EXPECT_EQ(bytes, std::vector<BYTE>(1102, 0x80));
  EXPECT_EQ(waveInClose(in_), MMSYSERR_NOERROR);
}

TEST_F(WaveTest, ANewMicrophoneFeedsAnInputThatIsAlreadyRecording) {
  orv::ui::useManualClock(0);
  Recorder rec;
  ASSERT_NO_FATAL_FAILURE(startInput(rec, {600}));
  std::vector<BYTE> samples = ramp(600, 3);
  writeFixture(path("later.wav"), WAVE_FORMAT_PCM, 1, 11025, 16, samples);
  std::string error;
  ASSERT_TRUE(useWavFileInput(path("later.wav"), &error)) << error;
  ASSERT_TRUE(rec.waitFor(WIM_DATA, 1));
  EXPECT_EQ(recorded_[0], samples);
  EXPECT_EQ(waveInClose(in_), MMSYSERR_NOERROR);
}

// A recording is heard once, as a sound in the room: an input opened after another has recorded part of it
// takes it up where that one left off, and one opened after it was heard whole records the quiet, not the
// recording again from its start. The environment's microphone is a person who says the same words at each
// press of the talk key: every input opened hears it from its start.
TEST_F(WaveTest, AnInputOpenedLaterHearsTheMicrophoneOnceOrFromItsStart) {
  orv::ui::useManualClock(0);
  setPace(Pace::RealTime);
  std::vector<BYTE> samples = ramp(4408, 5);  // 200 ms
  writeFixture(path("once.wav"), WAVE_FORMAT_PCM, 1, 11025, 16, samples);
  const std::vector<BYTE> first(samples.begin(), samples.begin() + 2204);
  const struct {
    MicPlays plays;
    std::vector<std::vector<BYTE>> expected;  // what each input opened in turn records first (empty: quiet)
  } cases[] = {
      {MicPlays::Once, {first, {samples.begin() + 2204, samples.end()}, {}}},
      {MicPlays::EachOpen, {first, first, first}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plays == MicPlays::Once ? "once" : "each open");
    std::string error;
    ASSERT_TRUE(useWavFileInput(path("once.wav"), &error, c.plays)) << error;
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      SCOPED_TRACE("input " + std::to_string(i + 1));
      const std::size_t at = recorded_.size();
      Recorder rec;
      ASSERT_NO_FATAL_FAILURE(startInput(rec, {2204}));
      orv::ui::advanceClock(150);
      ASSERT_TRUE(rec.waitFor(WIM_DATA, 1));
      if (c.expected[i].empty()) EXPECT_TRUE(quiet(recorded_[at], 2204));
      else EXPECT_EQ(recorded_[at], c.expected[i]);
      EXPECT_EQ(waveInReset(in_), MMSYSERR_NOERROR);
      EXPECT_EQ(waveInClose(in_), MMSYSERR_NOERROR);
    }
  }
}

// Runs a script on this thread until it ends; returns the script error, if any.
std::string runScript(const std::string& text) {
  std::string failure;
  orv::ui::setScriptErrorHandler([&](const std::string& e) {
    failure = e;
    PostQuitMessage(2);
  });
  std::string error;
  if (!orv::ui::startScriptText(text, "test.script", &error)) return error;
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
  orv::ui::setScriptErrorHandler(nullptr);
  return failure;
}

TEST_F(WaveTest, ScriptMicLineChangesTheMicrophone) {
  std::vector<BYTE> samples = ramp(400, 8);
  writeFixture(path("said.wav"), WAVE_FORMAT_PCM, 1, 11025, 16, samples);
  writeFixture(path("bad.wav"), WAVE_FORMAT_PCM, 1, 11025, 8, samples);
  EXPECT_EQ(runScript("mic " + path("said.wav") + "\nquit\n"), "");

  Recorder rec;
  ASSERT_NO_FATAL_FAILURE(startInput(rec, {400}));
  ASSERT_TRUE(rec.waitFor(WIM_DATA, 1));
  EXPECT_EQ(recorded_[0], samples);
  EXPECT_EQ(waveInClose(in_), MMSYSERR_NOERROR);

  std::string failure = runScript("wait 10\nmic " + path("bad.wav") + "\nquit\n");
  EXPECT_NE(failure.find("test.script:2:"), std::string::npos) << failure;
  EXPECT_NE(failure.find("only 16-bit PCM"), std::string::npos) << failure;
}

// A program's own timer, which also wakes its message loop while the script waits on the real clock; kept
// busy, each tick holds the user-interface thread for a while, as a loaded machine or a slow program
// would, so that a script's lines run late.
DWORD g_busyMs = 0;
void busyTick(HWND, UINT, UINT_PTR, DWORD) { Sleep(g_busyMs); }

// A script's recording begins where the script's own time puts it (a moment after its line, counted from
// when the input started), however late a busy program lets the line run: the input records at the pace
// of the script's own time, so nothing of the recording has gone by when its line comes, and a run hears
// the same samples at the same places every time.
TEST_F(WaveTest, AScriptsRecordingBeginsAtItsScriptTimeHoweverLateTheLineRuns) {
  setPace(Pace::RealTime);
  const std::vector<BYTE> samples = ramp(4000, 9);
  writeFixture(path("said.wav"), WAVE_FORMAT_PCM, 1, 11025, 16, samples);
  std::vector<std::vector<BYTE>> heard;
  // Busy for 45 ms of every 100, and for 300 ms at a time: a tick that starts before the line is due
  // delays the line by up to its whole length, six times the moment the recording begins after its line.
  for (const DWORD busy : {0u, 45u, 300u}) {
    SCOPED_TRACE("busy " + std::to_string(busy) + " ms a tick");
    std::string error;
    ASSERT_TRUE(
        orv::ui::startScriptText("wait 150\nmic " + path("said.wav") + "\nwait 500\nquit\n", "late.script", &error))
        << error;
    orv::ui::useRealClock();
    Recorder rec;
    ASSERT_NO_FATAL_FAILURE(startInput(rec, {22050}));  // a second
    g_busyMs = busy;
    const UINT_PTR timer = SetTimer(nullptr, 0, busy ? 100 : 10, busyTick);
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
    KillTimer(nullptr, timer);
    ASSERT_EQ(waveInStop(in_), MMSYSERR_NOERROR);
    ASSERT_TRUE(rec.waitFor(WIM_DATA, 1));
    const std::vector<BYTE>& got = recorded_.back();
    // 150 ms and the moment of 50 ms after the input started: byte 4410.
    const std::size_t at = (150 + 50) * 22050 / 1000 / 2 * 2;
    ASSERT_GE(headers_.back().dwBytesRecorded, at + samples.size());
    EXPECT_TRUE(quiet(got, at)) << "the quiet before it";
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), got.begin() + static_cast<std::ptrdiff_t>(at)))
        << "the recording whole at its place";
    heard.emplace_back(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(at + samples.size()));
    EXPECT_EQ(waveInClose(in_), MMSYSERR_NOERROR);
  }
  EXPECT_EQ(heard[0], heard[1]) << "the same sound, busy or not";
  EXPECT_EQ(heard[0], heard[2]) << "the same sound, however busy";
}

// In a window the recorder hears the sound card; a script's microphone takes its place in an input that is
// already recording (the talk key held before the script's "mic" line), as it does headless.
TEST_F(WaveTest, AScriptsMicrophoneTakesOverAnInputRecordingFromTheSoundCard) {
  std::string error;
  if (!useSdlInput(&error)) GTEST_SKIP() << error;
  setPace(Pace::RealTime);
  Recorder rec;
  startInput(rec, {2205, 8820});  // 100 ms and 400 ms
  ASSERT_FALSE(HasFatalFailure());
  const std::vector<BYTE>&fromCard = recorded_[0], &fromScript = recorded_[1];
  ASSERT_TRUE(rec.waitFor(WIM_DATA, 1));
  EXPECT_EQ(fromCard, std::vector<BYTE>(2205, 0)) << "the card's silence";

  std::vector<BYTE> samples = ramp(600, 3);
  writeFixture(path("said.wav"), WAVE_FORMAT_PCM, 1, 11025, 16, samples);
  // The script runs on the real clock, as the program runs one in a window.
  ASSERT_TRUE(orv::ui::startScriptText("mic " + path("said.wav") + "\nquit\n", "mic.script", &error)) << error;
  orv::ui::useRealClock();
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
  ASSERT_TRUE(rec.waitFor(WIM_DATA, 2));
  EXPECT_NE(std::search(fromScript.begin(), fromScript.end(), samples.begin(), samples.end()), fromScript.end())
      << "the script's words reach the recorder";
  EXPECT_EQ(waveInClose(in_), MMSYSERR_NOERROR);
  useSilenceInput();
}

// An input that a script saw start takes a script's microphone over from the sound card as it does any
// other: the recording begins a moment (50 ms) after its line, after the card's own silence up to the line,
// not after as much quiet again as the card had recorded.
TEST_F(WaveTest, AScriptsMicrophoneBeginsAMomentAfterItsLineOnAnInputThatRecordedTheCard) {
  std::string error;
  if (!useSdlInput(&error)) GTEST_SKIP() << error;
  setPace(Pace::RealTime);
  const std::vector<BYTE> samples = ramp(600, 3);
  writeFixture(path("said.wav"), WAVE_FORMAT_PCM, 1, 11025, 16, samples);
  ASSERT_TRUE(
      orv::ui::startScriptText("wait 300\nmic " + path("said.wav") + "\nwait 300\nquit\n", "card.script", &error))
      << error;
  orv::ui::useRealClock();
  Recorder rec;
  startInput(rec, {88200});  // four seconds
  ASSERT_FALSE(HasFatalFailure());
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
  ASSERT_EQ(waveInStop(in_), MMSYSERR_NOERROR);
  ASSERT_TRUE(rec.waitFor(WIM_DATA, 1));
  const std::vector<BYTE> got(recorded_[0].begin(), recorded_[0].begin() + headers_[0].dwBytesRecorded);
  const auto words = std::search(got.begin(), got.end(), samples.begin(), samples.end());
  ASSERT_NE(words, got.end()) << "the script's words reach the recorder";
  const std::size_t moment = 50 * 22050 / 1000 / 2 * 2, card = 200;
  ASSERT_GE(static_cast<std::size_t>(words - got.begin()), moment + card);
  EXPECT_TRUE(quiet(std::vector<BYTE>(words - static_cast<std::ptrdiff_t>(moment), words), moment))
      << "a quiet room for the moment after the line";
  EXPECT_EQ(std::vector<BYTE>(words - static_cast<std::ptrdiff_t>(moment + card),
                              words - static_cast<std::ptrdiff_t>(moment)),
            std::vector<BYTE>(card, 0))
      << "the card's silence up to the line";
  EXPECT_EQ(waveInClose(in_), MMSYSERR_NOERROR);
  useSilenceInput();
}

TEST_F(WaveTest, AWavFileThatIsNot16BitPcmIsRefused) {
  writeFixture(path("eight.wav"), WAVE_FORMAT_PCM, 1, 11025, 8, ramp(100, 0));
  writeFixture(path("float.wav"), 3, 1, 11025, 32, ramp(100, 0));
  {
    std::FILE* f = std::fopen(path("text.wav").c_str(), "wb");
    std::fputs("hello, not a sound", f);
    std::fclose(f);
  }
  struct Case {
    const char* name;
    const char* says;
  } cases[] = {
      {"eight.wav", "only 16-bit PCM"},
      {"float.wav", "format tag 3 with 32 bits per sample"},
      {"text.wav", "not a WAV file"},
      {"missing.wav", "cannot open"},
  };
  for (auto& c : cases) {
    std::string error;
    EXPECT_FALSE(useWavFileInput(path(c.name), &error)) << c.name;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_NE(error.find(c.name), std::string::npos) << error;
  }
}

// A microphone's file holds at most ten minutes of sound, in at most 64 MiB: a longer recording (one of
// hours at a low rate becomes many times its samples in a device's format) or a larger file is refused,
// naming the file and why; ten minutes are heard.
TEST_F(WaveTest, AMicrophoneFileBeyondItsBoundsIsRefused) {
  const DWORD rate = 1000;
  writeFixture(path("ten.wav"), WAVE_FORMAT_PCM, 1, rate, 16, std::vector<BYTE>(2u * rate * kLongestWavSeconds, 0));
  writeFixture(path("longer.wav"), WAVE_FORMAT_PCM, 1, rate, 16,
               std::vector<BYTE>(2u * rate * (kLongestWavSeconds + 1), 0));
  {
    std::vector<BYTE> samples(2u * rate * 2, 0);
    writeFixture(path("large.wav"), WAVE_FORMAT_PCM, 1, rate, 16, samples);
    std::FILE* f = std::fopen(path("large.wav").c_str(), "ab");
    ASSERT_NE(f, nullptr);
    const std::vector<char> after(kLargestWavFile, 0);  // a chunk after the samples, as large as the bound
    std::fwrite(after.data(), 1, after.size(), f);
    std::fclose(f);
  }
  std::string error;
  EXPECT_TRUE(useWavFileInput(path("ten.wav"), &error)) << error;
  struct Case {
    const char* name;
    const char* says;
  } cases[] = {
      {"longer.wav", "the sound lasts 601 seconds, longer than a microphone hears (10 minutes)"},
      {"large.wav", "the file is larger than 64 MB, more than a microphone hears"},
  };
  for (auto& c : cases) {
    error.clear();
    EXPECT_FALSE(useWavFileInput(path(c.name), &error)) << c.name;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_NE(error.find(c.name), std::string::npos) << error;
  }
  useSilenceInput();
}

// The driver's request: five 32-bit words.
DWORD driverRequest(HANDLE driver, DWORD request, DWORD value, DWORD* answer) {
  DWORD in[5] = {0, WAV1_MESSAGE, 0, request, value};
  DWORD returned = 0;
  if (!DeviceIoControl(driver, WAV1_IOCTL, in, sizeof in, answer, answer ? 4 : 0, &returned, nullptr))
    return GetLastError();
  return ERROR_SUCCESS;
}

TEST_F(WaveTest, Wav1DriverReadsAndSetsGainAndRecordingSetting) {
  setDriverValues(100, 1);
  HANDLE driver = CreateFile(u"WAV1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(driver, INVALID_HANDLE_VALUE);
  DWORD value = 0;
  ASSERT_EQ(driverRequest(driver, WAV1_GET_INPUT_GAIN, 0, &value), ERROR_SUCCESS);
  EXPECT_EQ(value, 100u);
  ASSERT_EQ(driverRequest(driver, WAV1_SET_INPUT_GAIN, 64, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(driverRequest(driver, WAV1_GET_INPUT_GAIN, 0, &value), ERROR_SUCCESS);
  EXPECT_EQ(value, 64u);
  EXPECT_EQ(driverRequest(driver, WAV1_SET_INPUT_GAIN, 128, nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(driverInputGain(), 64u);

  ASSERT_EQ(driverRequest(driver, WAV1_GET_RECORDING_SETTING, 0, &value), ERROR_SUCCESS);
  EXPECT_EQ(value, 1u);
  ASSERT_EQ(driverRequest(driver, WAV1_SET_RECORDING_SETTING, 0, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(driverRecordingSetting(), 0u);
  EXPECT_EQ(driverRequest(driver, 0xFFAD0001u, 0, &value), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(driverRequest(driver, WAV1_GET_INPUT_GAIN, 0, nullptr), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  DWORD returned = 0;
  EXPECT_FALSE(DeviceIoControl(driver, 0x1234, nullptr, 0, nullptr, 0, &returned, nullptr));
  CloseHandle(driver);
}

}  // namespace
