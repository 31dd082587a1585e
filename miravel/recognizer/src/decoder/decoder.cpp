// The recognition decoder as a module: its block and model, settings, vocabulary records and
// shared slot arrays, and the step that reads one frame and ends utterances.
#include "decoder/decoder.h"

#include <algorithm>
#include <limits>
#include <new>

#include "miravel/recognizer/layout.h"

using namespace miravel::recognizer::layout;

namespace {

EseVocabManager* manager() { return EseVocabManager::instance(); }

// The end node of every network.
constexpr std::int32_t kEndNode = 1;

}  // namespace

EseRecoDecoder::EseRecoDecoder(std::int32_t kind, std::int32_t ownerHandle) : EseRecoDecoderBase(kind, ownerHandle) {
  EseVocabManager::instance();
  // Level and step are still 0 at this point, so a factor of 1 agrees with factorBase_ -
  // factorStep_ * level_ until init() loads the block's own values.
  factorBase_ = 1;
  factor_ = 1;
}

EseRecoDecoder::~EseRecoDecoder() { releaseResources(); }

// ---------------------------------------------------------------------------------------------
// Block and model

std::int32_t EseRecoDecoder::attachModel(const EseBlock& model) {
  if (!model.payload || model.size < kModelHeaderSize) return ESE_NO_RESOURCE;
  const std::uint8_t* p = model.payload;
  const std::int32_t classes = rdI32(p + kMbClasses), labels = rdI32(p + kMbClassLabels);
  const std::uint32_t tableOff = rdU32(p + kMbClassTable), costOff = rdU32(p + kMbClassCosts);
  // Each offset is compared with the size before it is subtracted, so the differences cannot wrap,
  // and the products are taken in 64 bits because labels has no upper bound of its own. With a
  // size of 1000 and a table at 900, 100 bytes remain, which is room for at most 50 two-byte
  // labels.
  if (classes < 0 || classes > 0xFFFF || labels < 0 || tableOff > model.size || costOff > model.size ||
      std::uint64_t(labels) * 2 > model.size - tableOff || std::uint64_t(classes) * 8 > model.size - costOff)
    return ESE_NO_RESOURCE;
  try {
    classOf_.resize(static_cast<std::size_t>(labels));
    for (std::int32_t i = 0; i < labels; ++i) {
      classOf_[i] = rdU16(p + tableOff + 2u * i);
      // Checking each entry here lets classOf_ index the per-class arrays without a further test.
      // With zero classes a single label is enough to refuse the model.
      if (classOf_[i] >= classes) return ESE_NO_RESOURCE;
    }
    // The garbage loop runs over whole phones of three classes.
    classes_ = classes - classes % 3;
    classLabels_ = labels;
    // Costs are kept for the full class count, not the rounded classes_, because a label may still
    // belong to one of the classes left over. With 10 classes, classes_ is 9 while class 9 keeps
    // its two costs.
    classSelf_.resize(static_cast<std::size_t>(classes));
    classFwd_.resize(static_cast<std::size_t>(classes));
    for (std::int32_t c = 0; c < classes; ++c) {
      classSelf_[c] = rdU32(p + costOff + 8u * c);
      classFwd_[c] = rdU32(p + costOff + 8u * c + 4);
    }
    classScore_.assign(static_cast<std::size_t>(classes), 0);
    garbageOld_.assign(static_cast<std::size_t>(classes), kEseInfinity);
    garbageNew_.assign(static_cast<std::size_t>(classes), kEseInfinity);
  } catch (const std::bad_alloc&) {
    return ESE_NO_MEMORY;
  }
  return 0;
}

