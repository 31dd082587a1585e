// What a test arms in its process (a fault, a change at an open) is read by calls on any thread, which may
// still be under way after the test has let it go: each is kept to the end of the process.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace orv::testsupport {

template <class T>
T* keptToTheEnd(std::unique_ptr<T> armed) {
  static std::mutex lock;
  static auto* kept = new std::vector<std::unique_ptr<T>>;
  std::lock_guard<std::mutex> hold(lock);
  kept->push_back(std::move(armed));
  return kept->back().get();
}

}  // namespace orv::testsupport
