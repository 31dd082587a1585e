// The rule-language runtime: the blocks of one rule program instance, the token pool, the token chart
// with its sync chain, typed values and the operand stack, the backtrack stack, procedure frames with the
// error exit, the cursor with the active stream set, and span marks.
//
// Everything is per instance and runs on the thread that runs the program; only the stop request and
// the error flag are written from other threads (atomics).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "miravel/tts/runtime/definition.h"

namespace miravel::tts {

// ---------------------------------------------------------------------------------------------------
// Memory: every allocation of an instance goes through its allocator, so that tests can make any one
// of them fail.
class Allocator {
 public:
  virtual ~Allocator() = default;
  virtual void* allocate(std::size_t n) noexcept = 0;
  virtual void release(void* p) noexcept = 0;
  static Allocator& heap();
};

// ---------------------------------------------------------------------------------------------------
// Chart nodes. A sync node is a boundary shared by one or more streams; a token is an edge of one
// stream between two sync nodes of that stream.
struct ChartNode {
  bool isSync;
};

struct SyncNode : ChartNode {
  std::uint64_t serial;  // unique within the instance; marks use it to detect released nodes
  SyncNode* chainPrev;   // sync chain (all sync nodes in an order that every stream agrees with)
  SyncNode* chainNext;
  std::uint64_t chainOrder;      // grows along the chain: two nodes of the chain are ordered by one compare
  bool singleStream;             // boundary of one stream only; freed when it leaves it
  bool freeOnly;                 // every stream it bounds is a free stream
  std::uint16_t partBits;        // bit s: the node takes part in stream s
  std::uint16_t stopBits;        // bit s: stop bit of the forward link of s
  std::uint32_t searchStamp;     // scratch of a node search
  ChartNode* back[kMaxStreams];  // the token or sync node before this node in stream s
  ChartNode* fwd[kMaxStreams];   // the token or sync node after it
  bool takesPart(int s) const { return (partBits >> s) & 1u; }
};

struct TokenNode : ChartNode {
  std::uint8_t stream;
  SyncNode* start;
  SyncNode* end;
  alignas(8) std::uint8_t record[kMaxRecordSize];
};

inline bool isSync(const ChartNode* n) { return n && n->isSync; }
inline SyncNode* asSync(ChartNode* n) { return static_cast<SyncNode*>(n); }
inline TokenNode* asToken(ChartNode* n) { return static_cast<TokenNode*>(n); }

constexpr std::uint8_t kLeft = 0;
constexpr std::uint8_t kRight = 1;

struct Cursor {
  SyncNode* node = nullptr;
  std::uint8_t stream = 0;
  std::uint8_t direction = kRight;
  std::uint8_t firstStep = 1;
};

// A span mark: a sync node, or a node moved by an offset counted in the numeric keys of a stream.
struct SpanMark {
  SyncNode* node = nullptr;
  std::uint64_t serial = 0;
  std::uint8_t stream = 0;
  std::int32_t offset = 0;
  std::uint8_t state = 0;  // bit 0 resolved, bit 1 relative
};
constexpr std::uint8_t kMarkResolved = 1;
constexpr std::uint8_t kMarkRelative = 2;

// ---------------------------------------------------------------------------------------------------
// Typed values. Every variable and local of a rule program is one of these cells; they share the kind
// word at their start, so a primitive can take any of them as a RuleValue.
struct RuleValue {
  std::int16_t kind;
};

struct MarkCell : RuleValue {
  SyncNode* node = nullptr;  // read it through markNode(), never directly
  std::uint64_t serial = 0;
  MarkCell() : RuleValue{kKindPosition} {}
};

struct ShortCell : RuleValue {
  std::int16_t value = 0;
  ShortCell() : RuleValue{kKindShort} {}
  explicit ShortCell(std::int16_t v) : RuleValue{kKindShort}, value(v) {}
};

struct LongCell : RuleValue {
  std::int32_t value = 0;
  LongCell() : RuleValue{kKindLong} {}
  explicit LongCell(std::int32_t v) : RuleValue{kKindLong}, value(v) {}
};

struct RecordCell : RuleValue {
  std::int16_t field = -1;  // -1 the whole record, k field k
  alignas(8) std::uint8_t rec[kMaxRecordSize] = {};
  explicit RecordCell(std::int16_t stream = 0) : RuleValue{stream} {}
};

// A resolved reference to the bytes that hold a value.
struct ValueRef {
  void* addr = nullptr;
  std::int16_t kind = 0;
  std::uint8_t isKey = 0;
};

// A value given to the chart as a token's content: a key (negative kind) or a whole record.
struct TokenValue {
  std::int16_t kind;
  std::int32_t key;                      // used when kind < 0
  const std::uint8_t* record = nullptr;  // used when kind >= 0
};

// ---------------------------------------------------------------------------------------------------
// Procedure frames. Each compiled procedure owns one RuleFrame for the duration of its call.
constexpr int kStreamSetBytes = 16;

struct FrameSave {
  std::int32_t loopStatement = 0;
  std::int32_t currentStatement = 0;
  std::uint8_t undo = 0;
  std::uint8_t* callerFrameCell = nullptr;
  std::uint8_t* topAtEntry = nullptr;
  std::uint8_t callerSetSize = 0;
  struct RuleFrame* callerFrame = nullptr;
  Cursor cursor;
  SpanMark spanStart, spanEnd;
  std::int8_t compare = 0;
  std::int8_t operandIndex = -1;
  std::int32_t callerLocalMark = 0;
};

struct RuleFrame {
  std::uint8_t slotMap[kStreamSetBytes] = {};
  std::uint8_t setList[kStreamSetBytes] = {};
  std::uint8_t passFlags[kStreamSetBytes] = {};
  FrameSave save;
  int cuts = 0;  // pending cuts handed to the next backtrack
  bool entered = false;
};

// Thrown by ruleAbort and caught at the frame boundary of every procedure.
struct RuleAbort {};

// ---------------------------------------------------------------------------------------------------
// The runtime blocks.
struct RuleStatus {
  std::int32_t argCount = 0;
  const char* firstArg = nullptr;
  std::int32_t extraInteractiveFiles = 0;
};

constexpr int kFrameLocalCapacity = 999;

struct CursorBlock {
  std::int32_t localCount = 0;
  RuleValue* locals[kFrameLocalCapacity] = {};
  std::int32_t localMark = 0;
  std::atomic<std::int32_t> errorFlag{0};
  RuleFrame* currentFrame = nullptr;  // innermost entered procedure
  std::int32_t loopStatement = 0;
  std::int32_t currentStatement = 0;
  Cursor cursor;
  std::uint8_t undo = 0;
  std::uint8_t* frameCell = nullptr;  // current procedure-frame cell on the backtrack stack
  std::int8_t compare = 0;
  std::uint8_t setSize = 0;
  std::int32_t syncCheckMode = 0;
  std::int32_t syncChainMode = 0;
  std::uint8_t* freeFlags = nullptr;  // one byte per stream
  std::int32_t chartPristine = 0;
  std::int32_t linkWord = 0;
  std::uint8_t lookupBytes[2] = {};
  std::int16_t pendingRuleLabel = 0;  // label found by the last indexed rule-set lookup
};

constexpr int kPoolMarkSlots = 10;
constexpr int kPoolFreeListMax = 10;
constexpr int kOperandCells = 5;

struct PoolBlock {
  PoolBlock* prev;
  std::int32_t fill;  // bytes used, counted from the storage's end
  std::int32_t refs;  // pieces not yet released
  std::uint8_t* storage;
  std::int32_t size;
  PoolBlock* next;
};

struct PoolMark {
  std::uint8_t* key = nullptr;
  PoolBlock* block = nullptr;
  std::int32_t fill = 0;
  std::int32_t refs = 0;
  bool free = true;
};

struct OperandCell {
  std::uint8_t value[4];
  std::int16_t kind;
};

struct RuleWorkArea {
  SyncNode* chartStart = nullptr;
  SyncNode* chartEnd = nullptr;
  std::int32_t nodeSize = 0;
  // scratch of the last span deletion
  int deleteStream = 0;
  // touched-stream list, ended by 255
  std::uint8_t touched[kMaxStreams + 1] = {255};
  // operand stack
  OperandCell* operands = nullptr;
  std::int8_t operandIndex = -1;
  // backtrack stack
  std::uint8_t* stackBlock = nullptr;
  std::uint8_t* stackTop = nullptr;
  std::int32_t stackSize = 0;
  std::int32_t stackFree = 0;
  std::int32_t frameCellSize = 0;
  // token pool
  PoolBlock* poolFirst = nullptr;
  PoolBlock* poolCurrent = nullptr;
  PoolBlock* freeBlocks = nullptr;
  std::int32_t freeBlockCount = 0;
  std::int32_t blockSize = 0;
  PoolMark marks[kPoolMarkSlots];
  // The chart searches' lists, kept from one search to the next, so that a search allocates only when it
  // meets more nodes than any search before it.
  struct SearchLists {
    std::vector<SyncNode*> stretch, sorted, queue, candidates, walkers;
    std::vector<int> incoming;
    std::vector<std::uint64_t> order;
  } searchLists;
};

struct LfileTable;
struct TextBufferPair;

struct LfileBlock {
  std::uint8_t standardFiles[6] = {255, 255, 255, 255, 255, 255};
  LfileTable* files = nullptr;  // the logical-file table (created at start)
  std::atomic<std::int32_t> stopRequest{0};
  bool interruptHookInstalled = false;
};

struct EngineIoBlock {
  std::int32_t engineOpen = 0, engineClose = 0, engineStop = 0, engineBusy = 0;
  std::int32_t attached = 0;
  std::int32_t tracksDeclared = 0;
  TextBufferPair* textPair = nullptr;   // input text and pronunciation text
  TextBufferPair* errorPair = nullptr;  // error text
};

// Entries of the record-variable table.
struct RecordVarEntry {
  RecordCell* cell;
  std::int32_t stream;
  std::int32_t recordSize;
};

// Hooks through which the speech output front end makes and frees its synthesis state, and hears when
// the engine's files are about to be attached for the first time.
struct SynthesisHooks {
  int (*create)(struct RuleRuntime& rt) = nullptr;  // 0 or -2
  void (*destroy)(struct RuleRuntime& rt) = nullptr;
  void (*openStreams)(struct RuleRuntime& rt) = nullptr;
};

// The runtime part of a rule program instance. A program instance derives from it and adds its variables.
struct RuleRuntime {
  const ProgramDef* def = nullptr;
  struct LookupTables* lookups = nullptr;  // the descriptors of the program's key lists and index tables
  // Entry i: the start of key list i / index table i (built with the program instance).
  const std::uint8_t** keyListTable = nullptr;
  const std::uint8_t** indexTableTable = nullptr;
  const char* const* lfileNames = nullptr;  // the program's logical files, standard ones first
  int lfileNameCount = 0;
  Allocator* alloc = nullptr;
  SynthesisHooks synthesisHooks;