std::int32_t EseRecoDecoder::init(const EseBlock& b) {
  EseModule::init(b);
  if (!b.payload || b.size < 4 * kDecoderWords) return ESE_NO_RESOURCE;
  auto word = [&](std::uint32_t i) { return rdI32(b.payload + 4 * i); };
  const std::int32_t ranks = word(kDcRanks), labels = word(kDcLabels);
  const std::uint32_t table = static_cast<std::uint32_t>(word(kDcRankTable));
  // The rank table needs the same order of tests as the model's tables: first the offset against
  // the size, then the room behind it.
  if (ranks < 1 || ranks >= static_cast<std::int32_t>(kUnrankedEntry) || labels < 1 || labels > 0xFFFF ||
      table > b.size || std::uint64_t(kRankScoreEntries) * 4 > b.size - table)
    return ESE_NO_RESOURCE;
  try {
    rankScores_.resize(kRankScoreEntries);
    for (std::uint32_t i = 0; i < kRankScoreEntries; ++i) rankScores_[i] = rdU32(b.payload + table + 4 * i);
    frame_.assign(static_cast<std::size_t>(ranks), 0);
    scores_.assign(static_cast<std::size_t>(labels), 0);
  } catch (const std::bad_alloc&) {
    releaseResources();
    return ESE_NO_MEMORY;
  }
  autoEnd_ = word(kDcAutoEnd) != 0 ? 1 : 0;
  beam_ = word(kDcBeam);
  word3_ = word(kDcWord3);
  frameLimit_ = word(kDcFrameLimit);
  ranks_ = ranks;
  labels_ = labels;
  factorBase_ = word(kDcFactor);
  factorStep_ = word(kDcFactorStep);
  nbest_ = 0;
  // The frame counter has to be zero before the level is set below, since setAttr() refuses
  // attribute 21 while decoding() holds.
  reset(true);
  std::int32_t level = word(kDcLevel);
  if (level < 0 || level > 10) level = 0;
  // Going through setAttr() derives factor_ and penalty_ along with the level, so factorBase_ and
  // factorStep_ must be stored by now. The level was forced into 0 to 10 just above, so the range
  // test there cannot reject it.
  setAttr(21, &level);
  return 0;
}

std::int32_t EseRecoDecoder::releaseResources() {
  freeNBest();
  frame_ = {};
  scores_ = {};
  rankScores_ = {};
  classScore_ = {};
  garbageOld_ = {};
  garbageNew_ = {};
  // Slots, flags and the vocabulary records go together, because each record holds offsets into
  // the two arrays.
  slots_ = {};
  flags_ = {};
  vocabs_ = {};
  return 0;
}

std::int32_t EseRecoDecoder::clear(std::int32_t) {
  reset(true);
  return 0;
}

void EseRecoDecoder::reset(bool full) {
  // A zero here makes decoding() false, which reopens the settings and vocabulary calls that are
  // refused during an utterance.
  frames_ = 0;
  nonSpeech_ = 0;
  speechAfterStart_ = 0;
  // With N-best on a result being delivered keeps its history, so that the listener can ask
  // for the list inside its callback.
  if (nbest_ && !full) return;
  freeNBest();
  framesAtResult_ = 0;
  // A base and its extension list share one history, which is then cleared twice; the second time
  // it is already empty.
  for (EseDecoderVocab& v : vocabs_)
    if (v.installed && v.history) v.history->clear();
}

// ---------------------------------------------------------------------------------------------
// Settings

std::int32_t EseRecoDecoder::setAttr(std::int32_t id, const std::int32_t* value) {
  if (!value) return ESE_NULL;
  const std::int32_t v = *value;
  // Attributes 21 and 23 answer the value that was set, the others handled here answer 0, so a
  // caller must take only a negative answer as a failure.
  switch (id) {
    case 21:
      if (v < 0 || v > 10) return ESE_BAD_LEVEL;
      if (decoding()) return ESE_LEVEL_DECODING;
      level_ = v;
      {
        // The block's factor and step are any 32-bit words: the product is taken in 64 bits and
        // clamped, and a negative factor later counts as 0.
        const std::int64_t f = static_cast<std::int64_t>(factorBase_) - static_cast<std::int64_t>(factorStep_) * v;
        // A base of 1000 and a step of 50 give 800 at level 4. A step of 300 gives -200 there,
        // which factor_ keeps as its 32-bit pattern although the field is unsigned.
        factor_ = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::clamp<std::int64_t>(
            f, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max())));
      }
      penalty_ = v == 0 ? 0x1FFFFFFF : 0;
      return v;
    case 22:
      if (decoding()) return ESE_AUTO_END_DECODING;
      if (v != 0 && v != 1) return ESE_BAD_AUTO_END;
      autoEnd_ = v;
      return 0;
    case 23:
      if (decoding()) return ESE_BEAM_DECODING;
      if (v < 100000 || v > 1000000) return ESE_BAD_BEAM;
      beam_ = v;
      return v;
    case 24: {
      if (decoding()) return ESE_NBEST_DECODING;
      const std::int32_t on = v != 0 ? 1 : 0;
      if (on == nbest_) return 0;
      // Predecessor tables are held only while N-best is on. Switching it on builds them for the
      // base records installed at that moment; a vocabulary installed later gets its table at the
      // end of installVocab().
      for (std::int32_t i = 0; i < static_cast<std::int32_t>(vocabs_.size()); ++i) freePredecessors(i);
      nbest_ = on;
      if (on)
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(vocabs_.size()); ++i)
          if (vocabs_[i].installed && vocabs_[i].imageFlag)
            if (std::int32_t rc = buildPredecessors(i); rc < 0) return rc;
      return 0;
    }
    // Unlike the settings above, the frame limit has no decoding() test and can be changed in the
    // middle of an utterance.
    case 25: frameLimit_ = v; return 0;
    default: return EseModule::setAttr(id, value);
  }
}

