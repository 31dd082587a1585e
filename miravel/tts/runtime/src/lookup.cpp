/*
 * Looks up the tokens between two chart marks in sorted key tables, and packs such tables from
 * plain strings. spanText turns the span into a zero-terminated byte string, which a binary search
 * then compares with the stored keys. The packers check their input with the same comparison as
 * the searches, so a table they accept is in the order the searches need. linkLookupDescriptors
 * connects the descriptors to the program's tables and has to run before the rule lookups. An
 * indexed match leaves its rule label in the cursor block, where ruleJumpToIndexedRule picks it
 * up.
 */
#include "miravel/tts/runtime/lookup.h"

#include <cstring>

#include "internal.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts {
using namespace detail;

// Bytes compare as unsigned, so values from 128 up sort after the lower ones. Both texts must end
// in 0; that 0 sorts lowest, which puts "ab" before "abc".
int compareKeyText(const std::uint8_t* key, const std::uint8_t* entry) {
  for (;; ++key, ++entry) {
    if (*key == 0 && *entry == 0) return 0;
    if (*key < *entry) return -1;  // also when the key ends first
    if (*key > *entry) return 1;
  }
}

// Each offset is two bytes, low byte first, counted from the start of area: 44 and 1 give 44 + 256
// = 300. The result points just past the matched key's 0, at the entry's data. A count of 0 skips
// the loop and gives null.
const std::uint8_t* searchSortedKeys(const std::uint8_t* offsets, const std::uint8_t* area, std::int32_t count,
                                     const std::uint8_t* key) {
  std::int32_t lo = 0, hi = count - 1;
  while (lo <= hi) {
    std::int32_t mid = (lo + hi) / 2;
    const std::uint8_t* entry = area + (offsets[2 * mid] | offsets[2 * mid + 1] << 8);
    int c = compareKeyText(key, entry);
    if (c < 0) hi = mid - 1;
    else if (c > 0) lo = mid + 1;
    else return entry + std::strlen(reinterpret_cast<const char*>(entry)) + 1;
  }
  return nullptr;
}

// Binary search over byte positions, as the keys have no offset table. The middle position is
// moved back to the 0 before it, and the key after that 0 is compared. Take "a", "bc", "d" in 7
// bytes and look for "d": position 3 falls in "bc", which starts at 2 and is too low, so lo
// becomes 2 + 2 + 1 = 5, where "d" matches.
int searchPackedKeys(const std::uint8_t* area, std::int32_t size, const std::uint8_t* key) {
  std::int32_t lo = 0, hi = size - 1;
  std::int32_t previous = -1;
  while (lo <= hi) {
    std::int32_t m = (lo + hi) / 2;
    while (m >= 0 && area[m] != 0) --m;
    std::int32_t start = m + 1;
    // Ends the search when it would compare the same key twice or start past the area.
    if (start == previous || start >= size) return 0;
    previous = start;
    const std::uint8_t* entry = area + start;
    int c = compareKeyText(key, entry);
    if (c < 0) hi = m - 1;
    else if (c > 0) lo = start + static_cast<std::int32_t>(std::strlen(reinterpret_cast<const char*>(entry))) + 1;
    else return 1;
  }
  return 0;
}

// Collects one key byte per token on stream s, at most 254 plus the closing 0. It works only for
// streams whose key field is one byte wide. When from equals to, the text is empty and the result
// is still true; validKey refuses empty keys, so such a text matches no packed entry.
bool spanText(RuleRuntime& rt, int s, SyncNode* from, SyncNode* to, std::uint8_t (&text)[255]) {
  text[0] = 0;
  if (!from || !to || !from->takesPart(s) || !to->takesPart(s)) return false;
  if (fieldWidth(streamKeyKind(rt, s)) != 1) return false;
  int n = 0;
  for (SyncNode* node = from; node && node != to && n < 254;) {
    ChartNode* link = node->fwd[s];
    if (!link) break;
    if (!link->isSync) {
      std::uint8_t k = *fieldAddress(rt.stream(s), 0, asToken(link)->record);
      if (k == 0) return false;  // a GAP in the span: no stored key can match it
      text[n++] = k;
    }
    node = syncOf(link, true);
  }
  text[n] = 0;
  return true;
}

