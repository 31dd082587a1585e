/*
 * Offers the English key lists and index tables from the included data in two forms: descriptor
 * arrays built on first use and shared by all callers, and pointer tables allocated for each
 * program. A pointer table holds only addresses into the constant data; it comes from the
 * program's own allocator and stays in the program's slot until it is rebuilt or freed. Build and
 * free may be called repeatedly, because both work through that slot and a null slot means there
 * is no table.
 */
#include "miravel/tts/program/static_tables.h"

#include <array>

#include "miravel/tts/program/program.h"

namespace miravel::tts {
namespace {

struct KeyListData {
  std::int32_t offset;  // in kKeyListArea
  std::int32_t size;
  std::int32_t count;
  bool given;
};

struct IndexTableData {
  const std::uint8_t* table;
  std::int32_t count;
  std::int32_t size;  // of the entry area
  std::int32_t rules;
};

#include "index_tables.inc"
#include "key_lists.inc"

// The accessors below index these arrays without a bounds check, so a count that disagreed with
// the included data must stop the build here.
static_assert(std::size(kKeyListData) == kEnglishKeyListCount);
static_assert(std::size(kIndexTableData) == kEnglishIndexTableCount);

template <class T, std::size_t N, class F>
std::array<T, N> makeArray(F f) {
  std::array<T, N> a{};
  for (std::size_t i = 0; i < N; ++i) a[i] = f(static_cast<int>(i));
  return a;
}

// Takes the slot by reference to clear it after the release, which makes a second call do nothing.
void freePointerTable(RuleProgram& p, const std::uint8_t**& slot) {
  if (!slot) return;
  p.alloc->release(static_cast<void*>(slot));
  slot = nullptr;
}

// A table built again replaces the one in the slot.
template <class F>
int buildPointerTable(RuleProgram& p, const std::uint8_t**& slot, int count, F address) {
  // Allocates before touching the slot: on failure the old table stays in place and 0 is returned.
  void* block = p.alloc->allocate(sizeof(std::uint8_t*) * static_cast<std::size_t>(count));
  if (!block) return 0;
  auto* table = static_cast<const std::uint8_t**>(block);
  for (int i = 0; i < count; ++i) table[i] = address(i);
  freePointerTable(p, slot);
  slot = table;
  return 1;
}

}  // namespace

const KeyList* englishKeyListDescriptors() {
  static const auto descriptors = makeArray<KeyList, kEnglishKeyListCount>([](int i) {
    // The pointer member stays null; the address of a list's data comes from englishKeyListData.
    return KeyList{kStreamInp, nullptr, kKeyListData[i].size, kKeyListData[i].count};
  });
  return descriptors.data();
}

const IndexTable* englishIndexDescriptors() {
  static const auto descriptors = makeArray<IndexTable, kEnglishIndexTableCount>([](int i) {
    // Count goes before size here, the reverse of the KeyList initialiser above.
    return IndexTable{kStreamInp, nullptr, kIndexTableData[i].count, kIndexTableData[i].size};
  });
  return descriptors.data();
}

const std::uint8_t* englishKeyListData(int list) { return kKeyListArea + kKeyListData[list].offset; }
const std::uint8_t* englishIndexTableData(int set) { return kIndexTableData[set].table; }
int englishIndexRuleCount(int set) { return kIndexTableData[set].rules; }

// Returns 1 on success and 0 for a null program or a failed allocation, the opposite of the
// 0-for-success steps.
int buildStaticTableIndex(RuleProgram* p) {
  return p ? buildPointerTable(*p, p->indexTableTable, kEnglishIndexTableCount, englishIndexTableData) : 0;
}

// Fills keyListTable, while buildStaticTableIndex fills indexTableTable; each has its own free
// function.
int buildStaticRuleTableIndex(RuleProgram* p) {
  return p ? buildPointerTable(*p, p->keyListTable, kEnglishKeyListCount, englishKeyListData) : 0;
}

void freeStaticTableIndex(RuleProgram* p) {
  if (p) freePointerTable(*p, p->indexTableTable);
}

void freeStaticRuleTableIndex(RuleProgram* p) {
  if (p) freePointerTable(*p, p->keyListTable);
}

// Gives the indexes of the lists whose data is marked as not given, in ascending order; empty when
// none is missing.
std::vector<int> missingKeyLists() {
  std::vector<int> missing;
  for (int i = 0; i < kEnglishKeyListCount; ++i)
    if (!kKeyListData[i].given) missing.push_back(i);
  return missing;
}

}  // namespace miravel::tts