std::int32_t EseRecoDecoder::queryAttr(std::int32_t id, std::int32_t* out) {
  if (!out) return ESE_NULL;
  switch (id) {
    case 21: *out = level_; return 0;
    case 22: *out = autoEnd_; return 0;
    case 23: *out = beam_; return 0;
    case 24: *out = nbest_; return 0;
    case 25: *out = frameLimit_; return 0;
    case 26:
    case 27:
      // deliver() sets resultMade_ once finalResult() has run without a memory failure; until then
      // neither value is given out.
      if (!resultMade_) return ESE_NO_RESULT;
      *out = static_cast<std::int32_t>(id == 26 ? lastThreshold_ : lastBest_);
      return 0;
    default: return EseModule::queryAttr(id, out);
  }
}

// ---------------------------------------------------------------------------------------------
// Vocabulary records

const VocabRecord* EseRecoDecoder::record(std::int32_t i) const {
  // The index is the same one that is used for vocabs_. Null stands for a record the manager does
  // not hold, and no caller here keeps the pointer beyond its own call.
  const auto& r = manager()->records();
  return i >= 0 && i < static_cast<std::int32_t>(r.size()) ? &r[static_cast<std::size_t>(i)] : nullptr;
}

std::int32_t EseRecoDecoder::findRecord(std::int32_t set, std::int32_t vocab, std::int32_t* index) const {
  EseVocabManager* m = manager();
  if (!m || m->findSet(set) < 0) return ESE_NO_SET;
  const std::int32_t i = m->findVocab(set, vocab);
  if (i < 0) return ESE_NO_VOCAB;
  // The manager may hold a record for which insertVocabSlots() has not yet made a counterpart
  // here. The index is written on success alone, so callers must stop at any non-zero answer.
  if (i >= static_cast<std::int32_t>(vocabs_.size())) return ESE_MISSING;
  *index = i;
  return 0;
}

namespace {

// A network the search can walk: nodes with states have a six-state start and whole phones of
// alternatives, and every arc inside it enters a state its target has.
bool searchable(const VocabRecord& r) {
  // An extension list's nodes 0 and 1 are never searched.
  for (std::size_t i = r.imageFlag ? 0 : 2; i < r.nodes.size(); ++i) {
    const NetNode& n = r.nodes[i];
    if (n.first == n.end) continue;
    // With first at 10, a join at 19 passes, being nine states or three whole phones. A join at 18
    // fails because eight states are not whole phones, and one at 13 fails because the six-state
    // start does not fit.
    if (n.end - n.first < 6 || n.join - n.first < 6 || (n.join - n.first) % 3 != 0) return false;
  }
  for (const NetArc& a : r.arcs) {
    // A negative target names no node of this record, so there is no state count to hold the
    // offset against.
    if (a.target < 0) continue;
    const NetNode& t = r.nodes[static_cast<std::size_t>(a.target)];
    // A null node can be entered at offset 0 alone. A target with nine states accepts offsets 0 to
    // 8.
    if (t.first == t.end ? a.offset != 0 : a.offset >= t.end - t.first) return false;
  }
  return true;
}

}  // namespace