namespace {

const LookupTables* tablesOf(const RuleRuntime& rt) { return rt.lookups; }

// A stream number out of range leaves both outputs as they were.
void linkKind(const RuleRuntime& rt, int stream, std::int32_t& itemSize, std::int32_t& undefinedKey) {
  if (stream < 0 || stream >= rt.streamCount) return;
  std::int16_t kind = streamKeyKind(rt, stream);
  itemSize = fieldWidth(kind);
  switch (kind) {
    case kKindShort: undefinedKey = kUndefinedKey; break;
    case kKindLong: undefinedKey = -2147483647; break;
    case kKindEnum16: undefinedKey = 0xffff; break;
    default: undefinedKey = 0xff; break;
  }
}

}  // namespace

void linkLookupDescriptors(RuleRuntime& rt) {
  LookupTables* t = rt.lookups;
  if (!t) return;
  for (int i = 0; i < t->keyListCount; ++i) {
    KeyList& d = t->keyLists[i];
    linkKind(rt, d.stream, d.itemSize, d.undefinedKey);
    if (rt.keyListTable) d.area = rt.keyListTable[i];
  }
  for (int i = 0; i < t->indexTableCount; ++i) {
    IndexTable& d = t->indexTables[i];
    linkKind(rt, d.stream, d.itemSize, d.undefinedKey);
    if (rt.indexTableTable) d.table = rt.indexTableTable[i];
  }
}

// Returns 0 on a match and 1 otherwise, the reverse of searchPackedKeys. The marks and the pending
// label are changed only on a match.
int ruleLookupIndexedSet(RuleRuntime& rt, int set, MarkCell* m1, MarkCell* m2) {
  if (!resolveSpan(rt)) ruleAbort(rt);
  const LookupTables* t = tablesOf(rt);
  if (!t || set < 0 || set >= t->indexTableCount) return 1;
  const IndexTable& table = t->indexTables[set];
  if (!table.table || streamKeyKind(rt, table.stream) != kKindEnum8) return 1;
  std::uint8_t text[255];
  SyncNode* from = spanMarkNode(rt, rt.spanStart);
  if (!spanText(rt, table.stream, from, spanMarkNode(rt, rt.spanEnd), text)) return 1;
  const std::uint8_t* data = searchSortedKeys(table.table, table.area(), table.count, text);
  if (!data) return 1;
  std::int16_t label;
  // The entry's data is two count bytes and then the label. The label can sit at an odd address,
  // hence the copy. packIndex stores its low byte first, which this read matches on a
  // little-endian host.
  std::memcpy(&label, data + 2, 2);
  rt.cursorBlock->pendingRuleLabel = label;
  MarkCell* marks[2] = {m1, m2};
  for (int i = 0; i < 2; ++i) {
    int count = data[i];
    // A count of 255 leaves the mark untouched. Otherwise the mark goes behind that many tokens
    // from the span's start: 0 puts it on the start itself, 2 on the sync after the second token.
    // Links that lead straight to a sync are not counted.
    if (count == 255 || !marks[i]) continue;
    SyncNode* n = from;
    int passed = 0;
    while (n && passed < count) {
      ChartNode* link = n->fwd[table.stream];
      if (!link) break;
      if (!link->isSync) ++passed;
      n = syncOf(link, true);
    }
    setMarkNode(rt, *marks[i], n);
  }
  return 0;
}

// Uses the label of the last lookup that matched; a failed lookup does not clear it.
int ruleJumpToIndexedRule(RuleRuntime& rt) {
  rt.pendingLabel = rt.cursorBlock->pendingRuleLabel;
  return kStepTaken;
}

