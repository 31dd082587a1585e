// Speech detection: the scoring tables of silence and speech and the detector that decides from
// them, frame by frame, where an utterance starts and ends.
#include <algorithm>
#include <cstring>
#include <new>

#include "frontend/frontend.h"
#include "miravel/recognizer/layout.h"

namespace miravel::recognizer::frontend {

using miravel::recognizer::layout::rdI32;

// ---------------------------------------------------------------------------------------------
// Scoring table

std::int32_t EseScoringTable::load(const std::int32_t* means, const std::int32_t* weights, std::int32_t rows,
                                   std::int32_t dim, const char* name, const std::int32_t* constants) {
  if (rows < 0 || dim < 0) return ESE_NO_RESOURCE;
  const auto cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(dim);
  try {
    means_.assign(means, means + cells);
    weights_.assign(weights, weights + cells);
    constants_.assign(static_cast<std::size_t>(rows), 0);
  } catch (const std::bad_alloc&) {
    means_.clear();
    weights_.clear();
    return ESE_NO_MEMORY;
  }
  // Without constants each row keeps 0, so its score is just minus half its distance.
  if (constants) std::copy(constants, constants + rows, constants_.begin());
  rows_ = rows;
  dim_ = dim;
  std::strncpy(name_, name ? name : "", sizeof name_ - 1);
  return 0;
}

// Scores each row as its constant minus half the weighted squared distance and keeps the greatest.
// With x = 3, mean 1, weight 5 and constant 100, the distance is 5 * 2 * 2 = 20 and the score 90.
// A table without rows answers the starting value of best.
std::int32_t EseScoringTable::bestScore(const std::int32_t* x, std::int32_t d) const {
  std::int32_t best = -200000000;
  // A shorter input compares only the first d values, while the row stride stays dim_.
  d = std::min(d, dim_);
  for (std::int32_t r = 0; r < rows_; ++r) {
    std::uint32_t dist = 0;  // 32-bit wrapping sum
    const std::int32_t* m = &means_[static_cast<std::size_t>(r) * dim_];
    const std::int32_t* w = &weights_[static_cast<std::size_t>(r) * dim_];
    for (std::int32_t i = 0; i < d; ++i) {
      // Unsigned subtraction wraps without undefined behaviour, and squaring gives the same result
      // for a difference and its negative.
      std::uint32_t diff = static_cast<std::uint32_t>(x[i]) - static_cast<std::uint32_t>(m[i]);
      dist += static_cast<std::uint32_t>(w[i]) * (diff * diff);
    }
    std::int32_t score = wrap32(std::int64_t(constants_[r]) - (static_cast<std::int32_t>(dist) >> 1));
    if (score > best) best = score;
  }
  return best;
}

// ---------------------------------------------------------------------------------------------
// Speech detector

std::int32_t EseSpeechDetector::init(const EseBlock& block) {
  EseBlockFields f{block};
  enabled = f.at(0x00);
  window = f.at(0x08);
  low = f.at(0x0c);
  high = f.at(0x10);
  leadIn = f.at(0x14);
  dim = f.at(0x1c);
  std::int32_t silRows = f.at(0x20), spRows = f.at(0x24), silOff = f.at(0x28), spOff = f.at(0x2c);
  ringSize = f.at(0x30);
  if (!f.ok || window < 1 || window > 100000 || ringSize < 1 || ringSize > 10000 || dim < 0 || dim > 4096 || low < 0 ||
      high < low || leadIn < 0)
    return ESE_NO_RESOURCE;
  // Each model: rows x D means, rows x D weights, rows constants.
  auto model = [&](std::int32_t rows, std::int32_t off, const char* name, EseScoringTable& t) -> std::int32_t {
    if (rows < 0 || rows > 100000 || off < 0) return ESE_NO_RESOURCE;
    std::uint64_t cells = std::uint64_t(rows) * std::uint64_t(dim);
    // With 2 rows and dim 3 there are 6 cells and 14 words: means at 0 to 5, weights at 6 to 11,
    // constants at 12 and 13. The sums are 64-bit so that a large block size cannot wrap past the
    // bounds check.
    std::uint64_t words = 2 * cells + std::uint64_t(rows);
    if (std::uint64_t(off) + words * 4 > block.size) return ESE_NO_RESOURCE;
    std::vector<std::int32_t> v;
    try {
      v.resize(static_cast<std::size_t>(words));
    } catch (const std::bad_alloc&) {
      return ESE_NO_MEMORY;
    }
    for (std::uint64_t i = 0; i < words; ++i) v[static_cast<std::size_t>(i)] = rdI32(block.payload + off + 4 * i);
    return t.load(v.data(), v.data() + cells, rows, dim, name, v.data() + 2 * cells);
  };
  std::int32_t rc = model(silRows, silOff, "Sl", silence);
  if (rc == 0) rc = model(spRows, spOff, "Sp", speech);
  if (rc != 0) return rc;
  if (setWindow(window) < 0) return ESE_NO_MEMORY;
  // setWindow restarts only the ring, so the utterance state is cleared here.
  reset();
  return 0;
}

std::int32_t EseSpeechDetector::setWindow(std::int32_t w) {
  if (w < 1 || w > 100000) return ESE_NO_MEMORY;
  try {
    ring_.assign(static_cast<std::size_t>(w), 0);
  } catch (const std::bad_alloc&) {
    return ESE_NO_MEMORY;
  }
  window = w;
  index_ = 0;
  warmup_ = 1;
  return w;
}

// Old decisions stay in ring_, but warm-up overwrites every slot before they are counted again.
void EseSpeechDetector::reset() {
  warmup_ = 1;
  index_ = 0;
  inSpeech = 0;
  candidate = -1;
  lastEnd = -1;
  ambiguous_ = 0;
  count_ = 0;
  ended = started = 0;
}

// Slides a window of the last decisions and compares its count of speech frames with low and high.
// Starting needs a speech frame and a count of at least high, ending a silence frame and a count
// below low; otherwise the state holds, which prevents flicker.
std::int32_t EseSpeechDetector::classify(std::int32_t n, const std::int32_t* x) {
  const std::int32_t sil = silence.bestScore(x, dim);
  const std::int32_t sp = speech.bestScore(x, dim);
  const std::int32_t decision = sp >= sil ? 1 : 0;
  ended = started = 0;
  std::int32_t old = warmup_ ? 0 : ring_[index_];
  ring_[index_++] = decision;
  std::int32_t c;
  if (!warmup_) {
    if (index_ == window) index_ = 0;
    // The new decision enters as the oldest leaves: a count of 3 with decision 1 over an old 0
    // becomes 4.
    count_ += decision - old;
    c = count_;
  } else if (index_ == window) {
    warmup_ = 0;
    index_ = 0;
    count_ = 0;
    for (std::int32_t v : ring_) count_ += v;
    c = count_;
  } else {
    // No full count exists until the ring has filled, so 1 stands in.
    c = 1;
  }
  if (n >= window) {
    if (decision == 0 && c < low) {
      candidate = -1;
      if (inSpeech) {
        ended = 1;
        inSpeech = 0;
        lastEnd = n;
      }
    } else if (decision == 1 && c >= high) {
      if (candidate == -1) candidate = n;
      if (!inSpeech) {
        inSpeech = 1;
        started = 1;
      }
    }
    if (low <= c && c < high) {
      // A run of high - low frames in the middle range drops the candidate start. With low 3 and
      // high 7, that is the fourth such frame in a row.
      if (++ambiguous_ == high - low) candidate = -1;
    } else {
      ambiguous_ = 0;
    }
  } else if (decision == 1 && candidate == -1) {
    candidate = n;
  }
  return decision;
}

// Moves the candidate back by leadIn, but not before the last end: candidate 40, leadIn 10 and
// lastEnd 35 give 35. A negative result becomes 1 first.
std::int32_t EseSpeechDetector::startFrame() const {
  std::int32_t s = candidate - leadIn;
  if (s < 0) s = 1;
  return std::max(s, lastEnd);
}

}  // namespace miravel::recognizer::frontend
