// The root-ending stress rows and their matcher.
#include "stress_ending_table.h"

#include <string_view>
#include <vector>

#include "letter_pattern.h"
#include "miravel/tts/program/pronunciation/phone_syllable_procedures.h"
#include "miravel/tts/program/pronunciation/root_ending_stress.h"
#include "miravel/tts/program/pronunciation/stress_placement.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/runtime/primitives.h"
#include "stress_chart.h"

namespace miravel::tts::pron {
namespace {

#include "stress_endings.inc"

int valueOf(RuleProgram& p, StressTest what) {
  switch (what) {
    case StressTest::origin: return p.originClass.value;
    case StressTest::rootSyl: return p.rootSyllableCount.value;
    case StressTest::syllableCount: return p.syllableCount.value;
    case StressTest::none: break;
  }
  return 0;
}

// A test slot of kind none passes, so a row with fewer than two comparisons still goes through
// both calls in findStressRow.
bool holds(RuleProgram& p, const StressComparison& c) {
  if (c.what == StressTest::none) return true;
  const int v = valueOf(p, c.what);
  switch (c.how) {
    case StressCompare::equal: return v == c.value;
    case StressCompare::unequal: return v != c.value;
    case StressCompare::below: return v < c.value;
    case StressCompare::atLeast: return v >= c.value;
  }
  return false;
}

}  // namespace

// Scans the table's rows in order and returns the first that passes letters, comparisons and
// check, so earlier rows win. An unknown table name gives null, the same as no match, and
// endingStart is written only on success.
const StressRow* findStressRow(RuleProgram& p, std::string_view table, const std::string& root, int& endingStart,
                               const StressRowCheck& check) {
  const RowTable* rows = findRowTable(kTables, table);
  if (!rows) return nullptr;
  // Holds one rule number at a time, so the rows of a rule must stand together in kRows for a
  // "next" row to skip them all. No rule may be numbered -1.
  int skipRule = -1;
  for (int k = rows->first; k < rows->first + rows->count; ++k) {
    const StressRow& row = kRows[k];
    if (row.rule == skipRule) continue;
    int taken = 0;
    const int start = row.pattern.firstPosition(root, taken);
    if (start < 0) continue;
    if (!holds(p, row.tests[0]) || !holds(p, row.tests[1])) continue;
    if (check && !check(row, start)) continue;
    // Reached after the comparisons and check, so a "next" row whose flags fail in checkRow does
    // not skip its rule.
    if (row.action == StressAction::next) {
      skipRule = row.rule;
      continue;
    }
    endingStart = start;
    return &row;
  }
  return nullptr;
}

}  // namespace miravel::tts::pron

