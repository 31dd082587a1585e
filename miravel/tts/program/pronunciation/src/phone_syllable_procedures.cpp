// The shared phone and syllable procedures: deletions, syllables around vowels, stress values and stored
// stress patterns.
#include "miravel/tts/program/pronunciation/phone_syllable_procedures.h"

#include "miravel/tts/program/steps.h"
#include "miravel/tts/runtime/externals.h"
#include "miravel/tts/runtime/primitives.h"
#include "phone_chart.h"

namespace miravel::tts {
namespace {

using namespace pron;

// The tokens of s between the marks deleted, then the start or the end position taken out of s.
int deleteAndJoin(RuleProgram& p, int s, MarkCell& start, MarkCell& end, bool removeEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* a = markNode(p, start);
    SyncNode* b = markNode(p, end);
    if (!a || !b) return kProcFailure;
    // An empty stretch skips the delete but still loses its boundary below, while a failed delete
    // returns before any boundary is touched.
    if (!tokensFrom(p, nodeAtOrBefore(a, s), b, s).empty() && spanDelete(p, s, start, end) != 0) return kProcFailure;
    // The removal works on the span start, so taking out the end position means making it the span
    // start first.
    setSpanStart(p, removeEnd ? end : start);
    removeSpanStartBoundary(p, s);
    return kProcSuccess;
  });
}

// The last vowel phone left of `from` whose start is not left of `limit` (null: no limit).
TokenNode* vowelLeftOf(RuleProgram& p, SyncNode* from, SyncNode* limit) {
  for (SyncNode* n = from; n;) {
    TokenNode* t = previousToken(n, kStreamPhone);
    // The limit is tested before the vowel check, so a vowel that begins left of the limit is
    // refused even if it reaches past it; one that begins exactly at the limit counts.
    if (!t || (limit && before(p, t->start, limit))) return nullptr;
    if (isVowel(p, t)) return t;
    n = t->start;
  }
  return nullptr;
}

// The value goes into field 0 of the syllable tokens. Callers check both nodes for null first.
void setSyllableKeys(RuleProgram& p, SyncNode* a, SyncNode* b, std::int32_t value) {
  for (TokenNode* t : tokensFrom(p, a, b, kStreamSyllable)) setTokenField(p, t, 0, value);
}

}  // namespace

int deletePhones(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return deleteAndJoin(p, kStreamPhone, start, end, false);
}

// Here the position at `end` goes and the one at `start` stays, the reverse of deletePhones.
int deletePhonesAndEnd(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return deleteAndJoin(p, kStreamPhone, start, end, true);
}

int deleteMorphs(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return deleteAndJoin(p, kStreamMorph, start, end, false);
}

int deleteSyllablesAndStart(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return deleteAndJoin(p, kStreamSyllable, start, end, false);
}

int deleteSyllablesAndEnd(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return deleteAndJoin(p, kStreamSyllable, start, end, true);
}

int findVowelSyllable(RuleProgram& p, MarkCell& from, MarkCell& syllableStart, MarkCell& syllableEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* f = markNode(p, from);
    // The word start bounds the search only when it is set and not right of `from`; otherwise the
    // search runs leftwards without a limit.
    SyncNode* wordStart = markNode(p, p.wordStartMark);
    // Only the word's own vowels count; without one the caller's marks stay as they were.
    TokenNode* vowel = f ? vowelLeftOf(p, f, wordStart && atOrBefore(p, wordStart, f) ? wordStart : nullptr) : nullptr;
    if (!vowel) return kProcFailure;
    // The syllable may begin with consonants, so its start is sought at or left of the vowel's own
    // start.
    SyncNode* start = nodeAtOrBefore(vowel->start, kStreamSyllable);
    if (!start) return kProcFailure;
    TokenNode* syllable = tokenStartingAt(start, kStreamSyllable);
    assignMark(p, syllableStart, markAt(p, start));
    // If no syllable token starts at that position, both marks get the same place and enclose an
    // empty stretch.
    assignMark(p, syllableEnd, markAt(p, syllable ? syllable->end : start));
    return kProcSuccess;
  });
}

