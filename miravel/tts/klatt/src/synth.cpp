// The synthesizer instance, its constant parameters and frame synthesis: coefficients, filters, gains, output.
#include <algorithm>
#include <cstring>
#include <new>

#include "klatt_internal.h"

using namespace miravel::tts::klatt;

namespace {

const char kIdentity[] = "miravel formant synthesizer";
const char kOpenError[] = " KlattOpen error";

void reportError(KlattSynth* s, const char* title, const char* text) {
  if (s->cp.errorCallback) s->cp.errorCallback(s->owner, title, text);
}

// Clamps frequency and bandwidth to the table ranges and looks them up.
void lookUp(KlattSynth* s, Resonator& r, std::int32_t f, std::int32_t w) {
  r.f = std::clamp(f, 10, 5000);
  r.w = std::clamp(w, 10, 4000);
  r.tabF = s->tables->frequency[r.f - 10];
  r.tabW = s->tables->bandwidth[r.w - 10];
}

// B and C from the looked-up table values, unmasked.
void poleCoefficients(const Resonator& r, std::int32_t& b, std::int32_t& c) {
  const std::int32_t e = r.tabW;
  c = (-e * e) >> 15;
  b = (e * r.tabF) >> 15;
}

Triple maskedTriple(std::int32_t b, std::int32_t c) {
  const auto b16 = static_cast<std::int16_t>(b & ~1);
  const auto c16 = static_cast<std::int16_t>(c & ~3);
  return Triple{static_cast<std::int16_t>(8192 - (b16 >> 1) - (c16 >> 2)), b16, c16};
}

// Antiresonator form (Q4) of a resonator triple.
Triple antiTriple(const Triple& t) {
  const std::int32_t a = t.a != 0 ? t.a : 1;  // a zero A cannot come from the tables; keep the division defined
  const std::int32_t b = (-8 * t.b) / a;
  const std::int32_t c = (-4 * t.c) / a;
  return Triple{static_cast<std::int16_t>(16 - b - c), static_cast<std::int16_t>(b), static_cast<std::int16_t>(c)};
}

void clearRecordHistory(Resonator& r) {
  r.y1 = r.y2 = 0;
  r.prevF = r.prevW = 0;
  r.prevA = r.prevB = r.prevC = 0;
}

void addScaledNoise(const std::int16_t* noise, std::int32_t gain, std::int32_t* buf, int n) {
  for (int j = 0; j < n; ++j) buf[j] = add32(buf[j], mulQ15(16 * noise[j], gain));
}

void addScaledSamples(const std::int32_t* source, std::int32_t gain, std::int32_t* buf, int n) {
  for (int j = 0; j < n; ++j) buf[j] = add32(buf[j], mulQ15(source[j], gain));
}

// Delivers a block: the filters' output (null for a silent block) taken down to the output's scale, set to
// the volume and clamped to 16 bits, in one pass.
void KlattOutputBlock(KlattSynth* s, const std::int32_t* filtered, int n) {
  if (!s->outputEnabled) return;
  const std::int64_t volume = s->volume;
  if (!filtered) {
    std::fill(s->out, s->out + n, 0);
  } else if (volume == 100) {
    for (int j = 0; j < n; ++j) s->out[j] = std::clamp(filtered[j] >> 4, -32768, 32767);
  } else {
    for (int j = 0; j < n; ++j)
      s->out[j] = static_cast<std::int32_t>(std::clamp<std::int64_t>((filtered[j] >> 4) * volume / 100, -32768, 32767));
  }
  if (s->cp.outputMode == KLATT_OUTPUT_CALLBACK && s->cp.outputCallback) {
    const KlattSampleBlock block{n, s->out};
    s->cp.outputCallback(s->owner, &block);
  }
}

std::int32_t dropHangover(std::int32_t hang, std::int32_t ms) { return std::max(hang - ms, 0); }

// The gain of one path of the frication source (a parallel formant or the bypass): the frication amplitude
// and the path's amplitude add in dB. The phonetic rules' sums reach 140 dB and more (a velar burst's af 67
// and a2f 70, with the voice's offsets), past the 120 dB where dbToLinear stops growing; converted with
// dbToLinear every burst and fricative at or above that level sounded alike, so the sum is converted over
// its whole range. The gain keeps its sign and saturates at the 16-bit limit (above 168 dB).
std::int16_t fricationPathGain(const KlattSynth* s, std::int32_t pathDb, std::int32_t signedScale) {
  const std::int32_t d = add32(add32(add32(s->af, s->gainFrication), s->gainOverall), pathDb);
  return static_cast<std::int16_t>(std::clamp(mulQ15(dbSumToLinear(d), signedScale), -32767, 32767));
}

}  // namespace

