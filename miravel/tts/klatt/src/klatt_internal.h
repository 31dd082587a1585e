// Internals of the formant synthesizer, shared by its sources and its tests.
#pragma once

#include <cstdint>

#include "miravel/tts/klatt/klatt.h"

namespace miravel::tts::klatt {

constexpr int kBlockMax = 200;  // samples per delivered block
constexpr int kRecords = 21;    // resonator records
constexpr int kSegmentsMax = 2 * kBlockMax + 8;
constexpr int kHangoverMs = 20;

enum : int { kStateClosed = 0, kStateOpen = 2 };
enum : int { kRate8000 = 0, kRate11025 = 1, kRateOther = 2 };

// Record indices.
enum : int {
  kTilt = 0,
  kNasalZero = 1,
  kTrachealZero = 2,
  kNasalPole = 3,
  kTrachealPole = 4,
  kCascade = 4,
  kParallel = 12
};  // cascade formant k is kCascade + k, parallel formant k is kParallel + k

// 32-bit arithmetic that wraps instead of overflowing.
inline std::int32_t add32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t sub32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
inline std::int32_t mul32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// x * g / 32768 in five magnitude bands, so that no product needs more than 32 bits.
inline std::int32_t mulQ15(std::int32_t x, std::int16_t g) {
  // Nearly every x lies in the two low bands, whose products keep all of x or drop its low four bits. A loud
  // signal goes from one to the other and back from one sample to the next, too often for a branch to be
  // guessed right, so the bits are cleared by a mask and one 64-bit product serves both; x >> 4 stays above
  // -65536 here, so neither band's 32-bit product could have wrapped.
  const auto ux = static_cast<std::uint32_t>(x);
  if (ux + 0xFFFF0u <= 0x1FFFEFu) [[likely]] {  // -0xFFFF0 <= x <= 0xFFFFF
    const std::int32_t keep = ux + 0xFFFFu <= 0x1FFFEu ? -1 : -16;
    return static_cast<std::int32_t>((static_cast<std::int64_t>(g) * (x & keep)) >> 15);
  }
  const std::uint32_t ax = x < 0 ? 0u - ux : ux;
  if (ax <= 0xFFFFu) return mul32(g, x) >> 15;
  if (ax <= 0xFFFFFu) return mul32(g, x >> 4) >> 11;
  if (ax <= 0xFFFFFFu) return mul32(g, x >> 8) >> 7;
  if (ax <= 0xFFFFFFFu) return mul32(g, x >> 12) >> 3;
  return mul32(g, x >> 15);
}

// The filters multiply every sample by several coefficients: the band of the sample is found once, and x is
// kept with the low bits its band drops cleared (0, 4, 8, 12 or 15 bits, as mulQ15 drops them). A 64-bit
// product of that form gives mulQ15 for every g above -32768; -32768 alone would have made a 32-bit product
// wrap where the 64-bit one does not. The sample is on the filter's chain from one output to the next, so the
// band of the usual samples is picked without a table or a guessed branch.
inline std::int64_t q15Operand(std::int32_t x) {
  const auto ux = static_cast<std::uint32_t>(x);
  if (ux + 0xFFFFFu <= 0x1FFFFEu) [[likely]]
    return ux + 0xFFFFu <= 0x1FFFEu ? x : x & -16;
  const std::uint32_t ax = x < 0 ? 0u - ux : ux;
  return x & (ax <= 0xFFFFFFu ? -256 : ax <= 0xFFFFFFFu ? -4096 : -32768);
}
inline std::int32_t mulQ15Operand(std::int64_t operand, std::int16_t g) {
  return static_cast<std::int32_t>((g * operand) >> 15);
}

// a / b as a Q15 fraction: 32767 (signed) when b is 0 or |a| >= |b|, else |a| * 32768 / |b| rounded half up.
std::int16_t divQ15(std::int32_t a, std::int32_t b);
// About 10^(d/20): 0 below 1 dB; 60 dB gives 989; from 121 dB on it stays at 2^20.
std::int32_t dbToLinear(std::int32_t d);
// The same for the sum of two amplitudes in dB (a noise source's and a path's), which runs past 120 dB:
// equal to dbToLinear up to 120 dB, growing on to 180 dB (about 2^30).
std::int32_t dbSumToLinear(std::int32_t d);

struct Triple {
  std::int16_t a, b, c;
};

struct Resonator {
  std::int16_t a, b, c;  // A in Q13, B in Q14, C in Q15
  Triple step[3];        // smoothing steps (converted in place for the antiresonators)
  std::int32_t stepsLeft;
  std::int32_t y1, y2;        // last two outputs (resonator) or inputs (antiresonator)
  std::int32_t prevF, prevW;  // clamped frequency and bandwidth of the last frame the record was on
  std::int16_t prevA, prevB, prevC;
  std::int32_t on;          // 0 off, else the hangover copied from its branch
  std::int32_t f, w;        // this frame's clamped frequency and bandwidth
  std::int16_t tabF, tabW;  // looked-up table values
};

struct VoicingSource {
  std::int32_t f0, oq, di, tl, fl;
  std::int32_t amplitude;  // linear voicing amplitude
  std::int32_t pulseAmp;   // amplitude of the current pulse
  std::int32_t diploAmp;
  std::int32_t diploOn, alternate;
  std::int32_t delay;  // diplophonic delay (samples)
  std::int32_t period, openLen, closedLen, closedPart;
  std::int32_t carry;  // thousandths of a sample, 0..999
  std::int32_t pendDelay, pendOpen, pendOpenLen, pendAmp, pendClosed;
  std::int32_t sampleCount;  // samples since KlattOpen
  std::int32_t seg[kSegmentsMax];
  std::int32_t segCount;
  std::int32_t frameSetupDone;  // the frame's first voiced block has run
  std::int32_t tiltSetOn;       // the tilt low-pass was switched on in this frame
};

struct RateTables {
  const std::int16_t* bandwidth;  // 3991 entries, 10..4000 Hz
  const std::int16_t* frequency;  // 4991 entries, 10..5000 Hz
  const std::int16_t (*tilt)[3];  // 36 rows (A, B, C)
};
// Tables for 8000 or 11025 Hz; null for any other rate.
const RateTables* rateTables(std::int32_t sampleRate);

}  // namespace miravel::tts::klatt

