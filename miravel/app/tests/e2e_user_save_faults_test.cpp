// The player's registry and lock with their calls that write failing (a full or failing disk) and the
// player killed at each: the settings are the old ones or the new ones, a failure is told, the next start is
// whole, and a lock that cannot be taken is never taken as held.
#include "testsupport/write_fault.h"
#include "user_run.h"

namespace {

namespace op = miravel::app::optionsdlg;
namespace ts = orv::testsupport;

const std::vector<std::string> kEnvironment = {"ORV_TRACE=1", "ORV_HEADLESS=1",
                                               "ORV_FACE=", "ORV_AUDIO_OUT=", "ORV_SCRIPT_CLOCK="};

}  // namespace

// A second start whose lock file cannot be opened (an I/O error at its open) while a player runs on the
// root: it is told in a box and on standard error, and the second player ends with 1 without starting;
// the first goes on.
TEST_F(UserRun, ALockFileThatCannotBeOpenedIsToldAndNeverTakenAsHeld) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  ProgramRun first(playerLines(writeScript("idle.txt", "wait 600000\n")), kEnvironment);
  ASSERT_TRUE(first.WaitForOutput("list: Alpha.mp3|Beta.mp3|Gamma.mp3\n")) << first.output();
  ts::WriteFault fault;
  fault.root = fs::canonical(root_).string();
  std::vector<std::string> line = playerLines(writeScript("quit.txt", "wait 300\nquit\n"));
  line[2] = fault.root;
  // The open of the lock file among the calls of such a start.
  const std::vector<std::string> calls = ts::writeCallsOf(MIRAVEL_WRITE_FAULT, line, kEnvironment, fault.root);
  while (fault.at < calls.size() && !has(calls[fault.at], " openat " + fault.root + "/.miravel.lock")) ++fault.at;
  ASSERT_LT(fault.at, calls.size()) << "no open of the lock file";
  ++fault.at;
  fault.error = EIO;
  const ts::FaultedRun second = ts::runWithWriteFault(MIRAVEL_WRITE_FAULT, line, kEnvironment, fault);
  ASSERT_EQ(second.calls.size(), fault.at) << "it went on after the failed open";
  EXPECT_EQ(second.exitCode(), 1) << second.output;
  const std::string told = "The player's lock file \"" + fault.root +
                           "/.miravel.lock\" cannot be used: it cannot be opened: Input/output error.";
  EXPECT_TRUE(has(second.output, "miravel: " + told)) << second.output;
  EXPECT_TRUE(has(second.output, "box: " + told)) << second.output;
  EXPECT_FALSE(has(second.output, "list: ")) << second.output;
  first.Signal(SIGINT);
  EXPECT_EQ(first.Wait(), 0) << first.output();
}

// The options' OK saves the settings: each of that save's calls that write failing in turn, and the player
// killed at each. The registry then holds the old settings or the new ones, whole; a save that failed is
// told (a box and standard error) and the player ends with 1; the next start is whole.
TEST_F(UserRun, TheOptionsSaveWithEachWriteCallFailingOrKilledKeepsTheOldOrTheNewSettings) {
  makeDevice();
  ASSERT_FALSE(HasFatalFailure());
  const std::string root = fs::canonical(root_).string();
  std::vector<std::string> start = playerLines(writeScript("start.txt", "wait 300\nquit\n"));
  start[2] = root;
  {
    ProgramRun first(start, kEnvironment);  // the settings' defaults are saved at the first start
    ASSERT_EQ(first.Wait(), 0) << first.output();
  }
  std::vector<std::string> options =
      playerLines(writeScript("options.txt", "wait 300\ncommand 32786\nwait 700\n" + tap(op::kTemplate, op::kRelease) +
                                                 tap(op::kTemplate, IDOK) + "wait 300\nanswer OK\nquit\n"));
  options[2] = root;
  const std::string before = [&] {
    std::ifstream in(root_ / ".registry", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  const std::vector<std::string> calls = ts::writeCallsOf(MIRAVEL_WRITE_FAULT, options, kEnvironment, root);
  ASSERT_FALSE(calls.empty());
  ts::WriteFault clean;
  clean.root = root;
  ts::forEachWriteFault(
      ts::writeFaultsButSizeLimit(), clean, calls, [&](const ts::WriteFault& fault, const std::string& where) {
        SCOPED_TRACE(where);
        std::ofstream(root_ / ".registry", std::ios::trunc | std::ios::binary) << before;
        const ts::FaultedRun run = ts::runWithWriteFault(MIRAVEL_WRITE_FAULT, options, kEnvironment, fault);
        orv::kernel::registryReload();
        ASSERT_EQ(orv::kernel::registryError(), "") << run.output;
        const CString mode = CSettings().ReadRegString(u"sClickRecognition");
        EXPECT_TRUE(mode == u"Hold" || mode == u"Release") << orv::base::wideToUtf8(mode.Str());
        // (The run's other writes, its lock's among them, fail in turn too: each failure that matters is told.)
        if (fault.kill) {
          EXPECT_TRUE(run.killed()) << run.output;
        } else {
          EXPECT_EQ(run.exitCode() == 1, boxesIn(run.output) > 0) << run.output;
          if (mode == u"Hold") {
            EXPECT_EQ(run.exitCode(), 1) << run.output;
          }
          if (has(calls[fault.at - 1], ".registry") && mode == u"Hold") {
            EXPECT_TRUE(has(run.output, "box: The settings could not be saved: registry file")) << run.output;
          }
        }
        ProgramRun next(start, kEnvironment);
        EXPECT_EQ(next.Wait(), 0) << next.output();
        EXPECT_TRUE(has(next.output(), "list: Alpha.mp3|Beta.mp3|Gamma.mp3\n")) << next.output();
        EXPECT_EQ(boxesIn(next.output()), 0u) << next.output();
      });
}
