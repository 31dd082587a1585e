// Front end: fixed-point library routines, frames from sine and noise input, the pitch tracker,
// the speech detector's decisions, refused resource blocks, and utterances through the chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_api.h"
#include "engine_data.h"
#include "esr_internal.h"
#include "frontend/frontend.h"
#include "miravel/recognizer/esr.h"
#include "miravel/recognizer/layout.h"
#include "miravel/recognizer/writer/writer.h"
#include "module_maker_fake.h"
#include "passthrough.h"

namespace writer = miravel::recognizer::writer;

using namespace miravel::recognizer::frontend;
using miravel::recognizer::layout::rdI32;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr std::int32_t kRate = 11025;
// Frame length less shift less one, 219 samples. A stream of N samples therefore gives (N - 219) /
// 110 frames, rounded down: 28600 samples give 28381 / 110 = 258.
constexpr int kPrime = 330 - 110 - 1;  // the first read after a reset fills the frame buffer

// Samples are rounded, not cut, to whole numbers. The cast holds amplitudes up to 32767. `from`
// shifts the phase, so that a tone can go on where an earlier piece stopped.
std::vector<std::int16_t> tone(std::size_t n, double hz, double amp, std::size_t from = 0) {
  std::vector<std::int16_t> s(n);
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<std::int16_t>(std::lround(amp * std::sin(2 * kPi * hz * double(i + from) / kRate)));
  return s;
}

// A linear congruential generator, so a given seed repeats the same samples on every run. The
// upper 16 bits are used because the low bits of such a generator repeat with short periods. The
// remainder is moved to the range -amp to amp: amp 3 takes the remainder by 7, giving 0 to 6, then
// -3 to 3.
std::vector<std::int16_t> noise(std::size_t n, std::int32_t amp, std::uint32_t seed = 12345) {
  std::vector<std::int16_t> s(n);
  for (auto& v : s) {
    seed = seed * 1103515245u + 12345u;
    v = static_cast<std::int16_t>(static_cast<std::int32_t>((seed >> 16) % (2 * amp + 1)) - amp);
  }
  return s;
}

// Generated resource images for one front end, handed over as a pointer-form resource table.
struct Resources {
  writer::FrontEndConfig fe;
  writer::DetectorConfig detector;
  EngineData data{"m1", 14, 8192};
  // Null until make() has run, and points into what `data` holds, so this object must outlive the
  // modules made from the table.
  const EseResourceTable* table = nullptr;

  using Edit = std::function<void(writer::Bytes&)>;
  // Edits change a block's payload before its image is made.
  void make(const Edit& editFe = {}, const Edit& editSd = {}, const Edit& editNm = {}, const Edit& editPitch = {}) {
    // The payloads are built from `fe` and `detector` as they stand now, so a test changes those
    // before it calls make(). The normalizer's vector is one longer than the cepstra, for the
    // energy in the last slot.
    writer::Bytes p = writer::frontEndPayload(fe), d = writer::speechDetectorPayload(detector),
                  m = writer::normalizerPayload(fe.cepstra + 1), q = writer::pitchPayload();
    if (editFe) editFe(p);
    if (editSd) editSd(d);
    if (editNm) editNm(m);
    if (editPitch) editPitch(q);
    // Starting from fresh images lets make() be called again on the same object: neither earlier
    // edits nor the pitch image appended below are carried over.
    data = EngineData("m1", fe.cepstra + 1, 8192);
    writer::replaceImage(data.images, miravel::recognizer::layout::kResDSP, "m1",
                         miravel::recognizer::layout::kBlkFrontEnd, p);
    writer::replaceImage(data.images, miravel::recognizer::layout::kResSD, "m1",
                         miravel::recognizer::layout::kBlkSpeechDetector, d);
    writer::replaceImage(data.images, miravel::recognizer::layout::kResMN, "m1",
                         miravel::recognizer::layout::kBlkNormalizer, m);
    data.images.push_back({0, writer::resourceImage("RESPCH", "m1", miravel::recognizer::layout::kBlkPitch, 3, q)});
    // Taken last, when the images have their final payloads and the pitch image has joined them.
    table = data.table(2047);
  }
  EseBlockFinder finder() const { return {table, ESE_TYPE_RECO}; }
  // The finder goes along with the front-end block because the detector, normalizer and pitch
  // blocks are looked up through it. On success the caller owns the module in *out and deletes it.
  std::int32_t makeFrontEnd(EseModule** out) const {
    return eseMakeFrontEnd(ESE_FRONT_END, 1, finder().find(miravel::recognizer::layout::kBlkFrontEnd), finder(), out);
  }
};

// Writes one 32-bit word at a byte offset. Going through unsigned keeps the bit pattern of
// negative values. There is no range check: off + 4 must not exceed the block's size.
void setWord(writer::Bytes& b, std::size_t off, std::int32_t v) {
  miravel::recognizer::layout::wrU32(b.data() + off, static_cast<std::uint32_t>(v));
}

