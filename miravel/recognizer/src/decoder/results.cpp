// Decoder results: the best path into an end node traced back into a phrase, its acceptance
// against the garbage loop's threshold, the grammar's predecessor tables and the N-best list,
// found best first backwards through the word history.
#include <algorithm>
#include <cstring>
#include <new>

#include "decoder/decoder.h"
#include "miravel/recognizer/layout.h"

using miravel::recognizer::layout::kExtensionWordBase;

namespace {

// Nodes 0 and 1 of a network are its start and its end. The walk over an extension list below
// begins at node 2, as the search passes do.
constexpr std::int32_t kEndNode = 1;
// The history numbers a list's nodes from this base upwards, so one comparison tells a list word
// from a word of the image vocabulary, and subtracting the base gives back the node.
constexpr std::int32_t kListBase = static_cast<std::int32_t>(kExtensionWordBase);
// Hypotheses one N-best search may make before it stops with what it has stored: the history is
// a graph in which a search could otherwise go round for ever.
constexpr std::size_t kMaxHypotheses = 200000;

// Packs the node into the low 16 bits and the vocabulary into the high 16: node 5 of vocabulary 2
// becomes 0x00020005. The casts to 16 bits stop a negative or wide value from spilling into the
// other half.
std::uint32_t phraseWord(std::int32_t node, std::int32_t vocab) {
  return static_cast<std::uint16_t>(node) | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(vocab)) << 16);
}

}  // namespace

// Scans the end nodes of the image vocabularies in [from, to) and returns the history index of the
// cheapest path, with its vocabulary in `rec`. If no end was reached it returns -1, `rec` is -1
// and `cost` is infinite. finalResult passes the whole range, computeNBest one vocabulary at a
// time.
std::int32_t EseRecoDecoder::bestFinal(std::int32_t from, std::int32_t to, std::int32_t* rec,
                                       std::uint32_t* cost) const {
  std::uint32_t best = kEseInfinity;
  std::int32_t back = -1;
  *rec = -1;
  for (std::int32_t i = std::max(from, 0); i < to && i < static_cast<std::int32_t>(vocabs_.size()); ++i) {
    const EseDecoderVocab& v = vocabs_[static_cast<std::size_t>(i)];
    const VocabRecord* r = record(i);
    if (!v.imageFlag || !v.installed || !v.enabled || !r || r->nodeCount <= kEndNode) continue;
    const NetNode& end = r->nodes[kEndNode];
    // An end node without states still owns one slot, so its empty range is widened to that slot.
    const std::int32_t last = end.first == end.end ? end.first + 1 : end.end;
    for (std::int32_t s = end.first; s < last; ++s) {
      const Slot& slot = slots_[static_cast<std::size_t>(v.slotBase + s)];
      // The first of equal states wins.
      if (slot.back[v.parity] >= 0 && slot.score[v.parity] < best) {
        best = slot.score[v.parity];
        back = slot.back[v.parity];
        *rec = i;
      }
    }
  }
  *cost = best;
  return back;
}

