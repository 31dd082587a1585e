#include "testsupport/name_swap.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>

namespace orv::testsupport {

NameSwapper::NameSwapper(std::string name, std::string other) : name_(std::move(name)), other_(std::move(other)) {
  thread_ = std::thread([this] {
    while (!stop_.load(std::memory_order_relaxed)) {
      if (::renameat2(AT_FDCWD, name_.c_str(), AT_FDCWD, other_.c_str(), RENAME_EXCHANGE) != 0) return;
      swaps_.fetch_add(1, std::memory_order_relaxed);
    }
    // Left as made: the name holds what it held at first.
    if (swaps_.load() % 2 == 1 && ::renameat2(AT_FDCWD, name_.c_str(), AT_FDCWD, other_.c_str(), RENAME_EXCHANGE) == 0)
      swaps_.fetch_add(1);
  });
}

NameSwapper::~NameSwapper() { stop(); }

unsigned long NameSwapper::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  return swaps_.load();
}

LinkFlicker::LinkFlicker(std::string name, std::string target) : name_(std::move(name)), target_(std::move(target)) {
  thread_ = std::thread([this] {
    while (!stop_.load(std::memory_order_relaxed)) {
      if (::symlink(target_.c_str(), name_.c_str()) == 0) {
        made_.fetch_add(1, std::memory_order_relaxed);
        ::unlink(name_.c_str());
      }
    }
  });
}

LinkFlicker::~LinkFlicker() { stop(); }

unsigned long LinkFlicker::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  return made_.load();
}

PipeReleaser::PipeReleaser(std::string pipe) : pipe_(std::move(pipe)) {
  thread_ = std::thread([this] {
    while (!stop_.load(std::memory_order_relaxed)) {
      // A writer lets a waiting reader go, a reader a waiting writer.
      const int writer = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) ::close(writer);
      const int reader = ::open(pipe_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (reader >= 0) ::close(reader);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
}

PipeReleaser::~PipeReleaser() { stop(); }

void PipeReleaser::stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

}  // namespace orv::testsupport
