// The acoustic-baseform decoder: model and block reading, the frame costs, the Viterbi passes
// over the phone loop with their trace, and the phone strings built at an utterance's end.
#include "decoder/baseform.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "decoder/decoder.h"
#include "miravel/recognizer/layout.h"

using namespace miravel::recognizer::layout;

namespace {

// Room for 12 whole records of 8 bytes; each growth adds room for 100 more.
constexpr std::int32_t kTraceFirst = 100;  // bytes of the first trace allocation
constexpr std::int32_t kTraceStep = 800;   // and of each growth after it

// Whether n entries of `width` bytes at `off` lie inside the block.
bool inside(const EseBlock& b, std::uint32_t off, std::uint64_t n, std::uint32_t width) {
  // The offset is tested first so that the subtraction cannot wrap, and n is 64 bits wide so that
  // the product cannot. In a block of 100 bytes, one 4-byte entry at 96 fits and two do not.
  return off <= b.size && n * width <= b.size - off;
}

// One step of a path back through the phones: the state that was left, and the index of the record
// before it, or -1 at the start. It must stay 8 bytes, because traceRecords() divides the buffer
// length by 8.
struct TraceRecord {
  std::int32_t prev;
  std::int32_t state;
};

}  // namespace

EseBaseformDecoder::EseBaseformDecoder(std::int32_t kind, std::int32_t ownerHandle) : EseModule(kind, ownerHandle) {}

EseBaseformDecoder::~EseBaseformDecoder() { releaseResources(); }

std::int32_t EseBaseformDecoder::attachModel(const EseBlock& model) {
  // Must succeed before init(), which needs the state count to check its own tables.
  if (!model.payload || model.size < kModelHeaderSize) return ESE_NO_RESOURCE;
  const std::uint8_t* p = model.payload;
  const std::int32_t states = rdI32(p + kMbClasses), labels = rdI32(p + kMbClassLabels),
                     perFrame = rdI32(p + kMbFrameLabels);
  const std::uint32_t l2s = rdU32(p + kMbLabelState), s2p = rdU32(p + kMbStatePhone), costs = rdU32(p + kMbRankCosts);
  // A frame's ranks index the 501-entry table: at most 500 of them.
  if (states < 3 || labels < 0 || perFrame < 1 || perFrame > static_cast<std::int32_t>(kUnrankedEntry) || costs == 0 ||
      !inside(model, costs, kRankScoreEntries, 4) || !inside(model, l2s, std::uint32_t(labels), 2) ||
      !inside(model, s2p, std::uint32_t(states), 2))
    return ESE_NO_RESOURCE;
  // All tables are copied into members, so the search does not read the model block again.
  try {
    states_ = states;
    labels_ = labels;
    frameLabels_ = perFrame;
    // Read with its sign, so comparisons with phones cast it back to 16 unsigned bits: 0xFFFE is
    // kept as -2 and would otherwise never equal the phone 0xFFFE.
    silence_ = static_cast<std::int16_t>(rdU16(p + kMbLeadIn));
    rankCost_.resize(kRankScoreEntries);
    for (std::uint32_t i = 0; i < kRankScoreEntries; ++i) rankCost_[i] = rdU32(p + costs + 4 * i);
    labelState_.resize(static_cast<std::size_t>(labels));
    for (std::int32_t l = 0; l < labels; ++l) labelState_[l] = static_cast<std::int16_t>(rdU16(p + l2s + 2u * l));
    statePhone_.resize(static_cast<std::size_t>(states));
    // Becomes the first state whose phone is the silence phone, and stays -1 when there is none.
    s0_ = -1;
    for (std::int32_t s = 0; s < states; ++s) {
      statePhone_[s] = rdU16(p + s2p + 2u * s);
      if (s0_ < 0 && statePhone_[s] == static_cast<std::uint16_t>(silence_)) s0_ = s;
    }
  } catch (const std::bad_alloc&) {
    return ESE_NO_MEMORY;
  }
  // The search ends in the silence phone's three states.
  if (s0_ < 0 || s0_ + 2 >= states_) return ESE_NO_RESOURCE;
  return 0;
}

