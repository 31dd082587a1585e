// Start and end of a command-line tool.
#include "compat/base/tool.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>

namespace orv::base {

void keepStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one: the null device takes its place.
    const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) close(null);  // cannot be: every lower one is open
  }
}

void startTool() {
  keepStandardStreams();
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

namespace {

// Why the standard output lost what was written to it: the latest flush's own cause, or a pipe whose
// reader has gone.
int lostCause(int flushError) {
  if (flushError != 0) return flushError;
  struct stat st {};
  pollfd p{1, POLLOUT, 0};
  if (fstat(1, &st) == 0 && S_ISFIFO(st.st_mode) && poll(&p, 1, 0) == 1 && (p.revents & POLLERR)) return EPIPE;
  return 0;
}

}  // namespace

int endTool(int status) {
  std::cout.flush();
  errno = 0;
  const int flushError = std::fflush(stdout) == 0 ? 0 : errno;
  if (!std::ferror(stdout) && std::cout.good() && flushError == 0) return status;
  const int cause = lostCause(flushError);
  std::fprintf(stderr, "%s: the standard output lost a part of what was written to it%s%s\n",
               program_invocation_short_name, cause ? ": " : "", cause ? std::strerror(cause) : "");
  return status == 0 ? 1 : status;
}

}  // namespace orv::base
