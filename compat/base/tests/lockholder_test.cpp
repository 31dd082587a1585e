// The holder of a flock and the process that holds a file open, found through /proc and signalled alone.
#include "compat/base/lockholder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "testsupport/temp_folder.h"

namespace {

// A child that opens `path` (and locks it, when `lock`), says so on a pipe, and waits to be ended.
pid_t holding(const std::string& path, bool lock) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || (lock && ::flock(fd, LOCK_EX) != 0)) _exit(1);
    if (::write(ready[1], "x", 1) != 1) _exit(1);
    for (;;) pause();
  }
  ::close(ready[1]);
  char said = 0;
  const bool up = ::read(ready[0], &said, 1) == 1;
  ::close(ready[0]);
  return up ? child : -1;
}

void end(pid_t child) {
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST(LockHolder, TheHolderOfAFlockIsFoundTiedToItsOwnOpenFileAndSignalledAlone) {
  const orv::testsupport::TempFolder folder("orvane-lockholder");
  const std::string path = folder.path() + "/held.lock", other = folder.path() + "/other.lock";
  for (const std::string& name : {path, other}) ::close(::open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  // The test's own descriptors of the files are opened once the children hold theirs (which they would
  // inherit otherwise).
  const auto openOf = [](const std::string& name) {
    return orv::base::FileDescriptor(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
  };
  EXPECT_FALSE(orv::base::flockHolder(openOf(path).get()));

  const pid_t locker = holding(path, true), opener = holding(other, false);
  ASSERT_GT(locker, 0);
  ASSERT_GT(opener, 0);
  const orv::base::FileDescriptor heldFile = openOf(path), unheldFile = openOf(other);
  struct stat held {
  }, unheld{};
  ASSERT_EQ(::fstat(heldFile.get(), &held), 0);
  ASSERT_EQ(::fstat(unheldFile.get(), &unheld), 0);
  const orv::base::FoundProcess holder = orv::base::flockHolder(heldFile.get());
  ASSERT_TRUE(holder);
  EXPECT_EQ(holder.here, locker);
  EXPECT_EQ(holder.own, locker);
  EXPECT_EQ(holder.user, ::geteuid());
  EXPECT_EQ(holder.space, orv::base::pidSpace());
  EXPECT_NE(holder.started, 0u);
  EXPECT_GE(holder.started, orv::base::processStart());  // the child started after this process
  EXPECT_FALSE(holder.space.empty());
  EXPECT_EQ(orv::base::signalProcess(holder, 0), 0);
  // A file held open without a lock has no holder of a lock; the process that holds it open is found by its
  // number, and no other process is taken for it.
  EXPECT_FALSE(orv::base::flockHolder(unheldFile.get()));
  EXPECT_EQ(orv::base::holderOfOpen(opener, unheld).here, opener);
  EXPECT_FALSE(orv::base::holderOfOpen(locker, unheld));
  EXPECT_FALSE(orv::base::holderOfOpen(opener, held));

  // Once it has ended, the holder found is signalled no more, whoever takes its number since.
  end(locker);
  EXPECT_EQ(orv::base::signalProcess(holder, 0), ESRCH);
  EXPECT_FALSE(orv::base::flockHolder(heldFile.get()));
  end(opener);
}

}  // namespace