// Returns the number of phrase words if the result is accepted, 0 if there is no speech frame, no
// path or a rejection, and a negative code when memory runs out. A rejected phrase stays in words_
// with its set and vocabulary; only the return value and resultAccepted_ tell it apart.
std::int32_t EseRecoDecoder::finalResult() {
  // Frame count and threshold are kept here because computeNBest runs later and has to work with
  // the values of this result.
  framesAtResult_ = frames_;
  lastThreshold_ = rejectionThreshold();
  lastBest_ = prevBest_;
  words_.clear();
  resultAccepted_ = 0;
  resultSet_ = resultVocab_ = 0;
  if (frames_ == 0) return 0;
  std::int32_t rec = -1;
  std::uint32_t cost = 0;
  const std::int32_t back = bestFinal(0, static_cast<std::int32_t>(vocabs_.size()), &rec, &cost);
  if (rec < 0 || back < 0) return 0;
  const EseDecoderVocab& v = vocabs_[static_cast<std::size_t>(rec)];
  const VocabRecord* r = record(rec);
  const VocabRecord* list = r->extension >= 0 ? record(r->extension) : nullptr;
  resultSet_ = v.set;
  resultVocab_ = v.vocabId;
  try {
    const std::int32_t limit = v.history->size();
    std::int32_t steps = 0;
    // Each entry points to the word before it, and at() gives null for the -1 before the first
    // one, which ends the walk. The step count bounds it by the number of entries held. Nodes 0
    // and 1 are passed over, as they are no words of the phrase.
    for (const EseWordHistory::Entry* e = v.history->at(back); e && steps <= limit; e = v.history->at(e->back), ++steps)
      if (e->node > kEndNode)
        words_.push_back(phraseWord(e->node, e->node >= kListBase && list ? list->vocabId : v.vocabId));
  } catch (const std::bad_alloc&) {
    words_.clear();
    return ESE_NO_MEMORY;
  }
  std::reverse(words_.begin(), words_.end());
  // What is compared is the best cost of the last frame over all states, not the cost of the end
  // path found above. At level 0 the threshold is infinite, so every path found is accepted.
  resultAccepted_ = prevBest_ <= lastThreshold_ ? 1 : 0;
  return resultAccepted_ ? static_cast<std::int32_t>(words_.size()) : 0;
}

// ---------------------------------------------------------------------------------------------
// Predecessor tables

void EseRecoDecoder::freePredecessors(std::int32_t index) {
  // The range check also lets buildPredecessors pass -1 for a list that is absent.
  if (index < 0 || index >= static_cast<std::int32_t>(vocabs_.size())) return;
  EseDecoderVocab& v = vocabs_[static_cast<std::size_t>(index)];
  v.predCount = {};
  v.predStart = {};
  v.preds = {};
}

