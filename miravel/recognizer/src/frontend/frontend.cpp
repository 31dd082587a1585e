// Front end: configuration, fixed-point FFT, filter bank, log table, cepstra, pitch tracker, and
// the processing step that takes frames through the speech detector and a ring of buffered
// frames into the output queue with the utterance markers.
#include "frontend/frontend.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "miravel/recognizer/layout.h"

namespace miravel::recognizer::frontend {

using miravel::recognizer::layout::rdI32;
using miravel::recognizer::layout::rdU16;

// ---------------------------------------------------------------------------------------------
// Block reading with bounds checks.

namespace {

// Process-wide and not owned: the pointer refers to a table held elsewhere. In this code it is the
// log_ member of a front end, and the one installed last is the one in use.
const LogTable* gLogTable = nullptr;

bool powerOfTwo(std::int32_t v) { return v > 0 && (v & (v - 1)) == 0; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Library routines.

std::uint32_t isqrt(std::uint32_t v) {
  // Floor of the square root, built bit by bit. The loop on k finds the highest power of two whose
  // square fits in v, then each lower bit is kept if the square still fits. For v = 10: k = 1
  // gives r = 2, then t = 3 is kept as 9 <= 10, so the answer is 3.
  if (v < 2) return v;
  int k = 15;
  while ((std::uint64_t(1) << (2 * k)) > v) --k;
  std::uint32_t r = 1u << k;
  for (int bit = k - 1; bit >= 0; --bit) {
    // The square is taken in 64 bits, since for v near the top of the 32-bit range a trial value
    // squared can pass 2^32.
    std::uint64_t t = r + (1u << bit);
    if (t * t <= v) r = static_cast<std::uint32_t>(t);
  }
  return r;
}

// Stores the pointer without copying, so the table has to stay alive and in place for as long as
// logLookup may be called.
void installLogTable(const LogTable* t) { gLogTable = t; }
const LogTable* installedLogTable() { return gLogTable; }

namespace {
// Binary search for the last pair whose bound is not above v; the value is taken as it stands,
// without interpolation. Values below the first bound get the first value, and values at or above
// the last bound get the last one.
std::int32_t lookupIn(const LogTable& t, std::int32_t v) {
  int low = 0, high = kLogPairs - 1, i = 0;
  while (low <= high) {
    i = (low + high) / 2;
    if (t.bound[i] <= v) {
      if (i + 1 >= kLogPairs || v < t.bound[i + 1]) {
        // The last pair has no upper neighbour. It falls through to low = i + 1, which ends the
        // search with i still on that pair, so the return after the loop answers its value.
        if (i + 1 < kLogPairs) return t.value[i];
      }
      low = i + 1;
    } else {
      high = i - 1;
    }
  }
  return t.value[i];
}

// Reads the 52 pairs of the log table; ascending bounds are required.
bool readLogTable(EseBlockFields& f, LogTable& out) {
  std::vector<std::int32_t> pairs;
  // Bounds and values alternate in the block. Equal neighbouring bounds are accepted, and the
  // search then settles on the later of them. After a false answer, out may be partly overwritten.
  if (!f.table(0x8c, 2 * kLogPairs, pairs)) return false;
  for (int i = 0; i < kLogPairs; ++i) {
    out.bound[i] = pairs[2 * i];
    out.value[i] = pairs[2 * i + 1];
    if (i > 0 && out.bound[i] < out.bound[i - 1]) return false;
  }
  return true;
}
}  // namespace

// Without an installed table the answer is 0, which makes EseFft::init refuse its size because log
// 2 would be 0.
std::int32_t logLookup(std::int32_t v) { return gLogTable ? lookupIn(*gLogTable, v) : 0; }

// ---------------------------------------------------------------------------------------------
// FFT

std::int32_t EseFft::init(std::int32_t n, const std::int32_t* first, const std::int32_t* second,
                          const std::int32_t* third, const LogTable* log) {
  // Installed before the checks, because the stage count below is computed through logLookup.
  if (log) installLogTable(log);
  if (!powerOfTwo(n) || n < 4 || !first || !second) return ESE_NO_RESOURCE;
  n_ = n;
  half_ = n / 2;
  // The stage count comes from the log table; a table that does not give log2 exactly is refused.
  std::int32_t l2 = logLookup(2);
  // log(half) / log(2) as an integer quotient. For n = 512, half_ is 256 and the quotient must be
  // 8; the next line verifies this with 1 << stages_, after limiting stages_ to 30 so that the
  // shift stays in range.
  stages_ = l2 != 0 ? logLookup(half_) / l2 : -1;
  if (stages_ < 0 || stages_ > 30 || (1 << stages_) != half_) return ESE_NO_RESOURCE;
  // The coefficient tables are borrowed, not copied. forward() indexes the first two up to half_ -
  // 1, so the caller must keep them at that length and must not reallocate them.
  first_ = first;
  second_ = second;
  third_ = third;
  try {
    work_.assign(static_cast<std::size_t>(half_) + 1, 0);
  } catch (const std::bad_alloc&) {
    return ESE_NO_MEMORY;
  }
  exponent_ = 0;
  return 0;
}

void EseFft::free() {
  work_.clear();
  work_.shrink_to_fit();
  n_ = half_ = stages_ = 0;
}

// Real transform of n samples done as a complex one of half the size, in place, with block
// scaling. The true bins are the stored ones times 2 to the returned exponent, apart from a
// constant factor of about 0.707 (23170/32768) that the recombination applies.
std::int32_t EseFft::forward(std::int32_t* z) {
  const std::int32_t h = half_;
  exponent_ = 0;
  // z holds h complex values (even samples real, odd imaginary). Bit-reversal permutation.
  for (std::int32_t i = 1; i < h - 1; ++i) {
    std::int32_t r = 0;
    for (std::int32_t b = 0; b < stages_; ++b)
      if (i & (1 << b)) r |= 1 << (stages_ - 1 - b);
    // Swapping only when i < r exchanges each pair once; without the test a second swap would undo
    // the first. Indices 0 and h - 1 map to themselves, so the loop leaves them out.
    if (i < r) {
      std::swap(z[2 * i], z[2 * r]);
      std::swap(z[2 * i + 1], z[2 * r + 1]);
    }
  }
  for (std::int32_t m = 1; m < h; m *= 2) {
    bool scaled = false;
    for (std::int32_t i = 0; i < h && !scaled; ++i) {
      // A butterfly can double a magnitude. If some value exceeds 16384 (its square is 268435456),
      // the whole stage is halved and the exponent counts it, which keeps the results near 16
      // bits. One decision covers the stage, so the values share a single exponent.
      std::int64_t re = z[2 * i], im = z[2 * i + 1];
      if (re * re + im * im > 268435456) scaled = true;
    }
    if (scaled) ++exponent_;
    for (std::int32_t g = 0; g < h; g += 2 * m) {
      for (std::int32_t j = 0; j < m; ++j) {
        std::int32_t a = g + j, b = a + m;
        // Spreads the j-th of m steps over the h table entries: with h = 256 and m = 4, j = 1
        // reads entry 64.
        std::int32_t t = static_cast<std::int32_t>(std::int64_t(j) * h / m);
        std::int32_t c = first_[t], d = second_[t];
        // Value a is raised by 15 bits to line up with the products of b and the Q15 coefficients.
        // When the stage is scaled, this term and the coefficients are both halved, so sum and
        // difference come out at half size.
        std::int32_t ra = wrap32(std::int64_t(z[2 * a]) << 15), ia = wrap32(std::int64_t(z[2 * a + 1]) << 15);
        if (scaled) {
          c >>= 1;
          d >>= 1;
          ra >>= 1;
          ia >>= 1;
        }
        std::int32_t reb = z[2 * b], imb = z[2 * b + 1];
        // Complex product of b with (d - i c); p is its real part and q its imaginary part.
        std::int32_t p = wrap32(std::int64_t(reb) * d + std::int64_t(imb) * c);
        std::int32_t q = wrap32(std::int64_t(imb) * d - std::int64_t(reb) * c);
        z[2 * b] = trunc16(roundQ15(wrap32(std::int64_t(ra) - p)));
        z[2 * b + 1] = trunc16(roundQ15(wrap32(std::int64_t(ia) - q)));
        z[2 * a] = trunc16(roundQ15(wrap32(std::int64_t(ra) + p)));
        z[2 * a + 1] = trunc16(roundQ15(wrap32(std::int64_t(ia) + q)));
      }
    }
  }
  // Recombination into the bins of the real transform.
  auto rq = [](std::int64_t v) { return trunc16(roundQ15(wrap32(v))); };
  // Bins k and h - k are computed together from the same two inputs, so the four of them are read
  // before anything is written. s and d come from the even samples, t and u from the odd ones
  // after rotation by the table entry k.
  for (std::int32_t k = 1; k < h / 2; ++k) {
    std::int32_t j = h - k;
    std::int32_t rek = z[2 * k], imk = z[2 * k + 1], rej = z[2 * j], imj = z[2 * j + 1];
    std::int32_t a = rq(std::int64_t(imj + imk) * 11585);
    std::int32_t b = rq(std::int64_t(rej - rek) * 11585);
    std::int32_t s = rq(std::int64_t(rek + rej) * 11585);
    std::int32_t t = rq(std::int64_t(second_[k]) * a) + rq(std::int64_t(first_[k]) * b);
    std::int32_t u = rq(std::int64_t(second_[k]) * b) - rq(std::int64_t(first_[k]) * a);
    std::int32_t d = rq(std::int64_t(imk - imj) * 11585);
    z[2 * k] = s + t;
    z[2 * k + 1] = d + u;
    z[2 * j] = s - t;
    z[2 * j + 1] = u - d;
  }
  // Bin 0 is real: the sum of the even and odd totals. The top bin, which would be their
  // difference, is not kept, so the array holds bins 0 to h - 1.
  z[0] = roundQ15(wrap32(std::int64_t(z[0] + z[1]) * 23170));
  z[1] = 0;
  if (h >= 2) {
    // The middle bin is its own partner and is skipped by the loop above. It only needs the same
    // scale and a change of sign of its imaginary part.
    std::int32_t c = h / 2;
    z[2 * c] = roundQ15(wrap32(std::int64_t(z[2 * c]) * 23170));
    z[2 * c + 1] = roundQ15(wrap32(std::int64_t(z[2 * c + 1]) * -23170));
  }
  return exponent_;
}

// ---------------------------------------------------------------------------------------------
// Pitch tracker

std::int32_t EsePitchTracker::init(const EseBlock& block) {
  EseBlockFields f{block};
  rate_ = f.at(0x00);
  energyThreshold_ = f.at(0x04);
  t1_ = f.at(0x08);
  t2_ = f.at(0x0c);
  t3_ = f.at(0x10);
  z2_ = f.at(0x14);
  z1_ = f.at(0x18);
  startIndex_ = f.at(0x1c);
  d_ = f.at(0x20);
  r_ = f.at(0x24);
  w_ = f.at(0x28);
  s_ = f.at(0x2c);
  g_ = f.at(0x30);
  y_ = f.at(0x34);
  minLag_ = f.at(0x3c);
  maxLag_ = f.at(0x40);
  firstFreq_ = f.at(0x48);
  std::int32_t length = f.at(0x4c);
  std::int32_t off = f.at(0x50);
  // w_ divides the band updates in analyse() and rate_ sets the window, so zero is refused for
  // both.
  if (!f.ok || rate_ <= 0 || rate_ > 192000 || w_ == 0) return ESE_NO_RESOURCE;
  // 30 ms of samples: 240 at a rate of 8000. The front end computes the same length for its pitch
  // buffer.
  window_ = rate_ * 3 / 100;
  // Every lag of the search must name a frequency inside the table, and fit the window.
  if (minLag_ < 1 || maxLag_ <= minLag_ || maxLag_ >= window_ || length <= 0 || off < 0 ||
      std::uint64_t(off) + std::uint64_t(length) * 2 > block.size)
    return ESE_NO_RESOURCE;
  // Frequency of a lag, rounded to the nearest integer: rate 8000 and lag 40 give (8000 + 20) / 40
  // = 200. Frequency falls as the lag grows, so checking the two end lags covers those in between.
  std::int32_t fHigh = (rate_ + minLag_ / 2) / minLag_, fLow = (rate_ + maxLag_ / 2) / maxLag_;
  if (fLow - firstFreq_ < 0 || fHigh - firstFreq_ >= length || startIndex_ < 0 || startIndex_ >= length)
    return ESE_NO_RESOURCE;
  table_.resize(static_cast<std::size_t>(length));
  for (std::int32_t i = 0; i < length; ++i)
    table_[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(rdU16(block.payload + off + 2 * i));
  reset();
  return 0;
}

void EsePitchTracker::reset() {
  // Tracking restarts from the table's start entry, with the accepted band r_ to either side of
  // it.
  mean_ = table_.empty() ? 0 : table_[static_cast<std::size_t>(startIndex_)];
  lastRaw_ = deviation_ = previous_ = 0;
  low_ = wrap32(std::int64_t(mean_) - r_);
  high_ = wrap32(std::int64_t(mean_) + r_);
}

std::int32_t EsePitchTracker::autocorr(std::int32_t n, const std::int32_t* a, const std::int32_t* b) {
  std::uint32_t sum = 0;
  // Each product loses 6 bits before it is added. The sum is unsigned so that a wrap is well
  // defined; analyse() reads the window's energy back as unsigned for the same reason.
  for (std::int32_t i = 0; i < n; ++i) sum += static_cast<std::uint32_t>(wrap32(std::int64_t(a[i]) * b[i]) >> 6);
  return static_cast<std::int32_t>(sum);
}

std::int32_t EsePitchTracker::analyse(const std::int32_t* x, std::int32_t* out, std::int32_t s) {
  const std::int32_t n = window_;
  auto energy = static_cast<std::uint32_t>(autocorr(n, x, x));
  std::uint32_t threshold = static_cast<std::uint32_t>(energyThreshold_);
  // The samples arrive multiplied by 2^s, so their energy grows by 2^(2s). The configured
  // threshold applies at s = 3 and is moved to the actual shift: at s = 5 it is multiplied by 16.
  threshold = s > 3 ? threshold << (2 * (s - 3)) : threshold >> (2 * (3 - s));
  bool voiced = false;
  // A thousandth of the energy. Correlations divided by it are in thousandths, the unit in which
  // they are compared with t1_, t2_ and t3_.
  std::int64_t per = energy / 1000;  // a frame quieter than 1000 cannot give the ratios: unvoiced
  if (energy > threshold && per > 0) {
    std::int32_t z = 0;
    for (std::int32_t i = 1; i < n; ++i)
      if ((x[i] > 0) != (x[i - 1] > 0)) ++z;
    std::int64_t q = autocorr(n - 1, x, x + 1) / per;
    // Cheap test before the lag search: strong correlation between neighbouring samples, very few
    // sign changes, or a moderate amount of both.
    if (q > t1_ || z < z1_ || (z < z2_ && q > t2_)) {
      std::int32_t best = 0, bestLag = 0;
      for (std::int32_t lag = minLag_; lag <= maxLag_; ++lag) {
        std::int32_t r = autocorr(n - lag, x, x + lag);
        // Ties keep the shorter lag, and as best starts at 0 only a positive correlation can win.
        if (r <= best) continue;
        std::int32_t f = table_[static_cast<std::size_t>((rate_ + lag / 2) / lag - firstFreq_)];
        // Lags run from high to low frequency, so once a better candidate falls below the band the
        // search stops. This relies on table values that rise with frequency.
        if (f < low_) break;
        if (f <= high_) {
          best = r;
          bestLag = lag;
        }
      }
      // A maximum at either end of the lag range may just be the edge of a slope, so it is not
      // accepted. The test also excludes bestLag = 0, which would divide by zero below.
      if (best / per > t3_ && bestLag > minLag_ && bestLag < maxLag_) {
        voiced = true;
        std::int32_t raw = table_[static_cast<std::size_t>((rate_ + bestLag / 2) / bestLag - firstFreq_)];
        lastRaw_ = raw;
        // Running mean in ten-thousandths, with weight g_ on the old value. With g_ = 9000, mean
        // 100 and raw 200: (200000 + 900000 + 5000) / 10000 = 110.
        mean_ = wrap32((std::int64_t(10000) - g_) * raw + std::int64_t(mean_) * g_ + 5000) / 10000;
        deviation_ = wrap32(std::int64_t(raw) - mean_);
        // Both edges move by 1/w_ of their distance toward raw - d_ and raw + d_, so the band
        // follows the voice gradually instead of jumping.
        low_ = wrap32(low_ + wrap32(std::int64_t(w_ / 2) - d_ - low_ + raw) / w_);
        high_ = wrap32(high_ + wrap32(std::int64_t(d_) - high_ + raw + w_ / 2) / w_);
      }
    }
  }
  if (!voiced) {
    // Without voicing the last output fades by the factor y_ / 10000, and the band reopens around
    // the mean so that the next voiced frame can be found again.
    deviation_ = static_cast<std::int32_t>(std::int64_t(y_) * previous_ / 10000);
    low_ = wrap32(std::int64_t(mean_) - r_);
    high_ = wrap32(std::int64_t(mean_) + r_);
  }
  // The rounding term takes the sign of the difference, since integer division cuts toward zero.
  // With previous 100, deviation 50 and s_ = 5000, the output is 50 + (250000 + 5000) / 10000 =
  // 75.
  std::int64_t round = deviation_ < previous_ ? 5000 : -5000;
  std::int32_t output =
      wrap32(deviation_ + (wrap32((std::int64_t(previous_) - deviation_) * s_ + round) / std::int64_t(10000)));
  previous_ = output;
  *out = output;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Front end: configuration and frames

std::int32_t EseFrontEnd::build(const EseBlock& block, const EseBlockFinder& finder) {
  {
    EseBlockFields f{block};
    if (!readLogTable(f, log_)) return ESE_NO_RESOURCE;
    installLogTable(&log_);
  }
  EseBlock sd = finder.find(miravel::recognizer::layout::kBlkSpeechDetector);
  EseBlock nm = finder.find(miravel::recognizer::layout::kBlkNormalizer);
  if (!sd || !nm) return ESE_NO_RESOURCE;
  // The detector and normalizer come before init(), which sizes the ring from detector_.ringSize
  // and ends with clear(), which resets both.
  std::int32_t rc = detector_.init(sd);
  if (rc == 0) rc = normalizer_.init(nm);
  if (rc == 0) rc = init(block);
  // The normalizer works on the whole vector: cepstra (and pitch) with the energy last.
  if (rc == 0 && normalizer_.dim() != k_ + 1) rc = ESE_NO_RESOURCE;
  if (rc == 0) {
    try {
      detIn_.assign(static_cast<std::size_t>(std::max(detector_.dim, 3 * (k_ + 1))), 0);
    } catch (const std::bad_alloc&) {
      rc = ESE_NO_MEMORY;
    }
  }
  if (rc == 0 && pitch_) {
    EseBlock pb = finder.find(miravel::recognizer::layout::kBlkPitch);
    if (!pb) return ESE_NO_RESOURCE;
    rc = tracker_->init(pb);
    // analyse() reads tracker_->window() samples from pitchIn_, which init() sized by
    // pitchWindow_; a mismatch could read past the buffer.
    if (rc == 0 && tracker_->window() != pitchWindow_) rc = ESE_NO_RESOURCE;
  }
  return rc;
}

std::int32_t EseFrontEnd::init(const EseBlock& block) {
  EseModule::init(block);
  releaseResources();
  EseBlockFields f{block};
  rate_ = f.at(0x00);
  perCall_ = f.at(0x04);
  shift_ = f.at(0x08);
  frameLen_ = f.at(0x1c);
  n_fft_ = f.at(0x28);
  // A nonzero field at 0x30 selects a configured bin range and lets the energy and cepstra use the
  // full set of channels. Otherwise bins start at 0 and m_ may be smaller than ch_.
  if (f.at(0x30) != 0) {
    lastBin_ = f.at(0x34);
    firstBin_ = f.at(0x38);
  } else {
    lastBin_ = f.at(0x2c);
    firstBin_ = 0;
  }
  ch_ = f.at(0x3c);
  k_ = f.at(0x44);
  m_ = f.at(0x30) != 0 ? ch_ : f.at(0x48);
  pitch_ = f.at(0x4c) != 0 ? 1 : 0;
  outSize_ = f.at(0x5c);
  a_ = f.at(0x64);
  b_ = f.at(0x68);
  p_ = f.at(0x6c);
  if (!f.ok) return ESE_NO_RESOURCE;
  // Only one frame per call is supported: the frame buffer keeps one frame's history.
  if (perCall_ != 1 || shift_ <= 0 || shift_ > 65536 || frameLen_ <= 0 || !powerOfTwo(n_fft_) || n_fft_ < 4 ||
      n_fft_ > 65536 || frameLen_ > n_fft_ || firstBin_ < 0 || lastBin_ <= firstBin_ || lastBin_ > n_fft_ / 2 ||
      ch_ < 1 || ch_ > 4096 || m_ < 1 || m_ > ch_ || k_ < 1 + pitch_ || k_ > 1024 || outSize_ < 1 ||
      outSize_ > k_ + 1 || rate_ <= 0 || rate_ > 192000)
    return ESE_NO_RESOURCE;
  const std::int32_t h = n_fft_ / 2;
  if (!f.table(0x70, frameLen_, window_) || !f.table(0x74, std::int64_t(k_ - pitch_) * ch_, matrix_) ||
      !f.table(0x78, h, binChannel_) || !f.table(0x7c, h, binWeight_) || !f.table(0x80, h, twiddle1_) ||
      !f.table(0x84, h, twiddle2_) || !readLogTable(f, log_))
    return ESE_NO_RESOURCE;
  // Channel -1 is legal: such a bin lies before the first channel and gives only its remainder to
  // channel 0.
  for (std::int32_t c : binChannel_)
    if (c < -1 || c >= ch_) return ESE_NO_RESOURCE;
  if (!f.table(0x88, 0, twiddle3_)) twiddle3_.clear();  // kept by the FFT, never used

  // The frame length is rounded up to whole shifts. With frameLen_ 200 and shift_ 80: 3 shifts, a
  // buffer of 240 and a priming read of 159. Together with the repeated first sample these fill
  // 160 places, leaving the last 80 for the first computed frame.
  const std::int32_t shifts = (frameLen_ + shift_ - 1) / shift_;
  bufLen_ = shifts * shift_;
  primeRead_ = bufLen_ - shift_ - 1;
  pitchWindow_ = rate_ * 3 / 100;
  if (pitch_ && (pitchWindow_ > bufLen_ || pitchWindow_ < 2)) return ESE_NO_RESOURCE;
  try {
    if (pitch_) {
      tracker_ = std::make_unique<EsePitchTracker>();
      pitchIn_.assign(static_cast<std::size_t>(pitchWindow_), 0);
    }
    spectrum_.assign(static_cast<std::size_t>(n_fft_), 0);
    channels_.assign(static_cast<std::size_t>(ch_), 0);
    logs_.assign(static_cast<std::size_t>(ch_), 0);
    out_.assign(static_cast<std::size_t>(k_) + 1, 0);
    frame_.assign(static_cast<std::size_t>(bufLen_), 0);
    read_.assign(static_cast<std::size_t>(std::max(shift_, primeRead_)), 0);
    std::int32_t rc = fft_.init(n_fft_, twiddle1_.data(), twiddle2_.data(), twiddle3_.data(), &log_);
    if (rc != 0) {
      releaseResources();
      return rc;
    }
    // The answer is the ring size itself when it succeeds, so only a negative value is an error.
    rc = setRingSize(detector_.ringSize);
    if (rc < 0) {
      releaseResources();
      return rc;
    }
  } catch (const std::bad_alloc&) {
    releaseResources();
    return ESE_NO_MEMORY;
  }
  clear(0);
  return 0;
}

std::int32_t EseFrontEnd::releaseResources() {
  tracker_.reset();
  pitchIn_.clear();
  spectrum_.clear();
  channels_.clear();
  logs_.clear();
  out_.clear();
  frame_.clear();
  read_.clear();
  ring_.clear();
  copy_.clear();
  fft_.free();
  return 0;
}

std::int32_t EseFrontEnd::setRingSize(std::int32_t r) {
  if (r < 1 || r > 10000) return ESE_NO_MEMORY;  // at most 10000 frames of history
  try {
    // The ring stores vectors of k_ + 1 words as they were before normalization. The size is also
    // passed to the detector, because both must agree on how far back frames reach.
    ring_.assign(static_cast<std::size_t>(r) * (k_ + 1), 0);
    copy_.assign(static_cast<std::size_t>(k_) + 1, 0);
  } catch (const std::bad_alloc&) {
    ring_.clear();
    return ESE_NO_MEMORY;
  }
  ringSize_ = r;
  detector_.ringSize = r;
  newest_ = 0;
  return r;
}

std::int32_t EseFrontEnd::computeFrames(const std::int16_t* samples, std::int32_t count) {
  if (count < perCall_ * shift_) {
    broadcastError(FE_SHORT_INPUT);
    return FE_SHORT_INPUT;
  }
  // 1. New samples into the last shift positions.
  std::copy(samples, samples + shift_, frame_.begin() + (bufLen_ - shift_));
  // 2. Normalization shift.
  const std::int32_t span = pitch_ ? pitchWindow_ : frameLen_;
  // The previous input sample is part of the maximum because it is shifted up together with the
  // frame.
  std::int32_t m = std::abs(prevIn_);
  for (std::int32_t i = 0; i < span; ++i) m = std::max<std::int32_t>(m, std::abs(std::int32_t(frame_[i])));
  // Smallest shift that lifts the peak to 16384 or more, at most 14. A peak of 1000 gives s = 5
  // (32000); a silent frame runs to 14.
  std::int32_t s = 0;
  while (s < 14 && (m << s) < 16384) ++s;
  lastShift_ = s;
  // 3. DC removal, pre-emphasis and window (filtered values continue into the pitch input).
  std::int32_t p = wrap32(std::int64_t(prevIn_) << s), y = wrap32(std::int64_t(prevOut_) << s);
  const std::int32_t filterLen = pitch_ ? std::max(frameLen_, pitchWindow_) : frameLen_;
  for (std::int32_t i = 0; i < filterLen; ++i) {
    std::int32_t x = wrap32(std::int64_t(frame_[i]) << s);
    std::int32_t acc = wrap32((std::int64_t(x) - p) * a_ + std::int64_t(b_) * y);
    // e needs the previous output, so it must be formed before y is replaced on the next line.
    std::int32_t e = wrap32(std::int64_t(acc) - std::int64_t(p_) * y);
    y = roundQ15(acc);
    p = x;
    if (i < frameLen_) spectrum_[i] = roundQ15(wrap32(std::int64_t(window_[i]) * roundQ15(e)));
    if (pitch_ && i < pitchWindow_) pitchIn_[i] = y;
    // The next frame starts shift_ samples later, so the filter state is saved here and not at the
    // end of the loop. It is stored without the shift s, since each frame chooses its own.
    if (i == shift_ - 1) {
      prevOut_ = wrap32(std::int64_t(acc) + (std::int64_t(1) << (s + 14)) - 1) >> (s + 15);
      prevIn_ = s == 0 ? x : wrap32(std::int64_t(x) + (std::int64_t(1) << (s - 1)) - 1) >> s;
    }
  }
  // 4. Pitch.
  std::int32_t pitchValue = 0;
  if (pitch_) tracker_->analyse(pitchIn_.data(), &pitchValue, s);
  // 5. Shift the frame buffer by one call's samples.
  std::copy(frame_.begin() + shift_, frame_.end(), frame_.begin());
  // 6. Spectrum and de-normalization.
  std::fill(spectrum_.begin() + frameLen_, spectrum_.end(), 0);
  std::int32_t e = fft_.forward(spectrum_.data());
  lastExponent_ = e;
  // Undoes both scalings: the input was raised by s, the transform lowered its result by e. With s
  // = 5 and e = 3 a value moves right by 2. The clamp in the other direction keeps the product
  // with 11585 within 32 bits.
  for (auto& v : spectrum_) {
    if (e > s) {
      std::int64_t w = std::int64_t(v) << (e - s);
      v = static_cast<std::int32_t>(std::clamp<std::int64_t>(w, -65535, 65535));
    } else {
      v >>= (s - e);
    }
    v = wrap32(std::int64_t(v) * 11585) >> 14;
  }
  // 7, 8. Magnitudes into the filter bank.
  std::fill(channels_.begin(), channels_.end(), 0);
  for (std::int32_t k = firstBin_; k < lastBin_; ++k) {
    std::int32_t re = spectrum_[2 * k], im = spectrum_[2 * k + 1], h = 0;
    // Halving until |re| + |im| is below 32767 keeps the sum of squares within a signed 32-bit
    // value; the root is shifted back afterwards. For 30000 and 20000: one halving, root 18027,
    // magnitude 36054.
    while (std::abs(re) + std::abs(im) >= 32767) {
      re >>= 1;
      im >>= 1;
      ++h;
    }
    auto mag = static_cast<std::int32_t>(isqrt(static_cast<std::uint32_t>(re * re + im * im)) << std::min(h, 6));
    std::int32_t c = binChannel_[k];
    // The weight is in 1024ths. Magnitude 1000 with weight 256 puts 250 into channel c and the
    // other 750 into c + 1. Passing on mag - part, not a second product, loses nothing to
    // rounding. In the last channel the remainder is dropped.
    std::int32_t part = wrap32(std::int64_t(mag) * binWeight_[k] + 511) >> 10;
    if (c >= 0) channels_[c] = wrap32(std::int64_t(channels_[c]) + part);
    if (c < ch_ - 1) channels_[c + 1] = wrap32(std::int64_t(channels_[c + 1]) + mag - part);
  }
  // 9, 10. Logs and energy.
  std::int32_t energy = 0;
  // Reads this front end's own table, not the process-wide one, which another instance may have
  // replaced. An empty channel has no logarithm and gets a fixed -50.
  for (std::int32_t c = 0; c < ch_; ++c)
    logs_[c] = channels_[c] > 0 ? wrap32(std::int64_t(lookupIn(log_, channels_[c])) + 6) : -50;
  for (std::int32_t c = 0; c < m_; ++c) energy = wrap32(std::int64_t(energy) + logs_[c]);
  out_[k_] = energy;
  // 11, 12. Pitch and cepstra.
  if (pitch_) out_[k_ - 1] = pitchValue;
  for (std::int32_t j = 0; j < k_ - pitch_; ++j) {
    std::int32_t sum = 0;
    // Rows are ch_ entries apart even when only the first m_ columns are used.
    const std::int32_t* row = &matrix_[static_cast<std::size_t>(j) * ch_];
    // At most 4096 channels of 16-bit terms: the sum cannot overflow.
    for (std::int32_t c = 0; c < m_; ++c) sum += trunc16(roundQ15(wrap32(std::int64_t(logs_[c]) * row[c])));
    out_[j] = sum;
  }
  return perCall_;
}

void EseFrontEnd::prime(const std::int16_t* samples, std::int32_t count) {
  // Fills the older part of the buffer before the first frame, repeating the first sample at
  // position 0. It produces no output vector.
  std::int32_t n = std::min(count, bufLen_ - 1);
  std::copy(samples, samples + n, frame_.begin() + 1);
  frame_[0] = n > 0 ? samples[0] : 0;
  priming_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Front end: attributes, clear and the processing step

namespace {
// Handle of the baseform service that was switched on last, 0 before the first.
std::int32_t gBaseformService = 0;
}  // namespace

std::int32_t lastBaseformService() { return gBaseformService; }

EseBaseformFeatureHooks* EseFrontEnd::baseformStage() const {
  EseRegistry* reg = EseRegistry::existing();
  EseChainManager* cm = EseChainManager::existing();
  // The service is looked up again on each call, so a handle that no longer resolves gives null;
  // callers have to test for it.
  EseRegistryObject* o = reg && cm && gBaseformService ? reg->lookup(gBaseformService) : nullptr;
  if (!o || o->type() != ESE_TYPE_ACBF) return nullptr;
  return dynamic_cast<EseBaseformFeatureHooks*>(cm->findModule(o, ESE_FEATURE_STAGE));
}

std::int32_t EseFrontEnd::setAttr(std::int32_t id, const std::int32_t* value) {
  if (!value) return ESE_NULL;
  switch (id) {
    case 9: normalizer_.setEnabled(*value); break;
    // The working members are changed first, then the base class receives the attribute as well. A
    // failed resize returns early, so the base class does not see the refused value.
    case 16:
      if (detector_.setWindow(*value) < 0) return ESE_NO_MEMORY;
      break;
    case 17: detector_.low = *value; break;
    case 18: detector_.high = *value; break;
    case 19: detector_.leadIn = *value; break;
    case 20:
      if (setRingSize(*value) < 0) return ESE_NO_MEMORY;
      break;
    default: break;
  }
  return EseModule::setAttr(id, value);
}

std::int32_t EseFrontEnd::queryAttr(std::int32_t id, std::int32_t* out) {
  if (!out) return ESE_NULL;
  switch (id) {
    case 9: *out = normalizer_.enabled() ? 1 : 0; return 0;
    case 10: *out = rate_; return 0;
    case 15: *out = shift_; return 0;
    case 16: *out = detector_.window; return 0;
    case 17: *out = detector_.low; return 0;
    case 18: *out = detector_.high; return 0;
    case 19: *out = detector_.leadIn; return 0;
    case 20: *out = ringSize_; return 0;
    default: return EseModule::queryAttr(id, out);
  }
}

std::int32_t EseFrontEnd::clear(std::int32_t) {
  prevIn_ = prevOut_ = 0;
  n_ = 0;
  priming_ = 1;
  normalizer_.reset();
  detector_.reset();
  newest_ = 0;
  pending_ = startReady_ = 0;
  startS_ = 0;
  // Frames are numbered from 1; with lastE_ = 1, silence is counted from the first frame.
  lastE_ = 1;
  written_ = 0;
  baseformUtt_ = baseformActive_ = hold_ = 0;
  return 0;
}

void EseFrontEnd::wake() {
  // During a baseform utterance, readers are no longer woken once a speech frame has been written
  // (hold_). finishUtterance() ends this by clearing baseformActive_ before its own wake calls.
  if (output_ && !(baseformActive_ && hold_)) output_->wakeReaders();
}

void EseFrontEnd::putMarker(std::int32_t code, std::int32_t value) {
  if (!output_ || output_->putMarker(code, value) < 0) broadcastError(FE_QUEUE_WRITE);
}

bool EseFrontEnd::writeFrame(const std::int32_t* v, std::int32_t flag) {
  if (flag) hold_ = 1;
  if (!output_) return false;
  // Only the first outSize_ words of the vector are sent. The speech flag travels with the frame
  // only in frame and feature queues; a plain queue gets the values alone.
  raw_.resize(static_cast<std::size_t>(outSize_) * output_->elementBytes());
  output_->pack(v, outSize_, raw_.data());
  std::int32_t rc = output_->kind() == ESE_FRAME_QUEUE || output_->kind() == ESE_FEATURE_QUEUE
                        ? static_cast<EseFrameQueue*>(output_)->writeFrame(raw_.data(), outSize_, flag)
                        : output_->write(raw_.data(), outSize_);
  if (rc < 0) {
    broadcastError(FE_QUEUE_WRITE);
    return false;
  }
  return true;
}

const std::int32_t* EseFrontEnd::ringFrame(std::int32_t k) const {
  // newest_ is the slot of frame n_, so older frames lie behind it, wrapping around. With a ring
  // of 50, newest_ = 3 and n_ = 103, frame 99 gives -1 and so slot 49. Valid for the last
  // ringSize_ frame numbers only.
  std::int32_t slot = (newest_ + k - n_) % ringSize_;
  if (slot < 0) slot += ringSize_;
  return &ring_[static_cast<std::size_t>(slot) * (k_ + 1)];
}

void EseFrontEnd::writeRing(std::int32_t from, std::int32_t to, std::int32_t flag) {
  for (std::int32_t k = from; k <= to; ++k) writeNumbered(k, flag);
}

// Frames leave in order, each once: a frame already written is skipped, and frames the ring
// still holds before it that were never written go out first, flagged 0.
void EseFrontEnd::writeNumbered(std::int32_t k, std::int32_t flag) {
  // Refuses frames already sent, not yet received, or overwritten in the ring. With written_ = 4
  // and k = 8, frames 5 to 7 go out first, then 8 with its own flag.
  if (k <= written_ || k > n_ || k <= n_ - ringSize_) return;
  for (std::int32_t g = std::max(written_ + 1, n_ - ringSize_ + 1); g < k; ++g) writeFrame(ringFrame(g), 0);
  writeFrame(ringFrame(k), flag);
  written_ = k;
}

void EseFrontEnd::onFrame() {
  const std::int32_t R = ringSize_;
  // With the detector off, frames bypass numbering and the ring and go straight out, flagged as
  // speech.
  if (!detector_.enabled) {
    if (baseformActive_) {
      std::copy(out_.begin(), out_.end(), copy_.begin());
      normalizer_.normalize(copy_.data(), 1);  // statistics advance; the vector goes out unchanged
    }
    writeFrame(out_.data(), 1);
    if (!baseformActive_) wake();
    return;
  }
  std::copy(out_.begin(), out_.end(), copy_.begin());
  const std::int32_t* norm = out_.data();
  // While the normalizer's history warms up, a frame gets no number and does not enter the ring.
  if (normalizer_.normalizeWithHistory(out_.data(), 1, &norm) == 0) return;
  ++n_;
  newest_ = (newest_ + 1) % R;
  std::copy(copy_.begin(), copy_.end(), ring_.begin() + static_cast<std::ptrdiff_t>(newest_) * (k_ + 1));
  // The detector compares the first D values; values the vector does not have count as 0.
  const std::int32_t have = normalizer_.enabled() ? 3 * normalizer_.dim() : k_ + 1;
  std::fill(detIn_.begin(), detIn_.end(), 0);
  std::copy(norm, norm + std::min<std::int32_t>(have, static_cast<std::int32_t>(detIn_.size())), detIn_.begin());
  const std::int32_t decision = detector_.classify(n_, detIn_.data());
  if (gEseFrameTap.see)
    gEseFrameTap.see(gEseFrameTap.user, 1, detIn_.data(), static_cast<std::int32_t>(detIn_.size()), decision, nullptr,
                     0);
  if (!detector_.inSpeech) {
    if (detector_.ended) {
      // The end of speech is announced only if its start was. If the start is still pending, the
      // speech was too short to be released, and its frames are written without any state
      // broadcast.
      if (!pending_) broadcastState(1);
      lastE_ = n_;
      if (pending_) {
        writeRing(startS_ + 1, n_ - 1, startReady_ ? 1 : 0);
        pending_ = startReady_ = 0;
        wake();
      }
      return;
    }
    // Frames of silence go on too, and their readers are told: a decoder that ends an utterance
    // after so many of them would otherwise wait for the next speech.
    if (n_ - lastE_ >= R - 1 && n_ > R - 1) {
      writeNumbered(n_ - R + 1, 0);
      wake();
    }
    return;
  }
  if (detector_.started) {
    startS_ = detector_.startFrame();
    pending_ = 1;
    // The oldest frame the ring still holds is n - R + 1.
    if (n_ - startS_ + 1 >= R) startS_ = n_ - R + 1;
  }
  // A start is held until R frames have passed since startS_, when its first frame is the oldest
  // in the ring. With R = 50 and a start at 30, frame 79 releases 30 to 78 and then itself. After
  // that the condition stays true, so further speech frames go out at once.
  if (!startReady_ && n_ - startS_ + 1 >= R) startReady_ = 1;
  if (startReady_) {
    if (pending_) {
      broadcastState(0);
      if (startS_ == 1) broadcastError(FE_SPEECH_AT_START);
      writeRing(startS_, n_ - 1, 1);
      pending_ = 0;
    }
    writeNumbered(n_, 1);
    startReady_ = 0;
    wake();
    return;
  }
  // While a start is pending, the silence before it must still be written as it is about to leave
  // the ring. The frame concerned is older than startS_, hence flag 0.
  if (n_ > R && n_ - lastE_ >= R - 1) writeNumbered(n_ - R + 1, 0);
}

void EseFrontEnd::finishUtterance(std::int32_t code, std::int32_t handle) {
  const std::int32_t R = ringSize_;
  if (baseformActive_) {
    baseformActive_ = 0;
    hold_ = 1;
    // The feature stage receives the maximum and reference energy here, before clear() resets the
    // normalizer.
    if (EseBaseformFeatureHooks* fs = baseformStage())
      fs->takeNormalizerValues(normalizer_.utteranceMax(), normalizer_.reference());
  }
  if (detector_.enabled && n_ > 0) {
    // Ending in silence writes out what the ring still holds since the last speech end;
    // writeNumbered() skips frames already sent.
    if (!detector_.inSpeech) {
      if (n_ - lastE_ < R && lastE_ <= n_) writeRing(lastE_, n_, 0);
      else if (n_ - lastE_ >= R) writeRing(n_ - R + 1, n_, 0);
      wake();
    } else if (!pending_) {
      broadcastState(1);
      broadcastError(FE_SPEECH_AT_END);
    }
  }
  // Saved before clear() sets n_ to 0. The marker follows the remaining frames, so a reader meets
  // them before the end of the utterance.
  endCounter_ = n_;
  putMarker(code, code == ESE_EV_SERVICE_OFF ? handle : 0);
  if (baseformUtt_) {
    if (EseBaseformFeatureHooks* fs = baseformStage()) fs->baseformUtteranceEnded();
    if (code == ESE_EV_MIC_OFF) {
      clear(0);
      wake();
      return;
    }
    baseformUtt_ = 0;
  }
  if (code == ESE_EV_MIC_OFF || !hasOpenUtterance()) clear(0);
  wake();
}

void EseFrontEnd::onAnyServiceOn(std::int32_t service) {
  EseRegistry* reg = EseRegistry::existing();
  EseRegistryObject* o = reg ? reg->lookup(service) : nullptr;
  if (o && o->kind() == ESE_KIND_SERVICE && o->type() == ESE_TYPE_ACBF) {
    baseformUtt_ = baseformActive_ = 1;
    hold_ = 0;
    // Must be set before baseformStage() is called, which finds the stage through this handle.
    gBaseformService = service;
    if (EseBaseformFeatureHooks* fs = baseformStage()) fs->baseformUtteranceBegins();
  } else {
    baseformUtt_ = baseformActive_ = 0;
    hold_ = 1;
  }
}

void EseFrontEnd::onServiceOn(std::int32_t service) {
  utteranceStarted();
  putMarker(ESE_EV_SERVICE_ON, service);
  // Wakes the queue directly, because wake() could hold the marker back during a baseform
  // utterance.
  if (output_) output_->wakeReaders();
}

void EseFrontEnd::onMicOn() {
  if (!baseformUtt_) {
    hold_ = 1;
    baseformActive_ = 0;
  } else {
    baseformActive_ = 1;
    hold_ = 0;
    if (EseBaseformFeatureHooks* fs = baseformStage()) fs->baseformUtteranceBegins();
  }
  putMarker(ESE_EV_MIC_ON, 0);
  if (output_) output_->wakeReaders();
}

void EseFrontEnd::onServiceOff(std::int32_t service) {
  // Counted down first, so that hasOpenUtterance() in finishUtterance() tells whether another
  // service still needs the current state.
  utteranceEnded();
  finishUtterance(ESE_EV_SERVICE_OFF, service);
}

void EseFrontEnd::onMicOff() { finishUtterance(ESE_EV_MIC_OFF, 0); }

std::int32_t EseFrontEnd::process() {
  if (!input_) {
    if (!paused_) ready_ = 0;
    return 0;
  }
  const std::int32_t want = samplesPerStep();
  const std::int32_t es = input_->elementBytes();
  raw_.resize(static_cast<std::size_t>(want) * es);
  std::int32_t value = 0;
  const std::int32_t rc = input_->read(slot_, raw_.data(), want, &value);
  // Markers and other events in the input end the step here; only real samples go on. Samples read
  // while no utterance is open are discarded.
  if (takeEvent(rc, value)) return 0;
  if (rc <= 0 || !hasOpenUtterance()) return 0;
  read_.resize(static_cast<std::size_t>(rc));
  wide_.resize(static_cast<std::size_t>(rc));
  input_->unpack(raw_.data(), rc, wide_.data());
  for (std::int32_t i = 0; i < rc; ++i) read_[i] = static_cast<std::int16_t>(std::clamp(wide_[i], -32768, 32767));
  // The first read after clear() only fills the history, so it yields no frame.
  if (priming_) {
    prime(read_.data(), rc);
    return 0;
  }
  if (computeFrames(read_.data(), rc) < 0) return 0;
  onFrame();
  return 0;
}

}  // namespace miravel::recognizer::frontend

// ---------------------------------------------------------------------------------------------
// The module maker.

std::int32_t eseMakeFrontEnd(std::int32_t kind, std::int32_t ownerHandle, const EseBlock& block,
                             const EseBlockFinder& finder, EseModule** out) {
  if (kind != ESE_FRONT_END || !out) return ESE_NO_RESOURCE;
  auto* fe = new (std::nothrow) miravel::recognizer::frontend::EseFrontEnd(ownerHandle);
  if (!fe) return ESE_NO_MEMORY;
  // *out is written only on success, when the caller takes over the object; on failure it is
  // deleted here and *out stays untouched.
  std::int32_t rc = fe->build(block, finder);
  if (rc != 0) {
    delete fe;
    return rc;
  }
  *out = fe;
  return 0;
}
