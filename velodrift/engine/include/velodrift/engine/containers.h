// The engine's two containers: a growable array of pointers and a chained hash table that keeps the
// order in which its keys were first inserted. Neither owns what it points to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "compat/base/types.h"

namespace velodrift::engine {

class PtrVector {
 public:
  explicit PtrVector(int initialCapacity = 0);
  ~PtrVector();
  PtrVector(const PtrVector&) = delete;
  PtrVector& operator=(const PtrVector&) = delete;

  // Appends; a full array grows to factor * (capacity + increment) slots (0 -> 2 -> 6 -> 14 ...).
  void add(void* item);
  // No bounds check: callers stay below count().
  void* at(int index) const { return items_[index]; }
  int indexOf(const void* item) const;
  void removeItem(const void* item);
  // Nothing for an index outside 0 .. count - 1.
  void removeAt(int index);
  void clear();

  int count() const { return count_; }
  int capacity() const { return capacity_; }
  void** data() const { return items_; }

 private:
  void** items_ = nullptr;
  int count_ = 0;
  int capacity_ = 0;
  int initialCapacity_ = 0;
  int increment_ = 1;
  int factor_ = 2;
};

class Hashtable {
 public:
  static constexpr int kStringKeys = 1;   // keys are wide strings compared by content (case-sensitive)
  static constexpr int kPointerKeys = 0;  // keys are compared as pointers

  explicit Hashtable(int mode = kStringKeys);
  ~Hashtable();
  Hashtable(const Hashtable&) = delete;
  Hashtable& operator=(const Hashtable&) = delete;

  // Returns the value it replaced, or null. A null key or value stores nothing. An existing key
  // keeps its key pointer and its place in the order; only the value changes.
  void* put(const void* key, void* value);
  void* get(const void* key) const;
  // The key as stored for an equal key (the pointer given to the first put), or null.
  const void* storedKey(const void* key) const;
  // Returns the removed value, or null.
  void* remove(const void* key);
  // Keys in first-insertion order (valid until the table changes); count() is its length.
  const PtrVector& keys() const { return keyOrder_; }
  int count() const { return count_; }
  int capacity() const { return capacity_; }
  int mode() const { return mode_; }
  // Forget every entry (keys and values are never freed) and start again with 65 buckets.
  void clear();
  void reset();

 private:
  struct Entry {
    std::int32_t hash;
    const void* key;
    void* value;
    Entry* next;
  };
  std::int32_t hashOf(const void* key) const;
  bool keysEqual(const void* a, const void* b) const;
  int bucketOf(std::int32_t hash, int capacity) const;
  void rehash(int buckets);
  void freeEntries();
  void start();

  Entry** buckets_ = nullptr;
  int mode_;
  int count_ = 0;
  int capacity_ = 0;
  int threshold_ = 0;
  float loadFactor_ = 0.75f;
  PtrVector keyOrder_;
};

// A hash of every character of a text, keyed with a key the process draws at its first hash, so that
// names read from a file cannot be chosen to collide: the Hashtable's, and that of the engine's other
// tables of such names (TextHash).
std::uint64_t textHash(LPCWSTR text, std::size_t length);
struct TextHash {
  std::size_t operator()(const std::u16string& s) const {
    return static_cast<std::size_t>(textHash(s.data(), s.size()));
  }
};

}  // namespace velodrift::engine
