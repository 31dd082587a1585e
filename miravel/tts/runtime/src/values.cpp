// Typed values: resolving a cell to its bytes, conversions, comparisons and the operand stack.
#include <cstring>

#include "internal.h"

namespace miravel::tts {
using namespace detail;

// The serial is stored beside the node so that positionOf can later tell whether the mark still
// refers to a live node. A null node gets serial 0.
void setMarkNode(const RuleRuntime&, MarkCell& m, SyncNode* node) {
  m.node = node;
  m.serial = node ? node->serial : 0;
}

// Gives a view of the cell's own storage, not a copy, so writing through the result changes the
// cell and the cell must outlive it. A record with a field selected takes on that field's kind;
// without one, the address is the whole record and the kind stays the stream number. Bare enum
// kinds get no address.
void ruleResolveValue(RuleRuntime& rt, ValueRef& out, RuleValue& cell) {
  out = ValueRef{};
  out.kind = cell.kind;
  switch (cell.kind) {
    case kKindPosition: out.addr = &static_cast<MarkCell&>(cell).node; return;
    case kKindShort: out.addr = &static_cast<ShortCell&>(cell).value; return;
    case kKindLong: out.addr = &static_cast<LongCell&>(cell).value; return;
    case kKindEnum16:
    case kKindEnum8: return;
    default: break;
  }
  auto& rc = static_cast<RecordCell&>(cell);
  if (rc.field < 0) {
    out.addr = rc.rec;
    return;
  }
  const StreamDesc& sd = rt.stream(cell.kind);
  const FieldDesc& f = sd.fields[rc.field];
  out.addr = fieldAddress(sd, rc.field, rc.rec);
  out.kind = f.kind;
  out.isKey = f.isKey;
}

// Frees nothing: it drops the field selection, so the next resolve of the cell sees the whole
// record again.
void ruleReleaseValue(RuleRuntime&, RuleValue& cell) {
  if (cell.kind >= 0) static_cast<RecordCell&>(cell).field = -1;
}

namespace {

// Needs a non-null address. The bytes are copied out with memcpy because a field inside a record
// need not be aligned for its type. Kinds that hold no number read as 0.
std::int32_t readNumber(const ValueRef& r) {
  switch (r.kind) {
    case kKindShort: {
      std::int16_t v;
      std::memcpy(&v, r.addr, 2);
      return v;
    }
    case kKindLong: {
      std::int32_t v;
      std::memcpy(&v, r.addr, 4);
      return v;
    }
    case kKindEnum16: {
      std::uint16_t v;
      std::memcpy(&v, r.addr, 2);
      return v;
    }
    case kKindEnum8: return *static_cast<const std::uint8_t*>(r.addr);
    default: return 0;
  }
}

// Matches the node and serial as they lie together in MarkCell. The address of a position is that
// of its node member, and copies of this size rely on the serial following directly.
struct PositionBytes {
  SyncNode* node;
  std::uint64_t serial;
};

SyncNode* positionOf(const RuleRuntime& rt, const ValueRef& r) {
  PositionBytes p;
  std::memcpy(&p, r.addr, sizeof p);
  return nodeIsLive(rt, p.node, p.serial) ? p.node : nullptr;
}

}  // namespace

std::int32_t valueAsLong(const ValueRef& r) { return r.addr ? readNumber(r) : 0; }

// The destination decides the width and the conversion. Numbers are taken only from short or long
// sources, otherwise the destination keeps its value; long to short keeps the low 16 bits, so
// 70000 becomes 4464. Positions, enums and records are copied bytewise without a look at the
// source kind, so callers must pass a matching one.
void ruleAssign(RuleRuntime& rt, const ValueRef& dst, const ValueRef& src) {
  if (!dst.addr || !src.addr) return;
  switch (dst.kind) {
    case kKindPosition: std::memcpy(dst.addr, src.addr, sizeof(PositionBytes)); return;
    case kKindShort:
      if (src.kind == kKindShort || src.kind == kKindLong) {
        auto v = static_cast<std::int16_t>(readNumber(src));
        std::memcpy(dst.addr, &v, 2);
      }
      return;
    case kKindLong:
      if (src.kind == kKindShort || src.kind == kKindLong) {
        std::int32_t v = readNumber(src);
        std::memcpy(dst.addr, &v, 4);
      }
      return;
    case kKindEnum16: std::memcpy(dst.addr, src.addr, 2); return;
    case kKindEnum8: std::memcpy(dst.addr, src.addr, 1); return;
    default: std::memcpy(dst.addr, src.addr, static_cast<std::size_t>(rt.stream(dst.kind).recordSize)); return;
  }
}

// The result goes to the cursor block as -1, 0 or 1. A missing address, or a number compared with
// something that is not a number, leaves the previous result standing.
void ruleCompare(RuleRuntime& rt, const ValueRef& a, const ValueRef& b) {
  std::int8_t& result = rt.cursorBlock->compare;
  if (!a.addr || !b.addr) return;
  auto sign = [](std::int32_t x, std::int32_t y) -> std::int8_t { return x < y ? -1 : (x > y ? 1 : 0); };
  switch (a.kind) {
    // Positions are only equal or different, with no order between them. Marks whose nodes are no
    // longer live both become null and so compare equal.
    case kKindPosition: result = positionOf(rt, a) == positionOf(rt, b) ? 0 : 1; return;
    case kKindShort:
    case kKindLong:
      if (b.kind == kKindShort || b.kind == kKindLong) result = sign(readNumber(a), readNumber(b));
      return;
    case kKindEnum16: {
      std::int16_t x, y;
      std::memcpy(&x, a.addr, 2);
      std::memcpy(&y, b.addr, 2);
      result = sign(x, y);
      return;
    }
    case kKindEnum8:
      result = sign(*static_cast<const std::uint8_t*>(a.addr), *static_cast<const std::uint8_t*>(b.addr));
      return;
    default: {
      if (b.kind != a.kind) {
        result = 1;
        return;
      }
      // Whole records compare byte by byte, so a nonzero sign reflects byte order, not the order
      // of field values.
      int c = std::memcmp(a.addr, b.addr, static_cast<std::size_t>(rt.stream(a.kind).recordSize));
      result = c < 0 ? -1 : (c > 0 ? 1 : 0);
      return;
    }
  }
}

// Adds b into the storage behind a. The sum is formed in unsigned arithmetic, where overflow wraps
// instead of being undefined: a short holding 32767 plus 1 becomes -32768.
void ruleAdd(RuleRuntime&, const ValueRef& a, const ValueRef& b) {
  if (!a.addr || !b.addr || (b.kind != kKindShort && b.kind != kKindLong)) return;
  if (a.kind == kKindShort) {
    auto v = static_cast<std::int16_t>(static_cast<std::uint32_t>(readNumber(a)) +
                                       static_cast<std::uint32_t>(readNumber(b)));
    std::memcpy(a.addr, &v, 2);
  } else if (a.kind == kKindLong) {
    auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(readNumber(a)) +
                                       static_cast<std::uint32_t>(readNumber(b)));
    std::memcpy(a.addr, &v, 4);
  }
}

