// The chained string hash table.
#include "miravel/platform/string_hash_table.h"

#include <cstdlib>
#include <new>
#include <utility>

namespace miravel::platform {

int StringHashTable::isPrimeNumber(std::int64_t n) {
  // Anything up to 2 counts as prime here, including 0, 1 and negative numbers.
  if (n <= 2) return 1;
  // A divisor above the square root has a partner below it: the same answer as trying every number.
  for (std::int64_t d = 2; d * d <= n; ++d) {
    if (n % d == 0) return 0;
  }
  return 1;
}

// Below 1 the fixed default 211 applies, even when no prime was asked for. With toPrime the search
// walks odd numbers upward: 8 becomes 9, which 3 divides, and then 11.
std::int32_t StringHashTable::bucketsFor(std::int32_t requested, bool toPrime) {
  if (requested < 1) return 211;
  if (!toPrime) return requested;
  // The search stops rather than step past this limit, so a request close to it can come back
  // without being prime, and the cast to 32 bits always fits.
  constexpr std::int64_t kLimit = 2147483646;
  std::int64_t n = requested;
  if (n % 2 == 0 && n < kLimit) n += 1;
  while (!isPrimeNumber(n) && n + 2 <= kLimit) n += 2;
  return static_cast<std::int32_t>(n);
}

std::uint32_t StringHashTable::hash(std::string_view key) {
  std::uint32_t h = 0;
  for (char ch : key) {
    // Bytes from 0x80 up are sign-extended and so lower the sum. Reading them as unsigned would
    // give such keys other hash values.
    const auto c = static_cast<std::int32_t>(static_cast<signed char>(ch));
    h = (h << 4) + static_cast<std::uint32_t>(c);
    const std::uint32_t g = h & 0xF0000000u;
    // Folds the top four bits into bits 4 to 7 and clears them. Every round therefore starts with
    // h below 2^28, and the shift by four loses nothing. "ab" gives 97 * 16 + 98 = 1650.
    if (g != 0) h = h ^ g ^ (g >> 24);
  }
  return h;
}

StringHashTable::StringHashTable(std::int32_t requested, bool ownKeys, bool toPrime)
    : bucketCount_(static_cast<std::uint32_t>(bucketsFor(requested, toPrime))),
      ownKeys_(ownKeys),
      buckets_(new Entry*[bucketCount_]()) {}

// Turns a failed allocation, of the table or of its bucket array, into a null result. The
// constructor itself lets the exception through.
std::unique_ptr<StringHashTable> StringHashTable::create(std::int32_t requested, bool ownKeys, bool toPrime) {
  try {
    return std::make_unique<StringHashTable>(requested, ownKeys, toPrime);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The source is left with zero buckets, so its destructor, clear and an iterator started on it
// never touch the array it gave away.
StringHashTable::StringHashTable(StringHashTable&& other) noexcept
    : bucketCount_(std::exchange(other.bucketCount_, 0)),
      ownKeys_(other.ownKeys_),
      buckets_(std::move(other.buckets_)),
      newest_(std::move(other.newest_)) {
  other.newest_.clear();
}

StringHashTable& StringHashTable::operator=(StringHashTable&& other) noexcept {
  if (this != &other) {
    // The entries held so far must be deleted while their buckets are still reachable, since the
    // next lines replace both.
    clear();
    bucketCount_ = std::exchange(other.bucketCount_, 0);
    ownKeys_ = other.ownKeys_;
    buckets_ = std::move(other.buckets_);
    newest_ = std::move(other.newest_);
    other.newest_.clear();
  }
  return *this;
}

StringHashTable::~StringHashTable() { clear(); }

// A repeated key hides the earlier entry instead of replacing it: after inserting "a" with 1 and
// then 2, find gives 2, and one remove brings 1 back. The key pointer is stored without copying
// the text, so it must be non-null and stay valid while the entry lives.
bool StringHashTable::insert(const char* key, void* value) {
  Entry* e = new (std::nothrow) Entry{key, nullptr, value};
  if (!e) return false;
  // The index is updated before the bucket chain, so running out of memory here only needs the new
  // entry deleted.
  try {
    auto [at, made] = newest_.try_emplace(std::string_view(key), e);
    if (!made) {
      // The index names the key by the newest entry's own text, which lives as long as that entry.
      auto node = newest_.extract(at);
      e->older = node.mapped();
      node.key() = std::string_view(key);
      node.mapped() = e;
      newest_.insert(std::move(node));
    }
  } catch (const std::bad_alloc&) {
    delete e;
    return false;
  }
  Entry*& head = buckets_[bucketOf(key)];
  e->next = head;
  if (head) head->previous = e;
  head = e;
  return true;
}

void* StringHashTable::find(std::string_view key) const {
  const auto at = newest_.find(key);
  return at == newest_.end() ? nullptr : at->second->value;
}

// Takes out only the newest entry for the key. Both pointers go to free when asked, so they must
// then come from malloc; ownKeys_ is not consulted here.
bool StringHashTable::remove(std::string_view key, bool freeKey, bool freeValue) {
  const auto at = newest_.find(key);
  if (at == newest_.end()) return false;
  Entry* e = at->second;
  if (e->older) {
    // The older entry is the key's newest now, named by its own text before this entry's may go.
    auto node = newest_.extract(at);
    node.key() = std::string_view(e->older->key);
    node.mapped() = e->older;
    newest_.insert(std::move(node));
  } else {
    newest_.erase(at);
  }
  (e->previous ? e->previous->next : buckets_[bucketOf(key)]) = e->next;
  if (e->next) e->next->previous = e->previous;
  // The key argument is not read after this point, so it may be a view of this entry's own text.
  if (freeKey) std::free(const_cast<char*>(e->key));
  if (freeValue) std::free(e->value);
  delete e;
  return true;
}

void StringHashTable::clear(bool freeKeys, bool freeValues) {
  // The index goes first because its keys are views of text that the loop may free.
  newest_.clear();
  for (std::uint32_t b = 0; b < bucketCount_; ++b) {
    for (Entry* e = std::exchange(buckets_[b], nullptr); e;) {
      Entry* next = e->next;
      // Keys are freed only if the caller asks and the table was built to own them.
      if (freeKeys && ownKeys_) std::free(const_cast<char*>(e->key));
      if (freeValues) std::free(e->value);
      delete e;
      e = next;
    }
  }
}

int StringHashTable::Iterator::first(const StringHashTable& table) {
  table_ = &table;
  bucket_ = 0;
  current_ = table.bucketCount_ ? table.buckets_[0] : nullptr;
  return settle();
}

// Steps from the current entry's own link, so that entry must still exist when this is called.
// Once the walk has ended, further calls keep returning 0.
int StringHashTable::Iterator::next() {
  if (!current_) return 0;
  current_ = current_->next;
  return settle();
}

// Moves on to the head of the next bucket that has one when the walk stands on no entry.
int StringHashTable::Iterator::settle() {
  while (!current_ && table_ && bucket_ + 1 < table_->bucketCount_) current_ = table_->buckets_[++bucket_];
  return current_ ? 1 : 0;
}

}  // namespace miravel::platform
