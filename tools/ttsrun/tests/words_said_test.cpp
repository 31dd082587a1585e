// Sentences through the whole rule program, as ttsrun runs them: each word said (none silenced, none
// split), the pronunciation text that the recognizer's phone mapper reads, and a title's baseform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tools/ttsrun/ttsrun.h"

namespace {

struct ToolRun {
  int status = -1;
  std::string out;
};

ToolRun runTtsrun(std::vector<std::string> args) {
  args.insert(args.begin(), "ttsrun");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  ToolRun r;
  testing::internal::CaptureStdout();
  r.status = ttsrunMain(static_cast<int>(argv.size()), argv.data());
  std::fflush(stdout);
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

// The letters of every word the --words dump lists, in order, separated by blanks.
std::string wordsOf(const std::string& out) {
  static const std::regex kWord("^word [0-9]+ \"([^\"]*)\"");
  std::istringstream in(out);
  std::string line, words;
  std::smatch m;
  while (std::getline(in, line))
    if (std::regex_search(line, m, kWord)) words += (words.empty() ? "" : " ") + m[1].str();
  return words;
}

// The pronunciation text of every chunk, joined.
std::string sproutOf(const std::string& out) {
  std::istringstream in(out);
  std::string line, text;
  while (std::getline(in, line))
    if (line.rfind("sprout: ", 0) == 0) text += line.substr(8);
  return text;
}

// The groups "`[...]" of a pronunciation text.
std::vector<std::string> groupsOf(const std::string& sprout) {
  static const std::regex kGroup("`\\[([^\\]]*)\\]");
  std::vector<std::string> groups;
  for (auto it = std::sregex_iterator(sprout.begin(), sprout.end(), kGroup); it != std::sregex_iterator(); ++it)
    groups.push_back((*it)[1].str());
  return groups;
}

// Each sentence: the words said, and what the pronunciation text must hold (a regular expression).
TEST(WordsSaidTest, EverySentenceIsSaidWordForWord) {
  struct Case {
    const char* text;
    const char* words;
    const char* sprout;
  } cases[] = {
      // "live" as a verb keeps its phones (the homograph rules look up the word itself).
      {"We live here.", "we live here", "`\\[\\.1lIv\\]"},
      {"Dr. Smith lives on Elm Dr.", "doctor smith lives on elm drive", "`\\[\\.1lIvz\\]"},
      {"They live in a house.", "they live in a house", "`\\[\\.1lIv\\]"},
      {"Low Hum (Live)", "low hum live", "`\\[\\.1lYv\\] *$"},
      // Telephone numbers: every digit a word of its own, the pauses between the groups.
      {"Call 555-1234.", "call five five five one two three four", ""},
      {"555-123-4567", "five five five one two three four five six seven", ""},
      {"(800) 555-1234", "eight hundred five five five one two three four", ""},
      {"Call 1-800-555-0199.", "call one eight hundred five five five o one nine nine", ""},
      {"555-0199", "five five five o one nine nine", ""},
      {"My number is 123-45-6789.", "my number is one two three four five six seven eight nine", ""},
      // Abbreviations that end in s.
      {"Mrs. Smith is here.", "misses smith is here", ""},
      {"Drs. Smith and Jones came.", "doctors smith and jones came", ""},
      {"It weighs 5 lbs. now.", "it weighs five pounds now", ""},
      // "news": one syllable, its vowel in it.
      {"The news is good.", "the news is good", "`\\[\\.1nuz\\]"},
      // Commands: the verb after "please" reads as a verb (stress on its second syllable), the object as a
      // noun (on its first).
      {"Please record the record.", "please record the record",
       "`\\[\\.0\\w+\\.1\\w+\\] `00 `\\[\\.0\\w+\\] `2 `\\[\\.1\\w+\\.0\\w+\\]"},
      {"He will present the present.", "he will present the present",
       "`\\[\\.0\\w+\\.1\\w+\\] `00 `\\[\\.0\\w+\\] `2 `\\[\\.1\\w+\\.0\\w+\\]"},
      {"Please close the door.", "please close the door", "`\\[\\.1kloz\\]"},
      // Two phones that make one symbol.
      {"Buy the church bell.", "buy the church bell", "`\\[\\.1bY\\].*`\\[\\.1CRC\\]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ToolRun r = runTtsrun({"--words", "--sprout", c.text});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("flush: ok\n"), std::string::npos) << r.out;
    EXPECT_EQ(wordsOf(r.out), c.words);
    const std::string sprout = sproutOf(r.out);
    // One group per word: no word lost its phones or was split by a pause.
    EXPECT_EQ(groupsOf(sprout).size(), std::count(c.words, c.words + std::strlen(c.words), ' ') + 1u) << sprout;
    EXPECT_TRUE(std::regex_search(sprout, std::regex(c.sprout))) << sprout;
  }
}

// A vowel after a vowel of the same stress shares the gap between them out between their syllables,
// which puts a node of the time axis alone inside the gap. The timing of these words once bound the
// next syllable's nodes into the time axis ahead of that node and then ran round the axis for ever;
// now each sentence is spoken to its end, every word with its phones.
TEST(WordsSaidTest, ASyllableAfterAVowelIsTimedAndSpoken) {
  struct Case {
    const char* text;
    std::size_t words;
  } cases[] = {
      {"reality", 1},
      {"The reality is here.", 4},
      {"priority", 1},
      {"Their first priority is reality.", 5},
      {"Unreality and realities.", 3},
      {"Reallocate the priorities.", 3},
      {"A cooperative coelacanth.", 3},
      {"interoperability", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string wav = testing::TempDir() + "ttsrun_hiatus.wav";
    const ToolRun r = runTtsrun({"--sprout", "--wav", wav, c.text});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("flush: ok\n"), std::string::npos) << r.out;
    EXPECT_EQ(groupsOf(sproutOf(r.out)).size(), c.words) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("wav: [^\n]*: [1-9][0-9]* samples at 11025 Hz"))) << r.out;
    std::remove(wav.c_str());
  }
}

// A chunk of 34 four-letter words (about 170 characters) is written whole; so is a long title's baseform.
TEST(WordsSaidTest, ALongChunkIsSaidAndWrittenWhole) {
  std::string text;
  const char* words[] = {"word", "talk", "bird", "fish", "home", "cold", "kind", "rain", "seat", "road"};
  for (int i = 0; i < 34; ++i) text += std::string(i ? " " : "") + words[i % 10];
  const ToolRun r = runTtsrun({"--sprout", text});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("flush: ok\n"), std::string::npos) << r.out;
  EXPECT_EQ(groupsOf(sproutOf(r.out)).size(), 34u) << r.out;

  const ToolRun b = runTtsrun({"--baseform", text});
  EXPECT_EQ(b.status, 0) << b.out;
  EXPECT_NE(b.out.find("code 0\n"), std::string::npos) << b.out;
}

// Titles as the recognizer gets them: the verb "live" and the song's "(Live)" keep their phones.
TEST(WordsSaidTest, ATitlesBaseformKeepsEveryWord) {
  struct Case {
    const char* title;
    const char* phones;
  } cases[] = {
      {"Low Hum (Live)", " L AY V\n"},
      {"We live here", " L IH V "},
      {"Buy Me", "B AY "},
  };
  for (const Case& c : cases) {
    const ToolRun r = runTtsrun({"--baseform", c.title});
    EXPECT_EQ(r.status, 0) << c.title << "\n" << r.out;
    EXPECT_NE(r.out.find(c.phones), std::string::npos) << c.title << "\n" << r.out;
  }
}

}  // namespace
