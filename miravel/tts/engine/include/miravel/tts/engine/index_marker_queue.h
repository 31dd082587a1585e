// Marker values waiting for a count (of samples or characters) to run out, oldest first.
#pragma once

#include <cstdint>

namespace miravel::tts {

struct IndexMarkerItem {
  std::uint32_t value;
  std::uint32_t remaining;
};

// A singly linked list of items with the total of their remaining counts; every operation that needs
// memory answers 0 when it runs out. No lock of its own: its user holds one around it.
class IndexMarkerQueue {
 public:
  struct Node {
    IndexMarkerItem item;
    Node* next;
  };
  IndexMarkerQueue() = default;
  ~IndexMarkerQueue();
  IndexMarkerQueue(const IndexMarkerQueue&) = delete;
  IndexMarkerQueue& operator=(const IndexMarkerQueue&) = delete;

  // 1 appended (the count joins the total), 0 when memory runs out.
  int push(std::uint32_t value, std::uint32_t count);
  // Takes up to n off the front entry's count and the total; answers how much it took.
  std::uint32_t consume(std::uint32_t n);
  // Removes the front entry (its remaining count leaves the total) and answers its value.
  std::uint32_t pop();
  std::uint32_t total() const { return total_; }
  bool isEmpty() const { return first_ == nullptr; }
  const Node* first() const { return first_; }
  std::uint32_t count() const;

 private:
  Node* first_ = nullptr;
  Node* last_ = nullptr;
  std::uint32_t total_ = 0;
};

}  // namespace miravel::tts