// A front end made outside any engine; the singletons its construction makes go with it.
struct FrontEndTest : ::testing::Test {
  Resources res;
  EseFrontEnd* fe = nullptr;
  // Called by each test after its changes to `res.fe`, since the images are generated here. `fe`
  // is set only when the maker has succeeded.
  void build() {
    res.make();
    EseModule* m = nullptr;
    ASSERT_EQ(res.makeFrontEnd(&m), 0);
    fe = static_cast<EseFrontEnd*>(m);
  }
  void TearDown() override {
    // The front end goes before the singletons. When build() was not reached or failed, `fe` is
    // null and the delete does nothing.
    delete fe;
    EseChainManager::destroyInstance();
    EseRegistry::destroyInstance();
  }
  // Feeds whole shifts of `s` as frames; answers the vector of the last frame.
  std::vector<std::int32_t> run(const std::vector<std::int16_t>& s) {
    const std::int32_t shift = static_cast<std::int32_t>(res.fe.shift);
    // Each call must yield exactly one frame. Samples left over at the end that do not fill a
    // shift are not fed: 1000 samples with a shift of 110 make 9 calls and leave 10.
    for (std::size_t i = 0; i + shift <= s.size(); i += shift) EXPECT_EQ(fe->computeFrames(&s[i], shift), 1);
    // A copy of the coefficients and, at index coefficients(), the energy. It stays usable when
    // the next run changes the front end's own vector.
    return std::vector<std::int32_t>(fe->vector(), fe->vector() + fe->coefficients() + 1);
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Library routines

TEST(FrontEndLibrary, IntegerSquareRoot) {
  // The root is rounded down, so the cases sit on both sides of perfect squares: 15 gives 3, while
  // 16 and 17 give 4. The largest input gives 65535, as 65536 squared no longer fits in 32 bits.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 0},
                                                           {1, 1},
                                                           {2, 1},
                                                           {3, 1},
                                                           {4, 2},
                                                           {15, 3},
                                                           {16, 4},
                                                           {17, 4},
                                                           {1u << 30, 1u << 15},
                                                           {(1u << 30) - 1, (1u << 15) - 1},
                                                           {0xFFFFFFFFu, 65535}};
  for (auto [v, r] : cases) EXPECT_EQ(isqrt(v), r) << v;
}

TEST(FrontEndLibrary, LogLookupBisectsTheTable) {
  writer::Bytes p = writer::frontEndPayload();
  LogTable t{};
  // The word at 0x8c is the byte offset of the log table, which holds pairs of 32-bit words: bound
  // first, then value, 8 bytes a pair.
  const std::int32_t off = rdI32(p.data() + 0x8c);
  for (int i = 0; i < kLogPairs; ++i) {
    t.bound[i] = rdI32(p.data() + off + 8 * i);
    t.value[i] = rdI32(p.data() + off + 8 * i + 4);
  }
  // logLookup takes no table argument and reads the one installed here, which all callers share.
  installLogTable(&t);
  // Six units per doubling; between bounds the lower entry answers.
  for (int k = 1; k <= 20; ++k) EXPECT_EQ(logLookup(1 << k), 6 * k) << k;
  EXPECT_EQ(logLookup(1), 0);
  EXPECT_EQ(logLookup(5), logLookup(4));
  // The largest input is answered by the last entry; there is no extrapolation past the table.
  EXPECT_EQ(logLookup(0x7FFFFFFF), t.value[kLogPairs - 1]);
  // Below the first bound: the value of the last midpoint reached, the first entry's.
  EXPECT_EQ(logLookup(0), t.value[0]);
  EXPECT_EQ(logLookup(-7), t.value[0]);
  // The table is a local of this test, so it must not stay installed after the test returns.
  installLogTable(nullptr);
}

namespace {
// Sine, cosine and log tables read out of a generated front-end payload, so the transform is
// tested on the tables a front end gets. The words at 0x80 and 0x84 are byte offsets of the sine
// and cosine tables, of which n / 2 entries each are read.
struct FftTables {
  std::vector<std::int32_t> sine, cosine;
  LogTable log{};
  explicit FftTables(std::int32_t n) {
    writer::FrontEndConfig c;
    c.fftSize = static_cast<std::uint32_t>(n);
    c.frameLength = static_cast<std::uint32_t>(n);
    writer::Bytes p = writer::frontEndPayload(c);
    for (std::int32_t t = 0; t < n / 2; ++t) {
      sine.push_back(rdI32(p.data() + rdI32(p.data() + 0x80) + 4 * t));
      cosine.push_back(rdI32(p.data() + rdI32(p.data() + 0x84) + 4 * t));
    }
    const std::int32_t off = rdI32(p.data() + 0x8c);
    for (int i = 0; i < kLogPairs; ++i) {
      log.bound[i] = rdI32(p.data() + off + 8 * i);
      log.value[i] = rdI32(p.data() + off + 8 * i + 4);
    }
  }
};
}  // namespace

// Compares the fixed-point transform with a transform summed directly in floating point. forward()
// works in place: bin k ends up as the pair z[2k], z[2k + 1], and the returned exponent e is
// shared by the whole block, so a stored 100 with e = 3 stands for 800.
TEST(FrontEndLibrary, FftMatchesTheDiscreteTransform) {
  constexpr std::int32_t n = 256;
  FftTables t(n);
  struct Case {
    double amp, cycles;
    bool scaled;
  };
  // The first tone is quiet and lies between bins, at 10.3 cycles, so it leaks into its neighbours
  // and peaks at bin 10. The second is full scale and exactly on bin 32. The third is loud and
  // peaks at bin 58.
  for (Case c : {Case{3000, 10.3, false}, Case{32767, 32, true}, Case{20000, 57.6, true}}) {
    EseFft fft;
    ASSERT_EQ(fft.init(n, t.sine.data(), t.cosine.data(), nullptr, &t.log), 0);
    // One stage fewer than log2(256) = 8.
    EXPECT_EQ(fft.stages(), 7);
    std::vector<std::int32_t> z(n);
    std::vector<double> x(n);
    for (std::int32_t i = 0; i < n; ++i) {
      z[i] = static_cast<std::int32_t>(std::lround(c.amp * std::sin(2 * kPi * c.cycles * i / n)));
      // The reference gets the rounded samples, not the ideal sine, so the rounding of the input
      // does not count as an error of the transform.
      x[i] = z[i];
    }
    const std::int32_t e = fft.forward(z.data());
    // Only the loud cases must have been scaled down; the exponent of the quiet one is left open.
    if (c.scaled) {
      EXPECT_GT(e, 0) << c.amp;
    }
    double peak = 0, worst = 0, peakGot = 0;
    std::int32_t peakBin = -1;
    // Bins 0 and n / 2 are left out of the comparison; for real input they are the two bins
    // without an imaginary part.
    for (std::int32_t k = 1; k < n / 2; ++k) {
      std::complex<double> want;
      for (std::int32_t i = 0; i < n; ++i) want += x[i] * std::polar(1.0, -2 * kPi * k * i / n);
      want /= std::sqrt(2.0);  // the transform's results carry 1/sqrt(2)
      std::complex<double> got(std::ldexp(z[2 * k], e), std::ldexp(z[2 * k + 1], e));
      if (std::abs(want) > peak) {
        peak = std::abs(want);
        peakGot = std::abs(got);
        peakBin = k;
      }
      // The largest error over all compared bins is later set against the peak, not against its
      // own bin: a bin that is nearly empty holds little but rounding noise, and a relative error
      // there would say nothing.
      worst = std::max(worst, std::abs(got - want));
    }
    EXPECT_NEAR(peakGot, peak, 0.02 * peak) << c.amp;
    EXPECT_EQ(peakBin, static_cast<std::int32_t>(std::lround(c.cycles)));
    EXPECT_LT(worst, 0.02 * peak) << c.amp;  // rounding of 16-bit stages stays small
  }
  installLogTable(nullptr);
}

// The stage count comes from logarithms in the table. With the generated one log(64) is 36 and
// log(2) is 6, a ratio of 6; with all values 0 there is no ratio to take.
TEST(FrontEndLibrary, FftRefusesATableThatGivesNoStageCount) {
  FftTables t(64);
  EseFft fft;
  LogTable flat = t.log;
  for (auto& v : flat.value) v = 0;  // log(2) = 0
  EXPECT_EQ(fft.init(64, t.sine.data(), t.cosine.data(), nullptr, &flat), ESE_NO_RESOURCE);
  // The good table does not help here: 48 is not a power of two.
  EXPECT_EQ(fft.init(48, t.sine.data(), t.cosine.data(), nullptr, &t.log), ESE_NO_RESOURCE);
  installLogTable(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Frames

TEST_F(FrontEndTest, SilentFrameGivesTheFloorEverywhere) {
  build();
  // Four shifts are 440 samples, more than one frame of 330, so the last frame holds nothing but
  // zeros.
  std::vector<std::int32_t> v = run(std::vector<std::int16_t>(110 * 4, 0));
  // Silence gives a shift of 14, while a full-scale sine gives 0 in the level test below.
  EXPECT_EQ(fe->lastShift(), 14);
  for (std::int32_t c : fe->channels()) EXPECT_EQ(c, 0);
  const std::int32_t k = fe->coefficients(), ch = static_cast<std::int32_t>(res.fe.channels);
  // The energy is the sum over the channels' log values, and an empty channel has the floor value
  // -50. With 20 channels that makes -1000.
  EXPECT_EQ(v[k], -50 * ch);
  // Cepstra of the constant log vector: only the first row's sum is far from 0.
  writer::Bytes p = writer::frontEndPayload(res.fe);
  // The word at 0x74 is the byte offset of the cepstral matrix, stored row by row: one row for
  // each coefficient, one Q15 word for each channel.
  const std::int32_t mat = rdI32(p.data() + 0x74);
  for (std::int32_t j = 0; j < k; ++j) {
    std::int32_t want = 0;
    // Each product is rounded out of Q15 and cut to 16 bits before it is added. Summing first and
    // rounding once could differ by a few units, and the comparison is exact. A matrix word of
    // 16384, which is 0.5, adds -819200 / 32768 = -25.
    for (std::int32_t c = 0; c < ch; ++c) want += trunc16(roundQ15(-50 * rdI32(p.data() + mat + 4 * (j * ch + c))));
    EXPECT_EQ(v[j], want) << j;
  }
}

TEST_F(FrontEndTest, EnergyFollowsTheLevelOfSinesAndNoise) {
  build();
  // Twelve shifts are far more than the three a frame spans, so the last frame of each run holds
  // only the new level, although one front end serves all runs without a reset.
  const std::size_t n = 110 * 12;
  std::int32_t last = -1000000;
  // Levels rise about fourfold, that is by about two doublings. If all 20 channels follow, the
  // energy gains about 2 * 6 * 20 = 240 units, so the demanded step of 100 leaves room for
  // channels that stay near the floor.
  for (double amp : {150.0, 600.0, 2400.0, 9600.0, 32767.0}) {
    std::vector<std::int32_t> v = run(tone(n, 1000, amp));
    EXPECT_GT(v[fe->coefficients()], last + 100) << amp;  // about 6 units per doubling, 20 channels
    last = v[fe->coefficients()];
    // At full scale there is no headroom left, so the frame must not be shifted at all.
    if (amp == 32767.0) {
      EXPECT_EQ(fe->lastShift(), 0);
    }
  }
  // The noise levels start again far below the last sine, so the comparison starts anew.
  last = -1000000;
  for (std::int32_t amp : {20, 100, 400, 1600, 6400, 25600}) {
    std::vector<std::int32_t> v = run(noise(n, amp));
    EXPECT_GT(v[fe->coefficients()], last + 100) << amp;
    last = v[fe->coefficients()];
  }
}

TEST_F(FrontEndTest, LowAndHighTonesFillTheirOwnChannels) {
  build();
  // Answers the index of the strongest channel in the last frame. Only the order of the three
  // answers is checked, so the exact channel edges may change without breaking the test.
  auto loudest = [&](double hz) {
    run(tone(110 * 8, hz, 8000));
    const auto& c = fe->channels();
    return static_cast<int>(std::max_element(c.begin(), c.end()) - c.begin());
  };
  int low = loudest(300), mid = loudest(1200), high = loudest(3500);
  EXPECT_LT(low, mid);
  EXPECT_LT(mid, high);
}

TEST_F(FrontEndTest, ShortCallIsRefusedAndReported) {
  build();
  std::int16_t s[10] = {};
  // Ten samples are less than one shift of 110. The answer is the error code in place of a frame
  // count.
  EXPECT_EQ(fe->computeFrames(s, 10), FE_SHORT_INPUT);
}

TEST_F(FrontEndTest, PitchOfPureTonesWithinOneLag) {
  // Must be set before build(), which generates the front-end block from this configuration.
  res.fe.pitch = true;
  build();
  ASSERT_TRUE(fe->pitchOn());
  EsePitchTracker* p = fe->pitchTracker();
  ASSERT_NE(p, nullptr);
  for (double hz : {120.0, 200.0, 300.0}) {
    run(tone(110 * 30, hz, 6000));
    const std::int32_t lag = static_cast<std::int32_t>(std::lround(kRate / hz));
    // The tracker works in whole lags, so the pitch may be off by one lag either way. For 200 Hz
    // the lag is 11025 / 200, rounded to 55. Adding half the divisor rounds the division: lag 56
    // gives 11053 / 56 = 197 and lag 54 gives 11052 / 54 = 204, so the raw value must lie between
    // the logs of 197 and 204.
    EXPECT_GE(p->lastRaw(), p->logPitch((kRate + (lag + 1) / 2) / (lag + 1))) << hz;
    EXPECT_LE(p->lastRaw(), p->logPitch((kRate + (lag - 1) / 2) / (lag - 1))) << hz;
  }
  // Silence is unvoiced: the smoothed pitch value decays towards 0 and stays in the pitch slot.
  std::vector<std::int32_t> v = run(std::vector<std::int16_t>(110 * 60, 0));
  // With pitch on, the last coefficient before the energy is the pitch.
  EXPECT_LT(std::abs(v[fe->coefficients() - 1]), 20);
}

// ---------------------------------------------------------------------------------------------
// Speech detector decisions

namespace {
// A detector on one-dimensional models, silence around 0 and speech around 100, so that a feature
// of 0 or 100 decides each frame as the test wants. Speech starts when a full window holds at
// least `high` speech decisions and ends when it holds fewer than `low`.
struct Detector {
  // Declared before the detector, so the bytes given to init() are destroyed after it.
  writer::Bytes payload;
  EseSpeechDetector d;
  Detector(std::uint32_t w, std::uint32_t low, std::uint32_t high, std::uint32_t leadIn = 0) {
    writer::DetectorConfig c;
    c.window = w;
    c.low = low;
    c.high = high;
    c.leadIn = leadIn;
    c.dim = 1;
    c.silence = {{{0}, {1}, 0}};
    c.speech = {{{100}, {1}, 0}};
    payload = writer::speechDetectorPayload(c);
    EXPECT_EQ(d.init({payload.data(), static_cast<std::uint32_t>(payload.size())}), 0);
  }
  // Runs decisions from frame `from`; answers the frames with a start and with an end event.
  std::pair<std::vector<int>, std::vector<int>> run(const std::vector<int>& decisions, int from = 1) {
    std::vector<int> starts, ends;
    for (std::size_t i = 0; i < decisions.size(); ++i) {
      std::int32_t x = decisions[i] ? 100 : 0;
      int n = from + static_cast<int>(i);
      // Frames are numbered from `from`, normally 1. The started and ended flags belong to the
      // frame just classified, so they are read after each call.
      EXPECT_EQ(d.classify(n, &x), decisions[i]);
      if (d.started) starts.push_back(n);
      if (d.ended) ends.push_back(n);
    }
    return {starts, ends};
  }
};
}  // namespace

TEST(SpeechDetector, SpeechFromTheFirstFrameStartsWhenTheWindowIsFull) {
  Detector t(5, 1, 3);
  auto [starts, ends] = t.run({1, 1, 1, 1, 1});
  // Three speech decisions are there at frame 3 already, but the window of 5 is not full before
  // frame 5. The candidate still points back to frame 1, and with no lead-in that is also the
  // start frame.
  EXPECT_EQ(starts, std::vector<int>{5});
  EXPECT_TRUE(ends.empty());
  EXPECT_EQ(t.d.candidate, 1);
  EXPECT_EQ(t.d.startFrame(), 1);
}

TEST(SpeechDetector, OneSilentFrameDoesNotEndSpeech) {
  Detector t(5, 1, 3);
  // The single silent frame 8 lowers the count to 4, well above the limit. At frame 14 the window
  // still holds the speech of frame 10; at frame 15 it covers frames 11 to 15, and the count is 0,
  // below `low`.
  auto [starts, ends] = t.run({1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0});
  EXPECT_EQ(starts, std::vector<int>{5});
  // Speech ends when the window holds no speech decision any more.
  EXPECT_EQ(ends, std::vector<int>{15});
  EXPECT_EQ(t.d.lastEnd, 15);
}

TEST(SpeechDetector, AmbiguousRunClearsTheStartCandidate) {
  Detector t(5, 1, 4, 2);
  // From frame 5 to 9 the window holds 2, 1, 1, 2 and 3 speech decisions, neither below 1 nor up
  // to 4. Only at frame 10 does it hold 4. The lead-in of 2 then moves the start back to frame 8.
  auto [starts, ends] = t.run({1, 1, 0, 0, 0, 0, 1, 1, 1, 1});
  EXPECT_EQ(starts, std::vector<int>{10});
  EXPECT_EQ(t.d.candidate, 10);  // not frame 1: three ambiguous frames cleared it
  EXPECT_EQ(t.d.startFrame(), 8);
}

TEST(SpeechDetector, ResetStartsAWarmUpAgain) {
  Detector t(3, 1, 2);
  t.run({1, 1, 1, 0, 0, 0});
  // After the reset the frames count from 1 again and the old decisions are gone: the start waits
  // for frame 3, when the window of 3 has filled anew, and goes back to the first speech frame, 2.
  t.d.reset();
  auto [starts, ends] = t.run({0, 1, 1});
  EXPECT_EQ(starts, std::vector<int>{3});
  EXPECT_EQ(t.d.startFrame(), 2);
}

TEST(SpeechDetector, ScoringTableFollowsThirtyTwoBitArithmetic) {
  EseScoringTable t;
  const std::int32_t means[] = {0, 0, 1000000, 0};
  const std::int32_t weights[] = {2, 2, 4, 4};
  const std::int32_t constants[] = {7, 9};
  ASSERT_EQ(t.load(means, weights, 2, 2, "Sl", constants), 0);
  const std::int32_t x[] = {3, -1};
  // The first row wins with 7 - (18 + 2) / 2 = -3. In the second row the square of 3 - 1000000
  // does not fit in 32 bits. Taken modulo 2^32, its weighted sum is 1361447464, still a large
  // penalty, so that row stays far behind.
  EXPECT_EQ(t.bestScore(x, 2), 7 - (2 * 9 + 2 * 1) / 2);
  // With no dimensions compared, the larger of the constants 7 and 9 is the score.
  EXPECT_EQ(t.bestScore(x, 0), 9);  // only the row constants
  EseScoringTable empty;
  ASSERT_EQ(empty.load(means, weights, 0, 2, "Sp", nullptr), 0);
  // A table without rows answers the value the search for the maximum starts from. Its constants
  // may be null, as there is no row to read one for.
  EXPECT_EQ(empty.bestScore(x, 2), -200000000);
}

// ---------------------------------------------------------------------------------------------
// Refused resource blocks

TEST(FrontEndBlocks, TruncatedOrInconsistentBlocksAreRefused) {
  using Bytes = writer::Bytes;
  // One damaged block per case: an empty edit leaves its block as generated. `pitch` turns the
  // tracker on for the cases that damage the pitch block.
  struct Case {
    const char* what;
    bool pitch;
    Resources::Edit fe, sd, nm, pt;
  };
  // The edits use byte offsets into the payload. Two of them follow an offset word into a table:
  // bin 100 is given channel 20, one past the last of 20 channels counted from 0, and log pair 10
  // gets a bound of 2^30, which breaks the order that the bisection in logLookup relies on.
  const Case cases[] = {
      {"front-end block cut inside its fields", false, [](Bytes& b) { b.resize(0x40); }, {}, {}, {}},
      {"front-end tables cut", false, [](Bytes& b) { b.resize(b.size() - 100); }, {}, {}, {}},
      {"two frames per call", false, [](Bytes& b) { setWord(b, 0x04, 2); }, {}, {}, {}},
      {"FFT size not a power of two", false, [](Bytes& b) { setWord(b, 0x28, 200); }, {}, {}, {}},
      {"bins beyond the FFT", false, [](Bytes& b) { setWord(b, 0x2c, 129); }, {}, {}, {}},
      {"bin names a missing channel",
       false,
       [](Bytes& b) { setWord(b, static_cast<std::size_t>(rdI32(b.data() + 0x78)) + 4 * 100, 20); },
       {},
       {},
       {}},
      {"log table not ascending",
       false,
       [](Bytes& b) { setWord(b, static_cast<std::size_t>(rdI32(b.data() + 0x8c)) + 8 * 10, 1 << 30); },
       {},
       {},
       {}},
      {"table offset past the end",
       false,
       [](Bytes& b) { setWord(b, 0x74, static_cast<std::int32_t>(b.size())); },
       {},
       {},
       {}},
      {"output vector larger than the coefficients", false, [](Bytes& b) { setWord(b, 0x5c, 15); }, {}, {}, {}},
      {"detector models cut", false, {}, [](Bytes& b) { b.resize(b.size() - 8); }, {}, {}},
      {"detector without a window", false, {}, [](Bytes& b) { setWord(b, 0x08, 0); }, {}, {}},
      {"normalizer cut", false, {}, {}, [](Bytes& b) { b.resize(0x40); }, {}},
      {"normalizer of another vector size", false, {}, {}, [](Bytes& b) { setWord(b, 0x1c, 10); }, {}},
      {"pitch table shorter than its lags", true, {}, {}, {}, [](Bytes& b) { setWord(b, 0x4c, 100); }},
      {"pitch lags beyond the window", true, {}, {}, {}, [](Bytes& b) { setWord(b, 0x40, 400); }},
      {"pitch block cut", true, {}, {}, {}, [](Bytes& b) { b.resize(0x30); }},
  };
  for (const Case& c : cases) {
    Resources res;
    res.fe.pitch = c.pitch;
    res.make(c.fe, c.sd, c.nm, c.pt);
    EseModule* m = nullptr;
    EXPECT_EQ(res.makeFrontEnd(&m), ESE_NO_RESOURCE) << c.what;
    // A refusal must hand out no module, so there is nothing to delete in this loop.
    EXPECT_EQ(m, nullptr) << c.what;
  }
  // And the unedited blocks are taken.
  Resources res;
  // The counterpart to the cases: with pitch on and no edits all four blocks are accepted, so the
  // refusals above come from the edits.
  res.fe.pitch = true;
  res.make();
  EseModule* m = nullptr;
  ASSERT_EQ(res.makeFrontEnd(&m), 0);
  // Thirteen coefficients and the energy.
  EXPECT_EQ(m->frameSize(), 14);
  delete m;
  // This maker makes front ends only and refuses another kind, even with a good set of resources.
  EXPECT_EQ(eseMakeFrontEnd(ESE_FEATURE_STAGE, 1, res.finder().find(1), res.finder(), &m), ESE_NO_RESOURCE);
  EseChainManager::destroyInstance();
  EseRegistry::destroyInstance();
}

// Blocks with words changed at random are either refused or give a front end that runs: no
// read or write outside its buffers (the sanitizer build checks), no overflow trap.
TEST(FrontEndBlocks, RandomlyChangedBlocksAreRefusedOrRunSafely) {
  // A fixed seed makes all 400 rounds the same on every run, so a failing round can be repeated.
  std::uint32_t seed = 2024;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed;
  };
  auto mutate = [&](writer::Bytes& b) {
    // Mostly header words, with small, large and negative values.
    for (int i = 0; i < 2; ++i) {
      // Three times in four the word is among the first 60, where the fields and table offsets
      // are; otherwise it may be anywhere in the block. The block must hold at least one word, or
      // the remainder below would divide by zero.
      std::size_t words = b.size() / 4, limit = std::min<std::size_t>(words, next() % 4 ? 60 : words);
      std::size_t at = 4 * (next() % limit);
      std::uint32_t r = next();
      // One of three kinds of value: -8 to 55, any 32-bit pattern, or 0 to 69999.
      std::int32_t v = r % 3 == 0   ? static_cast<std::int32_t>(next() % 64) - 8
                       : r % 3 == 1 ? static_cast<std::int32_t>(next())
                                    : static_cast<std::int32_t>(next() % 70000);
      setWord(b, at, v);
    }
  };
  const std::vector<std::int16_t> sound = tone(110 * 8, 440, 12000);
  int taken = 0;
  for (int round = 0; round < 400; ++round) {
    Resources res;
    // Odd rounds have pitch on. As the edited block goes by round % 4, the detector and pitch
    // blocks are changed with pitch on, the front-end and normalizer blocks with pitch off.
    res.fe.pitch = round % 2 == 1;
    const int which = round % 4;
    // Answers an empty function for the three blocks that are not this round's turn; make() skips
    // those.
    auto edit = [&](int w) -> Resources::Edit {
      if (w != which) return {};
      return mutate;
    };
    res.make(edit(0), edit(1), edit(2), edit(3));
    EseModule* m = nullptr;
    if (res.makeFrontEnd(&m) != 0) continue;
    ++taken;
    auto* fe = static_cast<EseFrontEnd*>(m);
    // The step is asked of the front end, not taken from `res.fe`, because the edit may have
    // changed the shift in the block. The loop below needs it to be positive to come to an end.
    const std::int32_t step = fe->samplesPerStep();
    for (std::size_t i = 0; i + static_cast<std::size_t>(step) <= sound.size(); i += static_cast<std::size_t>(step))
      fe->computeFrames(&sound[i], step);
    delete m;
  }
  // If every changed block were refused, the running half of the test would have checked nothing.
  EXPECT_GT(taken, 0);
  EseChainManager::destroyInstance();
  EseRegistry::destroyInstance();
}

// ---------------------------------------------------------------------------------------------
// Utterances through the chain

namespace {

// The feature stage of these tests records the flag of every frame it reads.
std::vector<int> gFlags;
class RecordingStage : public PassThroughModule {
 public:
  using PassThroughModule::PassThroughModule;

 protected:
  std::int32_t transform(const std::int32_t* in, std::int32_t n, std::int32_t flag, std::int32_t* out) override {
    // Noted in a global because the engine makes and owns the stage, so a test has no handle on
    // it. The fixture clears the list before each test.
    gFlags.push_back(flag);
    return PassThroughModule::transform(in, n, flag, out);
  }
};

// The feature stage of a baseform service also records what the front end tells it.
struct BaseformCalls {
  int begins = 0, ended = 0, values = 0;
  std::int32_t utteranceMax = 0, reference = 0;
} gBaseform;
// testMaker uses this class for every feature stage, so recognition services get it too; only the
// baseform test looks at the counts.
class BaseformStage : public RecordingStage, public EseBaseformFeatureHooks {
 public:
  using RecordingStage::RecordingStage;
  void baseformUtteranceBegins() override { ++gBaseform.begins; }
  void baseformUtteranceEnded() override { ++gBaseform.ended; }
  void takeNormalizerValues(std::int32_t utteranceMax, std::int32_t reference) override {
    ++gBaseform.values;
    gBaseform.utteranceMax = utteranceMax;
    gBaseform.reference = reference;
  }
};

// The front end is the real one, and the other modules only pass frames on. That way the flags and
// frame counts seen at the far end are the front end's own work.
std::int32_t testMaker(std::int32_t kind, std::int32_t owner, const EseBlock& block, const EseBlockFinder& finder,
                       EseModule** out) {
  if (kind == ESE_FRONT_END) return eseMakeFrontEnd(kind, owner, block, finder, out);
  // The casts give the branches one common pointer type. A failed allocation gives null, which
  // initMadeModule receives like any other pointer.
  EseModule* m = kind == ESE_FEATURE_STAGE ? static_cast<EseModule*>(new (std::nothrow) BaseformStage(kind, owner))
                 : kind == ESE_RECO_DECODER
                     ? static_cast<EseModule*>(new (std::nothrow) PassThroughDecoder(kind, owner))
                     : new (std::nothrow) PassThroughModule(kind, owner);
  return initMadeModule(m, block, out);
}

std::vector<int> gStates, gErrors;
// -1 means that no result has arrived, which keeps it apart from a result of 0 frames.
int gResultFrames = -1;
// State 0 is the start of speech and 1 its end, so one complete utterance leaves {0, 1}.
void onState(std::int32_t, std::int32_t s) { gStates.push_back(s); }
std::int32_t onError(std::int32_t, std::int32_t code) {
  gErrors.push_back(code);
  return 0;
}
void onResult(std::int32_t, std::int32_t, std::int32_t, std::int32_t, const void*, std::int32_t frames) {
  gResultFrames = frames;
}

struct Chain : ::testing::Test {
  Resources res;
  std::int32_t task = 0, svc = 0, audio = 0;
  void SetUp() override {
    // Comes first, because the chains of the services installed below are made through this maker.
    setModuleMaker(testMaker);
    res.make();
    task = eseOpen(nullptr);
    ASSERT_GT(task, 0);
    svc = eseInstallRecognitionService(task, res.table);
    audio = eseRequestInputAudio(task, res.table);
    ASSERT_GT(svc, 0);
    ASSERT_GT(audio, 0);
    ASSERT_EQ(serviceConnectAudio(audio, svc), 0);
    ASSERT_EQ(serviceRegisterStateListener(svc, onState), 0);
    ASSERT_EQ(serviceRegisterErrorListener(svc, onError), 0);
    ASSERT_EQ(recognitionRegisterResultListener(svc, onResult), 0);
    gFlags.clear();
    gStates.clear();
    gErrors.clear();
    gResultFrames = -1;
  }
  void TearDown() override {
    EXPECT_EQ(eseClose(task), 0);
    // The maker is a process-wide setting, so the pass-through modules are put back for tests that
    // run later.
    installPassThroughModules();
  }
  // Steps the engine on the test's own thread until a step answers other than 0, so everything is
  // settled when it returns. The limit stops a chain that never comes to rest from hanging the
  // test.
  void drain() {
    for (int i = 0; i < 1000000 && EseEngine::get().scheduler()->step(task) == 0; ++i) {
    }
  }
  // Pieces of at most 2000 samples, each worked off before the next, so that the audio input can
  // take every piece whole. 28600 samples go in as 14 full pieces and one of 600.
  void feed(const std::vector<std::int16_t>& s) {
    for (std::size_t i = 0; i < s.size(); i += 2000) {
      auto n = static_cast<std::int32_t>(std::min<std::size_t>(2000, s.size() - i));
      ASSERT_EQ(audioInPcmPutDi(audio, &s[i], n), n);
      ASSERT_EQ(audioInPcmReady(audio), 0);
      drain();
    }
  }
  EseFrontEnd* frontEnd() {
    // The cast holds because testMaker answers ESE_FRONT_END with a front end from
    // eseMakeFrontEnd. Callers check the result for null.
    return static_cast<EseFrontEnd*>(
        EseEngine::get().chainManager()->findModule(EseEngine::get().registry()->lookup(svc), ESE_FRONT_END));
  }
  void listen() {
    ASSERT_EQ(serviceOn(svc), 0);
    ASSERT_EQ(audioInMicOn(audio), 0);
  }
  // Input stops before the service does, and the last drain() carries the remaining frames and the
  // end marker through the chain. Results and final counts are there only after this.
  void stop() {
    ASSERT_EQ(audioInMicOff(audio), 0);
    ASSERT_EQ(serviceOff(svc), 0);
    drain();
  }
  // The first and one-past-last index of the frames flagged 1; checks they form one run.
  std::pair<int, int> speechRun() const {
    // Flags 0 0 1 1 1 0 give {2, 5}. Without any flagged frame the answer is {-1, 0}.
    int first = -1, last = -1;
    for (int i = 0; i < static_cast<int>(gFlags.size()); ++i)
      if (gFlags[i]) {
        if (first < 0) first = i;
        EXPECT_TRUE(last < 0 || last == i - 1) << "a gap at frame " << i;
        last = i;
      }
    return {first, last + 1};
  }
};

// Near-silence (faint noise) around a burst of a tone in louder noise.
std::vector<std::int16_t> silenceBurstSilence(int before, int burst, int after) {
  // Lengths are in shifts of 110 samples. The three noise pieces use different seeds, so none
  // repeats another.
  std::vector<std::int16_t> s = noise(110 * before, 3);
  std::vector<std::int16_t> b = tone(110 * burst, 440, 6000);
  std::vector<std::int16_t> hiss = noise(b.size(), 2000, 7);
  // The peaks add up to at most 6000 + 2000 = 8000, so the sum cannot leave the 16-bit range.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::int16_t>(b[i] + hiss[i]);
  std::vector<std::int16_t> n = noise(110 * after, 3, 99);
  s.insert(s.end(), b.begin(), b.end());
  s.insert(s.end(), n.begin(), n.end());
  return s;
}

}  // namespace

TEST_F(Chain, SilenceAfterSpeechReachesTheNextStageWithoutAStop) {
  // A decoder that ends utterances after so many silent frames must be told about them as they
  // are written, not at the next speech or marker.
  listen();
  feed(silenceBurstSilence(100, 60, 100));
  const auto [first, end] = speechRun();
  ASSERT_GT(end, first);
  const int after = static_cast<int>(gFlags.size()) - end;
  // Checked while the microphone is still on. Over the whole signal speech ends at index 168 of
  // 254 frames, which leaves 86 silent ones; the limit of 50 allows for frames still under way.
  EXPECT_GT(after, 50);
  for (int i = end; i < static_cast<int>(gFlags.size()); ++i) EXPECT_EQ(gFlags[i], 0) << i;
  stop();
}

TEST_F(Chain, BurstBetweenSilencesIsOneUtterance) {
  listen();
  feed(silenceBurstSilence(100, 60, 100));
  stop();
  EXPECT_EQ(gStates, (std::vector<int>{0, 1}));  // speech started, speech ended
  EXPECT_TRUE(gErrors.empty());
  // Every classified frame went out exactly once, in order, to the end marker.
  const int classified = static_cast<int>(gFlags.size());
  EXPECT_EQ(gResultFrames, classified);
  // Frames are counted from the normalizer's first output, four frames after the first frame.
  const int frames = (110 * 260 - kPrime) / 110;
  // (28600 - 219) / 110 is 258 frames, so 254 are classified.
  EXPECT_EQ(classified, frames - 4);
  auto [first, end] = speechRun();
  // Frame k of the stream (counted from 1) is classified on computed frame k and carries the
  // vector of computed frame k + 4 (the normalizer's delay). The burst reaches the analysis
  // window from computed frame 99 on; with 7 speech decisions needed in the window of 10, the
  // start candidate is frame 105, less a lead-in of 5: the stream's frame 100 (index 99).
  EXPECT_EQ(first, 99);
  // The burst leaves the window after computed frame 161; fewer than 3 speech decisions in the
  // window end speech at frame 169, and frames up to 168 went out as speech.
  EXPECT_EQ(end, 168);
}

TEST_F(Chain, SpeechGoingOnAtTheEndIsReported) {
  listen();
  feed(silenceBurstSilence(60, 60, 0));
  stop();
  EXPECT_EQ(gStates, (std::vector<int>{0, 1}));
  // The input stops in the middle of speech: the end is still announced as a state, and the error
  // code tells it from an end the detector found.
  EXPECT_EQ(gErrors, std::vector<int>{FE_SPEECH_AT_END});
  auto [first, end] = speechRun();
  // Counted as in the burst test above, the run would begin near index 59; the limit is loose on
  // purpose of the check, which is about the end.
  EXPECT_GE(first, 50);
  EXPECT_EQ(end, static_cast<int>(gFlags.size()));  // speech frames to the last one
}

TEST_F(Chain, SpeechFromTheFirstFrameIsReported) {
  listen();
  // No silence in front, so the first window is full of speech and the run begins at index 0.
  std::vector<std::int16_t> s = silenceBurstSilence(0, 80, 60);
  feed(s);
  stop();
  EXPECT_EQ(gStates, (std::vector<int>{0, 1}));
  EXPECT_EQ(gErrors, std::vector<int>{FE_SPEECH_AT_START});
  EXPECT_EQ(speechRun().first, 0);
}

TEST_F(Chain, DetectionOffSendsEveryFrameAsSpeech) {
  res.detector.enabled = 0;
  // A chain built from blocks with detection off.
  ASSERT_EQ(eseClose(task), 0);
  res.make();
  // Opens a new task on the new images; the first was closed before its images were replaced.
  // TearDown closes this second one.
  SetUp();
  listen();
  feed(silenceBurstSilence(20, 20, 20));
  stop();
  EXPECT_TRUE(gStates.empty());
  ASSERT_FALSE(gFlags.empty());
  for (int f : gFlags) EXPECT_EQ(f, 1);
  EXPECT_EQ(gResultFrames, static_cast<int>(gFlags.size()));
  // (6600 - 219) / 110 = 58 frames, with no four frames taken off as in the tests with detection
  // on.
  EXPECT_EQ(static_cast<int>(gFlags.size()), (110 * 60 - kPrime) / 110);
}

TEST_F(Chain, AttributesReachTheDetectorAndTheRing) {
  std::int32_t v = 0;
  ASSERT_EQ(serviceQuery(svc, 10, &v), 0);
  EXPECT_EQ(v, kRate);
  ASSERT_EQ(serviceQuery(svc, 15, &v), 0);
  EXPECT_EQ(v, 110);
  v = 30;
  ASSERT_EQ(serviceSet(svc, 20, &v), 0);
  // Window, low and high are set one at a time, in an order that keeps low < high <= window after
  // each step: from 10, 3, 7 to 8, 3, 7, then 8, 2, 7, then 8, 2, 6.
  v = 8;
  ASSERT_EQ(serviceSet(svc, 16, &v), 0);
  v = 2;
  ASSERT_EQ(serviceSet(svc, 17, &v), 0);
  v = 6;
  ASSERT_EQ(serviceSet(svc, 18, &v), 0);
  EseFrontEnd* fe = frontEnd();
  ASSERT_NE(fe, nullptr);
  // Looks at the detector itself, which shows that the values have reached the running chain and
  // are not just stored with the service.
  EXPECT_EQ(fe->detector().window, 8);
  EXPECT_EQ(fe->detector().low, 2);
  EXPECT_EQ(fe->detector().high, 6);
  ASSERT_EQ(serviceQuery(svc, 20, &v), 0);
  EXPECT_EQ(v, 30);
  // The chain still runs one utterance with the new settings.
  listen();
  feed(silenceBurstSilence(60, 40, 60));
  stop();
  EXPECT_EQ(gStates, (std::vector<int>{0, 1}));
  EXPECT_EQ(gResultFrames, static_cast<int>(gFlags.size()));
}

TEST_F(Chain, BaseformUtteranceIsHeldUntilItsEndAndTheFeatureStageIsTold) {
  // An acoustic-baseform service of its own on another audio input.
  EXPECT_EQ(serviceDisconnectAudio(audio, svc), 0);
  std::int32_t acbf = eseInstallacousticBaseformService(task, res.table);
  ASSERT_GT(acbf, 0);
  ASSERT_EQ(serviceConnectAudio(audio, acbf), 0);
  ASSERT_EQ(serviceRegisterStateListener(acbf, onState), 0);
  // The fixture does not clear these counts, so the test does.
  gBaseform = {};
  ASSERT_EQ(serviceOn(acbf), 0);
  ASSERT_EQ(audioInMicOn(audio), 0);
  feed(silenceBurstSilence(40, 40, 40));
  // The speech frames are held back from the feature stage while the utterance goes on.
  auto* fe = static_cast<EseFrontEnd*>(
      EseEngine::get().chainManager()->findModule(EseEngine::get().registry()->lookup(acbf), ESE_FRONT_END));
  ASSERT_NE(fe, nullptr);
  // The front end has written more frames than the feature stage has read: the difference is what
  // is being held.
  EXPECT_LT(static_cast<int>(gFlags.size()), fe->framesWritten());
  // Read before the stop, to be compared with the value handed to the feature stage by the end of
  // the utterance.
  const std::int32_t reference = fe->normalizer().reference();
  EXPECT_EQ(lastBaseformService(), acbf);
  ASSERT_EQ(audioInMicOff(audio), 0);
  ASSERT_EQ(serviceOff(acbf), 0);
  drain();
  EXPECT_EQ(gStates, (std::vector<int>{0, 1}));
  EXPECT_GE(gBaseform.begins, 1);
  EXPECT_EQ(gBaseform.ended, 1);
  EXPECT_EQ(gBaseform.values, 1);
  EXPECT_EQ(gBaseform.reference, reference);
  // (13200 - 219) / 110 = 118 frames, less the normalizer's four.
  EXPECT_EQ(static_cast<int>(gFlags.size()), (110 * 120 - kPrime) / 110 - 4);  // all of them at the end
  EXPECT_EQ(eseUninstallService(acbf), 0);
}

// ---------------------------------------------------------------------------------------------
// The pitch tracker's lag search

TEST(PitchTracker, BestLagAtTheEndOfTheSearchIsUnvoiced) {
  // A 200 Hz tone has its best lag at 55; a search that starts there cannot tell.
  for (std::int32_t minLag : {40, 55}) {
    // The period is 11025 / 200 = 55.125 samples. With a search from lag 40 the peak at 55 has
    // neighbours on both sides. With one from 55 it is the first lag tried, so a shorter one might
    // fit better, and the tracker answers 0 for unvoiced.
    writer::Bytes b = writer::pitchPayload();
    setWord(b, 0x3c, minLag);
    EsePitchTracker p;
    ASSERT_EQ(p.init({b.data(), static_cast<std::uint32_t>(b.size())}), 0);
    // Exactly one analysis window, so a single call to analyse() decides.
    std::vector<std::int16_t> s = tone(static_cast<std::size_t>(p.window()), 200, 16000);
    std::vector<std::int32_t> x(s.begin(), s.end());
    // Starts at a value other than 0, so that the 0 expected for the unvoiced case must have been
    // written.
    std::int32_t out = -1;
    ASSERT_EQ(p.analyse(x.data(), &out, 1), 0);
    if (minLag == 40) {
      EXPECT_EQ(p.lastRaw(), p.logPitch(200));
      EXPECT_NE(out, 0);  // the deviation from the starting mean, smoothed
    } else {
      EXPECT_EQ(p.lastRaw(), 0);
      EXPECT_EQ(out, 0);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The whole chain behind the recognizer interface

namespace {
// Atomic because the callback runs on the engine task while the test thread polls it. The frame
// count is stored before the increment, and the plain globals are read only after the task has
// been joined.
std::atomic<int> gEsrResults{0};
void onEsrResult(std::int32_t, std::int32_t, std::int32_t, std::int32_t, const void*, std::int32_t frames) {
  gResultFrames = frames;
  ++gEsrResults;
}
}  // namespace

TEST(FrontEndEsr, EnqueuedPcmRunsThroughTheFrontEndAndEndsItsUtterance) {
  setModuleMaker(testMaker);
  gFlags.clear();
  gStates.clear();
  gErrors.clear();
  gEsrResults = 0;
  // "engdata.bin" as the generator's example describes it.
  EngineData data =
      EngineData::described("collection 1\nengdata m1 14 8192\nfrontend 13\nspeechdetector 14\nnormalizer 14\n");
  const EsrPcmAttrs pcm{11025, 16, 1};
  std::uint32_t h = 0;
  ASSERT_EQ(esrCreate(&h, data.init(), &pcm, nullptr), 0u);
  EsrTaskInfo info{};
  ASSERT_EQ(esrStartEngineTask(0, &info, 1024), 0u);

  EsrEngineInstance* e = esrInstance(0);
  // The engine task is already running, so the engine calls made from this thread are kept under
  // the instance's lock.
  esrLock(e);
  std::int32_t svc = eseInstallRecognitionService(e->taskHandle, &e->table);
  // The audio input is stored in the instance because esrEnqueuePCM is given only an instance
  // number, not an audio handle.
  e->audioHandle = eseRequestInputAudio(e->taskHandle, &e->table);
  e->audioUsers = 1;
  EXPECT_GT(svc, 0);
  EXPECT_EQ(serviceConnectAudio(e->audioHandle, svc), 0);
  EXPECT_EQ(recognitionRegisterResultListener(svc, onEsrResult), 0);
  EXPECT_EQ(serviceRegisterStateListener(svc, onState), 0);
  EXPECT_EQ(serviceOn(svc), 0);
  EXPECT_EQ(audioInMicOn(e->audioHandle), 0);
  esrUnlock(e);
  ASSERT_EQ(esrAudioState(0, 0), 0u);

  std::vector<std::int16_t> s = silenceBurstSilence(60, 50, 60);
  std::size_t done = 0;
  for (int tries = 0; done < s.size() && tries < 20000; ++tries) {
    std::uint32_t used = 0;
    // The interface counts bytes, two for each sample, so a call offers at most 2000.
    auto bytes = static_cast<std::uint32_t>(std::min<std::size_t>(s.size() - done, 1000) * 2);
    std::uint32_t rc = esrEnqueuePCM(0, &s[done], bytes, &used);
    ASSERT_TRUE(rc == 0u || rc == ESR_QUEUE_FULL) << rc;  // a full queue takes what fits
    // Moves on by what was really taken, so a partly accepted piece is continued at the right
    // sample. After a full queue the short sleep gives the engine task time to empty it.
    done += used / 2;
    if (rc != 0u) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(done, s.size());

  ASSERT_EQ(esrAudioState(0, 1), 0u);
  esrLock(e);
  EXPECT_EQ(audioInMicOff(e->audioHandle), 0);
  EXPECT_EQ(serviceOff(svc), 0);
  esrUnlock(e);
  // The calls above came from outside the engine task, which may be asleep and has to notice the
  // new work.
  esrWake(e);
  // Waits up to 2000 * 5 ms, ten seconds, for the result.
  for (int i = 0; i < 2000 && gEsrResults.load() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(esrStopEngineTask(0), 0u);  // joins the engine task: its writes are visible now
  EXPECT_EQ(gEsrResults.load(), 1);
  EXPECT_EQ(gStates, (std::vector<int>{0, 1}));
  EXPECT_EQ(gResultFrames, static_cast<int>(gFlags.size()));
  // (18700 - 219) / 110 = 168 frames, less four: 164.
  EXPECT_EQ(static_cast<int>(gFlags.size()), (110 * 170 - kPrime) / 110 - 4);
  EXPECT_GT(std::count(gFlags.begin(), gFlags.end(), 1), 40);
  EXPECT_EQ(esrDestroy(0, nullptr), 0u);
  installPassThroughModules();
}
