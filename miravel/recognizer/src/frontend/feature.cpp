// Feature normalization and the feature stage.
#include "frontend/feature.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "frontend/frontend.h"
#include "frontend/score_arith.h"
#include "miravel/recognizer/layout.h"

namespace {

using miravel::recognizer::layout::rdI32;

// Field offsets of the normalizer block.
enum : std::uint32_t {
  // Byte offsets into the block payload. The five thresholds fill 0x84 to 0x97 and the six weights
  // 0x98 to 0xaf, so changing either count in init means moving what follows.
  kNmCount = 0x00,
  kNmEnergyNorm = 0x04,
  kNmMeanSub = 0x08,
  kNmGroup1 = 0x0c,
  kNmGroup2 = 0x10,
  kNmHalfWidth = 0x14,
  kNmDim = 0x1c,
  kNmResetMeans = 0x20,
  kNmFloor = 0x30,
  kNmThresholds = 0x84,
  kNmWeights = 0x98,
  kNmQuietLimit = 0xb0,
  kNmMeans = 0xb4,
  // One word past the last field. init refuses a smaller block before it reads anything, so every
  // fixed field above can be read without its own bounds check.
  kNmHeadSize = 0xb8,
};
constexpr std::int32_t kMaxDim = 256;
constexpr std::int32_t kSlots = 9;   // history slots (7 in use)
constexpr std::int32_t kNewest = 6;  // slot of the newest frame once warm

// The shift runs on the unsigned value because shifting a negative signed number left was
// undefined before C++20.
inline std::int32_t q7(std::int32_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << 7); }
// Rounds to nearest with exact halves going down: 65 gives 1, 64 gives 0 and -64 gives -1. The sum
// is 64 bits wide so that adding 63 can't overflow.
inline std::int32_t fromQ7(std::int32_t v) { return static_cast<std::int32_t>((std::int64_t(v) + 63) >> 7); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// EseFeatureNormalizer

std::int32_t EseFeatureNormalizer::init(const EseBlock& b) {
  if (!b || b.size < kNmHeadSize) return ESE_NO_RESOURCE;
  const std::uint8_t* p = b.payload;
  const std::int32_t dim = rdI32(p + kNmDim);
  // Kept in 64 bits so that the sum with 4 * dim in the range check below can't wrap around and
  // pass.
  const std::uint64_t meansAt = miravel::recognizer::layout::rdU32(p + kNmMeans);
  const std::int32_t g1 = rdI32(p + kNmGroup1), g2 = rdI32(p + kNmGroup2);
  // The history's difference formulas reach two slots to either side of the middle one.
  if (dim < 1 || dim > kMaxDim || rdI32(p + kNmHalfWidth) != 2 || (g1 != 0 && g1 != 1) || (g2 != 0 && g2 != 1) ||
      meansAt + 4ull * dim > b.size)
    return ESE_NO_RESOURCE;
  // Everything is built in a local object and moved over at the end, so a refused block or a
  // failed allocation leaves the current normalizer as it was.
  EseFeatureNormalizer n;
  try {
    n.dim_ = dim;
    n.keptCount_ = rdI32(p + kNmCount);
    n.energyNorm_ = rdI32(p + kNmEnergyNorm);
    n.meanSub_ = rdI32(p + kNmMeanSub);
    n.group1_ = g1;
    n.group2_ = g2;
    n.resetMeans_ = rdI32(p + kNmResetMeans);
    n.floor_ = rdI32(p + kNmFloor);
    for (int i = 0; i < 5; ++i) n.t_[i] = rdI32(p + kNmThresholds + 4 * i);
    for (int i = 0; i < 6; ++i) n.r_[i] = rdI32(p + kNmWeights + 4 * i);
    n.quietLimit_ = rdI32(p + kNmQuietLimit);
    n.initialMeans_.resize(static_cast<std::size_t>(dim));
    for (std::int32_t i = 0; i < dim; ++i) n.initialMeans_[i] = rdI32(p + meansAt + 4 * i);
    n.means_ = n.initialMeans_;
    // Slots always hold the three groups: the labeler reads all of them.
    n.hist_.assign(static_cast<std::size_t>(kSlots) * 3 * dim, 0);
    n.energy_.assign(kSlots, 0);
    n.out_.assign(static_cast<std::size_t>(3) * dim, 0);
    n.work_.assign(static_cast<std::size_t>(dim), 0);
  } catch (const std::bad_alloc&) {
    return ESE_NO_MEMORY;
  }
  // The last element of a vector is its energy. Its initial mean stands in for the maximum of a
  // previous utterance: the pending reset set below turns it into the first reference.
  n.uttMax_ = n.overallMax_ = n.initialMeans_[dim - 1];
  n.reference_ = 0;
  n.enabled_ = 1;
  // Despite its name, warm_ is 1 while the history is still filling and 0 once slot 6 has been
  // reached; count_ is the next slot to fill meanwhile.
  n.warm_ = 1;
  n.count_ = 0;
  n.resetPending_ = 1;
  *this = std::move(n);
  return 0;
}

void EseFeatureNormalizer::release() { *this = EseFeatureNormalizer(); }

// Switching on, even when already on, restarts the means, the history and the quiet count, and
// asks for new maxima at the next tracked frame. Switching off keeps all of that state.
void EseFeatureNormalizer::setEnabled(std::int32_t on) {
  enabled_ = on != 0 ? 1 : 0;
  if (!enabled_) return;
  means_ = initialMeans_;
  quiet_ = 0;
  count_ = 0;
  warm_ = 1;
  resetPending_ = 1;
}

// The maxima are always renewed, but only at the next tracked frame. The means and the history
// restart only when the resource block asks for it, and the return value tells whether they did.
std::int32_t EseFeatureNormalizer::reset() {
  resetPending_ = 1;
  if (resetMeans_) {
    quiet_ = 0;
    count_ = 0;
    warm_ = 1;
    means_ = initialMeans_;
  }
  return resetMeans_;
}

// Multiplies by 655/16384, about 0.04, with rounding: 1000 becomes 663191 >> 14 = 40. The energy
// is therefore not in Q7 like the other elements, which is why loops here stop at dim_ - 1.
std::int32_t EseFeatureNormalizer::scaleEnergy(std::int32_t e) const {
  return static_cast<std::int32_t>((std::int64_t(e) * 655 + 8191) >> 14);
}
// With reference 1000 the term is 41, so a frame of energy 1050, which scales to 42, ends up as 1
// after the subtraction.
std::int32_t EseFeatureNormalizer::referenceTerm() const { return scaleEnergy(reference_) + 1; }

void EseFeatureNormalizer::scale(const std::int32_t* x, std::int32_t* to) const {
  for (std::int32_t i = 0; i + 1 < dim_; ++i) to[i] = q7(x[i]);
  to[dim_ - 1] = scaleEnergy(x[dim_ - 1]);
}

// Hands the finished utterance's maximum to the next one, at least floor_, and starts a new
// utterance maximum from 0. With a maximum of 900 and a floor of 600 the reference becomes 850. It
// must run before trackMax, or the new frame would be counted to the old utterance.
void EseFeatureNormalizer::takePendingReset() {
  if (!resetPending_) return;
  overallMax_ = uttMax_;
  reference_ = wsub(overallMax_ > floor_ ? overallMax_ : floor_, 50);
  uttMax_ = 0;
  resetPending_ = 0;
}

// uttMax_ collects the value that the next reset will use, while overallMax_ drives the current
// reference. The reference therefore only moves up within an utterance, and stays 50 below the
// loudest frame once that exceeds the inherited maximum.
void EseFeatureNormalizer::trackMax(std::int32_t e) {
  if (e > uttMax_) {
    uttMax_ = e;
    if (e > overallMax_) {
      overallMax_ = e;
      reference_ = wsub(e, 50);
    }
  }
}

// Picks how much of the old mean to keep, by energy band; the thresholds must ascend for the bands
// to make sense. It also counts quiet frames, so it should be called once per frame. Without
// update it returns r_[0] and leaves the count alone.
std::int32_t EseFeatureNormalizer::weightFor(std::int32_t e, std::int32_t update) {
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
  // After quietLimit_ consecutive frames below t_[1] the band between t_[0] and t_[1] loses its
  // own weight. With a limit of 3, the fourth such frame gets r_[0].
  if (++quiet_ > quietLimit_) r = r_[0];
  return r;
}

// m r + x a in Q30, back to Q7, with the weight split in halves of 16 bits.
void EseFeatureNormalizer::updateMeans(std::int32_t r, const std::int32_t* xq) {
  if (r == kFrozen) return;
  // The two weights add up to kFrozen, so r is the share of the old mean and a that of the new
  // frame. With r at half of kFrozen, a mean of 100 and an input of 200 give 150.
  const std::int64_t a = std::int64_t(kFrozen) - r;
  const std::int64_t rh = r >> 16, rl = r & 65535, ah = a >> 16, al = a & 65535;
  for (std::int32_t i = 0; i + 1 < dim_; ++i) {
    const std::int64_t m = means_[i], x = xq[i];
    means_[i] = static_cast<std::int32_t>((m * rh + ((m * rl + x * al) >> 16) + x * ah + 8191) >> 14);
  }
}

// Normalizes one frame in place. The maxima and the means take in the frame before they are
// subtracted, so a loud frame is measured against its own maximum. When disabled, x stays as it is
// and still counts as output.
std::int32_t EseFeatureNormalizer::normalize(std::int32_t* x, std::int32_t update, const std::int32_t** out) {
  if (out) *out = x;
  if (!enabled_) return 1;
  std::int32_t* v = work_.data();
  scale(x, v);
  const std::int32_t e = x[dim_ - 1];
  takePendingReset();
  trackMax(e);
  if (energyNorm_) v[dim_ - 1] = wsub(v[dim_ - 1], referenceTerm());
  updateMeans(weightFor(e, update), v);
  for (std::int32_t i = 0; i + 1 < dim_; ++i) {
    if (meanSub_) v[i] = wsub(v[i], means_[i]);
    x[i] = fromQ7(v[i]);
  }
  x[dim_ - 1] = v[dim_ - 1];
  return 1;
}

// Moves slots 1 to 6 down by one, each with all three of its groups, and the energies with them.
// Slot 6 keeps its old contents until the caller overwrites it.
void EseFeatureNormalizer::shiftHistory() {
  const std::size_t z = static_cast<std::size_t>(3) * dim_;
  std::memmove(hist_.data(), hist_.data() + z, z * kNewest * sizeof(std::int32_t));
  std::memmove(energy_.data(), energy_.data() + 1, kNewest * sizeof(std::int32_t));
}

// Works on a copy because the history must keep the unadjusted values for later differences. The
// returned pointer is good only until the next output, which reuses the buffer.
const std::int32_t* EseFeatureNormalizer::output(std::int32_t t, bool adjust) {
  std::copy(x(t), x(t) + 3 * dim_, out_.begin());
  if (adjust) {
    std::int32_t* v = out_.data();
    if (energyNorm_) v[dim_ - 1] = wsub(v[dim_ - 1], referenceTerm());
    // Uses the energy stored with this slot, not the newest one, since the vector going out lies
    // several frames back.
    updateMeans(weightFor(energy_[t], 1), v);
    if (meanSub_)
      for (std::int32_t i = 0; i + 1 < dim_; ++i) v[i] = wsub(v[i], means_[i]);
  }
  // The last element of each group is an energy and is not in Q7, so it is left as it is.
  for (std::int32_t g = 0; g < 3; ++g)
    for (std::int32_t i = 0; i + 1 < dim_; ++i) out_[g * dim_ + i] = fromQ7(out_[g * dim_ + i]);
  return out_.data();
}

// Adds a frame and returns 1 with a vector of three groups once there is one. Second differences
// need two first differences on either side, each needing two more frames, so output lags four
// frames: the first four calls return 0. With update 0 the means and maxima stay untouched, as
// frame() needs after normalize().
std::int32_t EseFeatureNormalizer::normalizeWithHistory(const std::int32_t* in, std::int32_t update,
                                                        const std::int32_t** out) {
  if (!enabled_) {
    *out = in;
    return 1;
  }
  // The seventh frame still goes into the empty slot 6 without a shift; shifting starts with the
  // eighth.
  if (!warm_) shiftHistory();
  else if (count_ == kNewest) warm_ = 0;
  const std::int32_t slot = warm_ ? count_ : kNewest;
  scale(in, x(slot));
  if (update) {
    energy_[slot] = in[dim_ - 1];
    takePendingReset();
  }
  const std::int32_t D = dim_;
  std::int32_t outSlot;
  if (!warm_) {
    for (std::int32_t i = 0; i < D; ++i) {
      // Frames two away weigh 1 and neighbours one half. For values rising by 10 a slot, with x(2)
      // = 20, this gives (50 - 30) / 2 - 20 + 60 = 50.
      d(4)[i] = wadd(wsub(wsub(x(5)[i], x(3)[i]) >> 1, x(2)[i]), x(6)[i]);
    }
    for (std::int32_t i = 0; i < D; ++i) {
      // Needs d(4) from the loop above, so the two loops must keep their order.
      dd(2)[i] = wadd(wsub(wsub(d(3)[i], d(1)[i]) >> 1, d(0)[i]), d(4)[i]);
    }
    outSlot = 2;
  } else {
    const std::int32_t c = count_;
    for (std::int32_t i = 0; i < D; ++i) {
      // Slots 0 and 1 have no two earlier neighbours, so their first differences come from the
      // frame itself and the one two later. From the fifth frame on the full formula applies to
      // slot c - 2.
      if (c == 2 || c == 3) d(c - 2)[i] = wsub(x(c)[i], x(c - 2)[i]);
      else if (c >= 4) d(c - 2)[i] = wadd(wsub(wsub(x(c - 1)[i], x(c - 3)[i]) >> 1, x(c - 4)[i]), x(c)[i]);
      // Reads the d(c - 2) just set. Slots 0 and 1 again use the simple difference.
      if (c == 4 || c == 5) dd(c - 4)[i] = wsub(d(c - 2)[i], d(c - 4)[i]);
    }
    ++count_;
    // The fifth frame (c = 4) brings count_ to 5 and releases slot 0; the sixth releases slot 1.
    if (count_ < 5) return 0;
    outSlot = c - 4;
  }
  // The maxima take the newest frame's energy once the history gives a vector.
  if (update) trackMax(in[dim_ - 1]);
  *out = output(outSlot, update != 0);
  return 1;
}

// Gives one held-back vector per call, with simple differences where later frames don't exist.
// From a full history count_ goes 5, 4, 3, 2 and yields four vectors, matching the lag; the fifth
// call returns 0 and empties the history. Call it until it returns 0.
std::int32_t EseFeatureNormalizer::flush(const std::int32_t** out) {
  --count_;
  if (!enabled_) return 0;
  shiftHistory();
  const std::int32_t D = dim_;
  if (count_ >= 4) {
    for (std::int32_t i = 0; i < D; ++i) d(4)[i] = wsub(x(4)[i], x(2)[i]);
    for (std::int32_t i = 0; i < D; ++i) dd(2)[i] = wadd(wsub(wsub(d(3)[i], d(1)[i]) >> 1, d(0)[i]), d(4)[i]);
  } else if (count_ >= 2) {
    for (std::int32_t i = 0; i < D; ++i) dd(2)[i] = wsub(d(2)[i], d(0)[i]);
  } else {
    count_ = 0;
    warm_ = 1;
    return 0;
  }
  *out = output(2, false);
  return 1;
}

// From here until divideSums, means_ holds running sums instead of means, so nothing may subtract
// it in between.
void EseFeatureNormalizer::clearSums() {
  sumCount_ = 0;
  for (std::int32_t i = 0; i + 1 < dim_; ++i) means_[i] = 0;
}

// Frames whose weight is kFrozen would not move a running mean either, so they are left out of the
// average.
void EseFeatureNormalizer::accumulate(const std::int32_t* x, std::int32_t speech) {
  if (!enabled_) return;
  if (weightFor(x[dim_ - 1], speech) == kFrozen) return;
  for (std::int32_t i = 0; i + 1 < dim_; ++i) means_[i] = wadd(means_[i], q7(x[i]));
  ++sumCount_;
}

std::int32_t EseFeatureNormalizer::divideSums() {
  // Guards the division. After clearSums the means are still 0 in this case.
  if (sumCount_ == 0) return -1;
  for (std::int32_t i = 0; i + 1 < dim_; ++i) means_[i] /= sumCount_;
  return 0;
}

// Changes no state, so each frame of an utterance is measured against the same means and
// reference.
void EseFeatureNormalizer::applyMeans(std::int32_t* x) const {
  if (!enabled_) return;
  for (std::int32_t i = 0; i + 1 < dim_; ++i) x[i] = fromQ7(wsub(q7(x[i]), means_[i]));
  x[dim_ - 1] = wsub(scaleEnergy(x[dim_ - 1]), referenceTerm());
}

void EseFeatureNormalizer::trackEnergy(const std::int32_t* x) {
  if (!enabled_) return;
  takePendingReset();
  trackMax(x[dim_ - 1]);
}

// ---------------------------------------------------------------------------------------------
// EseFeatureStage

EseFrameTap gEseFrameTap;

// The buffers are sized from the labeler, and the labeler is taken over only after all allocations
// succeed. The dimension must match a normalizer loaded earlier; initNormalizer makes the same
// check for the opposite order.
std::int32_t EseFeatureStage::init(const EseBlock& b) {
  EseModule::init(b);
  EseFrameLabeler l;
  if (std::int32_t rc = l.load(b)) return rc;
  if (norm_.enabled() && norm_.dim() != l.dim()) return ESE_NO_RESOURCE;
  try {
    frame_.assign(static_cast<std::size_t>(l.dim()), 0);
    in_.assign(static_cast<std::size_t>(l.dim()), 0);
    triple_.assign(static_cast<std::size_t>(3) * l.dim(), 0);
    raw_.assign(static_cast<std::size_t>(4) * l.dim(), 0);
    // A non-speech vector that comes before any speech repeats these, so it goes out as
    // kEseNoLabel.
    labels_.assign(static_cast<std::size_t>(l.labelsPerFrame()), kEseNoLabel);
  } catch (const std::bad_alloc&) {
    return ESE_NO_MEMORY;
  }
  labeler_ = std::move(l);
  dim_ = labeler_.dim();
  tripleFill_ = 0;
  return 0;
}

std::int32_t EseFeatureStage::initNormalizer(const EseBlock& b) {
  EseFeatureNormalizer n;
  if (std::int32_t rc = n.init(b)) return rc;
  if (dim_ != 0 && n.dim() != dim_) return ESE_NO_RESOURCE;
  norm_ = std::move(n);
  return 0;
}

std::int32_t EseFeatureStage::releaseResources() {
  norm_.release();
  labeler_ = EseFrameLabeler();
  return 0;
}

std::int32_t EseFeatureStage::clear(std::int32_t) {
  tripleFill_ = 0;
  return norm_.reset();
}

void EseFeatureStage::putMarker(std::int32_t code, std::int32_t value) {
  if (!output_) return;
  // A marker that can't be written is reported, but the readers are woken all the same.
  if (output_->putMarker(code, value) < 0) broadcastError(ESE_PASS_FAILED);
  output_->wakeReaders();
}

// Writes the labels of one output vector (or, for a non-speech vector, the last labels again).
void EseFeatureStage::emit(const std::int32_t* vec, std::int32_t flag) {
  const auto n = static_cast<std::int32_t>(labels_.size());
  if (flag) {
    const std::int16_t* l = labeler_.rankLabels(vec);
    std::copy(l, l + n, labels_.begin());
  }
  if (gEseFrameTap.see) gEseFrameTap.see(gEseFrameTap.user, 3, vec, 3 * dim_, flag, labels_.data(), n);
  if (!output_) return;
  // The output must be a frame queue; the cast does not check it.
  auto* q = static_cast<EseFrameQueue*>(output_);
  // Labels are unsigned 16-bit numbers, also in a queue of 32-bit elements.
  wide_.resize(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) wide_[i] = static_cast<std::uint16_t>(labels_[i]);
  raw_.resize(static_cast<std::size_t>(n) * q->elementBytes());
  q->pack(wide_.data(), n, raw_.data());
  // A speech vector needs more than n free elements, so a queue with exactly n left refuses it. A
  // non-speech vector skips that test and fails only if the write does.
  if ((flag && q->freeSpace() <= n) || q->writeFrame(raw_.data(), n, flag ? 1 : 0) < 0) {
    broadcastError(ESE_PASS_FAILED);
    return;
  }
  q->wakeReaders();
}

// Sends the vectors still held in the history, under the flag of the last frame that gave one. The
// flush that ends the loop also empties the history.
void EseFeatureStage::flushHistory() {
  const std::int32_t* v = nullptr;
  while (norm_.flush(&v)) emit(v, lastSpeech_);
}

namespace {
constexpr std::int32_t kLeadIn = 8;  // frames kept before the first speech frame
}

void EseFeatureStage::baseformFrame(const std::int32_t* in, std::int32_t flag) {
  // Counting pass: keep the frame for the labeling pass; before the first speech frame only the
  // last few frames are kept.
  if (!statsStarted_ && savedFrames_ > kLeadIn) {
    // A record is dim_ values plus the speech flag. With nine frames kept the oldest goes, leaving
    // eight ahead of the frame being added.
    saved_.erase(saved_.begin(), saved_.begin() + (dim_ + 1));
    --savedFrames_;
  }
  if (savedFrames_ < savedLimit_) {
    saved_.insert(saved_.end(), in, in + dim_);
    saved_.push_back(flag);
    ++savedFrames_;
  } else if (!overflowed_) {
    // Reported once per utterance. Later frames are no longer kept for labeling but still count
    // towards the means.
    overflowed_ = 1;
    broadcastError(ESE_PASS_FAILED);
  }
  if (!statsStarted_) {
    // Until the first speech frame nothing is summed; the frames kept so far are labeled later
    // without having shaped the means.
    if (!flag) return;
    speechSeen_ = 1;
    passCounter_ = 1;
    statsStarted_ = 1;
    norm_.clearSums();
  }
  norm_.accumulate(in, flag);
}

// Labeling pass over the kept frames with the utterance's means.
void EseFeatureStage::labelingPass() {
  norm_.divideSums();  // with no counted frame the means stay 0
  passCounter_ = 0;
  norm_.restartHistory();
  const std::size_t stride = static_cast<std::size_t>(dim_) + 1;
  for (std::int32_t k = 0; k < savedFrames_; ++k) {
    const std::int32_t* f = saved_.data() + stride * k;
    std::copy(f, f + dim_, frame_.begin());
    norm_.applyMeans(frame_.data());
    const std::int32_t* v = nullptr;
    if (!norm_.normalizeWithHistory(frame_.data(), 0, &v)) continue;
    lastSpeech_ = f[dim_];
    emit(v, f[dim_]);
  }
}

void EseFeatureStage::endBaseformUtterance() {
  // clear() keeps the vector's capacity, so the reservation made when the service came on
  // survives.
  saved_.clear();
  savedFrames_ = 0;
  overflowed_ = 0;
  passCounter_ = statsStarted_ = speechSeen_ = 0;
}

// Sends a frame down one of three paths: kept for a baseform utterance, gathered in threes without
// a normalizer, or normalized at once and passed through the history.
void EseFeatureStage::frame(const std::int32_t* in, std::int32_t flag) {
  if (gEseFrameTap.see) gEseFrameTap.see(gEseFrameTap.user, 2, in, dim_, flag, nullptr, 0);
  if (baseform_ && norm_.enabled()) {
    baseformFrame(in, flag);
    return;
  }
  if (!norm_.enabled()) {
    // Without a normalizer three frames make one vector.
    std::copy(in, in + dim_, triple_.begin() + static_cast<std::ptrdiff_t>(tripleFill_) * dim_);
    if (++tripleFill_ < 3) return;
    tripleFill_ = 0;
    lastSpeech_ = flag;
    emit(triple_.data(), flag);
    return;
  }
  std::copy(in, in + dim_, frame_.begin());
  // All adapting happens here; the history call below gets update 0 so that means and maxima don't
  // take the same frame twice.
  norm_.normalize(frame_.data(), flag);
  const std::int32_t* v = nullptr;
  if (!norm_.normalizeWithHistory(frame_.data(), 0, &v)) return;
  lastSpeech_ = flag;
  emit(v, flag);
}

void EseFeatureStage::onServiceOn(std::int32_t service) {
  EseRegistry* r = EseRegistry::existing();
  EseRegistryObject* o = r ? r->lookup(service) : nullptr;
  baseform_ = o && o->type() == ESE_TYPE_ACBF ? 1 : 0;
  endBaseformUtterance();
  if (baseform_) {
    // Allows as many frames as the input queue could hold, counting 4 extra bytes each: 10000
    // bytes with 13 two-byte elements give 10000 / 30 = 333. The lower bound leaves room for the
    // lead-in and the first speech frame.
    const std::int32_t frameBytes = dim_ * input_->elementBytes() + 4;
    savedLimit_ = std::max(input_->capacityBytes() / frameBytes, kLeadIn + 1);
    try {
      saved_.reserve(static_cast<std::size_t>(savedLimit_) * (dim_ + 1));
    } catch (const std::bad_alloc&) {
      // With a limit of 0 the first frame already raises the overflow error.
      savedLimit_ = 0;
    }
  }
  utteranceStarted();
  putMarker(ESE_EV_SERVICE_ON, service);
}

void EseFeatureStage::onMicOn() { putMarker(ESE_EV_MIC_ON, 0); }

void EseFeatureStage::onMicOff() {
  // A baseform utterance that ends with the microphone is labeled (whole) before the marker.
  if (baseform_ && passCounter_ == 1 && statsStarted_) {
    labelingPass();
    flushHistory();
  }
  // Also clears the pass counter, so a service-off that follows does not label the same utterance
  // again.
  endBaseformUtterance();
  putMarker(ESE_EV_MIC_OFF, 0);
  clear(0);
}

void EseFeatureStage::onServiceOff(std::int32_t service) {
  if (baseform_ && passCounter_ == 1 && statsStarted_) labelingPass();
  endBaseformUtterance();
  // The frames still in the history belong to the utterance: they go out before its end.
  flushHistory();
  tripleFill_ = 0;
  utteranceEnded();
  putMarker(ESE_EV_SERVICE_OFF, service);
  // The normalizer serves all open utterances, so it is reset only when none is left.
  if (!hasOpenUtterance()) norm_.reset();
}

std::int32_t EseFeatureStage::process() {
  if (!input_ || dim_ == 0) {
    if (!paused_) ready_ = 0;
    return 0;
  }
  std::int32_t flag = 0, value = 0;
  const std::int32_t rc = readInput(dim_, in_, &flag, &value);
  if (takeEvent(rc, value)) return 0;
  // A frame that arrives outside an utterance has been read by now and is dropped.
  if (rc < 0 || !hasOpenUtterance()) return 0;
  frame(in_.data(), flag);
  return 0;
}

namespace {

// The feature stage as the front end sees it: the front end hands over its energy values at the
// end of a baseform utterance. (The stage finds the utterance's start and end in its input.)
class LinkedFeatureStage final : public EseFeatureStage, public miravel::recognizer::frontend::EseBaseformFeatureHooks {
 public:
  using EseFeatureStage::EseFeatureStage;
  void baseformUtteranceBegins() override {}
  void baseformUtteranceEnded() override {}
  void takeNormalizerValues(std::int32_t utteranceMax, std::int32_t reference) override {
    normalizerToSet().setUtteranceMax(utteranceMax);
    normalizerToSet().setReference(reference);
  }
};

}  // namespace

std::int32_t eseMakeFeatureStage(std::int32_t kind, std::int32_t ownerHandle, const EseBlock& block,
                                 const EseBlockFinder& finder, EseModule** out) {
  if (kind != ESE_FEATURE_STAGE) return ESE_NO_RESOURCE;
  auto* m = new (std::nothrow) LinkedFeatureStage(kind, ownerHandle);
  if (!m) return ESE_NO_MEMORY;
  std::int32_t rc = 0;
  // The normalizer comes first so that init can compare its dimension with the labeler's. A
  // resource without a normalizer block is accepted. On failure the stage is deleted and *out is
  // not written; on success the caller gets the new object.
  if (EseBlock nb = finder.find(miravel::recognizer::layout::kBlkNormalizer)) rc = m->initNormalizer(nb);
  if (rc == 0) rc = m->init(block);
  if (rc != 0) {
    delete m;
    return rc;
  }
  *out = m;
  return 0;
}
