// Texts a careless or hostile user may give the speech output, through the language engine and the whole
// English rule program: each ends within a bound on the rule steps it may take (never a bound on time),
// a chunk the program cannot say is skipped with its reason in the error text, the chart stays sound,
// and the engine goes on with the next text.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "miravel/tts/engine/language_engine.h"
#include "miravel/tts/runtime/chart_text.h"

#include "chunk_letters.h"

namespace {

namespace tts = miravel::tts;
using tts::RuleProgram;

// The steps a text may take: a generous multiple of the most any character of the texts below takes
// (under 2000), and what setting a text up costs. A text stuck in a rule goes far beyond it, or ends
// with the step limit of its chunk, which no text here may reach.
constexpr std::uint64_t kStepsPerCharacter = 5000;
constexpr std::uint64_t kStepsPerText = 200'000;

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Letters from a fixed generator, so that every run reads the same text.
std::string lettersWithoutBlank(std::size_t n) {
  std::string out;
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    out += static_cast<char>('a' + (x >> 16) % 26);
  }
  return out;
}

std::string bytes(unsigned from, unsigned to) {
  std::string out;
  for (unsigned b = from; b <= to; ++b) out += static_cast<char>(b);
  return out;
}

struct Case {
  const char* name;
  std::string text;
  // Letters the program says, at least this many times: at least half of what the text holds where it
  // repeats a piece (a chunk cut at the character limit may lose a few characters at the cut, and a run
  // of punctuation is read as one), so that a text said only in part fails.
  std::string said;
  int times;
  // A reason the program gives for a chunk it skips, or null when it must say every chunk.
  const char* skipReason;
};

std::vector<Case> cases() {
  return {
      {"exclamations40", repeated("a!", 40), "exclamationpoint", 20, nullptr},
      {"exclamations400", repeated("a!", 400), "exclamationpoint", 200, nullptr},
      {"punctuation", repeated("!?.,;:\"()-", 120), "dash", 60, nullptr},
      {"digits500", repeated("7305918264", 50), "seventhreezero", 25, nullptr},
      {"noBlank100k", lettersWithoutBlank(100 * 1024), "", 0, "no sentence end within the chunk's limit"},
      {"nestedAnnotations", repeated("`[", 40) + "bIg" + repeated("]", 40) + " `v1`v2`v3`vs300`[`p99999999 x`] ok.",
       "ok", 1, nullptr},
      {"controlCharacters", repeated(bytes(1, 31) + "\x7f", 8) + " word.", "word", 1, nullptr},
      {"windows1252", repeated(bytes(0x80, 0xff), 3), "trademark", 2, nullptr},
      {"invalidUtf8", repeated("\xc3\x28\xa0\xa1\xe2\x28\xa1\xf0\x28\x8c\xbc\xf8\xa1\xa1\xa1\xa1\xc0\xaf", 15),
       "invertedexclamationpoint", 8, nullptr},
      {"title255", std::string("Song title number ") + repeated("one two three ", 17) + "end", "onetwothree", 9,
       nullptr},
      {"telephone", "1-800-555-0199", "fivefivefive", 1, nullptr},
      {"shortTelephone", "555-0199", "fivefivefive", 1, nullptr},
      // Symbols whose names empty many chart blocks, then words that look back at marks left in them.
      {"symbolNamesThenWords",
       "`\x93\x8c" + repeated("\xfe", 14) +
           "2g A!.  !\xa2\xb5"
           "C d!\x83` b\xf9"
           "0",
       "", 0, nullptr},
  };
}

int occurrences(const std::string& text, const std::string& piece) {
  int n = 0;
  for (std::size_t at = text.find(piece); !piece.empty() && at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

using miravel::tts::test::chunkLetters;

class HostileText : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    void* object = nullptr;
    ASSERT_EQ(tts::getRomObject(2, &object), 1);
    engine = static_cast<tts::LanguageEngine*>(object);
    ASSERT_EQ(engine->open(), 0);
    p().inspectChunk = [this](RuleProgram& prog) { letters += chunkLetters(prog); };
  }
  void TearDown() override {
    engine->terminate();
    EXPECT_EQ(engine->release(), 0u);
  }
  RuleProgram& p() { return *engine->program(); }

  // Adds the text and flushes it, as the synthesis thread does; answers what the error text says.
  std::string speak(const std::string& text) {
    EXPECT_EQ(engine->addText(text.c_str()), 0) << engine->lastError();
    EXPECT_EQ(engine->addAnnotation(""), 0) << engine->lastError();
    std::string errors;
    char buffer[256];
    std::int32_t n = 0;
    while (engine->errorText(buffer, sizeof buffer - 1, &n) == 0 && n > 0) errors.append(buffer, n);
    return errors;
  }

  tts::LanguageEngine* engine = nullptr;
  std::string letters;  // of every chunk the program said
};

TEST_P(HostileText, EndsWithinItsStepsAndTheNextTextIsSaid) {
  const Case& c = GetParam();
  const std::uint64_t before = p().steps;
  const std::string errors = speak(c.text);
  const std::uint64_t steps = p().steps - before;
  EXPECT_LE(steps, kStepsPerCharacter * c.text.size() + kStepsPerText);
  EXPECT_EQ(errors.find("step limit"), std::string::npos) << errors;
  if (c.skipReason) EXPECT_NE(errors.find(c.skipReason), std::string::npos) << errors;
  else EXPECT_EQ(errors, "");
  EXPECT_GE(occurrences(letters, c.said), c.times) << letters;
  EXPECT_FALSE(engine->latched());
  EXPECT_EQ(tts::chartCheckLinks(p()), "");

  letters.clear();
  EXPECT_EQ(speak("Hello world."), "");
  EXPECT_NE(letters.find("helloworld"), std::string::npos) << letters;
}

INSTANTIATE_TEST_SUITE_P(Texts, HostileText, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// A text the rules cannot close into sentences, then running words in the same text: the part it
// cannot say is skipped, and what follows is said.
TEST(HostileTextRest, WhatFollowsASkippedChunkIsSaid) {
  void* object = nullptr;
  ASSERT_EQ(tts::getRomObject(2, &object), 1);
  auto* engine = static_cast<tts::LanguageEngine*>(object);
  ASSERT_EQ(engine->open(), 0);
  std::string letters;
  engine->program()->inspectChunk = [&](RuleProgram& prog) { letters += chunkLetters(prog); };
  const std::string text = lettersWithoutBlank(1000) + ". Hello world. This is fine.";
  EXPECT_EQ(engine->addAnnotation(text.c_str()), 0);
  char buffer[512];
  std::int32_t n = 0;
  ASSERT_EQ(engine->errorText(buffer, sizeof buffer - 1, &n), 0);
  EXPECT_NE(std::string(buffer, n).find("skipped \"" + lettersWithoutBlank(40) + "\""), std::string::npos)
      << std::string(buffer, n);
  EXPECT_NE(letters.find("helloworld"), std::string::npos) << letters;
  EXPECT_NE(letters.find("thisisfine"), std::string::npos) << letters;
  engine->terminate();
  EXPECT_EQ(engine->release(), 0u);
}

}  // namespace
