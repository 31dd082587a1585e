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

#include "vocab/vocab.h"

namespace {

constexpr std::int32_t kStatesPerPhone = 3;
constexpr std::int32_t kStartChain = 6;
constexpr std::int32_t kListArcCost = 10000;

struct Rebuild {
  const EseModelView& view;
  EsePhoneConverter& conv;
  std::vector<std::uint16_t>& work;

  // Converts phones with an optional left-context phone (-1: none); labels into out.
  std::int32_t convert(std::int32_t context, const std::vector<std::uint8_t>& phones, std::vector<std::int32_t>& out) {
    conv.setContext(0, nullptr, 0);
    if (context >= 0 && view.count24() == 0) {
      const std::uint8_t c = static_cast<std::uint8_t>(context);
      conv.setContext(-1, &c, 1);
    }
    std::int32_t n = conv.convert(phones.data(), static_cast<std::int32_t>(phones.size()), work.data(),
                                  static_cast<std::int32_t>(work.size()));
    if (n < 0) return n;
    if (n != kStatesPerPhone * static_cast<std::int32_t>(phones.size())) return ESE_BAD_VOCAB_DATA;
    out.assign(work.begin(), work.begin() + n);
    return 0;
  }
};

using Triple = std::array<std::int32_t, 3>;

// Index of the alternative equal to t, adding it when new.
std::int32_t alternative(std::vector<Triple>& alts, const Triple& t) {
  for (std::size_t i = 0; i < alts.size(); ++i)
    if (alts[i] == t) return static_cast<std::int32_t>(i);
  alts.push_back(t);
  return static_cast<std::int32_t>(alts.size()) - 1;
}

}  // namespace

