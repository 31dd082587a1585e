// The chained string hash table of the speech side (the phone mappers' symbol index, the user
// dictionaries): keys and values are pointers the table is given and never copies.
//
// The buckets decide where an entry stands and so the order of a walk; finding and removing a key go
// through an ordered index of the keys beside them, so that keys whose hashes collide (any number of
// them, as a file can be made to hold) cost a lookup no more than keys spread over the buckets.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string_view>

namespace miravel::platform {

class StringHashTable {
 public:
  struct Entry {
    const char* key;
    Entry* next;
    void* value;
    Entry* previous = nullptr;  // in the bucket
    Entry* older = nullptr;     // the entry of the same key it hides
  };

  // Walks every entry, bucket by bucket from bucket 0 and within a bucket from the head. first and
  // next answer 1 while they stand on an entry, 0 at the end. The table must not change during a walk.
  class Iterator {
   public:
    int first(const StringHashTable& table);
    int next();
    const char* key() const { return current_ ? current_->key : nullptr; }
    void* value() const { return current_ ? current_->value : nullptr; }

   private:
    int settle();
    const StringHashTable* table_ = nullptr;
    std::uint32_t bucket_ = 0;
    const Entry* current_ = nullptr;
  };

  // requested < 1 gives 211 buckets; with toPrime the request is made odd and raised by 2 until it is
  // prime, never past 2^31 - 2. Throws std::bad_alloc when the buckets cannot be allocated.
  StringHashTable(std::int32_t requested, bool ownKeys, bool toPrime);
  // The same, null when memory is short.
  static std::unique_ptr<StringHashTable> create(std::int32_t requested, bool ownKeys, bool toPrime);
  StringHashTable(StringHashTable&& other) noexcept;
  StringHashTable& operator=(StringHashTable&& other) noexcept;
  StringHashTable(const StringHashTable&) = delete;
  StringHashTable& operator=(const StringHashTable&) = delete;
  // Frees the entries; keys and values stay with their owners unless clear() was asked to free them.
  ~StringHashTable();

  static std::int32_t bucketsFor(std::int32_t requested, bool toPrime);
  // 1 for n up to 2; otherwise 1 when nothing from 2 to n - 1 divides n.
  static int isPrimeNumber(std::int64_t n);
  // The ELF hash over the key's bytes taken as signed characters.
  static std::uint32_t hash(std::string_view key);

  std::uint32_t bucketCount() const { return bucketCount_; }
  std::uint32_t bucketOf(std::string_view key) const { return hash(key) % bucketCount_; }
  bool ownsKeys() const { return ownKeys_; }
  // Puts an entry at the head of the key's bucket without looking for the key, so the newest entry of a
  // key hides older ones. False when the entry cannot be allocated.
  bool insert(const char* key, void* value);
  // The value of the newest entry with an equal key (bytes compared), or null.
  void* find(std::string_view key) const;
  // Unlinks the newest entry with the key, freeing (std::free) its key and its value when asked. False
  // when the key is not in the table.
  bool remove(std::string_view key, bool freeKey, bool freeValue);
  // Drops every entry, freeing (std::free) the keys when asked and the table owns them, and the values
  // when asked.
  void clear(bool freeKeys = false, bool freeValues = false);

 private:
  std::uint32_t bucketCount_ = 0;
  bool ownKeys_ = false;
  std::unique_ptr<Entry*[]> buckets_;
  std::map<std::string_view, Entry*, std::less<>> newest_;  // each key's newest entry, keyed by its text
};

}  // namespace miravel::platform
