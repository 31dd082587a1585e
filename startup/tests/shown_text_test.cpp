// A word the user typed or a name the environment gives (an option's value, a stray argument, a script's
// or a file's name, a home, a display) that holds control characters: the line that refuses it shows them
// escaped, so that it stays one line, whichever program or tool says it.
#include "start_run.h"

namespace startup {
namespace {

// Whether the output holds a control character (the line feeds that end its lines aside).
bool holdsControlCharacters(const std::string& output) {
  for (unsigned char c : output)
    if ((c < 0x20 && c != '\n') || c == 0x7f) return true;
  return false;
}

TEST_F(Start, WhatTheUserTypedOrNamedStaysOnTheLineThatSaysIt) {
  const std::string root = path("root").string(), script = write("s/quit.txt", "quit\n");
  const std::string home = write("home\t\x01", "a file, not a folder\n");
  const struct {
    std::vector<std::string> argv;
    std::vector<std::string> env;
    int code;
    std::string says;  // the start of the output's first line
  } cases[] = {
      {{MIRAVEL_BINARY, "--root", root, "--bogus\t\n"}, {}, 2, "miravel: unknown option '--bogus\\t\\n'\n"},
      {{VELODRIFT_BINARY, "--device-root", root, "--x\r\x01"}, {}, 2, "velodrift: unknown option '--x\\r\\x01'\n"},
      {{RANQOR_BINARY, "--device-root", root, "st\tray\n"}, {}, 2, "ranqor: unexpected argument 'st\\tray\\n'\n"},
      {{VDGEN_BINARY, "--o\x1b"}, {}, 2, "vdgen: unknown or incomplete argument '--o\\x1B'\n"},
      {{TTSRUN_BINARY, "--chunk-steps", "1\n2", "Hello."},
       {},
       2,
       "ttsrun: --chunk-steps takes a number of steps from 0 to 4611686018427387904, not \"1\\n2\"\n"},
      {{RECOG_EVAL_BINARY, path("corpus").string(), "--min-oov", "5\t0"},
       {},
       2,
       "recog-eval: --min-oov takes a percentage from 0 to 100, not \"5\\t0\"\n"},
      {{RECOG_TRAIN_BINARY, path("corpus").string(), path("out").string(), "--threads", "t\rwo"},
       {},
       2,
       "recog-train: --threads takes a whole number from 0 to 4096, not \"t\\rwo\"\n"},
      {{MIRAVEL_BINARY, "--root", root, "--script", script},
       {"ORV_FACE=win\ndow\t"},
       2,
       "miravel: ORV_FACE takes headless or window, not \"win\\ndow\\t\"\n"},
      {{MIRAVEL_BINARY, "--root", root, "--script", script},
       {"ORV_GX_KEYS=up=0x26,down=\x01"},
       2,
       "miravel: ORV_GX_KEYS takes NAME=CODE,... with NAME up, down, left, right, a, b, c or start and CODE a key "
       "code from 1 to 255 (0x hexadecimal or decimal), not \"up=0x26,down=\\x01\" (bad key map entry "
       "'down=\\x01')\n"},
      {{VELODRIFT_BINARY, "--device-root", root, "--script", "/no/such\tscript\n.txt"},
       {},
       2,
       "velodrift: cannot read the script: \"/no/such\\tscript\\n.txt\" cannot be opened: No such file or "
       "directory\n"},
      {{RANQOR_BINARY, "--script", script},
       {"HOME=" + home},
       1,
       "ranqor: the device root \"" + path("home\\t\\x01").string() + "/.local/share/ranqor\" cannot be used: \"" +
           path("home\\t\\x01").string() + "\" cannot be opened: Not a directory; name a device root in DEVICE_ROOT\n"},
      {{KLATT_WAV_BINARY, "/no/such\x01\tscript", path("out.wav").string()},
       {},
       1,
       "klatt-wav: cannot read \"/no/such\\x01\\tscript\" cannot be opened: No such file or directory\n"},
      {{RECOG_GEN_BINARY, "/no/such\x01\tdescription", path("out.bin").string()},
       {},
       1,
       "recog-gen: cannot read \"/no/such\\x01\\tdescription\" cannot be opened: No such file or directory\n"},
      {{QVI_SAY_BINARY, "Hello.", "/no/such\tfolder/\x01.wav"},
       {},
       1,
       "qvi-say: cannot write /no/such\\tfolder/\\x01.wav: cannot make a temporary file beside it: No such file or "
       "directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> env = c.env;
    env.push_back("ORV_HANDHELD_SOCKET=");
    const Ended e = run(c.argv, headless(env));
    EXPECT_EQ(e.code, c.code) << e.output;
    EXPECT_EQ(e.output.substr(0, c.says.size()), c.says) << e.output;
    EXPECT_FALSE(holdsControlCharacters(e.output)) << e.output;
    fs::remove_all(root);
  }
}

// A display whose name holds control characters, where no server answers: the one line that says so names
// it escaped.
TEST_F(Start, ADisplayNamedWithControlCharactersIsShownEscaped) {
  const std::string display = ":151\t\x01";
  if (fs::exists("/tmp/.X11-unix/X151")) GTEST_SKIP() << "a server answers on :151";
  const std::string root = path("root").string();
  orv::testsupport::ProgramRun program({binary(RANQOR_BINARY), "--device-root", root},
                                       {"DISPLAY=" + display, "WAYLAND_DISPLAY=", "ORV_HEADLESS=", "ORV_FACE=",
                                        "SDL_VIDEODRIVER=", "SDL_AUDIODRIVER=dummy", "DEVICE_ROOT="});
  ASSERT_TRUE(program.WaitFor([&] { return !program.running(); }, 60)) << program.output();
  const int status = program.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << program.output();
  EXPECT_TRUE(has(program.output(), "\nranqor: the display \":151\\t\\x01\" cannot be opened: ") ||
              program.output().rfind("ranqor: the display \":151\\t\\x01\" cannot be opened: ", 0) == 0)
      << program.output();
  EXPECT_FALSE(holdsControlCharacters(program.output())) << program.output();
}

}  // namespace
}  // namespace startup
