// Acoustic scoring: the frame labeler.
#include "frontend/score.h"

#include <algorithm>
#include <new>

#include "frontend/score_arith.h"
#include "miravel/recognizer/layout.h"

namespace {

// Does no bounds check itself; BlockReader::words calls it only after array() has found all 4 * n
// bytes inside the block.
void readWords(const std::uint8_t* p, std::size_t n, std::vector<std::int32_t>& out) {
  out.resize(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = miravel::recognizer::layout::rdI32(p + 4 * i);
}

// Field offsets of the feature-stage block.
enum : std::uint32_t {
  kFsDim = 0x00,
  kFsK1 = 0x04,
  kFsLabels = 0x0c,
  // Must equal the count at kFsK1, or load() refuses the block.
  kFsK1Entries = 0x28,
  kFsK2 = 0x2c,
  kFsK3 = 0x30,
  kFsStreams = 0x4c,
  kFsProtos = 0x54,
  kFsBeam1 = 0x68,
  kFsBeam2 = 0x6c,
  // The budgets count children on the next level, not chosen entries: select() weighs each
  // candidate by its number of children.
  kFsBudget1 = 0x70,
  kFsBudget2 = 0x74,
  kFsN = 0x78,
  kFsCs = 0x80,
  kFsA = 0x84,
  kFsB = 0x88,
  kFsCode1 = 0x8c,
  kFsCode2 = 0x90,
  kFsCode3 = 0x94,
  kFsConst1 = 0x98,
  kFsConst2 = 0x9c,
  kFsConst3 = 0xa0,
  kFsKids1 = 0xe4,
  kFsKids2 = 0xe8,
  kFsLabelOf = 0xec,
  kFsHeadSize = 0xf0,
};

// Bounds on the model's sizes; far above any real model, low enough that nothing overflows.
constexpr std::int32_t kMaxDim = 256, kMaxProtos = 128, kMaxGaussians = 1 << 20;

// Reads the checked arrays of a block.
struct BlockReader {
  const EseBlock& b;
  bool ok = true;
  // Has no bounds check, so load() must first see that the block holds at least kFsHeadSize bytes.
  std::int32_t field(std::uint32_t off) const { return miravel::recognizer::layout::rdI32(b.payload + off); }
  // Start of `bytes` bytes at the offset kept in field `at`, or null when they leave the block.
  const std::uint8_t* array(std::uint32_t at, std::uint64_t bytes) {
    // The sum is taken in 64 bits, so an offset near the top of the 32-bit range cannot wrap round
    // and pass the test. A failure stays in ok, which lets load() read all its arrays and check
    // once.
    std::uint64_t off = miravel::recognizer::layout::rdU32(b.payload + at);
    if (off + bytes > b.size) {
      ok = false;
      return nullptr;
    }
    return b.payload + off;
  }
  void words(std::uint32_t at, std::uint64_t n, std::vector<std::int32_t>& out) {
    if (const std::uint8_t* p = array(at, 4 * n)) readWords(p, n, out);
  }
  void unsignedWords(std::uint32_t at, std::uint64_t n, std::vector<std::uint32_t>& out) {
    if (const std::uint8_t* p = array(at, 4 * n)) {
      out.resize(n);
      for (std::size_t i = 0; i < n; ++i) out[i] = miravel::recognizer::layout::rdU32(p + 4 * i);
    }
  }
  void codes(std::uint32_t at, std::uint64_t n, std::int32_t protos, std::vector<std::int8_t>& out) {
    const std::uint8_t* p = array(at, n);
    if (!p) return;
    out.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      out[i] = static_cast<std::int8_t>(p[i]);
      // The codes index the per-frame table in scoreLevel(), which does not check them, so a bad
      // one has to be caught here. A byte of 0x80 or more turns negative and fails as well.
      if (out[i] < 0 || out[i] >= protos) ok = false;
    }
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Companions of the frame labeler

std::int32_t EseExpansionMap::init(const std::vector<std::uint32_t>& counts, std::uint32_t children) {
  // Children lie consecutively by parent, so running sums give each parent's first child: counts
  // {2, 0, 3} with 5 children give offsets {0, 2, 2}. The members are set only after the counts
  // add up exactly to children.
  std::vector<std::uint32_t> offsets(counts.size());
  std::uint64_t total = 0;
  std::uint32_t largest = 0;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    offsets[i] = static_cast<std::uint32_t>(total);
    total += counts[i];
    largest = std::max(largest, counts[i]);
    // Stopping at the first excess keeps every stored offset within 32 bits.
    if (total > children) return ESE_NO_RESOURCE;
  }
  if (total != children) return ESE_NO_RESOURCE;
  counts_ = counts;
  offsets_.swap(offsets);
  total_ = static_cast<std::uint32_t>(total);
  largest_ = largest;
  return 0;
}

// Writes the children of each selected parent in the order given: with counts {2, 0, 3}, selecting
// {2, 0} yields 2, 3, 4, 0, 1. If no parent is repeated, out needs at most as many entries as
// there are children in all.
std::int32_t EseExpansionMap::expand(const std::int32_t* selected, std::int32_t n, std::int32_t* out) const {
  std::int32_t k = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t p = selected[i];
    for (std::uint32_t c = 0; c < counts_[p]; ++c) out[k++] = static_cast<std::int32_t>(offsets_[p] + c);
  }
  return k;
}

std::int32_t EseLabelMap::init(const std::vector<std::uint32_t>& labels) {
  std::uint32_t largest = 0;
  for (std::uint32_t l : labels) largest = std::max(largest, l);
  labels_ = labels;
  // One slot per possible label, where -1 means not yet met. gather() relies on finding every slot
  // at -1 and restores that before it returns.
  slots_.assign(static_cast<std::size_t>(largest) + 1, -1);
  return 0;
}

// Keeps the best score for each label, in order of first appearance. Gaussians with labels 7, 3, 7
// and scores -4, -6, -2 give labels {7, 3} and best {-2, -6}.
std::int32_t EseLabelMap::gather(const std::int32_t* gaussians, const std::int32_t* scores, std::int32_t n,
                                 std::int32_t* labels, std::int32_t* best) {
  std::int32_t k = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    const std::uint32_t l = labels_[gaussians[i]];
    std::int32_t& slot = slots_[l];
    if (slot < 0) {
      slot = k;
      labels[k] = static_cast<std::int32_t>(l);
      best[k++] = scores[i];
    } else if (scores[i] > best[slot]) {
      best[slot] = scores[i];
    }
  }
  // Only the slots used in this call are reset, so the cost follows the labels found and not the
  // size of the label range.
  for (std::int32_t i = 0; i < k; ++i) slots_[labels[i]] = -1;
  return k;
}

