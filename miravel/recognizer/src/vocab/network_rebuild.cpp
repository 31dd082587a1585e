// Rebuilding an extension list's search network from its pronunciations and the connection
// points its base vocabulary declares.
//
// The model block supplies: the lead-in phone (its silence phone), the default context phone
// (its boundary phone), the absent-phone value (the 16-bit value at 0x1c), the context flag
// (the count at 0x24; non-zero: conversions run without a left context) and the transition
// costs of every label. Every phone must convert into three states.
#include <algorithm>
#include <array>
#include <new>
#include <unordered_set>

#include "vocab/vocab.h"

namespace {

constexpr std::int32_t kStatesPerPhone = 3;
constexpr std::int32_t kStartChain = 6;
constexpr std::int32_t kListArcCost = 10000;

using Triple = std::array<std::int32_t, 3>;

// Index of the alternative equal to t, adding it when new.
std::int32_t alternative(std::vector<Triple>& alts, const Triple& t) {
  for (std::size_t i = 0; i < alts.size(); ++i)
    if (alts[i] == t) return static_cast<std::int32_t>(i);
  alts.push_back(t);
  return static_cast<std::int32_t>(alts.size()) - 1;
}

// Leaves the list without a network.
void clearNetwork(VocabRecord& list) {
  ExtensionDescriptor& d = *list.ext;
  list.nodes.clear();
  list.states.clear();
  list.arcLists.clear();
  list.arcs.clear();
  list.annotations.clear();
  list.nodeFlags.clear();
  list.nodeCount = list.stateCount = list.arcListCount = list.arcCount = 0;
  std::fill(d.table.begin(), d.table.end(), 0);
  d.firstEntry = d.firstExit = 0;
}

// One rebuild. Nodes 0 and 1 are never searched; the list's words follow from node 2, then
// its exits, then its entries. A step that can fail answers 0 or a negative engine code.
class ListNetwork {
 public:
  ListNetwork(const ExtensionDescriptor& d, const VocabRecord& base, const EseModelView& view, EsePhoneConverter& conv)
      : d_(d),
        base_(base),
        view_(view),
        conv_(conv),
        work_(static_cast<std::size_t>(kStatesPerPhone) * (kEseMaxPhones + 2)),
        chain_(d.chain->chain),
        leadIn_(view.silencePhone()),
        absent_(view.value1c()),
        words_(static_cast<std::int32_t>(chain_.size())),
        exits_(d.exits()),
        entries_(d.connections - exits_),
        firstExit_(2 + words_),
        firstEntry_(2 + words_ + exits_),
        nodeCount_(firstEntry_ + entries_) {}

  std::int32_t words() const { return words_; }

  std::int32_t build() {
    if (nodeCount_ > 0x7FFF) return ESE_BAD_VOCAB_DATA;
    nodes_.assign(static_cast<std::size_t>(nodeCount_), NetNode{-1, -1, -2, -1});
    arcs_.resize(static_cast<std::size_t>(nodeCount_));
    annotations_.assign(static_cast<std::size_t>(nodeCount_), -1);
    flags_.assign(static_cast<std::size_t>(nodeCount_), 0);
    entryOffset_.resize(static_cast<std::size_t>(words_));
    std::int32_t rc = addWordNodes();
    if (rc == 0) rc = addExitNodes();
    if (rc != 0) return rc;
    addEntryNodes();
    placeNullNodes();
    gatherArcLists();
    rc = costStates();
    if (rc == 0) makeTableAbsolute();
    return rc;
  }

  // Hands the finished network to the list.
  void install(VocabRecord& list) {
    list.nodes = std::move(nodes_);
    list.states = std::move(netStates_);
    list.arcLists = std::move(lists_);
    list.arcs = std::move(allArcs_);
    list.annotations = std::move(annotations_);
    list.nodeFlags = std::move(flags_);
    list.nodeCount = nodeCount_;
    list.stateCount = static_cast<std::int32_t>(labels_.size());
    list.arcListCount = static_cast<std::int32_t>(list.arcLists.size());
    list.arcCount = static_cast<std::int32_t>(list.arcs.size());
    ExtensionDescriptor& d = *list.ext;
    d.table = std::move(table_);
    d.firstEntry = firstEntry_;
    d.firstExit = firstExit_;
  }