namespace miravel::tts::pron {
namespace {

void place(RuleProgram& p, StressAction how, int value, int back) {
  (how == StressAction::fromEnd ? stressFromEnd : stressFromEndAlt)(p, value, back);
}

void demoteAt(RuleProgram& p, SyncNode* n) {
  if (!n) return;
  MarkCell m = markAt(p, n);
  demoteSyllable(p, m);
}

// The morph right after the root is none, a clitic or -s.
bool morphConditionHolds(RuleProgram& p) {
  SyncNode* end = markNode(p, p.morphEndMark);
  SyncNode* wordEnd = markNode(p, p.wordEndMark);
  // A missing root end passes. Without a word end, the type of the next morph decides.
  if (!end || (wordEnd && noTokenStartsBetween(p, end, wordEnd, kStreamMorph))) return true;
  TokenNode* next = nextToken(end, kStreamMorph);
  if (!next) return true;
  const std::int32_t type = fieldOf(p, next, kMorphType);
  return type == names::value<"morph", "type", "clitic"> || type == names::value<"morph", "type", "s">;
}

// The node before letter i of the root (its end for i at the end).
SyncNode* rootLetterNode(RuleProgram& p, int i) {
  SyncNode* start = markNode(p, p.morphStartMark);
  SyncNode* end = markNode(p, p.morphEndMark);
  std::vector<TokenNode*> letters = tokensFrom(p, start, end, kStreamInp);
  if (i < 0 || i > static_cast<int>(letters.size())) return nullptr;
  // Index size() is valid and means the root's end: with five letters, 4 gives the start of the
  // last letter, 5 the end mark, and 6 null.
  return i == static_cast<int>(letters.size()) ? end : letters[static_cast<std::size_t>(i)]->start;
}

// A syllable boundary lies right before letter i: the nearest one at or before it starts the root's last
// syllable.
bool syllableBoundaryBefore(RuleProgram& p, int i) {
  SyncNode* at = nodeAtOrBefore(rootLetterNode(p, i), kStreamSyllable);
  MarkCell from = p.morphEndMark, s, e;
  if (!at || findVowelSyllable(p, from, s, e) != kProcSuccess) return false;
  return noTokenStartsBetween(p, at, markNode(p, s), kStreamSyllable);
}

// A false here sends the search on to later rows, unlike the morph flag, which applyStressTable
// tests after the row is chosen.
bool checkRow(RuleProgram& p, const StressRow& row, int endingStart) {
  if ((row.flags & kStressRow_syllable) && !syllableBoundaryBefore(p, endingStart)) return false;
  if (row.flags & kStressRow_notBeforeLy) {
    SyncNode* end = markNode(p, p.morphEndMark);
    SyncNode* wordEnd = markNode(p, p.wordEndMark);
    // rfind from position 0 is a prefix test. At the word's end the string is empty and the row
    // passes.
    if (lettersBetween(p, end, wordEnd).rfind("ly", 0) == 0) return false;
  }
  return true;
}

}  // namespace

void stressFinal(RuleProgram& p) {
  const std::string root = rootLetters(p);
  if (root.size() >= 2 && vowelLetter(root[0]) && vowelLetter(root[1])) assignVariable(p, p.forceInitialSecondary, 1);
  // Origin 3 with four syllables stresses from the end and then demotes at the end of the root's
  // first syllable, a node looked up after the placement has run.
  if (p.originClass.value == 3 && p.syllableCount.value == 4) {
    place(p, StressAction::fromEnd, 1, 0);
    demoteAt(p, syllableEndAfter(markNode(p, p.morphStartMark)));
  } else {
    place(p, StressAction::alt, 1, 0);
  }
}

// Sets the flag but never clears it. After the initial consonant letters, "bandage" has a, n, d
// and sets it; "baton" has a, t, o and does not.
void startTest(RuleProgram& p, const std::string& root) {
  std::size_t i = 0;
  while (i < root.size() && consonantLetter(root[i])) ++i;
  // The '\0' past the end is neither vowel nor consonant letter, so a short root such as "an"
  // fails the tests without reading out of range.
  auto at = [&](std::size_t k) { return k < root.size() ? root[k] : '\0'; };
  if (at(i) == 'y' || (vowelLetter(at(i)) && vowelLetter(at(i + 1))) ||
      (vowelLetter(at(i)) && consonantLetter(at(i + 1)) && consonantLetter(at(i + 2))))
    assignVariable(p, p.forceInitialSecondary, 1);
}

void stressFrench(RuleProgram& p, const std::string& root) {
  // Must come before stressFinal, which reads originClass to pick its branch for four syllables.
  assignVariable(p, p.originClass, 3);
  if (p.syllableCount.value >= 3 && root.size() >= 3 && root[0] == 'l' && (root[1] == 'a' || root[1] == 'e') &&
      !vowelLetter(root[2])) {
    place(p, StressAction::fromEnd, 1, 0);
    demoteAt(p, markNode(p, p.morphStartMark));
    return;
  }
  stressFinal(p);
}

// noRow and failed differ for stressByRootEnding: after noRow it tries a second table, after
// failed it gives up.
TableResult applyStressTable(RuleProgram& p, std::string_view table) {
  const std::string root = rootLetters(p);
  int endingStart = 0;
  const StressRow* row =
      findStressRow(p, table, root, endingStart, [&](const StressRow& r, int start) { return checkRow(p, r, start); });
  if (!row) return TableResult::noRow;
  if (row->action == StressAction::fail || ((row->flags & kStressRow_morph) && !morphConditionHolds(p)))
    return TableResult::failed;
  if (row->flags & kStressRow_secondary) assignVariable(p, p.forceInitialSecondary, 1);
  if (row->flags & kStressRow_consonantsBeforeEll) {
    const int i = endingStart;
    // The i >= 2 guard keeps both look-backs inside the root; at i = 4 they read letters 3 and 2.
    if (i >= 2 && consonantLetter(root[static_cast<std::size_t>(i - 1)]) &&
        (consonantLetter(root[static_cast<std::size_t>(i - 2)]) || root[static_cast<std::size_t>(i - 2)] == 'y'))
      assignVariable(p, p.forceInitialSecondary, 1);
  }
  if (row->flags & kStressRow_firstSyllable2) {
    // The letters before "ation": non-vowel letters, one vowel letter, then consonant letters.
    const std::string_view head =
        std::string_view(root).substr(0, static_cast<std::size_t>(endingStart > 0 ? endingStart - 1 : 0));
    const std::size_t vowel = head.find_first_of("aeiou");
    bool oneVowel = vowel != std::string_view::npos && vowel + 1 < head.size();
    // With no vowel found, vowel + 1 wraps to 0, but oneVowel is already false and stops the loop.
    // A y after the vowel also fails.
    for (std::size_t i = vowel + 1; oneVowel && i < head.size(); ++i) oneVowel = consonantLetter(head[i]);
    if (oneVowel) {
      SyncNode* start = markNode(p, p.morphStartMark);
      // Runs before the switch, so the placement works on a chart that already holds the 2.
      replaceSyllables(p, start, syllableEndAfter(start), 2);
    }
  }
  switch (row->action) {
    case StressAction::fromEnd:
    case StressAction::alt: place(p, row->action, row->value, row->back); break;
    case StressAction::final: stressFinal(p); break;
    case StressAction::startFinal:
      startTest(p, root);
      stressFinal(p);
      break;
    case StressAction::french: stressFrench(p, root); break;
    case StressAction::startFrench:
      startTest(p, root);
      stressFrench(p, root);
      break;
    case StressAction::finalWithSecondary: stressFinalWithSecondary(p); break;
    // Neither arrives here: fail returned above, and findStressRow never returns a "next" row.
    case StressAction::fail:
    case StressAction::next: return TableResult::failed;
  }
  // Means the action ran; the placement calls report no result, so a refusal by the chart would
  // not show here.
  return TableResult::placed;
}

}  // namespace miravel::tts::pron
