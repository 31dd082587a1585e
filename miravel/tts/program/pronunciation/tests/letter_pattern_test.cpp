// The letter matcher against the regular expressions the rows are written as: on the letters of real words
// every letter row and every root-ending stress row holds, and takes as many letters, exactly where the
// regular expression says.
#include "letter_pattern.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "letter_rule_table.h"
#include "stress_ending_table.h"

namespace miravel::tts::pron {
namespace letter_rows {
#include "letter_rules.inc"
}
namespace stress_rows {
#include "stress_endings.inc"
}
}  // namespace miravel::tts::pron

namespace miravel::tts::test {
namespace {

using pron::LetterPattern;

// The keys of the program's word lists as letter strings (letters kept, anything else "#"), every
// seventh one: a few thousand words of every shape the lists hold.
const std::vector<std::string>& words() {
  static const std::vector<std::string> out = [] {
    std::vector<std::string> w;
    std::ifstream in(ORV_KEY_LISTS);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#' || line.rfind("list ", 0) == 0 || n++ % 7 != 0) continue;
      std::string letters;
      for (char c : line)
        letters.push_back(c >= 'A' && c <= 'Z'                  ? static_cast<char>(c - 'A' + 'a')
                          : (c >= 'a' && c <= 'z') || c == '\'' ? c
                                                                : '#');
      w.push_back(letters);
    }
    return w;
  }();
  return out;
}

// What the regular expressions of a row say at a position: the left context ends right before it and
// (taken)(right) matches from it on.
struct Expected {
  std::regex left;
  std::regex body;
  bool hasLeft;

  Expected(const std::string& l, const std::string& taken, const std::string& right)
      : body("(" + taken + ")(?:" + right + ")"), hasLeft(!l.empty()) {
    if (hasLeft) left = std::regex("(?:" + l + ")$");
  }
  bool holdsAt(const std::string& before, const std::string& from, int& taken) const {
    std::smatch found;
    if (!std::regex_search(from, found, body, std::regex_constants::match_continuous)) return false;
    if (hasLeft && !std::regex_search(before, left)) return false;
    taken = static_cast<int>(found.length(1));
    return true;
  }
};

TEST(LetterPattern, EveryLetterRowHoldsWhereItsRegularExpressionDoes) {
  ASSERT_GT(words().size(), 1000u);
  int holding = 0, compared = 0;
  for (const pron::RowTable& table : pron::letter_rows::kTables) {
    // The positions the table's rows are tried at: its letter in the words (or any letter for a test
    // table), half of them with the word before as letters across the morph's start.
    std::vector<std::pair<std::string, std::string>> places;
    const std::string letter = table.name[1] == 0 ? table.name : "";
    for (std::size_t w = 0; w < words().size() && places.size() < 400; ++w) {
      const std::string& word = words()[w];
      const std::string across = w % 2 ? words()[w - 1] : "";
      for (std::size_t i = 0; i < word.size(); ++i)
        if (letter.empty() || word[i] == letter[0])
          places.emplace_back(across + "<" + word.substr(0, i), word.substr(i) + ">");
    }
    for (int k = table.first; k < table.first + table.count; ++k) {
      const pron::LetterRow& r = pron::letter_rows::kRows[k];
      const Expected expected(r.left, r.taken, r.right);
      const std::regex over(std::string("(") + r.over + ")");
      for (const auto& [before, from] : places) {
        int want = -1, got = -1;
        const bool holds = expected.holdsAt(before, from, want);
        ASSERT_EQ(r.pattern.holdsAt(before, from, got), holds)
            << table.name << " rule " << r.rule << " at " << before << "|" << from;
        if (holds) {
          EXPECT_EQ(got, want) << table.name << " rule " << r.rule << " at " << before << "|" << from;
        }
        holding += holds;
        ++compared;
        if (!r.overProgram) continue;
        // The letters the phones are written over, read without the morph's end.
        const std::string letters = from.substr(0, from.size() - 1);
        std::smatch found;
        const bool overHolds = std::regex_search(letters, found, over, std::regex_constants::match_continuous);
        int overTaken = -1;
        ASSERT_EQ(pron::patternMatchesAt(r.overProgram, letters, overTaken), overHolds) << letters;
        if (overHolds) {
          EXPECT_EQ(overTaken, found.length(1)) << letters;
        }
      }
    }
  }
  // The comparisons meet rows that hold as well as rows that do not.
  EXPECT_GT(holding, 1000);
  EXPECT_GT(compared - holding, 1000);
}

TEST(LetterPattern, EveryStressRowFindsTheEndingItsRegularExpressionFinds) {
  int found = 0, compared = 0;
  for (const pron::StressRow& r : pron::stress_rows::kRows) {
    const Expected expected(r.left, r.ending, ">");
    for (std::size_t w = 0; w < 400 && w < words().size(); ++w) {
      const std::string& root = words()[w];
      int want = -1, wantTaken = 0;
      for (std::size_t i = 0; i <= root.size() && want < 0; ++i)
        if (expected.holdsAt("<" + root.substr(0, i), root.substr(i) + ">", wantTaken)) want = static_cast<int>(i);
      int taken = 0;
      EXPECT_EQ(r.pattern.firstPosition(root, taken), want) << r.table << " rule " << r.rule << " on " << root;
      found += want >= 0;
      ++compared;
    }
  }
  EXPECT_GT(found, 100);
  EXPECT_GT(compared - found, 100);
}

TEST(LetterPattern, AlternativesAndRepeatsAreTriedInTheirWrittenOrder) {
  // Programs as the build writes them: "(b|bb)" then "b?" saved after the first group, and "C*" greedy.
  using pron::PatternOp;
  constexpr std::uint64_t kB = 1ull << 1;
  const PatternOp firstAlternative[] = {
      {0, 1, 3, pron::kPatternSplit}, {kB, 0, 0, pron::kPatternSet}, {0, 5, 0, pron::kPatternJump},
      {kB, 0, 0, pron::kPatternSet},  {kB, 0, 0, pron::kPatternSet}, {0, 0, 0, pron::kPatternSave},
      {0, 7, 8, pron::kPatternSplit}, {kB, 0, 0, pron::kPatternSet}, {0, 0, 0, pron::kPatternMatch},
  };
  int taken = -1;
  // "bb": the first alternative takes one b and the optional b the other.
  ASSERT_TRUE(pron::patternMatchesAt(firstAlternative, "bb>", taken));
  EXPECT_EQ(taken, 1);
  const PatternOp greedy[] = {
      {0, 1, 3, pron::kPatternSplit}, {kB, 0, 0, pron::kPatternSet}, {0, 0, 0, pron::kPatternJump},
      {0, 0, 0, pron::kPatternSave},  {kB, 0, 0, pron::kPatternSet}, {0, 0, 0, pron::kPatternMatch},
  };
  // "b*" then "b": the repeat gives back one b.
  ASSERT_TRUE(pron::patternMatchesAt(greedy, "bbb", taken));
  EXPECT_EQ(taken, 2);
  EXPECT_FALSE(pron::patternMatchesAt(greedy, "", taken));
}

}  // namespace
}  // namespace miravel::tts::test
