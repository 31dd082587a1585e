/*
 * Provides two growable containers: a ring of words, read oldest first and also able to give back
 * its newest, and a pool of equal-sized elements addressed by number. In the ring, equal read and
 * write positions mean empty, so a push that makes them meet enlarges the array before returning.
 * The pool is one block in which a header before each element links it into either the free or the
 * used list; alloc and free move elements between the two. No locks are taken here, so callers
 * sharing a container must serialise their calls.
 */
#include "miravel/tts/output/containers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace miravel::tts {

// ---- TarnQueue ----

TarnQueue::TarnQueue(std::uint32_t capacity) {
  if (capacity > 0) words_ = new (std::nothrow) Word[capacity];
  // A refused allocation leaves capacity 0, which a caller can test, and each later push then
  // returns 0.
  capacity_ = words_ ? capacity : 0;
}

TarnQueue::~TarnQueue() {
  drain();
  delete[] words_;
}

int TarnQueue::push(Word word) {
  if (!words_) return 0;
  words_[write_] = word;
  write_ = write_ + 1 == capacity_ ? 0 : write_ + 1;
  if (write_ != read_) return 1;
  // Full: grow at once, the words in order from position 0.
  std::uint64_t bigger = std::uint64_t{capacity_} * 2;
  Word* grown = bigger <= 0xFFFFFFFFu ? new (std::nothrow) Word[bigger] : nullptr;
  if (!grown) {
    // Stepping back discards the new word, so the queue holds what it held before the push.
    write_ = write_ == 0 ? capacity_ - 1 : write_ - 1;
    return 0;
  }
  // With capacity 4 and read_ at 2, tail is 2: slots 2 and 3 move to 0 and 1, then slots 0 and 1
  // move to 2 and 3.
  std::uint32_t tail = capacity_ - read_;
  std::copy(words_ + read_, words_ + capacity_, grown);
  std::copy(words_, words_ + read_, grown + tail);
  delete[] words_;
  words_ = grown;
  read_ = 0;
  write_ = capacity_;
  capacity_ = static_cast<std::uint32_t>(bigger);
  return 1;
}

void TarnQueue::pushOrThrow(Word word) {
  if (!push(word)) throw std::bad_alloc();
}

int TarnQueue::peek(Word* out) {
  if (isEmpty()) {
    *out = 0;
    return 0;
  }
  *out = words_[read_];
  return 1;
}

int TarnQueue::pop(Word* out) {
  if (!peek(out)) return 0;
  read_ = read_ + 1 == capacity_ ? 0 : read_ + 1;
  return 1;
}

int TarnQueue::dropLast(Word* out) {
  if (isEmpty()) {
    *out = 0;
    return 0;
  }
  write_ = write_ == 0 ? capacity_ - 1 : write_ - 1;
  *out = words_[write_];
  return 1;
}

int TarnQueue::isEmpty() const { return !words_ || read_ == write_; }

void TarnQueue::drain() {
  Word w;
  while (pop(&w)) {
  }
}

// ---- ElementPool ----

void ElementPool::init(std::uint32_t elementSize) { stride_ = elementSize + sizeof(Header); }

ElementPool::Header* ElementPool::header(std::uint32_t number) const {
  // Numbers start at 1 because 0 means no element in the links and results.
  return reinterpret_cast<Header*>(array_ + std::size_t{number - 1} * stride_);
}

void* ElementPool::data(std::uint32_t number) {
  if (number == 0 || number > capacity_) return nullptr;
  return reinterpret_cast<unsigned char*>(header(number)) + sizeof(Header);
}

int ElementPool::inUse(std::uint32_t number) const {
  return number != 0 && number <= capacity_ && header(number)->inUse ? 1 : 0;
}

std::uint32_t ElementPool::nextOf(std::uint32_t number) const {
  return number != 0 && number <= capacity_ ? header(number)->next : 0;
}

void ElementPool::unlink(std::uint32_t n, std::uint32_t& first, std::uint32_t& last, std::uint32_t& len) {
  Header* h = header(n);
  if (h->prev) header(h->prev)->next = h->next;
  else first = h->next;
  if (h->next) header(h->next)->prev = h->prev;
  else last = h->prev;
  h->prev = h->next = 0;
  --len;
}

void ElementPool::linkFront(std::uint32_t n, std::uint32_t& first, std::uint32_t& last, std::uint32_t& len) {
  Header* h = header(n);
  h->prev = 0;
  h->next = first;
  if (first) header(first)->prev = n;
  else last = n;
  first = n;
  ++len;
}

void ElementPool::linkBack(std::uint32_t n, std::uint32_t& first, std::uint32_t& last, std::uint32_t& len) {
  Header* h = header(n);
  h->next = 0;
  h->prev = last;
  if (last) header(last)->next = n;
  else first = n;
  last = n;
  ++len;
}

void ElementPool::reset() {
  if (!array_) return;
  std::memset(array_, 0, std::size_t{capacity_} * stride_);
  freeFirst_ = freeLast_ = freeLen_ = 0;
  usedFirst_ = usedLast_ = usedLen_ = 0;
  for (std::uint32_t n = 1; n <= capacity_; ++n) linkBack(n, freeFirst_, freeLast_, freeLen_);
}

std::uint32_t ElementPool::alloc() {
  if (stride_ == 0) return 0;
  if (freeLen_ == 0) {
    // With a stride of 40 the first growth gives 1024 / 40 = 25 elements and the next 50; a stride
    // above 1024 starts with one.
    std::uint64_t grown = std::max<std::uint64_t>(1024 / stride_, std::uint64_t{capacity_} * 2);
    if (grown == 0) grown = 1;
    std::uint64_t bytes = grown * stride_;
    if (grown > 0xFFFFFFFFu || bytes > SIZE_MAX) return 0;
    // realloc may move the block, so pointers from data() must not be kept across an alloc, while
    // numbers stay valid. On failure the old block and both lists are unchanged.
    auto* bigger = static_cast<unsigned char*>(std::realloc(array_, static_cast<std::size_t>(bytes)));
    if (!bigger) return 0;
    array_ = bigger;
    std::uint32_t old = capacity_;
    capacity_ = static_cast<std::uint32_t>(grown);
    std::memset(array_ + std::size_t{old} * stride_, 0, std::size_t{capacity_ - old} * stride_);
    for (std::uint32_t n = old + 1; n <= capacity_; ++n) linkBack(n, freeFirst_, freeLast_, freeLen_);
  }
  std::uint32_t n = freeFirst_;
  unlink(n, freeFirst_, freeLast_, freeLen_);
  header(n)->inUse = 1;
  linkFront(n, usedFirst_, usedLast_, usedLen_);
  return n;
}

void ElementPool::free(std::uint32_t number) {
  // Only an element in use goes back: a stray or repeated free would break both lists.
  if (!inUse(number)) return;
  unlink(number, usedFirst_, usedLast_, usedLen_);
  // Clearing also resets inUse, which is what makes a repeated free return early.
  std::memset(header(number), 0, stride_);
  linkFront(number, freeFirst_, freeLast_, freeLen_);
}

// stride_ is kept, so alloc can build a new block without another init.
void ElementPool::release() {
  std::free(array_);
  array_ = nullptr;
  capacity_ = 0;
  freeFirst_ = freeLast_ = freeLen_ = 0;
  usedFirst_ = usedLast_ = usedLen_ = 0;
}

}  // namespace miravel::tts
