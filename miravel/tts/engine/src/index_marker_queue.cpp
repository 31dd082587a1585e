// The queue of index markers waiting for their count to run out.
#include "miravel/tts/engine/index_marker_queue.h"

#include <algorithm>
#include <new>

namespace miravel::tts {

IndexMarkerQueue::~IndexMarkerQueue() {
  while (!isEmpty()) pop();
}

// Counts run from the marker before, since consume() charges the front entry alone: pushes of 100
// and then 50 make the second fall due at 150.
int IndexMarkerQueue::push(std::uint32_t value, std::uint32_t count) {
  Node* n = new (std::nothrow) Node{IndexMarkerItem{value, count}, nullptr};
  if (!n) return 0;
  if (last_) last_->next = n;
  else first_ = n;
  last_ = n;
  total_ += count;
  return 1;
}

// May take less than asked: with 50 left at the front and n = 80 it answers 50, and the caller
// must pop that marker before consuming the other 30.
std::uint32_t IndexMarkerQueue::consume(std::uint32_t n) {
  if (!first_) return 0;
  std::uint32_t taken = std::min(n, first_->item.remaining);
  first_->item.remaining -= taken;
  total_ -= taken;
  return taken;
}

std::uint32_t IndexMarkerQueue::pop() {
  Node* front = first_;
  if (!front) return 0;
  const std::uint32_t value = front->item.value;
  // A marker popped early still has a remainder, which must leave total_ with it.
  total_ -= front->item.remaining;
  first_ = front->next;
  if (!first_) last_ = nullptr;
  delete front;
  return value;
}

std::uint32_t IndexMarkerQueue::count() const {
  std::uint32_t n = 0;
  for (const Node* at = first_; at; at = at->next) ++n;
  return n;
}

}  // namespace miravel::tts