// The index must lie inside vocabs_, which both calls in installVocab() ensure. The record comes
// out installed but disabled, and the slots of all records are laid out afresh, so this must not
// run during an utterance. After a failure the caller has to clear the installed mark and lay the
// slots out again.
std::int32_t EseRecoDecoder::installRecord(std::int32_t index, const std::shared_ptr<EseWordHistory>& history) {
  const VocabRecord* r = record(index);
  if (!r) return ESE_MISSING;
  if (!searchable(*r)) return ESE_BAD_VOCAB_DATA;
  EseDecoderVocab& v = vocabs_[static_cast<std::size_t>(index)];
  v.set = r->set;
  v.vocabId = r->vocabId;
  v.imageFlag = r->imageFlag;
  v.installed = 1;
  v.enabled = 0;
  v.predCount.clear();
  v.predStart.clear();
  v.preds.clear();
  try {
    // A null history means the record gets its own, as a base does; an extension list is handed
    // its base's.
    v.history = history ? history : std::make_shared<EseWordHistory>();
  } catch (const std::bad_alloc&) {
    v.installed = 0;
    return ESE_NO_MEMORY;
  }
  v.history->clear();
  return rebuildSlots();
}

// Packs the installed records one behind the other into the shared arrays. If the first has 30
// states, 2 null nodes and 10 nodes in all, the second starts at slot 32 and flag 10. Every slot
// returns to infinity and every flag to zero, so setUpFlags() has to follow before a search.
std::int32_t EseRecoDecoder::rebuildSlots() {
  std::size_t slots = 0, flags = 0;
  for (std::size_t i = 0; i < vocabs_.size(); ++i) {
    EseDecoderVocab& v = vocabs_[i];
    if (!v.installed) continue;
    const VocabRecord* r = record(static_cast<std::int32_t>(i));
    // Each null node takes one slot of its own on top of the record's states.
    const std::int32_t nulls =
        r ? static_cast<std::int32_t>(
                std::count_if(r->nodes.begin(), r->nodes.end(), [](const NetNode& n) { return n.first == n.end; }))
          : 0;
    v.slotBase = static_cast<std::int32_t>(slots);
    v.slotCount = r ? r->stateCount + nulls : 0;
    v.flagBase = static_cast<std::int32_t>(flags);
    v.parity = 0;
    slots += static_cast<std::size_t>(v.slotCount);
    flags += r ? static_cast<std::size_t>(r->nodeCount) : 0;
  }
  try {
    slots_.assign(slots, Slot{{kEseInfinity, kEseInfinity}, {-1, -1}});
    flags_.assign(flags, 0);
  } catch (const std::bad_alloc&) {
    slots_ = {};
    flags_ = {};
    return ESE_NO_MEMORY;
  }
  return 0;
}

void EseRecoDecoder::setUpFlags() {
  for (std::size_t i = 0; i < vocabs_.size(); ++i) {
    EseDecoderVocab& v = vocabs_[i];
    if (!v.installed) continue;
    const VocabRecord* r = record(static_cast<std::int32_t>(i));
    if (!r) continue;
    std::uint8_t* f = flags_.data() + v.flagBase;
    // The node count stands when no null node is found. Otherwise the loop replaces it with the
    // first null node's index, so with states in nodes 0 to 7 and a null node at 8 the value
    // becomes 8.
    v.nodesWithStates = r->nodeCount;
    bool found = false;
    for (std::int32_t n = v.imageFlag ? 0 : 2; n < r->nodeCount; ++n) {
      const NetNode& node = r->nodes[static_cast<std::size_t>(n)];
      std::uint8_t bits = 0;
      // The two kinds of record mark words differently: a base has a bit in its node flags, a list
      // has an annotation number that is not negative. A list without annotations has no word
      // nodes.
      const bool word = v.imageFlag ? (r->nodeFlags[static_cast<std::size_t>(n)] & kNetWordNode) != 0
                                    : (!r->annotations.empty() && r->annotations[static_cast<std::size_t>(n)] >= 0);
      if (word) bits |= kNodeWord;
      if (node.first != node.end) {
        bits |= kNodeLeavable;
        if (node.join == node.end) bits |= kNodeOnePhone;
      } else if (!found) {
        found = true;
        v.nodesWithStates = n;
      }
      f[n] = bits;
    }
    // Node 0 of a base counts as a word whatever its own flags say, so leaving it is recorded in
    // the history.
    if (v.imageFlag && r->nodeCount > 0) f[0] |= kNodeWord;
    // The end node must not be left, so it loses the leavable bit and keeps the rest: 0xA0, a
    // leavable word node, becomes 0x88. In a list the loop above skips this node, so the end bit
    // is set here.
    if (r->nodeCount > kEndNode) f[kEndNode] = static_cast<std::uint8_t>((f[kEndNode] & ~kNodeLeavable) | kNodeEnd);
  }
}

