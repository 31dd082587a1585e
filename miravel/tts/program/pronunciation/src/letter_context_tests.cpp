// The letter context tests of the letter procedures: the vowel endings, the u after a lip or velar phone,
// a phone already written ahead, and the syllabic -le / -re ending.
#include "miravel/tts/program/pronunciation/letter_context_tests.h"

#include "letter_rule_table.h"
#include "miravel/tts/program/steps.h"
#include "phone_chart.h"

namespace miravel::tts {

using namespace pron;

// Leaves the decision to the rows of the table "vowelEnding". A hit also sets that row's origin
// and stress effects, so this test can change rule variables. It is itself a row hook, so a row of
// that table must not use the vowelEnding hook, or the match would call itself without end.
int testVowelEnding(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("morph"));
    return testLetterRows(p, "vowelEnding");
  });
}

// Narrows down in three steps: the letters around the u, then the variant, then the phone already
// written before the span. Only the last step can succeed.
int testLetterUContext(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("morph"));
    const MorphLetters m(p);
    const int u = m.current;
    if (u >= m.size()) return kProcFailure;
    // The letter before may belong to an earlier morph of the word; 0 means that u is the word's
    // first letter.
    const char before = u > 0 ? m.at(u - 1) : m.across.empty() ? 0 : m.across.back();
    if (before == 'k') return kProcFailure;
    const std::string after = m.text.substr(static_cast<std::size_t>(u) + 1);
    // "ra" and "i" must be the whole rest of the morph, while "shi", "cci" and "chi" need only
    // begin it: a rest of "ra" fails here, "ran" goes on.
    if (after.empty() || after[0] == 'j' || after == "ra" || after == "i" || after.rfind("shi", 0) == 0 ||
        after.rfind("cci", 0) == 0 || after.rfind("chi", 0) == 0)
      return kProcFailure;
    if ((before == 'f' && after[0] == 'k') ||
        (u >= 3 && m.text.compare(static_cast<std::size_t>(u) - 3, 3, "fuk") == 0))
      return kProcFailure;
    if (!defaultVariant(p)) return kProcFailure;
    SyncNode* n = markNode(p, p.phoneStartMark);
    TokenNode* t = n && n->takesPart(kStreamPhone) ? tokenEndingAt(n, kStreamPhone) : nullptr;
    if (!t) return kProcFailure;
    const std::int32_t k = keyOf(p, t);
    // A k phone counts only when the letter before u is not k, since that letter was turned away
    // above.
    for (std::int32_t lip : {phone<"b">, phone<"k">, phone<"f">, phone<"h">, phone<"m">, phone<"p">})
      if (k == lip) return kProcSuccess;
    return kProcFailure;
  });
}

// Walks the sync chain from phoneStartMark to the first phone that starts within the morph.
// applyLetterRows uses it to hold back a default phone where one is already written.
int testPhoneAhead(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("morph"));
    // The first step may leave the morph boundary at the span's start; later ones stop at the next.
    for (SyncNode* n = markNode(p, p.phoneStartMark); n; n = n->chainNext) {
      if (n != markNode(p, p.phoneStartMark) && n->takesPart(kStreamMorph)) return kProcFailure;
      // The morph check comes first, so a phone that starts exactly at the next morph's boundary
      // does not count.
      if (n->takesPart(kStreamPhone) && tokenStartingAt(n, kStreamPhone)) return kProcSuccess;
    }
    return kProcFailure;
  });
}

// In "table" with the l current, i is 3 and the size 5: e is last, b is an allowed consonant and
// the a before it is a vowel, so the test succeeds. The current letter itself is not checked here;
// that is left to the caller.
int testSyllabicEnding(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("morph"));
    const MorphLetters m(p);
    const int i = m.current;
    if (i + 2 != m.size() || m.at(i + 1) != 'e') return kProcFailure;
    // For i = 0 this reads position -1, where at() gives 0; that is no consonant, so the next line
    // fails the test.
    const char c = m.at(i - 1);
    if (!m.consonant(i - 1) || c == 'h' || c == 'r' || c == 'w' || c == 'l') return kProcFailure;
    for (int k = i - 2; k >= 0; --k)
      if (m.vowel(k) || m.at(k) == 'y') {
        // When this runs as a row's hook, applyLetterRows sets phoneEndMark again from the letters
        // the row takes.
        assignMark(p, p.phoneEndMark, markAt(p, m.letters[static_cast<std::size_t>(i) + 1]->end));
        return kProcSuccess;
      }
    return kProcFailure;
  });
}

}  // namespace miravel::tts
