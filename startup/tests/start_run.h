// What the start-up tests share: a program of this build run with a command line and an environment,
// how it ended and what it said, and a fresh folder for each test.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/program_run.h"
#include "testsupport/temp_folder.h"

namespace startup {

namespace fs = std::filesystem;

// A program binary of the build. ORV_TEST_BUILD_DIR names another build tree to take it from (the
// same tests run against an earlier build's programs).
inline std::string binary(const std::string& path) {
  const char* other = std::getenv("ORV_TEST_BUILD_DIR");
  const std::string own = ORV_BUILD_DIR;
  if (!other || !*other || path.rfind(own, 0) != 0) return path;
  return other + path.substr(own.size());
}

struct Ended {
  bool exited = false;  // it ended by itself (not killed)
  int code = -1;        // its exit status when it did
  std::string output;   // standard output and error together
};

// Runs argv[0] (a binary of the build) with the environment entries added ("NAME=" removes one), and
// waits for its end; one that hangs is killed (a safety net, not a measure of speed). `inChild` runs in
// the program's process just before it starts (another user, a umask).
inline Ended run(std::vector<std::string> argv, const std::vector<std::string>& env = {}, int seconds = 120,
                 const std::function<void()>& inChild = {}) {
  argv[0] = binary(argv[0]);
  orv::testsupport::ProgramRun program(argv, env, inChild);
  const int status = program.Wait(seconds);
  Ended e;
  e.exited = WIFEXITED(status);
  e.code = e.exited ? WEXITSTATUS(status) : -1;
  e.output = program.output();
  return e;
}

inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Everything under a folder, as paths below it (empty for a folder that holds nothing or is missing).
inline std::vector<std::string> contents(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error))
    found.push_back(fs::relative(it->path(), folder).string());
  return found;
}

// The environment of a headless run with no root chosen: the default root comes from HOME (or what
// the entries given set, in place of these).
inline std::vector<std::string> headless(const std::vector<std::string>& more = {}) {
  std::vector<std::string> env = more;
  for (const std::string entry : {"ORV_HEADLESS=1", "ORV_FACE=", "DEVICE_ROOT=", "XDG_DATA_HOME=", "ORV_AUDIO_IN=",
                                  "ORV_AUDIO_OUT=", "ORV_TRACE="}) {
    bool given = false;
    for (const std::string& m : more) given = given || m.rfind(entry.substr(0, entry.find('=') + 1), 0) == 0;
    if (!given) env.push_back(entry);
  }
  return env;
}

class Start : public testing::Test {
 protected:
  fs::path path(const std::string& name) const { return fs::path(folder_.path()) / name; }
  // Writes a file under the test's folder and answers its path.
  std::string write(const std::string& name, const std::string& text) const {
    const fs::path p = path(name);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  // A named pipe under the test's folder that nobody writes to.
  std::string pipe(const std::string& name) const {
    const fs::path p = path(name);
    EXPECT_EQ(::mkfifo(p.c_str(), 0644), 0);
    return p.string();
  }

  orv::testsupport::TempFolder folder_{"orvane-startup"};
};

inline std::string contentsOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether the system lists a flock held (not waited for) on the file or folder at `path`: read only, so
// that the test itself never holds a lock a program could take for another's.
inline bool lockListed(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  std::ifstream locks("/proc/locks");
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  for (std::string line; std::getline(locks, line);)
    if (line.find(" FLOCK ") != std::string::npos && line.find("->") == std::string::npos &&
        line.find(inode) != std::string::npos)
      return true;
  return false;
}

// A device root a family shares: a folder of root's of their group with the set-group-ID bit (2775), and
// two users, each with the group as a supplementary one and a umask of 002. Needs root.
class SharedRoot : public Start {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the programs as two users of one group";
    fs::permissions(folder_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    freshRoot();
  }
  // The shared root, new and empty.
  void freshRoot() const {
    fs::remove_all(root_);
    fs::create_directory(root_);
    ASSERT_EQ(::chown(root_.c_str(), 0, group_), 0);
    ASSERT_EQ(::chmod(root_.c_str(), 02775), 0);
  }
  // The environment of a headless run on the shared root, with the entries given.
  std::vector<std::string> onRoot(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> env = {"DEVICE_ROOT=" + root_.string(), "HOME=" + root_.string(), "PATH=/nonexistent"};
    env.insert(env.end(), more.begin(), more.end());
    return headless(env);
  }
  // Runs `argv` (a binary of the build) as `user` on the shared root, headless, with the environment
  // entries given; its end.
  Ended as(uid_t user, const std::vector<std::string>& argv, const std::vector<std::string>& more = {}) const {
    return run(argv, onRoot(more), 300, orv::testsupport::AsGroupMember(user, group_, 002));
  }
  // Starts `argv` so, for a test that waits for it.
  std::unique_ptr<orv::testsupport::ProgramRun> starting(uid_t user, std::vector<std::string> argv,
                                                         const std::vector<std::string>& more = {}) const {
    argv[0] = binary(argv[0]);
    return std::make_unique<orv::testsupport::ProgramRun>(argv, onRoot(more),
                                                          orv::testsupport::AsGroupMember(user, group_, 002));
  }

  const uid_t a_ = orv::testsupport::FreeUid(), b_ = orv::testsupport::FreeUid();
  const gid_t group_ = orv::testsupport::FreeUid();  // a group nobody else is in
  const fs::path root_ = path("family");
};

}  // namespace startup