int ruleSpanInKeyList(RuleRuntime& rt, int s, int list) {
  if (!spanMarkNode(rt, rt.spanStart) || !spanMarkNode(rt, rt.spanEnd)) return 1;
  if (!resolveSpan(rt)) ruleAbort(rt);
  const LookupTables* t = tablesOf(rt);
  if (!t || list < 0 || list >= t->keyListCount) return 1;
  const KeyList& kl = t->keyLists[list];
  if (!kl.area || streamKeyKind(rt, kl.stream) != kKindEnum8) return 1;
  std::uint8_t text[255];
  if (!spanText(rt, s, spanMarkNode(rt, rt.spanStart), spanMarkNode(rt, rt.spanEnd), text)) return 1;
  return searchPackedKeys(kl.area, kl.size, text) ? 0 : 1;
}

namespace {

bool validKey(const std::string& k, std::string& error) {
  // The limit of 254 is what spanText can hold beside the closing 0, and a 0 inside a key would
  // end it early.
  if (k.empty() || k.size() > 254 || k.find('\0') != std::string::npos) {
    error = "a key is empty, longer than 254 items or holds a 0";
    return false;
  }
  return true;
}

int compareStrings(const std::string& a, const std::string& b) {
  return compareKeyText(reinterpret_cast<const std::uint8_t*>(a.c_str()),
                        reinterpret_cast<const std::uint8_t*>(b.c_str()));
}

}  // namespace

// On failure out may already hold the earlier keys, so it may be used only after a true result.
bool packKeyList(const std::vector<std::string>& keys, std::int32_t declaredCount, PackedKeyList& out,
                 std::string& error) {
  out = PackedKeyList{};
  if (static_cast<std::int32_t>(keys.size()) != declaredCount) {
    error = "the list holds " + std::to_string(keys.size()) + " keys, not " + std::to_string(declaredCount);
    return false;
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!validKey(keys[i], error)) return false;
    // Keys must rise strictly, so a repeated key fails as well. The number in the message counts
    // from 0.
    if (i > 0 && compareStrings(keys[i - 1], keys[i]) >= 0) {
      error = "key " + std::to_string(i) + " is out of order or repeated";
      return false;
    }
    out.area.insert(out.area.end(), keys[i].begin(), keys[i].end());
    out.area.push_back(0);
  }
  out.count = declaredCount;
  return true;
}

bool packIndex(const std::vector<IndexEntry>& entries, PackedIndex& out, std::string& error) {
  out = PackedIndex{};
  std::vector<std::uint8_t> area;
  std::vector<std::uint16_t> offsets;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const IndexEntry& e = entries[i];
    if (!validKey(e.key, error)) return false;
    if (i > 0 && compareStrings(entries[i - 1].key, e.key) >= 0) {
      error = "entry " + std::to_string(i) + " is out of order or repeated";
      return false;
    }
    // Only the start of an entry has to fit in 16 bits, so the last entry may run past 65535.
    if (area.size() > 0xffff) {
      error = "the index is too large";
      return false;
    }
    offsets.push_back(static_cast<std::uint16_t>(area.size()));
    // Key "ab" with counts 1 and 255 and label 258 becomes 'a', 'b', 0, 1, 255, 2, 1: seven bytes,
    // so the next offset is 7 higher.
    area.insert(area.end(), e.key.begin(), e.key.end());
    area.push_back(0);
    area.push_back(e.count1);
    area.push_back(e.count2);
    auto label = static_cast<std::uint16_t>(e.label);
    area.push_back(static_cast<std::uint8_t>(label & 0xff));
    area.push_back(static_cast<std::uint8_t>(label >> 8));
  }
  // Offsets count from the start of the entries, not of the table; with three entries the entries
  // begin at byte 6.
  for (std::uint16_t o : offsets) {
    out.table.push_back(static_cast<std::uint8_t>(o & 0xff));
    out.table.push_back(static_cast<std::uint8_t>(o >> 8));
  }
  out.table.insert(out.table.end(), area.begin(), area.end());
  out.count = static_cast<std::int32_t>(entries.size());
  return true;
}

}  // namespace miravel::tts
