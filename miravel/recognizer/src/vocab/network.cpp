// Reading the search networks of a vocabulary-set image. The image is read field by field and
// every count, index and offset is checked before anything is kept; the arrays are copied into
// the record, so nothing relies on the image's alignment.
#include <algorithm>
#include <new>

#include "miravel/recognizer/layout.h"
#include "vocab/vocab.h"

using miravel::recognizer::layout::rdI32;
using miravel::recognizer::layout::rdU16;
using miravel::recognizer::layout::rdU32;

std::int32_t ExtensionDescriptor::exits() const {
  std::int32_t x = 0;
  for (std::int32_t i = 0; i < connections; ++i)
    if (imageConnections[static_cast<std::size_t>(4 * i)] == listId) ++x;
  return x;
}

namespace {

// A bounded reader over [pos, end) of the set data.
struct Cursor {
  const std::uint8_t* data;
  std::uint64_t pos, end;
  bool ok = true;

  bool have(std::uint64_t bytes) {
    if (!ok || bytes > end - pos) ok = false;
    return ok;
  }
  std::uint32_t u32() {
    if (!have(4)) return 0;
    std::uint32_t v = rdU32(data + pos);
    pos += 4;
    return v;
  }
  // A count of items of `width` bytes each that must fit in what is left.
  std::uint32_t count(std::uint32_t width) {
    std::uint32_t n = u32();
    if (ok && !have(static_cast<std::uint64_t>(n) * width)) return 0;
    return n;
  }
};

}  // namespace

std::int32_t eseReadSetInfo(const std::uint8_t* data, std::uint32_t size, NetSetInfo* info,
                            std::vector<std::int32_t>* ids) {
  if (!data || !info) return ESE_NULL;
  if (size < 12) return ESE_BAD_VOCAB_DATA;
  NetSetInfo in;
  in.tableOffset = rdU32(data);
  in.vocabCount = rdU32(data + 4);
  in.homonymFlag = rdU32(data + 8);
  if (in.tableOffset < 12 || in.tableOffset > size - 4) return ESE_BAD_VOCAB_DATA;
  // The vocabulary table names one id per vocabulary; there must be one for every section.
  Cursor c{data, in.tableOffset, size};
  std::uint32_t n = c.count(4);
  if (!c.ok || in.vocabCount > n || n > miravel::recognizer::layout::kMaxVocabularies) return ESE_BAD_VOCAB_DATA;
  // Every section is at least its size word: a count beyond that cannot be real.
  if (in.vocabCount > (in.tableOffset - 12) / 4) return ESE_BAD_VOCAB_DATA;
  if (ids) {
    try {
      ids->clear();
      for (std::uint32_t i = 0; i < in.vocabCount; ++i) ids->push_back(rdI32(data + c.pos + 4ull * i));
    } catch (const std::bad_alloc&) {
      return ESE_NO_MEMORY;
    }
  }
  *info = in;
  return 0;
}

