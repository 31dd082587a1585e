// Voicing source (glottal pulses with carried fractional period, diplophonia, flutter and spectral tilt) and the
// noise source.
#include <algorithm>

#include "klatt_internal.h"

namespace miravel::tts::klatt {
namespace {

// A quarter of a sine wave of amplitude 10922, 65 points from 0 to the peak; three of these terms sum to a flutter
// signal that fits 16 bits.
constexpr std::int16_t kQuarterWave[65] = {0,     268,   536,   803,   1071,  1337,  1603,  1867,  2131,  2393,  2654,
                                           2913,  3170,  3426,  3680,  3931,  4180,  4426,  4670,  4911,  5149,  5383,
                                           5615,  5843,  6068,  6289,  6506,  6720,  6929,  7134,  7335,  7531,  7723,
                                           7910,  8093,  8270,  8443,  8610,  8773,  8930,  9081,  9227,  9368,  9503,
                                           9632,  9756,  9873,  9985,  10091, 10190, 10284, 10371, 10452, 10526, 10595,
                                           10657, 10712, 10761, 10804, 10840, 10869, 10892, 10909, 10919, 10922};

// One periodic term: phase is a Q15 fraction of a cycle.
std::int32_t waveAt(std::int32_t phase) {
  const std::int32_t quarter = (phase >> 13) & 3;
  const std::int32_t idx = (phase >> 7) & 63;
  switch (quarter) {
    case 0: return kQuarterWave[idx];
    case 1: return kQuarterWave[64 - idx];
    case 2: return -kQuarterWave[idx];
    default: return -kQuarterWave[64 - idx];
  }
}

// Sum of the three flutter terms at running sample count t.
std::int32_t flutterSum(std::uint32_t t, std::int32_t sampleRate) {
  std::int32_t sum = 0;
  for (const std::uint64_t c : {2615u, 1462u, 968u}) {
    const auto cycles = static_cast<std::int32_t>((c * t) % static_cast<std::uint64_t>(sampleRate));
    sum += waveAt(divQ15(cycles, sampleRate));
  }
  return sum;
}

void zeros(std::int32_t* buf, int n) { std::fill(buf, buf + n, 0); }

void pushSegment(VoicingSource& v, std::int32_t length) { v.seg[v.segCount++] = length; }

// Once per voiced frame, at its first voiced block: flutter, voicing amplitude, diplophonia and tilt.
void frameVoicingSetup(KlattSynth* s) {
  VoicingSource& v = s->src;
  const std::int32_t rate = s->cp.sampleRate;
  if (v.fl != 0) {
    const auto fl = static_cast<std::int16_t>(v.fl);
    const std::int32_t change = mulQ15(mulQ15(v.f0, flutterSum(static_cast<std::uint32_t>(v.sampleCount), rate)), fl);
    // Keep the period at least one sample long and the pitch below half the sample rate.
    v.f0 = std::clamp(add32(v.f0, change), 1, rate * 5);
  }
  if (v.oq > 0) {
    const std::int32_t d = add32(add32(s->av, s->gainVoicing), s->gainOverall);
    v.amplitude = d < 1 ? 0 : (dbToLinear(d) * 591) >> 5;
  }
  if (!v.diploOn && v.di > 0) {
    v.diploOn = 1;
    v.alternate = 0;
  } else if (v.diploOn && v.di == 0) {
    v.diploOn = 0;
    v.alternate = 0;
  }
  if (!v.diploOn) {
    v.pulseAmp = v.amplitude;
  } else {
    v.delay = v.di * rate * (100 - v.oq) / (v.f0 * 1000);
    v.diploAmp = 100 - v.di < 1 ? 0 : v.amplitude * (100 - v.di) / 100;
  }
  Resonator& tilt = s->res[kTilt];
  const std::int32_t tl = std::clamp(v.tl, 0, 35);
  if (tl == 0 || s->voicedHang <= 0) {
    tilt.on = 0;
  } else {
    tilt.on = s->voicedHang;
    tilt.a = s->tables->tilt[tl][0];
    tilt.b = s->tables->tilt[tl][1];
    tilt.c = s->tables->tilt[tl][2];
    tilt.stepsLeft = 0;
    v.tiltSetOn = 1;
  }
}

// Diplophonia step of one period: chooses the pulse amplitude and closed part; returns the delay zeros due
// before the pulse (0 in a normal period).
std::int32_t diplophoniaStep(VoicingSource& v) {
  v.closedPart = v.closedLen;
  if (!v.diploOn) return 0;
  std::int32_t delay = 0;
  if (!v.alternate) {
    v.pulseAmp = v.amplitude;
  } else {
    v.pulseAmp = v.diploAmp;
    // The delay comes out of the closed phase; never more than it holds.
    delay = std::clamp(v.delay, 0, v.closedLen);
    v.closedPart = v.closedLen - delay;
  }
  v.alternate = !v.alternate;
  return delay;
}

// The pulse at phase x (a Q15 fraction of the open phase): x * (2/3 - x), scaled by the gain.
std::int32_t pulseShape(std::int32_t x, std::int32_t gain) {
  const std::int32_t w = 21845 - x;
  const std::int32_t p = (x * w) >> 15;
  return mulQ15(16 * p, gain);
}

void writePulse(std::int32_t* out, std::int32_t first, std::int32_t count, std::int32_t openLen, std::int32_t amplitude,
                std::int32_t rate) {
  if (amplitude == 0) {
    zeros(out, count);
    return;
  }
  const std::int16_t g = pulseGain(amplitude, rate);
  if (openLen <= 0 || first < 0 || count > openLen - first) {
    for (std::int32_t j = 0; j < count; ++j) out[j] = pulseSample(first + j, openLen, g);
    return;
  }
  // The pulse's phase, divQ15(j, openLen) for j inside the open phase, kept as a quotient and a remainder
  // that grow by a fixed step: a division per pulse instead of one per sample, with the same values.
  const std::uint64_t divisor = 2u * static_cast<std::uint64_t>(openLen);
  const std::uint64_t start = static_cast<std::uint64_t>(first) * 65536u + static_cast<std::uint64_t>(openLen);
  auto phase = static_cast<std::int32_t>(start / divisor);
  std::uint64_t rest = start % divisor;
  const auto phaseStep = static_cast<std::int32_t>(65536u / divisor);
  const std::uint64_t restStep = 65536u % divisor;
  for (std::int32_t j = 0; j < count; ++j) {
    out[j] = pulseShape(std::min(phase, 32767), g);  // the last samples of a long open phase round up to 1
    phase += phaseStep;
    rest += restStep;
    if (rest >= divisor) {
      rest -= divisor;
      ++phase;
    }
  }
}

}  // namespace

void pitchPeriodSetup(KlattSynth* s) {
  VoicingSource& v = s->src;
  const std::int32_t rate = s->cp.sampleRate;
  const std::int32_t p = rate * 10000 / v.f0;
  v.period = (p - v.carry + 999) / 1000;
  v.openLen = ((499 - v.carry) * v.f0 + v.oq * rate * 100) / (v.f0 * 1000);
  v.closedLen = v.period - v.openLen;
}

void pitchPeriodEnd(KlattSynth* s) {
  VoicingSource& v = s->src;
  const std::int32_t p = s->cp.sampleRate * 10000 / v.f0;
  v.carry = v.period * 1000 - p + v.carry;
}

std::uint32_t noiseGenerate(std::int16_t* buffer, int n, std::uint32_t state) {
  constexpr std::uint32_t kMul = 1664525u, kAdd = 1013904223u;
  // Four steps at a time, each from the state before them (k steps multiply by kMul^k and add the sum of the
  // additions carried along): the same numbers, without each waiting on the one before.
  constexpr std::uint32_t kMul2 = kMul * kMul, kAdd2 = kMul * kAdd + kAdd;
  constexpr std::uint32_t kMul3 = kMul2 * kMul, kAdd3 = kMul * kAdd2 + kAdd;
  constexpr std::uint32_t kMul4 = kMul3 * kMul, kAdd4 = kMul * kAdd3 + kAdd;
  int j = 0;
  for (; j + 4 <= n; j += 4) {
    buffer[j] = static_cast<std::int16_t>((state * kMul + kAdd) & 0xFFFFu);
    buffer[j + 1] = static_cast<std::int16_t>((state * kMul2 + kAdd2) & 0xFFFFu);
    buffer[j + 2] = static_cast<std::int16_t>((state * kMul3 + kAdd3) & 0xFFFFu);
    state = state * kMul4 + kAdd4;
    buffer[j + 3] = static_cast<std::int16_t>(state & 0xFFFFu);
  }
  for (; j < n; ++j) {
    state = state * kMul + kAdd;
    buffer[j] = static_cast<std::int16_t>(state & 0xFFFFu);
  }
  return state;
}

std::uint32_t klattNoiseBlock(KlattSynth* s, std::uint32_t state, int n) {
  state = noiseGenerate(s->noise, n, state);
  if (s->av != 0) {
    // Halve the noise in the closed phases: segments alternate (closed, open).
    const VoicingSource& v = s->src;
    std::int32_t pos = 0;
    for (int i = 0; i + 1 < v.segCount && pos < n; i += 2) {
      const std::int32_t end = std::min<std::int32_t>(pos + v.seg[i], n);
      for (std::int32_t j = pos; j < end; ++j) s->noise[j] = static_cast<std::int16_t>(s->noise[j] >> 1);
      pos += v.seg[i] + v.seg[i + 1];
    }
  }
  return state;
}

std::int16_t pulseGain(std::int32_t amplitude, std::int32_t sampleRate) {
  return divQ15(3 * amplitude, 4 * sampleRate);
}

std::int32_t pulseSample(std::int32_t j, std::int32_t openLen, std::int32_t gain) {
  return pulseShape(divQ15(j, openLen), gain);
}

bool voicingPending(const KlattSynth* s) {
  return s->src.pendDelay != 0 || s->src.pendOpen != 0 || s->src.pendClosed != 0;
}

void voicingSourceBlock(KlattSynth* s, std::int32_t* buf, int n) {
  VoicingSource& v = s->src;
  const std::int32_t rate = s->cp.sampleRate;
  std::int32_t pos = 0;
  std::int32_t left = n;
  v.segCount = 0;

  // Remainders of a period begun in an earlier block: delay, open phase, closed phase.
  std::int32_t z = std::min(v.pendDelay, left);
  zeros(buf + pos, z);
  v.pendDelay -= z;
  pos += z;
  left -= z;
  pushSegment(v, z);

  const std::int32_t m = std::min(v.pendOpen, left);
  writePulse(buf + pos, v.pendOpenLen - v.pendOpen, m, v.pendOpenLen, v.pendAmp, rate);
  v.pendOpen -= m;
  pos += m;
  left -= m;
  pushSegment(v, m);

  z = (v.pendClosed != 0 && left != 0) ? std::min(v.pendClosed, left) : 0;
  zeros(buf + pos, z);
  v.pendClosed -= z;
  pos += z;
  left -= z;
  pushSegment(v, z);

  Resonator& tilt = s->res[kTilt];
  if (pos > 0 && tilt.on) resonatorRun(tilt, buf, pos);
  const std::int32_t restStart = pos;

  if (left > 0) {
    if (v.f0 == 0 || s->av == 0) {
      // Unvoiced: aspiration noise must not be halved, so the rest counts as open phase when ah is on.
      if (s->ah == 0) {
        pushSegment(v, 0);
        pushSegment(v, left);
      } else {
        pushSegment(v, left);
        pushSegment(v, 0);
      }
      zeros(buf + pos, left);
      v.carry = 0;
      pos += left;
      left = 0;
    } else {
      if (!v.frameSetupDone) {
        frameVoicingSetup(s);
        v.frameSetupDone = 1;
      }
      pitchPeriodSetup(s);
      while (v.period <= left) {
        const std::int32_t delay = diplophoniaStep(v);
        zeros(buf + pos, delay);
        v.seg[v.segCount - 1] += delay;
        pos += delay;
        writePulse(buf + pos, 0, v.openLen, v.openLen, v.pulseAmp, rate);
        pushSegment(v, v.openLen);
        pos += v.openLen;
        zeros(buf + pos, v.closedPart);
        pushSegment(v, v.closedPart);
        pos += v.closedPart;
        left -= v.period;
        pitchPeriodEnd(s);
        pitchPeriodSetup(s);
      }
      if (left > 0) {
        // A period that does not fit: write what fits and keep the rest for the next block.
        const std::int32_t delay = diplophoniaStep(v);
        const std::int32_t dz = std::min(delay, left);
        zeros(buf + pos, dz);
        v.seg[v.segCount - 1] += dz;
        v.pendDelay = delay - dz;
        pos += dz;
        left -= dz;
        const std::int32_t mo = std::min(v.openLen, left);
        writePulse(buf + pos, 0, mo, v.openLen, v.pulseAmp, rate);
        pushSegment(v, mo);
        v.pendOpen = v.openLen - mo;
        v.pendOpenLen = v.openLen;
        v.pendAmp = v.pulseAmp;
        pos += mo;
        left -= mo;
        const std::int32_t zc = std::min(v.closedPart, left);
        zeros(buf + pos, zc);
        pushSegment(v, zc);
        v.pendClosed = v.closedPart - zc;
        pos += zc;
        left -= zc;
        pitchPeriodEnd(s);
      }
    }
  }
  pushSegment(v, 0);
  pushSegment(v, 0);
  if (tilt.on) resonatorRun(tilt, buf + restStart, n - restStart);
}

}  // namespace miravel::tts::klatt
