// Playing sound: buffers back done and in order on the platform thread, devices, formats and capabilities,
// reset, loops and volume, and where the sound goes (memory, a WAV file, the sound card, a window's messages).
#include "wave_testing.h"

namespace {

using namespace wavetest;

// The basic round trip: three buffers of different lengths go in together, and the test checks the
// header flags, the message order, the thread and the bytes. The device is closed before the
// recorder is read, so the close message is part of the sequence too.
TEST_F(WaveTest, ThreeBuffersComeBackDoneInOrderOnThePlatformThread) {
  Recorder rec;
  WAVEFORMATEX f = pcm(11025, 1, 16);
  HWAVEOUT out = nullptr;
  ASSERT_EQ(openOut(&out, f, rec), MMSYSERR_NOERROR);
  std::vector<BYTE> a = ramp(1000, 1), b = ramp(2000, 2), c = ramp(500, 3);
  WAVEHDR ha = headerFor(a), hb = headerFor(b), hc = headerFor(c);
  ASSERT_EQ(play(out, {&ha, &hb, &hc}), MMSYSERR_NOERROR);
  ASSERT_TRUE(rec.waitFor(WOM_DONE, 3));
  for (WAVEHDR* h : {&ha, &hb, &hc}) {
    // Done set and in-queue cleared must both hold before the header is unprepared; a header still
    // in the queue is refused with WAVERR_STILLPLAYING.
    EXPECT_TRUE(h->dwFlags & WHDR_DONE);
    EXPECT_FALSE(h->dwFlags & WHDR_INQUEUE);
    EXPECT_EQ(waveOutUnprepareHeader(out, h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);

  auto seen = rec.all();
  // One open, three done and one close. Nothing waits for the close message, so its callback must
  // have run by the time waveOutClose returns.
  ASSERT_EQ(seen.size(), 5u);
  std::vector<UINT> messages;
  for (auto& s : seen) messages.push_back(s.message);
  EXPECT_EQ(messages, (std::vector<UINT>{WOM_OPEN, WOM_DONE, WOM_DONE, WOM_DONE, WOM_CLOSE}));
  EXPECT_EQ(seen[1].header, &ha);
  EXPECT_EQ(seen[2].header, &hb);
  EXPECT_EQ(seen[3].header, &hc);
  for (auto& s : seen) {
    EXPECT_EQ(s.thread, platformThreadId());
    // Also shows that the platform thread is not the test's own thread; otherwise the check above
    // it would prove nothing about where callbacks run.
    EXPECT_NE(s.thread, GetCurrentThreadId());
  }
  std::vector<BYTE> all = a;
  all.insert(all.end(), b.begin(), b.end());
  all.insert(all.end(), c.begin(), c.end());
  // The played bytes are the buffers joined without a gap or padding: 1000 + 2000 + 500 = 3500
  // bytes.
  EXPECT_EQ(memoryOutput(0), all);
  EXPECT_EQ(memoryOutputFormat(0).nSamplesPerSec, 11025u);
}

// A buffer written while nothing else of the output is queued, buffers written behind others (here: a
// paused output) and buffers of the real-time pace all come back on the platform thread, never on the
// writer's, in order.
TEST_F(WaveTest, EveryBufferComesBackOnThePlatformThreadAtEitherPace) {
  Recorder rec;
  WAVEFORMATEX f = pcm(11025, 1, 16);
  HWAVEOUT out = nullptr;
  ASSERT_EQ(openOut(&out, f, rec), MMSYSERR_NOERROR);
  ASSERT_TRUE(rec.waitFor(WOM_OPEN, 1));
  // The recorder sees the open before its callback has returned, and until then the open still waits
  // to be handed back; a reset returns only once every callback queued before it has run.
  ASSERT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
  std::vector<BYTE> a = ramp(2200, 1), b = ramp(400, 2), c = ramp(600, 3), d = ramp(800, 4);
  WAVEHDR ha = headerFor(a), hb = headerFor(b), hc = headerFor(c), hd = headerFor(d);
  ASSERT_EQ(play(out, {&ha}), MMSYSERR_NOERROR);
  // Waiting here empties the queue, so the buffers written next are held by the pause alone and
  // not by this one.
  ASSERT_TRUE(rec.waitFor(WOM_DONE, 1));
  EXPECT_TRUE(ha.dwFlags & WHDR_DONE);
  EXPECT_FALSE(ha.dwFlags & WHDR_INQUEUE);
  EXPECT_EQ(memoryOutput(0), a);

  ASSERT_EQ(waveOutPause(out), MMSYSERR_NOERROR);
  ASSERT_EQ(play(out, {&hb, &hc}), MMSYSERR_NOERROR);
  // Still the one from the first buffer: a paused output accepts writes but hands nothing back
  // until the restart.
  EXPECT_EQ(rec.count(WOM_DONE), 1u);
  ASSERT_EQ(waveOutRestart(out), MMSYSERR_NOERROR);
  // The recorder counts from the start of the test, so 3 means the earlier buffer plus the two
  // released by the restart.
  ASSERT_TRUE(rec.waitFor(WOM_DONE, 3));

  // The pace changes while the device stays open; the last buffer, 800 bytes at 22050 bytes a
  // second, then lasts about 36 ms.
  setPace(Pace::RealTime);
  ASSERT_EQ(play(out, {&hd}), MMSYSERR_NOERROR);
  ASSERT_TRUE(rec.waitFor(WOM_DONE, 4));
  for (WAVEHDR* h : {&ha, &hb, &hc, &hd}) EXPECT_EQ(waveOutUnprepareHeader(out, h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);

  auto seen = rec.all();
  // One open, four done and one close. The reset near the start had no buffer queued, so it must
  // add no message.
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[1].header, &ha);
  EXPECT_EQ(seen[2].header, &hb);
  EXPECT_EQ(seen[3].header, &hc);
  EXPECT_EQ(seen[4].header, &hd);
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i].thread, platformThreadId()) << i;
  std::vector<BYTE> all = a;
  for (auto* v : {&b, &c, &d}) all.insert(all.end(), v->begin(), v->end());
  EXPECT_EQ(memoryOutput(0), all);
}

// The memory output keeps for tests only the part they asked for: the first bytes of what each device
// played since the last clear; the rest is played (its buffers come back) and dropped, and without the ask
// nothing is kept, as in a program that plays for hours.
TEST_F(WaveTest, TheMemoryOutputKeepsOnlyThePartATestAskedFor) {
  struct Case {
    std::size_t kept;
    std::size_t expected;
  };
  // 3000 bytes are played each time. A limit of 0 keeps nothing, 1500 keeps all 1000 bytes of the
  // first buffer and 500 of the second, and 4000 is more than was played, so all 3000 remain.
  for (const Case& c : {Case{0, 0}, Case{1500, 1500}, Case{4000, 3000}}) {
    SCOPED_TRACE(c.kept);
    keepMemoryOutput(c.kept);
    clearMemoryOutput();
    Recorder rec;
    HWAVEOUT out = nullptr;
    ASSERT_EQ(openOut(&out, pcm(11025, 1, 16), rec), MMSYSERR_NOERROR);
    std::vector<BYTE> a = ramp(1000, 1), b = ramp(2000, 2);
    WAVEHDR ha = headerFor(a), hb = headerFor(b);
    ASSERT_EQ(play(out, {&ha, &hb}), MMSYSERR_NOERROR);
    // Both buffers must come back in every case, including those where their bytes are dropped.
    ASSERT_TRUE(rec.waitFor(WOM_DONE, 2));
    // Device 0 has to be free again before the next round opens it, or that open would fail as
    // already allocated.
    ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    std::vector<BYTE> all = a;
    all.insert(all.end(), b.begin(), b.end());
    all.resize(c.expected);
    EXPECT_EQ(memoryOutput(0), all);
  }
}

TEST_F(WaveTest, SecondOpenOfADeviceIsAlreadyAllocated) {
  WAVEFORMATEX f = pcm(11025, 1, 16);
  HWAVEOUT first = nullptr, second = nullptr, mapped = nullptr;
  ASSERT_EQ(waveOutOpen(&first, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  // A device has one owner at a time, even within the same process.
  EXPECT_EQ(waveOutOpen(&second, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
  // The mapper takes the highest free device and leaves device 0 to programs that name it.
  ASSERT_EQ(waveOutOpen(&mapped, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  UINT id = 0;
  ASSERT_EQ(waveOutGetID(mapped, &id), MMSYSERR_NOERROR);
  // There are four output devices, numbered 0 to 3, and only 0 is taken, so the highest free one
  // is 3. Id 4 is therefore the first one out of range.
  EXPECT_EQ(id, 3u);
  EXPECT_EQ(waveOutOpen(&second, 4, &f, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(waveOutClose(first), MMSYSERR_NOERROR);
  // Closing ends the life of the handle: a second close is reported as an invalid handle. The
  // device itself is free again, as the next open shows.
  EXPECT_EQ(waveOutClose(first), MMSYSERR_INVALHANDLE);
  ASSERT_EQ(waveOutOpen(&second, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(second), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(mapped), MMSYSERR_NOERROR);

  HWAVEIN in1 = nullptr, in2 = nullptr;
  ASSERT_EQ(waveInOpen(&in1, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInOpen(&in2, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
  EXPECT_EQ(waveInClose(in1), MMSYSERR_NOERROR);
}

// Each refused format departs from the accepted ones in a single value, so a failure points to the
// check that let it through. The last two calls use a good format and test the callback arguments
// instead.
TEST_F(WaveTest, FormatsOutsidePcm8Or16AreRefused) {
  struct Case {
    WAVEFORMATEX format;
    MMRESULT expected;
  } cases[] = {
      {pcm(11025, 1, 16), MMSYSERR_NOERROR}, {pcm(22050, 2, 8), MMSYSERR_NOERROR},
      {pcm(11025, 1, 24), WAVERR_BADFORMAT}, {pcm(11025, 1, 16, 2), WAVERR_BADFORMAT},
      {pcm(11025, 3, 16), WAVERR_BADFORMAT},
  };
  for (auto& c : cases) {
    HWAVEOUT out = nullptr;
    EXPECT_EQ(waveOutOpen(&out, 0, &c.format, 0, 0, CALLBACK_NULL), c.expected) << c.format.wBitsPerSample;
    // An accepted open must be closed here, or the next good format would get MMSYSERR_ALLOCATED
    // instead of success.
    if (c.expected == MMSYSERR_NOERROR) {
      EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    }
  }
  WAVEFORMATEX f = pcm(11025, 1, 16);
  HWAVEOUT out = nullptr;
  // These bits match none of the defined callback types.
  EXPECT_EQ(waveOutOpen(&out, 0, &f, 0, 0, 0x00070000u), MMSYSERR_INVALFLAG);
  // A function callback is asked for, but the callback address is 0.
  EXPECT_EQ(waveOutOpen(&out, 0, &f, 0, 0, CALLBACK_FUNCTION), MMSYSERR_INVALPARAM);
}

TEST_F(WaveTest, CapabilitiesAndDeviceCounts) {
  WAVEOUTCAPS oc{};
  ASSERT_EQ(waveOutGetDevCaps(0, &oc, sizeof oc), MMSYSERR_NOERROR);
  EXPECT_TRUE(oc.dwFormats & WAVE_FORMAT_1M16);  // 11.025 kHz mono 16-bit
  EXPECT_EQ(oc.wChannels, 2);
  ASSERT_EQ(waveOutGetDevCaps(WAVE_MAPPER, &oc, sizeof oc), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutGetDevCaps(9, &oc, sizeof oc), MMSYSERR_BADDEVICEID);
  WAVEINCAPS ic{};
  ASSERT_EQ(waveInGetDevCaps(0, &ic, sizeof ic), MMSYSERR_NOERROR);
  EXPECT_TRUE(ic.dwFormats & WAVE_FORMAT_1M16);
  EXPECT_EQ(waveOutGetNumDevs(), 4u);
  EXPECT_EQ(waveInGetNumDevs(), 1u);

  // With no devices the mapper has nothing to choose from, so it fails like any bad id. The checks
  // up to the restoring call are EXPECTs, which do not leave the test, so a failure cannot skip
  // it.
  setDeviceCounts(0, 0);
  EXPECT_EQ(waveOutGetNumDevs(), 0u);
  EXPECT_EQ(waveOutGetDevCaps(WAVE_MAPPER, &oc, sizeof oc), MMSYSERR_BADDEVICEID);
  WAVEFORMATEX f = pcm(11025, 1, 16);
  HWAVEIN in = nullptr;
  EXPECT_EQ(waveInOpen(&in, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
  setDeviceCounts(4, 1);
}

// Holds three buffers in the queue to see which calls are refused meanwhile, then checks that a
// reset gives them all back before it returns.
TEST_F(WaveTest, ResetReturnsEveryPendingBufferBeforeItReturns) {
  orv::ui::useManualClock(1000);  // nothing plays until the clock moves
  setPace(Pace::RealTime);
  Recorder rec;
  WAVEFORMATEX f = pcm(11025, 1, 16);
  HWAVEOUT out = nullptr;
  ASSERT_EQ(openOut(&out, f, rec), MMSYSERR_NOERROR);
  // 22050 bytes are one second at 11025 Hz, mono, 16-bit. The three headers can share the data
  // because playing only reads it.
  std::vector<BYTE> data(22050);
  WAVEHDR h[3] = {headerFor(data), headerFor(data), headerFor(data)};
  ASSERT_EQ(play(out, {&h[0], &h[1], &h[2]}), MMSYSERR_NOERROR);
  // A refused close leaves the handle open and usable: the reset and the final close below work on
  // it.
  EXPECT_EQ(waveOutClose(out), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutUnprepareHeader(out, &h[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  EXPECT_EQ(rec.count(WOM_DONE), 0u);

  ASSERT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
  EXPECT_EQ(rec.count(WOM_DONE), 3u);  // no waiting: they are all back already
  for (auto& one : h) EXPECT_TRUE(one.dwFlags & WHDR_DONE);
  EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

TEST_F(WaveTest, LoopedBufferPlaysItsLoopCount) {
  Recorder rec;
  WAVEFORMATEX f = pcm(22050, 2, 16);
  HWAVEOUT out = nullptr;
  ASSERT_EQ(openOut(&out, f, rec), MMSYSERR_NOERROR);
  std::vector<BYTE> data = ramp(400, 9);
  WAVEHDR h = headerFor(data);
  // Both flags on one header make that buffer the whole loop.
  h.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
  // The count is the total number of passes, not the repeats after the first: 3 gives 3 * 400 =
  // 1200 bytes and a single done message.
  h.dwLoops = 3;
  ASSERT_EQ(play(out, {&h}), MMSYSERR_NOERROR);
  ASSERT_TRUE(rec.waitFor(WOM_DONE, 1));
  std::vector<BYTE> expected;
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), data.begin(), data.end());
  EXPECT_EQ(memoryOutput(0), expected);

  // An endless loop plays once at the fast pace and then waits for a reset.
  clearMemoryOutput();
  h.dwLoops = 0xFFFFFFFFu;
  ASSERT_EQ(waveOutWrite(out, &h, sizeof h), MMSYSERR_NOERROR);
  // An endless loop sends no done message to wait for, so the test polls the output instead, for
  // about ten seconds at most (2000 * 5 ms).
  for (int i = 0; i < 2000 && memoryOutput(0).size() < data.size(); ++i) Sleep(5);
  EXPECT_EQ(memoryOutput(0), data);
  EXPECT_EQ(rec.count(WOM_DONE), 1u);
  ASSERT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
  // The reset ends the loop and returns its buffer, which raises the count from 1 to 2.
  EXPECT_EQ(rec.count(WOM_DONE), 2u);
  ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

TEST_F(WaveTest, VolumeScalesOutputAndBelongsToTheDeviceId) {
  Recorder rec;
  WAVEFORMATEX f = pcm(11025, 2, 16);
  HWAVEOUT out = nullptr;
  ASSERT_EQ(openOut(&out, f, rec, 1), MMSYSERR_NOERROR);
  DWORD volume = 0;
  ASSERT_EQ(waveOutGetVolume(out, &volume), MMSYSERR_NOERROR);
  // Full volume by default. The low word is the left channel and the high word the right.
  EXPECT_EQ(volume, 0xFFFFFFFFu);
  // Left at 32767 through the device id, as the speech layer sets it, right at 0.
  ASSERT_EQ(waveOutSetVolume(reinterpret_cast<HWAVEOUT>(static_cast<UINT_PTR>(1)), 32767u), MMSYSERR_NOERROR);
  // Set through the device id and read back through the open handle: both reach the same setting.
  ASSERT_EQ(waveOutGetVolume(out, &volume), MMSYSERR_NOERROR);
  EXPECT_EQ(volume, 32767u);
  std::vector<BYTE> data = {0x00, 0x40, 0x00, 0x40, 0x00, 0xC0, 0x00, 0xC0};  // 16384, 16384, -16384, -16384
  WAVEHDR h = headerFor(data);
  ASSERT_EQ(play(out, {&h}), MMSYSERR_NOERROR);
  ASSERT_TRUE(rec.waitFor(WOM_DONE, 1));
  // Left is 16384 * 32767 / 65535, about 8191.9, cut toward zero to 8191 (0x1FFF, low byte first);
  // the negative sample gives -8191 (0xE001). Right is multiplied by 0.
  EXPECT_EQ(memoryOutput(1), (std::vector<BYTE>{0xFF, 0x1F, 0x00, 0x00, 0x01, 0xE0, 0x00, 0x00}));
  // 77 is neither an open handle nor the id of one of the four devices.
  EXPECT_EQ(waveOutSetVolume(reinterpret_cast<HWAVEOUT>(static_cast<UINT_PTR>(77)), 0), MMSYSERR_INVALHANDLE);
  // Puts full volume back, since the setting goes with device 1 and not just with this handle.
  ASSERT_EQ(waveOutSetVolume(out, 0xFFFFFFFFu), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

TEST_F(WaveTest, WavFileOutputHoldsWhatWasPlayed) {
  // The device id is added to the name, so device 2 writes out-2.wav.
  useWavFileOutput(path("out.wav"));
  Recorder rec;
  WAVEFORMATEX f = pcm(11025, 1, 16);
  HWAVEOUT out = nullptr;
  ASSERT_EQ(openOut(&out, f, rec, 2), MMSYSERR_NOERROR);
  std::vector<BYTE> data = ramp(3000, 4);
  WAVEHDR h = headerFor(data);
  ASSERT_EQ(play(out, {&h}), MMSYSERR_NOERROR);
  ASSERT_TRUE(rec.waitFor(WOM_DONE, 1));
  // Whole as soon as the buffer is back (more than one write's worth), while the device is still open.
  WavData wav;
  std::string error;
  // Reading succeeds only if the file's header already matches its data, so the file must be kept
  // valid during play and not just completed at close.
  ASSERT_TRUE(readWav(path("out-2.wav"), &wav, &error)) << error;
  EXPECT_EQ(wav.data, data);
  ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
  ASSERT_TRUE(readWav(path("out-2.wav"), &wav, &error)) << error;
  EXPECT_EQ(wav.rate, 11025u);
  EXPECT_EQ(wav.channels, 1);
  EXPECT_EQ(wav.data, data);

  // The next open of the device with the same format goes on where the last one ended.
  ASSERT_EQ(openOut(&out, f, rec, 2), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(out, &h, sizeof h), MMSYSERR_NOERROR);
  ASSERT_TRUE(rec.waitFor(WOM_DONE, 2));
  ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
  ASSERT_TRUE(readWav(path("out-2.wav"), &wav, &error)) << error;
  // 3000 bytes from each open, 6000 in all: the second open must not start the file anew.
  EXPECT_EQ(wav.data.size(), 2 * data.size());
}

// Collects the sound messages sent to the test window. A window procedure has no argument for the
// test's list, so WM_USER brings its address in lParam; until then the pointer is null and sound
// messages are not recorded.
LRESULT CALLBACK soundWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  static std::vector<MSG>* seen = nullptr;
  if (msg == WM_USER) seen = reinterpret_cast<std::vector<MSG>*>(lParam);
  if ((msg == MM_WOM_OPEN || msg == MM_WOM_DONE || msg == MM_WOM_CLOSE) && seen)
    seen->push_back(MSG{hwnd, msg, wParam, lParam, 0, {0, 0}});
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST_F(WaveTest, WindowCallbacksPostToTheWindow) {
  WNDCLASS wc{};
  wc.lpfnWndProc = soundWindowProc;
  wc.lpszClassName = u"WaveTestWindow";
  RegisterClass(&wc);
  HWND hwnd = CreateWindow(u"WaveTestWindow", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  std::vector<MSG> seen;
  // SendMessage returns after the procedure has run, so the list is in place before the device is
  // opened and the open message cannot be missed.
  SendMessage(hwnd, WM_USER, 0, reinterpret_cast<LPARAM>(&seen));

  WAVEFORMATEX f = pcm(11025, 1, 16);
  HWAVEOUT out = nullptr;
  ASSERT_EQ(waveOutOpen(&out, 0, &f, reinterpret_cast<DWORD_PTR>(hwnd), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
  std::vector<BYTE> data = ramp(100, 1);
  WAVEHDR h = headerFor(data);
  ASSERT_EQ(play(out, {&h}), MMSYSERR_NOERROR);
  MSG msg;
  // Posted messages reach the window only when this thread dispatches them, so blocking on a wait
  // would never see them. Each round empties the queue and sleeps only if something is still
  // missing, up to about 20 seconds in all.
  for (int i = 0; i < 4000 && seen.size() < 2; ++i) {
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    if (seen.size() < 2) Sleep(5);
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].message, static_cast<UINT>(MM_WOM_OPEN));
  EXPECT_EQ(seen[1].message, static_cast<UINT>(MM_WOM_DONE));
  // For a done message wParam is the device handle and lParam the header that came back.
  EXPECT_EQ(seen[1].wParam, reinterpret_cast<WPARAM>(out));
  EXPECT_EQ(seen[1].lParam, reinterpret_cast<LPARAM>(&h));
  ASSERT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutUnprepareHeader(out, &h, sizeof h), MMSYSERR_NOERROR);
  // The queue is emptied just once after this, without waiting, so the close message must already
  // be posted when waveOutClose returns.
  ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  EXPECT_EQ(seen.back().message, static_cast<UINT>(MM_WOM_CLOSE));
  // The window procedure still holds the address of the local list, so the window goes while that
  // list exists.
  DestroyWindow(hwnd);
}

TEST_F(WaveTest, SdlOutputPlaysBuffersThroughTheAudioDevice) {
  std::string error;
  // A machine without a usable audio device skips the test, with the reason, rather than failing
  // it.
  if (!useSdlOutput(&error)) GTEST_SKIP() << error;
  Recorder rec;
  WAVEFORMATEX f = pcm(11025, 1, 16);
  HWAVEOUT out = nullptr;
  ASSERT_EQ(openOut(&out, f, rec), MMSYSERR_NOERROR);
  // 441 bytes at 22050 bytes a second.
  std::vector<BYTE> a = ramp(441, 1), b = ramp(441, 2);  // 20 ms each
  WAVEHDR ha = headerFor(a), hb = headerFor(b);
  ASSERT_EQ(play(out, {&ha, &hb}), MMSYSERR_NOERROR);
  ASSERT_TRUE(rec.waitFor(WOM_DONE, 2));
  auto seen = rec.all();
  // Index 0 is the open message, so the buffers start at 1.
  EXPECT_EQ(seen[1].header, &ha);
  EXPECT_EQ(seen[2].header, &hb);
  EXPECT_EQ(seen[2].thread, platformThreadId());
  ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
  // Goes back to the memory output, which the other tests compare their bytes against.
  useMemoryOutput();
  keepMemoryOutput();
}

}  // namespace
