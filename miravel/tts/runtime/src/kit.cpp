#include "miravel/tts/runtime/kit.h"

#include "internal.h"

namespace miravel::tts::kit {

Point here(RuleRuntime& rt) { return {rt.work->stackTop, rt.cursorBlock->cursor, rt.work->operandIndex}; }

void undoTo(RuleRuntime& rt, const Point& p) {
  // Cell by cell down to the point: saved values and positions are put back, the labels and cuts of
  // the abandoned alternative are dropped.
  while (rt.work->stackTop < p.top && stackTopType(rt) < kCellFrame) stackUndoCell(rt);
  rt.cursorBlock->cursor = p.cursor;
  rt.work->operandIndex = p.operandIndex;
}

}  // namespace miravel::tts::kit
