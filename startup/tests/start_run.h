// What the start-up tests share: a program of this build run with a command line and an environment,
// how it ended and what it said, and a fresh folder for each test.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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

}  // namespace startup