// Writes positions within scores, in ascending order, not the ids themselves. First it keeps
// everything that reaches the threshold; if the weight of those exceeds the budget, it starts
// again and chooses by rank. With scores {-5, -9, -7}, weights {2, 3, 4}, threshold -10 and budget
// 5, the first pass reaches 9; ranking then takes -5 (2) and -7 (6), so positions 0 and 2 are
// chosen. The chosen weight can therefore pass the budget.
std::int32_t EseCandidateSelector::select(const std::int32_t* scores, std::int32_t n, std::int32_t threshold,
                                          std::uint32_t budget, const std::int32_t* ids, const std::uint32_t* weights,
                                          std::int32_t* out) {
  if (n < 2) {
    out[0] = 0;
    return n;
  }
  auto weight = [&](std::int32_t i) -> std::uint64_t { return weights[ids ? ids[i] : i]; };
  // A threshold of zero or more skips this pass, leaving the budget alone to decide.
  if (threshold < 0) {
    std::uint64_t total = 0;
    std::int32_t k = 0;
    bool over = false;
    for (std::int32_t i = 0; i < n && !over; ++i) {
      if (scores[i] < threshold) continue;
      total += weight(i);
      if (total > budget) over = true;
      else out[k++] = i;
    }
    if (!over) return k;
  }
  // The fewest best candidates whose weight reaches the budget (at least the best one); every
  // candidate scoring at least the last of them is chosen, so ties never depend on order.
  std::int32_t* order = order_.data();
  for (std::int32_t i = 0; i < n; ++i) order[i] = i;
  std::sort(order, order + n, [&](std::int32_t a, std::int32_t b) { return scores[a] > scores[b]; });
  std::uint64_t total = 0;
  // Stands when all the weights together stay below the budget, and then every candidate is
  // chosen.
  std::int32_t cutoff = scores[order[n - 1]];
  for (std::int32_t i = 0; i < n; ++i) {
    total += weight(order[i]);
    if (total >= budget) {
      cutoff = scores[order[i]];
      break;
    }
  }
  std::int32_t k = 0;
  for (std::int32_t i = 0; i < n; ++i)
    if (scores[i] >= cutoff) out[k++] = i;
  return k;
}

// ---------------------------------------------------------------------------------------------
// EseFrameLabeler

