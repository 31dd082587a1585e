// Sync chain order, placement checks, reclassification, binding a sync node into further streams, the
// search for the nearest node of a stream and the chart-order test.
#include <vector>

#include "internal.h"

namespace miravel::tts {
using namespace detail;

namespace detail {

bool inChain(const RuleRuntime& rt, const SyncNode* node) {
  return node->chainPrev || node->chainNext || node == rt.work->chartStart;
}

void chainLinkAfter(RuleRuntime& rt, SyncNode* node, SyncNode* after) {
  node->chainPrev = after;
  node->chainNext = after->chainNext;
  if (after->chainNext) after->chainNext->chainPrev = node;
  after->chainNext = node;
  ++rt.chartVersion;
}

void chainLinkBefore(RuleRuntime& rt, SyncNode* node, SyncNode* before) {
  node->chainNext = before;
  node->chainPrev = before->chainPrev;
  if (before->chainPrev) before->chainPrev->chainNext = node;
  before->chainPrev = node;
  ++rt.chartVersion;
}

void chainUnlink(RuleRuntime& rt, SyncNode* node) {
  if (node->chainPrev) node->chainPrev->chainNext = node->chainNext;
  if (node->chainNext) node->chainNext->chainPrev = node->chainPrev;
  node->chainPrev = node->chainNext = nullptr;
  ++rt.chartVersion;
}

bool placeNewSync(RuleRuntime& rt, SyncNode* node, int s, SyncNode* leftSync, SyncNode* rightSync) {
  bool check = rt.cursorBlock->syncCheckMode != 0;
  // A node placed next to a neighbour whose own place is uncertain is no more certain than it.
  bool neighbourUncertain = leftSync->orderUncertain || rightSync->orderUncertain;
  if (neighbourUncertain) {
    node->orderUncertain = true;
    if (check && !node->singleStream && !chartCheckSync(rt, node, s, "i5")) return false;
    chainLinkAfter(rt, node, leftSync);
    return true;
  }
  if (leftSync->chainNext == rightSync) {
    chainLinkAfter(rt, node, leftSync);
    return true;
  }
  if (!isFreeStream(rt, s)) {
    bool allLoose = true;
    for (SyncNode* m = leftSync->chainNext; m && m != rightSync; m = m->chainNext)
      if (!m->singleStream && !m->freeOnly) {
        allLoose = false;
        break;
      }
    if (allLoose) {
      for (SyncNode* m = leftSync->chainNext; m && m != rightSync; m = m->chainNext) {
        m->orderUncertain = true;
        if (check && !m->singleStream && !chartCheckSync(rt, m, s, "i1")) return false;
      }
      chainLinkAfter(rt, node, leftSync);
      return true;
    }
  }
  node->orderUncertain = true;
  if (check && !node->singleStream && !chartCheckSync(rt, node, s, "i5")) return false;
  chainLinkAfter(rt, node, leftSync);
  return true;
}

void remarkAfterLeave(RuleRuntime& rt, SyncNode* node, int s) {
  // The node no longer fixes its place through stream s; its order relative to its chain neighbours
  // is taken as uncertain, which sends every order question about it through the streams themselves.
  if (node == rt.work->chartStart || node == rt.work->chartEnd) return;
  if (rt.cursorBlock->syncCheckMode && !node->singleStream && !chartCheckSync(rt, node, s, "d8")) return;
  node->orderUncertain = true;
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

void moveInChainBefore(RuleRuntime& rt, SyncNode* node, SyncNode* before) {
  if (!rt.cursorBlock->syncChainMode || !node->orderUncertain || !before || node == before) return;
  if (inChain(rt, node)) chainUnlink(rt, node);
  chainLinkBefore(rt, node, before);
}

void moveInChainAfter(RuleRuntime& rt, SyncNode* node, SyncNode* after) {
  if (!rt.cursorBlock->syncChainMode || !node->orderUncertain || !after || node == after) return;
  if (inChain(rt, node)) chainUnlink(rt, node);
  chainLinkAfter(rt, node, after);
}

}  // namespace

int chartBindSyncBetween(RuleRuntime& rt, SyncNode* node, ChartNode* left, ChartNode* right, int s) {
  if (node->takesPart(s)) return 1;
  if (!left || !right || (!left->isSync && !right->isSync)) return 0;
  joinStream(rt, node, s);
  SyncNode* rightSync;
  if (left->isSync) {
    asSync(left)->fwd[s] = node;
  } else {
    asToken(left)->end = node;
  }
  node->back[s] = left;
  if (right->isSync) {
    asSync(right)->back[s] = node;
    rightSync = asSync(right);
  } else {
    asToken(right)->start = node;
    rightSync = asToken(right)->end;
  }
  node->fwd[s] = right;
  moveInChainBefore(rt, node, rightSync);
  return 1;
}

int chartBindSync(RuleRuntime& rt, SyncNode* node, int s) {
  if (node->takesPart(s)) return 1;
  ChartNode* left = chartFindNodeInStream(rt, kSearchLeft, true, node, s);
  if (!left || !left->isSync) return 0;
  // The chain walk passes over order-uncertain nodes, whose chain place says nothing; those of them in s
  // that the streams put before the node still come before it, or s would list the node ahead of them.
  bool passed = false;
  for (SyncNode* m = chartNext(rt, asSync(left), s); m && m->orderUncertain && chartPrecedes(rt, m, node);
       m = chartNext(rt, m, s)) {
    left = m;
    passed = true;
  }
  ChartNode* right;
  if (rt.cursorBlock->syncCheckMode && !passed) right = chartFindNodeInStream(rt, kSearchRight, true, node, s);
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
  joinStream(rt, node, s);
  a->fwd[s] = node;
  node->back[s] = a;
  node->fwd[s] = y;
  if (y->isSync) asSync(y)->back[s] = node;
  else asToken(y)->start = node;
  moveInChainBefore(rt, node, chartNext(rt, node, s));
  return 1;
}

int chartBindSyncBefore(RuleRuntime& rt, SyncNode* node, SyncNode* b, int s) {
  if (node->takesPart(s)) return 1;
  ChartNode* x = b->back[s];
  if (!x) return 0;
  joinStream(rt, node, s);
  b->back[s] = node;
  node->fwd[s] = b;
  node->back[s] = x;
  if (x->isSync) asSync(x)->fwd[s] = node;
  else asToken(x)->end = node;
  moveInChainAfter(rt, node, chartPrev(rt, node, s));
  return 1;
}

ChartNode* chartFindNodeInStream(RuleRuntime& rt, int direction, bool bind, SyncNode* node, int s) {
  bool left = direction == kSearchLeft;
  if (!bind) return left ? node->back[s] : node->fwd[s];
  if (rt.cursorBlock->syncChainMode && !node->orderUncertain && !isFreeStream(rt, s) && inChain(rt, node)) {
    for (SyncNode* m = left ? node->chainPrev : node->chainNext; m; m = left ? m->chainPrev : m->chainNext)
      if (m->takesPart(s) && !m->orderUncertain) return m;
    return nullptr;
  }
  // Graph search: spread from the node through every stream of the nodes reached, one step at a time
  // in the search direction, until nodes of s are met.
  static thread_local std::vector<SyncNode*> queue;
  static thread_local std::vector<SyncNode*> candidates;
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
  SyncNode* result = nullptr;
  for (SyncNode* c : candidates) {
    bool dropped = false;
    for (SyncNode* m = left ? chartNext(rt, c, s) : chartPrev(rt, c, s); m && !dropped;
         m = left ? chartNext(rt, m, s) : chartPrev(rt, m, s))
      for (SyncNode* other : candidates)
        if (other == m) {
          dropped = true;
          break;
        }
    if (!dropped) {
      result = c;
      break;
    }
  }
  for (SyncNode* n : queue) n->searchStamp = 0;
  for (SyncNode* n : candidates) n->searchStamp = 0;
  return result;
}

// --- chart order -----------------------------------------------------------------------------------

namespace {

bool walkBack(RuleRuntime& rt, const SyncNode* a, SyncNode* from, int s) {
  for (SyncNode* m = from; m; m = chartPrev(rt, m, s))
    if (m == a) return true;
  return false;
}

bool generalPrecedes(RuleRuntime& rt, const SyncNode* a, const SyncNode* b) {
  for (int s = rt.streams() - 1; s >= 0; --s)
    if (a->takesPart(s) && b->takesPart(s)) return walkBack(rt, a, chartPrev(rt, b, s), s);
  for (int s = 0; s < rt.streams(); ++s) {
    if (!a->takesPart(s)) continue;
    ChartNode* x = b->takesPart(s) ? static_cast<ChartNode*>(chartPrev(rt, b, s))
                                   : chartFindNodeInStream(rt, kSearchLeft, true, const_cast<SyncNode*>(b), s);
    if (!x || !x->isSync) return false;
    return walkBack(rt, a, asSync(x), s);
  }
  return false;
}

}  // namespace

bool chartPrecedes(RuleRuntime& rt, const SyncNode* a, const SyncNode* b) {
  if (!a || !b || a == b) return false;
  if (!rt.cursorBlock->syncChainMode || a->orderUncertain || b->orderUncertain || !inChain(rt, a) || !inChain(rt, b))
    return generalPrecedes(rt, a, b);
  RuleWorkArea& w = *rt.work;
  if (!w.orderValid || w.orderVersion != rt.chartVersion) {
    for (OrderCacheEntry& e : w.orderCache) e = OrderCacheEntry{};
    w.orderNext = 0;
    w.orderVersion = rt.chartVersion;
    w.orderValid = true;
  }
  for (OrderCacheEntry& e : w.orderCache)
    if (e.from == a && e.to == b && e.hits > 0) {
      ++e.hits;
      return e.result != 0;
    }
  bool result = false;
  for (SyncNode* m = b->chainPrev; m; m = m->chainPrev)
    if (m == a) {
      result = true;
      break;
    }
  int slot = w.orderNext;
  for (int i = 0; i < kOrderCacheSize; ++i) {
    int candidate = (w.orderNext + i) % kOrderCacheSize;
    if (w.orderCache[candidate].hits < 13) {
      slot = candidate;
      break;
    }
  }
  w.orderCache[slot] = OrderCacheEntry{a, b, static_cast<std::int8_t>(result), 1};
  w.orderNext = (slot + 1) % kOrderCacheSize;
  return result;
}

bool chartFollows(RuleRuntime& rt, const SyncNode* a, const SyncNode* b) { return chartPrecedes(rt, b, a); }

}  // namespace miravel::tts