int countRootSyllables(RuleProgram& p, MarkCell& rootStart, MarkCell& rootEnd, ShortCell& count,
                       MarkCell& syllableEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    MarkCell start, end;
    // A failed search is a valid answer here: the count becomes 0, the syllable end falls back to
    // the root's end and the procedure still succeeds.
    if (findVowelSyllable(p, rootEnd, start, end) != kProcSuccess) {
      assignVariable(p, count, 0);
      assignMark(p, syllableEnd, rootEnd);
      return kProcSuccess;
    }
    SyncNode* from = markNode(p, rootStart);
    // Counting stops at the end of the last vowel's syllable, so anything after it up to the
    // root's end is left out.
    auto n = static_cast<std::int32_t>(tokensFrom(p, from, markNode(p, end), kStreamSyllable).size());
    assignVariable(p, count, n);
    assignMark(p, syllableEnd, end);
    return kProcSuccess;
  });
}

int setSyllableStress(RuleProgram& p, MarkCell& start, MarkCell& end, ShortCell& value) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* a = markNode(p, start);
    SyncNode* b = markNode(p, end);
    if (!a || !b) return kProcFailure;
    setSyllableKeys(p, a, b, value.value);
    // Consonants get the stress as well as vowels, so phones and syllables in the span agree. A
    // zero is written too, unlike in setSyllableKeyUnlessZero, which also leaves the phones alone.
    for (TokenNode* t : tokensFrom(p, a, b, kStreamPhone)) setTokenField(p, t, kPhoneStress, value.value);
    return kProcSuccess;
  });
}

int insertSyllableOverVowel(RuleProgram& p, MarkCell& start, MarkCell& end, ShortCell& value) {
  return runProcedure(p, [&](RuleFrame&) {
    // The span is widened outwards to positions the syllable stream already has: the start moves
    // left and the end moves right when needed.
    SyncNode* a = nodeAtOrBefore(markNode(p, start), kStreamSyllable);
    SyncNode* b = nodeAtOrAfter(markNode(p, end), kStreamSyllable);
    if (!a || !b) return kProcFailure;
    setSpanFromMarks(p, markAt(p, a), markAt(p, b));
    ShortCell key(value.value);
    return insertValueToken(p, kStreamSyllable, key, 0) == 0 ? kProcSuccess : kProcFailure;
  });
}

int applyExceptionStressPattern(RuleProgram& p, MarkCell& rootStart, MarkCell& rootEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* root = markNode(p, rootStart);
    SyncNode* last = markNode(p, rootEnd);
    TokenNode* vowel = root && last ? vowelLeftOf(p, last, root) : nullptr;
    // The lowest digit goes to the syllable of the root's last vowel, the next ones leftwards.
    for (SyncNode* e = vowel ? nodeAtOrAfter(vowel->end, kStreamSyllable) : nullptr; e && before(p, root, e);) {
      TokenNode* syllable = previousToken(e, kStreamSyllable);
      if (!syllable) break;
      LongCell digit;
      // With pattern 201 the last vowel's syllable gets 1, the 0 leaves the syllable before it
      // unchanged, and the next one leftwards gets 2. The pattern is then 0 and the loop ends, so
      // syllables further left keep their keys.
      popLastDigit(p, p.exceptionStressPattern, digit);
      MarkCell a = markAt(p, syllable->start), b = markAt(p, syllable->end);
      ShortCell d(static_cast<std::int16_t>(digit.value));
      setSyllableKeyUnlessZero(p, a, b, d);
      if (p.exceptionStressPattern.value == 0) break;
      e = syllable->start;
    }
    // Cleared even when the root has no vowel or fewer syllables than digits, so that no leftover
    // digits reach a later root.
    assignVariable(p, p.exceptionStressPattern, 0);
    return kProcSuccess;
  });
}

int setSyllableKeyUnlessZero(RuleProgram& p, MarkCell& start, MarkCell& end, ShortCell& value) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* a = markNode(p, start);
    SyncNode* b = markNode(p, end);
    if (!a || !b) return kProcFailure;
    // Zero means keep the present key and still counts as success, but a missing node fails
    // whatever the value.
    if (value.value != 0) setSyllableKeys(p, a, b, value.value);
    return kProcSuccess;
  });
}

int popLastDigit(RuleProgram& p, LongCell& pattern, LongCell& digit) {
  return runProcedure(p, [&](RuleFrame&) {
    LongCell ten(10);
    // The remainder must be taken before the division overwrites the pattern: 120 gives digit 0
    // and leaves 12.
    remainderOf(p, pattern, ten, digit);
    assignVariable(p, pattern, pattern.value / 10);
    return kProcSuccess;
  });
}

int remainderOf(RuleProgram& p, LongCell& a, LongCell& b, LongCell& result) {
  return runProcedure(p, [&](RuleFrame&) {
    extRemainder(p, a, b, result);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