int ruleIsNegative(const ValueRef& a) {
  if (!a.addr || (a.kind != kKindShort && a.kind != kKindLong)) return 0;
  return readNumber(a) < 0 ? 1 : 0;
}

// Can be called again on an existing stack: the block is kept and only the index returns to -1,
// which means empty. Returns 0 if the allocation fails.
int ruleCreateValueStack(RuleRuntime& rt) {
  RuleWorkArea& w = *rt.work;
  if (!w.operands) {
    w.operands = static_cast<OperandCell*>(rt.alloc->allocate(sizeof(OperandCell) * kOperandCells));
    if (!w.operands) return 0;
    std::memset(static_cast<void*>(w.operands), 0, sizeof(OperandCell) * kOperandCells);
  }
  w.operandIndex = -1;
  return 1;
}

void ruleFreeValueStack(RuleRuntime& rt) {
  if (!rt.work || !rt.work->operands) return;
  rt.alloc->release(rt.work->operands);
  // Clearing the pointer makes a second call harmless and lets ruleCreateValueStack allocate
  // afresh.
  rt.work->operands = nullptr;
}

// Copies the value, so later changes to the source do not reach the stack. The cell is zeroed
// first, so a reference without an address pushes zero. For positions and records only the kind is
// kept. A full or missing stack aborts the rule.
void rulePushValue(RuleRuntime& rt, const ValueRef& ref) {
  RuleWorkArea& w = *rt.work;
  if (!w.operands || w.operandIndex + 1 >= kOperandCells) ruleAbort(rt);
  OperandCell& c = w.operands[++w.operandIndex];
  c.kind = ref.kind;
  std::memset(c.value, 0, sizeof c.value);
  if (!ref.addr) return;
  switch (ref.kind) {
    case kKindShort:
    case kKindEnum16: std::memcpy(c.value, ref.addr, 2); break;
    case kKindLong: std::memcpy(c.value, ref.addr, 4); break;
    case kKindEnum8: std::memcpy(c.value, ref.addr, 1); break;
    default: break;
  }
}

// The result points into the popped cell, which keeps its bytes until a later push reuses it. Two
// operands can therefore be popped and combined, but must be used before the next push. Kinds
// whose bytes were not stored come back without an address.
void rulePopValue(RuleRuntime& rt, ValueRef& out) {
  RuleWorkArea& w = *rt.work;
  if (!w.operands || w.operandIndex < 0) ruleAbort(rt);
  OperandCell& c = w.operands[w.operandIndex--];
  out = ValueRef{};
  out.kind = c.kind;
  if (c.kind == kKindShort || c.kind == kKindLong || c.kind == kKindEnum16 || c.kind == kKindEnum8) out.addr = c.value;
}

// Both span marks must bind into stream s before the keys between them can be added up; if either
// fails, the rule aborts. A span without a key sum counts as 0.
void ruleSumSpanKeys(RuleRuntime& rt, int s, RuleValue& cell) {
  if (!bindMarkIntoStream(rt, rt.spanStart, s, true) || !bindMarkIntoStream(rt, rt.spanEnd, s, false)) ruleAbort(rt);
  std::int32_t sum = spanKeySum(rt, rt.spanStart, rt.spanEnd, s);
  if (sum == kNoKeySum) sum = 0;
  ValueRef dst, src;
  ruleResolveValue(rt, dst, cell);
  src.addr = &sum;
  src.kind = kKindLong;
  // Going through ruleAssign converts the long sum to the cell's kind, so a short cell receives
  // only the low 16 bits.
  ruleAssign(rt, dst, src);
  ruleReleaseValue(rt, cell);
}

}  // namespace miravel::tts
