// The speech output's growing circular word queue, numbered element pool and singly linked lists.
// None has a lock of its own: users hold a Mutex around them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace miravel::tts {

// A circular queue of pointer-sized words that doubles when it fills.
class TarnQueue {
 public:
  using Word = std::uintptr_t;

  explicit TarnQueue(std::uint32_t capacity);
  virtual ~TarnQueue();
  TarnQueue(const TarnQueue&) = delete;
  TarnQueue& operator=(const TarnQueue&) = delete;

  // 1 stored; 0 when there is no array or it could not grow (the word is dropped).
  virtual int push(Word word);
  // Stores a word that another thread waits for (a command, a notification, a mark on its way to the
  // device): memory refused for it is thrown (std::bad_alloc, which ends the program as memory refused
  // on any thread does) instead of the word dropped, which would leave that thread waiting for ever.
  void pushOrThrow(Word word);
  // 1 and the head word (taken off by pop); 0 and 0 when empty.
  virtual int pop(Word* out);
  virtual int peek(Word* out);
  // Takes back the word pushed last (1), or 0 when empty.
  int dropLast(Word* out);
  int isEmpty() const;
  void drain();
  std::uint32_t capacity() const { return capacity_; }

 private:
  Word* words_ = nullptr;
  std::uint32_t capacity_ = 0;
  std::uint32_t read_ = 0;
  std::uint32_t write_ = 0;
};

// Fixed-size elements numbered from 1, taken from one growing array. Each element is a three-word
// header (previous, next, in use) followed by its data.
class ElementPool {
 public:
  ElementPool() = default;
  ~ElementPool() { release(); }
  ElementPool(const ElementPool&) = delete;
  ElementPool& operator=(const ElementPool&) = delete;

  void init(std::uint32_t elementSize);
  // Every element free again (in the order 1 to capacity), data zeroed.
  void reset();
  // The number of a free element, now in use; 0 when memory runs out.
  std::uint32_t alloc();
  void free(std::uint32_t number);
  void release();

  // The data of an element (valid until the next alloc that grows the array); null for 0 or out of range.
  void* data(std::uint32_t number);
  int inUse(std::uint32_t number) const;
  std::uint32_t stride() const { return stride_; }
  std::uint32_t capacity() const { return capacity_; }
  std::uint32_t freeCount() const { return freeLen_; }
  std::uint32_t usedCount() const { return usedLen_; }
  std::uint32_t firstUsed() const { return usedFirst_; }
  std::uint32_t nextOf(std::uint32_t number) const;

 private:
  struct Header {
    std::uint32_t prev;
    std::uint32_t next;
    std::uint32_t inUse;
  };
  Header* header(std::uint32_t number) const;
  void unlink(std::uint32_t number, std::uint32_t& first, std::uint32_t& last, std::uint32_t& len);
  void linkFront(std::uint32_t number, std::uint32_t& first, std::uint32_t& last, std::uint32_t& len);
  void linkBack(std::uint32_t number, std::uint32_t& first, std::uint32_t& last, std::uint32_t& len);

  std::uint32_t stride_ = 0;
  unsigned char* array_ = nullptr;
  std::uint32_t capacity_ = 0;
  std::uint32_t freeFirst_ = 0, freeLast_ = 0, freeLen_ = 0;
  std::uint32_t usedFirst_ = 0, usedLast_ = 0, usedLen_ = 0;
};

// The item of the plain list: two 32-bit words.
struct ListItem {
  std::uint32_t first;
  std::uint32_t second;
};

template <typename Item>
struct ListNode {
  Item item;
  ListNode* next;
};

template <typename Item>
class List;

template <typename Item>
class ListIterator {
 public:
  using Node = ListNode<Item>;
  explicit ListIterator(const List<Item>& list) : list_(list), current_(list.first()) {}
  bool valid() const { return current_ != nullptr; }
  Node* node() const { return current_; }
  bool atLast() const { return current_ && current_ == list_.last(); }
  Node* peekNext() const { return current_ ? current_->next : nullptr; }
  // Returns the current node and moves on.
  Node* next() {
    Node* n = current_;
    if (current_) current_ = current_->next;
    return n;
  }
  // Moves on and returns the new current node.
  Node* advance() {
    if (current_) current_ = current_->next;
    return current_;
  }
  void toFirst() { current_ = list_.first(); }
  void toLast() { current_ = list_.last(); }

 private:
  const List<Item>& list_;
  Node* current_;
};

// Owns one iterator and frees it when it goes away.
template <typename Item>
class IteratorHandle {
 public:
  explicit IteratorHandle(ListIterator<Item>* it) : it_(it) {}
  ~IteratorHandle() { delete it_; }
  IteratorHandle(const IteratorHandle&) = delete;
  IteratorHandle& operator=(const IteratorHandle&) = delete;
  explicit operator bool() const { return it_ != nullptr; }
  ListIterator<Item>* get() const { return it_; }
  ListIterator<Item>* operator->() const { return it_; }

 private:
  ListIterator<Item>* it_;
};

// A singly linked list of items; every operation that needs memory answers 0 when it runs out.
template <typename Item>
class List {
 public:
  using Node = ListNode<Item>;
  List() = default;
  virtual ~List() { clear(); }
  List(const List&) = delete;
  List& operator=(const List&) = delete;

  bool isEmpty() const { return first_ == nullptr; }
  // A new iterator on the first node (null when memory runs out); the caller frees it.
  ListIterator<Item>* iterator() const { return new (std::nothrow) ListIterator<Item>(*this); }
  std::uint32_t count() const {
    IteratorHandle<Item> it(iterator());
    std::uint32_t n = 0;
    if (!it) return 0;
    while (it->next()) ++n;
    return n;
  }
  Node* first() const { return first_; }
  Node* last() const { return last_; }
  int pushFront(const Item& item) {
    Node* n = new (std::nothrow) Node{item, first_};
    if (!n) return 0;
    first_ = n;
    if (!last_) last_ = n;
    return 1;
  }
  int pushBack(const Item& item) {
    Node* n = new (std::nothrow) Node{item, nullptr};
    if (!n) return 0;
    if (last_) last_->next = n;
    else first_ = n;
    last_ = n;
    return 1;
  }
  // A new node after the iterator's current node (at the back when the iterator is at the last node
  // or has no current node).
  int insertAfter(const ListIterator<Item>& it, const Item& item) {
    Node* at = it.node();
    if (!at || at == last_) return pushBack(item);
    Node* n = new (std::nothrow) Node{item, at->next};
    if (!n) return 0;
    at->next = n;
    return 1;
  }
  void popFront() {
    Node* n = first_;
    if (!n) return;
    first_ = n->next;
    if (!first_) last_ = nullptr;
    delete n;
  }
  // Removes the node after the iterator's current node.
  void removeAfter(const ListIterator<Item>& it) {
    Node* at = it.node();
    if (!at || !at->next) return;
    Node* gone = at->next;
    at->next = gone->next;
    if (last_ == gone) last_ = at;
    delete gone;
  }
  void clear() {
    while (!isEmpty()) popFront();
  }

 private:
  Node* first_ = nullptr;
  Node* last_ = nullptr;
};

}  // namespace miravel::tts
