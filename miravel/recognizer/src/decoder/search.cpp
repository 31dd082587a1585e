// The frame-synchronous search: label scores of a frame, the garbage loop beside the networks,
// the state update, word exits, null nodes and the word history. Costs are unsigned sums that
// saturate at infinity, lower is better; the beam is measured from the previous frame's best.
#include <algorithm>
#include <new>

#include "decoder/decoder.h"
#include "miravel/recognizer/layout.h"

using miravel::recognizer::layout::kExtensionWordBase;
using miravel::recognizer::layout::kUnrankedEntry;

// ---------------------------------------------------------------------------------------------
// Word history

std::int32_t EseWordHistory::findOrMake(std::int32_t bucket, std::int32_t back, std::int32_t node) {
  // An index keeps the bucket in its upper 15 bits and the position in its lower 16.
  if (bucket < 0 || bucket > 0x7FFF) return ESE_NO_MEMORY;
  try {
    if (static_cast<std::size_t>(bucket) >= buckets_.size()) buckets_.resize(static_cast<std::size_t>(bucket) + 1);
    used_ = std::max(used_, bucket + 1);
    std::vector<Entry>& b = buckets_[static_cast<std::size_t>(bucket)];
    const std::uint64_t key =
        (std::uint64_t(bucket) << 48) | (std::uint64_t(std::uint32_t(back)) << 16) | std::uint64_t(std::uint16_t(node));
    const auto found = index_.find(key);
    if (found != index_.end()) return found->second;
    if (b.size() >= 0x10000) return ESE_NO_MEMORY;
    const std::int32_t made = (bucket << 16) | static_cast<std::int32_t>(b.size());
    b.push_back({back, node, kEseInfinity});
    try {
      index_.emplace(key, made);
    } catch (const std::bad_alloc&) {
      b.pop_back();  // an entry the index does not know would be made again
      throw;
    }
    return made;
  } catch (const std::bad_alloc&) {
    return ESE_NO_MEMORY;
  }
}

const EseWordHistory::Entry* EseWordHistory::at(std::int32_t index) const {
  if (index < 0) return nullptr;
  const auto b = static_cast<std::size_t>(index >> 16), p = static_cast<std::size_t>(index & 0xFFFF);
  if (b >= static_cast<std::size_t>(used_) || p >= buckets_[b].size()) return nullptr;
  return &buckets_[b][p];
}

EseWordHistory::Entry* EseWordHistory::at(std::int32_t index) {
  return const_cast<Entry*>(static_cast<const EseWordHistory*>(this)->at(index));
}

const std::vector<EseWordHistory::Entry>* EseWordHistory::bucket(std::int32_t b) const {
  return b >= 0 && b < used_ ? &buckets_[static_cast<std::size_t>(b)] : nullptr;
}

void EseWordHistory::clear() {
  for (std::int32_t b = 0; b < used_; ++b) buckets_[static_cast<std::size_t>(b)].clear();
  used_ = 0;
  index_.clear();
}

std::int32_t EseWordHistory::size() const {
  std::int32_t n = 0;
  for (std::int32_t b = 0; b < used_; ++b) n += static_cast<std::int32_t>(buckets_[static_cast<std::size_t>(b)].size());
  return n;
}

// ---------------------------------------------------------------------------------------------
// Frame scores and the garbage loop

std::uint32_t EseRecoDecoder::labelScore(std::int32_t label) const {
  // A label beyond the label count was never ranked.
  return static_cast<std::uint32_t>(label) < static_cast<std::uint32_t>(labels_)
             ? scores_[static_cast<std::size_t>(label)]
             : rankScores_[kUnrankedEntry];
}

