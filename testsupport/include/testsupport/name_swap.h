// Names that change under a test, as a hostile neighbour changes them: code that looks at a name and
// then opens it by that name meets, sooner or later, what the name has become in between. Each runs a
// thread of its own from its making until it goes.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace orv::testsupport {

// Exchanges two host names again and again in one step each (both must be there: a file and a link, a
// file and a named pipe, a folder and a link to a folder ...).
class NameSwapper {
 public:
  NameSwapper(std::string name, std::string other);
  ~NameSwapper();
  NameSwapper(const NameSwapper&) = delete;
  NameSwapper& operator=(const NameSwapper&) = delete;
  // Stops, leaving the names as they were made (an even number of exchanges); the exchanges made.
  unsigned long stop();
  // The exchanges made so far.
  unsigned long swaps() const { return swaps_.load(); }

 private:
  std::string name_, other_;
  std::atomic<bool> stop_{false};
  std::atomic<unsigned long> swaps_{0};
  std::thread thread_;
};

// Opens the named pipe for writing and for reading over and over (without waiting), so that an open of
// it that waits for the other end is let go: a test of code that may wait on a pipe ends either way, and
// tells it by what the code did with the pipe. A reader let go reads `feed` (when given), then the end.
class PipeReleaser {
 public:
  explicit PipeReleaser(std::string pipe, std::string feed = "");
  ~PipeReleaser();
  PipeReleaser(const PipeReleaser&) = delete;
  PipeReleaser& operator=(const PipeReleaser&) = delete;
  void stop();

 private:
  std::string pipe_, feed_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace orv::testsupport
