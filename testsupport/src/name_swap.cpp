#include "testsupport/name_swap.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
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

PipeReleaser::PipeReleaser(std::string pipe, std::string feed) : pipe_(std::move(pipe)), feed_(std::move(feed)) {
  thread_ = std::thread([this] {
    // A reader gone between the open and the write makes the write fail, never end the process.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    while (!stop_.load(std::memory_order_relaxed)) {
      // A writer lets a waiting reader go, a reader a waiting writer.
      const int writer = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) {
        if (!feed_.empty()) {
          const ssize_t written = ::write(writer, feed_.data(), feed_.size());
          (void)written;  // a reader gone meanwhile takes none of it
        }
        ::close(writer);
      }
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