std::int32_t EseFrameLabeler::load(const EseBlock& block) {
  if (!block || block.size < kFsHeadSize) return ESE_NO_RESOURCE;
  BlockReader r{block};
  // Everything is built in a local labeler and moved over at the end, so a refused block or failed
  // allocation leaves the current one as it was.
  EseFrameLabeler l;
  l.dim_ = r.field(kFsDim);
  l.k1_ = r.field(kFsK1);
  l.labelCount_ = r.field(kFsLabels);
  l.k2_ = r.field(kFsK2);
  l.k3_ = r.field(kFsK3);
  l.streams_ = r.field(kFsStreams);
  l.protos_ = r.field(kFsProtos);
  l.beam1_ = r.field(kFsBeam1);
  l.beam2_ = r.field(kFsBeam2);
  l.budget1_ = static_cast<std::uint32_t>(r.field(kFsBudget1));
  l.budget2_ = static_cast<std::uint32_t>(r.field(kFsBudget2));
  l.n_ = r.field(kFsN);
  auto inRange = [](std::int32_t v, std::int32_t hi) { return v >= 1 && v <= hi; };
  if (!inRange(l.dim_, kMaxDim) || !inRange(l.protos_, kMaxProtos) || !inRange(l.streams_, 3 * l.dim_) ||
      !inRange(l.k1_, kMaxGaussians) || !inRange(l.k2_, kMaxGaussians) || !inRange(l.k3_, kMaxGaussians) ||
      !inRange(l.labelCount_, 65536) || l.n_ < 0 || l.n_ > 65536 || r.field(kFsK1Entries) != l.k1_)
    return ESE_NO_RESOURCE;
  // With 3 * dim_ streams each stream covers one input value. Otherwise stream 0 covers one and
  // every later stream two, which makes 2 * streams_ - 1 rows; for example, dim_ 13 and 20 streams
  // give 39 rows. Rows also index the input vector, hence the limit of 3 * dim_.
  l.oneValueStreams_ = l.streams_ == 3 * l.dim_;
  const std::int32_t rows = l.oneValueStreams_ ? l.streams_ : 2 * l.streams_ - 1;
  if (rows > 3 * l.dim_) return ESE_NO_RESOURCE;
  std::vector<std::uint32_t> kids1, kids2, labelOf;
  try {
    const std::uint64_t sp = std::uint64_t(l.streams_) * l.protos_;
    r.words(kFsCs, sp, l.cs_);
    r.words(kFsA, std::uint64_t(rows) * l.protos_, l.a_);
    r.words(kFsB, std::uint64_t(rows) * l.protos_, l.b_);
    r.codes(kFsCode1, std::uint64_t(l.k1_) * l.streams_, l.protos_, l.code1_);
    r.codes(kFsCode2, std::uint64_t(l.k2_) * l.streams_, l.protos_, l.code2_);
    r.codes(kFsCode3, std::uint64_t(l.k3_) * l.streams_, l.protos_, l.code3_);
    r.words(kFsConst1, l.k1_, l.const1_);
    r.words(kFsConst2, l.k2_, l.const2_);
    r.words(kFsConst3, l.k3_, l.const3_);
    r.unsignedWords(kFsKids1, l.k1_, kids1);
    r.unsignedWords(kFsKids2, l.k2_, kids2);
    r.unsignedWords(kFsLabelOf, l.k3_, labelOf);
    if (!r.ok) return ESE_NO_RESOURCE;
    // rankLabels() may put out one entry per label, so label numbers have to stay below
    // labelCount_.
    for (std::uint32_t lab : labelOf)
      if (lab >= static_cast<std::uint32_t>(l.labelCount_)) return ESE_NO_RESOURCE;
    if (std::int32_t rc = l.map12_.init(kids1, static_cast<std::uint32_t>(l.k2_))) return rc;
    if (std::int32_t rc = l.map23_.init(kids2, static_cast<std::uint32_t>(l.k3_))) return rc;
    l.labelMap_.init(labelOf);
    // Lists large enough for every Gaussian of a level, so no selection can overrun them.
    const std::int32_t most = std::max({l.k1_, l.k2_, l.k3_});
    l.selector_.reserve(most);
    l.table_.assign(sp, 0);
    l.scores_.assign(static_cast<std::size_t>(most), 0);
    l.cand_.assign(static_cast<std::size_t>(most), 0);
    l.sel_.assign(static_cast<std::size_t>(most), 0);
    l.labels_.assign(static_cast<std::size_t>(l.k3_), 0);
    l.labelScores_.assign(static_cast<std::size_t>(l.k3_), 0);
    l.rank_.assign(static_cast<std::size_t>(l.k3_), 0);
    // An n_ of 0 asks for all labels, so the output then has room for labelCount_ of them.
    l.outN_ = l.n_ > 0 ? l.n_ : l.labelCount_;
    l.out_.assign(static_cast<std::size_t>(l.outN_), kEseNoLabel);
  } catch (const std::bad_alloc&) {
    return ESE_NO_MEMORY;
  }
  *this = std::move(l);
  return 0;
}

