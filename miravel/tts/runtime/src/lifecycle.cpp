// The runtime blocks of an instance, the start of a run, the per-sentence reset and the resets of the
// program's variables.
#include <cstdlib>
#include <cstring>
#include <new>

#include "internal.h"
#include "miravel/tts/runtime/lfile.h"
#include "miravel/tts/runtime/lookup.h"

namespace miravel::tts {

namespace {

class HeapAllocator final : public Allocator {
 public:
  void* allocate(std::size_t n) noexcept override { return std::malloc(n); }
  void release(void* p) noexcept override { std::free(p); }
};

// Builds T in place in memory from the instance's allocator. A failed allocation comes back as
// null, so callers test the pointer and no exception is involved.
template <class T>
T* makeBlock(RuleRuntime& rt) {
  void* p = rt.alloc->allocate(sizeof(T));
  return p ? new (p) T{} : nullptr;
}

// Takes the pointer by reference and nulls it, so a second call, or one for a block that was never
// made, does nothing. The destructor has to run before the bytes are zeroed, and the zeroing
// before the memory goes back.
template <class T>
void freeBlock(RuleRuntime& rt, T*& block) {
  if (!block) return;
  block->~T();
  std::memset(static_cast<void*>(block), 0, sizeof(T));
  rt.alloc->release(block);
  block = nullptr;
}

constexpr std::int32_t kPoolBlockBytes = 4096;

void resetRecordVariables(RuleRuntime& rt) {
  for (int i = 0; i < rt.recordCount; ++i) {
    RecordVarEntry& e = rt.recordTable[i];
    e.cell->kind = static_cast<std::int16_t>(e.stream);
    e.cell->field = -1;
    std::memset(e.cell->rec, 0, sizeof e.cell->rec);
  }
}

// The program's logical files: the standard ones on the null device, the program's own defined by name.
bool startLogicalFiles(RuleRuntime& rt) {
  // The first six names are the standard files, so only names from index 6 on are defined here.
  // With nine names the loop defines 6, 7 and 8; with no name table the count is 6 and it defines
  // none. The extra interactive files only make the table larger.
  int count = rt.lfileNames ? rt.lfileNameCount : 6;
  if (!lfileCreateTable(rt, count + rt.status->extraInteractiveFiles, lfileSilentError)) return false;
  for (int i = 6; i < count; ++i)
    if (lfileDefine(rt, rt.lfileNames[i]) < 0) return false;
  for (int in : {kLfilePgmin, kLfileCmdin})
    if (!lfileAssignInput(rt, "null", in, kNullDevice, nullptr)) return false;
  for (int out : {kLfilePgmout, kLfileCmdout, kLfilePrompt})
    if (!lfileAssignOutput(rt, "null", out, kNullDevice, nullptr, false)) return false;
  return lfileOpen(rt, "pgmin", 0) && lfileOpen(rt, "cmdin", 0) && lfileOpen(rt, "pgmout", 1) &&
         lfileOpen(rt, "cmdout", 1) && lfileOpen(rt, "prompt", 1);
}

// Connects the program's text files to the language engine's text buffers. The error text has its own
// physical file on the second buffer pair, so it never mixes with the pronunciation text.
bool attachEngineFiles(RuleRuntime& rt) {
  int cmdout = lfileFind(rt, "cmdout"), pgmout = lfileFind(rt, "pgmout");
  if (cmdout < 0 || pgmout < 0 || !lfileAssignOutput(rt, "Lyrenne output", cmdout, kNullDevice, nullptr, false) ||
      !lfileAssignOutput(rt, "Lyrenne program output", pgmout, kNullDevice, nullptr, false))
    return false;
  EngineIoBlock& io = *rt.engineIo;
  // A pair that already exists is kept, so repeated calls do not replace buffers that files may be
  // assigned to.
  if (!io.textPair) io.textPair = textBufferPairCreate();
  if (!io.errorPair) io.errorPair = textBufferPairCreate();
  if (!io.textPair || !io.errorPair) return false;
  int wordsin = lfileFind(rt, "wordsin"), sprout = lfileFind(rt, "sprout"), errorout = lfileFind(rt, "errorout");
  // The program must have declared all three of these files; if one is missing, nothing is
  // assigned to the engine's buffers. The input and the pronunciation output share the two sides
  // of one pair.
  if (wordsin < 0 || sprout < 0 || errorout < 0 ||
      !lfileAssignInput(rt, "QVIinput", wordsin, kEngineTextDevice, io.textPair) ||
      !lfileAssignOutput(rt, "QVIoutput", sprout, kEngineTextDevice, io.textPair, false) ||
      !lfileAssignOutput(rt, "QVIerror", errorout, kEngineTextDevice, io.errorPair, false))
    return false;
  return lfileOpen(rt, "wordsin", 0) && lfileOpen(rt, "sprout", 1) && lfileOpen(rt, "errorout", 1);
}

}  // namespace

// The static local is built on first use, which makes it available to code that runs during static
// initialisation too.
Allocator& Allocator::heap() {
  static HeapAllocator heap;
  return heap;
}

// Returns at the first failure and leaves the blocks made so far in rt. freeBlock skips the null
// ones, so a partial set can still be freed.
int ruleInit(RuleRuntime& rt) {
  if (!rt.alloc) rt.alloc = &Allocator::heap();
  if (!(rt.status = makeBlock<RuleStatus>(rt))) return kOutOfMemory;
  if (!(rt.cursorBlock = makeBlock<CursorBlock>(rt))) return kOutOfMemory;
  if (!(rt.work = makeBlock<RuleWorkArea>(rt))) return kOutOfMemory;
  // The hook runs once status, cursorBlock and work exist, but before lfiles and engineIo are
  // made, so it must not rely on those two. Its non-zero code is passed to the caller unchanged.
  if (rt.synthesisHooks.create) {
    int code = rt.synthesisHooks.create(rt);
    if (code != 0) return code;
  }
  if (!(rt.lfiles = makeBlock<LfileBlock>(rt))) return kOutOfMemory;
  if (!(rt.engineIo = makeBlock<EngineIoBlock>(rt))) return kOutOfMemory;
  return kOk;
}

// Files are closed while their block still exists. The destroy hook runs after status, cursorBlock
// and work have been freed and nulled, so it must not use them. The token pool is reached through
// work, so ruleReleaseStacks can free it only if it runs before this.
void ruleTerm(RuleRuntime& rt) {
  if (rt.lfiles) lfileCloseAll(rt);
  ruleReleaseTextBuffers(rt);
  freeBlock(rt, rt.status);
  freeBlock(rt, rt.cursorBlock);
  freeBlock(rt, rt.work);
  if (rt.synthesisState && rt.synthesisHooks.destroy) rt.synthesisHooks.destroy(rt);
  rt.synthesisState = nullptr;
  freeBlock(rt, rt.lfiles);
  freeBlock(rt, rt.engineIo);
}

void ruleReleaseStacks(RuleRuntime& rt) {
  if (rt.lfiles) lfileCloseAll(rt);
  poolFreeAll(rt);
  ruleFreeValueStack(rt);
  chartFreeStreamFlags(rt);
}

// Returns 1 on success and 0 on any failure. The pool and the stream flags are set up before the
// chart is reset, and the lookup descriptors are linked before the first sentence.
int ruleStart(RuleRuntime& rt, int argc, const char* const* argv) {
  if (!rt.cursorBlock || !rt.work || !rt.lfiles) return 0;
  rt.status->argCount = argc - 1;
  rt.status->firstArg = (argc > 1 && argv) ? argv[1] : nullptr;
  // The flag also serves as a guard against a second start. It is set before the steps that can
  // fail, so a start that stopped halfway blocks the next one as long as the flag stays set.
  if (rt.lfiles->interruptHookInstalled) return 0;
  rt.lfiles->interruptHookInstalled = true;
  CursorBlock& cb = *rt.cursorBlock;
  cb.syncChainMode = 0;
  cb.syncCheckMode = 1;
  cb.linkWord = rt.streamCount + 6;
  if (!startLogicalFiles(rt)) return 0;
  if (!stackInit(rt, kBacktrackStackBytes)) return 0;
  if (!rt.work->poolFirst && !poolInit(rt, kPoolBlockBytes)) return 0;
  rt.work->blockSize = kPoolBlockBytes;
  if (!ruleCreateValueStack(rt)) return 0;
  if (!chartCreateStreamFlags(rt)) return 0;
  if (!chartReset(rt, true)) return 0;
  linkLookupDescriptors(rt);
  return ruleResetSentence(rt);
}

// Sets every stream's slot to streamCount, one past the last valid stream number, and clears
// passFlags, which needs streamCount + 1 entries. Long, short and other mark variables keep their
// values between sentences; ruleResetVariables clears those.
int ruleResetSentence(RuleRuntime& rt) {
  CursorBlock& cb = *rt.cursorBlock;
  cb.setSize = 0;
  for (int s = 0; s < rt.streamCount; ++s) {
    rt.setList[s] = 0;
    rt.slotMap[s] = rt.streamCount;
    rt.passFlags[s] = 0;
  }
  rt.passFlags[rt.streamCount] = 0;
  if (!chartReset(rt, true)) return 0;
  // The two marks are set after the chart reset because they take the chart's ends from work as
  // the reset left them.
  if (rt.chartStartMarkRef) setMarkNode(rt, *rt.chartStartMarkRef, rt.work->chartStart);
  if (rt.chartEndMarkRef) setMarkNode(rt, *rt.chartEndMarkRef, rt.work->chartEnd);
  resetRecordVariables(rt);
  return 1;
}

void ruleResetVariables(RuleRuntime& rt) {
  for (int i = 0; i < rt.markCount; ++i) {
    rt.markTable[i]->node = nullptr;
    rt.markTable[i]->serial = 0;
  }
  for (int i = 0; i < rt.longCount; ++i) rt.longTable[i]->value = 0;
  for (int i = 0; i < rt.shortCount; ++i) rt.shortTable[i]->value = 0;
  resetRecordVariables(rt);
}

// Returns 0 only when the chart is still pristine, and then also turns syncChainMode on; otherwise
// it returns 1.
int ruleAttachEngineFiles(RuleRuntime& rt) {
  CursorBlock& cb = *rt.cursorBlock;
  if (!rt.engineIo->attached && rt.synthesisHooks.openStreams) rt.synthesisHooks.openStreams(rt);
  // The attached flag is tested again because the hook receives rt and can set the flag itself, in
  // which case the text files are left alone.
  if (!rt.engineIo->attached && rt.lfiles->files && !attachEngineFiles(rt)) {
    rt.engineIo->attached = 1;  // later calls do not retry
    return 1;
  }
  if (cb.freeFlags) {
    cb.freeFlags[0] = 1;
    cb.freeFlags[1] = 1;
  }
  cb.syncCheckMode = 0;
  rt.engineIo->attached = 1;
  if (cb.chartPristine) {
    cb.syncChainMode = 1;
    return 0;
  }
  return 1;
}

// The value is read and written atomically, but the lfiles pointer is not, so a call from another
// thread must not overlap ruleInit or ruleTerm. Without the block the answer is 0 and a store is
// dropped.
std::int32_t ruleIsStopRequested(const RuleRuntime& rt) { return rt.lfiles ? rt.lfiles->stopRequest.load() : 0; }

void ruleSetStopRequest(RuleRuntime& rt, std::int32_t value) {
  if (rt.lfiles) rt.lfiles->stopRequest.store(value);
}

}  // namespace miravel::tts