 private:
  // Converts phones with an optional left-context phone (-1: none); labels into out.
  std::int32_t convert(std::int32_t context, const std::vector<std::uint8_t>& phones, std::vector<std::int32_t>& out) {
    conv_.setContext(0, nullptr, 0);
    if (context >= 0 && view_.count24() == 0) {
      const std::uint8_t c = static_cast<std::uint8_t>(context);
      conv_.setContext(-1, &c, 1);
    }
    std::int32_t n = conv_.convert(phones.data(), static_cast<std::int32_t>(phones.size()), work_.data(),
                                   static_cast<std::int32_t>(work_.size()));
    if (n < 0) return n;
    if (n != kStatesPerPhone * static_cast<std::int32_t>(phones.size())) return ESE_BAD_VOCAB_DATA;
    out.assign(work_.begin(), work_.begin() + n);
    return 0;
  }

  // The state offset of the first phone's alternative after `context`, adding the alternative
  // when new; or a negative engine code.
  std::int32_t alternativeOffset(std::int32_t context, const std::vector<std::uint8_t>& phones,
                                 std::vector<Triple>& alts) {
    std::vector<std::int32_t> c;
    const std::int32_t rc = convert(context, phones, c);
    if (rc < 0) return rc;
    return kStartChain + kStatesPerPhone * alternative(alts, {c[0], c[1], c[2]});
  }

  // A node's states begin with its start chain (the first six labels of `chain`: the lead-in and
  // one phone), then the alternatives of that phone after other left contexts; the node joins
  // after them.
  void startNode(NetNode& n, const std::vector<std::int32_t>& chain, const std::vector<Triple>& alts) {
    n.first = static_cast<std::int32_t>(labels_.size());
    labels_.insert(labels_.end(), chain.begin(), chain.begin() + kStartChain);
    for (const Triple& t : alts) labels_.insert(labels_.end(), t.begin(), t.end());
    n.join = static_cast<std::int32_t>(labels_.size());
  }

  std::int32_t conn(std::int32_t k, int word) const {
    return d_.imageConnections[static_cast<std::size_t>(4 * k + word)];
  }
  std::int32_t ctx(std::int32_t k, int b) const {
    return static_cast<std::int32_t>(d_.contexts[static_cast<std::size_t>(4 * k + b)]);
  }
  // The left context of an entry: byte 1, else byte 0, else the default context phone.
  std::int32_t entryContext(std::int32_t k) const {
    if (ctx(k, 1) != absent_) return ctx(k, 1);
    if (ctx(k, 0) != absent_) return ctx(k, 0);
    return static_cast<std::int32_t>(view_.boundaryPhone());
  }

  // Word nodes: the lead-in and the word, with one alternative of its first phone per distinct
  // entry context.
  std::int32_t addWordNodes() {
    for (std::int32_t i = 0; i < words_; ++i) {
      const BaseformEntry& e = chain_[static_cast<std::size_t>(i)];
      std::vector<std::uint8_t> withLeadIn;
      withLeadIn.reserve(e.phones.size() + 1);
      withLeadIn.push_back(static_cast<std::uint8_t>(leadIn_));
      withLeadIn.insert(withLeadIn.end(), e.phones.begin(), e.phones.end());
      std::int32_t rc = convert(leadIn_, withLeadIn, scratch_);
      if (rc < 0) return rc;
      std::vector<Triple> alts;
      for (std::int32_t k = 0; k < entries_; ++k) {
        const std::int32_t offset = alternativeOffset(entryContext(k), e.phones, alts);
        if (offset < 0) return offset;
        entryOffset_[static_cast<std::size_t>(i)].push_back(offset);
      }
      NetNode& n = nodes_[static_cast<std::size_t>(2 + i)];
      startNode(n, scratch_, alts);
      labels_.insert(labels_.end(), scratch_.begin() + kStartChain, scratch_.end());
      n.end = static_cast<std::int32_t>(labels_.size());
      annotations_[static_cast<std::size_t>(2 + i)] = e.word;
      flags_[static_cast<std::size_t>(2 + i)] = kNetWordNode;
    }
    return 0;
  }

