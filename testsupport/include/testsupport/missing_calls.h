// A file system that lacks calls, under a folder: each chosen call, on a path under the folder (or a
// descriptor of something there), fails as the file systems that lack it fail it (FUSE's: one that
// passes a folder through, the FUSE drivers of FAT and exFAT, one over the network; NFS without a lock
// manager), so that a test sees what a program does on such a file system without mounting one. The calls,
// and the error each gets unless the test names another ("link=1": EPERM):
//   rename2    renameat2 with flags: EINVAL (EEXIST when the new name is there and the call asks not to
//              replace it, as the kernel checks that before the file system is asked)
//   link       link, linkat: EPERM
//   tmpfile    an open with O_TMPFILE: EOPNOTSUPP
//   flock      flock: ENOLCK
//   chmod      chmod, fchmod, fchmodat: ENOSYS
//   chown      chown, fchown, lchown, fchownat: ENOSYS
//   fallocate  fallocate, posix_fallocate: EOPNOTSUPP
//   dirsync    fsync, fdatasync of a folder: EINVAL
//   symlink    symlink, symlinkat: ENOSYS
//   fatnames   a name made (an open that makes a file, mkdir, a rename's or a link's new name, symlink)
//              that holds a character FAT refuses (\ : * ? " < > | or a control character): ENOENT
//
// In a program a test runs: preload orv_missing_calls_preload (ORV_MISSING_CALLS_PRELOAD names it) with
// missingCallsEnvironment's entry. In a test binary: link the object library orv_test_missing_calls and
// arm with ArmedMissingCalls.
#pragma once

#include <string>
#include <vector>

namespace orv::testsupport {

struct MissingCalls {
  std::string root;   // host folder, as its real path: only calls under it fail
  std::string calls;  // the calls, by the names above, separated by commas, each with "=ERRNO" to choose its error
};

// The variable that only the module reads: "CALLS|ROOT".
inline constexpr char kMissingCallsVariable[] = "ORV_TEST_MISSING_CALLS";

inline std::vector<std::string> missingCallsEnvironment(const MissingCalls& missing) {
  return {std::string(kMissingCallsVariable) + "=" + missing.calls + "|" + missing.root};
}

// Armed in this process while it lives (one at a time; the test binary links orv_test_missing_calls).
class ArmedMissingCalls {
 public:
  explicit ArmedMissingCalls(const MissingCalls& missing);
  ~ArmedMissingCalls();
  ArmedMissingCalls(const ArmedMissingCalls&) = delete;
  ArmedMissingCalls& operator=(const ArmedMissingCalls&) = delete;

  struct State;
};

}  // namespace orv::testsupport
