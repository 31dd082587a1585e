// Compiled lookup tables: key lists (sorted sets of key sequences) and index tables (sorted key
// sequences, each with a rule label and two positions inside the key), and the primitives that look the
// span's text up in them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "miravel/tts/runtime/runtime.h"

namespace miravel::tts {

// Key-list descriptor: `size` bytes of 0-terminated keys in ascending order at `area`. A program keeps
// its own copy of the descriptors and links them to its data when it starts (linkLookupDescriptors).
struct KeyList {
  int stream;
  const std::uint8_t* area;  // set when linked
  std::int32_t size;
  std::int32_t count;
  std::int32_t itemSize = 0;      // bytes per key item of the stream, set when linked
  std::int32_t undefinedKey = 0;  // the stream's undefined key value, set when linked
};

// Index descriptor: the table at `table` is `count` little-endian 16-bit offsets into its entry area, in
// key order, followed by the entry area (`size` bytes). Each entry is a 0-terminated key followed by its
// data: two position counts (bytes) and a 16-bit little-endian label.
struct IndexTable {
  int stream;
  const std::uint8_t* table;  // set when linked
  std::int32_t count;
  std::int32_t size;
  std::int32_t itemSize = 0;
  std::int32_t undefinedKey = 0;
  const std::uint8_t* area() const { return table + 2 * count; }
};

// The descriptors a program's lookups read.
struct LookupTables {
  KeyList* keyLists = nullptr;
  int keyListCount = 0;
  IndexTable* indexTables = nullptr;
  int indexTableCount = 0;
};

// Links every descriptor to its data: entry i of the runtime's key-list table and index-table table gives
// the address; the stream's key kind gives the item size and the undefined key value. Descriptors whose
// table is not there keep what they have.
void linkLookupDescriptors(RuleRuntime& rt);

// -1 when the key sorts below the entry (a smaller byte, or the key ends first), 1 when above, 0 equal.
int compareKeyText(const std::uint8_t* key, const std::uint8_t* entry);
// The entry's data (just after its terminating 0), or null. `offsets` holds `count` little-endian 16-bit
// offsets into `area`.
const std::uint8_t* searchSortedKeys(const std::uint8_t* offsets, const std::uint8_t* area, std::int32_t count,
                                     const std::uint8_t* key);
// 1 when the key is in the packed area, else 0.
int searchPackedKeys(const std::uint8_t* area, std::int32_t size, const std::uint8_t* key);

// Builds the text of stream s between two nodes: one byte per token key (keys of another width are not
// supported by these tables), at most 254 bytes, ended by 0. False when either node is not in s, or when
// a token's key is 0 (no stored key contains it, so such a span matches nothing).
bool spanText(RuleRuntime& rt, int s, SyncNode* from, SyncNode* to, std::uint8_t (&text)[255]);

int ruleLookupIndexedSet(RuleRuntime& rt, int set, MarkCell* m1, MarkCell* m2);
int ruleJumpToIndexedRule(RuleRuntime& rt);
int ruleSpanInKeyList(RuleRuntime& rt, int s, int list);

// Compiled tables made from a list of keys, for the data loader and tests. `check` tells why a declared
// list is refused (keys out of order, repeated, empty, containing 0, or a count other than declared).
struct PackedKeyList {
  std::vector<std::uint8_t> area;
  std::int32_t count = 0;
  KeyList view(int stream) const { return {stream, area.data(), static_cast<std::int32_t>(area.size()), count}; }
};
bool packKeyList(const std::vector<std::string>& keys, std::int32_t declaredCount, PackedKeyList& out,
                 std::string& error);

struct IndexEntry {
  std::string key;
  std::uint8_t count1, count2;
  std::int16_t label;
};
struct PackedIndex {
  std::vector<std::uint8_t> table;  // offsets, then the entry area
  std::int32_t count = 0;
  IndexTable view(int stream) const {
    return {stream, table.data(), count, static_cast<std::int32_t>(table.size()) - 2 * count};
  }
};
bool packIndex(const std::vector<IndexEntry>& entries, PackedIndex& out, std::string& error);

}  // namespace miravel::tts
