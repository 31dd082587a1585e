// The command-line tools where a terminal is less kind than usual: a reader of their output that goes
// away (`tool | head -1`), standard streams closed (`tool >&- 2>&-`), a limit on the size of a file
// (`ulimit -f`). Each tool goes on with what it makes, says what it could not write, and is never ended
// by a signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/program_run.h"

namespace {

namespace fs = std::filesystem;
using orv::testsupport::ProgramRun;

struct Tool {
  const char* name;
  std::vector<std::string> args;  // the program and its arguments; "{dir}" is the run's own folder
  const char* file;               // what it makes, in that folder ("" when its output is all it makes)
  bool writesOutput;              // it writes to standard output (a report, a listing): a part of what it makes
  bool server;                    // serves until it is told to end (handheld-sim)
};

enum class Where {
  ReaderGone,     // standard output and error go to a pipe that nobody reads any more
  OutputGone,     // standard output does; standard error is read
  StreamsClosed,  // standard output and error are closed
  FileSizeLimit,  // a file may not grow past 512 bytes
};

const char* whereName(Where w) {
  switch (w) {
    case Where::ReaderGone: return "ReaderGone";
    case Where::OutputGone: return "OutputGone";
    case Where::StreamsClosed: return "StreamsClosed";
    case Where::FileSizeLimit: return "FileSizeLimit";
  }
  return "";
}

const Tool kTools[] = {
    {"klatt_wav", {KLATT_WAV, "{dir}/script.txt", "{dir}/out.wav"}, "out.wav", false, false},
    {"ttsrun", {TTSRUN, "--phones", "--wav", "{dir}/out.wav", "hello world"}, "out.wav", true, false},
    {"qvi_say", {QVI_SAY, "hello world", "{dir}/out.wav"}, "out.wav", true, false},
    {"recog_gen", {RECOG_GEN, "--say", "next song", "{dir}/out.wav"}, "out.wav", false, false},
    {"recog_train", {RECOG_TRAIN, "--vocabulary", RECOGNIZER_DATA, "{dir}/out"}, "out/vocabs.bin", false, false},
    {"recog_eval", {RECOG_EVAL, "{dir}/corpus", "--list"}, "", true, false},
    {"vdgen", {VDGEN, "--out", "{dir}/out"}, "out/demo/badge.bmp", true, false},
    {"handheld_sim", {HANDHELD_SIM, "--folder", "{dir}/cards", "--socket", "{dir}/hh.sock"}, "", false, true},
};

void PrintTo(const Tool& tool, std::ostream* os) { *os << tool.name; }

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// A folder for one run, with what the tools read: a synthesizer script and a corpus of one utterance.
fs::path runFolder(const std::string& name) {
  const fs::path dir = fs::path(testing::TempDir()) / ("tools_environment_" + name + "_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "out");
  fs::create_directories(dir / "corpus" / "wav");
  std::ofstream(dir / "script.txt") << "default av=55 f0=1100\nframe ui=200\n";
  std::ofstream(dir / "corpus" / "manifest.tsv") << "file\ttext\tvoice\tpitch\tspeed\tnoise\tsplit\tkind\tcode\n"
                                                 << "wav/a.wav\tnext song\tm4\t42\t165\t20\ttest\tcommand\t1003\n";
  ProgramRun say({RECOG_GEN, "--say", "next song", (dir / "corpus" / "wav" / "a.wav").string()});
  EXPECT_EQ(say.Wait(), 0) << say.output();
  return dir;
}

std::vector<std::string> argsIn(const Tool& tool, const fs::path& dir) {
  std::vector<std::string> args;
  for (std::string a : tool.args) {
    const std::size_t at = a.find("{dir}");
    if (at != std::string::npos) a.replace(at, 5, dir.string());
    args.push_back(a);
  }
  return args;
}

// Runs the tool; a server is told to end (SIGTERM) once its socket is there. The wait status.
int runTool(const Tool& tool, const fs::path& dir, const std::function<void()>& inChild, std::string* said,
            int otherEnd = -1) {
  // SIGPIPE and SIGXFSZ as a shell leaves them, whatever this test's process does with them.
  ProgramRun run(argsIn(tool, dir), {}, [&] {
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    if (inChild) inChild();
  });
  if (otherEnd >= 0) close(otherEnd);
  if (tool.server) {
    run.WaitFor([&] { return fs::exists(dir / "hh.sock"); });
    run.Signal(SIGTERM);
  }
  const int status = run.Wait();
  *said = run.output();
  return status;
}

std::string describe(int status) {
  if (WIFSIGNALED(status)) return std::string("ended by ") + strsignal(WTERMSIG(status));
  return "exit " + std::to_string(WEXITSTATUS(status));
}

class ToolEnvironment : public testing::TestWithParam<std::tuple<Tool, Where>> {};

TEST_P(ToolEnvironment, GoesOnAndTellsWhatItCouldNotWrite) {
  const auto& [tool, where] = GetParam();
  if (where == Where::FileSizeLimit && !*tool.file) GTEST_SKIP() << tool.name << " writes no file";
  const fs::path dir = runFolder(std::string(tool.name) + "_" + whereName(where));

  // What the tool makes where nothing is refused.
  std::string said;
  int status = runTool(tool, dir, {}, &said);
  ASSERT_EQ(describe(status), "exit 0") << said;
  const std::string whole = *tool.file ? readFile(dir / tool.file) : "";
  ASSERT_TRUE(!*tool.file || !whole.empty());
  if (*tool.file) fs::remove(dir / tool.file);
  fs::remove(dir / "hh.sock");

  int gone[2] = {-1, -1};
  std::function<void()> inChild;
  switch (where) {
    case Where::ReaderGone:
    case Where::OutputGone:
      ASSERT_EQ(pipe(gone), 0);
      close(gone[0]);
      inChild = [&, where = where] {
        dup2(gone[1], 1);
        if (where == Where::ReaderGone) dup2(gone[1], 2);
        close(gone[1]);
      };
      break;
    case Where::StreamsClosed:
      inChild = [] {
        close(1);
        close(2);
      };
      break;
    case Where::FileSizeLimit:
      // The file of an earlier run, which a write that fails must leave as it is.
      std::ofstream(dir / tool.file) << "the file of an earlier run\n";
      inChild = [] {
        const rlimit limit{512, 512};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
      };
      break;
  }
  status = runTool(tool, dir, inChild, &said, gone[1]);

  if (where == Where::FileSizeLimit) {
    EXPECT_EQ(describe(status), "exit 1") << said;
    EXPECT_NE(said.find("File too large"), std::string::npos) << said;
    EXPECT_TRUE(readFile(dir / tool.file) == "the file of an earlier run\n")
        << "the earlier " << tool.file << " is lost";
  } else {
    // The product is whole; only what went to the gone reader is lost, and a tool whose product that
    // was says so in its exit status (and on standard error, when that is read).
    const bool lost = tool.writesOutput && where != Where::StreamsClosed;
    EXPECT_EQ(describe(status), lost ? "exit 1" : "exit 0") << said;
    if (*tool.file) {
      EXPECT_TRUE(readFile(dir / tool.file) == whole) << tool.file << " differs from a plain run's";
    }
    if (where == Where::OutputGone) {
      const std::string told = "the standard output lost a part of what was written to it: Broken pipe";
      const std::size_t at = said.find(told);
      EXPECT_EQ(at != std::string::npos, lost) << said;
      if (lost) {
        EXPECT_EQ(said.find(told, at + 1), std::string::npos) << "told more than once: " << said;
      }
    }
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Tools, ToolEnvironment,
                         testing::Combine(testing::ValuesIn(kTools),
                                          testing::Values(Where::ReaderGone, Where::OutputGone, Where::StreamsClosed,
                                                          Where::FileSizeLimit)),
                         [](const testing::TestParamInfo<std::tuple<Tool, Where>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + whereName(std::get<1>(info.param));
                         });

// qvi-say speaks through the sound output's thread: one the system refuses (the user may run no more
// threads) is told as that, and the run ends with 1, never by an abort; the file of an earlier run stays.
TEST(ToolThreads, ARefusedSoundThreadIsToldAndNothingAborts) {
  if (orv::testsupport::kUnderSanitizer) GTEST_SKIP() << "a sanitizer's runtime needs threads of its own";
  const fs::path dir = runFolder("qvi_say_threads");
  fs::permissions(dir, fs::perms::all);  // the user the run becomes writes there
  std::ofstream(dir / "out.wav") << "the file of an earlier run\n";
  fs::permissions(dir / "out.wav", fs::perms::all);  // and may replace it: a file it may not write stays as it is
  ProgramRun run({QVI_SAY, "hello world", (dir / "out.wav").string()}, {},
                 [] { orv::testsupport::BecomeUserWithThreads(orv::testsupport::FreeUid(), 1); });
  const int status = run.Wait();
  EXPECT_EQ(describe(status), "exit 1") << run.output();
  EXPECT_NE(run.output().find("cannot start the sound thread (Resource temporarily unavailable)"), std::string::npos)
      << run.output();
  EXPECT_TRUE(readFile(dir / "out.wav") == "the file of an earlier run\n") << "the earlier out.wav is lost";
  fs::remove_all(dir);
}

// recog-train aligns on threads of its own: one the system refuses leaves its share to the thread that asked,
// said once, and the data are those of a run with every thread.
TEST(ToolThreads, ATrainingThreadTheSystemRefusesLeavesItsShareToTheOthers) {
  if (orv::testsupport::kUnderSanitizer) GTEST_SKIP() << "a sanitizer's runtime needs threads of its own";
  const fs::path dir = runFolder("recog_train_threads");
  const fs::path corpus = dir / "corpus";
  std::ofstream manifest(corpus / "manifest.tsv");
  manifest << "file\ttext\tvoice\tpitch\tspeed\tnoise\tsplit\tkind\tcode\n";
  for (const std::string words : {"next song", "stop", "play"}) {
    const std::string file = "wav/" + words.substr(0, words.find(' ')) + ".wav";
    ProgramRun say({RECOG_GEN, "--say", words, (corpus / file).string()});
    ASSERT_EQ(say.Wait(), 0) << say.output();
    manifest << file << "\t" << words << "\tm4\t42\t165\t20\ttrain\tcommand\t1003\n";
  }
  manifest.close();
  std::ofstream(corpus / "lexicon.txt") << "next N EH K S TD\nsong S AO NG\nstop S T AA PD\nplay P L EY\n";
  fs::create_directories(dir / "plain");
  fs::create_directories(dir / "refused");
  fs::permissions(dir / "refused", fs::perms::all);  // the user the run becomes writes there
  auto train = [&](const char* out, const std::function<void()>& inChild) {
    ProgramRun run({RECOG_TRAIN, corpus.string(), (dir / out).string(), "--threads", "3", "--iterations", "1"}, {},
                   inChild);
    const int status = run.Wait();
    EXPECT_EQ(describe(status), "exit 0") << run.output();
    return run.output();
  };
  train("plain", {});
  const std::string said =
      train("refused", [] { orv::testsupport::BecomeUserWithThreads(orv::testsupport::FreeUid(), 1); });
  const std::string told = "cannot start a training thread (Resource temporarily unavailable)";
  const std::size_t at = said.find(told);
  EXPECT_NE(at, std::string::npos) << said;
  EXPECT_EQ(said.find(told, at + 1), std::string::npos) << "told more than once: " << said;
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir / "plain")) {
    ++files;
    EXPECT_TRUE(readFile(entry.path()) == readFile(dir / "refused" / entry.path().filename()))
        << entry.path().filename() << " differs from a run with every thread";
  }
  EXPECT_GT(files, 0u);
  fs::remove_all(dir);
}

}  // namespace