  // variable tables (filled by the program instance)
  std::int32_t recordCount = 0, longCount = 0, shortCount = 0, markCount = 0;
  MarkCell** markTable = nullptr;
  RecordVarEntry* recordTable = nullptr;
  LongCell** longTable = nullptr;
  ShortCell** shortTable = nullptr;
  MarkCell* chartStartMarkRef = nullptr;  // the variable set to the chart start at every sentence reset
  MarkCell* chartEndMarkRef = nullptr;

  std::int32_t pendingLabel = 0;
  SpanMark spanStart, spanEnd;

  RuleStatus* status = nullptr;
  CursorBlock* cursorBlock = nullptr;
  RuleWorkArea* work = nullptr;
  void* synthesisState = nullptr;
  LfileBlock* lfiles = nullptr;
  EngineIoBlock* engineIo = nullptr;

  std::uint8_t frameCellSize = 25;
  // active stream set: the instance's own buffers and the arrays in force
  std::uint8_t* ownSetList = nullptr;
  std::uint8_t* ownSlotMap = nullptr;
  std::uint8_t* ownPassFlags = nullptr;
  std::uint8_t* setList = nullptr;
  std::uint8_t* slotMap = nullptr;
  std::uint8_t* passFlags = nullptr;
  std::uint8_t streamCount = 0;

