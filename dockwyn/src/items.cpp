/*
 * Keeps a card's tracks in a doubly linked list for their order and in a map for lookup by name.
 * StorageItem::make builds an item, append hands it to the list, and remove or clear frees it. The
 * map's keys are views into the items' own name fields, so a name mustn't change while its item is
 * listed. The count behind together_ has to move in step with size_.
 */
#include "items.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace dockwyn {

void copyBounded(char* to, std::size_t size, const char* from, std::size_t length) {
  if (size == 0) return;
  std::size_t n = std::min(length, size - 1);
  if (n) std::memcpy(to, from, n);
  to[n] = '\0';
}

StorageItem* StorageItem::make(std::uint16_t storageId, std::uint32_t sizeBytes, std::uint32_t attribute,
                               const char* name, std::size_t nameLength, const char* text, std::size_t textLength) {
  textLength = text ? std::min(textLength, orv::handheld::wire::kMostText) : 0;
  auto* item = static_cast<StorageItem*>(std::malloc(sizeof(StorageItem) + textLength + 1));
  if (!item) return nullptr;
  std::memset(item, 0, sizeof(StorageItem));
  item->storageId = storageId;
  item->sizeBytes = sizeBytes;
  item->attribute = static_cast<std::int32_t>(attribute);
  copyBounded(item->name, sizeof item->name, name ? name : "", name ? nameLength : 0);
  // Measured from the copy, so that it fits what was stored after a cut or an early zero byte; the
  // map key is built from it.
  item->nameLength = static_cast<std::uint16_t>(std::strlen(item->name));
  item->text = reinterpret_cast<char*>(item + 1);
  copyBounded(item->text, textLength + 1, text ? text : "", textLength);
  return item;
}

void StorageItem::free(StorageItem* item) { std::free(item); }

ItemList::ItemList(std::size_t* together, std::size_t most) : together_(together), most_(most) {}

ItemList::~ItemList() { clear(); }

bool ItemList::append(StorageItem* item) {
  if (*together_ >= most_) {
    StorageItem::free(item);
    return false;
  }
  item->next = nullptr;
  item->prev = tail_;
  // Neither remove nor clear lowers given_, so items of the same name get different keys and the
  // earlier one sorts first.
  item->order = given_++;
  (tail_ ? tail_->next : head_) = item;
  tail_ = item;
  byName_.emplace(Key(std::string_view(item->name, item->nameLength), item->order), item);
  ++size_;
  ++*together_;
  return true;
}

StorageItem* ItemList::at(std::size_t index) {
  if (index >= size_) return nullptr;
  // From whichever is nearest: the head, the tail or the place asked for last.
  StorageItem* item = head_;
  std::size_t at = 0;
  // With 10 items and index 7 the tail is 2 steps away and the head 7, so the walk starts at place
  // 9; a cursor at 6 is nearer still, one step away.
  if (size_ - 1 - index < index) {
    item = tail_;
    at = size_ - 1;
  }
  if (cursor_) {
    std::size_t from = cursorIndex_ > index ? cursorIndex_ - index : index - cursorIndex_;
    std::size_t best = at > index ? at - index : index - at;
    if (from < best) {
      item = cursor_;
      at = cursorIndex_;
    }
  }
  for (; at < index; ++at) item = item->next;
  for (; at > index; --at) item = item->prev;
  cursor_ = item;
  cursorIndex_ = index;
  return item;
}

StorageItem* ItemList::firstNamed(std::string_view name) const {
  // Keys sort by name, then order, and 0 is the lowest order, so this lands on the earliest item
  // of that name if there is one.
  auto it = byName_.lower_bound(Key(name, 0));
  return it != byName_.end() && it->first.first == name ? it->second : nullptr;
}

void ItemList::remove(StorageItem* item) {
  // Must come before the free, since the map compares names that lie inside the item.
  byName_.erase(Key(std::string_view(item->name, item->nameLength), item->order));
  (item->prev ? item->prev->next : head_) = item->next;
  (item->next ? item->next->prev : tail_) = item->prev;
  --size_;
  --*together_;
  cursor_ = nullptr;  // the places behind it have moved
  StorageItem::free(item);
}

void ItemList::clear() {
  if (size_ == 0) return;  // a list emptied before its owner's handheld went touches nothing more
  while (head_) {
    StorageItem* item = head_;
    head_ = item->next;
    StorageItem::free(item);
  }
  *together_ -= size_;
  tail_ = cursor_ = nullptr;
  size_ = 0;
  byName_.clear();
}

}  // namespace dockwyn