std::int32_t EseBaseformDecoder::init(const EseBlock& b) {
  // Allows a second init() on the same decoder; the model tables are not touched by it.
  releaseResources();
  if (states_ < 3) return ESE_NO_RESOURCE;
  if (!b.payload || b.size < kBaseformHeaderSize) return ESE_NO_RESOURCE;
  const std::uint8_t* p = b.payload;
  const std::uint32_t k = rdU32(p + kBfExtraPasses), penOff = rdU32(p + kBfPenalties), offOff = rdU32(p + kBfOffsets),
                      stateOff = rdU32(p + kBfStates), arcOff = rdU32(p + kBfArcs);
  // k counts the passes beyond the first, so k + 1 passes never exceed kBaseformMaxPasses.
  if (k >= kBaseformMaxPasses || !inside(b, penOff, k, 4) || !inside(b, offOff, k, 4) ||
      !inside(b, stateOff, std::uint32_t(states_), kBaseformStateSize) || arcOff > b.size)
    return ESE_NO_RESOURCE;
  // The arc table has no count of its own: it runs to the end of the block, and leftover bytes
  // short of a whole arc are ignored.
  const std::uint64_t arcs = (b.size - arcOff) / kBaseformArcSize;
  try {
    rows_.resize(static_cast<std::size_t>(states_));
    // Every frame of every pass walks each state's incoming arcs: together they may be no more than the
    // block holds (each arc one state's), so that a frame costs what the block's size gives.
    std::uint64_t named = 0;
    for (std::int32_t s = 0; s < states_; ++s) {
      const std::uint8_t* r = p + stateOff + kBaseformStateSize * static_cast<std::uint32_t>(s);
      StateRow row{rdU32(r), rdU32(r + 4), rdI32(r + 8), rdI32(r + 12)};
      // A negative count adds nothing here and is refused by the next test. With 10 arcs, states
      // naming arcs 0 to 5 and 4 to 9 each stay in range, but together name 12 and are refused.
      named += row.arcCount < 0 ? 0 : std::uint64_t(row.arcCount);
      if (row.arcCount < 0 || row.firstArc < 0 || std::uint64_t(row.firstArc) + std::uint64_t(row.arcCount) > arcs ||
          named > arcs) {
        releaseResources();
        return ESE_NO_RESOURCE;
      }
      rows_[s] = row;
    }
    arcSource_.resize(static_cast<std::size_t>(arcs));
    arcCost_.resize(static_cast<std::size_t>(arcs));
    for (std::uint64_t a = 0; a < arcs; ++a) {
      arcSource_[a] = rdI32(p + arcOff + kBaseformArcSize * a);
      arcCost_[a] = rdU32(p + arcOff + kBaseformArcSize * a + 4);
    }
    // Only arcs that some state names must name a state.
    for (const StateRow& row : rows_)
      for (std::int32_t a = row.firstArc; a < row.firstArc + row.arcCount; ++a)
        if (arcSource_[a] < 0 || arcSource_[a] >= states_) {
          releaseResources();
          return ESE_NO_RESOURCE;
        }
    // Pass 0 searches without penalty or offset. Pass i takes entry i - 1 of both tables.
    passes_.resize(k + 1);
    for (std::uint32_t i = 0; i <= k; ++i) {
      Pass& ps = passes_[i];
      ps.penalty = i ? rdU32(p + penOff + 4 * (i - 1)) : 0;
      ps.offset = i ? rdU32(p + offOff + 4 * (i - 1)) : 0;
      ps.cur.assign(static_cast<std::size_t>(states_), kEseInfinity);
      ps.next.assign(static_cast<std::size_t>(states_), kEseInfinity);
      ps.back.assign(static_cast<std::size_t>(states_), -1);
    }
    frame_.assign(static_cast<std::size_t>(frameLabels_), 0);
    frameCost_.assign(static_cast<std::size_t>(states_), 0);
    // One string per pass at most, so the list need not grow while results are built.
    results_.reserve(kBaseformMaxPasses);
  } catch (const std::bad_alloc&) {
    releaseResources();
    return ESE_NO_MEMORY;
  }
  if (trace_.init(kTraceFirst) != 0) {
    releaseResources();
    return ESE_NO_MEMORY;
  }
  trace_.setStep(kTraceStep);
  // The base is initialised only after everything else has succeeded.
  EseChainElement::init(b);
  return 0;
}

