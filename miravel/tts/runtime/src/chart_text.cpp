/*
 * Builds a chart from short text lines, writes one out as text and checks its links.
 * ChartBuilder's add and set just collect lines and field values; build then makes the nodes,
 * links them stream by stream, inserts the tokens and sets the fields, so lookups by node or token
 * need build to have run. The first part of the work that fails leaves its reason in error_, and
 * build does nothing when add has already left one there. chartDump and chartCheckLinks work on
 * the runtime's chart however it was made, and the check gives an empty string when the links
 * agree.
 */
#include "miravel/tts/runtime/chart_text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "internal.h"
#include "miravel/tts/runtime/kit.h"

namespace miravel::tts {
using namespace detail;

namespace {

// Parts are separated by blanks and tabs, but a quote at the start of a part makes it run to the
// next quote, so a 'b c' d gives the three parts a, b c and d. The quotes are dropped, and ''
// gives an empty part. Without a closing quote the part takes the rest of the line. A quote that
// is the last character of the line is an ordinary part.
std::vector<std::string> splitLine(std::string_view line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    if (line[i] == '\'' && line.size() > i + 1) {
      std::size_t close = line.find('\'', i + 1);
      if (close == std::string_view::npos) close = line.size();
      out.emplace_back(line.substr(i + 1, close - i - 1));
      i = close + 1;
      continue;
    }
    std::size_t end = line.find_first_of(" \t", i);
    if (end == std::string_view::npos) end = line.size();
    out.emplace_back(line.substr(i, end - i));
    i = end;
  }
  return out;
}

}  // namespace

// A value name wins over a number, and a field with names still accepts a number. The number must
// use up the whole text, so 12x fails, as does a number too large for 32 bits. On failure out
// keeps its old value.
bool parseFieldValue(const FieldDesc& f, std::string_view text, std::int32_t& out) {
  if (f.valueNames) {
    int v = findValueName(f, text);
    if (v >= 0) {
      out = v;
      return true;
    }
  }
  std::int32_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || p != text.data() + text.size()) return false;
  out = v;
  return true;
}

// A value outside the name table is written as a number, a form parseFieldValue reads back.
std::string formatFieldValue(const FieldDesc& f, std::int32_t value) {
  if (f.valueNames && value >= 0 && value < f.valueCount) return f.valueNames[value];
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(value));
  return buf;
}

// The position in order_ is also the index into nodes_ once build has filled it.
int ChartBuilder::nodeIndex(std::string_view name) const {
  auto it = std::find(order_.begin(), order_.end(), name);
  return it == order_.end() ? -1 : static_cast<int>(it - order_.begin());
}

ChartBuilder& ChartBuilder::add(std::string_view stream, std::string_view line) {
  int s = findStream(*rt_.def, stream);
  if (s < 0) {
    error_ = "no stream " + std::string(stream);
    return *this;
  }
  std::vector<std::string> parts = splitLine(line);
  Line l{s, {}, {}};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Parts alternate, node, key, node and so on, so a complete line has one node more than it has
    // keys. Both () and '' stand for a gap without a token.
    if (i % 2 == 0) l.nodes.push_back(parts[i]);
    else l.keys.push_back(parts[i] == "()" ? std::string() : parts[i]);
  }
  if (l.nodes.size() != l.keys.size() + 1) {
    error_ = "line must end with a node: " + std::string(line);
    return *this;
  }
  // A line may leave out the chart's ends. The line a x b becomes ^ () a x b () $, so each stream
  // links from chart start to chart end.
  if (l.nodes.front() != "^") {
    l.nodes.insert(l.nodes.begin(), "^");
    l.keys.insert(l.keys.begin(), std::string());
  }
  if (l.nodes.back() != "$") {
    l.nodes.push_back("$");
    l.keys.push_back(std::string());
  }
  // A node not met before goes right behind its left neighbour in this line. With ^ a b $ known, a
  // line that names a and then c gives ^ a c b $. If another line needs b before c, the order is
  // not repaired here; build reports it.
  for (std::size_t i = 1; i + 1 < l.nodes.size(); ++i) {
    if (nodeIndex(l.nodes[i]) >= 0) continue;
    int before = nodeIndex(l.nodes[i - 1]);
    order_.insert(order_.begin() + before + 1, l.nodes[i]);
  }
  lines_.push_back(std::move(l));
  return *this;
}

ChartBuilder& ChartBuilder::set(std::string_view stream, std::string_view node, std::string_view field,
                                std::string_view value) {
  // The stream, node and field are not checked yet, as the token may come from a line added later.
  // An unknown stream is kept as a negative index, which build turns into an error.
  fields_.push_back({findStream(*rt_.def, stream), std::string(node), std::string(field), std::string(value)});
  return *this;
}