// Adds one table entry per stream to each Gaussian's constant, so no input value is touched here.
// A null cand means that all n Gaussians are scored in order. The result is the higher of the best
// passed in and the best score found.
std::int32_t EseFrameLabeler::scoreLevel(const std::int32_t* consts, const std::int8_t* codes, const std::int32_t* cand,
                                         std::int32_t n, std::int32_t* scores, std::int32_t best) const {
  const std::int32_t* t = table_.data();
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t g = cand ? cand[i] : i;
    const std::int8_t* c = codes + static_cast<std::size_t>(g) * streams_;
    std::int32_t sum = consts[g];
    for (std::int32_t s = 0; s < streams_; ++s) sum = wadd(sum, t[s * protos_ + c[s]]);
    scores[i] = sum >> 1;
    if (scores[i] > best) best = scores[i];
  }
  return best;
}

// Narrows the search over three levels, scoring only the children of what the level above kept.
// The answer points into out_, which the next call overwrites.
const std::int16_t* EseFrameLabeler::rankLabels(const std::int32_t* x) {
  if (!loaded()) return out_.data();
  // Per-frame prototype table: (B + v) x A x v for each value of a stream, plus its constant.
  auto term = [&](std::int32_t row, std::int32_t j, std::int32_t v) {
    const std::size_t at = static_cast<std::size_t>(row) * protos_ + j;
    return wmul(wmul(wadd(b_[at], v), a_[at]), v);
  };
  for (std::int32_t s = 0; s < streams_; ++s)
    for (std::int32_t j = 0; j < protos_; ++j) {
      std::int32_t t = cs_[static_cast<std::size_t>(s) * protos_ + j];
      if (oneValueStreams_ || s == 0) {
        t = wadd(t, term(s, j, x[s]));
      } else {
        // Stream s covers values 2s - 1 and 2s, so stream 3 reads x[5] and x[6] with the matching
        // rows of a_ and b_.
        t = wadd(t, term(2 * s - 1, j, x[2 * s - 1]));
        t = wadd(t, term(2 * s, j, x[2 * s]));
      }
      table_[static_cast<std::size_t>(s) * protos_ + j] = t;
    }

  std::int32_t* scores = scores_.data();
  std::int32_t* cand = cand_.data();
  std::int32_t* sel = sel_.data();
  // Level 1 and its selection.
  std::int32_t best = scoreLevel(const1_.data(), code1_.data(), nullptr, k1_, scores, -1073741824);
  std::int32_t n = selector_.select(scores, k1_, wsub(best, beam1_), budget1_, nullptr, map12_.counts(), sel);
  // Level 2: children of the chosen clusters.
  n = map12_.expand(sel, n, cand);
  // The level 1 best carries over, so the second beam hangs from the higher of the two levels. If
  // no candidate reaches it, the selection may be empty, and the steps below then run with n = 0.
  best = scoreLevel(const2_.data(), code2_.data(), cand, n, scores, best);
  n = selector_.select(scores, n, wsub(best, beam2_), budget2_, cand, map23_.counts(), sel);
  // select() answered positions in cand; map23_ needs Gaussian numbers. Level 1 needs no such step
  // because its positions are the cluster numbers.
  for (std::int32_t i = 0; i < n; ++i) sel[i] = cand[sel[i]];
  // Level 3: children of the chosen Gaussians, gathered by label.
  n = map23_.expand(sel, n, cand);
  scoreLevel(const3_.data(), code3_.data(), cand, n, scores, best);
  const std::int32_t found = labelMap_.gather(cand, scores, n, labels_.data(), labelScores_.data());

  // The best labels in descending score order; equal scores keep their order of appearance.
  const std::int32_t want = (n_ == 0 || n_ >= found) ? found : n_;
  std::int32_t* rank = rank_.data();
  for (std::int32_t i = 0; i < found; ++i) rank[i] = i;
  const std::int32_t* ls = labelScores_.data();
  std::partial_sort(rank, rank + want, rank + found,
                    [ls](std::int32_t a, std::int32_t b) { return ls[a] != ls[b] ? ls[a] > ls[b] : a < b; });
  // Score of the last label that made the list, or 0 when there is none.
  cutoff_ = want > 0 ? ls[rank[want - 1]] : 0;
  std::int16_t last = kEseNoLabel;
  // Places past the found labels repeat the last one: ranked labels 12, 4, 9 with outN_ 5 give 12,
  // 4, 9, 9, 9. With no label found, every place holds kEseNoLabel.
  for (std::int32_t i = 0; i < outN_; ++i) {
    // Labels go up to 65535 but are stored in 16 signed bits, so 40000 appears as -25536 and a
    // reader must convert back through uint16_t.
    if (i < want) last = static_cast<std::int16_t>(static_cast<std::uint16_t>(labels_[rank[i]]));
    out_[i] = last;
  }
  return out_.data();
}