namespace miravel::tts::klatt {

namespace {

// A sample as the filters' products take it: as it is (every coefficient), or in its q15Operand form (every
// coefficient but -32768), which finds the sample's band once for all the products it takes part in.
struct PlainSample {
  std::int32_t x;
  explicit PlainSample(std::int32_t v) : x(v) {}
  std::int32_t times(std::int16_t g) const { return mulQ15(x, g); }
};
struct BandedSample {
  std::int64_t x;
  explicit BandedSample(std::int32_t v) : x(q15Operand(v)) {}
  std::int32_t times(std::int16_t g) const { return mulQ15Operand(x, g); }
};

bool fullNegative(const Resonator& r) { return r.a == -32768 || r.b == -32768 || r.c == -32768; }

// A resonator with its settled coefficients, held in locals while a run of samples goes through it.
template <class Sample>
struct Stage {
  std::int32_t y1, y2;
  Sample s1, s2;
  std::int16_t a, b, c;

  explicit Stage(const Resonator& r) : y1(r.y1), y2(r.y2), s1(r.y1), s2(r.y2), a(r.a), b(r.b), c(r.c) {}

  // One sample through; `s1` is then the output as the next resonator of a chain takes it.
  std::int32_t step(Sample in) {
    const std::int32_t y = add32(s2.times(c), mul32(2, add32(s1.times(b), mul32(2, in.times(a)))));
    y2 = y1;
    y1 = y;
    s2 = s1;
    s1 = Sample(y);
    return y;
  }

