// Shared input and word procedures: digits, counting and stepping over characters, boundaries, deletions,
// comparisons, stressed and capitalised words, phonetic input.
#include "miravel/tts/program/text/input_procedures.h"

#include <limits>

#include "miravel/tts/program/word.h"
#include "text_chart.h"

namespace miravel::tts {
using namespace textchart;

// Works on character and word positions in the rule program's chart and hands results back through
// the caller's cells and marks. Bodies run inside textProcedure and answer kProcSuccess or
// kProcFailure, so rules can branch on them. Digit reading builds up from one character to a whole
// number, and counting from an accumulating form to one that starts at zero. The procedures that
// edit the chart first set the program's shared span and then act on it, so they overwrite a span
// set earlier.
int digitTokenValue(RuleProgram& p, RecordCell& token, ShortCell& value) {
  return textProcedure(p, [&](RuleFrame&) {
    if (token.kind != kStreamInp) return kProcFailure;
    int d = digitOf(fieldGet(p.stream(kStreamInp), 0, token.rec));
    if (d < 0) return kProcFailure;
    value.value = static_cast<std::int16_t>(d);
    return kProcSuccess;
  });
}

int digitBeforeMark(RuleProgram& p, MarkCell& m, ShortCell& value) {
  return textProcedure(p, [&](RuleFrame&) {
    int d = digitOf(keyLeft(p, at(p, m)));
    if (d < 0) return kProcFailure;
    value.value = static_cast<std::int16_t>(d);
    return kProcSuccess;
  });
}

// Reads leftwards from end, so each digit's weight is known without the length: 305 adds 5, skips
// 0, then adds 3 * 100. It stops at start or at the first non-digit, so "12a34" gives 34. An empty
// span gives 0, still with success.
int parseDigitString(RuleProgram& p, MarkCell& start, MarkCell& end, LongCell& n) {
  return textProcedure(p, [&](RuleFrame&) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    SyncNode* first = at(p, start);
    std::int64_t value = 0, scale = 1;
    // A copy, so that stepping left leaves the caller's end mark in place.
    MarkCell m = end;
    ShortCell digit;
    while (!joinedBySyncLinks(at(p, m), first, kStreamInp) && digitBeforeMark(p, m, digit) == kProcSuccess) {
      // A long digit run saturates instead of overflowing the 32-bit value.
      if (digit.value != 0) value = scale > kMax ? kMax : std::min(kMax, value + digit.value * scale);
      // The scale stops growing at 10^10, the first power above kMax, so the 64-bit product cannot
      // overflow however long the run is. Leading zeros that far left still leave the value alone.
      scale = scale > kMax ? scale : scale * 10;
      setMarkNode(p, m, beforeToken(at(p, m)));
    }
    n.value = static_cast<std::int32_t>(value);
    return kProcSuccess;
  });
}

// Adds to n instead of replacing it, so a running total can be kept over several spans; the caller
// must set n beforehand.
int countCharactersInSpan(RuleProgram& p, MarkCell& a, MarkCell& b, ShortCell& n) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* from = lastSyncRight(at(p, a), kStreamInp);
    SyncNode* to = lastSyncRight(at(p, b), kStreamInp);
    n.value = static_cast<std::int16_t>(n.value + tokensBetween(from, to));
    return kProcSuccess;
  });
}

int countCharacters(RuleProgram& p, MarkCell& a, MarkCell& b, ShortCell& n) {
  return textProcedure(p, [&](RuleFrame&) {
    n.value = 0;
    return countCharactersInSpan(p, a, b, n);
  });
}

int advanceCharacters(RuleProgram& p, MarkCell& a, MarkCell& b, ShortCell& n) {
  return textProcedure(p, [&](RuleFrame&) {
    // A zero or negative count succeeds without setting b, which keeps its earlier position.
    if (n.value <= 0) return kProcSuccess;
    SyncNode* node = at(p, a);
    SyncNode* inputEnd = at(p, p.inputEndMark);
    // Reaching the input end early is no failure: with n = 5 and two characters left, b lands
    // after the second.
    for (int i = 0; i < n.value && !joinedBySyncLinks(node, inputEnd, kStreamInp); ++i) {
      SyncNode* next = afterToken(node);
      if (!next) break;
      node = next;
    }
    setMarkNode(p, b, node);
    return kProcSuccess;
  });
}

