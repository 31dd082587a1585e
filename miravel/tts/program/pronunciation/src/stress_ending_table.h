// The root-ending stress rows (data/stress_endings.txt, compiled at build time) and the one matcher that
// finds the row of a table that holds for the current root.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "letter_pattern.h"
#include "miravel/tts/program/program.h"

namespace miravel::tts::pron {

enum class StressAction { fromEnd, alt, final, startFinal, french, startFrench, finalWithSecondary, fail, next };
enum class StressTest { none, origin, rootSyl, syllableCount };
enum class StressCompare { equal, unequal, below, atLeast };

// Effects and tests of a row that the code carries out.
enum : unsigned {
  kStressRow_secondary = 1,             // forceInitialSecondary := 1 before the action
  kStressRow_morph = 2,                 // the morph condition: only at the word's end or before a clitic or -s
  kStressRow_syllable = 4,              // a syllable boundary right before the ending's letters
  kStressRow_firstSyllable2 = 8,        // one vowel letter between the root's start and the ending: first syllable 2
  kStressRow_notBeforeLy = 16,          // the letters after the root are not "ly"
  kStressRow_consonantsBeforeEll = 32,  // two consonant letters (or y, consonant) before "ell": secondary
};

struct StressComparison {
  StressTest what;
  StressCompare how;
  int value;
};

struct StressRow {
  const char* table;
  int rule;
  const char* left;    // the letters before the ending, as a letter row's left context
  const char* ending;  // the root's last letters, as the letters a letter row takes
  StressAction action;
  int value;  // K and N of fromEnd and alt
  int back;
  StressComparison tests[2];
  unsigned flags;
  LetterPattern pattern;  // left and ending compiled; the ending reaches the root's end
};

// A test in code a row must also pass: the row and where its ending begins in the root's letters.
using StressRowCheck = std::function<bool(const StressRow&, int endingStart)>;

// The row of `table` that holds for `root` (the root's letters, lower case): its letters, its
// comparisons and `check`; a "next" row passes over the later rows of its rule. Null when none holds.
// `endingStart` receives the index in `root` where the row's ending begins.
const StressRow* findStressRow(RuleProgram& p, std::string_view table, const std::string& root, int& endingStart,
                               const StressRowCheck& check = {});

enum class TableResult { noRow, failed, placed };
// The row of `table` that holds for the current root carried out: its effects, then its action.
TableResult applyStressTable(RuleProgram& p, std::string_view table);

// The shared actions of the rows ending stress: Final (last syllable), the start test and French.
void stressFinal(RuleProgram& p);
void startTest(RuleProgram& p, const std::string& root);
void stressFrench(RuleProgram& p, const std::string& root);

}  // namespace miravel::tts::pron