// Leaves the model members alone, so init() can follow without another attachModel(). With passes_
// empty, process() and viterbiStep() do nothing.
std::int32_t EseBaseformDecoder::releaseResources() {
  rows_.clear();
  arcSource_.clear();
  arcCost_.clear();
  passes_.clear();
  frame_.clear();
  frameCost_.clear();
  trace_.free();
  results_.clear();
  frames_ = 0;
  failed_ = false;
  return 0;
}

// The costs and the trace may stay as they are: with frames_ at 0, the next frame goes to
// firstFrame(), which renews them.
void EseBaseformDecoder::reset() {
  results_.clear();
  frames_ = 0;
  failed_ = false;
}

std::int32_t EseBaseformDecoder::clear(std::int32_t) {
  reset();
  return 0;
}

std::uint32_t EseBaseformDecoder::stateCost(std::int32_t pass, std::int32_t state) const {
  return passes_[static_cast<std::size_t>(pass)].cur[static_cast<std::size_t>(state)];
}
std::int32_t EseBaseformDecoder::stateBack(std::int32_t pass, std::int32_t state) const {
  return passes_[static_cast<std::size_t>(pass)].back[static_cast<std::size_t>(state)];
}

// ---------------------------------------------------------------------------------------------
// Search

void EseBaseformDecoder::setFrameCosts(const std::int32_t* labels) {
  // Every state starts at the cost of an unranked one, and ranked labels then replace it.
  std::fill(frameCost_.begin(), frameCost_.end(), rankCost_[kUnrankedEntry]);
  // From the last rank to the first, so that a state reached by two labels keeps the better.
  for (std::int32_t r = frameLabels_ - 1; r >= 0; --r) {
    const std::int32_t l = labels[r];
    // A label past the model's labels, or one whose state is not a state, is not ranked.
    if (l < 0 || l >= labels_) continue;
    const std::int32_t s = labelState_[static_cast<std::size_t>(l)];
    if (s < 0 || s >= states_) continue;
    // Ranks count from 0 but their costs from entry 1. If ranks 0 and 3 lead to the same state,
    // entry 4 is written first and entry 1 then replaces it.
    frameCost_[static_cast<std::size_t>(s)] = rankCost_[static_cast<std::size_t>(r) + 1];
  }
}

// Equal pairs share one record, across states and passes, which keeps the trace small.
std::int32_t EseBaseformDecoder::traceRecord(std::int32_t prev, std::int32_t state) {
  const auto* recs = reinterpret_cast<const TraceRecord*>(trace_.data());
  for (std::int32_t i = traceRecords() - 1; i >= 0; --i)
    if (recs[i].prev == prev && recs[i].state == state) return i;
  // Tested only when a new record is needed, so an existing one is still found at the limit. A
  // negative limit means none.
  if (traceLimit_ >= 0 && traceRecords() >= traceLimit_) return -1;
  const TraceRecord rec{prev, state};
  if (trace_.append(&rec, 1, sizeof rec) < 0) return -1;
  return traceRecords() - 1;
}

// Each path starts in the first silence state at cost 0, and every other state is out of reach.
// The costs of this frame's labels are not added to any path.
void EseBaseformDecoder::firstFrame() {
  for (Pass& ps : passes_) {
    std::fill(ps.cur.begin(), ps.cur.end(), kEseInfinity);
    std::fill(ps.back.begin(), ps.back.end(), -1);
    ps.cur[static_cast<std::size_t>(s0_)] = 0;
  }
  trace_.free();
  if (trace_.init(kTraceFirst) == 0) trace_.setStep(kTraceStep);
  // The trace was just emptied, so the start record must get index 0; anything else means it could
  // not be stored. Later departures from the start state with no earlier record find this one.
  if (traceRecord(-1, s0_) != 0) failed_ = true;
}

