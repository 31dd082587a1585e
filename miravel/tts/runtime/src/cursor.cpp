// The cursor, the active stream set, sync search and binding span nodes into a stream.
#include <cstring>

#include "internal.h"

namespace miravel::tts {
using namespace detail;

// slotMap is the inverse of setList, and a stream outside the set holds streamCount. With 5
// streams and the list 3, 1, slotMap[3] is 0, slotMap[1] is 1 and the others are 5.
void selectStreams(RuleRuntime& rt, int n, const std::uint8_t* list) {
  rt.cursorBlock->setSize = static_cast<std::uint8_t>(n);
  // Every slot map is kStreamSetBytes long and its slots past the streams are never read: filled whole, it
  // takes one store, where a fill as long as the streams was a string instruction slow to start.
  std::memset(rt.slotMap, rt.streamCount, kStreamSetBytes);
  for (int i = 0; i < n; ++i) {
    rt.setList[i] = list[i];
    rt.slotMap[list[i]] = static_cast<std::uint8_t>(i);
  }
}

void setSpanStartFlag(RuleRuntime& rt, int s) {
  if (SyncNode* n = spanMarkNode(rt, rt.spanStart)) chartSetLinkBit1(n, s);
}

void clearSpanStartFlag(RuleRuntime& rt, int s) {
  if (SyncNode* n = spanMarkNode(rt, rt.spanStart)) chartClearLinkBit1(n, s);
}

namespace {

// Returns 0 when the cursor was placed and 1 when not, as the other int functions here do. The
// checks come first, so a failure leaves the cursor as it was.
int gotoStream(RuleRuntime& rt, int s, std::uint8_t direction, bool firstStepFree) {
  SyncNode* n = resolveSpanStartForCursor(rt);
  if (!n || !n->takesPart(s)) return 1;
  Cursor& c = rt.cursorBlock->cursor;
  c.node = n;
  c.stream = static_cast<std::uint8_t>(s);
  c.direction = direction;
  c.firstStep = firstStepFree ? 1 : 0;
  return 0;
}

bool onAll(const SyncNode* n, int count, const std::uint8_t* list) {
  for (int i = 0; i < count; ++i)
    if (!n->takesPart(list[i])) return false;
  return true;
}

void setPass(RuleRuntime& rt, int s) {
  int slot = rt.slotMap[s];
  // A stream outside the active set has streamCount as its slot, so its flag lands in the entry
  // behind those of the real slots.
  rt.passFlags[slot < kStreamSetBytes ? slot : rt.streamCount] = 1;
}

}  // namespace

int gotoStreamLeft(RuleRuntime& rt, int s) { return gotoStream(rt, s, kLeft, true); }
int gotoStreamRight(RuleRuntime& rt, int s) { return gotoStream(rt, s, kRight, true); }
int gotoStreamLeftStrict(RuleRuntime& rt, int s) { return gotoStream(rt, s, kLeft, false); }
int gotoStreamRightStrict(RuleRuntime& rt, int s) { return gotoStream(rt, s, kRight, false); }

int returnToSpanStart(RuleRuntime& rt) {
  SyncNode* target = spanMarkNode(rt, rt.spanStart);
  if (!target) return 1;
  // Resolving the offset can change the mark's node, so the target is read again afterwards.
  if (!(rt.spanStart.state & kMarkResolved)) {
    resolveMarkOffset(rt, rt.spanStart);
    target = rt.spanStart.node;
  }
  Cursor& c = rt.cursorBlock->cursor;
  while (c.node != target)
    if (!cursorStep(rt, false, true)) return 1;
  return 0;
}

int advanceNode(RuleRuntime& rt) { return cursorStep(rt, false, true) ? 0 : 1; }
int advanceToken(RuleRuntime& rt) { return cursorStepPastSyncs(rt, true) ? 0 : 1; }

int findSync(RuleRuntime& rt, std::int32_t label, int n, const std::uint8_t* list) {
  Cursor& c = rt.cursorBlock->cursor;
  if (!c.node) return 1;
  // The node the cursor stands on is tested before any step. The label, the position and the pass
  // flags are set only on a match; a failed search leaves the cursor where its last step ended.
  while (!onAll(c.node, n, list))
    if (!cursorStep(rt, false, true)) return 1;
  pushSyncLabel(rt, label);
  pushPosition(rt);
  for (int i = 0; i < n; ++i) setPass(rt, list[i]);
  return 0;
}

int findSyncInStream(RuleRuntime& rt, std::int32_t label, int s) {
  Cursor& c = rt.cursorBlock->cursor;
  if (!c.node) return 1;
  while (!c.node->takesPart(s))
    if (!cursorStep(rt, false, true)) return 1;
  // The search steps along the cursor's old stream, and the cursor changes to s only at a node
  // that belongs to s.
  c.stream = static_cast<std::uint8_t>(s);
  pushSyncLabel(rt, label);
  pushPosition(rt);
  setPass(rt, s);
  return 0;
}

void pushSyncLabelAt(RuleRuntime& rt, std::int32_t label, MarkCell& m) {
  // The mark must be saved before it is overwritten, or undo would have the new node to put back.
  if (rt.cursorBlock->undo) ruleSaveValue(rt, m);
  setMarkNode(rt, m, rt.cursorBlock->cursor.node);
  pushSyncLabel(rt, label);
  pushPosition(rt);
}

// Mark and cursor count as aligned when direct links alone lie between them in the cursor's
// stream; a token in between gives 1. The mark is moved to the cursor only when it lies behind it,
// seen in the cursor's direction. A mark ahead stays where it is, and the result is still 0.
int alignMarkWithCursor(RuleRuntime& rt, MarkCell& m) {
  Cursor& c = rt.cursorBlock->cursor;
  SyncNode* mn = markNode(rt, m);
  if (!mn || !c.node) return 1;
  int s = c.stream;
  if (chartPrecedes(rt, c.node, mn)) {
    for (SyncNode* n = mn; n != c.node;) {
      ChartNode* link = n->back[s];
      if (!link || !link->isSync) return 1;
      n = asSync(link);
    }
    if (c.direction == kLeft) setMarkNode(rt, m, c.node);
    return 0;
  }
  if (chartPrecedes(rt, mn, c.node)) {
    for (SyncNode* n = mn; n != c.node;) {
      ChartNode* link = n->fwd[s];
      if (!link || !link->isSync) return 1;
      n = asSync(link);
    }
    if (c.direction == kRight) setMarkNode(rt, m, c.node);
    return 0;
  }
  // Neither node precedes the other here, so they are either the same node or have no known order,
  // which fails.
  return mn == c.node ? 0 : 1;
}

void bindSpanStartToStream(RuleRuntime& rt, int s) {
  if (!bindMarkIntoStream(rt, rt.spanStart, s, true)) ruleAbort(rt);
}

// The span start must already be a boundary of s, because the end is bound in relation to it. An
// end that is on s already needs no binding.
void bindSpanEndToStream(RuleRuntime& rt, int s) {
  if (!resolveForBinding(rt, rt.spanEnd)) ruleAbort(rt);
  SyncNode* end = spanMarkNode(rt, rt.spanEnd);
  SyncNode* start = spanMarkNode(rt, rt.spanStart);
  if (!end || !start || !start->takesPart(s)) ruleAbort(rt);
  if (!end->takesPart(s) && !chartBindSyncBefore(rt, end, start, s)) ruleAbort(rt);
}

// Differs from bindSpanEndToStream in resolving the start mark instead of the end, and in binding
// the end with the call that works from the other side.
void bindSpanEndToStreamFromStart(RuleRuntime& rt, int s) {
  if (!resolveForBinding(rt, rt.spanStart)) ruleAbort(rt);
  SyncNode* end = spanMarkNode(rt, rt.spanEnd);
  SyncNode* start = spanMarkNode(rt, rt.spanStart);
  if (!end || !start || !start->takesPart(s)) ruleAbort(rt);
  if (!end->takesPart(s) && !chartBindSyncAfter(rt, end, start, s)) ruleAbort(rt);
}

void bindMarkToStreams(RuleRuntime& rt, int n, const std::uint8_t* list, MarkCell& m) {
  for (int i = 0; i < n; ++i) {
    // The span start serves as the working mark and is set from m again for each stream, so no
    // binding begins from what the one before left. Its earlier value is lost.
    setSpanStart(rt, m);
    bindSpanStartToStream(rt, list[i]);
  }
}

}  // namespace miravel::tts
