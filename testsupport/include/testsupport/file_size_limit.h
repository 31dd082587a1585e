// A limit on the size of the files a test writes, standing in for a disk that fills up partway.
#pragma once

#include <sys/resource.h>

#include <cstddef>

namespace orv::testsupport {

// While one lives, a write that would take a file past `bytes` fails (EFBIG) instead of ending the
// process with SIGXFSZ; the old limit comes back when it goes.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(std::size_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
};

}  // namespace orv::testsupport