struct KlattSynth {
  const char* identity;
  void* owner;
  const miravel::tts::klatt::RateTables* tables;
  std::int32_t constantsSet;
  std::int32_t volume;
  std::int32_t state;
  miravel::tts::klatt::Resonator res[miravel::tts::klatt::kRecords];
  miravel::tts::klatt::Triple anti[3];  // converted coefficients (Q4) of the nasal and tracheal zeros (1 and 2)
  std::int32_t out[miravel::tts::klatt::kBlockMax];
  KlattConstParms cp;
  std::int32_t main[miravel::tts::klatt::kBlockMax];
  std::int32_t fric[miravel::tts::klatt::kBlockMax];
  std::int32_t work[miravel::tts::klatt::kBlockMax];
  // Per-frame synthesis state.
  std::int32_t voicedHang, fricHang;
  std::int32_t blockLen, blockMs;
  std::int32_t av, ah, af;
  std::int32_t ak[9];  // parallel amplitudes a1f..a8f at 1..8
  std::int32_t cascadeFormants;
  std::int32_t gainVoicing, gainOverall, gainAspiration, gainFrication;
  std::int16_t bypassGain, aspirationGain;
  miravel::tts::klatt::VoicingSource src;
  std::int16_t noise[miravel::tts::klatt::kBlockMax];
  std::uint32_t aspirationNoise, fricationNoise;
  std::int32_t outputEnabled;
  std::int32_t rateMode;
};

namespace miravel::tts::klatt {

// Voicing and noise sources.
void pitchPeriodSetup(KlattSynth* s);
void pitchPeriodEnd(KlattSynth* s);
std::uint32_t noiseGenerate(std::int16_t* buffer, int n, std::uint32_t state);
std::uint32_t klattNoiseBlock(KlattSynth* s, std::uint32_t state, int n);
std::int32_t pulseSample(std::int32_t j, std::int32_t openLen, std::int32_t gain);
std::int16_t pulseGain(std::int32_t amplitude, std::int32_t sampleRate);
// Fills buf[0..n) with the voicing source of one block (tilt low-pass applied).
void voicingSourceBlock(KlattSynth* s, std::int32_t* buf, int n);
bool voicingPending(const KlattSynth* s);

// Filters.
void resonatorRun(Resonator& r, std::int32_t* buf, int n);
// resonatorRun of each resonator of the chain in turn, the first taking buf and each next the output of
// the one before, with the same result.
void resonatorChainRun(Resonator* const* chain, int count, std::int32_t* buf, int n);
void antiresonatorRun(Resonator& r, const Triple& set, std::int32_t* buf, int n);
void resonatorRingOut(Resonator& r, std::int32_t* buf, int n);

}  // namespace miravel::tts::klatt
