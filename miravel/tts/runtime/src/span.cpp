// Span marks: setting, storing, moving and comparing them, resolving relative marks under the policies
// of their callers, the sum of numeric keys between two marks, and preparing the span for editing.
#include "internal.h"

namespace miravel::tts {
using namespace detail;

namespace {

// What to do with a relative mark once its offset has been walked. Marks already resolved pass
// under every policy, as long as their node is live.
enum class Policy {
  Bind,
  EditStart,
  EditEnd,
  LookupStart,
  LookupEnd,
  Align,
  Cursor,
  Strict,
  Snap,
  SnapForward,
  LastSync
};

// Clearing the offset matters: spanKeySum subtracts the offsets of two marks on one node without
// looking at their state.
void makeResolved(SpanMark& m, SyncNode* node) {
  m.node = node;
  m.serial = node ? node->serial : 0;
  m.offset = 0;
  m.state = kMarkResolved;
}

// False for a missing link, a sync node, a token without a key and an undefined short key. In the
// last case key has already been written, so callers must not use it after a false result.
bool keyOf(const RuleRuntime& rt, ChartNode* link, std::int32_t& key) {
  if (!link || link->isSync) return false;
  if (!tokenKey(rt, asToken(link), key)) return false;
  if (streamKeyKind(rt, asToken(link)->stream) == kKindShort && key == kUndefinedKey) return false;
  return true;
}

// Resolves a mark in place; false when the policy calls the result a failure. The align policy raises a
// runtime error for a position outside the chart.
bool resolveWith(RuleRuntime& rt, SpanMark& m, Policy p) {
  SyncNode* node = spanMarkNode(rt, m);
  if (!node) return false;
  // Liveness is checked before this shortcut, so even a resolved mark fails once its node is gone.
  if (m.state & kMarkResolved) return true;
  // From here r is 1 for outside the chart, 2 for an offset left over, 3 for a node that shares
  // its position with neighbours, and 4 for a single exact node. The walk has already moved the
  // mark, even if the policy then refuses it.
  int r = resolveMarkOffset(rt, m);
  int s = m.stream;
  switch (p) {
    // Accepts any outcome and drops what is left of the offset.
    case Policy::LastSync: makeResolved(m, m.node); return true;
    case Policy::Bind:
    case Policy::EditStart:
    case Policy::EditEnd:
      if (r == 2) {
        // A mark inside a token needs a real node to edit at, so the token is split there.
        SyncNode* split = chartSplitNumericToken(rt, s, m.node, m.offset);
        if (!split) return false;
        makeResolved(m, split);
        return true;
      }
      // The start moves right and the end moves left, so zero-valued tokens at the edges stay
      // outside the span. Under the remaining outcomes, a mark beyond the chart settles on the
      // chart's first or last node.
      if (r == 3 && p == Policy::EditStart) makeResolved(m, skipZeroTokensRight(rt, m.node, s));
      else if (r == 3 && p == Policy::EditEnd) makeResolved(m, skipZeroTokensLeft(rt, m.node, s));
      else makeResolved(m, m.node);
      return true;
    case Policy::LookupStart:
    case Policy::LookupEnd:
      if (r == 1) return false;
      // Lookups must not change the chart, so a mark inside a token is accepted unsplit and stays
      // relative. resolveSpan deals with that case.
      if (r == 2) return true;
      if (r == 3)
        makeResolved(m,
                     p == Policy::LookupStart ? skipZeroTokensRight(rt, m.node, s) : skipZeroTokensLeft(rt, m.node, s));
      else makeResolved(m, m.node);
      return true;
    case Policy::Align:
      if (r == 1) ruleAbort(rt);
      if (r != 2) makeResolved(m, m.node);
      return true;
    case Policy::Cursor:
      if (r == 1 || r == 2) return false;
      makeResolved(m, m.node);
      return true;
    case Policy::Strict:
      if (r == 1 || r == 2) return false;
      makeResolved(m, r == 3 ? skipZeroTokensRight(rt, m.node, s) : m.node);
      return true;
    case Policy::Snap:
    case Policy::SnapForward: {
      if (r == 1) return false;
      if (r != 2) {
        makeResolved(m, m.node);
        return true;
      }
      bool forward = p == Policy::SnapForward;
      std::int32_t key = 0;
      if (!forward && m.offset < 0) {
        // Rewrites the same position from the other side of the token. For a token of 100, an
        // offset of -30 from its end becomes 70 from its start. SnapForward does the reverse,
        // turning 30 from the start into -70 from the end. The mark stays relative.
        ChartNode* t = m.node->back[s];
        if (t && !t->isSync) {
          if (keyOf(rt, t, key)) m.offset += key;
          m.node = asToken(t)->start;
          m.serial = m.node->serial;
        }
      } else if (forward && m.offset > 0) {
        ChartNode* t = m.node->fwd[s];
        if (t && !t->isSync) {
          if (keyOf(rt, t, key)) m.offset -= key;
          m.node = asToken(t)->end;
          m.serial = m.node->serial;
        }
      }
      return true;
    }
  }
  return false;
}

void moveToStream(RuleRuntime& rt, SpanMark& m, int s, int direction) {
  SyncNode* node = spanMarkNode(rt, m);
  if (!node || node->takesPart(s)) return;
  // Moves a mark whose node is not on s to the sync node found in the given direction. If the
  // search ends on a token or finds nothing, the mark stays where it is. Offset and state are left
  // as they were.
  ChartNode* found = chartFindNodeInStream(rt, direction, true, node, s);
  if (found && found->isSync) {
    m.node = asSync(found);
    m.serial = m.node->serial;
  }
}

// Tells whether other lies between lo and hi on s, both ends included, which is why other is
// tested before hi.
bool sameStretch(RuleRuntime& rt, SyncNode* lo, SyncNode* hi, SyncNode* other, int s) {
  for (SyncNode* n = lo; n; n = chartNext(rt, n, s)) {
    if (n == other) return true;
    if (n == hi) break;
  }
  return false;
}

}  // namespace

// A mark counts only while nodeIsLive accepts its node together with the stored serial. Code that
// changes the node therefore has to update the serial as well.
SyncNode* spanMarkNode(const RuleRuntime& rt, const SpanMark& m) {
  return nodeIsLive(rt, m.node, m.serial) ? m.node : nullptr;
}

// Walks from the mark's node along its stream and uses up the offset token by token, then writes
// the node reached and the remainder back into the mark. With tokens of 100 each, an offset of 250
// passes two, leaves 50 and returns 2. The state is not changed, so the caller decides whether the
// mark becomes resolved.
int resolveMarkOffset(RuleRuntime& rt, SpanMark& m) {
  SyncNode* n = spanMarkNode(rt, m);
  if (!n) return 1;
  int s = m.stream;
  std::int32_t d = m.offset;
  const RuleWorkArea& w = *rt.work;
  bool left = d < 0;
  for (;;) {
    if (left ? n == w.chartStart : n == w.chartEnd) break;
    ChartNode* link = left ? n->back[s] : n->fwd[s];
    if (!link) break;
    if (link->isSync) {
      n = asSync(link);
      continue;
    }
    std::int32_t k;
    if (!keyOf(rt, link, k)) break;
    // The walk stops before a token that is longer than what remains. With nothing remaining,
    // zero-valued tokens are still passed, in the direction of the walk.
    if (left ? d + k > 0 : d - k < 0) break;
    d = left ? d + k : d - k;
    n = left ? asToken(link)->start : asToken(link)->end;
  }
  m.node = n;
  m.serial = n->serial;
  m.offset = d;
  if ((n == w.chartStart && d < 0) || (n == w.chartEnd && d > 0)) return 1;
  if (d != 0) return 2;
  // Sync nodes and zero-valued tokens ahead were passed by the walk, so looking at the link behind
  // is enough to tell whether other nodes share this position.
  ChartNode* from = left ? n->fwd[s] : n->back[s];
  std::int32_t k;
  if (from && (from->isSync || (keyOf(rt, from, k) && k == 0))) return 3;
  return 4;
}

namespace {

// Moves over sync nodes and zero-valued tokens of a time stream in one direction.
SyncNode* skipZeroTokens(RuleRuntime& rt, SyncNode* node, int s, bool left) {
  // Zero length has a meaning on time streams alone. On other streams the node is returned
  // unchanged.
  if (!rt.stream(s).timeStream) return node;
  for (;;) {
    ChartNode* link = left ? node->back[s] : node->fwd[s];
    std::int32_t k;
    if (!link) return node;
    if (link->isSync) node = asSync(link);
    else if (keyOf(rt, link, k) && k == 0) node = left ? asToken(link)->start : asToken(link)->end;
    else return node;
  }
}

}  // namespace

SyncNode* skipZeroTokensLeft(RuleRuntime& rt, SyncNode* node, int s) { return skipZeroTokens(rt, node, s, true); }

SyncNode* skipZeroTokensRight(RuleRuntime& rt, SyncNode* node, int s) { return skipZeroTokens(rt, node, s, false); }

namespace detail {

bool bindMarkIntoStream(RuleRuntime& rt, SpanMark& mark, int s, bool isStart) {
  (void)isStart;
  // The offset is resolved on the mark's own stream first, and the node found is then put on s if
  // it is not there yet.
  if (!resolveWith(rt, mark, Policy::Bind)) return false;
  SyncNode* node = spanMarkNode(rt, mark);
  return node && (node->takesPart(s) || chartBindSync(rt, node, s));
}

bool resolveForBinding(RuleRuntime& rt, SpanMark& mark) { return resolveWith(rt, mark, Policy::Bind); }

}  // namespace detail

// --- setting and storing ---------------------------------------------------------------------------

void setSpanStart(RuleRuntime& rt, const MarkCell& m) { makeResolved(rt.spanStart, markNode(rt, m)); }
void setSpanEnd(RuleRuntime& rt, const MarkCell& m) { makeResolved(rt.spanEnd, markNode(rt, m)); }

void setSpan(RuleRuntime& rt, const MarkCell& m1, const MarkCell& m2) {
  setSpanStart(rt, m1);
  setSpanEnd(rt, m2);
}

void setSpanStartOffset(RuleRuntime& rt, int s, RuleValue& x) {
  ValueRef r;
  ruleResolveValue(rt, r, x);
  if (!r.addr || (r.kind != kKindShort && r.kind != kKindLong)) {
    // x is released before the abort, so the error path does not leave it resolved.
    ruleReleaseValue(rt, x);
    ruleAbort(rt);
  }
  // The node is kept from before, and the offset counts from it along stream s. Nothing is walked
  // until a policy resolves the mark.
  rt.spanStart.stream = static_cast<std::uint8_t>(s);
  rt.spanStart.offset = valueAsLong(r);
  rt.spanStart.state = kMarkRelative;
  ruleReleaseValue(rt, x);
}

namespace {

void storeMark(RuleRuntime& rt, SpanMark& mark, MarkCell& m) {
  // A cell takes a node without an offset, so a mark inside a token has to be resolved first, by
  // splitting if necessary.
  if (!resolveWith(rt, mark, Policy::Bind)) ruleAbort(rt);
  if (rt.cursorBlock->undo) ruleSaveValue(rt, m);
  setMarkNode(rt, m, spanMarkNode(rt, mark));
}

void alignMark(RuleRuntime& rt, SpanMark& mark, int s, int direction) {
  if (!resolveWith(rt, mark, Policy::Align)) ruleAbort(rt);
  moveToStream(rt, mark, s, direction);
}

}  // namespace

void storeSpanStart(RuleRuntime& rt, MarkCell& m) { storeMark(rt, rt.spanStart, m); }
void storeSpanEnd(RuleRuntime& rt, MarkCell& m) { storeMark(rt, rt.spanEnd, m); }

// The plain forms look left for a node on s and the reverse forms look right. A position outside
// the chart ends in ruleAbort for all four.
void alignSpanStart(RuleRuntime& rt, int s) { alignMark(rt, rt.spanStart, s, kSearchLeft); }
void alignSpanEnd(RuleRuntime& rt, int s) { alignMark(rt, rt.spanEnd, s, kSearchLeft); }
void alignSpanStartReverse(RuleRuntime& rt, int s) { alignMark(rt, rt.spanStart, s, kSearchRight); }
void alignSpanEndReverse(RuleRuntime& rt, int s) { alignMark(rt, rt.spanEnd, s, kSearchRight); }

// Has no way to report failure: if the start is not live or not on s, no search is made.
void spanStartToLastSyncLeft(RuleRuntime& rt, int s) {
  if (resolveWith(rt, rt.spanStart, Policy::LastSync) && rt.spanStart.node->takesPart(s))
    makeResolved(rt.spanStart, chartLastSyncLeft(rt, rt.spanStart.node, s));
}

void spanEndToLastSyncLeft(RuleRuntime& rt, int s) {
  if (resolveWith(rt, rt.spanEnd, Policy::LastSync) && rt.spanEnd.node->takesPart(s))
    makeResolved(rt.spanEnd, chartLastSyncLeft(rt, rt.spanEnd.node, s));
}

void spanStartToLastSyncRight(RuleRuntime& rt, int s) {
  if (resolveWith(rt, rt.spanStart, Policy::LastSync) && rt.spanStart.node->takesPart(s))
    makeResolved(rt.spanStart, chartLastSyncRight(rt, rt.spanStart.node, s));
}

int spanStartToLastSyncLeftChecked(RuleRuntime& rt, int s) {
  // Unlike the unchecked form, a start outside the chart or inside a token is refused with 1. A
  // start that is not on s still returns 0, resolved but not moved further.
  if (!resolveWith(rt, rt.spanStart, Policy::Strict)) return 1;
  if (rt.spanStart.node->takesPart(s)) makeResolved(rt.spanStart, chartLastSyncLeft(rt, rt.spanStart.node, s));
  return 0;
}

int spanStartToLastSyncRightChecked(RuleRuntime& rt, int s) {
  if (!resolveWith(rt, rt.spanStart, Policy::Strict)) return 1;
  if (rt.spanStart.node->takesPart(s)) makeResolved(rt.spanStart, chartLastSyncRight(rt, rt.spanStart.node, s));
  return 0;
}

int resolveSpanStartOnStream(RuleRuntime& rt, int s) {
  // The snap direction matches the search: here the mark is expressed from the token's start and
  // then looks left, and the forward form uses the token's end and looks right.
  if (!resolveWith(rt, rt.spanStart, Policy::Snap)) return 1;
  moveToStream(rt, rt.spanStart, s, kSearchLeft);
  return 0;
}

int resolveSpanStartOnStreamForward(RuleRuntime& rt, int s) {
  if (!resolveWith(rt, rt.spanStart, Policy::SnapForward)) return 1;
  moveToStream(rt, rt.spanStart, s, kSearchRight);
  return 0;
}

namespace detail {

SyncNode* resolveSpanStartForCursor(RuleRuntime& rt) {
  // The cursor can stand on a node but not inside a token, so a leftover offset gives null.
  if (!resolveWith(rt, rt.spanStart, Policy::Cursor)) return nullptr;
  return spanMarkNode(rt, rt.spanStart);
}

}  // namespace detail

// Returns 1 on success, the opposite of prepareSpanForEdit. If the start fails, the end is not
// looked at.
int resolveSpan(RuleRuntime& rt) {
  if (!resolveWith(rt, rt.spanStart, Policy::LookupStart) || !resolveWith(rt, rt.spanEnd, Policy::LookupEnd)) return 0;
  // A mark left inside a token stands on the node beside that token on the span's side, so the
  // partly covered token belongs to the span.
  if (!(rt.spanStart.state & kMarkResolved)) makeResolved(rt.spanStart, rt.spanStart.node);
  if (!(rt.spanEnd.state & kMarkResolved)) makeResolved(rt.spanEnd, rt.spanEnd.node);
  return 1;
}

void compareMarkPositions(RuleRuntime& rt, const SpanMark& a0, const SpanMark& b0) {
  std::int8_t& result = rt.cursorBlock->compare;
  // Works on copies, so comparing does not move the caller's marks. The result is 0 for the same
  // place and 1 otherwise, and gives no order.
  SpanMark a = a0, b = b0;
  bool ra = a.state & kMarkResolved, rb = b.state & kMarkResolved;
  if (ra && rb) {
    result = spanMarkNode(rt, a) == spanMarkNode(rt, b) ? 0 : 1;
    return;
  }
  if (!ra && !rb) {
    resolveMarkOffset(rt, a);
    resolveMarkOffset(rt, b);
    // Two relative marks can be equal on the same stream alone, where both walks have reduced them
    // to a node and a remainder.
    result = (a.stream == b.stream && a.node == b.node && a.offset == b.offset) ? 0 : 1;
    return;
  }
  SpanMark& rel = ra ? b : a;
  SyncNode* other = spanMarkNode(rt, ra ? a : b);
  int r = resolveMarkOffset(rt, rel);
  if (r == 1 || r == 2 || !other) {
    result = 1;
    return;
  }
  if (r == 4) {
    result = rel.node == other ? 0 : 1;
    return;
  }
  // The relative mark sits in a stretch of zero length, so each node from lo to hi counts as the
  // same place.
  int s = rel.stream;
  SyncNode* lo = skipZeroTokensLeft(rt, rel.node, s);
  SyncNode* hi = skipZeroTokensRight(rt, rel.node, s);
  if (other->takesPart(s)) {
    result = sameStretch(rt, lo, hi, other, s) ? 0 : 1;
    return;
  }
  // When the other node is not on s, its neighbours on s stand in for it. Both must lie in the
  // stretch, or time could pass between them.
  ChartNode* l = chartFindNodeInStream(rt, kSearchLeft, true, other, s);
  ChartNode* rr = chartFindNodeInStream(rt, kSearchRight, true, other, s);
  bool inside = l && rr && l->isSync && rr->isSync && sameStretch(rt, lo, hi, asSync(l), s) &&
                sameStretch(rt, lo, hi, asSync(rr), s);
  result = inside ? 0 : 1;
}

int compareSpanMarks(RuleRuntime& rt) {
  compareMarkPositions(rt, rt.spanStart, rt.spanEnd);
  return 0;
}

// --- sum of keys -------------------------------------------------------------------------------------

namespace {

// The node of s that stands for `node` in a sum: the node itself when it is on s, else its left
// neighbour on s when the stretch around it holds only sync nodes and zero-valued tokens.
SyncNode* sumAnchor(RuleRuntime& rt, SyncNode* node, int s) {
  if (node->takesPart(s)) return node;
  ChartNode* l = chartFindNodeInStream(rt, kSearchLeft, true, node, s);
  ChartNode* r = chartFindNodeInStream(rt, kSearchRight, true, node, s);
  if (!l || !r || !l->isSync || !r->isSync) return nullptr;
  SyncNode* lo = skipZeroTokensLeft(rt, asSync(l), s);
  SyncNode* hi = skipZeroTokensRight(rt, asSync(l), s);
  return sameStretch(rt, lo, hi, asSync(r), s) ? asSync(l) : nullptr;
}

}  // namespace

// Gives the distance from a to b on s, negative when b comes first, and kNoKeySum when it cannot
// be measured. With tokens 100 and 200, a at offset 30 from the first node and b at offset -50
// from the last, the result is 300 - 30 - 50 = 220.
std::int32_t spanKeySum(RuleRuntime& rt, const SpanMark& a, const SpanMark& b, int s) {
  SyncNode* na = spanMarkNode(rt, a);
  SyncNode* nb = spanMarkNode(rt, b);
  if (!na || !nb) return kNoKeySum;
  if (na == nb) return b.offset - a.offset;
  SyncNode* pa = sumAnchor(rt, na, s);
  SyncNode* pb = sumAnchor(rt, nb, s);
  if (!pa || !pb) return kNoKeySum;
  // The walk runs rightwards in either case, so the ends are swapped when b comes first and the
  // sign is turned at the end.
  bool forward = chartPrecedes(rt, na, nb);
  SyncNode* from = forward ? pa : pb;
  SyncNode* to = forward ? pb : pa;
  std::int32_t sum = 0;
  bool passed = false;
  SyncNode* n = from;
  while (n != to) {
    ChartNode* link = n->fwd[s];
    if (!link) return kNoKeySum;
    std::int32_t k;
    if (!link->isSync) {
      if (keyOf(rt, link, k)) sum += k;
      // A token without a usable key adds nothing but still counts as passed, which separates a
      // real sum of 0 from a stretch of sync nodes.
      passed = true;
    }
    n = syncOf(link, true);
  }
  std::int32_t ao = (a.state & kMarkResolved) ? 0 : a.offset;
  std::int32_t bo = (b.state & kMarkResolved) ? 0 : b.offset;
  std::int32_t result = forward ? sum - ao + bo : -(sum + ao - bo);
  if (!passed && sum == 0) return kNoKeySum;
  return result;
}

// --- preparing the span for editing --------------------------------------------------------------------

int prepareSpanForEdit(RuleRuntime& rt, int s, int mode) {
  SpanMark& a = rt.spanStart;
  SpanMark& b = rt.spanEnd;
  const RuleWorkArea& w = *rt.work;
  if (mode == 0) {
    compareMarkPositions(rt, a, b);
    if (rt.cursorBlock->compare == 0) return 1;
  } else if (mode == 205 || mode == 206 || mode == 207) {
    SyncNode* node = spanMarkNode(rt, a);
    if (!node) return 1;
    int r = 3;
    if (!(a.state & kMarkResolved)) {
      // The offset is tried on a copy, so a refusal leaves the start mark as it was.
      SpanMark probe = a;
      r = resolveMarkOffset(rt, probe);
      if (r == 2) {
        SyncNode* split = chartSplitNumericToken(rt, a.stream, probe.node, probe.offset);
        if (!split) return 1;
        // After the split, a second sync node next to it opens an empty stretch in the middle of
        // the old token.
        ChartNode* after = split->fwd[s];
        SyncNode* end = after ? chartInsertSync(rt, s, split, after) : nullptr;
        if (!end) return 1;
        makeResolved(a, split);
        makeResolved(b, end);
        r = 0;
      } else if (r == 3 || r == 4) {
        node = probe.node;
      } else {
        return 1;
      }
    } else if (!node->takesPart(s)) {
      r = 4;
    }
    if (r == 3) {
      SyncNode* start = node;
      SyncNode* end = node;
      // The modes differ in which side is widened over zero-valued tokens: 206 to the left, 207 to
      // the right, 205 to both. If the span is still a single node, the next step opens a new
      // stretch.
      if (mode == 205 || mode == 206) start = skipZeroTokensLeft(rt, node, s);
      if (mode == 205 || mode == 207) end = skipZeroTokensRight(rt, node, s);
      makeResolved(a, start);
      makeResolved(b, end);
      if (start != end) r = 0;
    }
    if (r != 0) {
      // The span is empty: open a stretch next to the node.
      if (mode == 206 || (mode == 205 && node == w.chartEnd)) {
        if (node == w.chartStart || !node->back[s]) return 1;
        SyncNode* n = chartInsertSync(rt, s, node->back[s], node);
        if (!n) return 1;
        makeResolved(a, n);
        makeResolved(b, node);
      } else {
        if (node == w.chartEnd || !node->fwd[s]) return 1;
        SyncNode* n = chartInsertSync(rt, s, node, node->fwd[s]);
        if (!n) return 1;
        makeResolved(a, node);
        makeResolved(b, n);
      }
    }
  } else {
    return 1;
  }
  // Has work to do in mode 0 alone, as the other modes have left both marks resolved. Relative
  // marks may split tokens here.
  if (!resolveWith(rt, a, Policy::EditStart) || !resolveWith(rt, b, Policy::EditEnd)) return 1;
  SyncNode* na = spanMarkNode(rt, a);
  SyncNode* nb = spanMarkNode(rt, b);
  if (!na || !nb) return 1;
  if (!na->takesPart(s) && !chartBindSync(rt, na, s)) return 1;
  if (!nb->takesPart(s) && !chartBindSync(rt, nb, s)) return 1;
  return 0;
}

// Opens an empty stretch just before the span end and makes it the span, ready for an insertion.
// Returns 1 on success, unlike prepareSpanForEdit.
int anchorAtSpanEnd(RuleRuntime& rt, int s, bool bindAll) {
  if (!resolveWith(rt, rt.spanEnd, Policy::EditEnd)) return 0;
  SyncNode* end = spanMarkNode(rt, rt.spanEnd);
  if (!end || (!end->takesPart(s) && !chartBindSync(rt, end, s))) return 0;
  if (end == rt.work->chartStart || !end->back[s]) return 0;
  SyncNode* n = chartInsertSync(rt, s, end->back[s], end);
  if (!n) return 0;
  if (bindAll)
    for (int t = 0; t < rt.streams(); ++t)
      if (t != s && end->takesPart(t)) chartBindSyncBefore(rt, n, end, t);
  makeResolved(rt.spanStart, n);
  return 1;
}

// Mirror of anchorAtSpanEnd: the new node goes right after the start and becomes the span end,
// while the start stays.
int anchorAtSpanStart(RuleRuntime& rt, int s, bool bindAll) {
  if (!resolveWith(rt, rt.spanStart, Policy::EditStart)) return 0;
  SyncNode* start = spanMarkNode(rt, rt.spanStart);
  if (!start || (!start->takesPart(s) && !chartBindSync(rt, start, s))) return 0;
  if (start == rt.work->chartEnd || !start->fwd[s]) return 0;
  SyncNode* n = chartInsertSync(rt, s, start, start->fwd[s]);
  if (!n) return 0;
  if (bindAll)
    for (int t = 0; t < rt.streams(); ++t)
      if (t != s && start->takesPart(t)) chartBindSyncAfter(rt, n, start, t);
  makeResolved(rt.spanEnd, n);
  return 1;
}

}  // namespace miravel::tts
