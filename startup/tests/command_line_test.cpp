// Numbers and choices on a command line or in the environment: a value that is not what the option takes
// is refused with what it takes (exit 2), before the program or tool makes or does anything.
#include "start_run.h"

namespace startup {
namespace {

// One run to be refused: the program comes first in argv, and the expected line carries its
// closing newline, since the comparison keeps it too.
struct Refused {
  std::vector<std::string> argv;
  std::string says;  // the line that refuses it
};

TEST_F(Start, ANumberOptionGivenSomethingElseIsRefusedWithWhatItTakes) {
  // These paths are only named, not made: the loop expects the test's folder to be empty after
  // each run, so a folder prepared here would fail every case.
  const std::string root = path("root").string(), hh = path("hh").string(), sock = path("hh.sock").string();
  // The bad values differ in kind: words (garbage), digits with a tail (1st, 10M) and numbers
  // below the range (-5). A parser that stopped at the first character that is no digit would take
  // 10M as 10 and fail here.
  const Refused cases[] = {
      {{MEDIA_HOST_BINARY, "--device-root", root, "--wait", "garbage", "devices"},
       "media-host: --wait takes a number of milliseconds from 0 to 600000, not \"garbage\"\n"},
      {{MEDIA_HOST_BINARY, "--device-root", root, "--settle", "-5", "tracks"},
       "media-host: --settle takes a number of milliseconds from 0 to 600000, not \"-5\"\n"},
      {{MEDIA_HOST_BINARY, "--device-root", root, "tracks", "--storage", "1st"},
       "media-host: --storage takes a card's number from 1 to 65535, not \"1st\"\n"},
      {{MEDIA_HOST_BINARY, "--device-root", root, "convert-query", "MP3", "fast"},
       "media-host: convert-query's BITRATE takes a number of bits a second from 0 to 2147483647, not \"fast\"\n"},
      {{HANDHELD_SIM_BINARY, "--folder", hh, "--socket", sock, "--split", "half"},
       "handheld-sim: --split takes a number of bytes from 0 to 281474976710656, not \"half\"\n"},
      {{HANDHELD_SIM_BINARY, "--folder", hh, "--socket", sock, "--chunk", "-1"},
       "handheld-sim: --chunk takes a number of bytes from 0 to 281474976710656, not \"-1\"\n"},
      {{HANDHELD_SIM_BINARY, "--folder", hh, "--socket", sock, "--drop-after", "1k"},
       "handheld-sim: --drop-after takes a number of bytes from 0 to 281474976710656, not \"1k\"\n"},
      {{HANDHELD_SIM_BINARY, "--folder", hh, "--socket", sock, "--file-limit", "10M"},
       "handheld-sim: --file-limit takes a number of bytes from 0 to 281474976710656, not \"10M\"\n"},
      {{HANDHELD_SIM_BINARY, "--folder", hh, "--socket", sock, "--spoil", "Deleted:junk:two"},
       "handheld-sim: --spoil takes WORD:HOW:N with N a number of such replies from 1, not Deleted:junk:two\n"},
      {{VDGEN_BINARY, "--out", path("tree").string(), "--seed", "-1"},
       "vdgen: --seed takes a number from 0 to 4294967295, not \"-1\"\n"},
      {{TTSRUN_BINARY, "--chunk-steps", "many", "Hello."},
       "ttsrun: --chunk-steps takes a number of steps from 0 to 4611686018427387904, not \"many\"\n"},
      {{RECOG_EVAL_BINARY, path("corpus").string(), "--min-oov", "most"},
       "recog-eval: --min-oov takes a percentage from 0 to 100, not \"most\"\n"},
      {{RECOG_TRAIN_BINARY, path("corpus").string(), path("out").string(), "--threads", "two"},
       "recog-train: --threads takes a whole number from 0 to 4096, not \"two\"\n"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.says);
    const Ended e = run(c.argv, headless({"ORV_HANDHELD_SOCKET="}));
    // Code 2 tells a refused value from a device root that cannot be used, for which
    // device_root_test.cpp expects 1.
    EXPECT_EQ(e.code, 2) << e.output;
    // Only the first line is compared, so more output may follow it. With no newline at all, find
    // gives npos, adding 1 wraps to 0, and the empty result fails against the expected line.
    EXPECT_EQ(e.output.substr(0, e.output.find('\n') + 1), c.says);
    // The cases share one folder and nothing is cleared between them, so a file made by one run
    // fails the later cases as well. front() is evaluated only when the check fails, when there is
    // an entry to name.
    EXPECT_TRUE(contents(path("")).empty()) << "made: " << contents(path("")).front();
  }
}

// The choices of the environment are checked as the command line is: a program given a face, a pace, a
// clock or a trace it does not know says which and ends, having made nothing.
TEST_F(Start, AChoiceInTheEnvironmentThatIsNoneOfItsValuesIsRefused) {
  // The script is written into the test's folder, so this test can't ask for an empty folder as
  // the one above does; it checks the root alone.
  const std::string root = path("root").string(), script = write("s/quit.txt", "quit\n");
  // Each variable is a whole NAME=value entry, handed to the run as it stands. Manual differs from
  // the accepted word only in its capital, and the key map has a good first entry, so the message
  // must pick out the second.
  const struct {
    std::vector<std::string> argv;
    std::string variable, says;
  } cases[] = {
      {{MIRAVEL_BINARY, "--root", root, "--script", script},
       "ORV_FACE=windowed",
       "miravel: ORV_FACE takes headless or window, not \"windowed\"\n"},
      {{VELODRIFT_BINARY, "--device-root", root, "--script", script},
       "ORV_AUDIO_PACE=slow",
       "velodrift: ORV_AUDIO_PACE takes fast, not \"slow\"\n"},
      {{RANQOR_BINARY, "--device-root", root, "--script", script},
       "ORV_HEADLESS=yes",
       "ranqor: ORV_HEADLESS takes 0 or 1, not \"yes\"\n"},
      {{MIRAVEL_BINARY, "--root", root, "--script", script},
       "ORV_SCRIPT_CLOCK=Manual",
       "miravel: ORV_SCRIPT_CLOCK takes manual, not \"Manual\"\n"},
      {{MEDIA_HOST_BINARY, "--device-root", root, "devices"},
       "ORV_TRACE=yes",
       "media-host: ORV_TRACE takes 0 or 1, not \"yes\"\n"},
      {{MIRAVEL_BINARY, "--root", root, "--script", script},
       "ORV_GX_KEYS=up=0x26,down=fourty",
       "miravel: ORV_GX_KEYS takes NAME=CODE,... with NAME up, down, left, right, a, b, c or start and CODE a key "
       "code from 1 to 255 (0x hexadecimal or decimal), not \"up=0x26,down=fourty\" (bad key map entry "
       "'down=fourty')\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable);
    const Ended e = run(c.argv, headless({c.variable, "ORV_HANDHELD_SOCKET="}));
    EXPECT_EQ(e.code, 2) << e.output;
    EXPECT_EQ(e.output.substr(0, e.output.find('\n') + 1), c.says);
    // The root was never created by the test, so its mere existence shows that the program went on
    // past the refusal.
    EXPECT_FALSE(fs::exists(root));
    // Clears what a failed case may have left, so that the next case is judged by its own run.
    fs::remove_all(root);
  }
}

}  // namespace
}  // namespace startup