void EseRecoDecoder::fillLabelScores(const std::int32_t* labels) {
  const std::uint32_t unranked = rankScores_[kUnrankedEntry];
  std::fill(scores_.begin(), scores_.end(), unranked);
  std::fill(classScore_.begin(), classScore_.end(), unranked);
  // From the worst rank to the best, so that a label ranked twice keeps its better rank.
  for (std::int32_t r = ranks_ - 1; r >= 0; --r) {
    const auto l = static_cast<std::uint32_t>(labels[r]);
    if (l >= static_cast<std::uint32_t>(labels_)) continue;
    const std::uint32_t score = rankScores_[static_cast<std::size_t>(r) + 1];
    scores_[l] = score;
    if (l < static_cast<std::uint32_t>(classLabels_)) classScore_[classOf_[l]] = score;
  }
}

void EseRecoDecoder::updateGarbage(bool first) {
  const std::int32_t n = classes_;
  if (first) {
    std::fill(garbageOld_.begin(), garbageOld_.end(), kEseInfinity);
    for (std::int32_t g = 0; g + 2 < n; g += 3) garbageOld_[g] = classScore_[g];
    return;
  }
  // The loop re-enters every phone from the end of the best one.
  std::uint32_t entry = kEseInfinity;
  for (std::int32_t g = 0; g + 2 < n; g += 3)
    entry = std::min(entry, eseCostAdd(eseCostAdd(garbageOld_[g + 2], classFwd_[g + 2]), penalty_));
  for (std::int32_t g = 0; g + 2 < n; g += 3) {
    garbageNew_[g] = eseCostAdd(classScore_[g], std::min(eseCostAdd(garbageOld_[g], classSelf_[g]), entry));
    for (std::int32_t c = g + 1; c <= g + 2; ++c)
      garbageNew_[c] = eseCostAdd(classScore_[c], std::min(eseCostAdd(garbageOld_[c], classSelf_[c]),
                                                           eseCostAdd(garbageOld_[c - 1], classFwd_[c])));
  }
  std::swap(garbageOld_, garbageNew_);
}

std::uint32_t EseRecoDecoder::rejectionThreshold() const {
  if (level_ == 0) return kEseInfinity;
  std::uint32_t m = kEseInfinity;
  for (std::int32_t c = 0; c < classes_; ++c) m = std::min(m, garbageOld_[c]);
  const std::int64_t f = std::max<std::int64_t>(0, static_cast<std::int32_t>(factor_));
  const std::int64_t t = static_cast<std::int64_t>(m / 100) * f + f / 2;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(t, kEseInfinity));
}

// ---------------------------------------------------------------------------------------------
// The step

std::int32_t EseRecoDecoder::searchFrame(const std::int32_t* labels, std::int32_t speech) {
  if (speech != 1) {
    ++nonSpeech_;
    if (autoEnd_ && speechAfterStart_ && nonSpeech_ > frameLimit_) {
      speechAfterStart_ = 0;
      return 0;
    }
    return 1;
  }
  fillLabelScores(labels);
  nonSpeech_ = 0;
  curBest_ = kEseInfinity;
  speechAfterStart_ = frames_ > 0 ? 1 : 0;
  updateGarbage(frames_ == 0);
  return frames_ == 0 ? firstFrame() : laterFrame();
}

