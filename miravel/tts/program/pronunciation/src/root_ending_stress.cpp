// The root stress rules that decide from a root's last letters, and the default rule.
#include "miravel/tts/program/pronunciation/root_ending_stress.h"

#include "miravel/tts/program/pronunciation/phone_syllable_procedures.h"
#include "miravel/tts/program/pronunciation/stress_exceptions.h"
#include "miravel/tts/program/pronunciation/stress_placement.h"
#include "stress_chart.h"
#include "stress_ending_table.h"

namespace miravel::tts {
namespace {

using namespace pron;

// Runs the root stress rules, each as a procedure that ends in kProcSuccess or kProcFailure. The
// rules that judge by an ending differ only in the table name they hand to applyStressTable, and
// they succeed only when that table places a stress. The two rules without a table end in success
// in either case. They place the primary stress first and only then test the root's last syllable
// for a secondary one.
int byTable(RuleProgram& p, std::string_view table) {
  return runProcedure(
      p, [&](RuleFrame&) { return applyStressTable(p, table) == TableResult::placed ? kProcSuccess : kProcFailure; });
}

// The root's last syllable; false without a vowel in the root.
bool lastRootSyllable(RuleProgram& p, SyncNode*& a, SyncNode*& b) {
  MarkCell from = p.morphEndMark, s, e;
  if (findVowelSyllable(p, from, s, e) != kProcSuccess) return false;
  a = markNode(p, s);
  b = markNode(p, e);
  return a && b;
}

// 2 on the root's last syllable when it takes a secondary stress.
void secondaryOnLast(RuleProgram& p) {
  SyncNode *a = nullptr, *b = nullptr;
  if (lastRootSyllable(p, a, b) && testSecondaryFinal(p) == kProcSuccess) replaceSyllables(p, a, b, 2);
}

}  // namespace

int stressByFinalLetters(RuleProgram& p) { return byTable(p, "finalLetters"); }
int stressLongRootEndings(RuleProgram& p) { return byTable(p, "longRoot"); }
int stressByOryAryEnding(RuleProgram& p) { return byTable(p, "oryAry"); }
int stressByAtiveEnding(RuleProgram& p) { return byTable(p, "ative"); }
int stressByIstPath(RuleProgram& p) { return byTable(p, "istPath"); }
int stressByGreekEnding(RuleProgram& p) { return byTable(p, "greek"); }
int stressByLatinEnding(RuleProgram& p) { return byTable(p, "latin"); }

int stressFinalWithSecondary(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    ShortCell one(1);
    stressSyllableFromEnd(p, one, one);
    secondaryOnLast(p);
    return kProcSuccess;
  });
}

int stressByDefault(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode *a = nullptr, *b = nullptr;
    // A root without a vowel has no syllable to carry stress, so the rule succeeds with nothing
    // placed.
    if (!lastRootSyllable(p, a, b)) return kProcSuccess;
    if (p.rootSyllableCount.value == 2) {
      SyncNode* start = markNode(p, p.morphStartMark);
      // In a two-syllable root the 1 goes on the syllable that starts at the root's start,
      // whatever the weight of the last one.
      MarkCell ms = markAt(p, start), mf = markAt(p, syllableEndAfter(start));
      ShortCell one(1);
      insertStressedSyllable(p, ms, mf, one);
    } else {
      MarkCell ma = markAt(p, a);
      // Here the weight of the last syllable decides the distance from the end: back is 1 if it is
      // heavy and 2 if not.
      ShortCell one(1), back(testHeavySyllable(p, ma) == kProcSuccess ? 1 : 2);
      stressSyllableFromEndAlt(p, one, back);
    }
    secondaryOnLast(p);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
