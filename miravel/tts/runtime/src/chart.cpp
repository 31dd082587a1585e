// Token chart: creating and clearing it, inserting and deleting tokens and sync nodes, navigation and
// the cursor's single steps.
#include <cstring>
#include <new>

#include "internal.h"

namespace miravel::tts {
using namespace detail;

namespace detail {

// Keeps, for each stream, a doubly linked path from the chart's start node to its end node, in
// which tokens stand between sync nodes and one sync node can lie on several streams' paths.
// Insertions splice a node or token into one stream's path. Deletions meet in chartDeleteRange,
// which takes its stream from the shared work area, not from an argument. A reset must come before
// a clear, because clearing returns to the pool mark the reset saved. The cursor walks the same
// links along one stream, and the stream set with its pass flags can hold it back.
SyncNode* newSyncNode(RuleRuntime& rt) {
  void* p = poolAlloc(rt, static_cast<std::int32_t>(sizeof(SyncNode)));
  if (!p) return nullptr;
  auto* n = new (p) SyncNode{};
  n->isSync = true;
  n->serial = rt.nextSerial++;
  n->singleStream = true;
  return n;
}

// The caller must already have taken the node out of its streams and the chain; no neighbour's
// link is changed here.
void releaseSyncNode(RuleRuntime& rt, SyncNode* node) {
  node->serial = 0;
  poolRelease(rt, node);
}

// Until the flag table is allocated, no stream counts as free.
bool isFreeStream(const RuleRuntime& rt, int s) {
  const std::uint8_t* f = rt.cursorBlock->freeFlags;
  return f && f[s];
}

// Field 0 holds the key. For a kind other than short or long the result is false and key keeps its
// old value.
bool tokenKey(const RuleRuntime& rt, const TokenNode* t, std::int32_t& key) {
  const StreamDesc& sd = rt.stream(t->stream);
  std::int16_t kind = sd.fields[0].kind;
  if (kind != kKindShort && kind != kKindLong) return false;
  key = fieldGet(sd, 0, t->record);
  return true;
}

void setTokenKey(const RuleRuntime& rt, TokenNode* t, std::int32_t key) {
  fieldSet(rt.stream(t->stream), 0, t->record, key);
}

// Decides whether the cursor may leave n. A set stream that n takes part in blocks the step; a
// stop bit blocks it too, unless it belongs to the cursor's own stream c or a pass flag lifts it.
// The first step is exempt, so a walk can start on a node that would otherwise hold it.
bool setCheck(RuleRuntime& rt, SyncNode* n, int c, bool checkSet) {
  CursorBlock& cb = *rt.cursorBlock;
  int k = cb.setSize;
  if (!checkSet || k == 0 || cb.cursor.firstStep) return true;
  for (int i = 0; i < k; ++i) {
    int t = rt.setList[i];
    if (n->takesPart(t)) return false;
    if (((n->stopBits >> t) & 1u) && t != c && !rt.passFlags[i]) return false;
    // A pass flag is indexed by position in the set, not by stream number, and is used up here
    // even if a later set stream refuses the step.
    rt.passFlags[i] = 0;
  }
  return true;
}

}  // namespace detail

std::uint8_t* tokenData(ChartNode* token) { return asToken(token)->record; }

std::int16_t streamKeyKind(const RuleRuntime& rt, int s) { return rt.stream(s).fields[0].kind; }

SyncNode* chartNext(const RuleRuntime&, const SyncNode* node, int s) { return syncOf(node->fwd[s], true); }

SyncNode* chartPrev(const RuleRuntime&, const SyncNode* node, int s) { return syncOf(node->back[s], false); }

// Goes to the left end of a run of sync nodes with no token between them in s. With a token or
// nothing directly to the left, the node itself comes back.
SyncNode* chartLastSyncLeft(const RuleRuntime&, SyncNode* node, int s) {
  while (node->back[s] && node->back[s]->isSync) node = asSync(node->back[s]);
  return node;
}

SyncNode* chartLastSyncRight(const RuleRuntime&, SyncNode* node, int s) {
  while (node->fwd[s] && node->fwd[s]->isSync) node = asSync(node->fwd[s]);
  return node;
}

// One bit per stream in a 16-bit word; setCheck reads these bits to stop the cursor.
void chartSetLinkBit1(SyncNode* node, int s) { node->stopBits |= static_cast<std::uint16_t>(1u << s); }
void chartClearLinkBit1(SyncNode* node, int s) { node->stopBits &= static_cast<std::uint16_t>(~(1u << s)); }
bool chartLinkBit1(const SyncNode* node, int s) { return (node->stopBits >> s) & 1u; }

void cursorReset(RuleRuntime& rt) { rt.cursorBlock->cursor = Cursor{}; }

// Links start and end directly in every stream without releasing what lay between, so the pool
// must already be back to these two nodes.
void chartRelink(RuleRuntime& rt, bool withDefaults) {
  RuleWorkArea& w = *rt.work;
  SyncNode* start = w.chartStart;
  SyncNode* end = w.chartEnd;
  // New nodes begin as single-stream, and chartDeleteRange releases such nodes when they leave a
  // stream. The two chart ends must not be marked so.
  start->singleStream = end->singleStream = false;
  start->freeOnly = end->freeOnly = false;
  start->stopBits = end->stopBits = 0;
  for (int s = 0; s < rt.streams(); ++s) {
    start->partBits |= static_cast<std::uint16_t>(1u << s);
    end->partBits |= static_cast<std::uint16_t>(1u << s);
    start->fwd[s] = end;
    start->back[s] = nullptr;
    end->back[s] = start;
    end->fwd[s] = nullptr;
  }
  start->chainPrev = nullptr;
  start->chainNext = end;
  end->chainPrev = start;
  end->chainNext = nullptr;
  start->chainOrder = 0;
  // The ends take the lowest and highest 64-bit order values, so any order given to a node between
  // them fits inside.
  end->chainOrder = ~std::uint64_t{0};
  ++rt.chartVersion;
  if (withDefaults)
    for (int s = 0; s < rt.streams(); ++s) chartReplaceSpanWithDefault(rt, s);
}

int chartReset(RuleRuntime& rt, bool withDefaults) {
  RuleWorkArea& w = *rt.work;
  w.nodeSize = static_cast<std::int32_t>(sizeof(SyncNode));
  w.chartStart = w.chartEnd = nullptr;
  if (!poolReset(rt)) return 0;
  SyncNode* start = newSyncNode(rt);
  SyncNode* end = start ? newSyncNode(rt) : nullptr;
  if (!end) return 0;
  rt.liveFrom = start->serial;
  w.chartStart = start;
  w.chartEnd = end;
  // The mark is saved once both end nodes exist and before any token does, so chartClear can drop
  // everything else and keep them.
  if (!poolSaveMark(rt)) return 0;
  chartRelink(rt, false);
  // Default tokens are inserted here instead of by chartRelink, which ignores a failed insertion.
  for (int s = 0; s < rt.streams(); ++s)
    if (withDefaults && !chartReplaceSpanWithDefault(rt, s)) return 0;
  cursorReset(rt);
  // Set last, because inserting the default tokens clears it.
  rt.cursorBlock->chartPristine = 1;
  return 1;
}

int chartClear(RuleRuntime& rt) {
  RuleWorkArea& w = *rt.work;
  if (!w.chartEnd) return 0;
  poolRestoreMark(rt, w.chartEnd, false);
  rt.liveFrom = rt.nextSerial;  // every node made since the reset is gone
  poolFreeSpareBlocks(rt);
  chartRelink(rt, true);
  return 1;
}

void chartInitTokenData(const RuleRuntime& rt, int s, std::uint8_t* record, std::int32_t key) {
  const StreamDesc& sd = rt.stream(s);
  std::memcpy(record, sd.defaultRecord, static_cast<std::size_t>(sd.recordSize));
  fieldSet(sd, 0, record, key);
  std::int16_t kind = sd.fields[0].kind;
  if (sd.predefinedRecords && (kind == kKindEnum8 || kind == kKindEnum16)) {
    // The index is read back from the record, so the lookup uses the key as the field actually
    // stores it. Index 3 with a stride of 12 copies from byte 36; an index outside the table
    // leaves the default record with the key set.
    std::int32_t index = fieldGet(sd, 0, record);
    if (index >= 0 && index < sd.predefinedCount)
      std::memcpy(record, sd.predefinedRecords + index * sd.predefinedStride,
                  static_cast<std::size_t>(sd.predefinedLength));
  }
}

// Puts one token between a and b, first deleting whatever lies there in s. If the pool then has no
// room, the old content is already gone and a and b stay linked directly.
int chartInsertToken(RuleRuntime& rt, int s, SyncNode* a, SyncNode* b, const TokenValue& value) {
  if (a->fwd[s] != b || b->back[s] != a) chartDeleteSpan(rt, s, a, b);
  if (a->fwd[s] != b || b->back[s] != a) return 0;  // the stretch could not be emptied
  void* p = poolAlloc(rt, static_cast<std::int32_t>(sizeof(TokenNode)));
  if (!p) return 0;
  auto* t = new (p) TokenNode{};
  t->isSync = false;
  t->stream = static_cast<std::uint8_t>(s);
  t->start = a;
  t->end = b;
  a->fwd[s] = t;
  b->back[s] = t;
  // A negative kind means the record is built from the key; otherwise the whole record is copied.
  // That copy happens after the old span is released.
  if (value.kind < 0) chartInitTokenData(rt, s, t->record, value.key);
  else std::memcpy(t->record, value.record, static_cast<std::size_t>(rt.stream(s).recordSize));
  rt.cursorBlock->chartPristine = 0;
  return 1;
}

// x and y must be neighbours in s, with x on the left. Where one is a token, the new node becomes
// its boundary on that side.
SyncNode* chartInsertSync(RuleRuntime& rt, int s, ChartNode* x, ChartNode* y) {
  // Between two tokens there is already a sync node of s; a new one there would drop it from the stream.
  if (!x || !y || (!x->isSync && !y->isSync)) return nullptr;
  SyncNode* n = newSyncNode(rt);
  if (!n) return nullptr;
  n->partBits = static_cast<std::uint16_t>(1u << s);
  n->freeOnly = isFreeStream(rt, s);
  SyncNode* left;
  SyncNode* right;
  if (x->isSync) {
    asSync(x)->fwd[s] = n;
    left = asSync(x);
  } else {
    asToken(x)->end = n;
    // The chain placement needs sync nodes on both sides, so a token is replaced by its far
    // boundary.
    left = asToken(x)->start;
  }
  n->back[s] = x;
  if (y->isSync) {
    asSync(y)->back[s] = n;
    right = asSync(y);
  } else {
    asToken(y)->start = n;
    right = asToken(y)->end;
  }
  n->fwd[s] = y;
  if (rt.cursorBlock->syncChainMode && !placeNewSync(rt, n, s, left, right)) {
    rt.cursorBlock->chartPristine = 0;
    return nullptr;
  }
  rt.cursorBlock->chartPristine = 0;
  return n;
}

// Cuts a piece of size |amount| off the token beside node and returns the new boundary. With key
// 100, amount 30 gives node, 30, boundary, 70; amount -30 gives 70, boundary, 30, node. The
// remainder keeps the original record, and the piece gets a new token.
SyncNode* chartSplitNumericToken(RuleRuntime& rt, int s, SyncNode* node, std::int32_t amount) {
  std::int16_t kind = streamKeyKind(rt, s);
  if (kind != kKindShort && kind != kKindLong) return nullptr;
  std::int32_t size = amount < 0 ? -amount : amount;
  ChartNode* link = amount >= 0 ? node->fwd[s] : node->back[s];
  if (!link || link->isSync) return nullptr;
  TokenNode* t = asToken(link);
  std::int32_t key = 0;
  tokenKey(rt, t, key);
  SyncNode* m = amount >= 0 ? chartInsertSync(rt, s, node, t) : chartInsertSync(rt, s, t, node);
  if (!m) return nullptr;
  setTokenKey(rt, t, key - size);
  TokenValue v{kind, size, nullptr};
  int ok = amount >= 0 ? chartInsertToken(rt, s, node, m, v) : chartInsertToken(rt, s, m, node, v);
  return ok ? m : nullptr;
}

// If to is not met, the walk goes on and writes to the tokens up to the end of the stream.
int chartSetFieldInSpan(RuleRuntime& rt, int s, int field, SyncNode* from, SyncNode* to, const void* value) {
  SyncNode* n = from;
  while (n && n != to) {
    ChartNode* link = n->fwd[s];
    if (!link) break;
    if (!link->isSync) fieldStore(rt.stream(s), field, asToken(link)->record, value);
    n = syncOf(link, true);
  }
  return 1;
}

int chartReplaceSpanWithDefault(RuleRuntime& rt, int s) {
  RuleWorkArea& w = *rt.work;
  chartDeleteSpan(rt, s, w.chartStart, w.chartEnd);
  const StreamDesc& sd = rt.stream(s);
  if (!sd.initialToken) return 1;
  // The stream number serves as a non-negative kind, which makes chartInsertToken copy the default
  // record whole.
  TokenValue v{static_cast<std::int16_t>(s), 0, sd.defaultRecord};
  return chartInsertToken(rt, s, w.chartStart, w.chartEnd, v);
}

int chartDeleteSpan(RuleRuntime& rt, int s, SyncNode* a, SyncNode* b) {
  // chartDeleteRange reads its stream from here, so this must be set before the call.
  rt.work->deleteStream = s;
  if (chartNext(rt, a, s) == b) {
    if (a->fwd[s] == b) return 1;
    return chartDeleteRange(rt, a->fwd[s], a->fwd[s]);
  }
  ChartNode* first = a->fwd[s];
  ChartNode* last = b->back[s];
  if (!first || !last) return 1;
  return chartDeleteRange(rt, first, last);
}

// Removes first to last inclusive and joins the neighbours. All refusals come before the first
// change, so a result of 0 leaves the stream as it was.
int chartDeleteRange(RuleRuntime& rt, ChartNode* first, ChartNode* last) {
  int s = rt.work->deleteStream;
  ChartNode* left = first->isSync ? asSync(first)->back[s] : asToken(first)->start;
  ChartNode* right = last->isSync ? asSync(last)->fwd[s] : asToken(last)->end;
  // The chart's start has no back link and its end no forward link, so a range that begins or
  // finishes with one of them is refused.
  if (!left || !right) return 0;
  // A token on both sides could not be joined: refuse before anything is removed, so the stream
  // stays linked.
  if (!left->isSync && !right->isSync) return 0;
  // So too when the last node does not follow the first in the stream (marks in the wrong order): the
  // removal would run on to the stream's end and the joining links would close it into a cycle.
  for (ChartNode* n = first; n != last;) {
    n = n->isSync ? asSync(n)->fwd[s] : static_cast<ChartNode*>(asToken(n)->end);
    if (!n) return 0;
  }
  ChartNode* n = first;
  for (;;) {
    // The successor is read first, because n may be released or have its links cleared below.
    ChartNode* next = n->isSync ? asSync(n)->fwd[s] : static_cast<ChartNode*>(asToken(n)->end);
    bool done = n == last;
    if (!n->isSync) {
      poolRelease(rt, n);
    } else {
      SyncNode* sn = asSync(n);
      sn->partBits &= static_cast<std::uint16_t>(~(1u << s));
      sn->stopBits &= static_cast<std::uint16_t>(~(1u << s));
      sn->fwd[s] = sn->back[s] = nullptr;
      // A node used by this stream alone goes back to the pool, after leaving the chain; a shared
      // node lives on for its other streams.
      if (sn->singleStream) {
        if (inChain(rt, sn)) chainUnlink(rt, sn);
        releaseSyncNode(rt, sn);
      } else {
        chartReclassifySync(rt, sn);
      }
    }
    if (done || !next) break;
    n = next;
  }
  if (left->isSync) {
    asSync(left)->fwd[s] = right;
    if (right->isSync) asSync(right)->back[s] = left;
    else asToken(right)->start = asSync(left);
  } else {
    // Right must be a sync node here, since a token on both sides was refused above.
    asToken(left)->end = asSync(right);
    asSync(right)->back[s] = left;
  }
  return 1;
}

// Takes node out of s and merges the tokens on either side, as chartDeleteRange would refuse to
// join them. The chart's two ends stay in place and still give 1.
int chartRemoveBoundary(RuleRuntime& rt, int s, SyncNode* node) {
  if (!node->takesPart(s)) return 1;
  if (node == rt.work->chartStart || node == rt.work->chartEnd) return 1;
  ChartNode* l = node->back[s];
  ChartNode* r = node->fwd[s];
  if (l && r && !l->isSync && !r->isSync) {
    // Join the two tokens into the left one, which then ends where the right one ended.
    TokenNode* lt = asToken(l);
    TokenNode* rtok = asToken(r);
    const StreamDesc& sd = rt.stream(s);
    std::int32_t lk = 0, rk = 0;
    bool numeric = tokenKey(rt, lt, lk) && tokenKey(rt, rtok, rk);
    if (sd.timeStream && numeric) {
      // Keys 40 and 60 give 100 here and in the next case, but here the other fields return to
      // their defaults, while there the left token keeps its own.
      chartInitTokenData(rt, s, lt->record, lk + rk);
    } else if (sd.sumKeysOnJoin && numeric) {
      setTokenKey(rt, lt, lk + rk);
    } else {
      // The joined token carries the right token's fields under the left token's key.
      std::uint8_t key[4];
      // The left key is saved first because the record copy overwrites it.
      std::memcpy(key, fieldAddress(sd, 0, lt->record), 4);
      std::memcpy(lt->record, rtok->record, static_cast<std::size_t>(sd.recordSize));
      fieldStore(sd, 0, lt->record, key);
    }
    SyncNode* farEnd = rtok->end;
    poolRelease(rt, rtok);
    // With the right token gone, node sits between the left token and farEnd, so deleting node
    // alone makes farEnd the left token's end.
    node->fwd[s] = farEnd;
    farEnd->back[s] = node;
  }
  rt.work->deleteStream = s;
  return chartDeleteRange(rt, node, node);
}

int chartCreateStreamFlags(RuleRuntime& rt) {
  CursorBlock& cb = *rt.cursorBlock;
  if (cb.freeFlags) return 1;
  cb.freeFlags = static_cast<std::uint8_t*>(rt.alloc->allocate(kMaxStreams));
  if (!cb.freeFlags) return 0;
  std::memset(cb.freeFlags, 0, kMaxStreams);
  chartClearSeenStreams(rt);
  return 1;
}

void chartFreeStreamFlags(RuleRuntime& rt) {
  if (!rt.cursorBlock || !rt.cursorBlock->freeFlags) return;
  rt.alloc->release(rt.cursorBlock->freeFlags);
  rt.cursorBlock->freeFlags = nullptr;
}

// The list holds distinct stream numbers ended by 255: adding 7 to 2, 5, 255 gives 2, 5, 7, 255.
// It must have been cleared once before, since the search runs until it finds 255.
void chartSeenStreams(RuleRuntime& rt, int s) {
  std::uint8_t* t = rt.work->touched;
  int i = 0;
  while (t[i] != 255) {
    if (t[i] == s) return;
    ++i;
  }
  if (i < kMaxStreams) {
    t[i] = static_cast<std::uint8_t>(s);
    t[i + 1] = 255;
  }
}

void chartClearSeenStreams(RuleRuntime& rt) { rt.work->touched[0] = 255; }

// --- cursor steps ---------------------------------------------------------------------------------

namespace {

ChartNode* nextLink(const Cursor& c) { return c.direction == kRight ? c.node->fwd[c.stream] : c.node->back[c.stream]; }

void clearPassFlags(RuleRuntime& rt) {
  for (int i = 0; i <= rt.cursorBlock->setSize && i < kStreamSetBytes; ++i) rt.passFlags[i] = 0;
}

}  // namespace

// Moves over one link, or over a whole token when allowToken is set. On 0 the cursor stays on its
// node.
int cursorStep(RuleRuntime& rt, bool allowToken, bool checkSet) {
  Cursor& c = rt.cursorBlock->cursor;
  if (!c.node) return 0;
  ruleCountStep(rt);
  if (!setCheck(rt, c.node, c.stream, checkSet)) return 0;
  ChartNode* link = nextLink(c);
  if (!link) return 0;
  if (!link->isSync) {
    if (!allowToken) return 0;
    c.node = c.direction == kRight ? asToken(link)->end : asToken(link)->start;
  } else {
    c.node = asSync(link);
  }
  c.firstStep = 0;
  // Pass flags last for one step, so none carries over to the next node.
  clearPassFlags(rt);
  return 1;
}

// A result of 1 means the target was reached or a token comes next; the caller must compare the
// cursor's node to tell which. On 0 the cursor keeps the steps already made.
int cursorStepUntil(RuleRuntime& rt, const SyncNode* target, bool checkSet) {
  Cursor& c = rt.cursorBlock->cursor;
  for (;;) {
    if (!c.node) return 0;
    if (c.node == target) return 1;
    ChartNode* link = nextLink(c);
    if (!link) return 0;
    if (!link->isSync) return 1;
    if (!cursorStep(rt, false, checkSet)) return 0;
  }
}

// No node is the target: the walk ends only before a token or where it cannot go on.
int cursorSkipSyncs(RuleRuntime& rt, bool checkSet) { return cursorStepUntil(rt, nullptr, checkSet); }

int cursorStepPastSyncs(RuleRuntime& rt, bool checkSet) {
  if (!cursorSkipSyncs(rt, checkSet)) return 0;
  return cursorStep(rt, true, checkSet);
}

}  // namespace miravel::tts