  // chart identity: node serials and the serials still alive after resets and clearings
  std::uint64_t nextSerial = 1;
  std::uint64_t liveFrom = 1;
  std::uint32_t chartVersion = 0;
  std::uint32_t searchStamp = 0;

  // Steps of the rule program (procedures entered and cursor steps taken) and the count at which the
  // running work is ended with a runtime error: whatever a rule does, it cannot run for ever.
  std::uint64_t steps = 0;
  std::uint64_t stepLimit = ~std::uint64_t{0};
  // Why the runtime error in force was raised by the program itself, or null (none, or set from outside
  // as a stop or abort is).
  const char* errorReason = nullptr;

  int streams() const { return streamCount; }
  const StreamDesc& stream(int s) const { return def->streams[s]; }
};

// ---------------------------------------------------------------------------------------------------
// Instance lifecycle.
constexpr int kOk = 0;
constexpr int kOutOfMemory = -2;
constexpr int kProcSuccess = 0;
constexpr int kProcFailure = 94;

int ruleInit(RuleRuntime& rt);                                      // creates the six blocks; 0 or -2
void ruleTerm(RuleRuntime& rt);                                     // frees the six blocks
int ruleStart(RuleRuntime& rt, int argc, const char* const* argv);  // 1 or 0
int ruleResetSentence(RuleRuntime& rt);                             // 1 or 0
void ruleResetVariables(RuleRuntime& rt);
int ruleAttachEngineFiles(RuleRuntime& rt);  // 0 on a pristine chart, 1 otherwise
void ruleReleaseStacks(RuleRuntime& rt);     // teardown: pool, operand stack, stream flags
std::int32_t ruleIsStopRequested(const RuleRuntime& rt);
void ruleSetStopRequest(RuleRuntime& rt, std::int32_t value);

// ---------------------------------------------------------------------------------------------------
// Token pool.
int poolInit(RuleRuntime& rt, std::int32_t blockSize);
void* poolAlloc(RuleRuntime& rt, std::int32_t n);
void poolRelease(RuleRuntime& rt, void* piece);
int poolReset(RuleRuntime& rt);
int poolSaveMark(RuleRuntime& rt);
void poolRestoreMark(RuleRuntime& rt, const void* key, bool release);
void poolFreeAll(RuleRuntime& rt);
std::int32_t chartTokenIndex(const RuleRuntime& rt, const void* node);
// Blocks in the chain and on the free list (for tests and diagnostics).
int poolChainLength(const RuleRuntime& rt);
int poolFreeListLength(const RuleRuntime& rt);

// ---------------------------------------------------------------------------------------------------
// Token chart.
int chartReset(RuleRuntime& rt, bool withDefaults = true);
void chartRelink(RuleRuntime& rt, bool withDefaults = true);
// Drops every node made since the last chartReset and re-links the start and end nodes.
int chartClear(RuleRuntime& rt);
std::uint8_t* tokenData(ChartNode* token);
std::int16_t streamKeyKind(const RuleRuntime& rt, int s);
SyncNode* chartNext(const RuleRuntime& rt, const SyncNode* node, int s);
SyncNode* chartPrev(const RuleRuntime& rt, const SyncNode* node, int s);
SyncNode* chartLastSyncLeft(const RuleRuntime& rt, SyncNode* node, int s);
SyncNode* chartLastSyncRight(const RuleRuntime& rt, SyncNode* node, int s);
void chartSetLinkBit1(SyncNode* node, int s);
void chartClearLinkBit1(SyncNode* node, int s);
bool chartLinkBit1(const SyncNode* node, int s);

void chartInitTokenData(const RuleRuntime& rt, int s, std::uint8_t* record, std::int32_t key);
int chartInsertToken(RuleRuntime& rt, int s, SyncNode* a, SyncNode* b, const TokenValue& value);
SyncNode* chartInsertSync(RuleRuntime& rt, int s, ChartNode* x, ChartNode* y);
SyncNode* chartSplitNumericToken(RuleRuntime& rt, int s, SyncNode* node, std::int32_t amount);
int chartSetFieldInSpan(RuleRuntime& rt, int s, int field, SyncNode* from, SyncNode* to, const void* value);
int chartReplaceSpanWithDefault(RuleRuntime& rt, int s);
// The deletions return 0, removing nothing, when the range does not run forward from its first node to
// its last in the stream, or would leave a token on both sides.
int chartDeleteSpan(RuleRuntime& rt, int s, SyncNode* a, SyncNode* b);
int chartRemoveBoundary(RuleRuntime& rt, int s, SyncNode* node);
int chartDeleteRange(RuleRuntime& rt, ChartNode* first, ChartNode* last);

int chartCreateStreamFlags(RuleRuntime& rt);
void chartFreeStreamFlags(RuleRuntime& rt);
void chartSeenStreams(RuleRuntime& rt, int s);
void chartClearSeenStreams(RuleRuntime& rt);

// Cursor steps.
int cursorStep(RuleRuntime& rt, bool allowToken, bool checkSet);
int cursorStepUntil(RuleRuntime& rt, const SyncNode* target, bool checkSet);
int cursorSkipSyncs(RuleRuntime& rt, bool checkSet);
int cursorStepPastSyncs(RuleRuntime& rt, bool checkSet);
void cursorReset(RuleRuntime& rt);

// ---------------------------------------------------------------------------------------------------
// Sync chain order and stream binding.
int chartCheckSync(RuleRuntime& rt, SyncNode* node, int s, const char* tag);
void chartReclassifySync(RuleRuntime& rt, SyncNode* node);
// The binds return 0, with the chart as it was, when the node would make two streams disagree on the
// order of their nodes.
int chartBindSync(RuleRuntime& rt, SyncNode* node, int s);
int chartBindSyncAfter(RuleRuntime& rt, SyncNode* node, SyncNode* a, int s);
int chartBindSyncBefore(RuleRuntime& rt, SyncNode* node, SyncNode* b, int s);
int chartBindSyncBetween(RuleRuntime& rt, SyncNode* node, ChartNode* left, ChartNode* right, int s);
constexpr int kSearchLeft = 1;
constexpr int kSearchRight = 0;
ChartNode* chartFindNodeInStream(RuleRuntime& rt, int direction, bool bind, SyncNode* node, int s);
// In sync-chain mode two nodes of the chain are ordered by their order numbers; otherwise by the streams.
bool chartPrecedes(RuleRuntime& rt, const SyncNode* a, const SyncNode* b);
bool chartFollows(RuleRuntime& rt, const SyncNode* a, const SyncNode* b);

// ---------------------------------------------------------------------------------------------------
// Typed values and the operand stack.
// Whether node, named with serial, is still the node of that serial (not released by a reset or a clearing).
// Inline: the rules ask it of a mark at nearly every step.
inline bool nodeIsLive(const RuleRuntime& rt, const SyncNode* node, std::uint64_t serial) {
  if (!node || serial == 0 || !rt.work || !rt.work->chartStart) return false;
  const RuleWorkArea& w = *rt.work;
  if (serial < rt.liveFrom && serial != w.chartStart->serial && serial != w.chartEnd->serial) return false;
  return node->serial == serial;
}
// The node a mark names, or null when it has none or its node has been released by a reset or a clearing.
inline SyncNode* markNode(const RuleRuntime& rt, const MarkCell& m) {
  return nodeIsLive(rt, m.node, m.serial) ? m.node : nullptr;
}
void setMarkNode(const RuleRuntime& rt, MarkCell& m, SyncNode* node);

void ruleResolveValue(RuleRuntime& rt, ValueRef& out, RuleValue& cell);
void ruleReleaseValue(RuleRuntime& rt, RuleValue& cell);
void ruleAssign(RuleRuntime& rt, const ValueRef& dst, const ValueRef& src);
void ruleCompare(RuleRuntime& rt, const ValueRef& a, const ValueRef& b);
void ruleAdd(RuleRuntime& rt, const ValueRef& a, const ValueRef& b);
int ruleIsNegative(const ValueRef& a);
void rulePushValue(RuleRuntime& rt, const ValueRef& ref);  // a sixth cell is a runtime error
void rulePopValue(RuleRuntime& rt, ValueRef& out);         // popping an empty stack is a runtime error
void ruleSumSpanKeys(RuleRuntime& rt, int s, RuleValue& cell);
int ruleCreateValueStack(RuleRuntime& rt);
void ruleFreeValueStack(RuleRuntime& rt);
std::int32_t valueAsLong(const ValueRef& r);  // a 16-bit or 32-bit number or enumeration, widened

// ---------------------------------------------------------------------------------------------------
// Backtrack stack.
enum CellType : std::uint8_t {
  kCellLabel = 0,
  kCellPosition = 1,
  kCellSavedBytes = 2,
  kCellSyncLabel = 3,
  kCellBarrier = 4,
  kCellCut = 6,
  kCellFrame = 7,
  kCellBase = 8,
};
constexpr std::int32_t kBacktrackStackBytes = 8192;

int stackInit(RuleRuntime& rt, std::int32_t size);
void stackFree(RuleRuntime& rt);
// Pushes; each one that would leave the stack's block is a runtime error.
void pushLabel(RuleRuntime& rt, std::int32_t label);
void pushSyncLabel(RuleRuntime& rt, std::int32_t label);
void pushPosition(RuleRuntime& rt);
void pushBarrier(RuleRuntime& rt);
void pushCut(RuleRuntime& rt);
void stackPop(RuleRuntime& rt);  // never pops the base cell
// Pops the top cell, putting back what a position or saved-bytes cell holds. Frame and base cells stay.
void stackUndoCell(RuleRuntime& rt);
void stackCutToFrame(RuleRuntime& rt);
void stackSetTop(RuleRuntime& rt, std::uint8_t* top);
bool stackAtBase(const RuleRuntime& rt);
std::uint8_t stackTopType(const RuleRuntime& rt);
std::int32_t stackUsed(const RuleRuntime& rt);
void ruleSaveValue(RuleRuntime& rt, RuleValue& cell);
std::int32_t ruleBacktrack(RuleRuntime& rt, int cuts);
// Where a procedure continues after a failing primitive: the pending label, or backtracking with the
// procedure's pending cuts (which are then used up). -1: no alternative left.
std::int32_t resumeLabel(RuleRuntime& rt, int& cuts);

// ---------------------------------------------------------------------------------------------------
// Procedure frames and the error exit.
int ruleEnterFrame(RuleRuntime& rt, RuleFrame& frame);  // 0, or 1 when the frame-local stack is full
// Leaves the innermost frame and restores the caller's state. Returns true when this was the outermost
// frame. Does not throw.
bool ruleLeaveFrame(RuleRuntime& rt, RuleFrame& frame);
[[noreturn]] void ruleAbort(RuleRuntime& rt);
// The same with the reason it gives (a string that lives for the program's run).
[[noreturn]] void ruleAbort(RuleRuntime& rt, const char* reason);
void ruleSetError(RuleRuntime& rt);
void ruleClearError(RuleRuntime& rt);
bool ruleHasError(const RuleRuntime& rt);
int ruleRegisterLocal(RuleRuntime& rt, RuleValue& cell);
int ruleDeclareLocalMark(RuleRuntime& rt, MarkCell& cell);
int ruleBindParameter(RuleRuntime& rt, RuleValue& local, RuleValue& argument, std::int16_t kind);
void ruleNullProcedure(RuleRuntime& rt);

// The step budget: the running work may take `steps` more steps, then ends with the runtime error
// "step limit reached". One step is counted for each procedure entered and each cursor step.
void ruleSetStepBudget(RuleRuntime& rt, std::uint64_t steps);
inline void ruleCountStep(RuleRuntime& rt) {
  if (++rt.steps >= rt.stepLimit) ruleAbort(rt, "step limit reached");
}

// Runs one compiled procedure inside its frame. The body returns 0 (success) or 94 (no alternative left)
// and may throw RuleAbort from any primitive below it. The error exit is caught here: the frame is left
// (restoring the caller's cursor, span, stream set and stacks) and, unless this is the outermost frame,
// the error travels on to the caller's frame. The outermost procedure returns 94 with the error flag set.
template <class Body>
int runProcedure(RuleRuntime& rt, Body&& body) {
  RuleFrame frame;
  try {
    if (ruleEnterFrame(rt, frame) != 0) return kProcFailure;  // nothing was pushed; the caller's frame stays as it is
  } catch (const RuleAbort&) {
    if (rt.cursorBlock->currentFrame) throw;  // the caller's frame takes the error exit
    return kProcFailure;
  }
  int result = kProcFailure;
  try {
    result = body(frame);
  } catch (const RuleAbort&) {
    result = kProcFailure;
  }
  bool outermost = ruleLeaveFrame(rt, frame);
  if (ruleHasError(rt)) {
    if (!outermost) throw RuleAbort{};
    return kProcFailure;
  }
  return result == kProcSuccess ? kProcSuccess : kProcFailure;
}

// ---------------------------------------------------------------------------------------------------
// Cursor, stream selection and sync search (results: 0 success, 1 failure).
void selectStreams(RuleRuntime& rt, int n, const std::uint8_t* list);
void setSpanStartFlag(RuleRuntime& rt, int s);
void clearSpanStartFlag(RuleRuntime& rt, int s);
int gotoStreamLeft(RuleRuntime& rt, int s);
int gotoStreamRight(RuleRuntime& rt, int s);
int gotoStreamLeftStrict(RuleRuntime& rt, int s);
int gotoStreamRightStrict(RuleRuntime& rt, int s);
int returnToSpanStart(RuleRuntime& rt);
int advanceNode(RuleRuntime& rt);
int advanceToken(RuleRuntime& rt);
int findSync(RuleRuntime& rt, std::int32_t label, int n, const std::uint8_t* list);
int findSyncInStream(RuleRuntime& rt, std::int32_t label, int s);
void pushSyncLabelAt(RuleRuntime& rt, std::int32_t label, MarkCell& m);
int alignMarkWithCursor(RuleRuntime& rt, MarkCell& m);
void bindSpanStartToStream(RuleRuntime& rt, int s);
void bindSpanEndToStream(RuleRuntime& rt, int s);
void bindSpanEndToStreamFromStart(RuleRuntime& rt, int s);
void bindMarkToStreams(RuleRuntime& rt, int n, const std::uint8_t* list, MarkCell& m);

// ---------------------------------------------------------------------------------------------------
// Span marks.
void setSpanStart(RuleRuntime& rt, const MarkCell& m);
void setSpanEnd(RuleRuntime& rt, const MarkCell& m);
void setSpan(RuleRuntime& rt, const MarkCell& m1, const MarkCell& m2);
void setSpanStartOffset(RuleRuntime& rt, int s, RuleValue& x);
void storeSpanStart(RuleRuntime& rt, MarkCell& m);
void storeSpanEnd(RuleRuntime& rt, MarkCell& m);
void alignSpanStart(RuleRuntime& rt, int s);
void alignSpanEnd(RuleRuntime& rt, int s);
void alignSpanStartReverse(RuleRuntime& rt, int s);
void alignSpanEndReverse(RuleRuntime& rt, int s);
void spanStartToLastSyncLeft(RuleRuntime& rt, int s);
void spanEndToLastSyncLeft(RuleRuntime& rt, int s);
void spanStartToLastSyncRight(RuleRuntime& rt, int s);
int spanStartToLastSyncLeftChecked(RuleRuntime& rt, int s);
int spanStartToLastSyncRightChecked(RuleRuntime& rt, int s);
int resolveSpanStartOnStream(RuleRuntime& rt, int s);
int resolveSpanStartOnStreamForward(RuleRuntime& rt, int s);
int compareSpanMarks(RuleRuntime& rt);

// Walk of a relative mark: 1 outside the chart, 2 inside the token ahead, 3 on a node next to a sync node
// or a zero token on the side the walk came from, 4 on a node otherwise.
int resolveMarkOffset(RuleRuntime& rt, SpanMark& mark);
SyncNode* skipZeroTokensLeft(RuleRuntime& rt, SyncNode* node, int s);
SyncNode* skipZeroTokensRight(RuleRuntime& rt, SyncNode* node, int s);
int resolveSpan(RuleRuntime& rt);  // 1 or 0
void compareMarkPositions(RuleRuntime& rt, const SpanMark& a, const SpanMark& b);
constexpr std::int32_t kNoKeySum = -2147483647;
std::int32_t spanKeySum(RuleRuntime& rt, const SpanMark& a, const SpanMark& b, int s);
int prepareSpanForEdit(RuleRuntime& rt, int s, int mode);   // 0 ready, 1 failure
int anchorAtSpanEnd(RuleRuntime& rt, int s, bool bindAll);  // 1 ready, 0 failure
int anchorAtSpanStart(RuleRuntime& rt, int s, bool bindAll);
SyncNode* spanMarkNode(const RuleRuntime& rt, const SpanMark& m);

}  // namespace miravel::tts