  // Exit nodes: an exit to node 1 is a null node every word reaches at no cost, leaving through
  // its connection at two offsets; any other models the lead-in and the exit's context phones,
  // with one alternative of the first of them per distinct last phone of a word, and enters its
  // base node at that node's join.
  std::int32_t addExitNodes() {
    for (std::int32_t j = 0; j < exits_; ++j) {
      const std::int32_t k = entries_ + j;  // index among all connection records
      const std::int32_t node = firstExit_ + j;
      const std::int32_t target = conn(k, 3);
      const auto baseArc = static_cast<std::int16_t>(-2 - k);
      NetNode& n = nodes_[static_cast<std::size_t>(node)];
      if (target == 1) {
        nullNodes_.push_back(node);
        for (std::int32_t i = 0; i < words_; ++i)
          arcs_[static_cast<std::size_t>(2 + i)].push_back({static_cast<std::int16_t>(node), 0, 0});
        arcs_[static_cast<std::size_t>(node)].push_back(
            {baseArc, static_cast<std::int16_t>(kStartChain), kListArcCost});
        arcs_[static_cast<std::size_t>(node)].push_back({baseArc, 0, kListArcCost});
        continue;
      }
      if (target < 0 || target >= base_.nodeCount) return ESE_BAD_VOCAB_DATA;
      std::vector<std::uint8_t> chainPhones = {static_cast<std::uint8_t>(leadIn_),
                                               static_cast<std::uint8_t>(ctx(k, 0))};
      if (ctx(k, 1) != absent_) chainPhones.push_back(static_cast<std::uint8_t>(ctx(k, 1)));
      std::int32_t rc = convert(leadIn_, chainPhones, scratch_);
      if (rc < 0) return rc;
      std::int32_t forward = 0;
      if (scratch_.size() >= 7) {
        rc = view_.transitionCosts(scratch_[5], nullptr, &forward);
        if (rc < 0) return rc;
      }
      std::vector<Triple> alts;
      std::vector<std::int32_t> offsets;
      for (std::int32_t i = 0; i < words_; ++i) {
        const BaseformEntry& e = chain_[static_cast<std::size_t>(i)];
        const std::int32_t offset = alternativeOffset(e.phones.back(), {static_cast<std::uint8_t>(ctx(k, 0))}, alts);
        if (offset < 0) return offset;
        offsets.push_back(offset);
      }
      startNode(n, scratch_, alts);
      n.end = n.join;
      for (std::int32_t i = 0; i < words_; ++i) {
        auto& a = arcs_[static_cast<std::size_t>(2 + i)];
        a.push_back({static_cast<std::int16_t>(node), 0, kListArcCost});
        a.push_back({static_cast<std::int16_t>(node), static_cast<std::int16_t>(offsets[static_cast<std::size_t>(i)]),
                     kListArcCost});
      }
      const NetNode& b = base_.nodes[static_cast<std::size_t>(target)];
      arcs_[static_cast<std::size_t>(node)].push_back({baseArc, static_cast<std::int16_t>(b.join - b.first), forward});
    }
    return 0;
  }

  // Entry nodes: null nodes leading into every word, at its start or at its entry's alternative.
  void addEntryNodes() {
    for (std::int32_t k = 0; k < entries_; ++k) {
      const std::int32_t node = firstEntry_ + k;
      nullNodes_.push_back(node);
      for (std::int32_t i = 0; i < words_; ++i) {
        auto& a = arcs_[static_cast<std::size_t>(node)];
        a.push_back({static_cast<std::int16_t>(2 + i), 0, kListArcCost});
        a.push_back({static_cast<std::int16_t>(2 + i),
                     static_cast<std::int16_t>(entryOffset_[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)]),
                     kListArcCost});
      }
    }
  }