  void store(Resonator& r) const {
    r.y1 = y1;
    r.y2 = y2;
  }
};

// Samples j..n of a resonator with its settled coefficients.
template <class Sample>
void settledRun(Resonator& r, std::int32_t* buf, int j, int n) {
  Stage<Sample> st(r);
  for (; j < n; ++j) buf[j] = st.step(Sample(buf[j]));
  st.store(r);
}

// Two resonators in a row, a sample at a time through both, neither smoothing its coefficients. Each
// resonator's recursion is a chain of dependent multiplications, one link per sample; taken one after
// the other the processor waits on every link, taken together the links of the two overlap.
template <class Sample>
void pairRun(Resonator& first, Resonator& second, std::int32_t* buf, int n) {
  Stage<Sample> p(first), q(second);
  for (int j = 0; j < n; ++j) {
    p.step(Sample(buf[j]));
    buf[j] = q.step(p.s1);
  }
  p.store(first);
  q.store(second);
}

// Three resonators in a row, as pairRun: a chain of an odd length leaves no resonator whose links wait on
// each other alone.
template <class Sample>
void tripleRun(Resonator& first, Resonator& second, Resonator& third, std::int32_t* buf, int n) {
  Stage<Sample> p(first), q(second), r(third);
  for (int j = 0; j < n; ++j) {
    p.step(Sample(buf[j]));
    q.step(p.s1);
    buf[j] = r.step(q.s1);
  }
  p.store(first);
  q.store(second);
  r.store(third);
}

void resonatorTripleRun(Resonator& first, Resonator& second, Resonator& third, std::int32_t* buf, int n) {
  if (fullNegative(first) || fullNegative(second) || fullNegative(third)) {
    tripleRun<PlainSample>(first, second, third, buf, n);
  } else {
    tripleRun<BandedSample>(first, second, third, buf, n);
  }
}

void resonatorPairRun(Resonator& first, Resonator& second, std::int32_t* buf, int n) {
  if (fullNegative(first) || fullNegative(second)) {
    pairRun<PlainSample>(first, second, buf, n);
  } else {
    pairRun<BandedSample>(first, second, buf, n);
  }
}

}  // namespace

void resonatorRun(Resonator& r, std::int32_t* buf, int n) {
  std::int32_t y1 = r.y1, y2 = r.y2;
  int j = 0;
  for (; r.stepsLeft > 0 && j < n; ++j, --r.stepsLeft) {
    const Triple& t = r.step[3 - r.stepsLeft];
    const std::int32_t y = add32(mulQ15(y2, t.c), mul32(2, add32(mulQ15(y1, t.b), mul32(2, mulQ15(buf[j], t.a)))));
    y2 = y1;
    y1 = y;
    buf[j] = y;
  }
  r.y1 = y1;
  r.y2 = y2;
  if (fullNegative(r)) {
    settledRun<PlainSample>(r, buf, j, n);
  } else {
    settledRun<BandedSample>(r, buf, j, n);
  }
}

void resonatorChainRun(Resonator* const* chain, int count, std::int32_t* buf, int n) {
  // The first samples of a resonator that is still smoothing its coefficients go one at a time.
  int head = 0;
  for (int k = 0; k < count; ++k) head = std::max(head, chain[k]->stepsLeft);
  head = std::min(head, n);
  if (head > 0)
    for (int k = 0; k < count; ++k) resonatorRun(*chain[k], buf, head);
  if (head == n) return;
  int k = 0;
  if (count % 2 == 1 && count >= 3) {
    resonatorTripleRun(*chain[0], *chain[1], *chain[2], buf + head, n - head);
    k = 3;
  }
  for (; k + 1 < count; k += 2) resonatorPairRun(*chain[k], *chain[k + 1], buf + head, n - head);
  if (k < count) resonatorRun(*chain[k], buf + head, n - head);
}

void antiresonatorRun(Resonator& r, const Triple& set, std::int32_t* buf, int n) {
  std::int32_t x1 = r.y1, x2 = r.y2;
  for (int j = 0; j < n; ++j) {
    const Triple& t = r.stepsLeft > 0 ? r.step[3 - r.stepsLeft] : set;
    if (r.stepsLeft > 0) --r.stepsLeft;
    const std::int32_t x = buf[j];
    buf[j] = add32(add32(mul32(t.a, x) >> 4, mul32(t.b, x1) >> 4), mul32(t.c, x2) >> 4);
    x2 = x1;
    x1 = x;
  }
  r.y1 = x1;
  r.y2 = x2;
}

void resonatorRingOut(Resonator& r, std::int32_t* buf, int n) {
  std::int32_t y1 = r.y1, y2 = r.y2;
  for (int j = 0; j < n; ++j) {
    const std::int32_t y = add32(mulQ15(y2, r.c), mul32(2, mulQ15(y1, r.b)));
    y2 = y1;
    y1 = y;
    buf[j] = y;
  }
  r.y1 = y1;
  r.y2 = y2;
}

}  // namespace miravel::tts::klatt

KlattSynth* KlattCreate(void* owner) {
  auto* s = new (std::nothrow) KlattSynth{};
  if (!s) return nullptr;
  s->identity = kIdentity;
  s->owner = owner;
  s->outputEnabled = 1;
  s->state = kStateClosed;
  return s;
}

void KlattDestroy(KlattSynth* synth) {
  if (!KlattIsInstance(synth)) return;
  synth->identity = nullptr;
  delete synth;
}

int KlattIsInstance(const void* pointer) {
  if (!pointer) return 0;
  const char* id;
  std::memcpy(&id, pointer, sizeof id);
  return id && std::strcmp(id, kIdentity) == 0 ? 1 : 0;
}

