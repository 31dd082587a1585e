// Feature normalizer: running cepstral means, energy reference and time differences.
#include <algorithm>
#include <new>

#include "frontend.h"
#include "miravel/recognizer/layout.h"

namespace esefe {

namespace {
// 2^30 - 1 stands for a weight of one in the mean update. updateMeans leaves the means alone at
// exactly this value, and gives a new frame the share kFrozen - r otherwise.
constexpr std::int32_t kFrozen = 1073741823;
constexpr int kSlots = 9;
}  // namespace

std::int32_t EseFeatureNormalizer::init(const EseBlock& block) {
  using recog_layout::rdI32;
  EseBlockFields f{block};
  energyNorm_ = f.at(0x04);
  meanSub_ = f.at(0x08);
  // These two values are not kept: they are read so that a block where either is other than 0 or 1
  // can be refused below.
  std::int32_t extra1 = f.at(0x0c), extra2 = f.at(0x10);
  w_ = f.at(0x14);
  d_ = f.at(0x1c);
  resetMeans_ = f.at(0x20);
  floor_ = f.at(0x30);
  // Five energy limits, then the six mean weights that weight() chooses between with them.
  for (int i = 0; i < 5; ++i) t_[i] = f.at(0x84 + 4 * i);
  for (int i = 0; i < 6; ++i) r_[i] = f.at(0x98 + 4 * i);
  lmax_ = f.at(0xb0);
  std::int32_t off = f.at(0xb4);
  // The history holds 7 frames: the differences need a half-width of 2.
  if (!f.ok || d_ < 1 || d_ > 4096 || w_ != 2 || extra1 < 0 || extra1 > 1 || extra2 < 0 || extra2 > 1 || off < 0 ||
      std::uint64_t(off) + std::uint64_t(d_) * 4 > block.size)
    return ESE_NO_RESOURCE;
  // d_ is at most 4096 here, so the history stays within 9 * 3 * 4096 = 110592 values.
  z_ = 3 * d_;  // room for the static values and both difference groups
  try {
    history_.assign(static_cast<std::size_t>(kSlots) * z_, 0);
    energy_.assign(kSlots, 0);
    initial_.resize(static_cast<std::size_t>(d_));
    out_.assign(static_cast<std::size_t>(3) * d_, 0);
    work_.assign(static_cast<std::size_t>(d_), 0);
  } catch (const std::bad_alloc&) {
    history_.clear();
    return ESE_NO_MEMORY;
  }
  for (std::int32_t i = 0; i < d_; ++i) initial_[i] = rdI32(block.payload + off + 4 * i);
  means_ = initial_;
  // The last of the d_ starting values belongs to the energy, not to a mean. It serves as the
  // previous utterance's maximum until a first one has been heard.
  uttMax_ = overallMax_ = initial_[d_ - 1];
  reference_ = 0;
  enabled_ = 1;
  warmup_ = 1;
  count_ = 0;
  quiet_ = 0;
  // The energy reference is not final yet: trackReset derives it from uttMax_ when the first
  // tracked frame arrives.
  resetPending_ = 1;
  return 0;
}

// The energy tracking restarts in either case. Without resetMeans_, the means, the frame history
// and the quiet count run on from one utterance into the next.
std::int32_t EseFeatureNormalizer::reset() {
  resetPending_ = 1;
  if (resetMeans_) {
    quiet_ = 0;
    count_ = 0;
    warmup_ = 1;
    means_ = initial_;
  }
  return resetMeans_;
}

// Switching on restarts everything, even when it was on already. Switching off keeps the state but
// lets frames through unchanged.
void EseFeatureNormalizer::setEnabled(std::int32_t on) {
  enabled_ = on != 0 ? 1 : 0;
  if (!enabled_) return;
  means_ = initial_;
  count_ = 0;
  warmup_ = 1;
  quiet_ = 0;
  resetPending_ = 1;
}

// Runs once per reset, at the first frame after it. The last utterance's maximum becomes the
// starting reference, at least floor_: a maximum of 900 with a floor of 600 gives 850.
void EseFeatureNormalizer::trackReset() {
  if (!resetPending_) return;
  overallMax_ = uttMax_;
  reference_ = wrap32(std::int64_t(overallMax_ > floor_ ? overallMax_ : floor_) - 50);
  uttMax_ = 0;
  resetPending_ = 0;
}

// The reference rises within an utterance but never falls. A frame louder than this utterance so
// far, yet below the maximum carried over, changes uttMax_ alone.
void EseFeatureNormalizer::trackMax(std::int32_t e) {
  if (e > uttMax_) {
    uttMax_ = e;
    if (e > overallMax_) {
      overallMax_ = e;
      reference_ = wrap32(std::int64_t(e) - 50);
    }
  }
}

std::int32_t EseFeatureNormalizer::normalizedEnergy(std::int32_t scaled) const {
  if (!energyNorm_) return scaled;
  // A frame exactly at the reference comes out as -1, louder ones higher.
  return wrap32(std::int64_t(scaled) - scaleEnergy(reference_) - 1);
}

// Chooses the share of the old mean by energy band. quiet_ counts the frames in a row below t_[1],
// and any louder frame clears it, so calls must follow the order of the frames.
std::int32_t EseFeatureNormalizer::weight(std::int32_t e, std::int32_t update) {
  if (!update) return r_[0];
  if (e >= t_[2]) {
    quiet_ = 0;
    return e < t_[3] ? r_[3] : e < t_[4] ? r_[4] : r_[5];
  }
  if (e >= t_[1]) {
    quiet_ = 0;
    return r_[2];
  }
  std::int32_t r = e < t_[0] ? r_[0] : r_[1];
  // With lmax_ at 3, the fourth quiet frame in a row and those after it get r_[0], whichever quiet
  // band they fall in.
  if (++quiet_ > lmax_) r = r_[0];
  return r;
}

// Computes (m * r + v * a) / 2^30 in 16-bit halves of the weights. With r = 2^29, a mean of 1000
// and a value of 2000: low is 1999, the sum 8192000 + 1999 + 16382000 + 8191 = 24584190, and
// shifted by 14 it gives 1500.
void EseFeatureNormalizer::updateMeans(const std::int32_t* x, std::int32_t r) {
  if (r == kFrozen) return;
  std::int64_t a = kFrozen - std::int64_t(r);
  for (std::int32_t i = 0; i < d_ - 1; ++i) {
    std::int64_t m = means_[i], v = x[i];
    std::int32_t low = wrap32(m * (r & 65535) + v * (a & 65535)) >> 16;
    means_[i] = wrap32(m * (r >> 16) + low + v * (a >> 16) + 8191) >> 14;
  }
}

std::int32_t EseFeatureNormalizer::normalize(std::int32_t* x, std::int32_t update) {
  if (!enabled_) return 1;
  const std::int32_t e = x[d_ - 1];
  // The cepstral values carry 7 fraction bits while the means are applied. A value of 10 becomes
  // 1280; less a mean of 384 that is 896, and the rounding shift below returns 7.
  for (std::int32_t i = 0; i < d_ - 1; ++i) work_[i] = wrap32(std::int64_t(x[i]) << 7);
  trackReset();
  trackMax(e);
  std::int32_t en = normalizedEnergy(scaleEnergy(e));
  // The means take in this frame before they are subtracted from it. With update at 0 this still
  // runs, with weight r_[0].
  updateMeans(work_.data(), weight(e, update));
  for (std::int32_t i = 0; i < d_ - 1; ++i) {
    std::int32_t v = meanSub_ ? wrap32(std::int64_t(work_[i]) - means_[i]) : work_[i];
    x[i] = wrap32(std::int64_t(v) + 63) >> 7;
  }
  x[d_ - 1] = en;
  return 1;
}

// Returns 0 while no frame is ready, leaving *out untouched, and 1 with *out set. Output lags
// input by four frames: the fifth frame delivers the first. *out points into out_, which the next
// delivered frame overwrites, or at x itself when disabled.
std::int32_t EseFeatureNormalizer::normalizeWithHistory(const std::int32_t* x, std::int32_t update,
                                                        const std::int32_t** out) {
  if (!enabled_) {
    *out = x;
    return 1;
  }
  const std::int32_t D = d_, w = w_;
  if (!warmup_) {
    // Slots 1 to 6 move down by one, differences included, which frees slot 6 for the new frame.
    // The later second differences need the first differences moved along here.
    std::copy(history_.begin() + z_, history_.begin() + 7 * z_, history_.begin());
    std::copy(energy_.begin() + 1, energy_.begin() + 7, energy_.begin());
  } else if (count_ == 6) {
    // The seventh frame fills slot 6 and ends the warm-up. count_ stays at 6 from then on, so each
    // new frame goes there.
    warmup_ = 0;
  }
  const std::int32_t c = count_;
  std::int32_t* cur = slot(c);
  const std::int32_t e = x[D - 1];
  for (std::int32_t i = 0; i < D - 1; ++i) cur[i] = wrap32(std::int64_t(x[i]) << 7);
  cur[D - 1] = scaleEnergy(e);
  energy_[c] = e;
  if (update) trackReset();

  auto X = [&](int s, int i) { return slot(s)[i]; };
  // ((a - b) >> 1) - c + d in 32-bit arithmetic.
  auto diff = [](std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    return wrap32(std::int64_t(wrap32(std::int64_t(a) - b) >> 1) - c + d);
  };
  auto Dd = [&](int s, int i) -> std::int32_t& { return slot(s)[D + i]; };
  auto DD = [&](int s, int i) -> std::int32_t& { return slot(s)[2 * D + i]; };
  std::int32_t outSlot;
  if (!warmup_) {
    for (std::int32_t i = 0; i < D; ++i) {
      // For static values 0, 10, 20, 30, 40 in slots 2 to 6 this gives ((30 - 10) >> 1) - 0 + 40 =
      // 50 for slot 4. It must come before the next line, which reads it.
      Dd(2 * w, i) = diff(X(2 * w + 1, i), X(2 * w - 1, i), X(2 * w - 2, i), X(2 * w + 2, i));
      DD(w, i) = diff(Dd(w + 1, i), Dd(w - 1, i), Dd(w - 2, i), Dd(w + 2, i));
    }
    outSlot = w;
  } else {
    outSlot = c;
    for (std::int32_t i = 0; i < D; ++i) {
      // The first two frames have no left neighbours, so their differences are plain ones: frame 2
      // minus frame 0, then frame 3 minus frame 1.
      if (c == 2 || c == 3) Dd(c - w, i) = wrap32(std::int64_t(X(c, i)) - X(c - w, i));
      if (c >= 4) Dd(c - w, i) = diff(X(c - w + 1, i), X(c - w - 1, i), X(c - 2 * w, i), X(c, i));
      if (c == 4 || c == 5) DD(c - 2 * w, i) = wrap32(std::int64_t(Dd(c - w, i)) - Dd(c - 2 * w, i));
    }
    if (c >= 2) outSlot = c - w;
    if (c == 4 || c == 5) outSlot = c - 2 * w;
    ++count_;
    if (count_ < 5) return 0;
  }
  const std::int32_t* src = slot(outSlot);
  std::copy(src, src + 3 * D, out_.begin());
  if (update) {
    // The maximum follows the newest frame while the weight uses the delivered one, so the energy
    // reference looks four frames ahead.
    trackMax(e);
    out_[D - 1] = normalizedEnergy(out_[D - 1]);
    updateMeans(out_.data(), weight(energy_[outSlot], 1));
    if (meanSub_)
      for (std::int32_t i = 0; i < D - 1; ++i) out_[i] = wrap32(std::int64_t(out_[i]) - means_[i]);
  }
  // Rounds the 7 fraction bits away in all three groups. The last value of each group is energy,
  // which was never shifted up, and is left out.
  for (int g = 0; g < 3; ++g)
    for (std::int32_t i = 0; i < D - 1; ++i) out_[g * D + i] = wrap32(std::int64_t(out_[g * D + i]) + 63) >> 7;
  *out = out_.data();
  return 1;
}

}  // namespace esefe