std::int32_t EseRecoDecoder::installVocab(std::int32_t set, std::int32_t vocab) {
  if (decoding()) return ESE_VOCAB_DECODING;
  std::int32_t i = 0;
  if (std::int32_t rc = findRecord(set, vocab, &i)) return rc;
  EseDecoderVocab& v = vocabs_[static_cast<std::size_t>(i)];
  // Installing twice is an error rather than a silent success; reinstallVocab() therefore
  // uninstalls first.
  if (v.installed) return ESE_ALREADY_INSTALLED;
  const VocabRecord* r = record(i);
  if (!r->imageFlag) return ESE_LIST_RECORD;
  // A list that has never had words installs nothing: the base is searched alone and its arcs
  // into the list stay dead until a commit gives the list a network.
  const VocabRecord* list = r->extension >= 0 ? record(r->extension) : nullptr;
  const bool withList = list && list->nodeCount > 0 && r->extension < static_cast<std::int32_t>(vocabs_.size());
  if (std::int32_t rc = installRecord(i, nullptr); rc < 0) {
    // A failed layout has emptied the shared arrays for everyone. Taking this record out and
    // laying the slots out again gives the other installed vocabularies theirs back, and their
    // flags must be set anew because the layout zeroes them.
    v.installed = 0;
    rebuildSlots();
    setUpFlags();
    return rc;
  }
  if (withList) {
    // The base has to be installed first, because the list takes over its history. With one
    // history for both, a back pointer keeps its meaning when a path crosses from one network into
    // the other.
    std::int32_t rc = installRecord(r->extension, vocabs_[static_cast<std::size_t>(i)].history);
    if (rc < 0) {
      vocabs_[static_cast<std::size_t>(i)].installed = 0;
      vocabs_[static_cast<std::size_t>(r->extension)].installed = 0;
      rebuildSlots();
      setUpFlags();
      return rc;
    }
  }
  setUpFlags();
  if (nbest_) return buildPredecessors(i);
  return 0;
}

std::int32_t EseRecoDecoder::uninstallVocab(std::int32_t set, std::int32_t vocab) {
  if (decoding()) return ESE_VOCAB_DECODING;
  std::int32_t i = 0;
  if (std::int32_t rc = findRecord(set, vocab, &i)) return rc;
  EseDecoderVocab& v = vocabs_[static_cast<std::size_t>(i)];
  if (!v.installed) return ESE_NOT_INSTALLED;
  const VocabRecord* r = record(i);
  freePredecessors(i);
  v.installed = v.enabled = 0;
  // The list may still hold the same history, so its entries are dropped explicitly here; the
  // object itself goes when the last of the two lets go of it.
  if (v.history) v.history->clear();
  v.history.reset();
  if (r && r->extension >= 0 && r->extension < static_cast<std::int32_t>(vocabs_.size())) {
    EseDecoderVocab& l = vocabs_[static_cast<std::size_t>(r->extension)];
    freePredecessors(r->extension);
    l.installed = l.enabled = 0;
    l.history.reset();
  }
  // Closing the gap moves the slot and flag ranges of the installed records behind it, which is
  // why this is refused during an utterance.
  const std::int32_t rc = rebuildSlots();
  setUpFlags();
  return rc;
}

std::int32_t EseRecoDecoder::enableVocab(std::int32_t set, std::int32_t vocab) { return setEnabled(set, vocab, 1); }

std::int32_t EseRecoDecoder::disableVocab(std::int32_t set, std::int32_t vocab) { return setEnabled(set, vocab, 0); }

// Only the base vocabulary's flag changes; its list comes alive when a search crosses into it.
std::int32_t EseRecoDecoder::setEnabled(std::int32_t set, std::int32_t vocab, std::uint8_t on) {
  if (decoding()) return ESE_VOCAB_DECODING;
  std::int32_t i = 0;
  if (std::int32_t rc = findRecord(set, vocab, &i)) return rc;
  EseDecoderVocab& v = vocabs_[static_cast<std::size_t>(i)];
  if (!v.installed) return ESE_NOT_INSTALLED;
  // Asking for the state already held is answered with an error code, so callers that only restore
  // a state must check first, as reinstallVocab() does.
  if (v.enabled == on) return on ? ESE_ALREADY_ENABLED : ESE_NOT_ENABLED;
  v.enabled = on;
  return 0;
}

