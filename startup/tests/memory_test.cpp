// Memory the system refuses (a limit on the address space, ulimit -v): every program and tool ends by
// itself, at any limit, either as it would have with the memory or with one line that names memory and
// status 1 (and, in a program that shows boxes, that box too, wherever the main thread was refused), never by
// an abort; what it had saved before is whole.
#include <sys/resource.h>

#include "start_run.h"

namespace startup {
namespace {

constexpr char kMemoryLine[] = ": out of memory: the system refused the memory asked for";
constexpr char kMemoryBox[] = "\": Out of memory: the system refused the memory asked for";

// A ProgramRun's `inChild`: the program's address space is limited to `kilobytes`.
std::function<void()> withAddressSpace(int kilobytes) {
  return [kilobytes] {
    const rlim_t bytes = static_cast<rlim_t>(kilobytes) << 10;
    const rlimit limit{bytes, bytes};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
  };
}

// The registry file a program left: whole (its first line and its end), or none at all.
bool registryWhole(const fs::path& root) {
  std::ifstream in(root / ".registry", std::ios::binary);
  if (!in) return !fs::exists(root / ".registry");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.rfind("orvane registry 1\n", 0) == 0 && text.size() >= 4 &&
         text.compare(text.size() - 4, 4, "end\n") == 0;
}

// Whether the loader's account of a run (the files LD_DEBUG_OUTPUT names in `account`, one a process)
// says that code of the program ran: an initialiser of an object called, or its main given control. An
// account that is not there says nothing, and so the program may have run.
bool programRan(const fs::path& account) {
  bool kept = false;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(account, error)) {
    kept = true;
    std::ifstream in(entry.path(), std::ios::binary);
    for (std::string line; std::getline(in, line);)
      if (has(line, "calling init:") || has(line, "calling preinit:") || has(line, "transferring control:"))
        return true;
  }
  return !kept;
}

class MemoryRefused : public Start {
 protected:
  struct Program {
    std::string name;
    std::vector<std::string> argv;  // ROOT stands for the device root of the run, LIMIT for its limit
    int lowest, highest;            // the limits tried, in megabytes, every `step` kilobytes
    bool boxes;                     // the program shows boxes
    int step = 2048;
  };

  // Runs the program at every limit, each run on a copy of `made` (the device root of an earlier run with
  // all the memory it asked for; none when empty). Some run must end for memory.
  void sweep(const Program& p, const fs::path& made = {}) {
    int forMemory = 0, inBox = 0;
    for (int kilobytes = p.lowest * 1024; kilobytes <= p.highest * 1024; kilobytes += p.step) {
      SCOPED_TRACE(p.name + " in " + std::to_string(kilobytes) + " kB");
      const fs::path root = path("root-" + p.name + "-" + std::to_string(kilobytes));
      if (!made.empty()) fs::copy(made, root, fs::copy_options::recursive);
      else fs::create_directories(root);
      std::vector<std::string> argv = p.argv;
      argv[0] = binary(argv[0]);
      for (std::string& a : argv) {
        if (a == "ROOT") a = root.string();
        if (const std::size_t at = a.find("LIMIT"); at != std::string::npos)
          a.replace(at, 5, std::to_string(kilobytes));
      }
      // The system's loader keeps its own account of the run (LD_DEBUG): each object whose initialiser it
      // calls, and the hand-over to the program's main, as it comes to them.
      const fs::path account = path("loader-" + p.name + "-" + std::to_string(kilobytes));
      fs::create_directories(account);
      orv::testsupport::ProgramRun program(
          argv,
          headless({"DEVICE_ROOT=" + root.string(), "LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + (account / "run").string()}),
          withAddressSpace(kilobytes));
      const int status = program.Wait();
      const std::string& out = program.output();
      // Too little for the loader itself: it could not map the program's libraries, or bind them, or set
      // up the first thread's storage (where it may fall over by a signal), and by its account it never
      // called an initialiser of any object, the program's libraries' or its own, nor its main: nothing of
      // the program ran. Any other end is the program's to answer for.
      if (!programRan(account)) {
        EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 127)) << out;
        continue;
      }
      ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << "\n"
                                     << out;
      EXPECT_FALSE(has(out, "terminate called")) << out;
      const bool memory = has(out, p.name + kMemoryLine);
      if (memory) {
        ++forMemory;
        EXPECT_EQ(WEXITSTATUS(status), 1) << out;
        // Said once, however many threads met it.
        EXPECT_EQ(out.find(p.name + kMemoryLine), out.rfind(p.name + kMemoryLine)) << out;
        inBox += has(out, kMemoryBox);
      } else if (WEXITSTATUS(status) != 0) {
        // A thread refused for want of memory, told as such (the program's own answer to it).
        EXPECT_EQ(WEXITSTATUS(status), 1) << out;
        EXPECT_TRUE(has(out, "(Cannot allocate memory)")) << out;
      }
      if (!made.empty()) {
        EXPECT_TRUE(registryWhole(root)) << out;
      }
      fs::remove_all(root);
    }
    SCOPED_TRACE(p.name);
    // The limits reach memory that the program is refused.
    EXPECT_GT(forMemory, 0);
    if (p.boxes) {
      EXPECT_GT(inBox, 0);
    }
  }

