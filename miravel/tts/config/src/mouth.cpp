// Mouth-shape tables read from the configuration text, and their lookup.
#include "miravel/tts/config/mouth.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <new>
#include <string>

#include "miravel/tts/config/version.h"

namespace miravel::tts {

// Turns the numbered Phoneme lines of each language section into rows sorted by a four-byte phone
// code, and finds a row by binary search. A phone name is packed into its code with the first
// character in the lowest byte, the same layout the rows get from their first four integers, so
// "he" and the values 104 101 0 0 both give 25960. Each section's table is handed to a
// LanguageRegistry, which owns it and finds it again by version. Bad lines are collected as errors
// and do not stop the reading.
std::int32_t phonemeCode(const char* name) {
  std::uint32_t code = 0;
  for (int i = 0; i < 4 && name[i]; ++i)
    code |= static_cast<std::uint32_t>(static_cast<unsigned char>(name[i])) << (8 * i);
  return static_cast<std::int32_t>(code);
}

MouthTable::MouthTable(const IniReader& reader, const LanguageRecord& record) {
  std::vector<std::int32_t> values;
  char key[24] = "Phoneme";
  // Keys are numbered without gaps from Phoneme0; the first one without a value ends the table,
  // even if higher numbers follow.
  for (unsigned k = 0;; ++k) {
    *std::to_chars(key + 7, key + sizeof key - 1, k).ptr = 0;
    const std::optional<std::string_view> value = reader.getValue(record.name(), key);
    if (!value) break;
    bool fits = readIntegers(*value, 15, values);
    // Values 4 to 6 go into 16-bit fields, so they are checked before the narrowing below.
    for (int i = 4; fits && i < 7; ++i) fits = values[i] >= INT16_MIN && values[i] <= INT16_MAX;
    if (!fits) {
      const std::size_t line = reader.lineOf(value->data());
      errors_.push_back({line, "line " + std::to_string(line) + ": " + key +
                                   " needs fifteen integers (the last three of the first seven 16-bit), has '" +
                                   std::string(*value) + "'"});
      // Only this row is lost; the next number is still read.
      continue;
    }
    MouthRow row;
    std::uint32_t code = 0;
    // Only the low byte of each value counts, so -1 becomes 0xFF.
    for (int i = 0; i < 4; ++i) code |= (static_cast<std::uint32_t>(values[i]) & 0xFF) << (8 * i);
    row.code = static_cast<std::int32_t>(code);
    for (int i = 0; i < 3; ++i) row.extra[i] = static_cast<std::int16_t>(values[4 + i]);
    row.language = record.word;
    std::copy(values.begin() + 7, values.end(), row.shape);
    try {
      rows_.push_back(row);
    } catch (const std::bad_alloc&) {
      break;  // no memory for more rows: keep the ones read so far
    }
  }
  // Sorted in place even after a failed allocation, so that the lookup finds every row kept.
  std::sort(rows_.begin(), rows_.end(), [](const MouthRow& a, const MouthRow& b) { return a.code < b.code; });
}

// Relies on the order set by the constructor, with codes compared as signed numbers in both
// places. If a code occurs twice, which of its rows is found depends on where the halving lands.
const MouthRow* MouthTable::find(std::int32_t code) const {
  if (rows_.empty()) return nullptr;
  // Signed, as high drops to -1 when the code is below the first row's.
  int low = 0;
  int high = static_cast<int>(rows_.size()) - 1;
  while (low <= high) {
    const int mid = (low + high) / 2;
    const MouthRow& row = rows_[static_cast<std::size_t>(mid)];
    if (row.code == code) return &row;
    if (row.code < code) low = mid + 1;
    else high = mid - 1;
  }
  return nullptr;
}

MouthTableSet::MouthTableSet(IniReader reader) : registry_(reader, nullptr) {
  IniReader walker = reader;
  bool started = false;
  for (const char* line = walker.firstSection(); line; line = walker.nextSection()) {
    const std::string_view name = walker.sectionName(line);
    // Once a language has been kept, later sections are no longer tested for a digit; a name
    // without one reads as 0.0, which the registry refuses.
    if (!started && (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0])))) continue;
    const LanguageRecord record = languageRecordFromSection(name);
    auto table = std::make_unique<MouthTable>(reader, record);
    // Copied first, because the table is moved away, and destroyed if the registry refuses it.
    const std::vector<ConfigError> tableErrors = table->errors();
    const bool inserted = registry_.insert(record, std::move(table));
    if (inserted) errors_.insert(errors_.end(), tableErrors.begin(), tableErrors.end());
    if (!inserted && !started) break;  // the first language could not be kept: nothing further is read
    started = true;
  }
}

const MouthTable* MouthTableSet::table(const LanguageRecord& record) const {
  // The cast holds because only MouthTable entries are put into registry_; calling engineOf on it
  // could add an entry of another type.
  return static_cast<const MouthTable*>(registry_.find(record));
}

const MouthRow* MouthTableSet::find(const LanguageRecord& record, std::int32_t code) const {
  const MouthTable* languageTable = table(record);
  return languageTable ? languageTable->find(code) : nullptr;
}

}  // namespace miravel::tts
