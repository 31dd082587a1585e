// A bad place in one file, as a failing disk, a bad block or a pulled USB stick gives it: every read of the
// file that reaches byte `offset` fails with a chosen error (a read that begins before it first returns the
// bytes before it, as a disk does). The calls: read, pread, pread64, readv, preadv, preadv64 on a
// descriptor of the file, and the reads of a stream fopen opens on it (a stream of the C library would read
// inside it, out of reach). The file is known by its device and inode, so a link to it or a rename of it
// leads to the same bad place.
//
// In a program a test runs: preload orv_read_fault_preload (ORV_READ_FAULT_PRELOAD names it) with
// readFaultEnvironment's entries. In a test binary: link the object library orv_test_read_fault and arm with
// ArmedReadFault.
#pragma once

#include <errno.h>

#include <string>
#include <vector>

namespace orv::testsupport {

struct ReadFault {
  std::string file;               // host file whose reads fail from `offset` on
  unsigned long long offset = 0;  // the first byte that cannot be read
  int error = EIO;                // what a read that reaches it fails with
};

// The variable that only the preloaded module reads: "OFFSET|ERROR|FILE" (the file last, whatever it holds).
inline constexpr char kReadFaultVariable[] = "ORV_TEST_READ_FAULT";

inline std::vector<std::string> readFaultEnvironment(const ReadFault& fault) {
  return {std::string(kReadFaultVariable) + "=" + std::to_string(fault.offset) + "|" + std::to_string(fault.error) +
          "|" + fault.file};
}

// Armed in this process while it lives (one at a time; the test binary links orv_test_read_fault).
class ArmedReadFault {
 public:
  explicit ArmedReadFault(ReadFault fault);
  ~ArmedReadFault();
  ArmedReadFault(const ArmedReadFault&) = delete;
  ArmedReadFault& operator=(const ArmedReadFault&) = delete;
  // The reads that failed so far.
  unsigned long failed() const;

  struct State;

 private:
  State* state_;
};

}  // namespace orv::testsupport
