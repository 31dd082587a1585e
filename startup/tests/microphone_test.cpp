// A microphone that never answers: a named pipe nobody writes to, named by ORV_AUDIO_IN or by a script's
// mic line, is refused in one line rather than opened, so the player shows and one SIGTERM ends it.
#include <csignal>

#include "start_run.h"

namespace startup {
namespace {

TEST_F(Start, AMicrophoneThatIsNoRegularFileIsRefusedAndNothingWaitsForIt) {
  const std::string root = path("root").string(), fifo = pipe("mic.wav");
  {
    SCOPED_TRACE("ORV_AUDIO_IN");
    orv::testsupport::ProgramRun player(
        {binary(MIRAVEL_BINARY), "--root", root, "--script", write("idle.txt", "wait 600000\n")},
        headless({"ORV_AUDIO_IN=" + fifo, "ORV_TRACE=1", "ORV_SCRIPT_CLOCK="}));
    ASSERT_TRUE(player.WaitForOutput("\nlist: ", 120)) << player.output();  // the player shows
    player.Signal(SIGTERM);
    const int status = player.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << player.output();
    EXPECT_TRUE(
        has(player.output(), "wave: microphone: " + fifo + ": a named pipe, not a regular file; recording silence\n"))
        << player.output();
  }
  {
    SCOPED_TRACE("mic");
    const std::string script = write("mic.txt", "wait 500\nmic " + fifo + "\nwait 500\nquit\n");
    const Ended e = run({MIRAVEL_BINARY, "--root", root, "--script", script}, headless(), 60);
    EXPECT_EQ(e.code, 2) << e.output;
    EXPECT_TRUE(has(e.output, "script error: " + script + ":2: " + fifo + ": a named pipe, not a regular file\n"))
        << e.output;
  }
}

}  // namespace
}  // namespace startup
