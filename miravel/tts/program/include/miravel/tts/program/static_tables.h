// The English program's compiled dictionaries: the 24 rule-set index tables and the 509 key lists
// (compiled by the build from data/index_tables.txt and data/key_lists.txt), and the two pointer tables
// of an instance that give the address of each table by its number.
//
// A program instance copies the descriptors below, builds the pointer tables when it is created, and
// the runtime links its descriptor copies to the tables when it starts (linkLookupDescriptors).
#pragma once

#include <cstdint>
#include <vector>

#include "miravel/tts/runtime/lookup.h"

namespace miravel::tts {

struct RuleProgram;

constexpr int kEnglishKeyListCount = 509;
constexpr int kEnglishIndexTableCount = 24;

// The program's descriptors as generated: counts and sizes, data addresses not yet linked.
const KeyList* englishKeyListDescriptors();
const IndexTable* englishIndexDescriptors();
// The start of key list i and of index table i in the compiled data.
const std::uint8_t* englishKeyListData(int list);
const std::uint8_t* englishIndexTableData(int set);
// The number of rules a set's data names.
int englishIndexRuleCount(int set);

// Allocate the index-table pointer table (24 addresses) or the key-list pointer table (509 addresses),
// fill it and store it in the instance: 1, or 0 when it cannot be allocated.
int buildStaticTableIndex(RuleProgram* p);
int buildStaticRuleTableIndex(RuleProgram* p);
// Free the respective pointer table and clear its slot; a null program or an empty slot is ignored.
void freeStaticTableIndex(RuleProgram* p);
void freeStaticRuleTableIndex(RuleProgram* p);

// The key lists whose keys the data does not give (they are empty in the program).
std::vector<int> missingKeyLists();

}  // namespace miravel::tts
