// Sound on the clock: the real-time pace, a clock set back or moved by hand, and waits that let the sound
// play as the clock moves.
#include "wave_testing.h"

namespace {

using namespace wavetest;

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

}  // namespace