// Replaces the list record's network; 0, -10 or -20 (the record is then left without a network).
std::int32_t eseRebuildList(VocabRecord& list, const VocabRecord& base, const EseModelView& view,
                            EsePhoneConverter& conv) {
  ExtensionDescriptor& d = *list.ext;
  auto clear = [&]() {
    list.nodes.clear();
    list.states.clear();
    list.arcLists.clear();
    list.arcs.clear();
    list.annotations.clear();
    list.nodeFlags.clear();
    list.nodeCount = list.stateCount = list.arcListCount = list.arcCount = 0;
    std::fill(d.table.begin(), d.table.end(), 0);
    d.firstEntry = d.firstExit = 0;
  };
  try {
    std::vector<std::uint16_t> work(static_cast<std::size_t>(kStatesPerPhone) * (kEseMaxPhones + 2));
    Rebuild rb{view, conv, work};
    const std::int32_t leadIn = view.silencePhone();
    const std::int32_t absent = view.value1c();
    const std::vector<BaseformEntry>& chain = d.chain->chain;
    const std::int32_t w = static_cast<std::int32_t>(chain.size());
    const std::int32_t q = d.connections;
    const std::int32_t x = d.exits();
    const std::int32_t entries = q - x;
    const std::int32_t firstExit = 2 + w, firstEntry = 2 + w + x;
    const std::int32_t nodeCount = firstEntry + entries;
    if (w == 0 || nodeCount > 0x7FFF) {
      clear();
      return w == 0 ? 0 : ESE_BAD_VOCAB_DATA;
    }
    auto conn = [&](std::int32_t k, int word) { return d.imageConnections[static_cast<std::size_t>(4 * k + word)]; };
    auto ctx = [&](std::int32_t k, int b) {
      return static_cast<std::int32_t>(d.contexts[static_cast<std::size_t>(4 * k + b)]);
    };
    // The left context of an entry: byte 1, else byte 0, else the default context phone.
    auto entryContext = [&](std::int32_t k) {
      if (ctx(k, 1) != absent) return ctx(k, 1);
      if (ctx(k, 0) != absent) return ctx(k, 0);
      return static_cast<std::int32_t>(view.boundaryPhone());
    };

    std::vector<NetNode> nodes(static_cast<std::size_t>(nodeCount), NetNode{-1, -1, -2, -1});
    std::vector<std::int32_t> labels;
    std::vector<std::vector<NetArc>> arcs(static_cast<std::size_t>(nodeCount));
    std::vector<std::int32_t> annotations(static_cast<std::size_t>(nodeCount), -1);
    std::vector<std::uint8_t> flags(static_cast<std::size_t>(nodeCount), 0);
    std::vector<std::int32_t> nullNodes;
    std::vector<std::int32_t> states;  // labels of every state in order
    std::vector<std::vector<std::int32_t>> entryOffset(static_cast<std::size_t>(w));
    std::vector<std::int32_t> conv1;

    // Word nodes.
    for (std::int32_t i = 0; i < w; ++i) {
      const BaseformEntry& e = chain[static_cast<std::size_t>(i)];
      std::vector<std::uint8_t> withLeadIn;
      withLeadIn.reserve(e.phones.size() + 1);
      withLeadIn.push_back(static_cast<std::uint8_t>(leadIn));
      withLeadIn.insert(withLeadIn.end(), e.phones.begin(), e.phones.end());
      std::int32_t rc = rb.convert(leadIn, withLeadIn, conv1);
      if (rc < 0) {
        clear();
        return rc;
      }
      std::vector<Triple> alts;
      for (std::int32_t k = 0; k < entries; ++k) {
        std::vector<std::int32_t> c;
        rc = rb.convert(entryContext(k), e.phones, c);
        if (rc < 0) {
          clear();
          return rc;
        }
        entryOffset[static_cast<std::size_t>(i)].push_back(kStartChain +
                                                           kStatesPerPhone * alternative(alts, {c[0], c[1], c[2]}));
      }
      NetNode& n = nodes[static_cast<std::size_t>(2 + i)];
      n.first = static_cast<std::int32_t>(states.size());
      states.insert(states.end(), conv1.begin(), conv1.begin() + kStartChain);
      for (const Triple& t : alts) states.insert(states.end(), t.begin(), t.end());
      n.join = static_cast<std::int32_t>(states.size());
      states.insert(states.end(), conv1.begin() + kStartChain, conv1.end());
      n.end = static_cast<std::int32_t>(states.size());
      annotations[static_cast<std::size_t>(2 + i)] = e.word;
      flags[static_cast<std::size_t>(2 + i)] = kNetWordNode;
    }

    // Exit nodes.
    for (std::int32_t j = 0; j < x; ++j) {
      const std::int32_t k = entries + j;  // index among all connection records
      const std::int32_t node = firstExit + j;
      const std::int32_t target = conn(k, 3);
      const auto baseArc = static_cast<std::int16_t>(-2 - k);
      NetNode& n = nodes[static_cast<std::size_t>(node)];
      if (target == 1) {
        nullNodes.push_back(node);
        for (std::int32_t i = 0; i < w; ++i)
          arcs[static_cast<std::size_t>(2 + i)].push_back({static_cast<std::int16_t>(node), 0, 0});
        arcs[static_cast<std::size_t>(node)].push_back({baseArc, static_cast<std::int16_t>(kStartChain), kListArcCost});
        arcs[static_cast<std::size_t>(node)].push_back({baseArc, 0, kListArcCost});
        continue;
      }
      if (target < 0 || target >= base.nodeCount) {
        clear();
        return ESE_BAD_VOCAB_DATA;
      }
      std::vector<std::uint8_t> chainPhones = {static_cast<std::uint8_t>(leadIn), static_cast<std::uint8_t>(ctx(k, 0))};
      if (ctx(k, 1) != absent) chainPhones.push_back(static_cast<std::uint8_t>(ctx(k, 1)));
      std::int32_t rc = rb.convert(leadIn, chainPhones, conv1);
      if (rc < 0) {
        clear();
        return rc;
      }
      std::int32_t forward = 0;
      if (conv1.size() >= 7) {
        rc = view.transitionCosts(conv1[5], nullptr, &forward);
        if (rc < 0) {
          clear();
          return rc;
        }
      }
      std::vector<Triple> alts;
      std::vector<std::int32_t> offsets;
      for (std::int32_t i = 0; i < w; ++i) {
        const BaseformEntry& e = chain[static_cast<std::size_t>(i)];
        std::vector<std::int32_t> c;
        rc = rb.convert(e.phones.back(), {static_cast<std::uint8_t>(ctx(k, 0))}, c);
        if (rc < 0) {
          clear();
          return rc;
        }
        offsets.push_back(kStartChain + kStatesPerPhone * alternative(alts, {c[0], c[1], c[2]}));
      }
      n.first = static_cast<std::int32_t>(states.size());
      states.insert(states.end(), conv1.begin(), conv1.begin() + kStartChain);
      for (const Triple& t : alts) states.insert(states.end(), t.begin(), t.end());
      n.join = n.end = static_cast<std::int32_t>(states.size());
      for (std::int32_t i = 0; i < w; ++i) {
        auto& a = arcs[static_cast<std::size_t>(2 + i)];
        a.push_back({static_cast<std::int16_t>(node), 0, kListArcCost});
        a.push_back({static_cast<std::int16_t>(node), static_cast<std::int16_t>(offsets[static_cast<std::size_t>(i)]),
                     kListArcCost});
      }
      const NetNode& b = base.nodes[static_cast<std::size_t>(target)];
      arcs[static_cast<std::size_t>(node)].push_back({baseArc, static_cast<std::int16_t>(b.join - b.first), forward});
    }

    // Entry nodes.
    for (std::int32_t k = 0; k < entries; ++k) {
      const std::int32_t node = firstEntry + k;
      nullNodes.push_back(node);
      for (std::int32_t i = 0; i < w; ++i) {
        auto& a = arcs[static_cast<std::size_t>(node)];
        a.push_back({static_cast<std::int16_t>(2 + i), 0, kListArcCost});
        a.push_back({static_cast<std::int16_t>(2 + i),
                     static_cast<std::int16_t>(entryOffset[static_cast<std::size_t>(i)][static_cast<std::size_t>(k)]),
                     kListArcCost});
      }
    }

    // Null nodes take score slots after the states.
    const std::int32_t stateCount = static_cast<std::int32_t>(states.size());
    for (std::size_t i = 0; i < nullNodes.size(); ++i) {
      NetNode& n = nodes[static_cast<std::size_t>(nullNodes[i])];
      n.first = n.join = n.end = stateCount + static_cast<std::int32_t>(i);
    }

    // Arc lists; duplicate arcs of a word node go.
    std::vector<NetArcList> lists;
    std::vector<NetArc> allArcs;
    for (std::int32_t i = 0; i < nodeCount; ++i) {
      auto& a = arcs[static_cast<std::size_t>(i)];
      if (a.empty()) continue;
      std::vector<NetArc> kept;
      for (const NetArc& arc : a)
        if (std::none_of(kept.begin(), kept.end(),
                         [&](const NetArc& o) { return o.target == arc.target && o.offset == arc.offset; }))
          kept.push_back(arc);
      nodes[static_cast<std::size_t>(i)].arcList = static_cast<std::int32_t>(lists.size());
      lists.push_back({static_cast<std::int32_t>(kept.size()), static_cast<std::int32_t>(allArcs.size())});
      allArcs.insert(allArcs.end(), kept.begin(), kept.end());
    }

    std::vector<NetState> netStates;
    netStates.reserve(states.size());
    for (std::int32_t label : states) {
      NetState s{label, 0, 0};
      std::int32_t rc = view.transitionCosts(label, &s.selfCost, &s.forwardCost);
      if (rc < 0) {
        clear();
        return rc;
      }
      netStates.push_back(s);
    }

    // The connection table with its node numbers made absolute.
    std::vector<std::int32_t> table = d.imageConnections;
    for (std::int32_t k = 0; k < q; ++k) {
      if (k < entries) table[static_cast<std::size_t>(4 * k + 3)] += firstEntry;
      else table[static_cast<std::size_t>(4 * k + 1)] += firstExit;
    }

    list.nodes = std::move(nodes);
    list.states = std::move(netStates);
    list.arcLists = std::move(lists);
    list.arcs = std::move(allArcs);
    list.annotations = std::move(annotations);
    list.nodeFlags = std::move(flags);
    list.nodeCount = nodeCount;
    list.stateCount = stateCount;
    list.arcListCount = static_cast<std::int32_t>(list.arcLists.size());
    list.arcCount = static_cast<std::int32_t>(list.arcs.size());
    d.table = std::move(table);
    d.firstEntry = firstEntry;
    d.firstExit = firstExit;
    return 0;
  } catch (const std::bad_alloc&) {
    clear();
    return ESE_NO_MEMORY;
  }
}
