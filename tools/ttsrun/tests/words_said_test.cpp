// Sentences through the whole rule program, as ttsrun runs them: each word said (none silenced, none
// split), the pronunciation text that the recognizer's phone mapper reads, and a title's baseform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "miravel/tts/program/english/english.h"
#include "miravel/tts/program/testing/stuck_words.h"
#include "tools/ttsrun/ttsrun.h"

namespace {

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

ToolRun runTtsrun(std::vector<std::string> args) {
  args.insert(args.begin(), "ttsrun");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  ToolRun r;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  r.status = ttsrunMain(static_cast<int>(argv.size()), argv.data());
  std::fflush(stdout);
  std::fflush(stderr);
  r.err = testing::internal::GetCapturedStderr();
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

// The words the --words dump lists, one string each.
std::vector<std::string> wordList(const std::string& out) {
  std::vector<std::string> words;
  std::istringstream in(wordsOf(out));
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The characters the program told its host it has read: the sum of its input position reports.
long reportedCharacters(const std::string& out) {
  static const std::regex kPosition("^input position \\+([0-9]+)$");
  std::istringstream in(out);
  long sum = 0;
  std::smatch m;
  for (std::string line; std::getline(in, line);)
    if (std::regex_match(line, m, kPosition)) sum += std::stol(m[1].str());
  return sum;
}

// Characters from a fixed generator, so that every run reads the same text.
std::string generated(std::size_t n, const char* alphabet) {
  const std::size_t size = std::strlen(alphabet);
  std::string out;
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    out += alphabet[(x >> 16) % size];
  }
  return out;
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
      // The t of listen is not said; breathe ends voiced, breath does not.
      {"Listen to me.", "listen to me", "`\\[\\.1lI\\.0sXn\\]"},
      {"Breathe in a deep breath.", "breathe in a deep breath", "`\\[\\.1briD\\].*`\\[\\.1brET\\]"},
      // The bakery's a is long, baseball's s unvoiced, grandmother's o and th those of mother.
      {"The bakery sold a baseball.", "the bakery sold a baseball", "`\\[\\.1be\\.0kx\\.0ri\\].*`\\[\\.1bes\\.2bcl\\]"},
      {"My grandmother came.", "my grandmother came", "`\\[\\.1grAnd\\.2mH\\.0DR\\]"},
      // committee on its second syllable, emergencies on theirs.
      {"The committee met.", "the committee met", "`\\[\\.0kx\\.1mI\\.0Fi\\]"},
      // (The dump gives a word by its morphs: the stem emergency, then the plural s.)
      {"There were emergencies.", "there were emergencys", "`\\[\\.0X\\.1mR\\.0JXn\\.0siz\\]"},
      // certain with a reduced last syllable; argument with the glide after its g.
      {"I am certain of the argument.", "i am certain of the argument",
       "`\\[\\.1sR\\.0\\?N\\].*`\\[\\.1ar\\.0gyx\\.0mXnt\\]"},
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

// Homographs read in the sense their sentence gives, the rarer one included: the group of the word's phones.
TEST(WordsSaidTest, HomographsTakeTheSenseTheirSentenceGives) {
  struct Case {
    const char* text;
    const char* group;  // the homograph's group in the pronunciation text
  } cases[] = {
      {"He wound the clock.", "`[.1wWnd]"},
      {"They wound their way home.", "`[.1wWnd]"},
      {"The path wound its way through the hills.", "`[.1wWnd]"},
      {"The wound healed.", "`[.1wund]"},
      {"He had a deep wound.", "`[.1wund]"},
      {"A dove sat on the roof.", "`[.1dHv]"},
      {"She saw a white dove.", "`[.1dHv]"},
      {"The white dove flew.", "`[.1dHv]"},
      {"She dove into the lake.", "`[.1dov]"},
      {"I saw him tear the letter.", "`[.1ter]"},
      {"Do not tear the paper.", "`[.1ter]"},
      {"She will tear it up.", "`[.1ter]"},
      {"A tear ran down her cheek.", "`[.1tir]"},
      {"He shed a tear.", "`[.1tir]"},
      {"Two does.", "`[.1doz]"},
      {"Three does grazed in the field.", "`[.1doz]"},
      {"The does were grazing.", "`[.1doz]"},
      {"It does.", "`[.1dHz]"},
      {"She does not know.", "`[.0dHz]"},
      {"Low Hum (Live)", "`[.1lYv]"},
      {"low hum (live)", "`[.1lYv]"},
      {"song (live version)", "`[.1lYv]"},
      {"We live here.", "`[.1lIv]"},
      // A title without its brackets: "live" after a word it cannot agree with as a verb.
      {"low hum live", "`[.1lYv]"},
      {"Morning Tone Live", "`[.1lYv]"},
      {"hey jude live", "`[.1lYv]"},
      {"stairway to heaven live", "`[.1lYv]"},
      {"Live", "`[.1lYv]"},
      {"The band played live.", "`[.1lYv]"},
      {"a live recording", "`[.1lYv]"},
      {"It is alive.", "`[.0x.1lYv]"},
      // The verb wherever a subject may stand before it, or "to", "let" or "long" (the wish).
      {"Live!", "`[.1lIv]"},
      {"Where do you live?", "`[.1lIv]"},
      {"Where does your brother live?", "`[.1lIv]"},
      {"They live here.", "`[.1lIv]"},
      {"I live.", "`[.1lIv]"},
      {"To live.", "`[.1lIv]"},
      {"We live in peace.", "`[.1lIv]"},
      {"Fish live in water.", "`[.1lIv]"},
      {"Birds live.", "`[.1lIv]"},
      {"Women live.", "`[.1lIv]"},
      {"The poor live.", "`[.1lIv]"},
      {"Let the cat live.", "`[.1lIv]"},
      {"How the other half live.", "`[.1lIv]"},
      {"Rock and roll live", "`[.1lIv]"},
      {"Long live the King!", "`[.1lIv]"},
      {"Live and let live.", "`[.1lIv] `00 `[.0xnd] `[.1lEt] `2 `[.1lIv]"},
      {"He lives.", "`[.1lIvz]"},
      {"They relive it.", "`[.2ri.1lIv]"},
      {"Outlive them.", "`[.2Wt.1lIv]"},
  };
  for (const Case& c : cases) {
    const ToolRun r = runTtsrun({"--sprout", c.text});
    EXPECT_EQ(r.status, 0) << c.text << "\n" << r.out;
    EXPECT_NE(sproutOf(r.out).find(c.group), std::string::npos) << c.text << ": " << sproutOf(r.out);
  }
}

// A stressed vowel before a voiceless stop keeps its time: the onset and the aspiration of "cat" alone outlast
// the syllable's target (k 80 ms and its aspiration 70 against a target of 117), and squeezed into the target
// the vowel would be left 3 ms. Each A of the sentence lasts at least 35 ms (the vowel's share of the target).
TEST(WordsSaidTest, AStressedVowelBeforeAVoicelessStopKeepsItsTime) {
  const ToolRun r = runTtsrun({"--chunk-dump", "The cat sat on the mat."});
  EXPECT_EQ(r.status, 0) << r.out;
  static const std::regex kVowel("^phone ([0-9]+-[0-9]+) 'A' ");
  static const std::regex kMs("^Ms ([0-9]+-[0-9]+) ([0-9]+)$");
  std::vector<std::string> vowels;
  std::map<std::string, int> ms;
  std::istringstream in(r.out);
  std::smatch m;
  for (std::string line; std::getline(in, line);) {
    if (std::regex_search(line, m, kVowel)) vowels.push_back(m[1].str());
    if (std::regex_match(line, m, kMs)) ms[m[1].str()] = std::stoi(m[2].str());
  }
  ASSERT_EQ(vowels.size(), 3u) << r.out;
  for (const std::string& span : vowels) EXPECT_GE(ms[span], 35) << "the A over " << span;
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

// Titles as the recognizer gets them: the verb "live" and the song's "(Live)", with or without its brackets,
// keep their phones.
TEST(WordsSaidTest, ATitlesBaseformKeepsEveryWord) {
  struct Case {
    const char* title;
    const char* phones;
  } cases[] = {
      {"Low Hum (Live)", " L AY V\n"},
      {"low hum (live)", " L AY V\n"},  // the player's lower-cased title: still the recording's "live"
      {"low hum live", " L AY V\n"},    // the name the player gives the recognizer, brackets dropped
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

namespace {

// Long text without a sentence end: every character is read, said and reported to the host, and nothing
// is skipped. Digit strings of any length are read digit for digit, across the pieces the reader takes
// and the sentences the limit cuts them into; a text without any blank, and a thousand nested brackets,
// are said chunk by chunk instead of being skipped.
TEST(WordsSaidTest, LongRunsAreSaidWhole) {
  static const std::map<std::string, char> kDigit = {{"zero", '0'},  {"o", '0'},     {"one", '1'},  {"two", '2'},
                                                     {"three", '3'}, {"four", '4'},  {"five", '5'}, {"six", '6'},
                                                     {"seven", '7'}, {"eight", '8'}, {"nine", '9'}};
  auto digitsSaid = [&](const std::vector<std::string>& words) {
    std::string digits;
    for (const std::string& w : words)
      if (auto it = kDigit.find(w); it != kDigit.end()) digits += it->second;
    return digits;
  };
  for (std::size_t n : {100u, 1000u, 5000u}) {
    const std::string digits = generated(n, "0123456789");
    SCOPED_TRACE(n);
    const ToolRun r = runTtsrun({"--words", digits});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(digitsSaid(wordList(r.out)), digits);
    EXPECT_EQ(wordList(r.out).size(), n);
    EXPECT_EQ(reportedCharacters(r.out), static_cast<long>(n));
  }
  // In running text, and cut at every length around the reader's and the sentence's limits.
  for (std::size_t n : {19u, 97u, 99u, 100u, 101u, 105u, 199u, 201u, 399u, 401u}) {
    const std::string digits = generated(n, "0123456789");
    const std::string text = "Call " + digits + " now, or 0" + digits + " again.";
    SCOPED_TRACE(text);
    const ToolRun r = runTtsrun({"--words", text});
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> words = wordList(r.out);
    EXPECT_EQ(digitsSaid(words), digits + "0" + digits);
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words.front(), "call");
    EXPECT_EQ(words.back(), "again");
  }

  const std::string letters = generated(100 * 1024, "abcdefghijklmnopqrstuvwxyz");
  const ToolRun noBlank = runTtsrun({"--words", letters});
  EXPECT_EQ(noBlank.status, 0) << noBlank.err;
  EXPECT_EQ(noBlank.err, "");
  // A word for each piece of 100 letters the reader takes, in order (the dump gives a word by its morphs,
  // whose ends the rules may mend, so only its start is compared).
  const std::vector<std::string> pieces = wordList(noBlank.out);
  ASSERT_EQ(pieces.size(), letters.size() / 100);
  for (std::size_t i = 0; i < pieces.size(); ++i)
    ASSERT_EQ(pieces[i].substr(0, 10), letters.substr(i * 100, 10)) << "piece " << i;
  EXPECT_EQ(reportedCharacters(noBlank.out), static_cast<long>(letters.size()));

  // Both runs of a thousand nested brackets are said by name, but for the closing ones the reader takes in one
  // 100-character piece with the word: they close it, as in "(word)". Only the first closing one of each
  // piece was said.
  struct Nested {
    std::string text;
    long closingSaid;
  } nested[] = {{std::string(1000, '(') + "word" + std::string(1000, ')') + " Then more.", 1000 - (100 - 4)},
                {std::string(1000, '(') + " word " + std::string(1000, ')') + " Then more.", 1000}};
  for (const Nested& c : nested) {
    const ToolRun r = runTtsrun({"--words", c.text});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> words = wordList(r.out);
    EXPECT_EQ(std::count(words.begin(), words.end(), "left"), 1000);
    EXPECT_EQ(std::count(words.begin(), words.end(), "right"), c.closingSaid);
    EXPECT_EQ(std::count(words.begin(), words.end(), "word"), 1);
    ASSERT_GE(words.size(), 2u);
    EXPECT_EQ(words[words.size() - 2], "then");
    EXPECT_EQ(reportedCharacters(r.out), static_cast<long>(c.text.size()));
  }
}

// The sound of such text: a text without a blank and a long digit string are written to the WAV file.
TEST(WordsSaidTest, LongRunsAreHeard) {
  for (const std::string& text : {generated(2000, "abcdefghijklmnopqrstuvwxyz"), generated(300, "0123456789")}) {
    const std::string wav = testing::TempDir() + "ttsrun_long_run.wav";
    const ToolRun r = runTtsrun({"--wav", wav, text});
    EXPECT_EQ(r.status, 0) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("wav: [^\n]*: ([0-9]+) samples at 11025 Hz"))) << r.out;
    // At least a fifth of a second for every ten characters.
    EXPECT_GE(std::stol(m[1].str()), static_cast<long>(text.size() / 10 * 11025 / 5));
    std::remove(wav.c_str());
  }
}

// A chunk stuck in a rule reaches its step budget: its text is said again spelled, and standard error
// says so; text that cannot be said even spelled is named on standard error and fails the run. The rule
// here is stuck on a word on purpose.
TEST(WordsSaidTest, AChunkStuckInARuleIsSaidSpelledOrNamed) {
  miravel::tts::installEnglishRules();
  miravel::tts::test::StuckOnWords stuck({"brown"});
  const char* text = "The brown fox. Then more.";
  const ToolRun spelled = runTtsrun({"--words", text});
  EXPECT_EQ(spelled.status, 0) << spelled.err;
  EXPECT_TRUE(
      std::regex_search(spelled.err, std::regex("^spelled \"The brown fox\\. +Then *\": step limit reached\n$")))
      << spelled.err;
  const std::vector<std::string> words = wordList(spelled.out);
  // Letter by letter (b r o w n among them), then the next sentence as words.
  const std::vector<std::string> b = {"bea", "ar"};
  EXPECT_NE(std::search(words.begin(), words.end(), b.begin(), b.end()), words.end()) << wordsOf(spelled.out);
  EXPECT_EQ(std::count(words.begin(), words.end(), "brown"), 0);
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words.back(), "more");

  // Stuck on the b's name too: the chunk cannot be said at all.
  stuck.words.push_back("bea");
  const ToolRun skipped = runTtsrun({"--words", text});
  EXPECT_EQ(skipped.status, 1);
  EXPECT_TRUE(std::regex_search(skipped.err, std::regex("^skipped \"The brown fox\\. +Then *\": step limit reached")))
      << skipped.err;
  ASSERT_FALSE(wordList(skipped.out).empty());
  EXPECT_EQ(wordList(skipped.out).back(), "more");
}

}  // namespace
