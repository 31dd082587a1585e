// Operand and backtrack pushes, statements and loop steps; token editing in the span; tests, key
// matches and assignments.
#include "miravel/tts/runtime/primitives.h"

#include <sys/stat.h>
#include <cstring>

#include "internal.h"

namespace miravel::tts {
using namespace detail;

namespace {

CursorBlock& cb(RuleRuntime& rt) { return *rt.cursorBlock; }

// The kind decides how many bytes of x count, so callers narrow x to that width before they pass
// it in.
void pushLiteral(RuleRuntime& rt, std::int16_t kind, std::int32_t x) {
  ValueRef r;
  r.kind = kind;
  r.addr = &x;  // little-endian: the low byte and the low half are at the start
  rulePushValue(rt, r);
}

// The first token ahead of the cursor in its stream and direction, passing over sync nodes.
TokenNode* tokenAhead(RuleRuntime& rt, bool forceLeft = false) {
  const Cursor& c = cb(rt).cursor;
  SyncNode* n = c.node;
  // forceLeft overrides the cursor's direction. The walk uses a local node, so the cursor itself
  // stays put, and null means the stream ran out before a token was found.
  bool right = !forceLeft && c.direction == kRight;
  while (n) {
    ChartNode* link = right ? n->fwd[c.stream] : n->back[c.stream];
    if (!link) return nullptr;
    if (!link->isSync) return asToken(link);
    n = asSync(link);
  }
  return nullptr;
}

// Both helpers give null once the mark's node is no longer live. Edits can replace a mark's node,
// so callers ask again after preparing the span instead of keeping an older pointer.
SyncNode* startNode(RuleRuntime& rt) { return spanMarkNode(rt, rt.spanStart); }
SyncNode* endNode(RuleRuntime& rt) { return spanMarkNode(rt, rt.spanEnd); }

}  // namespace

// Reads two bytes, high byte first, with the top bit as a sign flag and not as two's complement.
// For example 01 02 gives 258, 81 02 gives -258, and 80 00 gives 0. The range is -32767 to 32767.
std::int16_t decodeSignMagnitude16(const std::uint8_t* p) {
  auto magnitude = static_cast<std::int16_t>(((p[0] & 0x7f) << 8) | p[1]);
  return (p[0] & 0x80) ? static_cast<std::int16_t>(-magnitude) : magnitude;
}

// Four-byte form of the same coding: 80 00 00 05 gives -5. The mask on the first byte keeps the
// shift by 24 within a signed 32-bit value.
std::int32_t decodeSignMagnitude32(const std::uint8_t* p) {
  std::int32_t magnitude = ((p[0] & 0x7f) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
  return (p[0] & 0x80) ? -magnitude : magnitude;
}

// --- operand pushes ----------------------------------------------------------------------------------

void pushVariable(RuleRuntime& rt, RuleValue& v) {
  // The value is pushed through a reference resolved from v, so v is released after the push and
  // not before.
  ValueRef r;
  ruleResolveValue(rt, r, v);
  rulePushValue(rt, r);
  ruleReleaseValue(rt, v);
}

// Each push narrows x to the width of its kind: 0x1ff goes in as 255 for an enum, and 40000 goes
// in as -25536 for a short. The long form keeps x as it is.
void pushEnumLiteral(RuleRuntime& rt, std::int32_t x) { pushLiteral(rt, kKindEnum8, x & 0xff); }
void pushShortLiteral(RuleRuntime& rt, std::int32_t x) { pushLiteral(rt, kKindShort, static_cast<std::int16_t>(x)); }
void pushLongLiteral(RuleRuntime& rt, std::int32_t x) { pushLiteral(rt, kKindLong, x); }

// Pushes field f of the token ahead. The token comes from the cursor's stream but the record
// layout comes from s, so s has to be the stream the cursor is on. With no token ahead it returns
// 1 and pushes nothing.
int pushFieldValue(RuleRuntime& rt, int s, int f) {
  TokenNode* t = tokenAhead(rt);
  if (!t) return 1;
  ValueRef r;
  r.kind = rt.stream(s).fields[f].kind;
  r.addr = fieldAddress(rt.stream(s), f, t->record);
  rulePushValue(rt, r);
  return 0;
}

// While undo is set, the old value of v must be saved before the assignment overwrites it. The
// same order is kept in the other assignments below.
void popToVariable(RuleRuntime& rt, RuleValue& v) {
  ValueRef src, dst;
  rulePopValue(rt, src);
  if (cb(rt).undo) ruleSaveValue(rt, v);
  ruleResolveValue(rt, dst, v);
  ruleAssign(rt, dst, src);
  ruleReleaseValue(rt, v);
}

// Removes the top operand and leaves the outcome in the cursor block's compare, where
// lastCompareEqual and lastCompareDiffers pick it up. Just the low byte of x takes part.
void compareTopWithLiteral(RuleRuntime& rt, std::int32_t x) {
  ValueRef top;
  rulePopValue(rt, top);
  auto literal = static_cast<std::uint8_t>(x);
  if (top.kind == kKindEnum8 && top.addr) {
    std::uint8_t v = *static_cast<std::uint8_t*>(top.addr);
    cb(rt).compare = v < literal ? -1 : (v > literal ? 1 : 0);
    return;
  }
  ValueRef lit{&literal, kKindEnum8, 0};
  ruleCompare(rt, lit, top);
}

// Nothing is compared here. Both functions report the last comparison made, so any comparison run
// in between changes their answer.
int lastCompareDiffers(const RuleRuntime& rt) { return rt.cursorBlock->compare != 0 ? 1 : 0; }
int lastCompareEqual(const RuleRuntime& rt) { return rt.cursorBlock->compare == 0 ? 1 : 0; }

// --- backtrack pushes ------------------------------------------------------------------------------------

void pushLabelAt(RuleRuntime& rt, std::int32_t n) {
  pushLabel(rt, n);
  pushPosition(rt);
}

void pushCutBarrier(RuleRuntime& rt) { pushBarrier(rt); }

// The barrier goes below the label, so the label is popped before the barrier is reached.
void pushCutLabel(RuleRuntime& rt, std::int32_t n) {
  pushBarrier(rt);
  pushLabel(rt, n);
}

void pushCutLabelAt(RuleRuntime& rt, std::int32_t n) {
  pushBarrier(rt);
  pushLabelAt(rt, n);
}

void cutToFrame(RuleRuntime& rt) { stackCutToFrame(rt); }
void popCell(RuleRuntime& rt) { stackPop(rt); }

// --- statements and loops --------------------------------------------------------------------------------

void beginStatement(RuleRuntime& rt, std::int32_t n) {
  cb(rt).currentStatement = n;
  stackCutToFrame(rt);
  pushLabel(rt, n);
  cb(rt).undo = 1;
}

// Unlike beginStatement, no label is pushed and undo is cleared, so the assignments that follow
// skip ruleSaveValue.
void setStatement(RuleRuntime& rt, std::int32_t n) {
  cb(rt).currentStatement = n;
  stackCutToFrame(rt);
  cb(rt).undo = 0;
}

// Records the statement numbers and drops the backtrack cells of the frame. The undo flag and
// pendingLabel keep their values, and the last argument is ignored.
int commitStatement(RuleRuntime& rt, std::int32_t a, std::int32_t b, std::int32_t) {
  cb(rt).currentStatement = a;
  cb(rt).loopStatement = b;
  stackCutToFrame(rt);
  return kStepTaken;
}

// Does the work of assignValue and commitStatement in one step. Both values stay resolved until
// the assignment is done, because rx and ry refer to them.
int assignAndCommit(RuleRuntime& rt, std::int32_t a, std::int32_t b, std::int32_t, RuleValue& x, RuleValue& y) {
  if (cb(rt).undo) ruleSaveValue(rt, x);
  ValueRef rx, ry;
  ruleResolveValue(rt, rx, x);
  ruleResolveValue(rt, ry, y);
  ruleAssign(rt, rx, ry);
  cb(rt).currentStatement = a;
  cb(rt).loopStatement = b;
  stackCutToFrame(rt);
  ruleReleaseValue(rt, x);
  ruleReleaseValue(rt, y);
  return kStepTaken;
}

// On equality the current statement becomes the pending label and the step is taken. Otherwise it
// returns 0 and leaves pendingLabel alone, though compare has changed in both cases.
int commitIfEqual(RuleRuntime& rt, RuleValue& x, RuleValue& y) {
  compareValues(rt, x, y);
  if (cb(rt).compare != 0) return 0;
  rt.pendingLabel = cb(rt).currentStatement;
  return kStepTaken;
}

namespace {

// Compares counter with limit; true when the counter is past the limit in the step's direction.
bool pastLimit(RuleRuntime& rt, RuleValue& counter, RuleValue& limit, RuleValue& step) {
  ValueRef rc, rl, rs;
  ruleResolveValue(rt, rc, counter);
  ruleResolveValue(rt, rl, limit);
  ruleResolveValue(rt, rs, step);
  ruleCompare(rt, rc, rl);
  // The sign of the step has to be read while rs is still resolved, ahead of the releases.
  bool negative = ruleIsNegative(rs) != 0;
  ruleReleaseValue(rt, counter);
  ruleReleaseValue(rt, limit);
  ruleReleaseValue(rt, step);
  std::int8_t c = cb(rt).compare;
  // The limit itself is still inside the loop. Counting up to 10, a counter of 10 gives compare 0
  // and goes on, while 11 gives 1 and is past. Counting down to 1, a counter of 0 gives -1 and is
  // past.
  return negative ? c < 0 : c > 0;
}

}  // namespace

// Closing step of a counted loop: it adds the step, then returns kStepTaken while the counter is
// within the limit and 0 once it is past. With limit 3 and step 1, a counter of 2 becomes 3 and
// repeats, and 3 becomes 4 and ends.
int loopAddAndTest(RuleRuntime& rt, std::int32_t a, std::int32_t b, RuleValue& counter, RuleValue& limit,
                   RuleValue& step) {
  cb(rt).currentStatement = a;
  cb(rt).loopStatement = b;
  // Clearing undo fits the direct ruleAdd below, which changes the counter without saving its old
  // value.
  cb(rt).undo = 0;
  ValueRef rc, rs;
  ruleResolveValue(rt, rc, counter);
  ruleResolveValue(rt, rs, step);
  ruleAdd(rt, rc, rs);
  return pastLimit(rt, counter, limit, step) ? 0 : kStepTaken;
}

// Entry test of a counted loop, with the opposite return sense to loopAddAndTest: kStepTaken means
// the counter is already past the limit and the current statement becomes the pending label, while
// 0 means the body may run.
int loopTestBound(RuleRuntime& rt, RuleValue& counter, RuleValue& limit, RuleValue& step) {
  cb(rt).undo = 0;
  if (!pastLimit(rt, counter, limit, step)) return 0;
  rt.pendingLabel = cb(rt).currentStatement;
  return kStepTaken;
}

// Puts the cursor on the node of m in stream s. It returns 1 when that node is gone or not on s,
// but by then the statement numbers, the undo flag and the span start have already changed.
int ruleStartScan(RuleRuntime& rt, std::int32_t a, std::int32_t b, int s, MarkCell& m) {
  cb(rt).currentStatement = a;
  cb(rt).loopStatement = b;
  cb(rt).undo = 0;
  setSpanStart(rt, m);
  SyncNode* n = spanMarkNode(rt, rt.spanStart);
  if (!n || !n->takesPart(s)) return 1;
  Cursor& c = cb(rt).cursor;
  c.node = n;
  c.stream = static_cast<std::uint8_t>(s);
  c.firstStep = 1;
  int slot = rt.slotMap[s];
  // Slots at or above kStreamSetBytes share the one flag at index streamCount.
  rt.passFlags[slot < kStreamSetBytes ? slot : rt.streamCount] = 1;
  return 0;
}

// One turn of a scanning loop. It returns 1 when the scan cannot start at m, 0 when there is
// nothing further to visit, and kStepTaken after moving m to the next place. Since m moves on
// success alone, the next call continues from where this one stopped.
int scanStep(RuleRuntime& rt, ScanStep kind, std::int32_t a, std::int32_t b, std::int32_t label, int s, MarkCell& m,
             MarkCell* e) {
  if (ruleStartScan(rt, a, b, s, m) != 0) return 1;
  Cursor& c = cb(rt).cursor;
  SyncNode* limit = e ? markNode(rt, *e) : nullptr;
  // Without a limit node this is false throughout, and the scan runs until the stream has no more
  // links.
  auto atLimit = [&] { return limit && c.node == limit; };
  auto tokenNext = [&] {
    ChartNode* l = c.direction == kRight ? c.node->fwd[c.stream] : c.node->back[c.stream];
    return l && !l->isSync;
  };
  auto syncsThenToken = [&]() -> bool {  // over sync nodes (ending on the limit); then a token must be next
    for (;;) {
      // The limit is tested before the link, so a token lying beyond the limit does not count as
      // next.
      if (atLimit()) return false;
      ChartNode* l = c.direction == kRight ? c.node->fwd[c.stream] : c.node->back[c.stream];
      if (!l) return false;
      if (!l->isSync) return true;
      if (!cursorStep(rt, false, false)) return false;
    }
  };
  switch (kind) {
    case ScanStep::Left:
    case ScanStep::LeftUntil:
      c.direction = kLeft;
      if (!cursorStep(rt, true, false)) return 0;
      if (kind == ScanStep::LeftUntil && atLimit()) return 0;
      break;
    case ScanStep::Right:
      c.direction = kRight;
      // The order of the tests matters: sync nodes are passed first, then a token must follow, and
      // just then is it crossed.
      if (!cursorSkipSyncs(rt, false) || !tokenNext() || !cursorStep(rt, true, false)) return 0;
      break;
    case ScanStep::RightUntil:
      c.direction = kRight;
      if (!cursorStep(rt, true, false) || atLimit()) return 0;
      break;
    case ScanStep::RightToken:
      c.direction = kRight;
      if (!cursorSkipSyncs(rt, false) || !tokenNext() || !cursorStep(rt, true, false)) return 0;
      // A second token has to follow the one just crossed, so this scan stops one token short of
      // the end of the stream.
      if (!cursorSkipSyncs(rt, false) || !tokenNext()) return 0;
      break;
    case ScanStep::LeftTokenUntil:
    case ScanStep::RightTokenUntil:
      c.direction = kind == ScanStep::LeftTokenUntil ? kLeft : kRight;
      // Needs a token before the limit, crosses it, and then needs another one still before the
      // limit. Landing on the limit itself ends the scan.
      if (!syncsThenToken() || !cursorStep(rt, true, false) || atLimit() || !syncsThenToken()) return 0;
      break;
  }
  // Reached after a successful move. Cells from the previous turn are dropped and undo is switched
  // on, so the body starts with a clean frame and can be undone.
  stackCutToFrame(rt);
  cb(rt).undo = 1;
  rt.pendingLabel = label;
  setMarkNode(rt, m, c.node);
  return kStepTaken;
}

// --- token editing in the span -----------------------------------------------------------------------------

namespace {

// Inserts values (already converted to numbers) between the span marks of stream s, in order.
// Returns 1 when every value was inserted, 0 when the chart refused one.
template <class Next>
int insertKeySequence(RuleRuntime& rt, int s, int count, Next&& next, bool deleteOnlyIfApart) {
  SyncNode* a = startNode(rt);
  SyncNode* b = endNode(rt);
  if (!a || !b) return 0;
  if (count == 0) {
    // An empty list clears the stretch. With deleteOnlyIfApart set, the deletion is skipped when b
    // already follows a directly on s and there is nothing between them.
    if (!deleteOnlyIfApart || chartNext(rt, a, s) != b || a->fwd[s] != b) chartDeleteSpan(rt, s, a, b);
    return 1;
  }
  std::int16_t keyKind = streamKeyKind(rt, s);
  if (!chartInsertToken(rt, s, a, b, {keyKind, next(0), nullptr})) return 0;
  for (int i = 1; i < count; ++i) {
    // Each further key gets a new sync node between the last token and b. For keys 5 and 7 the
    // stream goes from a 5 b to a 5 n 7 b.
    ChartNode* last = b->back[s];
    SyncNode* n = chartInsertSync(rt, s, last, b);
    if (!n) return 0;
    // The span start follows the newest sync node, so after several keys the span covers the last
    // token alone. The serial must be copied with the node, because spanMarkNode checks the two
    // together.
    rt.spanStart.node = n;
    rt.spanStart.serial = n->serial;
    rt.spanStart.offset = 0;
    rt.spanStart.state = kMarkResolved;
    // A refusal here leaves the keys inserted so far in the chart.
    if (!chartInsertToken(rt, s, n, b, {keyKind, next(i), nullptr})) return 0;
  }
  return 1;
}

// The first byte of the list gives the type and the rest are values, so n counts the type byte
// too. A short list with n = 5 holds two keys. With n = 1 there are no values and the stretch is
// emptied, while n = 0 or an unknown type returns 0.
int insertTypedKeys(RuleRuntime& rt, int s, const std::uint8_t* list, int n) {
  if (n <= 0) return 0;
  std::uint8_t type = list[0];
  const std::uint8_t* values = list + 1;
  int bytes = n - 1;
  switch (type) {
    case kTypedEnum8:
      return insertKeySequence(
          rt, s, bytes, [&](int i) { return std::int32_t{values[i]}; }, true);
    case kTypedEnum16:
    case kTypedShort:
      return insertKeySequence(
          rt, s, bytes / 2, [&](int i) { return std::int32_t{decodeSignMagnitude16(values + 2 * i)}; }, true);
    case kTypedLong:
      return insertKeySequence(
          rt, s, bytes / 4, [&](int i) { return decodeSignMagnitude32(values + 4 * i); }, true);
    default: return 0;
  }
}

// A token value from a cell: a whole record, or a number converted to the stream's key.
TokenValue tokenValueOf(RuleRuntime& rt, int s, const ValueRef& r) {
  // A kind of zero or more is a stream number, as set up in storeTokenInVariable, and marks a
  // whole record. The scalar kinds are negative.
  if (r.kind >= 0) return {static_cast<std::int16_t>(s), 0, static_cast<const std::uint8_t*>(r.addr)};
  return {streamKeyKind(rt, s), valueAsLong(r), nullptr};
}

}  // namespace

// Returns 0 on success, as the other span edits do. Preparation has to come first, because it
// resolves both marks and puts them on stream s.
int deleteSpan(RuleRuntime& rt, int s, int mode) {
  if (prepareSpanForEdit(rt, s, mode) != 0) return 1;
  return chartDeleteSpan(rt, s, startNode(rt), endNode(rt)) ? 0 : 1;
}

int setFieldInSpan(RuleRuntime& rt, int s, int f, RuleValue& x, int mode) {
  if (prepareSpanForEdit(rt, s, mode) != 0) return 1;
  ValueRef r;
  ruleResolveValue(rt, r, x);
  // A value without an address or of another kind than the field leaves the tokens alone, and the
  // call still returns 0. No conversion is tried.
  if (r.addr && r.kind == rt.stream(s).fields[f].kind)
    chartSetFieldInSpan(rt, s, f, startNode(rt), endNode(rt), r.addr);
  ruleReleaseValue(rt, x);
  return 0;
}

int setEnumFieldInSpan(RuleRuntime& rt, int s, int f, std::int32_t v, int mode) {
  if (prepareSpanForEdit(rt, s, mode) != 0) return 1;
  // Fields of another kind are skipped and the result is still 0. The value is cut to one byte, so
  // 256 would be written as 0.
  if (rt.stream(s).fields[f].kind == kKindEnum8) {
    auto byte = static_cast<std::uint8_t>(v);
    chartSetFieldInSpan(rt, s, f, startNode(rt), endNode(rt), &byte);
  }
  return 0;
}

int setShortFieldInSpan(RuleRuntime& rt, int s, int f, std::int32_t v, int mode) {
  if (prepareSpanForEdit(rt, s, mode) != 0) return 1;
  // Long fields are skipped here as well, since the address passed on covers just two bytes.
  if (rt.stream(s).fields[f].kind == kKindShort) {
    auto value = static_cast<std::int16_t>(v);
    chartSetFieldInSpan(rt, s, f, startNode(rt), endNode(rt), &value);
  }
  return 0;
}

// Two kinds of failure are kept apart: a span that cannot be prepared returns 1, so the rule can
// fail normally, while a value that cannot be inserted goes to ruleAbort.
int insertValueToken(RuleRuntime& rt, int s, RuleValue& x, int mode) {
  if (prepareSpanForEdit(rt, s, mode) != 0) return 1;
  ValueRef r;
  ruleResolveValue(rt, r, x);
  if (!r.addr || !chartInsertToken(rt, s, startNode(rt), endNode(rt), tokenValueOf(rt, s, r))) ruleAbort(rt);
  ruleReleaseValue(rt, x);
  return 0;
}

// The list holds plain key bytes with no type byte in front, and n is the number of keys. With n =
// 0 the contents of the span are deleted.
int replaceKeys(RuleRuntime& rt, int s, int n, const std::uint8_t* list, int mode) {
  if (prepareSpanForEdit(rt, s, mode) != 0) return 1;
  insertKeySequence(
      rt, s, n, [&](int i) { return std::int32_t{list[i]}; }, false);
  return 0;
}

// Here n counts bytes, two to a key, so n = 4 gives two keys.
int replaceNumericKeys(RuleRuntime& rt, int s, int n, const std::uint8_t* list, int mode) {
  if (prepareSpanForEdit(rt, s, mode) != 0) return 1;
  insertKeySequence(
      rt, s, n / 2, [&](int i) { return std::int32_t{decodeSignMagnitude16(list + 2 * i)}; }, false);
  return 0;
}

int scaleSpanKeys(RuleRuntime& rt, int s, RuleValue& x, int mode) {
  ValueRef r;
  ruleResolveValue(rt, r, x);
  // The target is read and x released before the span is touched, so the early return below leaves
  // nothing resolved.
  std::int64_t target = r.addr ? valueAsLong(r) : 0;
  ruleReleaseValue(rt, x);
  // The second call, in mode 0, rejects a span whose two marks stand on the same node after the
  // first call.
  if (prepareSpanForEdit(rt, s, mode) != 0 || prepareSpanForEdit(rt, s, 0) != 0) return 1;
  std::int32_t sum = spanKeySum(rt, rt.spanStart, rt.spanEnd, s);
  if (sum == kNoKeySum) sum = 0;
  // 64-bit arithmetic: target x 1000 and key x ratio overflow 32 bits for long spans. A target of 0 or
  // less sets every key to 0 (no division by a sum that cannot be reached, no negative durations).
  std::int64_t ratio = sum == 0 || target <= 0 ? 0 : target * 1000 / sum;
  std::int16_t keyKind = streamKeyKind(rt, s);
  // The ratio is in thousandths, and the bias of 500 rounds numeric keys to the nearest whole.
  // Keys 100, 200 and 300 with target 900 give ratio 1500 and become 150, 300 and 450. Because
  // each key is rounded alone, the new sum can miss the target: 1, 1, 1 with target 2 gives ratio
  // 666 and stays 1, 1, 1.
  std::int64_t bias = (keyKind == kKindShort || keyKind == kKindLong) ? (ratio < 0 ? -500 : 500) : 0;
  SyncNode* n = startNode(rt);
  SyncNode* end = endNode(rt);
  while (n && n != end) {
    ChartNode* link = n->fwd[s];
    if (!link) break;
    if (!link->isSync) {
      TokenNode* t = asToken(link);
      // A token whose key cannot be read keeps 0 here and is written back as 0.
      std::int32_t key = 0;
      tokenKey(rt, t, key);
      auto scaled = static_cast<std::int32_t>((key * ratio + bias) / 1000);
      chartInitTokenData(rt, s, t->record, scaled);
    }
    n = syncOf(link, true);
  }
  return 0;
}

void insertKeysAtEnd(RuleRuntime& rt, int s, int n, const std::uint8_t* list, bool bindAll) {
  // The anchor must come first: it opens an empty stretch before the span end and moves the span
  // start there, and the keys then go between the two marks.
  if (!anchorAtSpanEnd(rt, s, bindAll) || !insertTypedKeys(rt, s, list, n)) ruleAbort(rt);
}

void insertKeysAtStart(RuleRuntime& rt, int s, int n, const std::uint8_t* list, bool bindAll) {
  // Mirror case: the anchor moves the span end to a new node just after the span start, so the
  // keys land at the front.
  if (!anchorAtSpanStart(rt, s, bindAll) || !insertTypedKeys(rt, s, list, n)) ruleAbort(rt);
}

void insertValueTokenAtEnd(RuleRuntime& rt, int s, RuleValue& x, bool bindAll) {
  if (!anchorAtSpanEnd(rt, s, bindAll)) ruleAbort(rt);
  ValueRef r;
  ruleResolveValue(rt, r, x);
  if (!r.addr || !chartInsertToken(rt, s, startNode(rt), endNode(rt), tokenValueOf(rt, s, r))) ruleAbort(rt);
  ruleReleaseValue(rt, x);
}

void removeSpanStartBoundary(RuleRuntime& rt, int s) {
  // A relative start is resolved first, which may split a token, so that there is a real node
  // whose boundary can be removed.
  if (!resolveForBinding(rt, rt.spanStart) || !startNode(rt)) ruleAbort(rt);
  chartRemoveBoundary(rt, s, startNode(rt));
}

void resetSpanStreams(RuleRuntime& rt, int n, const std::uint8_t* list) {
  // The count picks the case: all streams clears the whole chart, 0 puts the default in every
  // stream's span, and any other count does so for the listed streams. The list is read in the
  // last case alone.
  if (n == rt.streamCount) {
    if (!chartClear(rt)) ruleAbort(rt);
  } else if (n == 0) {
    for (int s = 0; s < rt.streamCount; ++s)
      if (!chartReplaceSpanWithDefault(rt, s)) ruleAbort(rt);
  } else {
    for (int i = 0; i < n; ++i)
      if (!chartReplaceSpanWithDefault(rt, list[i])) ruleAbort(rt);
  }
  // The chart has changed under the cursor by now, so the reset comes last.
  cursorReset(rt);
}

// --- tests, key matches and assignments ----------------------------------------------------------------

namespace {

// Pops b then a and compares b with a: the result is the sign of b - a.
std::int8_t popAndCompare(RuleRuntime& rt) {
  ValueRef a, b;
  rulePopValue(rt, b);
  rulePopValue(rt, a);
  ruleCompare(rt, b, a);
  return cb(rt).compare;
}

int testVariable(RuleRuntime& rt, RuleValue& x, std::int32_t n, int (*test)(RuleRuntime&)) {
  // The variable is pushed first and so becomes a in popAndCompare, with the number as b. The
  // number is narrowed to 16 bits on the way.
  pushVariable(rt, x);
  pushShortLiteral(rt, n);
  return test(rt);
}

}  // namespace

// These tests return 0 when the condition holds and 1 when it fails. The comparison signs look
// reversed because compare holds b - a: for 3 < 5, a is 3 and b is 5, compare is 1, and testLess
// returns 0.
int testEqual(RuleRuntime& rt) { return popAndCompare(rt) == 0 ? 0 : 1; }
int testNotEqual(RuleRuntime& rt) { return popAndCompare(rt) != 0 ? 0 : 1; }
int testLess(RuleRuntime& rt) { return popAndCompare(rt) > 0 ? 0 : 1; }
int testLessOrEqual(RuleRuntime& rt) { return popAndCompare(rt) >= 0 ? 0 : 1; }
int testGreater(RuleRuntime& rt) { return popAndCompare(rt) < 0 ? 0 : 1; }
int testGreaterOrEqual(RuleRuntime& rt) { return popAndCompare(rt) <= 0 ? 0 : 1; }

int testVariableEqual(RuleRuntime& rt, RuleValue& x, std::int32_t n) { return testVariable(rt, x, n, testEqual); }
int testVariableNotEqual(RuleRuntime& rt, RuleValue& x, std::int32_t n) { return testVariable(rt, x, n, testNotEqual); }
int testVariableLess(RuleRuntime& rt, RuleValue& x, std::int32_t n) { return testVariable(rt, x, n, testLess); }
int testVariableLessOrEqual(RuleRuntime& rt, RuleValue& x, std::int32_t n) {
  return testVariable(rt, x, n, testLessOrEqual);
}
int testVariableGreater(RuleRuntime& rt, RuleValue& x, std::int32_t n) { return testVariable(rt, x, n, testGreater); }

// Leaves the sign of x - y in compare, and releases both values once the comparison is over.
void compareValues(RuleRuntime& rt, RuleValue& x, RuleValue& y) {
  ValueRef rx, ry;
  ruleResolveValue(rt, rx, x);
  ruleResolveValue(rt, ry, y);
  ruleCompare(rt, rx, ry);
  ruleReleaseValue(rt, x);
  ruleReleaseValue(rt, y);
}

int testValuesDiffer(RuleRuntime& rt, RuleValue& x, RuleValue& y) {
  compareValues(rt, x, y);
  return cb(rt).compare != 0 ? 1 : 0;
}

int testField(RuleRuntime& rt, int s, int f, std::int32_t v) {
  TokenNode* t = tokenAhead(rt);
  if (!t) return 1;
  // Compares a single byte, the first of the field, with the low byte of v. No token ahead counts
  // as a failed test.
  return *fieldAddress(rt.stream(s), f, t->record) == static_cast<std::uint8_t>(v) ? 0 : 1;
}

namespace {

template <class KeyEqual>
int matchSequence(RuleRuntime& rt, int count, KeyEqual&& equal) {
  // c refers to the live cursor, so the links are looked up afresh after each cursorStep.
  Cursor& c = cb(rt).cursor;
  int i = 0;
  while (i < count) {
    if (!c.node) return 1;
    ChartNode* link = c.direction == kRight ? c.node->fwd[c.stream] : c.node->back[c.stream];
    if (!link) return 1;
    // Sync nodes are stepped over without using up an entry of the list. After a full match the
    // cursor stands beyond the last matched token. After a mismatch it stays where it got to, and
    // putting it back is left to the caller.
    if (!link->isSync) {
      if (!equal(asToken(link), i)) return 1;
      ++i;
    }
    if (!cursorStep(rt, true, true)) return 1;
  }
  return 0;
}

}  // namespace

int matchKeys(RuleRuntime& rt, int s, int n, const std::uint8_t* keys) {
  const StreamDesc& sd = rt.stream(s);
  return matchSequence(rt, n, [&](TokenNode* t, int i) {
    const std::uint8_t* key = fieldAddress(sd, 0, t->record);
    // Enum keys are compared directly and leave compare as it was, while the other path overwrites
    // it through ruleCompare.
    if (sd.fields[0].kind == kKindEnum8) return *key == keys[i];
    std::uint8_t k = keys[i];
    ValueRef a{&k, kKindEnum8, 0};
    ValueRef b{const_cast<std::uint8_t*>(key), kKindEnum8, 0};
    ruleCompare(rt, a, b);
    return cb(rt).compare == 0;
  });
}

// Two bytes of the list make one key, so 00 05 80 03 with n = 4 matches the keys 5 and -3 in that
// order.
int matchNumericKeys(RuleRuntime& rt, int s, int n, const std::uint8_t* list) {
  const StreamDesc& sd = rt.stream(s);
  return matchSequence(rt, n / 2, [&](TokenNode* t, int i) {
    return static_cast<std::int16_t>(fieldGet(sd, 0, t->record)) == decodeSignMagnitude16(list + 2 * i);
  });
}

void assignValue(RuleRuntime& rt, RuleValue& x, RuleValue& y) {
  if (cb(rt).undo) ruleSaveValue(rt, x);
  ValueRef rx, ry;
  ruleResolveValue(rt, rx, x);
  ruleResolveValue(rt, ry, y);
  ruleAssign(rt, rx, ry);
  ruleReleaseValue(rt, x);
  ruleReleaseValue(rt, y);
}

// Stores a plain number in a cell whose kind is known at run time. The kind is checked before
// anything is saved, and n is narrowed to 16 bits on each path that stores it, so 70000 ends up as
// 4464.
void assignVariable(RuleRuntime& rt, RuleValue& v, std::int32_t n) {
  if (v.kind == kKindEnum8 || v.kind == kKindEnum16 || v.kind < kKindPosition)
    ruleAbort(rt);  // a cell that cannot take a number
  if (cb(rt).undo) ruleSaveValue(rt, v);
  switch (v.kind) {
    case kKindShort: static_cast<ShortCell&>(v).value = static_cast<std::int16_t>(n); break;
    case kKindLong: static_cast<LongCell&>(v).value = static_cast<std::int16_t>(n); break;
    // A position cell cannot hold a number: n is ignored and the mark is cleared.
    case kKindPosition: setMarkNode(rt, static_cast<MarkCell&>(v), nullptr); break;
    default: {
      ValueRef dst;
      ruleResolveValue(rt, dst, v);
      auto value = static_cast<std::int16_t>(n);
      ruleAssign(rt, dst, ValueRef{&value, kKindShort, 0});
      break;
    }
  }
  ruleReleaseValue(rt, v);
}

// The save comes first, so that undoing can bring back the value that the release gives up.
void releaseValue(RuleRuntime& rt, RuleValue& x) {
  if (cb(rt).undo) ruleSaveValue(rt, x);
  ruleReleaseValue(rt, x);
}

void initTokenData(RuleRuntime& rt, RecordCell& v, std::int32_t key) {
  if (cb(rt).undo) ruleSaveValue(rt, v);
  // The kind of a record cell doubles as its stream number, which selects the layout to fill in.
  chartInitTokenData(rt, v.kind, v.rec, key);
}

int storeTokenInVariable(RuleRuntime& rt, RuleValue& x) {
  // Looks left whatever the cursor's direction, which is the token just passed in a scan to the
  // right.
  TokenNode* t = tokenAhead(rt, true);
  if (!t) {
    // With no token the variable is released without a save, and the call reports failure.
    ruleReleaseValue(rt, x);
    return 1;
  }
  if (cb(rt).undo) ruleSaveValue(rt, x);
  ValueRef dst;
  ruleResolveValue(rt, dst, x);
  // Using the stream number as the kind makes the assignment treat the source as a whole record.
  ruleAssign(rt, dst, ValueRef{t->record, static_cast<std::int16_t>(cb(rt).cursor.stream), 0});
  ruleReleaseValue(rt, x);
  return 0;
}

int streamCount(const RuleRuntime& rt) { return rt.streamCount; }
const char* streamName(const RuleRuntime& rt, int s) { return rt.stream(s).name; }
int streamAcceptsText(const RuleRuntime& rt, int s) { return rt.stream(s).textStream ? 1 : 0; }
int streamIsTime(const RuleRuntime& rt, int s) { return rt.stream(s).timeStream ? 1 : 0; }

int streamKeyIsEnum(const RuleRuntime& rt, int s, int f) {
  std::int16_t kind = rt.stream(s).fields[f].kind;
  return (kind == kKindEnum8 || kind == kKindEnum16) ? 1 : 0;
}

// stat follows symbolic links, so a link to a regular file passes, while directories, devices,
// missing paths and null or empty names give 0.
int nameIsValidFile(const char* name) {
  if (!name || !*name) return 0;
  struct stat st {};
  return ::stat(name, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

// Rebuilds the set of touched streams from nothing, in the cursor block's flags when there are any
// and in the chart's own record. Numbers outside 0 to streamCount - 1 are skipped, and the flag
// array must have room for kMaxStreams bytes.
int setTouchedStreams(RuleRuntime& rt, int count, const int* streams) {
  std::uint8_t* flags = cb(rt).freeFlags;
  if (flags) std::memset(flags, 0, kMaxStreams);
  chartClearSeenStreams(rt);
  for (int i = 0; i < count; ++i) {
    int s = streams[i];
    if (s < 0 || s >= rt.streamCount) continue;
    if (flags) flags[s] = 1;
    chartSeenStreams(rt, s);
  }
  return 0;
}

// Saves the old mark if undo is set, then puts the cursor's node in m. The cursor's stream and
// direction are not kept.
void storeCursor(RuleRuntime& rt, MarkCell& m) {
  if (cb(rt).undo) ruleSaveValue(rt, m);
  setMarkNode(rt, m, cb(rt).cursor.node);
}

void assignMark(RuleRuntime& rt, MarkCell& m, const MarkCell& n) {
  if (cb(rt).undo) ruleSaveValue(rt, m);
  setMarkNode(rt, m, markNode(rt, n));
}

}  // namespace miravel::tts