int insertBoundaryBeforeWord(RuleProgram& p, MarkCell& m) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* n = at(p, m);
    if (!n || joinedBySyncLinks(n, at(p, p.chartStartMark), kStreamInp) || keyLeft(p, n) == kSpace ||
        keyRight(p, n) == kSpace)
      return kProcSuccess;
    static constexpr std::uint8_t kSpaceGap[] = {keys::kTypedBytes, kSpace, kGap};
    setSpanEnd(p, m);
    insertKeysAtEnd(p, kStreamInp, 3, kSpaceGap, false);
    return kProcSuccess;
  });
}

namespace {

// The boundary mark picks the end at which the boundary is removed. That comes after the deletion,
// because setSpanStart changes the span deleteSpan works on.
int deleteInp(RuleProgram& p, MarkCell& a, MarkCell& b, MarkCell& boundary) {
  return textProcedure(p, [&](RuleFrame&) {
    setSpan(p, a, b);
    deleteSpan(p, kStreamInp, 0);
    setSpanStart(p, boundary);
    removeSpanStartBoundary(p, kStreamInp);
    return kProcSuccess;
  });
}

}  // namespace

int deleteInputSpan(RuleProgram& p, MarkCell& a, MarkCell& b) { return deleteInp(p, a, b, a); }
int deleteInputSpanFromEnd(RuleProgram& p, MarkCell& a, MarkCell& b) { return deleteInp(p, a, b, b); }

int compareSpanLetters(RuleProgram& p, MarkCell& firstStart, MarkCell& firstEnd, MarkCell& secondStart,
                       MarkCell& secondEnd) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* x = lastSyncRight(at(p, firstStart), kStreamInp);
    SyncNode* xEnd = lastSyncRight(at(p, firstEnd), kStreamInp);
    SyncNode* y = lastSyncRight(at(p, secondStart), kStreamInp);
    SyncNode* yEnd = lastSyncRight(at(p, secondEnd), kStreamInp);
    if (!x || !y) return kProcFailure;
    // Only keys are compared, not other token fields. A shorter second span fails inside the loop,
    // a longer one at the final test; two empty spans match.
    while (x != xEnd) {
      TokenNode* a = tokenRight(x, kStreamInp);
      TokenNode* b = y == yEnd ? nullptr : tokenRight(y, kStreamInp);
      if (!a || !b || keyOf(p, a) != keyOf(p, b)) return kProcFailure;
      x = lastSyncRight(a->end, kStreamInp);
      y = lastSyncRight(b->end, kStreamInp);
    }
    return y == yEnd ? kProcSuccess : kProcFailure;
  });
}

int markWordStressed(RuleProgram& p, MarkCell& a, MarkCell& b) {
  return textProcedure(p, [&](RuleFrame&) {
    // Read before the field is overwritten. The word starting at a decides for the whole span:
    // "acc" becomes "str_acc", anything else "str".
    bool accented = Word(p, tokenRight(at(p, a), kStreamWord)).is<"annot", "acc">();
    setSpan(p, a, b);
    setEnumFieldInSpan(p, kStreamWord, kWordAnnot,
                       accented ? names::value<"word", "annot", "str_acc"> : names::value<"word", "annot", "str">, 0);
    return kProcSuccess;
  });
}

int testCapitalizedWord(RuleProgram& p, MarkCell& m) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* n = at(p, m);
    TokenNode* first = tokenRight(n, kStreamInp);
    TokenNode* second = first ? tokenRight(first->end, kStreamInp) : nullptr;
    // Requires upper case followed by lower case, so "Paris" can pass while "USA" or a lone "I"
    // fails.
    if (!isUpperLetter(p, first) || !isLowerLetter(p, second)) return kProcFailure;
    SyncNode* anchor = at(p, p.unitAnchorMark);
    if (n == anchor || joinedBySyncLinks(n, anchor, kStreamInp) || joinedBySyncLinks(n, anchor, kStreamWord))
      return kProcFailure;
    int before = keyLeft(p, n);
    if (before == kDoubleQuote || before == kOpenQuote) return kProcFailure;
    if (before == kApostrophe && !moduleIs(p, {3, 5})) return kProcFailure;
    return kProcSuccess;
  });
}

int testPhoneticInputStart(RuleProgram& p, MarkCell& m) {
  return textProcedure(p, [&](RuleFrame&) { return textRight(p, at(p, m), "`[") ? kProcSuccess : kProcFailure; });
}

}  // namespace miravel::tts