std::int32_t EseRecoDecoder::isVocabEnabled(std::int32_t set, std::int32_t vocab) {
  EseVocabManager* m = manager();
  const std::int32_t i = m ? m->findVocab(set, vocab) : -1;
  return isVocabSlotEnabled(i);
}

std::int32_t EseRecoDecoder::isVocabSlotEnabled(std::int32_t slot) {
  if (slot < 0 || slot >= static_cast<std::int32_t>(vocabs_.size())) return -1;
  return vocabs_[static_cast<std::size_t>(slot)].installed;
}

// The numbers are record indices of the manager. New entries go to the back of vocabs_, so the two
// stay in step when first equals the present size. Entries start uninstalled and own no slots.
std::int32_t EseRecoDecoder::insertVocabSlots(std::int32_t first, std::int32_t last) {
  if (first < 0 || last < first) return 0;
  try {
    for (std::int32_t i = first; i <= last; ++i) {
      EseDecoderVocab v;
      if (const VocabRecord* r = record(i)) {
        v.set = r->set;
        v.vocabId = r->vocabId;
        v.imageFlag = r->imageFlag;
      }
      vocabs_.push_back(std::move(v));
    }
  } catch (const std::bad_alloc&) {
    return ESE_NO_MEMORY;
  }
  return 0;
}

std::int32_t EseRecoDecoder::removeVocabSlots(std::int32_t first, std::int32_t last) {
  const auto n = static_cast<std::int32_t>(vocabs_.size());
  if (first < 0 || last < first || first >= n) return 0;
  // With five records, removing 3 to 9 drops records 3 and 4.
  last = std::min(last, n - 1);
  bool hadInstalled = false;
  for (std::int32_t i = first; i <= last; ++i)
    hadInstalled = hadInstalled || vocabs_[static_cast<std::size_t>(i)].installed;
  vocabs_.erase(vocabs_.begin() + first, vocabs_.begin() + last + 1);
  if (!hadInstalled) {
    // The slot ranges of the records behind stay where they are.
    return 0;
  }
  // The layout looks records up by their new positions, so the manager must already have dropped
  // its own by the time this runs.
  const std::int32_t rc = rebuildSlots();
  setUpFlags();
  return rc;
}

std::int32_t EseRecoDecoder::reinstallVocab(std::int32_t slot) {
  if (slot < 0 || slot >= static_cast<std::int32_t>(vocabs_.size())) return ESE_MISSING;
  const EseDecoderVocab& v = vocabs_[static_cast<std::size_t>(slot)];
  // Flags and ids are copied out first, because v refers to the live entry and the calls below
  // change it.
  const bool wasEnabled = v.enabled, wasInstalled = v.installed;
  const std::int32_t set = v.set, id = v.vocabId;
  if (wasEnabled)
    if (std::int32_t rc = disableVocab(set, id); rc < 0) return rc;
  if (wasInstalled) {
    // Uninstalling and installing again fetches the manager's present record, with a new layout
    // and an empty history. The first failure is returned and the vocabulary stays in the state
    // reached by then.
    if (std::int32_t rc = uninstallVocab(set, id); rc < 0) return rc;
    if (std::int32_t rc = installVocab(set, id); rc < 0) return rc;
  }
  if (wasEnabled)
    if (std::int32_t rc = enableVocab(set, id); rc < 0) return rc;
  return 0;
}

std::int32_t EseRecoDecoder::historySize(std::int32_t record) const {
  if (record < 0 || record >= static_cast<std::int32_t>(vocabs_.size())) return 0;
  const EseDecoderVocab& v = vocabs_[static_cast<std::size_t>(record)];
  return v.history ? v.history->size() : 0;
}

const EseWordHistory* EseRecoDecoder::history(std::int32_t record) const {
  if (record < 0 || record >= static_cast<std::int32_t>(vocabs_.size())) return nullptr;
  return vocabs_[static_cast<std::size_t>(record)].history.get();
}