// A failure returns at once, and the nodes and links made up to then stay in the chart.
bool ChartBuilder::build() {
  if (!error_.empty()) return false;
  RuleWorkArea& w = *rt_.work;
  nodes_.assign(order_.size(), nullptr);
  nodes_.front() = w.chartStart;
  nodes_.back() = w.chartEnd;
  SyncNode* prev = w.chartStart;
  // The chain gets the nodes in the order of order_, each behind the one made before it. The two
  // ends are skipped because they are the chart's own nodes.
  for (std::size_t i = 1; i + 1 < order_.size(); ++i) {
    SyncNode* n = newSyncNode(rt_);
    if (!n) {
      error_ = "out of token storage";
      return false;
    }
    n->singleStream = false;
    chainLinkAfter(rt_, n, prev);
    nodes_[i] = prev = n;
  }
  for (const Line& l : lines_) {
    int s = l.stream;
    // The positions must rise strictly, so a node named twice in one line is refused as well as
    // one out of order.
    for (std::size_t i = 0; i + 1 < l.nodes.size(); ++i)
      if (nodeIndex(l.nodes[i]) >= nodeIndex(l.nodes[i + 1])) {
        error_ = "nodes out of order in stream " + std::string(rt_.stream(s).name);
        return false;
      }
    chartDeleteSpan(rt_, s, w.chartStart, w.chartEnd);
    // First the stream's nodes are linked directly to each other, and tokens go in between them
    // afterwards. The stream's bit in partBits makes a node its boundary: stream 3 sets 8.
    for (std::size_t i = 0; i + 1 < l.nodes.size(); ++i) {
      SyncNode* a = nodes_[nodeIndex(l.nodes[i])];
      SyncNode* b = nodes_[nodeIndex(l.nodes[i + 1])];
      a->partBits |= static_cast<std::uint16_t>(1u << s);
      b->partBits |= static_cast<std::uint16_t>(1u << s);
      a->fwd[s] = b;
      b->back[s] = a;
    }
    for (std::size_t i = 0; i < l.keys.size(); ++i) {
      // A gap keeps its direct link from node to node.
      if (l.keys[i].empty()) continue;
      std::int32_t key;
      if (!parseFieldValue(rt_.stream(s).fields[0], l.keys[i], key)) {
        error_ = "no key " + l.keys[i] + " in stream " + rt_.stream(s).name;
        return false;
      }
      TokenValue v{streamKeyKind(rt_, s), key, nullptr};
      if (!chartInsertToken(rt_, s, nodes_[nodeIndex(l.nodes[i])], nodes_[nodeIndex(l.nodes[i + 1])], v)) {
        error_ = "out of token storage";
        return false;
      }
    }
  }
  // This needs the links of all lines, since a node shared by streams 0 and 2 is counted once for
  // each. Its count of 2 clears singleStream, and freeOnly holds just when both are free streams.
  for (std::size_t i = 1; i + 1 < nodes_.size(); ++i) {
    SyncNode* n = nodes_[i];
    int count = 0;
    bool allFree = true;
    for (int s = 0; s < rt_.streams(); ++s)
      if (n->takesPart(s)) {
        ++count;
        allFree = allFree && isFreeStream(rt_, s);
      }
    if (count == 0) {
      error_ = "node " + order_[i] + " is in no stream";
      return false;
    }
    n->singleStream = count == 1;
    n->freeOnly = allFree;
  }
  // Fields come last because token finds its target through the finished nodes and links. An
  // unknown stream, node or field, a gap instead of a token and an unreadable value all end in the
  // same error.
  for (const FieldSet& f : fields_) {
    TokenNode* t = f.stream >= 0 ? token(rt_.stream(f.stream).name, f.node) : nullptr;
    int field = t ? findField(rt_.stream(f.stream), f.field) : -1;
    std::int32_t v;
    if (field < 0 || !parseFieldValue(rt_.stream(f.stream).fields[field], f.value, v)) {
      error_ = "cannot set " + f.field + " at " + f.node;
      return false;
    }
    fieldSet(rt_.stream(f.stream), field, t->record, v);
  }
  rt_.cursorBlock->chartPristine = 0;
  return true;
}

SyncNode* ChartBuilder::node(std::string_view name) const {
  int i = nodeIndex(name);
  // The size test covers a call before build, when order_ already knows the name but nodes_ has no
  // entry for it.
  return i >= 0 && static_cast<std::size_t>(i) < nodes_.size() ? nodes_[i] : nullptr;
}

TokenNode* ChartBuilder::token(std::string_view stream, std::string_view startNode) const {
  int s = findStream(*rt_.def, stream);
  SyncNode* n = node(startNode);
  // The token is the one that starts at the node; a direct link to the next node means there is
  // none, and the result is null.
  if (s < 0 || !n || !n->fwd[s] || n->fwd[s]->isSync) return nullptr;
  return asToken(n->fwd[s]);
}

