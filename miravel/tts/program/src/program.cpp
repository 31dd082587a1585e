/*
 * Creates and destroys an instance of the English rule program inside memory from a caller's
 * allocator. Creation places the object, builds the tables that reach its variables by number, its
 * work buffers and its own lookup descriptors, then builds the static indexes and starts the rule
 * runtime. A failure at any of these steps goes through the same teardown as a normal destroy, so
 * that teardown has to cope with a half-built instance.
 */
#include "miravel/tts/program/program.h"

#include "miravel/tts/program/static_tables.h"

#include <algorithm>
#include <new>

namespace miravel::tts {

const char* const RuleProgram::kLogicalFileNames[kLogicalFileCount] = {"pgmin",  "pgmout",    "cmdin",    "cmdout",
                                                                       "prompt", "prmout",    "wordsin",  "cmdfile",
                                                                       "sprout", "consprout", "execfile", "errorout"};

namespace {

// How many variables of each kind the program declares: marks, 16-bit, 32-bit and records.
struct VariableCounts {
  int marks = 0, shorts = 0, longs = 0, records = 0;
};

// Expands the variable list with macros that only count, so the table sizes are known at compile
// time and follow the list when a variable is added.
constexpr VariableCounts countVariables() {
  VariableCounts n;
#define RULE_MARK(name, ordinal) ++n.marks;
#define RULE_SHORT(name, ordinal) ++n.shorts;
#define RULE_LONG(name, ordinal) ++n.longs;
#define RULE_RECORD(name, ordinal, stream) ++n.records;
#include "miravel/tts/program/variables.def"
#undef RULE_MARK
#undef RULE_SHORT
#undef RULE_LONG
#undef RULE_RECORD
  return n;
}

constexpr VariableCounts kCounts = countVariables();
constexpr int kMarks = kCounts.marks;
constexpr int kShorts = kCounts.shorts;
constexpr int kLongs = kCounts.longs;
constexpr int kRecords = kCounts.records;
// The build stops if the list declares fewer variables of a kind than there are ordinals for it,
// since a lookup by ordinal would then run past its table.
static_assert(kMarks >= kMarkOrdinals && kShorts >= kShortOrdinals && kLongs >= kLongOrdinals &&
              kRecords >= kRecordOrdinals);

// Returns raw storage: no constructors run and nothing is cleared, so callers fill the elements
// and check for null themselves.
template <class T>
T* allocArray(Allocator& a, int n) {
  return static_cast<T*>(a.allocate(sizeof(T) * static_cast<std::size_t>(n)));
}

// Allocates the four tables, then expands the variable list a second time to store each variable's
// address. The position within its kind in the list is the variable's index, so reordering the
// list renumbers the variables. On failure the tables already obtained stay in p for progDestroy
// to release.
bool buildTables(RuleProgram& p) {
  Allocator& a = *p.alloc;
  p.markTable = allocArray<MarkCell*>(a, kMarks);
  if (!p.markTable) return false;
  p.recordTable = allocArray<RecordVarEntry>(a, kRecords);
  if (!p.recordTable) return false;
  p.longTable = allocArray<LongCell*>(a, kLongs);
  if (!p.longTable) return false;
  p.shortTable = allocArray<ShortCell*>(a, kShorts);
  if (!p.shortTable) return false;
  int m = 0, s = 0, l = 0, r = 0;
  const ProgramDef& def = englishProgramDef();
#define RULE_MARK(name, ordinal) p.markTable[m++] = &p.name;
#define RULE_SHORT(name, ordinal) p.shortTable[s++] = &p.name;
#define RULE_LONG(name, ordinal) p.longTable[l++] = &p.name;
#define RULE_RECORD(name, ordinal, stream) \
  p.recordTable[r++] = {&p.name, stream_of::stream, def.streams[stream_of::stream].recordSize};
#include "miravel/tts/program/variables.def"
#undef RULE_MARK
#undef RULE_SHORT
#undef RULE_LONG
#undef RULE_RECORD
  p.markCount = m;
  p.shortCount = s;
  p.longCount = l;
  p.recordCount = r;
  p.chartStartMarkRef = &p.chartHeadMark;
  p.chartEndMarkRef = &p.chartEndMark;
  return true;
}

constexpr int kSetBufferBytes = kStreamSetBytes;

bool buildParameters(RuleProgram& p) {
  Allocator& a = *p.alloc;
  p.frameCellSize = RuleProgram::kFrameCellBytes;
  p.lfileNames = RuleProgram::kLogicalFileNames;
  p.lfileNameCount = RuleProgram::kLogicalFileCount;
  p.streamCount = static_cast<std::uint8_t>(kEnglishStreamCount);
  for (std::uint8_t** buffer : {&p.ownSetList, &p.ownSlotMap, &p.ownPassFlags}) {
    *buffer = allocArray<std::uint8_t>(a, kSetBufferBytes);
    if (!*buffer) return false;
    // The allocator's memory isn't assumed to be zero, so the buffers are cleared by hand.
    for (int i = 0; i < kSetBufferBytes; ++i) (*buffer)[i] = 0;
  }
  p.setList = p.ownSetList;
  p.slotMap = p.ownSlotMap;
  p.passFlags = p.ownPassFlags;
  return true;
}

// The instance's own copies of the key-list and index descriptors; the runtime links them when it starts.
bool copyDescriptors(RuleProgram& p) {
  Allocator& a = *p.alloc;
  LookupTables& t = p.lookupDescriptors;
  t.keyLists = allocArray<KeyList>(a, kEnglishKeyListCount);
  if (!t.keyLists) return false;
  t.indexTables = allocArray<IndexTable>(a, kEnglishIndexTableCount);
  if (!t.indexTables) return false;
  std::copy_n(englishKeyListDescriptors(), kEnglishKeyListCount, t.keyLists);
  std::copy_n(englishIndexDescriptors(), kEnglishIndexTableCount, t.indexTables);
  t.keyListCount = kEnglishKeyListCount;
  t.indexTableCount = kEnglishIndexTableCount;
  // Set only after both arrays are filled, so p.lookups doesn't point at half-copied descriptors.
  p.lookups = &t;
  return true;
}

// Clears the pointer as well, so a second call on it does nothing.
void releaseIf(Allocator& a, auto*& ptr) {
  if (ptr) a.release(ptr);
  ptr = nullptr;
}

}  // namespace

// Each preset has its own run of 16-bit variables, and the field is an offset into that run:
// preset 3 starts at 516, so offset 2 gives variable 518. The preset must be 0 to 8, as it indexes
// the table directly.
ShortCell& RuleProgram::voicePreset(int preset, VoicePresetField field) {
  static constexpr int kBase[9] = {0, 492, 508, 516, 540, 548, 556, 532, 524};
  return shortVar(kBase[preset] + field);
}

RuleProgram* progCreate(Allocator& alloc, const SynthesisHooks& synthesis) {
  void* block = alloc.allocate(sizeof(RuleProgram));
  if (!block) return nullptr;
  auto* p = new (block) RuleProgram{};
  // Stored before anything that can fail, because the build steps and progDestroy take their
  // allocator from here.
  p->alloc = &alloc;
  p->def = &englishProgramDef();
  p->synthesisHooks = synthesis;
  // The steps stop at the first failure. The runtime starts last, when the tables and descriptors
  // it works on are in place.
  if (!buildTables(*p) || !buildParameters(*p) || !copyDescriptors(*p) || !buildStaticRuleTableIndex(p) ||
      !buildStaticTableIndex(p) || ruleInit(*p) != kOk) {
    progDestroy(p);
    return nullptr;
  }
  return p;
}

void progDestroy(RuleProgram* p) {
  if (!p) return;
  // Refers to the allocator itself and not to the program's pointer to it, so it can still be used
  // after the destructor has run.
  Allocator& a = *p->alloc;
  releaseIf(a, p->ownSetList);
  releaseIf(a, p->ownSlotMap);
  releaseIf(a, p->ownPassFlags);
  p->lookups = nullptr;
  releaseIf(a, p->lookupDescriptors.keyLists);
  releaseIf(a, p->lookupDescriptors.indexTables);
  p->lookupDescriptors = LookupTables{};
  freeStaticRuleTableIndex(p);
  freeStaticTableIndex(p);
  if (p->work) ruleReleaseStacks(*p);  // the engine's teardown normally did this already
  // The variable tables are released only after the runtime has been shut down.
  ruleTerm(*p);
  releaseIf(a, p->markTable);
  releaseIf(a, p->recordTable);
  releaseIf(a, p->shortTable);
  releaseIf(a, p->longTable);
  p->~RuleProgram();
  a.release(p);
}

int progReturnMinusOne(void*) { return -1; }

}  // namespace miravel::tts