std::uint32_t EseRecoDecoder::slotScore(std::int32_t record, std::int32_t slot) const {
  const EseDecoderVocab& v = vocabs_.at(static_cast<std::size_t>(record));
  // The parity picks the pair that holds the last searched frame, since each slot keeps an old and
  // a new one. A position past the arrays throws through at().
  return slots_.at(static_cast<std::size_t>(v.slotBase + slot)).score[v.parity];
}

std::int32_t EseRecoDecoder::slotBack(std::int32_t record, std::int32_t slot) const {
  const EseDecoderVocab& v = vocabs_.at(static_cast<std::size_t>(record));
  return slots_.at(static_cast<std::size_t>(v.slotBase + slot)).back[v.parity];
}

std::uint8_t EseRecoDecoder::nodeFlags(std::int32_t record, std::int32_t node) const {
  const EseDecoderVocab& v = vocabs_.at(static_cast<std::size_t>(record));
  return flags_.at(static_cast<std::size_t>(v.flagBase + node));
}

// ---------------------------------------------------------------------------------------------
// The step

void EseRecoDecoder::deliver() {
  // The result must be worked out before the reset below, which zeroes the frame counter and, with
  // N-best off, clears the histories.
  const std::int32_t rc = finalResult();
  if (rc == ESE_NO_MEMORY) {
    broadcastError(ESE_NO_MEMORY);
    return;
  }
  resultMade_ = 1;
  reset(false);
  // A rejected result that has words still goes to the listeners, marked by resultAccepted_; the
  // error is for a result without words.
  if (words_.empty()) {
    broadcastError(ESE_NO_RESULT_WORDS);
    return;
  }
  // The mark covers just the listeners' callback. They receive a pointer into the decoder's own
  // word vector, not a separate buffer.
  delivering_ = 1;
  broadcastResult(resultAccepted_, resultSet_, resultVocab_, words_.data(), static_cast<std::int32_t>(words_.size()));
  delivering_ = 0;
}

void EseRecoDecoder::endUtterance(std::int32_t service, bool serviceOff) {
  if (frames_ == 0) {
    // After an automatic end the result has gone out already.
    if (!autoEnded_) broadcastError(ESE_NO_RESULT_WORDS);
  } else if (!(autoEnd_ && !speechAfterStart_ && autoEnded_)) {
    // Frames searched after an automatic end give another result only if speechAfterStart_ has
    // left zero since the reset that followed that end. Trailing silence alone therefore does not
    // produce a second result.
    deliver();
  }
  // The flag is cleared only now because both branches above read it. Listeners hear the result or
  // the error first and the end afterwards.
  autoEnded_ = 0;
  reset(true);
  broadcastEnd();
  if (serviceOff) utteranceDone(service);
}

void EseRecoDecoder::onServiceOn(std::int32_t service) {
  EseRecoDecoderBase::onServiceOn(service);
  // An automatic end in an earlier service must not silence the no-words error of this one.
  autoEnded_ = 0;
}

std::int32_t EseRecoDecoder::process() {
  if (paused_) return 0;
  if (!input_ || ranks_ < 1) {
    ready_ = 0;
    return 0;
  }
  std::int32_t flag = 0, value = 0;
  const std::int32_t rc = readInput(ranks_, frame_, &flag, &value);
  if (takeEvent(rc, value)) return 0;
  // Anything but a whole frame of ranks_ labels is dropped, and so is a frame that arrives with no
  // utterance open.
  if (rc != ranks_ || !hasOpenUtterance()) return 0;
  // A negative answer has already been reported to the error listeners by the search, so it is not
  // passed on here.
  const std::int32_t step = searchFrame(frame_.data(), flag);
  if (step == 0 && autoEnd_) {
    deliver();
    // With N-best on, the reset inside deliver() keeps the histories for the listener. The
    // callback is over now, so they are cleared before the next frame starts a new search. The
    // service itself stays open, and autoEnded_ tells endUtterance() that a result has been dealt
    // with.
    reset(true);
    autoEnded_ = 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Maker

std::int32_t eseMakeRecoDecoder(std::int32_t kind, std::int32_t ownerHandle, const EseBlock& block,
                                const EseBlockFinder& finder, EseModule** out) {
  // The model is attached before init() runs, and the module is written to out only when both
  // succeed; otherwise it is deleted and out is left untouched.
  return eseMakeModelledDecoder<EseRecoDecoder>(ESE_RECO_DECODER, kind, ownerHandle, block, finder, out);
}