std::int32_t eseReadNetwork(const std::uint8_t* data, std::uint32_t limit, std::uint32_t* pos, VocabRecord* rec) {
  if (!data || !pos || !rec) return ESE_NULL;
  if (*pos > limit || limit - *pos < 4) return ESE_BAD_VOCAB_DATA;
  std::uint32_t size = rdU32(data + *pos);
  std::uint64_t end = static_cast<std::uint64_t>(*pos) + 4 + size;
  if (end > limit) return ESE_BAD_VOCAB_DATA;
  Cursor c{data, *pos + 4ull, end};
  try {
    VocabRecord r;
    std::uint32_t a = c.count(4);
    std::uint64_t annotPos = c.pos;
    c.pos += 4ull * a;
    std::uint32_t n = c.count(16);
    if (!c.ok || n < 2 || n > 0x7FFF || (a != 0 && a != n)) return ESE_BAD_VOCAB_DATA;
    for (std::uint32_t i = 0; i < a; ++i) r.annotations.push_back(rdI32(data + annotPos + 4ull * i));
    r.nodes.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint8_t* p = data + c.pos + 16ull * i;
      r.nodes[i] = {rdI32(p), rdI32(p + 4), rdI32(p + 8), rdI32(p + 12)};
    }
    c.pos += 16ull * n;
    std::uint32_t s = c.count(12);
    if (!c.ok || s > 0x7FFFFFF) return ESE_BAD_VOCAB_DATA;
    r.states.resize(s);
    for (std::uint32_t i = 0; i < s; ++i) {
      const std::uint8_t* p = data + c.pos + 12ull * i;
      r.states[i] = {rdI32(p), rdI32(p + 4), rdI32(p + 8)};
      if (r.states[i].label < 0 || r.states[i].selfCost < 0 || r.states[i].forwardCost < 0) return ESE_BAD_VOCAB_DATA;
    }
    c.pos += 12ull * s;
    std::uint32_t l = c.count(8);
    if (!c.ok) return ESE_BAD_VOCAB_DATA;
    r.arcLists.resize(l);
    for (std::uint32_t i = 0; i < l; ++i) {
      const std::uint8_t* p = data + c.pos + 8ull * i;
      r.arcLists[i] = {rdI32(p), rdI32(p + 4)};
    }
    c.pos += 8ull * l;
    std::uint32_t arcs = c.count(8);
    if (!c.ok) return ESE_BAD_VOCAB_DATA;
    r.arcs.resize(arcs);
    for (std::uint32_t i = 0; i < arcs; ++i) {
      const std::uint8_t* p = data + c.pos + 8ull * i;
      r.arcs[i] = {static_cast<std::int16_t>(rdU16(p)), static_cast<std::int16_t>(rdU16(p + 2)), rdI32(p + 4)};
    }
    c.pos += 8ull * arcs;
    std::uint32_t f = c.count(1);
    if (!c.ok || f < n) return ESE_BAD_VOCAB_DATA;
    r.nodeFlags.assign(data + c.pos, data + c.pos + f);
    c.pos += f;
    std::uint32_t spare = c.count(4);
    if (spare > 0) {
      c.pos += 4ull * spare;
      std::uint32_t t = c.count(1);
      c.pos += t;
    }
    // A group lists word nodes of one pronunciation: more groups, or more members in one, than nodes
    // are no network's (and each group is a list of its own in memory).
    std::uint32_t g = c.count(4);
    if (g > n) return ESE_BAD_VOCAB_DATA;
    for (std::uint32_t i = 0; c.ok && i < g; ++i) {
      std::uint32_t k = c.count(4);
      if (k > n) return ESE_BAD_VOCAB_DATA;
      std::vector<std::int32_t> group;
      for (std::uint32_t j = 0; c.ok && j < k; ++j) {
        std::uint32_t node = c.u32();
        if (node >= n) return ESE_BAD_VOCAB_DATA;
        group.push_back(static_cast<std::int32_t>(node));
      }
      r.groups.push_back(std::move(group));
    }
    std::uint32_t connected = c.u32();
    std::uint32_t q = 0;
    if (c.ok && connected != 0) {
      q = c.count(16);
      if (!c.ok || q > miravel::recognizer::layout::kMaxConnections) return ESE_BAD_VOCAB_DATA;
      std::vector<std::int32_t> conn(4ull * q);
      for (std::size_t i = 0; i < conn.size(); ++i) conn[i] = rdI32(data + c.pos + 4 * i);
      c.pos += 16ull * q;
      if (c.u32() != q || !c.have(4ull * q)) return ESE_BAD_VOCAB_DATA;
      std::vector<std::uint8_t> ctx(data + c.pos, data + c.pos + 4ull * q);
      c.pos += 4ull * q;
      if (q > 0) {
        auto d = std::make_shared<ExtensionDescriptor>();
        d->listId = conn[2];
        d->connections = static_cast<std::int32_t>(q);
        d->table.assign(4ull * q, 0);
        d->imageConnections = std::move(conn);
        d->contexts = std::move(ctx);
        r.ext = std::move(d);
      }
    }
    if (!c.ok) return ESE_BAD_VOCAB_DATA;
    // The network must hang together: nodes name states and arc lists that exist, lists name
    // arcs that exist, arcs name nodes or connections that exist.
    // Null nodes have one score slot each, numbered after the states.
    const std::int64_t nulls =
        std::count_if(r.nodes.begin(), r.nodes.end(), [](const NetNode& node) { return node.first == node.end; });
    for (const NetNode& node : r.nodes) {
      if (node.arcList < -1 || node.arcList >= static_cast<std::int32_t>(l)) return ESE_BAD_VOCAB_DATA;
      if (node.first == node.end) {
        if (node.first < static_cast<std::int64_t>(s) || node.first >= static_cast<std::int64_t>(s) + nulls)
          return ESE_BAD_VOCAB_DATA;
      } else if (node.first < 0 || node.first > node.join || node.join > node.end ||
                 node.end > static_cast<std::int32_t>(s)) {
        return ESE_BAD_VOCAB_DATA;
      }
    }
    for (const NetArcList& list : r.arcLists)
      if (list.count < 0 || list.first < 0 ||
          static_cast<std::int64_t>(list.first) + list.count > static_cast<std::int64_t>(arcs))
        return ESE_BAD_VOCAB_DATA;
    // The search visits every node's states and arcs in each frame: together they may be no more than
    // the section holds, each state and arc one node's (as a network lays them out), so that a frame
    // costs what the section's size gives and no more.
    std::int64_t nodeStates = 0, nodeArcs = 0;
    for (const NetNode& node : r.nodes) {
      if (node.first != node.end) nodeStates += node.end - node.first;
      if (node.arcList >= 0) nodeArcs += r.arcLists[static_cast<std::size_t>(node.arcList)].count;
    }
    if (nodeStates > static_cast<std::int64_t>(s) || nodeArcs > static_cast<std::int64_t>(arcs))
      return ESE_BAD_VOCAB_DATA;
    for (const NetArc& arc : r.arcs) {
      if (arc.offset < 0 || arc.cost < 0) return ESE_BAD_VOCAB_DATA;
      if (arc.target >= 0 ? arc.target >= static_cast<std::int32_t>(n)
                          : arc.target == -1 || -2 - arc.target >= static_cast<std::int32_t>(q))
        return ESE_BAD_VOCAB_DATA;
      // An arc inside the network enters its target within the target's states (a null node
      // at its score slot).
      if (arc.target >= 0) {
        const NetNode& t = r.nodes[static_cast<std::size_t>(arc.target)];
        if (arc.offset > t.end - t.first) return ESE_BAD_VOCAB_DATA;
      }
    }
    r.nodeCount = static_cast<std::int32_t>(n);
    r.stateCount = static_cast<std::int32_t>(s);
    r.arcListCount = static_cast<std::int32_t>(l);
    r.arcCount = static_cast<std::int32_t>(arcs);
    *rec = std::move(r);
  } catch (const std::bad_alloc&) {
    return ESE_NO_MEMORY;
  }
  *pos = static_cast<std::uint32_t>(end);
  return 0;
}