  std::string script(const std::string& name, const std::string& text) const { return write(name, text); }
};

TEST_F(MemoryRefused, ThePlayerEndsInOneLineAndItsBoxAndKeepsItsDevice) {
  if (orv::testsupport::kUnderSanitizer)
    GTEST_SKIP() << "a sanitizer's runtime maps terabytes of shadow: a limit on the address space cannot apply";
  // The device, made with all the memory the player asked for.
  const fs::path made = path("made");
  const Ended first =
      run({MIRAVEL_BINARY, "--root", made.string(), "--script", script("quit.txt", "wait 500\nquit\n")}, headless());
  ASSERT_TRUE(first.exited && first.code == 0) << first.output;
  fs::remove(made / ".miravel.lock");
  const std::string steps = script("play.txt", "wait 1500\nkey RIGHT\nwait 500\nanswer OK\nwait 500\nquit\n");
  sweep({"miravel", {MIRAVEL_BINARY, "--root", "ROOT", "--script", steps}, 14, 48, true}, made);
}

TEST_F(MemoryRefused, TheGamesEndInOneLineAndTheirBox) {
  if (orv::testsupport::kUnderSanitizer)
    GTEST_SKIP() << "a sanitizer's runtime maps terabytes of shadow: a limit on the address space cannot apply";
  const std::string steps = script("play.txt", "wait 1500\nanswer OK\nwait 500\nanswer OK\nwait 500\nquit\n");
  // ranqor's surfaces, and velodrift's race (its track's models, their groups and pages).
  sweep({"ranqor", {RANQOR_BINARY, "--device-root", "ROOT", "--script", steps}, 8, 40, true});
  sweep({"velodrift",
         {VELODRIFT_BINARY, "--device-root", "ROOT", "--script", steps, "ARG:goNow/0,0,0,1,Alice"},
         10,
         40,
         true});
}

TEST_F(MemoryRefused, TheToolsEndInOneLine) {
  if (orv::testsupport::kUnderSanitizer)
    GTEST_SKIP() << "a sanitizer's runtime maps terabytes of shadow: a limit on the address space cannot apply";
  // media-host converting and writing a track to a handheld, the speech output's client and klatt-wav.
  const fs::path cards = path("handheld");
  fs::create_directories(cards);
  const std::string socket = path("hh.sock").string();
  orv::testsupport::ProgramRun handheld({binary(HANDHELD_SIM_BINARY), "--folder", cards.string(), "--socket", socket});
  ASSERT_TRUE(handheld.WaitForOutput("listening on")) << handheld.output();
  const std::string wav = path("tone.wav").string();
  const std::string track = write("tone.txt", "segment AV 0 2000 60\n");
  const Ended tone = run({KLATT_WAV_BINARY, track, wav});
  ASSERT_TRUE(fs::exists(wav)) << tone.output;
  sweep({"media-host", {MEDIA_HOST_BINARY, "--socket", socket, "write", wav, "--title", "Tone LIMIT"}, 8, 24, false});
  // Between what the system's loader needs and what the speech takes lie about 2 MB: tried every 256 kB.
  sweep({"qvi-say", {QVI_SAY_BINARY, "Hello there, how are you?", path("said.wav").string()}, 10, 20, false, 256});
  // klatt-wav making five minutes of sound in memory before it saves them (a stream that is refused memory
  // only marks itself bad).
  const std::string minutes = write("minutes.txt", "segment AV 0 300000 60\n");
  sweep({"klatt-wav", {KLATT_WAV_BINARY, minutes, path("minutes.wav").string()}, 8, 34, false});
}

}  // namespace
}  // namespace startup