void EseBaseformDecoder::viterbiStep(const std::int32_t* labels) {
  // After a failure the remaining frames of the utterance are ignored until reset() clears the
  // flag.
  if (failed_ || passes_.empty()) return;
  setFrameCosts(labels);
  if (frames_ == 0) {
    firstFrame();
  } else {
    for (Pass& ps : passes_) {
      // The penalty is charged for each change of state, the offset for each frame, so the passes
      // weigh long and short phone strings differently.
      const std::uint32_t q = ps.penalty, o = ps.offset;
      // Phones own three consecutive states. States left over at the end are not searched: with 8
      // states the loop takes 0 and 3, and states 6 and 7 keep their infinite cost.
      for (std::int32_t s = 0; s + 2 < states_ && !failed_; s += 3) {
        // The phone's entry state: its own stay or an arc from another phone's state.
        const StateRow& row = rows_[static_cast<std::size_t>(s)];
        std::uint32_t best = eseCostAdd(ps.cur[s], row.self);
        std::int32_t src = -1;
        for (std::int32_t a = row.firstArc; a < row.firstArc + row.arcCount; ++a) {
          const std::int32_t u = arcSource_[static_cast<std::size_t>(a)];
          const std::uint32_t c = eseCostAdd(eseCostAdd(ps.cur[u], arcCost_[a]), q);
          // Strictly less, so staying wins a tie, and among equal arcs the first one does.
          if (c < best) {
            best = c;
            src = u;
          }
        }
        ps.next[s] = eseCostAdd(eseCostAdd(frameCost_[s], o), best);
        // Only a change of phone makes a record; a stay keeps the one the state already has.
        if (src >= 0) {
          const std::int32_t rec = traceRecord(ps.back[src], src);
          // A record that could not be stored is never pointed at: the search ends here.
          if (rec < 0) {
            failed_ = true;
            break;
          }
          ps.back[s] = rec;
        }
        for (std::int32_t t = s + 1; t <= s + 2; ++t) {
          const StateRow& r = rows_[static_cast<std::size_t>(t)];
          const std::uint32_t stay = eseCostAdd(ps.cur[t], r.self);
          const std::uint32_t move = eseCostAdd(eseCostAdd(ps.cur[t - 1], q), r.entry);
          // A tie stays. With cur[t] 50 and self 5 the stay costs 55; with cur[t - 1] 40, penalty
          // 3 and entry 10 the move costs 53 and wins, but with penalty 5 it costs 55 and loses.
          if (move < stay) {
            ps.next[t] = eseCostAdd(eseCostAdd(frameCost_[t], o), move);
            ps.back[t] = ps.back[t - 1];
          } else {
            ps.next[t] = eseCostAdd(eseCostAdd(frameCost_[t], o), stay);
          }
        }
      }
      if (failed_) break;
      // The arcs above read only the previous frame's costs, which is why the new ones are
      // gathered in next and swapped in once the whole pass is done.
      std::swap(ps.cur, ps.next);
    }
  }
  // The error is sent once, here, and the frame is not counted.
  if (failed_) {
    results_.clear();
    broadcastError(ESE_NO_MEMORY);
    return;
  }
  ++frames_;
}

// ---------------------------------------------------------------------------------------------
// Results

