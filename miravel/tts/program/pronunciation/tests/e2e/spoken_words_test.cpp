// Common words as the whole program says them: each sentence through the real ttsrun tool, its
// pronunciation text (syllables with their stress, then phones) compared with what a listener expects.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "testsupport/program_run.h"

namespace {

// The pronunciation text that ttsrun prints for one sentence, with the phone pairs that the text may
// write as two symbols (t S, d Z, a y, a w, c y) written as the one symbol each stands for, so that the
// table below reads the same either way.
std::string sproutOf(const std::string& sentence) {
  orv::testsupport::ProgramRun run({TTSRUN_BINARY, "--sprout", sentence});
  const int status = run.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run.output();
  const std::string& out = run.output();
  const std::size_t at = out.find("sprout: ");
  if (at == std::string::npos) return "(no pronunciation text)\n" + out;
  std::string text = out.substr(at + 8, out.find('\n', at) - at - 8);
  for (auto [pair, one] : {std::pair{"tS", "C"}, {"dZ", "J"}, {"ay", "Y"}, {"aw", "W"}, {"cy", "O"}}) {
    std::size_t i = 0;
    while ((i = text.find(pair, i)) != std::string::npos) text.replace(i, 2, one);
  }
  return text;
}

struct Case {
  const char* sentence;
  const char* sprout;  // "`[" a word "]": ".1" main stress, ".2" secondary, ".0" none, then its phones
};

TEST(SpokenWords, CommonWordsHaveTheirSyllablesAndStress) {
  const Case cases[] = {
      // -tion, -tient: the t's sh takes the i (two syllables, not three).
      {"The nation asked a question about the patient.",
       " `00 `[.0DX] `[.1ne.0Sxn] `[.1Askt] `00 `[.0x] `[.1kwEs.0Cxn] `0 `[.0x.1bWt] `00 `[.0DX] `2 "
       "`[.1pe.0Sxnt]. "},
      // "ew" as in few, new, knew, crew.
      {"The new crew knew a few of them.",
       " `00 `[.0DX] `[.1nu] `[.1kru] `[.1nu] `00 `[.0x] `2 `[.1fyu] `00 `[.0xv] `00 `[.1Dxm]. "},
      // "ie" of one syllable.
      {"A piece of the field.", " `00 `[.0x] `[.1pis] `00 `[.0xv] `00 `[.0DX] `2 `[.1fild]. "},
      // photograph with its long o; company on its first syllable.
      {"A photograph of the company.", " `00 `[.0x] `[.1fo.0Fx.2grAf] `00 `[.0xv] `00 `[.0DX] `2 `[.1kHm.0px.0ni]. "},
      // The default stress: the first of three syllables when the second is light.
      {"The history of the president is possible.",
       " `00 `[.0DX] `[.1hI.0stx.0ri] `00 `[.0xv] `00 `[.0DX] `[.1prE.0zX.0FXnt] `00 `[.0Xz] `2 "
       "`[.1pa.0sX.0bxl]. "},
      // invalid by the word after it; August by its letter case.
      {"An invalid password for an invalid child.",
       " `00 `[.0xn] `[.2In.1vAl.0Xd] `[.1pAs.2wRd] `00 `[.0fR] `00 `[.0xn] `[.1In.0vx.0lXd] `2 `[.1CYld]. "},
      {"In August he was august.", " `00 `[.0Xn] `[.1c.0gXst] `00 `[.0hi] `00 `[.0wxz] `2 `[.0x.1gHst]. "},
      // Words of the exception lists that the pronouncing dictionary does not have, written by hand.
      {"A siesta under a valise.", " `00 `[.0x] `[.0si.1E.0stx] `0 `[.1Hn.0dR] `00 `[.0x] `2 `[.0vx.1lis]. "},
  };
  for (const Case& c : cases) EXPECT_EQ(sproutOf(c.sentence), c.sprout) << c.sentence;
}

}  // namespace