  // Null nodes take score slots after the states.
  void placeNullNodes() {
    const std::int32_t stateCount = static_cast<std::int32_t>(labels_.size());
    for (std::size_t i = 0; i < nullNodes_.size(); ++i) {
      NetNode& n = nodes_[static_cast<std::size_t>(nullNodes_[i])];
      n.first = n.join = n.end = stateCount + static_cast<std::int32_t>(i);
    }
  }

  // Arc lists; duplicate arcs of a word node go. An entry node has two arcs for every word: each arc
  // is looked up among those kept, not compared with every one of them.
  void gatherArcLists() {
    std::unordered_set<std::uint32_t> seen;
    for (std::int32_t i = 0; i < nodeCount_; ++i) {
      auto& a = arcs_[static_cast<std::size_t>(i)];
      if (a.empty()) continue;
      std::vector<NetArc> kept;
      seen.clear();
      for (const NetArc& arc : a)
        if (seen.insert((std::uint32_t(std::uint16_t(arc.target)) << 16) | std::uint16_t(arc.offset)).second)
          kept.push_back(arc);
      nodes_[static_cast<std::size_t>(i)].arcList = static_cast<std::int32_t>(lists_.size());
      lists_.push_back({static_cast<std::int32_t>(kept.size()), static_cast<std::int32_t>(allArcs_.size())});
      allArcs_.insert(allArcs_.end(), kept.begin(), kept.end());
    }
  }

  // Every state with the self-loop and forward costs of its label's transition class.
  std::int32_t costStates() {
    netStates_.reserve(labels_.size());
    for (std::int32_t label : labels_) {
      NetState s{label, 0, 0};
      std::int32_t rc = view_.transitionCosts(label, &s.selfCost, &s.forwardCost);
      if (rc < 0) return rc;
      netStates_.push_back(s);
    }
    return 0;
  }

  // The connection table with its node numbers made absolute.
  void makeTableAbsolute() {
    table_ = d_.imageConnections;
    for (std::int32_t k = 0; k < d_.connections; ++k) {
      if (k < entries_) table_[static_cast<std::size_t>(4 * k + 3)] += firstEntry_;
      else table_[static_cast<std::size_t>(4 * k + 1)] += firstExit_;
    }
  }

  const ExtensionDescriptor& d_;
  const VocabRecord& base_;
  const EseModelView& view_;
  EsePhoneConverter& conv_;
  std::vector<std::uint16_t> work_;  // the converter's output
  const std::vector<BaseformEntry>& chain_;
  const std::int32_t leadIn_, absent_;
  const std::int32_t words_, exits_, entries_;
  const std::int32_t firstExit_, firstEntry_, nodeCount_;

  std::vector<NetNode> nodes_;
  std::vector<std::vector<NetArc>> arcs_;  // per node, before duplicates go
  std::vector<std::int32_t> annotations_;
  std::vector<std::uint8_t> flags_;
  std::vector<std::int32_t> nullNodes_;
  std::vector<std::int32_t> labels_;                    // labels of every state in order
  std::vector<std::vector<std::int32_t>> entryOffset_;  // per word, per entry
  std::vector<std::int32_t> scratch_;                   // the labels of the chain being placed

  std::vector<NetArcList> lists_;
  std::vector<NetArc> allArcs_;
  std::vector<NetState> netStates_;
  std::vector<std::int32_t> table_;
};

}  // namespace

// Replaces the list record's network; 0, -10 or -20 (the record is then left without a network).
std::int32_t eseRebuildList(VocabRecord& list, const VocabRecord& base, const EseModelView& view,
                            EsePhoneConverter& conv) {
  std::int32_t rc;
  try {
    ListNetwork net(*list.ext, base, view, conv);
    // A list without words has no network.
    rc = net.words() == 0 ? 0 : net.build();
    if (rc == 0 && net.words() > 0) {
      net.install(list);
      return 0;
    }
  } catch (const std::bad_alloc&) {
    rc = ESE_NO_MEMORY;
  }
  clearNetwork(list);
  return rc;
}