std::int32_t EseRecoDecoder::firstFrame() {
  bool nodes = false, enabledNodes = false;
  for (std::size_t i = 0; i < vocabs_.size(); ++i) {
    const EseDecoderVocab& v = vocabs_[i];
    const VocabRecord* r = record(static_cast<std::int32_t>(i));
    if (!v.installed || !r || r->nodeCount == 0) continue;
    nodes = true;
    enabledNodes = enabledNodes || v.enabled;
  }
  const std::int32_t fail = !nodes ? ESE_NO_INSTALLED_NODES : !enabledNodes ? ESE_NO_ENABLED_NODES : 0;
  if (fail) {
    broadcastError(fail);
    return fail;
  }
  resultMade_ = 0;
  for (std::size_t i = 0; i < vocabs_.size(); ++i) {
    EseDecoderVocab& v = vocabs_[i];
    const VocabRecord* r = record(static_cast<std::int32_t>(i));
    if (!v.installed || !r) continue;
    std::fill(slots_.begin() + v.slotBase, slots_.begin() + v.slotBase + v.slotCount,
              Slot{{kEseInfinity, kEseInfinity}, {-1, -1}});
    std::uint8_t* f = flags_.data() + v.flagBase;
    for (std::int32_t n = 0; n < r->nodeCount; ++n)
      f[n] = static_cast<std::uint8_t>(f[n] & ~(kNodeActive | kNodeEntered | kNodePruned));
    if (!v.imageFlag) {
      v.enabled = 0;  // the list comes alive when the search first crosses into it
      continue;
    }
    if (r->nodeCount == 0) continue;
    // The search starts in the first state of the start node (its slot, for a null node).
    const NetNode& start = r->nodes[0];
    Slot& s = slots_[static_cast<std::size_t>(v.slotBase + start.first)];
    s.score[v.parity] =
        start.first == start.end ? 0 : labelScore(r->states[static_cast<std::size_t>(start.first)].label);
    prevBest_ = s.score[v.parity];
    f[0] |= kNodeEntered;
    const std::int32_t h = v.history->findOrMake(0, -1, 0);
    if (h < 0) {
      broadcastError(ESE_NO_MEMORY);
      return 1;
    }
    v.history->at(h)->best = 0;
  }
  frames_ = 1;
  return 1;
}

