// The symbol table of a phone mapper and its index.
#include <algorithm>
#include <cstring>

#include "miravel/baseform/phone_mapper.h"

namespace miravel::baseform {

// A negative capacity counts as 0, and such a table refuses every row. The rows get their full
// size here and are not grown by addRow, because the index keeps pointers into them.
PhoneSymbolTable::PhoneSymbolTable(std::int32_t capacity)
    : rows_(static_cast<std::size_t>(std::max(capacity, 0)), PhoneSymbolRow{}),
      index_(10, true, true),
      capacity_(std::max(capacity, 0)) {}

int PhoneSymbolTable::addRow(std::string_view source, std::string_view target, std::int32_t variant) {
  if (count_ == capacity_) return 0;
  // A text as long as its field is refused, since one byte must remain for the terminator.
  if (source.size() >= sizeof(PhoneSymbolRow::source) || target.size() >= sizeof(PhoneSymbolRow::target)) {
    return 0;
  }
  PhoneSymbolRow& row = rows_[static_cast<std::size_t>(count_)];
  // Clearing the row first supplies the terminators, which the copies below do not write.
  row = PhoneSymbolRow{};
  std::memcpy(row.source, source.data(), source.size());
  std::memcpy(row.target, target.data(), target.size());
  row.variant = variant;
  // Just the first row of a source is indexed; find reaches later variants by walking on from it.
  if (!index_.find(row.source)) index_.insert(row.source, &row);
  ++count_;
  return 1;
}

void PhoneSymbolTable::sortAndIndex() {
  const auto end = rows_.begin() + count_;
  std::stable_sort(rows_.begin(), end, [](const PhoneSymbolRow& a, const PhoneSymbolRow& b) {
    return std::strcmp(a.source, b.source) < 0;  // strcmp compares as unsigned char
  });
  // Sorting moves contents between rows while the old index pointers stay put, so the index has to
  // be built anew.
  index_.clear();
  for (std::int32_t r = 0; r < count_; ++r) {
    PhoneSymbolRow& row = rows_[static_cast<std::size_t>(r)];
    if (!index_.find(row.source)) index_.insert(row.source, &row);
  }
}

std::int32_t PhoneSymbolTable::indexOf(std::string_view source) const {
  const auto* row = static_cast<const PhoneSymbolRow*>(index_.find(source));
  return row ? static_cast<std::int32_t>(row - rows_.data()) : kNone;
}

// Call sortAndIndex first, so the rows of a source stand together with the index at the first.
std::int32_t PhoneSymbolTable::find(std::string_view source, std::int32_t variant) const {
  const std::int32_t first = indexOf(source);
  if (first == kNone) return kNone;
  // A first row of variant 0 answers for whatever variant is asked, even if a later row has that
  // variant.
  if (rows_[static_cast<std::size_t>(first)].variant == 0) return first;
  for (std::int32_t r = first; r < count_; ++r) {
    const PhoneSymbolRow& row = rows_[static_cast<std::size_t>(r)];
    if (source == row.source && row.variant == variant) return r;
  }
  return kNone;
}

}  // namespace miravel::baseform