int KlattSetConstParms(KlattSynth* s, KlattConstParms parms) {
  if (!KlattIsInstance(s)) return 0;
  if (s->state == kStateOpen) KlattClose(s);
  s->cp = parms;
  const auto seed = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(parms.noiseSeed)));
  s->aspirationNoise = seed;
  s->fricationNoise = seed;
  if (const RateTables* t = rateTables(parms.sampleRate)) s->tables = t;
  s->src.carry = 0;
  // Only eight formant records exist in each branch.
  s->cascadeFormants = std::clamp(parms.cascadeFormants, 1, 8);
  s->gainVoicing = parms.voicingGainDb;
  s->gainOverall = parms.overallGainDb;
  s->gainAspiration = parms.aspirationGainDb;
  s->gainFrication = parms.fricationGainDb;
  s->rateMode = parms.sampleRate == 11025 ? kRate11025 : parms.sampleRate == 8000 ? kRate8000 : kRateOther;
  s->constantsSet = 1;
  return s->rateMode == kRateOther ? 0 : 1;
}

int KlattOpen(KlattSynth* s) {
  if (!KlattIsInstance(s)) return 0;
  if (!s->constantsSet) {
    reportError(s, kOpenError, "Call KlattSetConstParms at least once before KlattOpen!");
    return 0;
  }
  if (s->state == kStateOpen) {
    reportError(s, kOpenError, "Synthesizer is already open!");
    return 0;
  }
  if (s->rateMode == kRateOther) {
    reportError(s, kOpenError, "Sample rate must be 8000 or 11025 Hz!");
    return 0;
  }
  s->state = kStateOpen;
  s->blockMs = 0;
  for (Resonator& r : s->res) {
    r.y1 = r.y2 = 0;
    r.prevF = 0;
    r.on = 0;
    r.stepsLeft = 0;
  }
  s->voicedHang = s->fricHang = 0;
  s->src.pendDelay = s->src.pendOpen = s->src.pendClosed = 0;
  s->src.sampleCount = 0;
  s->src.diploOn = s->src.alternate = 0;
  s->outputEnabled = 1;
  return 1;
}

int KlattClose(KlattSynth* s) {
  if (!KlattIsInstance(s)) return 0;
  s->state = kStateClosed;
  return 1;
}

int KlattSetVolume(KlattSynth* s, std::int32_t percent) {
  if (!KlattIsInstance(s)) return 0;
  s->volume = percent;
  return 1;
}

int KlattNullErrorCallback(void*, const char*, const char*) { return 0; }

int klattIgnoreError(void*, const char*, const char*) { return 0; }

