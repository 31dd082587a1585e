// Backtrack stack: one fixed block, cells pushed downward from its end, popped by backtracking.
#include <cstddef>
#include <cstring>

#include "internal.h"

namespace miravel::tts {
using namespace detail;

namespace {

// Cell layouts (8-byte aligned, type byte first).
constexpr std::int32_t kSmallCell = 8;  // label, sync label, barrier, cut, base
constexpr std::int32_t kPositionCell = 8 + sizeof(Cursor);
// Saved bytes start at this offset, past the end of SavedHeader. ruleSaveValue writes there and
// both restore paths read there, so the three must keep the same number.
constexpr std::int32_t kSavedHeader = 24;                   // type, kind, count, address
constexpr std::int32_t kFrameCell = 8 + 4 * sizeof(void*);  // frame, caller's three set arrays

// Rounds a byte count up to a multiple of 8, so 1 gives 8, 8 stays 8 and 10 gives 16.
std::int32_t roundUp8(std::int32_t n) { return (n + 7) & ~7; }

// Laid over the start of a saved-bytes cell with memcpy, so type has to stay the first member: it
// lands on the byte by which cells are told apart.
struct SavedHeader {
  std::uint8_t type;
  std::uint8_t pad;
  std::int16_t kind;
  std::int32_t count;
  void* addr;
};

struct FrameCellBody {
  RuleFrame* frame;
  std::uint8_t* slotMap;
  std::uint8_t* setList;
  std::uint8_t* passFlags;
};

// Inline, so that the cells of a fixed size are cleared by a few stores instead of a call.
inline std::uint8_t* push(RuleRuntime& rt, std::int32_t size, std::uint8_t type) {
  RuleWorkArea& w = *rt.work;
  // Checked before the top moves. ruleAbort throws, so a refused push leaves the stack as it was.
  if (!w.stackBlock || size > w.stackFree) ruleAbort(rt, "backtrack stack full");
  w.stackTop -= size;
  w.stackFree -= size;
  std::memset(w.stackTop, 0, static_cast<std::size_t>(size));
  w.stackTop[0] = type;
  return w.stackTop;
}

// Cells hold no link to the next older one, so walking and popping depend on this size being the
// one that was pushed. A saved value of 10 bytes gives 24 + 16 = 40.
std::int32_t cellSize(const std::uint8_t* cell) {
  switch (cell[0]) {
    case kCellPosition: return kPositionCell;
    case kCellSavedBytes: {
      SavedHeader h;
      std::memcpy(&h, cell, sizeof h);
      return kSavedHeader + roundUp8(h.count);
    }
    case kCellFrame: return kFrameCell;
    default: return kSmallCell;
  }
}

std::uint8_t* baseCell(const RuleWorkArea& w) { return w.stackBlock + w.stackSize - kSmallCell; }

// Whether the same storage was saved since the last choice point of the running procedure. Backtracking
// to that choice point or below restores every saved cell on the way, the older ones last, so a second
// copy of one variable says nothing new: a loop that assigns a variable at every turn needs one cell
// instead of one per turn, and no longer fills the stack.
bool savedSinceChoicePoint(const RuleRuntime& rt, const void* addr, std::int32_t count) {
  const RuleWorkArea& w = *rt.work;
  for (const std::uint8_t* c = w.stackTop; c < w.stackBlock + w.stackSize; c += cellSize(c)) {
    const std::uint8_t type = c[0];
    // A copy older than a label or a frame cell does not count. Backtracking to that label stops
    // before reaching it, and the value held when the label was pushed would be lost.
    if (type == kCellLabel || type == kCellSyncLabel || type >= kCellFrame) return false;
    if (type != kCellSavedBytes) continue;
    SavedHeader h;
    std::memcpy(&h, c, sizeof h);
    // The count must match too: a shorter copy at the same address would not cover the whole of a
    // longer value.
    if (h.addr == addr && h.count == count) return true;
  }
  return false;
}

}  // namespace

int stackInit(RuleRuntime& rt, std::int32_t size) {
  RuleWorkArea& w = *rt.work;
  // A block that is already there is kept and the stack is simply emptied, so size must not exceed
  // what that block was allocated with.
  if (!w.stackBlock) {
    w.stackBlock = static_cast<std::uint8_t*>(rt.alloc->allocate(static_cast<std::size_t>(size)));
    if (!w.stackBlock) return 0;
  }
  w.stackSize = size;
  w.frameCellSize = kFrameCell;
  w.stackTop = w.stackBlock + size;
  w.stackFree = size;
  push(rt, kSmallCell, kCellBase);
  // With no frame entered yet, the base cell stands in for the frame cell. stackAtBase then
  // answers true and stackCutToFrame leaves the base cell in place.
  rt.cursorBlock->frameCell = w.stackTop;
  return 1;
}

// May be called twice. With the block pointer null, a later push aborts instead of writing.
void stackFree(RuleRuntime& rt) {
  if (!rt.work || !rt.work->stackBlock) return;
  rt.alloc->release(rt.work->stackBlock);
  rt.work->stackBlock = rt.work->stackTop = nullptr;
  rt.work->stackFree = 0;
}

void pushLabel(RuleRuntime& rt, std::int32_t label) {
  std::uint8_t* c = push(rt, kSmallCell, kCellLabel);
  std::memcpy(c + 4, &label, 4);
}

// Differs from a plain label when reached: ruleBacktrack first tries cursorStep and returns this
// label if the step succeeds, otherwise it goes on to older cells.
void pushSyncLabel(RuleRuntime& rt, std::int32_t label) {
  std::uint8_t* c = push(rt, kSmallCell, kCellSyncLabel);
  std::memcpy(c + 4, &label, 4);
}

void pushPosition(RuleRuntime& rt) {
  std::uint8_t* c = push(rt, kPositionCell, kCellPosition);
  std::memcpy(c + 8, &rt.cursorBlock->cursor, sizeof(Cursor));
}

// Barrier and cut work as a pair in ruleBacktrack: a cut raises the count of cuts, a barrier
// lowers it, and labels met while it is above zero are dropped. With cut, label 7, barrier, label
// 5 from the top down, backtracking skips 7 and returns 5.
void pushBarrier(RuleRuntime& rt) { push(rt, kSmallCell, kCellBarrier); }
void pushCut(RuleRuntime& rt) { push(rt, kSmallCell, kCellCut); }

// Drops the newest cell without restoring what it holds. The base cell stays, so the stack keeps a
// readable type byte at its top.
void stackPop(RuleRuntime& rt) {
  RuleWorkArea& w = *rt.work;
  if (!w.stackTop || w.stackTop[0] == kCellBase) return;
  std::int32_t size = cellSize(w.stackTop);
  w.stackTop += size;
  w.stackFree += size;
}

// Takes back one cell, restoring the cursor or the saved bytes it holds; labels, barriers and cuts
// are just removed. Cells from kCellFrame upwards are left alone, so this does not reach into the
// caller's part of the stack.
void stackUndoCell(RuleRuntime& rt) {
  std::uint8_t* c = rt.work->stackTop;
  if (!c || c[0] >= kCellFrame) return;
  if (c[0] == kCellPosition) {
    std::memcpy(&rt.cursorBlock->cursor, c + 8, sizeof(Cursor));
  } else if (c[0] == kCellSavedBytes) {
    SavedHeader h;
    std::memcpy(&h, c, sizeof h);
    std::memcpy(h.addr, c + kSavedHeader, static_cast<std::size_t>(h.count));
  }
  stackPop(rt);
}

// Discards what the running procedure has pushed, keeping its frame cell on top. Saved values are
// dropped, not written back.
void stackCutToFrame(RuleRuntime& rt) { stackSetTop(rt, rt.cursorBlock->frameCell); }

// top must be the start of a cell in the block. Cells grow downward, so the free space is the
// distance from the block's start: in a block of 1000 bytes, a top at offset 960 leaves 960 free
// and 40 used.
void stackSetTop(RuleRuntime& rt, std::uint8_t* top) {
  RuleWorkArea& w = *rt.work;
  w.stackTop = top;
  w.stackFree = static_cast<std::int32_t>(top - w.stackBlock);
}

bool stackAtBase(const RuleRuntime& rt) {
  const std::uint8_t* cell = rt.cursorBlock->frameCell;
  if (!cell) return true;
  if (cell[0] == kCellBase) return true;
  // The outermost frame cell lies directly against the base cell. With 8-byte pointers and a block
  // of 1000, the base is at 992 and that frame cell at 952, and 952 + 40 = 992.
  return cell + cellSize(cell) == baseCell(*rt.work);
}

std::uint8_t stackTopType(const RuleRuntime& rt) { return rt.work->stackTop[0]; }

std::int32_t stackUsed(const RuleRuntime& rt) { return rt.work->stackSize - rt.work->stackFree; }

// Records the present bytes of a variable so that backtracking can put them back; it has to run
// before the assignment. The cell keeps the raw address, so that storage must still exist when the
// cell is undone.
void ruleSaveValue(RuleRuntime& rt, RuleValue& cell) {
  ValueRef r;
  ruleResolveValue(rt, r, cell);
  if (!r.addr) return;
  std::int32_t count;
  switch (r.kind) {
    case kKindPosition: count = static_cast<std::int32_t>(sizeof(SyncNode*) + sizeof(std::uint64_t)); break;
    case kKindShort: count = 2; break;
    case kKindLong: count = 4; break;
    case kKindEnum16: count = 2; break;
    case kKindEnum8: count = 1; break;
    // Other kinds serve as stream numbers, and the whole record of that stream is saved.
    default: count = rt.stream(r.kind).recordSize; break;
  }
  if (savedSinceChoicePoint(rt, r.addr, count)) return;
  std::uint8_t* c = push(rt, kSavedHeader + roundUp8(count), kCellSavedBytes);
  SavedHeader h{kCellSavedBytes, 0, r.kind, count, r.addr};
  std::memcpy(c, &h, sizeof h);
  std::memcpy(c + kSavedHeader, r.addr, static_cast<std::size_t>(count));
}

// Pops cells from the newest on, undoing each, until a label can be resumed. Returns -1 when the
// error flag is set or a frame cell is reached. That cell stays on the stack, so one procedure
// does not backtrack into its caller.
std::int32_t ruleBacktrack(RuleRuntime& rt, int cuts) {
  if (ruleHasError(rt)) return -1;
  // A pending label goes ahead of the stack and is handed out once, with no cell popped and no
  // value restored.
  if (rt.pendingLabel) {
    std::int32_t l = rt.pendingLabel;
    rt.pendingLabel = 0;
    return l;
  }
  RuleWorkArea& w = *rt.work;
  for (;;) {
    std::uint8_t* c = w.stackTop;
    std::uint8_t type = c[0];
    if (type >= kCellFrame) return -1;
    std::int32_t label = 0;
    switch (type) {
      case kCellLabel:
        std::memcpy(&label, c + 4, 4);
        stackPop(rt);
        if (cuts > 0) continue;
        return label;
      case kCellPosition:
        std::memcpy(&rt.cursorBlock->cursor, c + 8, sizeof(Cursor));
        stackPop(rt);
        continue;
      case kCellSavedBytes: {
        SavedHeader h;
        std::memcpy(&h, c, sizeof h);
        // Older cells are restored later, so if a variable has two copies on the way, the oldest
        // value is the one that remains.
        std::memcpy(h.addr, c + kSavedHeader, static_cast<std::size_t>(h.count));
        stackPop(rt);
        continue;
      }
      case kCellSyncLabel:
        std::memcpy(&label, c + 4, 4);
        stackPop(rt);
        if (cuts > 0) continue;
        if (cursorStep(rt, false, true)) return label;
        continue;
      case kCellBarrier:
        stackPop(rt);
        if (cuts > 0) --cuts;
        continue;
      case kCellCut:
        stackPop(rt);
        ++cuts;
        continue;
      default: stackPop(rt); continue;
    }
  }
}

// The cuts apply to a single backtrack. Zeroing the caller's count keeps the next failure from
// skipping labels again.
std::int32_t resumeLabel(RuleRuntime& rt, int& cuts) {
  std::int32_t l = ruleBacktrack(rt, cuts);
  cuts = 0;
  return l;
}

// --- frames ----------------------------------------------------------------------------------------

int ruleEnterFrame(RuleRuntime& rt, RuleFrame& frame) {
  CursorBlock& cb = *rt.cursorBlock;
  RuleWorkArea& w = *rt.work;
  rt.pendingLabel = 0;
  if (cb.localCount >= kFrameLocalCapacity) return 1;
  ruleCountStep(rt);
  // Tested ahead of the push below, which would otherwise throw after the local list and the
  // frame's save area had been changed.
  if (!w.stackBlock || w.stackFree < kFrameCell) ruleAbort(rt, "backtrack stack full");
  cb.locals[cb.localCount++] = nullptr;  // entry that stands for the caller's frame-local mark
  FrameSave& s = frame.save;
  s.loopStatement = cb.loopStatement;
  s.currentStatement = cb.currentStatement;
  s.undo = cb.undo;
  s.callerFrameCell = cb.frameCell;
  // Taken before the frame cell is pushed, so that restoring this top on leaving removes the frame
  // cell as well.
  s.topAtEntry = w.stackTop;
  s.callerSetSize = cb.setSize;
  s.callerFrame = cb.currentFrame;
  s.cursor = cb.cursor;
  s.spanStart = rt.spanStart;
  s.spanEnd = rt.spanEnd;
  s.compare = cb.compare;
  s.operandIndex = w.operandIndex;
  s.callerLocalMark = cb.localMark;
  // The mark is one past the null entry. With 5 locals on entry, the null entry takes index 5 and
  // the mark becomes 6; leaving sets the count to 6 - 1 = 5.
  cb.localMark = cb.localCount;

  std::uint8_t* c = push(rt, kFrameCell, kCellFrame);
  // The caller's three arrays must be stored here before the lines below replace them with the
  // frame's own.
  FrameCellBody body{&frame, rt.slotMap, rt.setList, rt.passFlags};
  std::memcpy(c + 8, &body, sizeof body);
  rt.slotMap = frame.slotMap;
  rt.setList = frame.setList;
  rt.passFlags = frame.passFlags;
  cb.frameCell = c;
  cb.currentFrame = &frame;
  frame.entered = true;
  return 0;
}

// Restores the caller's state from the frame's save area and its frame cell. Variables changed by
// the procedure keep their values, as its saved cells are dropped without being undone. Returns
// whether this was the outermost frame.
bool ruleLeaveFrame(RuleRuntime& rt, RuleFrame& frame) {
  CursorBlock& cb = *rt.cursorBlock;
  RuleWorkArea& w = *rt.work;
  // A frame not entered, or already left, changes nothing; the result then says whether no frame
  // is running.
  if (!frame.entered) return cb.currentFrame == nullptr;
  const FrameSave& s = frame.save;
  cb.localCount = cb.localMark > 0 ? cb.localMark - 1 : 0;
  cb.localMark = s.callerLocalMark;
  // Asked while frameCell still names this frame; further down it becomes the caller's.
  bool outermost = stackAtBase(rt);
  stackSetTop(rt, cb.frameCell);
  // Field by field: a copy of the whole body, read back as a pair of fields that straddles two of the
  // copy's stores, waited for the copy to reach memory.
  const std::uint8_t* body = cb.frameCell + 8;
  std::memcpy(&rt.slotMap, body + offsetof(FrameCellBody, slotMap), sizeof rt.slotMap);
  std::memcpy(&rt.setList, body + offsetof(FrameCellBody, setList), sizeof rt.setList);
  std::memcpy(&rt.passFlags, body + offsetof(FrameCellBody, passFlags), sizeof rt.passFlags);
  cb.loopStatement = s.loopStatement;
  cb.currentStatement = s.currentStatement;
  cb.undo = s.undo;
  cb.frameCell = s.callerFrameCell;
  stackSetTop(rt, s.topAtEntry);
  cb.setSize = s.callerSetSize;
  cb.currentFrame = s.callerFrame;
  cb.cursor = s.cursor;
  rt.spanStart = s.spanStart;
  rt.spanEnd = s.spanEnd;
  cb.compare = s.compare;
  w.operandIndex = s.operandIndex;
  frame.entered = false;
  return outermost;
}

void ruleAbort(RuleRuntime& rt) { ruleAbort(rt, "runtime error"); }

void ruleAbort(RuleRuntime& rt, const char* reason) {
  // The first reason stays: an error raised while another unwinds says less about the cause.
  if (!rt.errorReason) rt.errorReason = reason;
  // The flag outlives the exception: until ruleClearError runs, ruleBacktrack answers -1.
  rt.cursorBlock->errorFlag.store(1);
  throw RuleAbort{};
}

void ruleSetError(RuleRuntime& rt) { rt.cursorBlock->errorFlag.store(1); }
// The reason has to go with the flag, since ruleAbort keeps an earlier reason and would not record
// the next one.
void ruleClearError(RuleRuntime& rt) {
  rt.cursorBlock->errorFlag.store(0);
  rt.errorReason = nullptr;
}

void ruleSetStepBudget(RuleRuntime& rt, std::uint64_t steps) {
  // The budget counts from the steps already taken: 50 more after 100 gives a limit of 150. A sum
  // that would overflow becomes the largest value instead of wrapping to a small limit.
  rt.stepLimit = steps > ~std::uint64_t{0} - rt.steps ? ~std::uint64_t{0} : rt.steps + steps;
}
bool ruleHasError(const RuleRuntime& rt) { return rt.cursorBlock->errorFlag.load() != 0; }

// Stores the address of the cell, not its value. Returns 1 on success and 0 when the list is full,
// the reverse of ruleEnterFrame and ruleBindParameter.
int ruleRegisterLocal(RuleRuntime& rt, RuleValue& cell) {
  CursorBlock& cb = *rt.cursorBlock;
  if (cb.localCount >= kFrameLocalCapacity) return 0;
  cb.locals[cb.localCount++] = &cell;
  return 1;
}

int ruleDeclareLocalMark(RuleRuntime& rt, MarkCell& cell) {
  cell.kind = kKindPosition;
  cell.node = nullptr;
  cell.serial = 0;
  return ruleRegisterLocal(rt, cell);
}

// Copies an argument into a parameter, converting between short and long. Returns 0 on success and
// 1 when the kinds do not fit or a mark finds no room. Marks are registered as locals; numbers are
// not.
int ruleBindParameter(RuleRuntime& rt, RuleValue& local, RuleValue& argument, std::int16_t kind) {
  local.kind = kind;
  if (kind == kKindPosition) {
    if (argument.kind != kKindPosition) return 1;
    auto& l = static_cast<MarkCell&>(local);
    auto& a = static_cast<MarkCell&>(argument);
    l.node = a.node;
    l.serial = a.serial;
    return ruleRegisterLocal(rt, local) ? 0 : 1;
  }
  if (kind != kKindShort && kind != kKindLong) return 1;
  std::int32_t v;
  if (argument.kind == kKindShort) {
    v = static_cast<ShortCell&>(argument).value;
  } else if (argument.kind == kKindLong) {
    v = static_cast<LongCell&>(argument).value;
    // Keeps the low 16 bits, so 70000 arrives as 4464.
    if (kind == kKindShort) v = static_cast<std::int16_t>(v);
  } else if (argument.kind >= 0) {
    ValueRef r;
    ruleResolveValue(rt, r, argument);
    if (!r.addr || (r.kind != kKindShort && r.kind != kKindLong)) {
      // The resolved argument is released on the failing path as well as on the successful one.
      ruleReleaseValue(rt, argument);
      return 1;
    }
    std::int16_t field;
    std::memcpy(&field, r.addr, 2);
    v = field;
    ruleReleaseValue(rt, argument);
  } else {
    return 1;
  }
  if (kind == kKindShort) static_cast<ShortCell&>(local).value = static_cast<std::int16_t>(v);
  else static_cast<LongCell&>(local).value = v;
  return 0;
}

void ruleNullProcedure(RuleRuntime&) {}

}  // namespace miravel::tts
