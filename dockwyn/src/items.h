// The items (tracks) of a card as the plug-in keeps them: in the order the handheld listed them, each
// reached by its place (as the host walks the list) and by its name (as the handheld names one it
// deleted) without a search through the others, and never more of them than the plug-in has room for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>
#include <utility>

#include "compat/handheld/wire.h"
#include "compat/mediahost/mediahost.h"

namespace dockwyn {

// One item (track) on a card; allocated as one block with its text behind the fixed part.
struct StorageItem {
  std::uint16_t storageId;
  std::uint32_t sizeBytes;
  std::int32_t attribute;
  std::uint16_t nameLength;
  char name[260];
  char* text;
  StorageItem* next;
  StorageItem* prev;
  std::uint64_t order;  // its place among every item a list was given, for finding the first of a name

  // Names longer than the name field are cut to 259 bytes, texts to the most a text on the wire holds (as the
  // text the handheld gives a written track). Null when the allocation fails.
  static StorageItem* make(std::uint16_t storageId, std::uint32_t sizeBytes, std::uint32_t attribute, const char* name,
                           std::size_t nameLength, const char* text, std::size_t textLength);
  static void free(StorageItem* item);
};

// The items of one card. The lists of one handheld share one count, so that what the handheld lists on
// all its cards together never holds more than a bound of memory.
class ItemList {
 public:
  // The most items the cards of one handheld hold together. The largest card the protocol can describe
  // (4 GiB) holds some 1,400 tracks of 3 MB; this is seventy times as many, about 66 MB at most.
  static constexpr std::size_t kMostItems = orv::mediahost::kMostTracks;

  // `together` counts the items of every list that shares it (the caller keeps it at 0 to begin with);
  // `most` is the bound on that count.
  explicit ItemList(std::size_t* together, std::size_t most = kMostItems);
  ~ItemList();
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;

  std::size_t size() const { return size_; }
  // Whether the lists that share the count hold as many as they may.
  bool full() const { return *together_ >= most_; }
  // Appends the item, which the list then owns; false, and the item freed, when the lists that share
  // the count hold as many as they may.
  bool append(StorageItem* item);
  // The item at that place, null beyond the end. Walked to from the place asked for last, so that a walk
  // through the list takes a step an item.
  StorageItem* at(std::size_t index);
  // The first item (in the list's order) whose name is exactly these bytes; null when none is.
  StorageItem* firstNamed(std::string_view name) const;
  StorageItem* first() const { return head_; }
  // Unlinks the item and frees it.
  void remove(StorageItem* item);
  void clear();

 private:
  using Key = std::pair<std::string_view, std::uint64_t>;  // name, order
  std::size_t* together_;
  std::size_t most_;
  StorageItem* head_ = nullptr;
  StorageItem* tail_ = nullptr;
  std::size_t size_ = 0;
  std::uint64_t given_ = 0;  // items ever appended: the next one's order
  std::map<Key, StorageItem*> byName_;
  StorageItem* cursor_ = nullptr;  // the item asked for last, and its place
  std::size_t cursorIndex_ = 0;
};

// Copies at most size-1 bytes and terminates (nothing when size is 0).
void copyBounded(char* to, std::size_t size, const char* from, std::size_t length);

}  // namespace dockwyn
