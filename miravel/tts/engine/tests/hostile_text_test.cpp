// Texts a careless or hostile user may give the speech output, through the language engine and the whole
// English rule program: each ends within a bound on the rule steps it may take (never a bound on time) and
// is said whole, the chart stays sound, and the engine goes on with the next text. A chunk the rules cannot
// say is said again spelled; one that cannot be said even so is skipped with its reason in the error text.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "miravel/tts/engine/language_engine.h"
#include "miravel/tts/program/english/english.h"
#include "miravel/tts/program/testing/stuck_words.h"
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
  // Letters the program says, at least this many times (a run of punctuation is read as one), so that a
  // text said only in part fails.
  std::string said;
  int times;
};

std::vector<Case> cases() {
  return {
      {"exclamations40", repeated("a!", 40), "exclamationpoint", 20},
      {"exclamations400", repeated("a!", 400), "exclamationpoint", 200},
      {"punctuation", repeated("!?.,;:\"()-", 120), "dash", 60},
      // Every digit by its name: the string goes on over the reader's pieces and the sentences cut from it.
      {"digits500", repeated("7305918264", 50), "seventhreezerofivenineoneeighttwosixfour", 50},
      // Every piece of 100 letters is said, the last among them.
      {"noBlank100k", lettersWithoutBlank(100 * 1024), lettersWithoutBlank(100 * 1024).substr(102300, 40), 1},
      {"nestedBrackets", repeated("(", 1000) + "word" + repeated(")", 1000) + " done.", "done", 1},
      {"nestedAnnotations", repeated("`[", 40) + "bIg" + repeated("]", 40) + " `v1`v2`v3`vs300`[`p99999999 x`] ok.",
       "ok", 1},
      {"controlCharacters", repeated(bytes(1, 31) + "\x7f", 8) + " word.", "word", 1},
      {"windows1252", repeated(bytes(0x80, 0xff), 3), "trademark", 2},
      {"invalidUtf8", repeated("\xc3\x28\xa0\xa1\xe2\x28\xa1\xf0\x28\x8c\xbc\xf8\xa1\xa1\xa1\xa1\xc0\xaf", 15),
       "invertedexclamationpoint", 8},
      {"title255", std::string("Song title number ") + repeated("one two three ", 17) + "end", "onetwothree", 9},
      {"telephone", "1-800-555-0199", "fivefivefive", 1},
      {"shortTelephone", "555-0199", "fivefivefive", 1},
      // Symbols whose names empty many chart blocks, then words that look back at marks left in them.
      {"symbolNamesThenWords",
       "`\x93\x8c" + repeated("\xfe", 14) +
           "2g A!.  !\xa2\xb5"
           "C d!\x83` b\xf9"
           "0",
       "", 0},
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
  EXPECT_EQ(errors, "");
  EXPECT_EQ(engine->skippedChunks(), 0u);
  EXPECT_GE(occurrences(letters, c.said), c.times) << letters.substr(0, 2000);
  EXPECT_FALSE(engine->latched());
  EXPECT_EQ(tts::chartCheckLinks(p()), "");

  letters.clear();
  EXPECT_EQ(speak("Hello world."), "");
  EXPECT_NE(letters.find("helloworld"), std::string::npos) << letters;
}

INSTANTIATE_TEST_SUITE_P(Texts, HostileText, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// A chunk stuck in a rule (here on purpose, on one word) reaches its step budget: it is said spelled, and
// what follows is said. Stuck on the spelled form as well, it is skipped: the error text names it and the
// engine counts it.
TEST(HostileTextRest, AChunkTheRulesCannotSayIsSpelledOrSkipped) {
  tts::installEnglishRules();
  tts::test::StuckOnWords stuck({});
  struct Case {
    std::vector<std::string> stuckOn;
    const char* text;
    const char* errors;  // the error text (a regular expression)
    std::uint64_t skipped;
    const char* said;  // letters of the chunks
  } cases[] = {
      {{"brown"},
       "The brown fox. Hello world. This is fine.",
       "^spelled \"The brown fox\\. Hello *\": step limit reached\n$",
       0,
       "teaaitchee"},
      // Only the input the failed chunk held is said again: not the sentence said before it.
      {{"brown"},
       "One two. The brown fox. Hello world. This is fine.",
       "^spelled \" ?The brown fox\\. Hello *\": step limit reached\n$",
       0,
       "teaaitchee"},
      {{"brown", "bea"},
       "The brown fox. Hello world. This is fine.",
       "^skipped \"The brown fox\\. Hello *\": step limit reached \\(spelled after: step limit reached\\)\n$",
       1,
       ""},
  };
  for (const Case& c : cases) {
    stuck.words = c.stuckOn;
    void* object = nullptr;
    ASSERT_EQ(tts::getRomObject(2, &object), 1);
    auto* engine = static_cast<tts::LanguageEngine*>(object);
    ASSERT_EQ(engine->open(), 0);
    std::string letters;
    engine->program()->inspectChunk = [&](RuleProgram& prog) { letters += chunkLetters(prog); };
    EXPECT_EQ(engine->addAnnotation(c.text), 0);
    char buffer[512];
    std::int32_t n = 0;
    ASSERT_EQ(engine->errorText(buffer, sizeof buffer - 1, &n), 0);
    EXPECT_TRUE(std::regex_search(std::string(buffer, n), std::regex(c.errors))) << std::string(buffer, n);
    EXPECT_EQ(engine->skippedChunks(), c.skipped);
    EXPECT_NE(letters.find(c.said), std::string::npos) << letters;
    EXPECT_NE(letters.find("thisisfine"), std::string::npos) << letters;
    EXPECT_FALSE(engine->latched());
    EXPECT_EQ(tts::chartCheckLinks(*engine->program()), "");
    engine->terminate();
    EXPECT_EQ(engine->release(), 0u);
  }
}

}  // namespace