std::int32_t EseRecoDecoder::laterFrame() {
  // Nodes entered in the last frame take part now; pruned ones start again from nothing.
  for (std::size_t i = 0; i < vocabs_.size(); ++i) {
    EseDecoderVocab& v = vocabs_[i];
    if (!v.installed || !v.enabled) continue;
    const VocabRecord* r = record(static_cast<std::int32_t>(i));
    std::uint8_t* f = flags_.data() + v.flagBase;
    Slot* slots = slots_.data() + v.slotBase;
    const std::int32_t fresh = 1 - v.parity;
    for (std::int32_t n = v.imageFlag ? 0 : 2; n < r->nodeCount; ++n) {
      const NetNode& node = r->nodes[static_cast<std::size_t>(n)];
      if (node.first == node.end) {
        f[n] = static_cast<std::uint8_t>(f[n] & ~(kNodeActive | kNodeEntered));
        slots[node.first].score[fresh] = kEseInfinity;
      } else if (f[n] & kNodeEntered) {
        f[n] = static_cast<std::uint8_t>((f[n] & ~kNodeEntered) | kNodeActive);
      } else if (f[n] & kNodePruned) {
        f[n] = static_cast<std::uint8_t>(f[n] & ~kNodePruned);
        for (std::int32_t s = node.first; s < node.end; ++s) slots[s].score[0] = slots[s].score[1] = kEseInfinity;
      }
    }
  }
  for (std::size_t i = 0; i < vocabs_.size(); ++i) {
    const EseDecoderVocab& v = vocabs_[i];
    if (!v.installed || !v.enabled || !v.imageFlag) continue;
    const auto base = static_cast<std::int32_t>(i);
    const VocabRecord* r = record(base);
    const std::int32_t list = r->extension >= 0 && r->extension < static_cast<std::int32_t>(vocabs_.size()) &&
                                      vocabs_[static_cast<std::size_t>(r->extension)].installed
                                  ? r->extension
                                  : -1;
    auto listOn = [&] { return list >= 0 && vocabs_[static_cast<std::size_t>(list)].enabled; };
    passStates(base);
    if (listOn()) passStates(list);
    if (passExits(base) < 0) return 1;
    if (listOn() && passExits(list) < 0) return 1;
    if (passNullNodes(base) < 0) return 1;
    if (listOn() && passNullNodes(list) < 0) return 1;
  }
  for (EseDecoderVocab& v : vocabs_)
    if (v.installed && v.enabled) v.parity = 1 - v.parity;
  prevBest_ = curBest_;
  ++frames_;
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Passes

namespace {

// A path's cost through a state's self-loop or forward transition: this frame's score of its label
// (a label beyond the label count was never ranked), the transition's cost and the state's old
// cost. An unreached state (old cost infinite) stays unreached whatever is added, so its label is
// not looked up: most states of a node just entered are unreached, and a long name list enters
// thousands of nodes at once.
inline std::uint32_t costThrough(std::uint32_t old, std::int32_t label, std::int32_t transition,
                                 const std::uint32_t* scores, std::uint32_t labelCount, std::uint32_t unranked) {
  if (old >= kEseInfinity) return kEseInfinity;
  const auto l = static_cast<std::uint32_t>(label);
  return eseCostAdd(eseCostAdd(l < labelCount ? scores[l] : unranked, static_cast<std::uint32_t>(transition)), old);
}

}  // namespace

void EseRecoDecoder::passStates(std::int32_t index) {
  const EseDecoderVocab& v = vocabs_[static_cast<std::size_t>(index)];
  const VocabRecord* r = record(index);
  const NetState* const st = r->states.data();
  Slot* const slots = slots_.data() + v.slotBase;
  std::uint8_t* f = flags_.data() + v.flagBase;
  const std::int32_t o = v.parity, w = 1 - v.parity;
  const std::uint32_t limit = eseCostAdd(prevBest_, static_cast<std::uint32_t>(beam_));
  // Kept in locals, so that the sweeps below read them from registers, not through `this`.
  const std::uint32_t* const scores = scores_.data();
  const auto labelCount = static_cast<std::uint32_t>(labels_);
  const std::uint32_t unranked = rankScores_[kUnrankedEntry];
  std::uint32_t frameBest = curBest_;
  for (std::int32_t n = v.imageFlag ? 0 : 2; n < r->nodeCount; ++n) {
    if (!(f[n] & kNodeActive)) continue;
    const NetNode& node = r->nodes[static_cast<std::size_t>(n)];
    if (node.first == node.end) continue;
    const std::int32_t first = node.first, join = node.join, end = node.end;
    std::uint32_t best = kEseInfinity;
    auto stay = [=](std::int32_t s) {
      return costThrough(slots[s].score[o], st[s].label, st[s].selfCost, scores, labelCount, unranked);
    };
    auto forward = [=](std::int32_t s) {
      return costThrough(slots[s].score[o], st[s].label, st[s].forwardCost, scores, labelCount, unranked);
    };
    auto take = [=, &best](std::int32_t s, std::uint32_t score, std::int32_t back) {
      slots[s].score[w] = score;
      slots[s].back[w] = back;
      best = std::min(best, score);
    };
    // States from `high` down to `low` + 1, each reached from the one before it or staying; a tie
    // keeps the stay.
    auto steps = [=, &best](std::int32_t high, std::int32_t low) {
      std::uint32_t lowest = best;
      for (std::int32_t s = high; s > low; --s) {
        const std::uint32_t from = forward(s - 1), here = stay(s);
        const bool moved = from < here;
        const std::uint32_t score = moved ? from : here;
        slots[s].score[w] = score;
        slots[s].back[w] = slots[moved ? s - 1 : s].back[o];
        lowest = std::min(lowest, score);
      }
      best = lowest;
    };
    std::int32_t top = end - 1;
    if (join != end) {
      steps(end - 1, join);
      // The join state is entered from the end of the start chain or of any alternative.
      std::uint32_t entry = kEseInfinity;
      std::int32_t entryBack = -1;
      for (std::int32_t k = first + 5; k < join; k += 3) {
        const std::uint32_t c = forward(k);
        if (c < entry) {
          entry = c;
          entryBack = slots[k].back[o];
        }
      }
      const std::uint32_t here = stay(join);
      if (entry < here) take(join, entry, entryBack);
      else take(join, here, slots[join].back[o]);
      top = join - 1;
    }
    // Alternatives are entered only through arcs, at their first state.
    for (std::int32_t t = top - 2; t + 2 > first + 5; t -= 3) {
      steps(t + 2, t);
      take(t, stay(t), slots[t].back[o]);
    }
    steps(first + 5, first);
    take(first, stay(first), slots[first].back[o]);
    frameBest = std::min(frameBest, best);
    if (best > limit) f[n] = static_cast<std::uint8_t>((f[n] & ~(kNodeActive | kNodeEntered)) | kNodePruned);
  }
  curBest_ = frameBest;
}

std::int32_t EseRecoDecoder::historyEntry(std::int32_t index, std::int32_t back, std::int32_t node) {
  EseDecoderVocab& v = vocabs_[static_cast<std::size_t>(index)];
  const std::int32_t bucket = nbest_ ? frames_ >> 2 : back < 0 ? 0 : (back >> 16) + 1;
  const std::int32_t number = v.imageFlag ? node : node + static_cast<std::int32_t>(kExtensionWordBase);
  const std::int32_t h = v.history ? v.history->findOrMake(bucket, back, number) : ESE_NO_MEMORY;
  if (h < 0) broadcastError(ESE_NO_MEMORY);
  return h;
}

std::int32_t EseRecoDecoder::passExits(std::int32_t index) {
  EseDecoderVocab& v = vocabs_[static_cast<std::size_t>(index)];
  const VocabRecord* r = record(index);
  const NetState* st = r->states.data();
  const Slot* slots = slots_.data() + v.slotBase;
  const std::uint8_t* f = flags_.data() + v.flagBase;
  const std::int32_t o = v.parity;
  const std::uint32_t limit = eseCostAdd(prevBest_, static_cast<std::uint32_t>(beam_));
  for (std::int32_t n = v.imageFlag ? 0 : 2; n < r->nodeCount; ++n) {
    if ((f[n] & (kNodeActive | kNodeLeavable)) != (kNodeActive | kNodeLeavable)) continue;
    const NetNode& node = r->nodes[static_cast<std::size_t>(n)];
    std::int32_t x = node.end - 1;
    if (node.join == node.end) {
      // A one-phone word leaves from the best end of its alternatives.
      x = node.first + 5;
      std::uint32_t value = eseCostAdd(labelScore(st[x].label), slots[x].score[o]);
      for (std::int32_t k = node.first + 8; k < node.end; k += 3) {
        const std::uint32_t c = eseCostAdd(labelScore(st[k].label), slots[k].score[o]);
        if (c < value) {
          value = c;
          x = k;
        }
      }
    }
    const std::uint32_t exitCost = slots[x].score[o];
    if (exitCost > limit) continue;
    std::int32_t back = slots[x].back[o];
    std::int32_t entry = -1;
    if (f[n] & kNodeWord) {
      entry = historyEntry(index, back, n);
      if (entry < 0) return entry;
      back = entry;
    }
    const std::uint32_t leave = eseCostAdd(labelScore(st[x].label), exitCost);
    if (std::int32_t rc = followArcs(index, node, leave, back, entry); rc < 0) return rc;
  }
  return 0;
}

std::int32_t EseRecoDecoder::passNullNodes(std::int32_t index) {
  const VocabRecord* r = record(index);
  const std::uint32_t limit = eseCostAdd(prevBest_, static_cast<std::uint32_t>(beam_));
  for (std::int32_t n = vocabs_[static_cast<std::size_t>(index)].imageFlag ? 0 : 2; n < r->nodeCount; ++n) {
    // Null nodes entered by an earlier one in this pass are handled when the pass reaches them.
    const EseDecoderVocab& v = vocabs_[static_cast<std::size_t>(index)];
    const NetNode& node = r->nodes[static_cast<std::size_t>(n)];
    if (node.first != node.end || !(flags_[static_cast<std::size_t>(v.flagBase + n)] & kNodeEntered)) continue;
    const Slot& s = slots_[static_cast<std::size_t>(v.slotBase + node.first)];
    const std::int32_t w = 1 - v.parity;
    const std::uint32_t score = s.score[w];
    if (score > limit) continue;
    std::int32_t back = s.back[w];
    std::int32_t entry = -1;
    if (flags_[static_cast<std::size_t>(v.flagBase + n)] & kNodeWord) {
      entry = historyEntry(index, back, n);
      if (entry < 0) return entry;
      back = entry;
    }
    if (std::int32_t rc = followArcs(index, node, score, back, entry); rc < 0) return rc;
  }
  return 0;
}

std::int32_t EseRecoDecoder::followArcs(std::int32_t index, const NetNode& node, std::uint32_t leave, std::int32_t back,
                                        std::int32_t entry) {
  const VocabRecord* r = record(index);
  if (node.arcList < 0) return 0;
  const NetArcList& list = r->arcLists[static_cast<std::size_t>(node.arcList)];
  for (std::int32_t k = 0; k < list.count; ++k) {
    const NetArc& arc = r->arcs[static_cast<std::size_t>(list.first + k)];
    std::int32_t target = arc.target, offset = arc.offset, into = index;
    if (target == -1) continue;
    if (target <= -2) {
      // A connection: the node of the partner network it names.
      const std::int32_t c = -2 - target;
      const ExtensionDescriptor* ext = r->ext.get();
      if (!ext || c >= ext->connections || r->partner < 0 || r->partner >= static_cast<std::int32_t>(vocabs_.size())) {
        broadcastError(ESE_BAD_VOCAB_DATA);
        return ESE_BAD_VOCAB_DATA;
      }
      into = r->partner;
      EseDecoderVocab& partner = vocabs_[static_cast<std::size_t>(into)];
      // Arcs into a list that has no network yet stay dead.
      if (!partner.installed) continue;
      target = ext->table[static_cast<std::size_t>(4 * c + 3)];
      if (r->imageFlag) offset = 0;
      const VocabRecord* pr = record(into);
      if (target < 0 || target >= pr->nodeCount) {
        broadcastError(ESE_BAD_VOCAB_DATA);
        return ESE_BAD_VOCAB_DATA;
      }
      // A null node is entered at its one slot, whatever the offset.
      const NetNode& tn = pr->nodes[static_cast<std::size_t>(target)];
      if (tn.first == tn.end) offset = 0;
      if (tn.first < 0 || offset >= std::max(tn.end - tn.first, 1)) {
        broadcastError(ESE_BAD_VOCAB_DATA);
        return ESE_BAD_VOCAB_DATA;
      }
      partner.enabled = 1;
    }
    EseDecoderVocab& tv = vocabs_[static_cast<std::size_t>(into)];
    const NetNode& t = record(into)->nodes[static_cast<std::size_t>(target)];
    Slot& s = slots_[static_cast<std::size_t>(tv.slotBase + t.first + offset)];
    const std::int32_t w = 1 - tv.parity;
    const std::uint32_t score = eseCostAdd(static_cast<std::uint32_t>(arc.cost), leave);
    if (score < s.score[w]) {
      s.score[w] = score;
      s.back[w] = back;
      std::uint8_t& tf = flags_[static_cast<std::size_t>(tv.flagBase + target)];
      tf = static_cast<std::uint8_t>((tf & ~kNodePruned) | kNodeEntered);
    }
    curBest_ = std::min(curBest_, s.score[w]);
    if (nbest_ && entry >= 0) {
      EseWordHistory::Entry* e = vocabs_[static_cast<std::size_t>(index)].history->at(entry);
      if (e) e->best = std::min(e->best, score);
    }
  }
  return 0;
}
