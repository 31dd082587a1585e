// The file-size limit of tests.
#include "testsupport/file_size_limit.h"

#include <signal.h>

#include <cstdlib>

namespace orv::testsupport {

FileSizeLimit::FileSizeLimit(std::size_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  getrlimit(RLIMIT_FSIZE, &saved_);
  rlimit small = saved_;
  small.rlim_cur = bytes;
  if (setrlimit(RLIMIT_FSIZE, &small) != 0) std::abort();  // the test would prove nothing
}

FileSizeLimit::~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

}  // namespace orv::testsupport