int KlattSynthFrame(KlattSynth* s, const KlattFrame* frame) {
  if (!KlattIsInstance(s) || !frame || s->state != kStateOpen) return 0;
  const std::int32_t* p = frame->p;
  const KlattConstParms& cp = s->cp;
  const int n = s->cascadeFormants;
  VoicingSource& v = s->src;

  // 1. Samples in the frame.
  const std::int64_t wanted = static_cast<std::int64_t>(p[KP_UI]) * cp.rateScale * cp.sampleRate / 100000;
  const auto total = static_cast<std::int32_t>(std::clamp<std::int64_t>(wanted, 0, INT32_MAX));

  // 2. Amplitudes and hangovers.
  s->av = p[KP_AV];
  s->ah = p[KP_AH];
  s->af = p[KP_AF];
  if (s->av != 0 || s->ah != 0) s->voicedHang = kHangoverMs;
  if (s->af != 0) s->fricHang = kHangoverMs;
  for (int k = 1; k <= 8; ++k) s->ak[k] = p[KP_A1F + k - 1];

  // 3-4. Nasal and tracheal pole/zero pairs; equal pole and zero cancel, so the pair is skipped.
  if (s->voicedHang > 0) {
    struct Pair {
      int zero, pole, fz, bz, fp, bp;
    };
    for (const Pair& pr : {Pair{kNasalZero, kNasalPole, KP_FNZ, KP_BNZ, KP_FNP, KP_BNP},
                           Pair{kTrachealZero, kTrachealPole, KP_FTZ, KP_BTZ, KP_FTP, KP_BTP}}) {
      Resonator& z = s->res[pr.zero];
      Resonator& pole = s->res[pr.pole];
      if (p[pr.fp] == p[pr.fz] && p[pr.bp] == p[pr.bz]) {
        z.on = pole.on = 0;
      } else {
        z.on = pole.on = s->voicedHang;
        lookUp(s, z, p[pr.fz], p[pr.bz]);
        lookUp(s, pole, p[pr.fp], p[pr.bp]);
      }
    }
  }

  // 5. Cascade and parallel formants.
  for (int k = 1; k <= n; ++k) {
    Resonator& c = s->res[kCascade + k];
    const int fk = klattFormantParam(k);
    c.on = s->voicedHang;
    lookUp(s, c, p[fk], p[fk + 1]);
    Resonator& par = s->res[kParallel + k];
    if (s->fricHang < 1) {
      par.on = 0;
    } else {
      if (s->ak[k] != 0) par.on = s->fricHang;
      par.f = c.f;
      par.tabF = c.tabF;
      par.w = std::clamp(p[KP_B1F + k - 1], 10, 4000);
      par.tabW = s->tables->bandwidth[par.w - 10];
    }
  }

  // 6. Coefficients of the nasal, tracheal and cascade records, with three smoothing steps on a change.
  for (int i = 1; i <= n + 4; ++i) {
    Resonator& r = s->res[i];
    if (!r.on) continue;
    std::int32_t b, c;
    poleCoefficients(r, b, c);
    const Triple t = maskedTriple(b, c);
    r.a = t.a;
    r.b = t.b;
    r.c = t.c;
    if (r.prevF == 0 || (r.f == r.prevF && r.w == r.prevW)) {
      r.stepsLeft = 0;
    } else {
      const std::int32_t dB = (r.b - r.prevB) >> 2;
      const std::int32_t dC = (r.c - r.prevC) >> 2;
      for (int k = 1; k <= 3; ++k) r.step[k - 1] = maskedTriple(r.prevB + k * dB, r.prevC + k * dC);
      r.stepsLeft = 3;
    }
  }

  // 7. Bypass gain.
  if (p[KP_AB] != 0) s->bypassGain = fricationPathGain(s, p[KP_AB], -4);

  // 8. Parallel formant coefficients; the gains alternate in sign, F1 positive.
  for (int k = 1; k <= n; ++k) {
    Resonator& r = s->res[kParallel + k];
    if (!r.on) continue;
    std::int32_t b, c;
    poleCoefficients(r, b, c);
    if (s->ak[k] == 0) {
      r.a = 0;
      r.b = static_cast<std::int16_t>(b);
      r.c = static_cast<std::int16_t>(c);
    } else {
      const Triple t = maskedTriple(b, c);
      const std::int16_t g = fricationPathGain(s, s->ak[k], k % 2 ? 4 : -4);
      r.a = static_cast<std::int16_t>((t.a * g) >> 15);
      r.b = t.b;
      r.c = t.c;
    }
  }

  // 9. Antiresonator forms of the zeros.
  if (s->voicedHang > 0) {
    for (int i : {kNasalZero, kTrachealZero}) {
      Resonator& r = s->res[i];
      if (!r.on) continue;
      s->anti[i] = antiTriple(Triple{r.a, r.b, r.c});
      if (r.stepsLeft > 0)
        for (Triple& t : r.step) t = antiTriple(t);
    }
  }

  // 10. Source parameters and aspiration gain. Out-of-range values are clamped so that every pitch period is
  // at least one sample long and fits the block arithmetic.
  v.f0 = std::clamp(p[KP_F0], 0, cp.sampleRate * 5);
  v.di = std::clamp(p[KP_DI], 0, 100);
  v.oq = std::clamp(p[KP_OQ], 0, 100);
  v.tl = p[KP_TL];
  v.fl = p[KP_FL];
  v.frameSetupDone = 0;
  v.tiltSetOn = 0;
  s->blockLen = std::min(total, kBlockMax);
  s->aspirationGain = 0;
  if (s->ah != 0) {
    const std::int32_t d = add32(add32(s->ah, s->gainAspiration), s->gainOverall);
    s->aspirationGain = static_cast<std::int16_t>(mulQ15(dbToLinear(d), 12800));
  }

  // Blocks.
  for (std::int32_t remaining = total; remaining > 0;) {
    const int nb = std::min(s->blockLen, remaining);
    s->blockMs = nb * 1000 / cp.sampleRate;
    if (s->voicedHang <= 0 && s->fricHang <= 0 && !voicingPending(s)) {
      KlattOutputBlock(s, nullptr, nb);
    } else {
      std::int32_t* buf = s->main;
      voicingSourceBlock(s, buf, nb);
      if (!cp.sourceOnly) {
        if (s->voicedHang > 0) {
          if (s->ah != 0) {
            s->aspirationNoise = klattNoiseBlock(s, s->aspirationNoise, nb);
            addScaledNoise(s->noise, s->aspirationGain, buf, nb);
          }
          if (s->res[kNasalPole].on) resonatorRun(s->res[kNasalPole], buf, nb);
          if (s->res[kNasalZero].on) antiresonatorRun(s->res[kNasalZero], s->anti[kNasalZero], buf, nb);
          if (s->res[kTrachealPole].on) resonatorRun(s->res[kTrachealPole], buf, nb);
          if (s->res[kTrachealZero].on) antiresonatorRun(s->res[kTrachealZero], s->anti[kTrachealZero], buf, nb);
          Resonator* chain[8];
          int links = 0;
          for (int k = n; k >= 1; --k)
            if (s->res[kCascade + k].on) chain[links++] = &s->res[kCascade + k];
          resonatorChainRun(chain, links, buf, nb);
          if (s->ah == 0 && s->av == 0) s->voicedHang = dropHangover(s->voicedHang, s->blockMs);
        }
        if (s->fricHang > 0) {
          if (s->af != 0) {
            s->fricationNoise = klattNoiseBlock(s, s->fricationNoise, nb);
            for (int j = 0; j < nb; ++j) s->fric[j] = 16 * s->noise[j];
          }
          if (p[KP_AB] != 0 && s->af != 0) addScaledSamples(s->fric, s->bypassGain, buf, nb);
          for (int k = 1; k <= n; ++k) {
            Resonator& r = s->res[kParallel + k];
            if (!r.on) continue;
            if (s->af == 0 || s->ak[k] == 0) {
              resonatorRingOut(r, s->work, nb);
            } else {
              std::copy(s->fric, s->fric + nb, s->work);
              resonatorRun(r, s->work, nb);
            }
            if (s->ak[k] == 0) r.on = dropHangover(r.on, s->blockMs);
            for (int j = 0; j < nb; ++j) buf[j] = add32(buf[j], s->work[j]);
          }
          if (s->af == 0) s->fricHang = dropHangover(s->fricHang, s->blockMs);
        }
      }
      KlattOutputBlock(s, buf, nb);
    }
    remaining -= nb;
  }

  // End of frame: records that are on keep this frame's values for the next frame's smoothing.
  v.sampleCount = add32(v.sampleCount, total);
  for (int i = v.tiltSetOn ? 0 : 1; i < kRecords; ++i) {
    Resonator& r = s->res[i];
    if (!r.on) {
      clearRecordHistory(r);
    } else {
      r.prevF = r.f;
      r.prevW = r.w;
      r.prevA = r.a;
      r.prevB = r.b;
      r.prevC = r.c;
    }
  }
  return 1;
}
