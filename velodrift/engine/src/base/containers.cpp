/*
 * Implements a growable array of untyped pointers and a chained hash table built on it. The table
 * keeps each entry's hash beside its key, and a lookup compares that hash before the keys
 * themselves. keyOrder_ records keys in the order they were first added, so put and remove must
 * change the buckets and that list together. Neither container frees what its pointers refer to:
 * keys, values and items belong to the caller, and a string key must stay readable and unchanged
 * while lookups can still reach it.
 */
#include "velodrift/engine/containers.h"

#include <cstdlib>
#include <cstring>
#include <random>

#include "compat/base/wtext.h"

namespace velodrift::engine {

// --- PtrVector ---

PtrVector::PtrVector(int initialCapacity)
    : items_(new void*[initialCapacity > 0 ? initialCapacity : 0]),
      capacity_(initialCapacity > 0 ? initialCapacity : 0),
      initialCapacity_(capacity_) {}

PtrVector::~PtrVector() { delete[] items_; }

void PtrVector::add(void* item) {
  if (count_ == capacity_) {
    // With capacity 0 this gives factor_ * increment_, so the increment is what lets a vector
    // without slots grow.
    int grown = factor_ * (capacity_ + increment_);
    void** bigger = new void*[grown];
    if (count_) std::memcpy(bigger, items_, sizeof(void*) * count_);
    delete[] items_;
    items_ = bigger;
    capacity_ = grown;
  }
  items_[count_++] = item;
}

int PtrVector::indexOf(const void* item) const {
  for (int i = 0; i < count_; ++i)
    if (items_[i] == item) return i;
  return -1;
}

// Compares addresses, not contents, and takes out only the first occurrence. An item that is not
// found changes nothing.
void PtrVector::removeItem(const void* item) {
  int i = indexOf(item);
  if (i >= 0) removeAt(i);
}

void PtrVector::removeAt(int index) {
  if (index < 0 || index >= count_) return;
  // The right side undoes the growth formula in add, giving roughly the capacity before the last
  // growth. While more items than that are held, the gap is closed in place, with memmove because
  // the ranges overlap.
  if (count_ > capacity_ / factor_ - increment_) {
    std::memmove(items_ + index, items_ + index + 1, sizeof(void*) * (count_ - index - 1));
  } else {
    // Mostly empty: shrink to exactly the old count.
    void** smaller = new void*[count_];
    std::memcpy(smaller, items_, sizeof(void*) * index);
    std::memcpy(smaller + index, items_ + index + 1, sizeof(void*) * (count_ - index - 1));
    delete[] items_;
    items_ = smaller;
    // count_ is still the old count here, so after the decrement one slot is free and the next add
    // needs no new array.
    capacity_ = count_;
  }
  --count_;
}

void PtrVector::clear() {
  delete[] items_;
  items_ = new void*[initialCapacity_];
  capacity_ = initialCapacity_;
  count_ = 0;
}

// --- Hashtable ---

namespace {
constexpr int kInitialBuckets = 65;
}

Hashtable::Hashtable(int mode) : mode_(mode) { start(); }

Hashtable::~Hashtable() {
  freeEntries();
  delete[] buckets_;
}

void Hashtable::start() {
  capacity_ = kInitialBuckets;
  threshold_ = static_cast<int>(capacity_ * loadFactor_);
  buckets_ = new Entry*[capacity_]();
  count_ = 0;
}

// Deletes the entries without reading their keys or values, so a caller such as Properties may
// free its strings first and empty the table afterwards.
void Hashtable::freeEntries() {
  for (int i = 0; i < capacity_; ++i) {
    Entry* e = buckets_[i];
    while (e) {
      Entry* next = e->next;
      delete e;
      e = next;
    }
    buckets_[i] = nullptr;
  }
  count_ = 0;
}

namespace {

// b must lie between 1 and 63, since a shift by 64 is undefined. The rounds use 13, 16, 17, 21 and
// 32.
std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void sipRound(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = rotl(v1, 13);
  v1 ^= v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotl(v1, 17);
  v1 ^= v2;
  v2 = rotl(v2, 32);
}

// A key of the process's own, drawn at its first hash: keys read from a file cannot be chosen to share a
// bucket without it.
struct HashKey {
  std::uint64_t k0, k1;
};
const HashKey& hashKey() {
  // Initialised once, on first use, even when threads race for it. The key differs between runs,
  // so a hash must not be stored or compared outside the process.
  static const HashKey key = [] {
    std::random_device device;
    auto draw = [&] { return (static_cast<std::uint64_t>(device()) << 32) ^ device(); };
    return HashKey{draw(), draw()};
  }();
  return key;
}

}  // namespace

// SipHash-1-3 of the text's characters (each as two bytes, low first), keyed with the process's key.
std::uint64_t textHash(LPCWSTR s, std::size_t length) {
  const HashKey& key = hashKey();
  std::uint64_t v0 = key.k0 ^ 0x736f6d6570736575ULL, v1 = key.k1 ^ 0x646f72616e646f6dULL;
  std::uint64_t v2 = key.k0 ^ 0x6c7967656e657261ULL, v3 = key.k1 ^ 0x7465646279746573ULL;
  std::size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    const std::uint64_t m = static_cast<std::uint64_t>(static_cast<std::uint16_t>(s[i])) |
                            static_cast<std::uint64_t>(static_cast<std::uint16_t>(s[i + 1])) << 16 |
                            static_cast<std::uint64_t>(static_cast<std::uint16_t>(s[i + 2])) << 32 |
                            static_cast<std::uint64_t>(static_cast<std::uint16_t>(s[i + 3])) << 48;
    v3 ^= m;
    sipRound(v0, v1, v2, v3);
    v0 ^= m;
  }
  // The top byte holds the low eight bits of the length in bytes, and the up to three leftover
  // characters fill the low 48 bits, so they cannot overlap. For five characters, i is 4, the top
  // byte is 10 and s[4] takes the lowest 16 bits.
  std::uint64_t last = static_cast<std::uint64_t>(length * 2) << 56;
  for (std::size_t k = 0; i + k < length; ++k)
    last |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(s[i + k])) << (16 * k);
  v3 ^= last;
  sipRound(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xff;
  for (int r = 0; r < 3; ++r) sipRound(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

std::int32_t Hashtable::hashOf(const void* key) const {
  if (mode_ != kStringKeys) return static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(key));
  // Every character counts, through a keyed hash: keys that differ anywhere (a file's keys may be built
  // to differ only where a sampling hash does not look, or to collide under a fixed one) spread over the
  // buckets, so that a table of n keys costs n lookups of a few comparisons each.
  auto s = static_cast<LPCWSTR>(key);
  const std::uint64_t hash = textHash(s, orv::base::wstrLen(s));
  // Folds the upper half into the lower, so all 64 bits influence the 32 that are kept.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(hash ^ (hash >> 32)));
}

bool Hashtable::keysEqual(const void* a, const void* b) const {
  if (mode_ != kStringKeys) return a == b;
  return orv::base::wstrCmp(static_cast<LPCWSTR>(a), static_cast<LPCWSTR>(b)) == 0;
}

int Hashtable::bucketOf(std::int32_t hash, int capacity) const {
  // Through 64 bits, so that the most negative hash has an absolute value too.
  return static_cast<int>(std::llabs(static_cast<long long>(hash)) % capacity);
}

// Returns the value it displaced, or null when the key is new or an argument is null. For an equal
// key the entry keeps its first key pointer, so the caller still has to deal with the one it
// passed; Properties::put uses storedKey to tell.
void* Hashtable::put(const void* key, void* value) {
  if (!key || !value) return nullptr;
  std::int32_t hash = hashOf(key);
  for (Entry* e = buckets_[bucketOf(hash, capacity_)]; e; e = e->next) {
    if (e->hash == hash && keysEqual(e->key, key)) {
      void* old = e->value;
      e->value = value;
      return old;
    }
  }
  if (count_ >= threshold_) rehash(2 * capacity_ + 1);
  // Computed again because rehash may have changed capacity_: hash 200 falls in bucket 5 of 65 but
  // in bucket 69 of 131.
  int b = bucketOf(hash, capacity_);
  buckets_[b] = new Entry{hash, key, value, buckets_[b]};
  ++count_;
  keyOrder_.add(const_cast<void*>(key));
  return nullptr;
}

void* Hashtable::get(const void* key) const {
  if (!key) return nullptr;
  std::int32_t hash = hashOf(key);
  for (Entry* e = buckets_[bucketOf(hash, capacity_)]; e; e = e->next)
    if (e->hash == hash && keysEqual(e->key, key)) return e->value;
  return nullptr;
}

// Gives the pointer the table itself holds, which can differ from the argument when string keys
// are equal in text but live at different addresses.
const void* Hashtable::storedKey(const void* key) const {
  if (!key) return nullptr;
  std::int32_t hash = hashOf(key);
  for (Entry* e = buckets_[bucketOf(hash, capacity_)]; e; e = e->next)
    if (e->hash == hash && keysEqual(e->key, key)) return e->key;
  return nullptr;
}

void* Hashtable::remove(const void* key) {
  if (!key) return nullptr;
  std::int32_t hash = hashOf(key);
  int b = bucketOf(hash, capacity_);
  Entry* prev = nullptr;
  for (Entry* e = buckets_[b]; e; prev = e, e = e->next) {
    if (e->hash != hash || !keysEqual(e->key, key)) continue;
    (prev ? prev->next : buckets_[b]) = e->next;
    void* value = e->value;
    delete e;
    --count_;
    // Reverses the growth step 2 * capacity_ + 1: 65 grows to 131, and 131 shrinks back to 65.
    // Tables left with 24 entries or fewer are not shrunk.
    int smaller = (capacity_ - 1) / 2;
    if (count_ > static_cast<int>(0.75f * 32) && count_ < static_cast<int>(smaller * loadFactor_)) rehash(smaller);
    // Keys are unique, so the first match is the only one. This scan makes a removal linear in the
    // number of keys, and it reads key again, so the caller may free the key only after remove
    // returns.
    for (int i = 0; i < keyOrder_.count(); ++i) {
      if (keysEqual(keyOrder_.at(i), key)) {
        keyOrder_.removeAt(i);
        break;
      }
    }
    return value;
  }
  return nullptr;
}

// Relinks the existing entries by their stored hash, so no key is read and no entry is allocated
// or moved in memory. Pointers to entries stay valid, but the order within a chain may change.
void Hashtable::rehash(int buckets) {
  Entry** fresh = new Entry*[buckets]();
  for (int i = capacity_ - 1; i >= 0; --i) {
    Entry* e = buckets_[i];
    while (e) {
      Entry* next = e->next;
      int b = bucketOf(e->hash, buckets);
      e->next = fresh[b];
      fresh[b] = e;
      e = next;
    }
  }
  delete[] buckets_;
  buckets_ = fresh;
  capacity_ = buckets;
  threshold_ = static_cast<int>(buckets * loadFactor_);
}

void Hashtable::clear() {
  // An empty table keeps its current bucket array, even a grown one; reset always goes back to the
  // initial size.
  if (count_ == 0) return;
  reset();
}

void Hashtable::reset() {
  freeEntries();
  delete[] buckets_;
  keyOrder_.clear();
  // start overwrites buckets_ without freeing it, so the old array has to be deleted before this
  // call.
  start();
}

}  // namespace velodrift::engine