std::int32_t EseBaseformDecoder::buildResults() {
  results_.clear();
  // Nothing is appended while the results are built, so this pointer stays valid throughout.
  const auto* recs = reinterpret_cast<const TraceRecord*>(trace_.data());
  const std::int32_t count = traceRecords();
  try {
    for (const Pass& ps : passes_) {
      std::int32_t final = -1;
      // A path may end in any of the three silence states, the cheapest winning. It needs a
      // record, so a path that never left its opening silence gives no result.
      for (std::int32_t s = s0_; s <= s0_ + 2; ++s)
        if (ps.back[s] >= 0 && ps.cur[s] < kEseInfinity && (final < 0 || ps.cur[s] < ps.cur[final])) final = s;
      // One pass without an end fails the whole utterance, even if earlier passes found strings.
      if (final < 0) return -1;
      std::vector<std::uint16_t> phones;
      // Records only point at earlier ones, so the walk ends.
      for (std::int32_t i = ps.back[final]; i != -1;) {
        if (i < 0 || i >= count) return -1;
        const TraceRecord& r = recs[i];
        const std::uint16_t phone = statePhone_[static_cast<std::size_t>(r.state)];
        // Silence is dropped wherever it occurs, not only at the ends. Records 0 (silence), 1
        // (phone 7) and 2 (phone 9) are walked from 2 to 0, giving 9, 7, which the reversal turns
        // into 7, 9.
        if (phone != static_cast<std::uint16_t>(silence_)) phones.push_back(phone);
        // Guards the rule that the walk depends on: an index that did not fall could loop for
        // ever.
        if (r.prev >= i) return -1;
        i = r.prev;
      }
      std::reverse(phones.begin(), phones.end());
      phones.push_back(kEseBaseformEnd);
      // The first pass to find a string keeps its place, so the results stay in pass order.
      if (std::find(results_.begin(), results_.end(), phones) == results_.end()) results_.push_back(std::move(phones));
    }
  } catch (const std::bad_alloc&) {
    results_.clear();
    return ESE_NO_MEMORY;
  }
  return 0;
}

// Whatever the outcome, the end notification goes out once, after the result or error.
void EseBaseformDecoder::endUtterance(std::int32_t service, bool serviceOff) {
  if (failed_) {
    // The -10 went out when the trace could not grow.
  } else if (frames_ > 0) {
    const std::int32_t rc = buildResults();
    if (rc == 0) {
      std::vector<const std::uint16_t*> strings;
      for (const auto& r : results_) strings.push_back(r.data());
      // results_ is not empty here: frames were searched, so there is at least one pass, and a
      // pass adds its string unless an equal one is already there.
      const EseBaseformResult result{static_cast<std::int32_t>(results_.size()), strings.data(),
                                     static_cast<std::int32_t>(results_.back().size()), 0};
      broadcastBaseformResult(&result);
    } else {
      broadcastError(rc == ESE_NO_MEMORY ? ESE_NO_MEMORY : ESE_NO_BASEFORM);
    }
  } else {
    broadcastError(ESE_NO_BASEFORM);
  }
  // Comes after the broadcast, because the listeners read the strings directly from results_.
  reset();
  broadcastEnd();
  if (serviceOff) utteranceDone(service);
}

std::int32_t EseBaseformDecoder::process() {
  // A paused decoder leaves its input unread.
  if (paused_) return 0;
  // Not ready until an input is connected, the model attached and the decoder block loaded.
  if (!input_ || frameLabels_ < 1 || passes_.empty()) {
    ready_ = 0;
    return 0;
  }
  std::int32_t flag = 0, value = 0;
  const std::int32_t rc = readInput(frameLabels_, frame_, &flag, &value);
  // An event takes the place of a frame, so there is nothing to search in this call.
  if (takeEvent(rc, value)) return 0;
  // A short read, a frame outside an open utterance or one whose flag is not 1 is not searched.
  if (rc == frameLabels_ && hasOpenUtterance() && flag == 1) viterbiStep(frame_.data());
  return 0;
}

// Two blocks are involved because the decoder block does not tell the number of states; that comes
// from the model.
std::int32_t eseMakeBaseformDecoder(std::int32_t kind, std::int32_t ownerHandle, const EseBlock& block,
                                    const EseBlockFinder& finder, EseModule** out) {
  return eseMakeModelledDecoder<EseBaseformDecoder>(ESE_ACBF_DECODER, kind, ownerHandle, block, finder, out);
}
