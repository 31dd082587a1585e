// Sync chain order, placement checks, reclassification, binding a sync node into further streams, the
// search for the nearest node of a stream and the chart-order test.
#include <algorithm>
#include <functional>
#include <queue>
#include <vector>

#include "internal.h"

namespace miravel::tts {
using namespace detail;

namespace {

// Spreads the order numbers of the whole chain evenly over their range.
void renumberChain(SyncNode* any) {
  SyncNode* head = any;
  while (head->chainPrev) head = head->chainPrev;
  std::uint64_t count = 0;
  for (SyncNode* n = head; n; n = n->chainNext) ++count;
  const std::uint64_t step = ~std::uint64_t{0} / (count + 1);
  std::uint64_t order = 0;
  for (SyncNode* n = head; n; n = n->chainNext) {
    n->chainOrder = order;
    order += step;
  }
}

// Gives a node just linked into the chain an order number between its neighbours'. When they leave no
// room the chain is numbered afresh; the room halves with each node put at one place, so that is rare.
void numberLinkedNode(SyncNode* node) {
  const std::uint64_t low = node->chainPrev ? node->chainPrev->chainOrder : 0;
  const std::uint64_t high = node->chainNext ? node->chainNext->chainOrder : ~std::uint64_t{0};
  if (node->chainPrev ? high - low < 2 : high == 0) {
    renumberChain(node);
    return;
  }
  node->chainOrder = node->chainPrev ? low + (high - low) / 2 : high / 2;
}

}  // namespace

namespace detail {

bool inChain(const RuleRuntime& rt, const SyncNode* node) {
  return node->chainPrev || node->chainNext || node == rt.work->chartStart;
}

void chainLinkAfter(RuleRuntime& rt, SyncNode* node, SyncNode* after) {
  node->chainPrev = after;
  node->chainNext = after->chainNext;
  if (after->chainNext) after->chainNext->chainPrev = node;
  after->chainNext = node;
  numberLinkedNode(node);
  ++rt.chartVersion;
}

void chainLinkBefore(RuleRuntime& rt, SyncNode* node, SyncNode* before) {
  node->chainNext = before;
  node->chainPrev = before->chainPrev;
  if (before->chainPrev) before->chainPrev->chainNext = node;
  before->chainPrev = node;
  numberLinkedNode(node);
  ++rt.chartVersion;
}

void chainUnlink(RuleRuntime& rt, SyncNode* node) {
  if (node->chainPrev) node->chainPrev->chainNext = node->chainNext;
  if (node->chainNext) node->chainNext->chainPrev = node->chainPrev;
  node->chainPrev = node->chainNext = nullptr;
  ++rt.chartVersion;
}

bool placeNewSync(RuleRuntime& rt, SyncNode* node, int, SyncNode* leftSync, SyncNode*) {
  // Right after the node before it in its stream, and so before the one after it: the chain keeps an
  // order that every stream agrees with, whatever lies between the two.
  chainLinkAfter(rt, node, leftSync);
  return true;
}

}  // namespace detail

int chartCheckSync(RuleRuntime& rt, SyncNode* node, int, const char*) {
  if (!node->singleStream && !node->freeOnly) return 0;
  int bounds = 0;
  bool onlyFree = true;
  for (int t = 0; t < rt.streams(); ++t) {
    if (!node->takesPart(t)) continue;
    ++bounds;
    if (!isFreeStream(rt, t)) onlyFree = false;
  }
  return (bounds < 2 || onlyFree) ? 1 : 0;
}

void chartReclassifySync(RuleRuntime& rt, SyncNode* node) {
  int count = 0;
  bool touchedSeen = false;
  bool nonFreeSeen = false;
  for (const std::uint8_t* t = rt.work->touched; *t != 255; ++t)
    if (node->takesPart(*t)) {
      ++count;
      touchedSeen = true;
    }
  for (int s = rt.streams() - 1; s >= 0; --s) {
    if (count > 1 && nonFreeSeen) break;
    if (node->takesPart(s) && !isFreeStream(rt, s)) {
      ++count;
      nonFreeSeen = true;
    }
  }
  node->freeOnly = touchedSeen && !nonFreeSeen;
  node->singleStream = count == 1;
}

namespace {

void joinStream(RuleRuntime& rt, SyncNode* node, int s) {
  node->partBits |= static_cast<std::uint16_t>(1u << s);
  node->singleStream = false;
  if (!isFreeStream(rt, s)) node->freeOnly = false;
}

// Links a sync node into stream s between two neighbours (each a sync node or a token) and back out.
void linkBetween(SyncNode* node, ChartNode* left, ChartNode* right, int s) {
  if (left->isSync) asSync(left)->fwd[s] = node;
  else asToken(left)->end = node;
  node->back[s] = left;
  if (right->isSync) asSync(right)->back[s] = node;
  else asToken(right)->start = node;
  node->fwd[s] = right;
}

void unlinkBetween(SyncNode* node, ChartNode* left, ChartNode* right, int s) {
  if (left->isSync) asSync(left)->fwd[s] = right;
  else asToken(left)->end = right->isSync ? asSync(right) : asToken(right)->start;
  if (right->isSync) asSync(right)->back[s] = left;
  else asToken(right)->start = left->isSync ? asSync(left) : asToken(left)->end;
  node->fwd[s] = node->back[s] = nullptr;
}

// Puts the chain back into an order that every stream agrees with after `node` has joined a stream.
// Only the stretch of the chain between the node and its new neighbours can be out of order: it is sorted
// by the streams, each node keeping its place where the streams leave it free, and numbered with the
// numbers its places had. False, with nothing changed, when the streams no longer agree among themselves
// (the stretch holds a cycle).
bool reorderAround(RuleRuntime& rt, SyncNode* node) {
  std::uint64_t low = node->chainOrder, high = node->chainOrder;
  for (int t = 0; t < rt.streams(); ++t) {
    if (!node->takesPart(t)) continue;
    if (SyncNode* b = chartPrev(rt, node, t)) low = std::min(low, b->chainOrder);
    if (SyncNode* a = chartNext(rt, node, t)) high = std::max(high, a->chainOrder);
  }
  bool ordered = true;
  for (int t = 0; t < rt.streams() && ordered; ++t) {
    if (!node->takesPart(t)) continue;
    SyncNode* b = chartPrev(rt, node, t);
    SyncNode* a = chartNext(rt, node, t);
    ordered = (!b || b->chainOrder < node->chainOrder) && (!a || node->chainOrder < a->chainOrder);
  }
  if (ordered) return true;

  SyncNode* first = node;
  while (first->chainPrev && first->chainOrder > low) first = first->chainPrev;
  RuleWorkArea::SearchLists& lists = rt.work->searchLists;
  std::vector<SyncNode*>& stretch = lists.stretch;
  std::vector<int>& incoming = lists.incoming;
  std::vector<SyncNode*>& sorted = lists.sorted;
  std::vector<std::uint64_t>& order = lists.order;
  stretch.clear();
  for (SyncNode* n = first; n && n->chainOrder <= high; n = n->chainNext) stretch.push_back(n);
  const std::size_t count = stretch.size();
  // Each node of the stretch carries its place in the stretch (plus one) in its search word meanwhile.
  for (std::size_t i = 0; i < count; ++i) stretch[i]->searchStamp = static_cast<std::uint32_t>(i + 1);
  auto placeOf = [&](const SyncNode* n) -> std::size_t {
    return n && n->searchStamp > 0 && n->searchStamp <= count && stretch[n->searchStamp - 1] == n ? n->searchStamp : 0;
  };
  incoming.assign(count, 0);
  order.resize(count);
  for (SyncNode* n : stretch)
    for (int t = 0; t < rt.streams(); ++t)
      if (n->takesPart(t))
        if (std::size_t i = placeOf(chartNext(rt, n, t))) ++incoming[i - 1];
  std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
  for (std::size_t i = 0; i < count; ++i)
    if (incoming[i] == 0) ready.push(i);
  sorted.clear();
  while (!ready.empty()) {
    SyncNode* n = stretch[ready.top()];
    ready.pop();
    sorted.push_back(n);
    for (int t = 0; t < rt.streams(); ++t)
      if (n->takesPart(t))
        if (std::size_t i = placeOf(chartNext(rt, n, t)); i && --incoming[i - 1] == 0) ready.push(i - 1);
  }
  for (SyncNode* n : stretch) n->searchStamp = 0;
  if (sorted.size() != count) return false;

  // The sorted nodes take the places of the stretch in turn, with the numbers those places had.
  SyncNode* before = stretch.front()->chainPrev;
  SyncNode* after = stretch.back()->chainNext;
  for (std::size_t i = 0; i < count; ++i) order[i] = stretch[i]->chainOrder;
  SyncNode* prev = before;
  for (std::size_t i = 0; i < count; ++i) {
    SyncNode* n = sorted[i];
    n->chainOrder = order[i];
    n->chainPrev = prev;
    if (prev) prev->chainNext = n;
    prev = n;
  }
  prev->chainNext = after;
  if (after) after->chainPrev = prev;
  ++rt.chartVersion;
  return true;
}

// Joins `node` to stream s between the two neighbours and keeps the chain in chart order; refused, with
// the stream as it was, when the streams would then disagree on the order of their nodes.
int bindBetween(RuleRuntime& rt, SyncNode* node, ChartNode* left, ChartNode* right, int s) {
  const bool wasSingle = node->singleStream, wasFreeOnly = node->freeOnly;
  joinStream(rt, node, s);
  linkBetween(node, left, right, s);
  if (!rt.cursorBlock->syncChainMode || !inChain(rt, node) || reorderAround(rt, node)) return 1;
  unlinkBetween(node, left, right, s);
  node->partBits &= static_cast<std::uint16_t>(~(1u << s));
  node->singleStream = wasSingle;
  node->freeOnly = wasFreeOnly;
  return 0;
}

}  // namespace

int chartBindSyncBetween(RuleRuntime& rt, SyncNode* node, ChartNode* left, ChartNode* right, int s) {
  if (node->takesPart(s)) return 1;
  if (!left || !right || (!left->isSync && !right->isSync)) return 0;
  return bindBetween(rt, node, left, right, s);
}

int chartBindSync(RuleRuntime& rt, SyncNode* node, int s) {
  if (node->takesPart(s)) return 1;
  ChartNode* left = chartFindNodeInStream(rt, kSearchLeft, true, node, s);
  if (!left || !left->isSync) return 0;
  ChartNode* right;
  if (rt.cursorBlock->syncCheckMode) right = chartFindNodeInStream(rt, kSearchRight, true, node, s);
  else right = chartNext(rt, asSync(left), s);
  // Between the two nodes of s the node goes into the stretch they bound: next to the token between
  // them, or between the two syncs when the stretch is empty.
  ChartNode* link = asSync(left)->fwd[s];
  if (link && !link->isSync && right && right->isSync && asToken(link)->end == asSync(right))
    return chartBindSyncBetween(rt, node, link, right, s);
  return chartBindSyncBetween(rt, node, left, link ? link : right, s);
}

int chartBindSyncAfter(RuleRuntime& rt, SyncNode* node, SyncNode* a, int s) {
  if (node->takesPart(s)) return 1;
  ChartNode* y = a->fwd[s];
  if (!y) return 0;
  return bindBetween(rt, node, a, y, s);
}

int chartBindSyncBefore(RuleRuntime& rt, SyncNode* node, SyncNode* b, int s) {
  if (node->takesPart(s)) return 1;
  ChartNode* x = b->back[s];
  if (!x) return 0;
  return bindBetween(rt, node, x, b, s);
}

namespace {

// The nearest node of s on one side of `node`, found through the streams alone: spread from the node
// through every stream of the nodes reached, one step at a time in the search direction, until nodes of s
// are met; of those, the one that no other one lies beyond.
SyncNode* findNodeThroughStreams(RuleRuntime& rt, int direction, SyncNode* node, int s) {
  const bool left = direction == kSearchLeft;
  RuleWorkArea::SearchLists& lists = rt.work->searchLists;
  std::vector<SyncNode*>& queue = lists.queue;
  std::vector<SyncNode*>& candidates = lists.candidates;
  std::vector<SyncNode*>& walkers = lists.walkers;
  std::uint32_t stamp = ++rt.searchStamp;
  if (stamp == 0) stamp = ++rt.searchStamp;
  queue.clear();
  candidates.clear();
  queue.push_back(node);
  node->searchStamp = stamp;
  for (std::size_t i = 0; i < queue.size(); ++i) {
    SyncNode* n = queue[i];
    for (int t = 0; t < rt.streams(); ++t) {
      if (!n->takesPart(t)) continue;
      SyncNode* m = left ? chartPrev(rt, n, t) : chartNext(rt, n, t);
      if (!m || m->searchStamp == stamp) continue;
      m->searchStamp = stamp;
      if (m->takesPart(s)) candidates.push_back(m);
      else queue.push_back(m);
    }
  }
  // Every candidate walks along s back towards the searched-from side, all of them a step at a time; a
  // walk that meets another candidate drops its own. The last one left is the nearest and need not walk
  // on to the stream's end; a walk that reaches the end while others are left wins.
  walkers.assign(candidates.begin(), candidates.end());
  std::size_t alive = walkers.size();
  SyncNode* result = nullptr;
  while (alive > 1 && !result) {
    for (std::size_t i = 0; i < walkers.size() && alive > 1; ++i) {
      if (!walkers[i]) continue;
      SyncNode* m = left ? chartNext(rt, walkers[i], s) : chartPrev(rt, walkers[i], s);
      if (!m) {
        result = candidates[i];
        break;
      }
      if (m->searchStamp == stamp && m != node && m->takesPart(s)) {
        walkers[i] = nullptr;
        --alive;
      } else {
        walkers[i] = m;
      }
    }
  }
  for (std::size_t i = 0; i < walkers.size() && !result; ++i)
    if (walkers[i]) result = candidates[i];
  for (SyncNode* n : queue) n->searchStamp = 0;
  for (SyncNode* n : candidates) n->searchStamp = 0;
  return result;
}

}  // namespace

ChartNode* chartFindNodeInStream(RuleRuntime& rt, int direction, bool bind, SyncNode* node, int s) {
  const bool left = direction == kSearchLeft;
  if (!bind) return left ? node->back[s] : node->fwd[s];
  if (rt.cursorBlock->syncChainMode && !isFreeStream(rt, s) && inChain(rt, node)) {
    for (SyncNode* m = left ? node->chainPrev : node->chainNext; m; m = left ? m->chainPrev : m->chainNext)
      if (m->takesPart(s)) return m;
    return nullptr;
  }
  return findNodeThroughStreams(rt, direction, node, s);
}

// --- chart order -----------------------------------------------------------------------------------

namespace {

// Whether a is `from` or lies before it on s. The walk goes both ways at once, so it ends near the two
// nodes instead of at the stream's far end when a lies ahead.
bool atOrBefore(RuleRuntime& rt, const SyncNode* a, SyncNode* from, int s) {
  SyncNode* back = from;
  SyncNode* ahead = from;
  while (back || ahead) {
    if (back) {
      if (back == a) return true;
      back = chartPrev(rt, back, s);
    }
    if (ahead) {
      ahead = chartNext(rt, ahead, s);
      if (ahead == a) return false;
    }
  }
  return false;
}

bool generalPrecedes(RuleRuntime& rt, const SyncNode* a, const SyncNode* b) {
  for (int s = rt.streams() - 1; s >= 0; --s)
    if (a->takesPart(s) && b->takesPart(s)) return atOrBefore(rt, a, chartPrev(rt, b, s), s);
  for (int s = 0; s < rt.streams(); ++s) {
    if (!a->takesPart(s)) continue;
    SyncNode* x = findNodeThroughStreams(rt, kSearchLeft, const_cast<SyncNode*>(b), s);
    return x && atOrBefore(rt, a, x, s);
  }
  return false;
}

}  // namespace

bool chartPrecedes(RuleRuntime& rt, const SyncNode* a, const SyncNode* b) {
  if (!a || !b || a == b) return false;
  if (rt.cursorBlock->syncChainMode && inChain(rt, a) && inChain(rt, b)) return a->chainOrder < b->chainOrder;
  return generalPrecedes(rt, a, b);
}

bool chartFollows(RuleRuntime& rt, const SyncNode* a, const SyncNode* b) { return chartPrecedes(rt, b, a); }

}  // namespace miravel::tts
