#include "velodrift/engine/containers.h"

#include <cstdlib>
#include <cstring>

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

void PtrVector::removeItem(const void* item) {
  int i = indexOf(item);
  if (i >= 0) removeAt(i);
}

void PtrVector::removeAt(int index) {
  if (index < 0 || index >= count_) return;
  if (count_ > capacity_ / factor_ - increment_) {
    std::memmove(items_ + index, items_ + index + 1, sizeof(void*) * (count_ - index - 1));
  } else {
    // Mostly empty: shrink to exactly the old count.
    void** smaller = new void*[count_];
    std::memcpy(smaller, items_, sizeof(void*) * index);
    std::memcpy(smaller + index, items_ + index + 1, sizeof(void*) * (count_ - index - 1));
    delete[] items_;
    items_ = smaller;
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

std::int32_t Hashtable::hashOf(const void* key) const {
  if (mode_ != kStringKeys) return static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(key));
  auto s = static_cast<LPCWSTR>(key);
  std::uint32_t length = static_cast<std::uint32_t>(orv::base::wstrLen(s));
  if (length > 0xFFFF) length = 0xFFFF;
  // 32 samples spread over the text; the last one is the terminating zero.
  std::uint32_t hash = 0;
  for (std::uint32_t k = 1; k <= 32; ++k) hash = hash * 31u + s[k * length / 32];
  return static_cast<std::int32_t>(hash);
}

bool Hashtable::keysEqual(const void* a, const void* b) const {
  if (mode_ != kStringKeys) return a == b;
  return orv::base::wstrCmp(static_cast<LPCWSTR>(a), static_cast<LPCWSTR>(b)) == 0;
}

int Hashtable::bucketOf(std::int32_t hash, int capacity) const {
  // Through 64 bits, so that the most negative hash has an absolute value too.
  return static_cast<int>(std::llabs(static_cast<long long>(hash)) % capacity);
}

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
    int smaller = (capacity_ - 1) / 2;
    if (count_ > static_cast<int>(0.75f * 32) && count_ < static_cast<int>(smaller * loadFactor_)) rehash(smaller);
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
  if (count_ == 0) return;
  reset();
}

void Hashtable::reset() {
  freeEntries();
  delete[] buckets_;
  keyOrder_.clear();
  start();
}

}  // namespace velodrift::engine