// Fills, for the vocabulary and its list, a table of the words that can come before each node. The
// same walk runs twice, first to count and then to write, so each table is one flat array: node n
// owns predCount[n] numbers in preds from predStart[n] on. computeNBest reads it to step
// backwards.
std::int32_t EseRecoDecoder::buildPredecessors(std::int32_t index) {
  if (index < 0 || index >= static_cast<std::int32_t>(vocabs_.size())) return ESE_MISSING;
  const VocabRecord* base = record(index);
  if (!base) return ESE_MISSING;
  // A list without an installed network is treated as absent; connections into it then resolve to
  // no node, much as followArcs leaves them dead.
  std::int32_t list = base->extension;
  if (list < 0 || list >= static_cast<std::int32_t>(vocabs_.size()) ||
      !vocabs_[static_cast<std::size_t>(list)].installed)
    list = -1;
  const std::int32_t both[2] = {index, list};

  // Where an arc leads: (vocabulary, node), or no node (-1). A connection is taken at any
  // offset; an arc inside the network only at offset 0 on the first step.
  auto resolve = [&](std::int32_t vi, const NetArc& arc, bool firstStep, std::int32_t* into,
                     std::int32_t* node) -> std::int32_t {
    *node = -1;
    const VocabRecord* r = record(vi);
    if (arc.target == -1) return 0;
    if (arc.target >= 0) {
      if (firstStep && arc.offset != 0) return 0;
      if (!firstStep && arc.target == kEndNode && arc.offset != 0) return 0;
      *into = vi;
      *node = arc.target;
      return 0;
    }
    // Targets from -2 down name connections: -2 is connection 0, -5 is connection 3. A connection
    // takes four table values and the last is the node in the partner, so connection 3 reads
    // table[15].
    const std::int32_t c = -2 - arc.target;
    if (!r->ext || c >= r->ext->connections) return ESE_BAD_VOCAB_DATA;
    if (r->partner != both[0] && r->partner != both[1]) return 0;  // the list has no network
    const std::int32_t t = r->ext->table[static_cast<std::size_t>(4 * c + 3)];
    if (t < 0 || t >= record(r->partner)->nodeCount) return ESE_BAD_VOCAB_DATA;
    if (!firstStep && t == kEndNode && r->imageFlag == 0 && arc.offset != 0) return 0;
    *into = r->partner;
    *node = t;
    return 0;
  };
  // The end node counts although it may record no word, because computeNBest starts its hypotheses
  // there and needs its predecessors.
  auto isWordOrEnd = [&](std::int32_t vi, std::int32_t node) {
    const std::uint8_t f = flags_[static_cast<std::size_t>(vocabs_[static_cast<std::size_t>(vi)].flagBase + node)];
    return (f & (kNodeWord | kNodeEnd)) != 0;
  };
  // Walks every word node n and calls add(vocabulary, node, predecessor number).
  auto walk = [&](auto add) -> std::int32_t {
    for (std::int32_t vi : both) {
      if (vi < 0) continue;
      const VocabRecord* r = record(vi);
      const EseDecoderVocab& v = vocabs_[static_cast<std::size_t>(vi)];
      for (std::int32_t n = v.imageFlag ? 0 : 2; n < r->nodeCount; ++n) {
        if (!(flags_[static_cast<std::size_t>(v.flagBase + n)] & kNodeWord)) continue;
        const NetNode& node = r->nodes[static_cast<std::size_t>(n)];
        if (node.arcList < 0) continue;
        // Must be the same numbering as in historyEntry, since computeNBest compares these numbers
        // directly with the nodes stored in the history.
        const std::int32_t number = v.imageFlag ? n : n + kListBase;
        const NetArcList& arcs = r->arcLists[static_cast<std::size_t>(node.arcList)];
        for (std::int32_t k = 0; k < arcs.count; ++k) {
          std::int32_t uv = vi, u = -1;
          if (std::int32_t rc = resolve(vi, r->arcs[static_cast<std::size_t>(arcs.first + k)], true, &uv, &u))
            return rc;
          if (u < 0) continue;
          if (isWordOrEnd(uv, u)) {
            add(uv, u, number);
            continue;
          }
          // Through a node that records nothing, to what it leads to.
          const VocabRecord* ur = record(uv);
          const NetNode& un = ur->nodes[static_cast<std::size_t>(u)];
          if (un.arcList < 0) continue;
          const NetArcList& next = ur->arcLists[static_cast<std::size_t>(un.arcList)];
          // At most one node that records nothing is crossed: whatever its arcs lead to is added
          // as it is.
          for (std::int32_t j = 0; j < next.count; ++j) {
            std::int32_t wv = uv, w = -1;
            if (std::int32_t rc = resolve(uv, ur->arcs[static_cast<std::size_t>(next.first + j)], false, &wv, &w))
              return rc;
            if (w >= 0) add(wv, w, number);
          }
        }
      }
    }
    return 0;
  };

  try {
    for (std::int32_t vi : both) {
      if (vi < 0) continue;
      EseDecoderVocab& v = vocabs_[static_cast<std::size_t>(vi)];
      const auto nodes = static_cast<std::size_t>(record(vi)->nodeCount);
      v.predCount.assign(nodes, 0);
      v.predStart.assign(nodes, 0);
      v.preds.clear();
    }
    std::int32_t rc = walk([&](std::int32_t vi, std::int32_t node, std::int32_t) {
      ++vocabs_[static_cast<std::size_t>(vi)].predCount[static_cast<std::size_t>(node)];
    });
    // The first pass meets any bad arc before anything is written, so both tables are dropped
    // whole and no half-built one remains.
    if (rc < 0) {
      broadcastError(rc);
      freePredecessors(index);
      freePredecessors(list);
      return rc;
    }
    for (std::int32_t vi : both) {
      if (vi < 0) continue;
      EseDecoderVocab& v = vocabs_[static_cast<std::size_t>(vi)];
      // Counts become start positions: counts 2, 0, 3 give starts 0, 2, 2 and a total of 5. Each
      // count goes back to zero because the second pass uses it as its write position and so
      // restores it.
      std::int32_t sum = 0;
      for (std::size_t n = 0; n < v.predCount.size(); ++n) {
        v.predStart[n] = sum;
        sum += v.predCount[n];
        v.predCount[n] = 0;
      }
      v.preds.assign(static_cast<std::size_t>(sum), 0);
    }
    // This walk repeats the one that has just succeeded on unchanged networks, so its return code
    // needs no test.
    walk([&](std::int32_t vi, std::int32_t node, std::int32_t pred) {
      EseDecoderVocab& v = vocabs_[static_cast<std::size_t>(vi)];
      const auto n = static_cast<std::size_t>(node);
      v.preds[static_cast<std::size_t>(v.predStart[n] + v.predCount[n]++)] = pred;
    });
  } catch (const std::bad_alloc&) {
    freePredecessors(index);
    freePredecessors(list);
    return ESE_NO_MEMORY;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// N-best list

void EseRecoDecoder::freeNBest() {
  // Clearing the flag makes the next getNBest compute again.
  nbestEntries_ = {};
  nbestWords_ = {};
  nbestComputed_ = 0;
}

// A best-first search from the end of the phrase to its start. The forward search left in each
// history entry its best cost on leaving, so a partial path can be scored as a whole phrase and
// complete paths come out roughly cheapest first. It needs the tables of buildPredecessors:
// without them no word can be exchanged for another.
std::int32_t EseRecoDecoder::computeNBest(std::int32_t n) {
  freeNBest();
  // `entry` is a history index, `rec` the vocabulary it is read in, and `from` the hypothesis one
  // word later in the phrase, or -1 at the end.
  struct Hypothesis {
    std::int32_t entry, rec, from;
  };
  struct Item {
    std::uint32_t score;
    std::int32_t hyp;
  };
  try {
    std::vector<Hypothesis> hyps;
    std::vector<Item> open;
    std::vector<std::vector<std::int32_t>> paths;  // history indices of each stored entry
    std::vector<std::int32_t> pathRecs;
    std::vector<std::uint32_t> pathScores;

    // Every enabled image vocabulary's best path into its end node starts one hypothesis.
    const std::int32_t saved = frames_;
    // The end entries belong to the bucket of the result's last frame, and the search may have
    // moved on since.
    frames_ = framesAtResult_;
    std::int32_t bestHyp = -1;
    std::uint32_t bestCost = kEseInfinity;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(vocabs_.size()); ++i) {
      std::int32_t rec = -1;
      std::uint32_t cost = 0;
      const std::int32_t back = bestFinal(i, i + 1, &rec, &cost);
      if (rec < 0 || back < 0) continue;
      EseWordHistory& h = *vocabs_[static_cast<std::size_t>(i)].history;
      // Uses the bucket rule of historyEntry: with N-best on, four frames share a bucket, so frame
      // 42 gives bucket 10. A repeated call for the same result finds the entry it made before.
      const std::int32_t e = h.findOrMake(nbest_ ? frames_ >> 2 : (back >> 16) + 1, back, kEndNode);
      if (e < 0) {
        frames_ = saved;
        return ESE_NO_MEMORY;
      }
      h.at(e)->best = cost;
      // The strict comparison lets the first of equal vocabularies win, as in bestFinal, so this
      // is the path finalResult chose.
      if (bestHyp < 0 || cost < bestCost) {
        bestHyp = static_cast<std::int32_t>(hyps.size());
        bestCost = cost;
      }
      open.push_back({cost, static_cast<std::int32_t>(hyps.size())});
      hyps.push_back({e, i, -1});
    }
    frames_ = saved;
    // No path reached an end. That is a valid, empty list, marked as computed.
    if (bestHyp < 0) {
      nbestComputed_ = 1;
      return 0;
    }
    // The best item stands at the end; equal scores keep their order.
    auto sortOpen = [&] {
      std::stable_sort(open.begin(), open.end(), [](const Item& a, const Item& b) { return a.score > b.score; });
    };
    sortOpen();

    const Hypothesis top = hyps[static_cast<std::size_t>(bestHyp)];
    const EseWordHistory& topHistory = *vocabs_[static_cast<std::size_t>(top.rec)].history;
    std::vector<std::int32_t> oneBest;
    // The one-best path follows the stored back links alone, bounded by the size of the history.
    for (std::int32_t idx = top.entry; idx >= 0 && oneBest.size() <= static_cast<std::size_t>(topHistory.size());) {
      oneBest.push_back(idx);
      idx = topHistory.at(idx)->back;
    }
    std::reverse(oneBest.begin(), oneBest.end());

    auto store = [&](std::vector<std::int32_t> path, std::int32_t rec, std::uint32_t score) {
      if (static_cast<std::int32_t>(paths.size()) >= n) return;
      paths.push_back(std::move(path));
      pathRecs.push_back(rec);
      pathScores.push_back(score);
    };
    // Set until the search itself comes upon the one-best path. That path has to head the list, so
    // if another completes first, the one-best is stored before it and skipped when it turns up
    // later.
    bool armed = true;
    // The limit is tested between expansions, so a single expansion may still go past it.
    while (!open.empty() && static_cast<std::int32_t>(paths.size()) < n && hyps.size() < kMaxHypotheses) {
      // Among equal scores the item added last stands at the end and is taken first, which carries
      // a started path on before older rivals.
      const Item item = open.back();
      open.pop_back();
      // A copy, because hyps grows below and a reference into it could dangle.
      const Hypothesis h = hyps[static_cast<std::size_t>(item.hyp)];
      EseWordHistory& hist = *vocabs_[static_cast<std::size_t>(h.rec)].history;
      const EseWordHistory::Entry* e = hist.at(h.entry);
      if (!e) continue;
      if (e->back == -1) {
        // A complete path, in phrase order from its start.
        std::vector<std::int32_t> path;
        // `from` leads towards the end of the phrase, so the words come out in order and need no
        // reversal.
        for (std::int32_t k = item.hyp; k >= 0; k = hyps[static_cast<std::size_t>(k)].from)
          path.push_back(hyps[static_cast<std::size_t>(k)].entry);
        bool equal = false;
        // Paths are equal if they have the same nodes in the same places, even where the history
        // entries differ.
        if (armed && h.rec == top.rec && path.size() == oneBest.size()) {
          equal = true;
          for (std::size_t k = 0; k < path.size() && equal; ++k)
            equal = path[k] == oneBest[k] || hist.at(path[k])->node == topHistory.at(oneBest[k])->node;
        }
        if (paths.empty()) {
          if (equal) {
            store(std::move(path), h.rec, item.score);
            armed = false;
          } else {
            // With n = 1 the one-best fills the list and store drops the second path.
            store(oneBest, top.rec, bestCost);
            store(std::move(path), h.rec, item.score);
          }
        } else if (equal) {
          armed = false;
        } else {
          store(std::move(path), h.rec, item.score);
        }
        continue;
      }
      // One word further back: every predecessor of this word that left in the bucket of the
      // entry before it.
      const EseWordHistory::Entry* p = hist.at(e->back);
      if (!p) continue;
      // What the path costs after the word before this one. With a score of 900 and 600 for that
      // word, the rest is 300; a rival that left at 650 then makes a phrase of 950. Signed 64 bits
      // hold a negative difference, and the range test below drops sums that do not fit.
      const std::int64_t rest = static_cast<std::int64_t>(item.score) - p->best;
      const bool inList = e->node >= kListBase;
      const EseDecoderVocab* tableOf = &vocabs_[static_cast<std::size_t>(h.rec)];
      if (inList) {
        const std::int32_t l = record(h.rec)->extension;
        tableOf =
            l >= 0 && l < static_cast<std::int32_t>(vocabs_.size()) ? &vocabs_[static_cast<std::size_t>(l)] : nullptr;
      }
      const std::int32_t node = inList ? e->node - kListBase : e->node;
      // An absent list or a table that was not built ends this hypothesis here.
      if (!tableOf || node < 0 || static_cast<std::size_t>(node) >= tableOf->predCount.size()) continue;
      const std::vector<EseWordHistory::Entry>* bucket = hist.bucket(e->back >> 16);
      if (!bucket) continue;
      const auto from = static_cast<std::size_t>(tableOf->predStart[static_cast<std::size_t>(node)]);
      // Each predecessor gives at most one new hypothesis, from the first entry in the bucket that
      // has its number and a usable score.
      for (std::size_t k = 0; k < static_cast<std::size_t>(tableOf->predCount[static_cast<std::size_t>(node)]); ++k) {
        const std::int32_t q = tableOf->preds[from + k];
        for (std::size_t j = 0; j < bucket->size(); ++j) {
          const EseWordHistory::Entry& c = (*bucket)[j];
          const std::int64_t score = c.best + rest;
          if (c.node != q || score < 0 || score >= 0x80000000LL) continue;
          open.push_back({static_cast<std::uint32_t>(score), static_cast<std::int32_t>(hyps.size())});
          // Rebuilds the history index from bucket and position: bucket 10, position 3 gives 10 *
          // 65536 + 3 = 655363.
          hyps.push_back({((e->back >> 16) << 16) | static_cast<std::int32_t>(j), h.rec, item.hyp});
          break;
        }
      }
      sortOpen();
    }

    // The history indices become phrase words.
    nbestWords_.resize(paths.size());
    nbestEntries_.resize(paths.size());
    for (std::size_t k = 0; k < paths.size(); ++k) {
      const EseDecoderVocab& v = vocabs_[static_cast<std::size_t>(pathRecs[k])];
      const VocabRecord* r = record(pathRecs[k]);
      const VocabRecord* list = r->extension >= 0 ? record(r->extension) : nullptr;
      // Unlike finalResult, this keeps the entries of nodes 0 and 1, so the end node appears among
      // the words.
      for (std::int32_t idx : paths[k]) {
        const std::int32_t node = v.history->at(idx)->node;
        nbestWords_[k].push_back(phraseWord(node, node >= kListBase && list ? list->vocabId : v.vocabId));
      }
      nbestEntries_[k] = {
          pathScores[k] <= lastThreshold_ ? 1 : 0, v.set, v.vocabId, 0, static_cast<std::int32_t>(paths[k].size()),
          static_cast<std::int32_t>(pathScores[k])};
    }
  } catch (const std::bad_alloc&) {
    freeNBest();
    return ESE_NO_MEMORY;
  }
  nbestComputed_ = 1;
  return 0;
}

// Meant to be called twice: with a null buffer it puts the bytes needed into `count`, then with a
// buffer it takes `count` as the capacity and returns the number of entries there. Too small a
// buffer gets the needed size again and nothing is written.
std::int32_t EseRecoDecoder::getNBest(std::int32_t size, void* buffer, std::int32_t* count) {
  if (!nbest_) return ESE_NBEST_OFF;
  if (size <= 0) return 0;
  if (!count) return ESE_NULL;
  // The list lives only while its result is being delivered.
  if (!delivering_) return ESE_NO_RESULT;
  // A list made for another size is computed anew. The size is noted only after success, so a
  // failed attempt is never taken for a finished list.
  if (!nbestComputed_ || nbestAsked_ != size) {
    if (std::int32_t rc = computeNBest(size); rc < 0) return rc;
    nbestAsked_ = size;
  }
  std::int64_t words = 0;
  for (const auto& w : nbestWords_) words += static_cast<std::int64_t>(w.size());
  const std::int64_t bytes = static_cast<std::int64_t>(sizeof(EseNBestEntry)) * nbestEntries_.size() + 4 * words;
  if (!buffer) {
    *count = static_cast<std::int32_t>(bytes);
    return 0;
  }
  if (*count < bytes) {
    *count = static_cast<std::int32_t>(bytes);
    return ESE_ANNOT_BUFFER_SMALL;
  }
  auto* out = static_cast<std::uint8_t*>(buffer);
  // All entries come first, then the words of each in turn. Two entries with 3 and 4 words put the
  // words at twice the entry size and 12 bytes after that.
  std::size_t at = sizeof(EseNBestEntry) * nbestEntries_.size();
  for (std::size_t k = 0; k < nbestEntries_.size(); ++k) {
    EseNBestEntry e = nbestEntries_[k];
    // `words` is a byte offset from the start of the buffer, not a pointer. It is set in a copy,
    // so the stored entry stays as it was.
    e.words = static_cast<std::int32_t>(at);
    std::memcpy(out + sizeof(EseNBestEntry) * k, &e, sizeof e);
    std::memcpy(out + at, nbestWords_[k].data(), 4 * nbestWords_[k].size());
    at += 4 * nbestWords_[k].size();
  }
  *count = static_cast<std::int32_t>(nbestEntries_.size());
  return 0;
}
