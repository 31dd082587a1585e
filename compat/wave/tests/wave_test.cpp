#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compat/kernel/kernel.h"
#include "compat/ui/host.h"
#include "compat/ui/script.h"
#include "compat/ui/ui.h"
#include "compat/wave/wave.h"
#include "testsupport/temp_root.h"

namespace {

using namespace orv::wave;

// SDL's sound card is its dummy one unless the caller chose another: it plays into nothing and captures
// silence, on every machine. Set before the platform starts SDL's audio.
const bool kDummyCard = setenv("SDL_AUDIODRIVER", "dummy", 0) == 0;

WAVEFORMATEX pcm(DWORD rate, WORD channels, WORD bits, WORD tag = WAVE_FORMAT_PCM) {
  WAVEFORMATEX f{};
  f.wFormatTag = tag;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

// What a callback function saw, in order.
struct Seen {
  UINT message;
  WAVEHDR* header;
  DWORD thread;
  DWORD bytesRecorded;
};

class Recorder {
 public:
  void add(UINT message, WAVEHDR* header) {
    std::lock_guard<std::mutex> lock(m_);
    seen_.push_back(Seen{message, header, GetCurrentThreadId(), header ? header->dwBytesRecorded : 0});
    cv_.notify_all();
  }
  // Waits (generously) until `n` messages of the kind have come.
  bool waitFor(UINT message, std::size_t n) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return countLocked(message) >= n; });
  }
  std::size_t count(UINT message) {
    std::lock_guard<std::mutex> lock(m_);
    return countLocked(message);
  }
  std::vector<Seen> all() {
    std::lock_guard<std::mutex> lock(m_);
    return seen_;
  }

 private:
  std::size_t countLocked(UINT message) const {
    std::size_t n = 0;
    for (auto& s : seen_) n += s.message == message;
    return n;
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Seen> seen_;
};

void CALLBACK outProc(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
  reinterpret_cast<Recorder*>(instance)->add(message, reinterpret_cast<WAVEHDR*>(p1));
}
void CALLBACK inProc(HWAVEIN, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
  reinterpret_cast<Recorder*>(instance)->add(message, reinterpret_cast<WAVEHDR*>(p1));
}

DWORD_PTR fn(WAVEOUTPROC proc) { return reinterpret_cast<DWORD_PTR>(proc); }
DWORD_PTR fn(WAVEINPROC proc) { return reinterpret_cast<DWORD_PTR>(proc); }

WAVEHDR headerFor(std::vector<BYTE>& data) {
  WAVEHDR h{};
  h.lpData = reinterpret_cast<LPSTR>(data.data());
  h.dwBufferLength = static_cast<DWORD>(data.size());
  return h;
}

std::vector<BYTE> ramp(std::size_t n, int start) {
  std::vector<BYTE> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>(start + i * 7);
  return v;
}

// Opens an output with the recorder as its callback function.
MMRESULT openOut(HWAVEOUT* out, const WAVEFORMATEX& f, Recorder& rec, UINT device = 0) {
  return waveOutOpen(out, device, &f, fn(outProc), reinterpret_cast<DWORD_PTR>(&rec), CALLBACK_FUNCTION);
}

// Prepares and queues the buffers in order; the first refusal, if any.
MMRESULT play(HWAVEOUT out, std::initializer_list<WAVEHDR*> headers) {
  for (WAVEHDR* h : headers) {
    if (MMRESULT r = waveOutPrepareHeader(out, h, sizeof(WAVEHDR)); r != MMSYSERR_NOERROR) return r;
    if (MMRESULT r = waveOutWrite(out, h, sizeof(WAVEHDR)); r != MMSYSERR_NOERROR) return r;
  }
  return MMSYSERR_NOERROR;
}
MMRESULT addBuffers(HWAVEIN in, std::initializer_list<WAVEHDR*> headers) {
  for (WAVEHDR* h : headers) {
    if (MMRESULT r = waveInPrepareHeader(in, h, sizeof(WAVEHDR)); r != MMSYSERR_NOERROR) return r;
    if (MMRESULT r = waveInAddBuffer(in, h, sizeof(WAVEHDR)); r != MMSYSERR_NOERROR) return r;
  }
  return MMSYSERR_NOERROR;
}

class WaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orv::ui::useRealClock();
    setDeviceCounts(4, 1);
    useMemoryOutput();
    useSilenceInput();
    setPace(Pace::Fast);
    clearMemoryOutput();
  }
  void TearDown() override {
    orv::ui::useRealClock();
    setPace(Pace::Fast);
  }
  std::string path(const std::string& name) { return dir_.path() + "/" + name; }

  // Opens the input at 11025 Hz mono 16-bit with `rec` as its callback function, adds a buffer of each
  // size (filled with 0xEE, so that what is recorded shows) and starts it, unless told not to.
  void startInput(Recorder& rec, std::initializer_list<std::size_t> sizes, bool start = true) {
    const WAVEFORMATEX f = pcm(11025, 1, 16);
    ASSERT_EQ(waveInOpen(&in_, 0, &f, fn(inProc), reinterpret_cast<DWORD_PTR>(&rec), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    for (std::size_t n : sizes) {
      WAVEHDR& h = headers_.emplace_back(headerFor(recorded_.emplace_back(n, 0xEE)));
      ASSERT_EQ(addBuffers(in_, {&h}), MMSYSERR_NOERROR);
    }
    if (start) {
      ASSERT_EQ(waveInStart(in_), MMSYSERR_NOERROR);
    }
  }

  orv::testsupport::TempFolder dir_{"wave_test"};
  HWAVEIN in_ = nullptr;                    // the input of startInput
  std::deque<std::vector<BYTE>> recorded_;  // its buffers, and their headers, in the order added
  std::deque<WAVEHDR> headers_;
};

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
    EXPECT_TRUE(h->dwFlags & WHDR_DONE);
    EXPECT_FALSE(h->dwFlags & WHDR_INQUEUE);
    EXPECT_EQ(waveOutUnprepareHeader(out, h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  }
  ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);

  auto seen = rec.all();
  ASSERT_EQ(seen.size(), 5u);
  std::vector<UINT> messages;
  for (auto& s : seen) messages.push_back(s.message);
  EXPECT_EQ(messages, (std::vector<UINT>{WOM_OPEN, WOM_DONE, WOM_DONE, WOM_DONE, WOM_CLOSE}));
  EXPECT_EQ(seen[1].header, &ha);
  EXPECT_EQ(seen[2].header, &hb);
  EXPECT_EQ(seen[3].header, &hc);
  for (auto& s : seen) {
    EXPECT_EQ(s.thread, platformThreadId());
    EXPECT_NE(s.thread, GetCurrentThreadId());
  }
  std::vector<BYTE> all = a;
  all.insert(all.end(), b.begin(), b.end());
  all.insert(all.end(), c.begin(), c.end());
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
  ASSERT_TRUE(rec.waitFor(WOM_DONE, 1));
  EXPECT_TRUE(ha.dwFlags & WHDR_DONE);
  EXPECT_FALSE(ha.dwFlags & WHDR_INQUEUE);
  EXPECT_EQ(memoryOutput(0), a);

  ASSERT_EQ(waveOutPause(out), MMSYSERR_NOERROR);
  ASSERT_EQ(play(out, {&hb, &hc}), MMSYSERR_NOERROR);
  EXPECT_EQ(rec.count(WOM_DONE), 1u);
  ASSERT_EQ(waveOutRestart(out), MMSYSERR_NOERROR);
  ASSERT_TRUE(rec.waitFor(WOM_DONE, 3));

  setPace(Pace::RealTime);
  ASSERT_EQ(play(out, {&hd}), MMSYSERR_NOERROR);
  ASSERT_TRUE(rec.waitFor(WOM_DONE, 4));
  for (WAVEHDR* h : {&ha, &hb, &hc, &hd}) EXPECT_EQ(waveOutUnprepareHeader(out, h, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);

  auto seen = rec.all();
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

TEST_F(WaveTest, SecondOpenOfADeviceIsAlreadyAllocated) {
  WAVEFORMATEX f = pcm(11025, 1, 16);
  HWAVEOUT first = nullptr, second = nullptr, mapped = nullptr;
  ASSERT_EQ(waveOutOpen(&first, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutOpen(&second, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
  // The mapper takes the highest free device and leaves device 0 to programs that name it.
  ASSERT_EQ(waveOutOpen(&mapped, WAVE_MAPPER, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  UINT id = 0;
  ASSERT_EQ(waveOutGetID(mapped, &id), MMSYSERR_NOERROR);
  EXPECT_EQ(id, 3u);
  EXPECT_EQ(waveOutOpen(&second, 4, &f, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(waveOutClose(first), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(first), MMSYSERR_INVALHANDLE);
  ASSERT_EQ(waveOutOpen(&second, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(second), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(mapped), MMSYSERR_NOERROR);

  HWAVEIN in1 = nullptr, in2 = nullptr;
  ASSERT_EQ(waveInOpen(&in1, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInOpen(&in2, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_ALLOCATED);
  EXPECT_EQ(waveInClose(in1), MMSYSERR_NOERROR);
}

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
    if (c.expected == MMSYSERR_NOERROR) {
      EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
    }
  }
  WAVEFORMATEX f = pcm(11025, 1, 16);
  HWAVEOUT out = nullptr;
  EXPECT_EQ(waveOutOpen(&out, 0, &f, 0, 0, 0x00070000u), MMSYSERR_INVALFLAG);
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

  setDeviceCounts(0, 0);
  EXPECT_EQ(waveOutGetNumDevs(), 0u);
  EXPECT_EQ(waveOutGetDevCaps(WAVE_MAPPER, &oc, sizeof oc), MMSYSERR_BADDEVICEID);
  WAVEFORMATEX f = pcm(11025, 1, 16);
  HWAVEIN in = nullptr;
  EXPECT_EQ(waveInOpen(&in, 0, &f, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
  setDeviceCounts(4, 1);
}

TEST_F(WaveTest, ResetReturnsEveryPendingBufferBeforeItReturns) {
  orv::ui::useManualClock(1000);  // nothing plays until the clock moves
  setPace(Pace::RealTime);
  Recorder rec;
  WAVEFORMATEX f = pcm(11025, 1, 16);
  HWAVEOUT out = nullptr;
  ASSERT_EQ(openOut(&out, f, rec), MMSYSERR_NOERROR);
  std::vector<BYTE> data(22050);
  WAVEHDR h[3] = {headerFor(data), headerFor(data), headerFor(data)};
  ASSERT_EQ(play(out, {&h[0], &h[1], &h[2]}), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(out), WAVERR_STILLPLAYING);
  EXPECT_EQ(waveOutUnprepareHeader(out, &h[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
  EXPECT_EQ(rec.count(WOM_DONE), 0u);

  ASSERT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
  EXPECT_EQ(rec.count(WOM_DONE), 3u);  // no waiting: they are all back already
  for (auto& one : h) EXPECT_TRUE(one.dwFlags & WHDR_DONE);
  EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

// Bytes device 0 has played into memory, and the same once at least n have come (or 10 s passed).
std::size_t played() { return memoryOutput(0).size(); }
std::size_t waitPlayed(std::size_t n) {
  for (int i = 0; i < 2000 && played() < n; ++i) Sleep(5);
  return played();
}

TEST_F(WaveTest, RealTimePaceFollowsTheClockAndPauseHoldsIt) {
  orv::ui::useManualClock(5000);
  setPace(Pace::RealTime);
  Recorder rec;
  WAVEFORMATEX f = pcm(11025, 1, 16);  // 22050 bytes a second
  HWAVEOUT out = nullptr;
  ASSERT_EQ(openOut(&out, f, rec), MMSYSERR_NOERROR);
  std::vector<BYTE> data = ramp(22050, 5);
  WAVEHDR h = headerFor(data);
  ASSERT_EQ(play(out, {&h}), MMSYSERR_NOERROR);

  orv::ui::advanceClock(500);
  EXPECT_EQ(waitPlayed(11024), 11024u);  // whole 2-byte frames of half a second
  ASSERT_EQ(waveOutPause(out), MMSYSERR_NOERROR);
  orv::ui::advanceClock(2000);
  Sleep(20);
  EXPECT_EQ(played(), 11024u);
  EXPECT_EQ(rec.count(WOM_DONE), 0u);
  ASSERT_EQ(waveOutRestart(out), MMSYSERR_NOERROR);
  orv::ui::advanceClock(600);
  ASSERT_TRUE(rec.waitFor(WOM_DONE, 1));
  EXPECT_EQ(memoryOutput(0), data);
  ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

// A test or script that sets the clock back (a new manual clock at an earlier time) owes a playing
// device no sound for the time it went back: the device goes on at the real-time pace from there.
TEST_F(WaveTest, AClockSetBackOwesNoSoundForTheTimeBetween) {
  orv::ui::useManualClock(5000);
  setPace(Pace::RealTime);
  Recorder rec;
  WAVEFORMATEX f = pcm(11025, 1, 16);  // 22050 bytes a second
  HWAVEOUT out = nullptr;
  ASSERT_EQ(openOut(&out, f, rec), MMSYSERR_NOERROR);
  std::vector<BYTE> data = ramp(22050, 5);
  WAVEHDR h = headerFor(data);
  h.dwFlags |= WHDR_BEGINLOOP | WHDR_ENDLOOP;
  h.dwLoops = 1000000;  // far longer than the test
  ASSERT_EQ(play(out, {&h}), MMSYSERR_NOERROR);

  orv::ui::advanceClock(500);
  EXPECT_EQ(waitPlayed(11024), 11024u);
  orv::ui::useManualClock(1000);
  orv::ui::advanceClock(500);
  orv::ui::advanceClock(500);
  // The device's pace starts again at the set-back time or at the first move's end, as the platform
  // thread first sees the new clock: one or two more half seconds, not 49 days.
  EXPECT_GE(waitPlayed(22048), 22048u);
  Sleep(20);
  EXPECT_LE(played(), 33072u);
  ASSERT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

// A player that keeps three 50 ms buffers queued and fills each again as it comes back, as the
// sound library does.
class RefillingPlayer {
 public:
  explicit RefillingPlayer(const WAVEFORMATEX& f, UINT device = 0) : bytes_(f.nAvgBytesPerSec / 20) {
    EXPECT_EQ(waveOutOpen(&out_, device, &f, fn(&RefillingPlayer::done), reinterpret_cast<DWORD_PTR>(this),
                          CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    for (Buffer& b : buffers_) {
      b.data.assign(bytes_, 0);
      b.header = headerFor(b.data);
      waveOutPrepareHeader(out_, &b.header, sizeof(WAVEHDR));
      fill(b.header);
    }
  }
  ~RefillingPlayer() {
    stopping_ = true;
    waveOutReset(out_);
    for (Buffer& b : buffers_) waveOutUnprepareHeader(out_, &b.header, sizeof(WAVEHDR));
    waveOutClose(out_);
  }
  int refills() const { return refills_.load(); }

 private:
  struct Buffer {
    std::vector<BYTE> data;
    WAVEHDR header{};
  };
  void fill(WAVEHDR& h) {
    std::memset(h.lpData, 0x11 * (refills_ % 8 + 1), h.dwBufferLength);
    waveOutWrite(out_, &h, sizeof(WAVEHDR));
  }
  static void CALLBACK done(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
    auto* self = reinterpret_cast<RefillingPlayer*>(instance);
    if (message != WOM_DONE || self->stopping_) return;
    ++self->refills_;
    self->fill(*reinterpret_cast<WAVEHDR*>(p1));
  }
  std::size_t bytes_;
  HWAVEOUT out_ = nullptr;
  Buffer buffers_[3];
  std::atomic<int> refills_{0};
  std::atomic<bool> stopping_{false};
};

TEST_F(WaveTest, ManualClockMoveReturnsWithTheSoundMovedAllTheWay) {
  // One move much longer than the buffers queued: the sound follows it as if the time had passed,
  // every buffer that came back is filled again on the way, and nothing is still due when the move
  // returns, however slowly the platform thread runs.
  orv::ui::useManualClock(100);
  setPace(Pace::RealTime);
  WAVEFORMATEX f = pcm(11025, 1, 16);  // 22050 bytes a second
  RefillingPlayer player(f);
  std::uint64_t elapsed = 0;
  for (DWORD move : {1000u, 30u, 2000u}) {
    orv::ui::advanceClock(move);
    elapsed += move;
    std::size_t due = static_cast<std::size_t>(22050 * elapsed / 1000) & ~std::size_t{1};  // whole frames
    EXPECT_EQ(memoryOutput(0).size(), due) << "after " << elapsed << " ms";
    EXPECT_EQ(player.refills(), static_cast<int>(due / 1102)) << "after " << elapsed << " ms";
  }
}

TEST_F(WaveTest, ManualClockMoveReturnsAtTheFastPaceWhileAStreamIsFilledAgain) {
  // An output filled again as each buffer comes back never runs dry at the fast pace; a move of the
  // clock must still return (a script's wait hung here, the sound growing without end).
  orv::ui::useManualClock(100);
  setPace(Pace::Fast);
  RefillingPlayer player(pcm(11025, 1, 16));
  for (DWORD move : {300u, 5u, 1000u}) orv::ui::advanceClock(move);
  EXPECT_GT(player.refills(), 0);
}

// The waits of the thread that moves the manual clock let the sound they wait for play: the clock
// moves on by itself while an output that waits on it has sound queued that ends.
class WaveWaitTest : public WaveTest {
 protected:
  void SetUp() override {
    WaveTest::SetUp();
    orv::ui::useManualClock(1000);
    setPace(Pace::RealTime);
    done_ = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  }
  void TearDown() override {
    if (out_) {
      waveOutReset(out_);
      waveOutUnprepareHeader(out_, &header_, sizeof header_);
      waveOutClose(out_);
    }
    CloseHandle(done_);
    orv::ui::setClockDemand(clockDemand);
    WaveTest::TearDown();
  }
  // Plays `ms` milliseconds on output 0 (11025 Hz mono); its completion sets done_.
  void playReply(DWORD ms) {
    reply_ = ramp(22050 * ms / 1000, 3);
    header_ = headerFor(reply_);
    ASSERT_EQ(
        waveOutOpen(&out_, 0, &format_, fn(&WaveWaitTest::done), reinterpret_cast<DWORD_PTR>(done_), CALLBACK_FUNCTION),
        MMSYSERR_NOERROR);
    ASSERT_EQ(play(out_, {&header_}), MMSYSERR_NOERROR);
  }
  static void CALLBACK done(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR) {
    if (message == WOM_DONE) SetEvent(reinterpret_cast<HANDLE>(instance));
  }

  WAVEFORMATEX format_ = pcm(11025, 1, 16);
  HANDLE done_ = nullptr;
  HWAVEOUT out_ = nullptr;
  std::vector<BYTE> reply_;
  WAVEHDR header_{};
};

TEST_F(WaveWaitTest, AWaitForAReplyLetsItPlayAndTheSongMovesWithIt) {
  RefillingPlayer song(pcm(22050, 2, 16), 1);  // 88200 bytes a second, filled again as it comes back
  orv::ui::advanceClock(200);
  playReply(1000);
  EXPECT_EQ(WaitForSingleObject(done_, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(orv::ui::clockNow(), 2200u);
  EXPECT_EQ(memoryOutput(0), reply_);
  EXPECT_EQ(memoryOutput(1).size(), 88200u * 1200 / 1000);
}

TEST_F(WaveWaitTest, AWaitWithALimitCountsItOnTheClock) {
  playReply(1000);
  EXPECT_EQ(WaitForSingleObject(done_, 300), WAIT_TIMEOUT);
  EXPECT_EQ(orv::ui::clockNow(), 1300u);
  EXPECT_EQ(memoryOutput(0).size(), 6614u);  // whole frames of 300 ms
  EXPECT_EQ(WaitForSingleObject(done_, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(orv::ui::clockNow(), 2000u);
}

TEST_F(WaveWaitTest, AStreamThatOnlyRefillsItselfLeavesTheClockWhereItIs) {
  // The helper sets the event once the wait has asked what needs the clock and heard "nothing".
  RefillingPlayer song(pcm(22050, 2, 16), 1);
  orv::ui::advanceClock(200);  // its first buffers, queued by this thread, have played
  const std::size_t played = memoryOutput(1).size();
  std::mutex m;
  std::condition_variable cv;
  int asked = 0;
  DWORD answer = 1;
  orv::ui::setClockDemand([&] {
    DWORD need = clockDemand();
    std::lock_guard<std::mutex> lock(m);
    ++asked;
    answer = need;
    cv.notify_all();
    return need;
  });
  bool unmoved = false;
  std::thread helper([&] {
    {
      std::unique_lock<std::mutex> lock(m);
      EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return asked > 0; }));
      EXPECT_EQ(answer, 0u);
    }
    unmoved = orv::ui::clockNow() == 1200 && memoryOutput(1).size() == played;
    SetEvent(done_);
  });
  EXPECT_EQ(WaitForSingleObject(done_, INFINITE), WAIT_OBJECT_0);
  helper.join();
  EXPECT_TRUE(unmoved);
  EXPECT_EQ(orv::ui::clockNow(), 1200u);
}

TEST_F(WaveWaitTest, SoundQueuedAfterAnOutputRanDryGoesOnWithoutAGap) {
  // Buffers of 45.44 ms: the first ends within the clock's 46th millisecond. A reply made more slowly
  // than it plays must sound, and take, the same as one made in time.
  Recorder rec;
  HWAVEOUT out = nullptr;
  ASSERT_EQ(openOut(&out, format_, rec), MMSYSERR_NOERROR);
  std::vector<BYTE> a = ramp(1002, 1), b = ramp(1002, 2), c = ramp(1002, 3);
  WAVEHDR ha = headerFor(a), hb = headerFor(b), hc = headerFor(c);
  ASSERT_EQ(play(out, {&ha}), MMSYSERR_NOERROR);
  EXPECT_EQ(clockDemand(), 46u);
  orv::ui::advanceClock(46);
  ASSERT_TRUE(rec.waitFor(WOM_DONE, 1));
  ASSERT_EQ(play(out, {&hb}), MMSYSERR_NOERROR);
  EXPECT_EQ(clockDemand(), 45u);  // 90.88 ms after the first began
  orv::ui::advanceClock(45);
  ASSERT_TRUE(rec.waitFor(WOM_DONE, 2));
  // Once the clock has moved on with nothing queued, the gap was real: the next starts afresh.
  orv::ui::advanceClock(10);
  ASSERT_EQ(play(out, {&hc}), MMSYSERR_NOERROR);
  EXPECT_EQ(clockDemand(), 46u);
  orv::ui::advanceClock(46);
  ASSERT_TRUE(rec.waitFor(WOM_DONE, 3));
  std::vector<BYTE> all = a;
  all.insert(all.end(), b.begin(), b.end());
  all.insert(all.end(), c.begin(), c.end());
  EXPECT_EQ(memoryOutput(0), all);
  for (WAVEHDR* h : {&ha, &hb, &hc}) waveOutUnprepareHeader(out, h, sizeof(WAVEHDR));
  ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

TEST_F(WaveWaitTest, OnlySoundThatEndsAtTheClocksPaceNeedsTheClock) {
  EXPECT_EQ(clockDemand(), 0u);
  playReply(1000);
  EXPECT_EQ(clockDemand(), 1000u);
  orv::ui::advanceClock(250);
  EXPECT_EQ(clockDemand(), 750u);
  ASSERT_EQ(waveOutPause(out_), MMSYSERR_NOERROR);
  EXPECT_EQ(clockDemand(), 0u);
  ASSERT_EQ(waveOutRestart(out_), MMSYSERR_NOERROR);
  EXPECT_EQ(clockDemand(), 751u);  // 16538 bytes left after the whole frames of 250 ms: 750.02 ms
  setPace(Pace::Fast);
  EXPECT_EQ(clockDemand(), 0u);  // nothing waits on the clock at the fast pace
  setPace(Pace::RealTime);
  orv::ui::useRealClock();
  EXPECT_EQ(clockDemand(), 0u);
  orv::ui::useManualClock(orv::ui::clockNow());
  ASSERT_EQ(waveOutReset(out_), MMSYSERR_NOERROR);

  // Loops: a counted loop ends after its passes; one that plays until reset never ends.
  Recorder rec;
  HWAVEOUT looping = nullptr;
  ASSERT_EQ(openOut(&looping, format_, rec, 2), MMSYSERR_NOERROR);
  std::vector<BYTE> data(4410);  // 200 ms
  WAVEHDR h = headerFor(data);
  h.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
  h.dwLoops = 3;
  ASSERT_EQ(play(looping, {&h}), MMSYSERR_NOERROR);
  EXPECT_EQ(clockDemand(), 600u);
  ASSERT_EQ(waveOutReset(looping), MMSYSERR_NOERROR);
  h.dwLoops = 0xFFFFFFFFu;
  ASSERT_EQ(waveOutWrite(looping, &h, sizeof h), MMSYSERR_NOERROR);
  EXPECT_EQ(clockDemand(), 0u);
  ASSERT_EQ(waveOutReset(looping), MMSYSERR_NOERROR);
  waveOutUnprepareHeader(looping, &h, sizeof h);
  ASSERT_EQ(waveOutClose(looping), MMSYSERR_NOERROR);
}

TEST_F(WaveTest, RealTimePaceOnTheRealClockPlaysEverything) {
  setPace(Pace::RealTime);
  Recorder rec;
  WAVEFORMATEX f = pcm(11025, 1, 16);
  HWAVEOUT out = nullptr;
  ASSERT_EQ(openOut(&out, f, rec), MMSYSERR_NOERROR);
  std::vector<BYTE> a = ramp(1102, 1), b = ramp(1102, 2);  // 50 ms each
  WAVEHDR ha = headerFor(a), hb = headerFor(b);
  ASSERT_EQ(play(out, {&ha, &hb}), MMSYSERR_NOERROR);
  ASSERT_TRUE(rec.waitFor(WOM_DONE, 2));
  std::vector<BYTE> all = a;
  all.insert(all.end(), b.begin(), b.end());
  EXPECT_EQ(memoryOutput(0), all);
  ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

TEST_F(WaveTest, LoopedBufferPlaysItsLoopCount) {
  Recorder rec;
  WAVEFORMATEX f = pcm(22050, 2, 16);
  HWAVEOUT out = nullptr;
  ASSERT_EQ(openOut(&out, f, rec), MMSYSERR_NOERROR);
  std::vector<BYTE> data = ramp(400, 9);
  WAVEHDR h = headerFor(data);
  h.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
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
  for (int i = 0; i < 2000 && memoryOutput(0).size() < data.size(); ++i) Sleep(5);
  EXPECT_EQ(memoryOutput(0), data);
  EXPECT_EQ(rec.count(WOM_DONE), 1u);
  ASSERT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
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
  EXPECT_EQ(volume, 0xFFFFFFFFu);
  // Left at 32767 through the device id, as the speech layer sets it, right at 0.
  ASSERT_EQ(waveOutSetVolume(reinterpret_cast<HWAVEOUT>(static_cast<UINT_PTR>(1)), 32767u), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutGetVolume(out, &volume), MMSYSERR_NOERROR);
  EXPECT_EQ(volume, 32767u);
  std::vector<BYTE> data = {0x00, 0x40, 0x00, 0x40, 0x00, 0xC0, 0x00, 0xC0};  // 16384, 16384, -16384, -16384
  WAVEHDR h = headerFor(data);
  ASSERT_EQ(play(out, {&h}), MMSYSERR_NOERROR);
  ASSERT_TRUE(rec.waitFor(WOM_DONE, 1));
  EXPECT_EQ(memoryOutput(1), (std::vector<BYTE>{0xFF, 0x1F, 0x00, 0x00, 0x01, 0xE0, 0x00, 0x00}));
  EXPECT_EQ(waveOutSetVolume(reinterpret_cast<HWAVEOUT>(static_cast<UINT_PTR>(77)), 0), MMSYSERR_INVALHANDLE);
  ASSERT_EQ(waveOutSetVolume(out, 0xFFFFFFFFu), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

TEST_F(WaveTest, WavFileOutputHoldsWhatWasPlayed) {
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
  EXPECT_EQ(wav.data.size(), 2 * data.size());
}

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
// when the input started), however late a busy program lets the line run: the same samples at the same
// places every run.
TEST_F(WaveTest, AScriptsRecordingBeginsAtItsScriptTimeHoweverLateTheLineRuns) {
  setPace(Pace::RealTime);
  const std::vector<BYTE> samples = ramp(4000, 9);
  writeFixture(path("said.wav"), WAVE_FORMAT_PCM, 1, 11025, 16, samples);
  std::vector<std::vector<BYTE>> heard;
  // Busy for 45 ms of every 100: a tick that starts just before the line is due delays the line by up to
  // its whole length, which stays under the allowance (a line later than that loses the recording's start,
  // as a late microphone would).
  for (const DWORD busy : {0u, 45u}) {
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
    // 150 ms and the allowance of 50 ms after the input started: byte 4410.
    const std::size_t at = (150 + 50) * 22050 / 1000 / 2 * 2;
    ASSERT_GE(headers_.back().dwBytesRecorded, at + samples.size());
    EXPECT_TRUE(quiet(got, at)) << "the quiet before it";
    // Its second half at its place (a line run later than the allowance would find its start gone by).
    EXPECT_TRUE(
        std::equal(samples.begin() + 2000, samples.end(), got.begin() + static_cast<std::ptrdiff_t>(at + 2000)));
    heard.emplace_back(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(at + samples.size()));
    EXPECT_EQ(waveInClose(in_), MMSYSERR_NOERROR);
  }
  EXPECT_EQ(heard[0], heard[1]) << "the same sound, busy or not";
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
  SendMessage(hwnd, WM_USER, 0, reinterpret_cast<LPARAM>(&seen));

  WAVEFORMATEX f = pcm(11025, 1, 16);
  HWAVEOUT out = nullptr;
  ASSERT_EQ(waveOutOpen(&out, 0, &f, reinterpret_cast<DWORD_PTR>(hwnd), 0, CALLBACK_WINDOW), MMSYSERR_NOERROR);
  std::vector<BYTE> data = ramp(100, 1);
  WAVEHDR h = headerFor(data);
  ASSERT_EQ(play(out, {&h}), MMSYSERR_NOERROR);
  MSG msg;
  for (int i = 0; i < 4000 && seen.size() < 2; ++i) {
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    if (seen.size() < 2) Sleep(5);
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].message, static_cast<UINT>(MM_WOM_OPEN));
  EXPECT_EQ(seen[1].message, static_cast<UINT>(MM_WOM_DONE));
  EXPECT_EQ(seen[1].wParam, reinterpret_cast<WPARAM>(out));
  EXPECT_EQ(seen[1].lParam, reinterpret_cast<LPARAM>(&h));
  ASSERT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutUnprepareHeader(out, &h, sizeof h), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  EXPECT_EQ(seen.back().message, static_cast<UINT>(MM_WOM_CLOSE));
  DestroyWindow(hwnd);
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

TEST_F(WaveTest, SdlOutputPlaysBuffersThroughTheAudioDevice) {
  std::string error;
  if (!useSdlOutput(&error)) GTEST_SKIP() << error;
  Recorder rec;
  WAVEFORMATEX f = pcm(11025, 1, 16);
  HWAVEOUT out = nullptr;
  ASSERT_EQ(openOut(&out, f, rec), MMSYSERR_NOERROR);
  std::vector<BYTE> a = ramp(441, 1), b = ramp(441, 2);  // 20 ms each
  WAVEHDR ha = headerFor(a), hb = headerFor(b);
  ASSERT_EQ(play(out, {&ha, &hb}), MMSYSERR_NOERROR);
  ASSERT_TRUE(rec.waitFor(WOM_DONE, 2));
  auto seen = rec.all();
  EXPECT_EQ(seen[1].header, &ha);
  EXPECT_EQ(seen[2].header, &hb);
  EXPECT_EQ(seen[2].thread, platformThreadId());
  ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
  useMemoryOutput();
}

}  // namespace
