// A script named on the command line that cannot be read (a folder, a missing file, a named pipe nobody
// writes to), or that holds a line the program cannot take, is refused in one line with exit 2, before the
// program makes anything: no device, no root.
#include <fstream>

#include "compat/base/tool.h"
#include "start_run.h"

namespace startup {
namespace {

TEST_F(Start, AScriptThatCannotBeReadIsRefusedBeforeAnythingIsMade) {
  fs::create_directories(path("scripts"));
  const struct {
    std::string script, why;
  } scripts[] = {
      {path("scripts").string(), "names a folder, not a regular file"},
      {path("missing.txt").string(), "cannot be opened: No such file or directory"},
      {pipe("pipe.txt"), "names a named pipe, not a regular file"},
  };
  const std::string root = path("root").string();
  for (const auto& s : scripts) {
    const struct {
      std::vector<std::string> argv;
      std::string name;
    } programs[] = {
        {{MIRAVEL_BINARY, "--root", root, "--script", s.script}, "miravel"},
        {{VELODRIFT_BINARY, "--device-root", root, "--script", s.script}, "velodrift"},
        {{RANQOR_BINARY, "--device-root", root, "--script", s.script}, "ranqor"},
        {{MEDIA_HOST_BINARY, "--device-root", root, "configure", "--script", s.script}, "media-host"},
    };
    for (const auto& p : programs) {
      SCOPED_TRACE(p.name + " --script " + s.script);
      const Ended e = run(p.argv, headless(), 30);
      EXPECT_EQ(e.code, 2) << e.output;
      EXPECT_TRUE(has(e.output, p.name + ": cannot read the script: \"" + s.script + "\" " + s.why + "\n")) << e.output;
      EXPECT_FALSE(fs::exists(root)) << e.output;
      fs::remove_all(root);
    }
  }
}

// A script's `type` line whose text holds a byte that is no UTF-8 ("Caf\xE9", Latin-1) is refused with its line,
// exit 2, before anything is made: no key gives such a byte, and it was typed as "?", two such names alike.
TEST_F(Start, AScriptThatTypesBytesThatAreNoUtf8IsRefusedBeforeAnythingIsMade) {
  const std::string script = path("latin1.txt").string(), root = path("root").string();
  std::ofstream(script) << "wait 100\ntype Caf\xe9\nquit\n";
  const struct {
    std::vector<std::string> argv;
    std::string name;
  } programs[] = {
      {{MIRAVEL_BINARY, "--root", root, "--script", script}, "miravel"},
      {{VELODRIFT_BINARY, "--device-root", root, "--script", script}, "velodrift"},
      {{RANQOR_BINARY, "--device-root", root, "--script", script}, "ranqor"},
      {{MEDIA_HOST_BINARY, "--device-root", root, "configure", "--script", script}, "media-host"},
  };
  for (const auto& p : programs) {
    SCOPED_TRACE(p.name);
    const Ended e = run(p.argv, headless(), 30);
    EXPECT_EQ(e.code, 2) << e.output;
    EXPECT_TRUE(has(e.output, p.name + ": " + script + ": line 2: 'type' needs UTF-8 text: a byte of it is no UTF-8\n"))
        << e.output;
    EXPECT_FALSE(fs::exists(root)) << e.output;
    fs::remove_all(root);
  }
}

// The tools that read a file named on their command line (klatt-wav's frames, recog-gen's description)
// refuse one that is no regular file in one line, exit 1, rather than wait on a pipe nobody writes to,
// and one past the same bound (a file named by mistake) before it fills the memory.
TEST_F(Start, AToolsInputThatIsNoRegularFileOrTooLargeIsRefused) {
  fs::create_directories(path("input"));
  const std::string out = path("out.wav").string();
  const std::string large = path("large.txt").string();
  std::ofstream(large) << "# a comment\n";
  fs::resize_file(large, orv::base::kLargestNamedInput + 1);  // a hole past the comment: no disk taken
  const struct {
    std::string input, why;
  } inputs[] = {
      {path("input").string(), "names a folder, not a regular file"},
      {pipe("pipe.txt"), "names a named pipe, not a regular file"},
      {large, "holds more than " + std::to_string(orv::base::kLargestNamedInput) + " bytes"},
  };
  for (const auto& i : inputs) {
    for (const std::string& tool : {std::string(KLATT_WAV_BINARY), std::string(RECOG_GEN_BINARY)}) {
      const std::string name = fs::path(tool).filename().string();
      SCOPED_TRACE(name + " " + i.input);
      const Ended e = run({tool, i.input, out}, headless(), 30);
      EXPECT_EQ(e.code, 1) << e.output;
      EXPECT_EQ(e.output, name + ": cannot read \"" + i.input + "\" " + i.why + "\n");
      EXPECT_FALSE(fs::exists(out));
    }
  }
}

// The recognizer's tools name the file they cannot read and why: a corpus, data or a model folder that is
// missing, or a name that goes through a file.
TEST_F(Start, TheRecognizerToolsSayWhyAFileCannotBeRead) {
  const std::string corpus = path("corpus").string(), out = path("out").string();
  fs::create_directories(corpus);
  fs::create_directories(out);
  std::ofstream(corpus + "/manifest.tsv") << "file\ttext\n";
  const std::string file = write("file.txt", "");
  const struct {
    std::string place, cause;
  } places[] = {{path("missing").string(), "No such file or directory"}, {file, "Not a directory"}};
  for (const auto& p : places) {
    const struct {
      std::vector<std::string> argv;
      std::string says;
    } cases[] = {
        {{RECOG_EVAL_BINARY, p.place}, "recog-eval: " + p.place + "/manifest.tsv cannot be read: "},
        {{RECOG_EVAL_BINARY, corpus, "--data", p.place}, "recog-eval: cannot read " + p.place + "/engdata.bin: "},
        {{RECOG_TRAIN_BINARY, p.place, out}, "recog-train: " + p.place + "/lexicon.txt cannot be read: "},
        {{RECOG_TRAIN_BINARY, "--vocabulary", p.place, out}, "recog-train: cannot read " + p.place + "/engdata.bin: "},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.says);
      const Ended e = run(c.argv, headless(), 60);
      EXPECT_EQ(e.code, 1) << e.output;
      EXPECT_TRUE(has(e.output, c.says + p.cause + "\n")) << e.output;
    }
  }
  EXPECT_TRUE(fs::is_empty(out));
}

// recog-eval's lists for pocketsphinx go to a folder of their own in TMPDIR, which goes with them when the
// judge has heard them (here a stand-in for the judge's interpreter that keeps what it was given and fails,
// as the judge does without pocketsphinx); a TMPDIR where no folder can be made is told with its cause.
TEST_F(Start, RecogEvalKeepsItsListsInTmpdirAndTakesThemAway) {
  const std::string corpus = path("corpus").string();
  write("corpus/manifest.tsv",
        "file\ttext\tvoice\t-\t-\tnoise\tsplit\tkind\tcode\tfirst\tlast\tsynth\tchannel\n"
        "a.wav\thello there\tv\t-\t-\tclean\ttest\toov\t0\t0\t0\tespeak-ng\tplain\n");
  const std::string given = path("given.txt").string();
  write("bin/python3", "#!/bin/sh\necho \"$2\" > '" + given + "'\ncat \"$2\" >> '" + given + "'\nexit 1\n");
  fs::permissions(path("bin/python3"), fs::perms::owner_all);
  const char* bin = std::getenv("PATH");
  const std::string searched = "PATH=" + path("bin").string() + ":" + (bin ? bin : "/usr/bin:/bin");
  const std::string tmp = path("tmp").string();
  fs::create_directories(tmp);

  const Ended judged = run({RECOG_EVAL_BINARY, corpus, "--pocketsphinx"}, headless({"TMPDIR=" + tmp, searched}), 60);
  EXPECT_EQ(judged.code, 1) << judged.output;
  EXPECT_TRUE(has(judged.output, "recog-eval: sphinx-judge failed\n")) << judged.output;
  std::ifstream in(given);
  std::string phrases, first;
  std::getline(in, phrases);
  EXPECT_EQ(phrases.rfind(tmp + "/recog-eval-", 0), 0u) << phrases;
  std::getline(in, first);
  EXPECT_FALSE(first.empty()) << "the phrases, whole";
  EXPECT_TRUE(fs::is_empty(tmp)) << "what it made in TMPDIR stays";

  const std::string file = write("file.txt", "");
  const Ended refused = run({RECOG_EVAL_BINARY, corpus, "--pocketsphinx"}, headless({"TMPDIR=" + file, searched}), 60);
  EXPECT_EQ(refused.code, 1) << refused.output;
  EXPECT_TRUE(
      has(refused.output, "recog-eval: no temporary folder for pocketsphinx in " + file + ": Not a directory\n"))
      << refused.output;
}

}  // namespace
}  // namespace startup
