// Digit strings: the character rule at a digit, the count of the integer's digits, the reading chosen by
// that count, and letters written right after the digits.
#include "miravel/tts/program/text/digit_strings.h"

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/program/text/letters.h"
#include "miravel/tts/program/text/signs.h"
#include "miravel/tts/program/text/text_tests.h"
#include "number_reading.h"

namespace miravel::tts {
using namespace textchart;

int processDigitString(RuleProgram& p, MarkCell& at_, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* a = at(p, at_);
    if (!isDigitKey(keyRight(p, a))) return kProcFailure;
    putShort(p, p.wordRequest, 3);
    MarkCell from = at_, e = at_;
    if (p.digitRunContinues.value == 1) {
      // The rest of a digit string whose names the last sentence's limit cut is read on digit by digit,
      // however few digits are left.
      putShort(p, p.digitRunContinues, 0);
      setMarkNode(p, e, overDigits(p, a));
      readDigitsOneByOne(p, from, e);
    } else {
      invokeReadDigitString(p, from, e);
    }
    if (p.forceChunkEndFlag.value == 1) {
      // The names stopped at the sentence's limit: the sentence ends there, the digits after it wait for
      // the next one, which reads them on one by one.
      if (isDigitKey(keyRight(p, at(p, e)))) putShort(p, p.digitRunContinues, 1);
      end = e;
      return kProcSuccess;
    }
    // With the number rules switched off nothing was read: the digits are passed over as they are, so
    // that the text phase moves on.
    if (!reached(p, at(p, e), overDigits(p, a))) setMarkNode(p, e, overDigits(p, a));
    MarkCell lettersAt = e;
    if (readRangeDash(p, from, e) != kProcSuccess && handleLettersAfterDigits(p, from, lettersAt, e) != kProcSuccess)
      insertSpaceUnlessWordEnd(p, e);
    end = e;
    return kProcSuccess;
  });
}

int readInteger(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    countIntegerDigits(p, start, end);
    readIntegerByLength(p, start, end);
    return kProcSuccess;
  });
}

int countIntegerDigits(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    putShort(p, p.integerIsOne, 0);
    putShort(p, p.integerDigitCount, 0);
    putShort(p, p.digitsRemaining, 0);
    if (!moduleIs(p, {1, 6})) return kProcSuccess;
    int count = 0;
    SyncNode* n = at(p, start);
    for (;;) {
      int run = 0;
      n = overDigits(p, n, &run);
      count += run;
      // A comma before exactly three digits separates groups.
      SyncNode* group = nullptr;
      if (run > 0 && keyRight(p, n) == kComma && (group = afterDigits(p, afterToken(n), 3)) &&
          !isDigitKey(keyRight(p, group))) {
        n = afterToken(n);
        continue;
      }
      break;
    }
    setMarkNode(p, end, n);
    putShort(p, p.digitsRemaining, count);
    putShort(p, p.integerDigitCount, count);
    if (count == 1 && digitLeft(p, n) == 1) putShort(p, p.integerIsOne, 1);
    return kProcSuccess;
  });
}

int readIntegerByLength(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    const int n = p.digitsRemaining.value;
    MarkCell s = start;
    if (n == 1) invokeReadDigitOrOrdinal(p, s, end);
    else if (n == 2) invokeReadTwoDigits(p, s, end);
    else if (n == 3) invokeReadThreeDigits(p, s, end);
    else if (n < 16 || (n < 19 && moduleIs(p, {1}))) readDigitGroups(p, start, end);
    else readDigitsOneByOne(p, start, end);
    return kProcSuccess;
  });
}

int readDigitGroups(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    MarkCell group = start;
    while (p.digitsRemaining.value >= 4) {
      int r = p.digitsRemaining.value % 3;
      if (r == 0) r = 3;
      SyncNode* g = at(p, group);
      SyncNode* groupEnd = afterDigits(p, g, r);
      if (!groupEnd) break;
      MarkCell from = group, e = markAt(p, groupEnd);
      if (r == 3) invokeReadThreeDigits(p, from, e);
      else if (r == 2) invokeReadTwoDigits(p, from, e);
      else nameCharacters(p, g, groupEnd);
      MarkCell scaleAt = group, scaleEnd = markAt(p, groupEnd);
      invokeInsertScaleWord(p, scaleAt, scaleEnd);
      putShort(p, p.digitsRemaining, p.digitsRemaining.value - r);
      SyncNode* next = groupEnd;
      if (keyRight(p, next) == kComma) next = afterToken(next);
      setMarkNode(p, group, next);
    }
    invokeReadThreeDigits(p, group, end);
    return kProcSuccess;
  });
}

int readDigitsOneByOne(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    if (moduleIs(p, {9})) return kProcSuccess;
    // In spell mode 1, as speakNamesInSpellMode says them, but the end comes back where the names
    // stopped at the sentence's limit, so that no digit after it is lost.
    putShort(p, p.spellMode, 1);
    speakCharacterNames(p, start, end);
    putShort(p, p.spellMode, 0);
    return kProcSuccess;
  });
}

int handleLettersAfterDigits(RuleProgram& p, MarkCell& digitsStart, MarkCell& at_, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* a = at(p, at_);
    SyncNode* runEnd = nullptr;
    bool upperOnly = true, periods = false;
    SyncNode* n = a;
    for (TokenNode* t = tokenRight(n, kStreamInp); t && (isLetter(p, t) || keyOf(p, t) == kPeriod);
         t = tokenRight(n, kStreamInp)) {
      if (keyOf(p, t) == kPeriod) periods = true;
      else if (!isUpperLetter(p, t)) upperOnly = false;
      n = t->end;
      if (endsWord(p, n)) runEnd = n;
    }
    if (!runEnd) return kProcFailure;
    MarkCell e = markAt(p, runEnd);
    // Capitals that are no currency code: said letter by letter.
    if (upperOnly && !periods && spanInKeyList(p, kStreamInp, at_, e, lists::currencyCodes) != 0) {
      MarkCell from = at_;
      spellLetters(p, from, e);
      end = e;
      return kProcSuccess;
    }
    if (keyRight(p, a) == kPeriod && joinedBySyncLinks(afterToken(a), runEnd, kStreamInp)) {
      // A period that ends the sentence is left to the punctuation rule, which closes the sentence
      // there; taken here, "I have 5. Then more." would be read as one sentence.
      MarkCell period = at_;
      if (testSentenceEndPeriod(p, period) == kProcSuccess) return kProcFailure;
      end = e;
      return kProcSuccess;
    }
    // A word of its own, offered to the abbreviations.
    static constexpr std::uint8_t kSpaceGap[] = {keys::kTypedBytes, kSpace, kGap};
    setSpanEnd(p, at_);
    insertKeysAtEnd(p, kStreamInp, 3, kSpaceGap, false);
    MarkCell from = at_, setEnd = e;
    if (invokeAbbreviationRuleSet(p, from, setEnd) == kProcSuccess) {
      MarkCell none = p.nullMark;
      handlePeriodAfterWord(p, digitsStart, setEnd, none);
      end = setEnd;
    } else {
      end = at_;
    }
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
