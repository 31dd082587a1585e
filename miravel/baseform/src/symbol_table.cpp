// The symbol table of a phone mapper and the string hash table that indexes it.
#include <algorithm>
#include <cstring>

#include "miravel/baseform/phone_mapper.h"

namespace miravel::baseform {

namespace {

bool isPrime(std::int64_t n) {
  if (n <= 2) return true;
  for (std::int64_t d = 2; d * d <= n; ++d) {
    if (n % d == 0) return false;
  }
  return true;
}

std::int32_t bucketsFor(std::int32_t requested, bool toPrime) {
  if (requested < 1) return 211;
  if (!toPrime) return requested;
  constexpr std::int64_t kLimit = 2147483646;
  std::int64_t n = requested;
  if (n % 2 == 0) n += 1;
  while (!isPrime(n) && n + 2 <= kLimit) n += 2;
  return static_cast<std::int32_t>(std::min(n, kLimit));
}

}  // namespace

StringHashTable::StringHashTable(std::int32_t requested, bool ownKeys, bool toPrime)
    : buckets_(static_cast<std::size_t>(bucketsFor(requested, toPrime)), -1), ownKeys_(ownKeys) {}

std::uint32_t StringHashTable::hash(std::string_view key) {
  std::uint32_t h = 0;
  for (char ch : key) {
    const auto c = static_cast<std::int32_t>(static_cast<signed char>(ch));
    h = (h << 4) + static_cast<std::uint32_t>(c);
    const std::uint32_t g = h & 0xF0000000u;
    if (g != 0) h = h ^ g ^ (g >> 24);
  }
  return h;
}

void StringHashTable::insert(const char* key, std::int32_t value) {
  const std::size_t bucket = hash(key) % buckets_.size();
  nodes_.push_back(Node{key, value, buckets_[bucket]});
  buckets_[bucket] = static_cast<std::int32_t>(nodes_.size() - 1);
}

std::int32_t StringHashTable::lookup(std::string_view key) const {
  for (std::int32_t n = buckets_[hash(key) % buckets_.size()]; n >= 0; n = nodes_[static_cast<std::size_t>(n)].next) {
    if (key == nodes_[static_cast<std::size_t>(n)].key) return nodes_[static_cast<std::size_t>(n)].value;
  }
  return -1;
}

void StringHashTable::clear() {
  std::fill(buckets_.begin(), buckets_.end(), -1);
  nodes_.clear();
}

PhoneSymbolTable::PhoneSymbolTable(std::int32_t capacity)
    : rows_(static_cast<std::size_t>(std::max(capacity, 0)), PhoneSymbolRow{}),
      index_(10, true, true),
      capacity_(std::max(capacity, 0)) {}

int PhoneSymbolTable::addRow(std::string_view source, std::string_view target, std::int32_t variant) {
  if (count_ == capacity_) return 0;
  if (source.size() >= sizeof(PhoneSymbolRow::source) || target.size() >= sizeof(PhoneSymbolRow::target)) {
    return 0;
  }
  PhoneSymbolRow& row = rows_[static_cast<std::size_t>(count_)];
  row = PhoneSymbolRow{};
  std::memcpy(row.source, source.data(), source.size());
  std::memcpy(row.target, target.data(), target.size());
  row.variant = variant;
  if (index_.lookup(row.source) < 0) index_.insert(row.source, count_);
  ++count_;
  return 1;
}

void PhoneSymbolTable::sortAndIndex() {
  const auto end = rows_.begin() + count_;
  std::stable_sort(rows_.begin(), end, [](const PhoneSymbolRow& a, const PhoneSymbolRow& b) {
    return std::strcmp(a.source, b.source) < 0;  // strcmp compares as unsigned char
  });
  index_ = StringHashTable(10, true, true);
  for (std::int32_t r = 0; r < count_; ++r) {
    const char* source = rows_[static_cast<std::size_t>(r)].source;
    if (index_.lookup(source) < 0) index_.insert(source, r);
  }
}

std::int32_t PhoneSymbolTable::indexOf(std::string_view source) const {
  const std::int32_t row = index_.lookup(source);
  return row < 0 ? kNone : row;
}

std::int32_t PhoneSymbolTable::find(std::string_view source, std::int32_t variant) const {
  const std::int32_t first = indexOf(source);
  if (first == kNone) return kNone;
  if (rows_[static_cast<std::size_t>(first)].variant == 0) return first;
  for (std::int32_t r = first; r < count_; ++r) {
    const PhoneSymbolRow& row = rows_[static_cast<std::size_t>(r)];
    if (source == row.source && row.variant == variant) return r;
  }
  return kNone;
}

}  // namespace miravel::baseform