std::string chartDump(RuleRuntime& rt) {
  std::map<const SyncNode*, int> ids;
  int next = 0;
  RuleWorkArea& w = *rt.work;
  // Nodes are numbered by their place in the chain, from 0 at the chart start, so the text does
  // not depend on addresses. A node outside the chain gets the next free number when a token first
  // refers to it.
  for (SyncNode* n = w.chartStart; n; n = n->chainNext) ids[n] = next++;
  auto idOf = [&](const SyncNode* n) {
    auto it = ids.find(n);
    if (it != ids.end()) return it->second;
    ids[n] = next;
    return next++;
  };
  std::string out;
  for (int s = 0; s < rt.streams(); ++s) {
    const StreamDesc& sd = rt.stream(s);
    kit::forEachToken(rt, s, w.chartStart, w.chartEnd, [&](TokenNode* t) {
      out += sd.name;
      out += ' ';
      out += std::to_string(idOf(t->start)) + "-" + std::to_string(idOf(t->end)) + ' ';
      // Field 0 is the key and stands without its name; the others follow as name=value. Only a
      // key that has value names is put in the stream's quotes.
      std::string key = formatFieldValue(sd.fields[0], fieldGet(sd, 0, t->record));
      if (sd.fields[0].valueNames) key = sd.openQuote + key + sd.closeQuote;
      out += key;
      for (int f = 1; f < sd.fieldCount; ++f) {
        out += ' ';
        out += sd.fields[f].name;
        out += '=';
        out += formatFieldValue(sd.fields[f], fieldGet(sd, f, t->record));
      }
      out += '\n';
      return true;
    });
  }
  return out;
}

namespace {

// The first fault of one stream's links, or empty.
std::string streamLinkFault(RuleRuntime& rt, int s, std::unordered_set<const ChartNode*>& seen) {
  const RuleWorkArea& w = *rt.work;
  const std::string name = rt.stream(s).name;
  // The set is shared by the calls for all streams, but a node may be met once in each stream, so
  // it starts empty.
  seen.clear();
  for (SyncNode* n = w.chartStart; n != w.chartEnd;) {
    if (!n->takesPart(s)) return name + ": a node on the stream that is no boundary of it";
    // Without this test, forward links that form a loop would keep the walk from ending.
    if (!seen.insert(n).second) return name + ": a node met twice going forward";
    ChartNode* link = n->fwd[s];
    if (!link) return name + ": the forward links end before the chart end";
    SyncNode* next;
    if (link->isSync) {
      next = asSync(link);
      if (next->back[s] != n) return name + ": a back link that does not mirror the forward link";
    } else {
      TokenNode* t = asToken(link);
      if (t->stream != s) return name + ": a token of another stream";
      if (t->start != n) return name + ": a token whose start is not the node before it";
      next = t->end;
      if (!next || next->back[s] != t) return name + ": a token whose end does not link back to it";
    }
    // In chain mode the order numbers must rise strictly along every stream, so equal numbers
    // count as a fault too.
    if (rt.cursorBlock->syncChainMode && next->chainOrder <= n->chainOrder)
      return name + ": two nodes in another order than the sync chain's";
    n = next;
  }
  return {};
}

}  // namespace

std::string chartCheckLinks(RuleRuntime& rt) {
  RuleWorkArea& w = *rt.work;
  if (!w.chartStart || !w.chartEnd) return "no chart";
  std::unordered_set<const ChartNode*> seen;
  for (int s = 0; s < rt.streams(); ++s)
    if (std::string fault = streamLinkFault(rt, s, seen); !fault.empty()) return fault;
  if (rt.cursorBlock->syncChainMode) {
    for (SyncNode* n = w.chartStart; n->chainNext; n = n->chainNext)
      if (n->chainNext->chainOrder <= n->chainOrder || n->chainNext->chainPrev != n)
        return "sync chain: out of order or not linked back";
    return {};
  }
  // Without the chain: the streams' links together form no cycle.
  std::unordered_map<SyncNode*, int> incoming;
  // Each link adds one to the count of the node it leads to. The chart start has no link into it,
  // so try_emplace gives it an entry with 0; otherwise the final comparison would miss it.
  for (int s = 0; s < rt.streams(); ++s)
    for (SyncNode* n = w.chartStart; n != w.chartEnd; n = chartNext(rt, n, s)) {
      incoming.try_emplace(n, 0);
      ++incoming[chartNext(rt, n, s)];
    }
  std::vector<SyncNode*> ready{w.chartStart};
  std::size_t ordered = 0;
  // A node is taken once all links into it are used up. If stream 0 runs ^ a b $ and stream 1 runs
  // ^ b a $, taking ^ lowers a and b from 2 to 1, nothing becomes ready, and 1 node of 4 is
  // ordered, which shows the conflict.
  while (!ready.empty()) {
    SyncNode* n = ready.back();
    ready.pop_back();
    ++ordered;
    if (n == w.chartEnd) continue;
    for (int s = 0; s < rt.streams(); ++s)
      if (n->takesPart(s) && --incoming[chartNext(rt, n, s)] == 0) ready.push_back(chartNext(rt, n, s));
  }
  return ordered == incoming.size() ? std::string{} : "the streams disagree on the order of their nodes";
}

}  // namespace miravel::tts
