// The one line that says how far a build of one target has come (scripts/build-progress), fed ninja's
// lines as a build writes them: a new line at every tenth of the steps in a log, the line written again
// in place on a terminal, nothing when there is nothing to build; every line of the build in the log.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/program_run.h"
#include "testsupport/temp_folder.h"

namespace {

struct Shown {
  std::string out;  // what the user sees
  std::string log;  // what the log file holds
  int code = -1;
};

class BuildProgress : public testing::Test {
 protected:
  Shown run(const std::string& ninja, const std::string& flag = "") {
    const std::string in = folder_.path() + "/ninja.txt", log = folder_.path() + "/setup-only.log";
    std::ofstream(in, std::ios::binary) << ninja;
    std::ofstream(log, std::ios::trunc).close();
    orv::testsupport::ProgramRun program(
        {"/bin/sh", "-c", "exec \"$0\" miravel \"$1\" $2 < \"$3\"", BUILD_PROGRESS, log, flag, in});
    const int status = program.Wait();
    std::ifstream kept(log, std::ios::binary);
    std::stringstream text;
    text << kept.rdbuf();
    return {program.output(), text.str(), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  }
  // A build of `steps` steps as ninja writes it, after CMake's check of its globbed folders, with a
  // compiler's warning in the middle.
  static std::string build(int steps) {
    std::string lines = "[0/2] Re-checking globbed directories...\n";
    for (int k = 1; k <= steps; ++k) {
      lines += "[" + std::to_string(k) + "/" + std::to_string(steps) + "] Building CXX object step" +
               std::to_string(k) + ".o\n";
      if (k == steps / 2) lines += "warning: something said by the compiler\n";
    }
    return lines;
  }

  orv::testsupport::TempFolder folder_{"build-progress"};
};

TEST_F(BuildProgress, ALogGetsANewLineAtEveryTenthOfTheSteps) {
  const Shown shown = run(build(400));
  EXPECT_EQ(shown.code, 0);
  std::string expected = "setup: building miravel and what it needs (400 steps; a first build takes minutes) ...\n";
  for (int k = 40; k <= 400; k += 40) expected += "setup: building miravel: " + std::to_string(k) + " of 400 steps\n";
  EXPECT_EQ(shown.out, expected);
  EXPECT_EQ(shown.log, build(400));
}

TEST_F(BuildProgress, ATerminalSeesOneLineWrittenAgainAtEveryStep) {
  const Shown shown = run(build(12), "--in-place");
  EXPECT_EQ(shown.code, 0);
  std::string expected;
  for (int k = 1; k <= 12; ++k)
    expected += "\rsetup: building miravel and what it needs: " + std::to_string(k) + " of 12 steps\033[K";
  EXPECT_EQ(shown.out, expected + "\n");
  EXPECT_EQ(shown.log, build(12));
}

TEST_F(BuildProgress, NothingToBuildSaysNothingAndCMakeRunningAgainStartsTheCountAfresh) {
  for (const char* flag : {"", "--in-place"}) {
    SCOPED_TRACE(flag);
    Shown shown = run("[0/2] Re-checking globbed directories...\nninja: no work to do.\n", flag);
    EXPECT_EQ(shown.out, "");
    EXPECT_EQ(shown.log, "[0/2] Re-checking globbed directories...\nninja: no work to do.\n");
  }
  const Shown shown =
      run("[0/1] Re-running CMake...\n-- Configuring done\n[1/2] Building CXX object a.o\n"
          "[2/2] Linking CXX executable miravel\n");
  EXPECT_EQ(shown.out,
            "setup: building miravel and what it needs (2 steps; a first build takes minutes) ...\n"
            "setup: building miravel: 1 of 2 steps\nsetup: building miravel: 2 of 2 steps\n");
}

}  // namespace
